// The request history: rows of `request_history` and their full-text index.
// The history service (services/history_service) decides what a row holds
// (redacted first) and when the oldest go; this module writes, counts,
// deletes, lists and maps the rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

// One row of the history list.
struct HistorySummary {
    std::int32_t id = 0;
    std::string method;
    std::string url;
    std::optional<std::uint16_t> status;  // the stored integer's low 16 bits
    std::optional<std::int64_t> duration_ms;
    std::string timestamp;
    bool has_body = false;  // the stored request has a body that is not null
    bool has_auth = false;  // the stored request has an auth that is neither null nor "None"
    bool operator==(const HistorySummary&) const = default;
};

// A whole history record: the request and response JSON texts included.
struct HistoryEntry {
    std::int32_t id = 0;
    std::string method;
    std::string url;
    std::optional<std::uint16_t> status;
    std::optional<std::int64_t> duration_ms;
    std::string timestamp;
    std::optional<std::string> request_data;   // HttpRequest JSON
    std::optional<std::string> response_data;  // HttpResponse JSON
    bool operator==(const HistoryEntry&) const = default;
};

// One row of the credential scrub: (id, request_data, response_data).
struct HistoryBlobRow {
    std::int32_t id = 0;
    std::optional<std::string> request_data;
    std::optional<std::string> response_data;
    bool operator==(const HistoryBlobRow&) const = default;
};

// The select lists the mappers read, in column order.
inline constexpr std::string_view kHistoryEntryColumns =
    "id, method, url, status, duration_ms, timestamp, request_data, response_data";
inline constexpr std::string_view kHistoryBlobQuery = "SELECT id, request_data, response_data FROM request_history";

HistorySummary map_history_summary_row(RowReader& row);
HistoryEntry map_history_entry_row(RowReader& row);
HistoryBlobRow map_history_blob_row(RowReader& row);

// The FTS5 query of a search text: trimmed, double quotes doubled, one
// prefix phrase ("\"{}\"*"); empty when the trimmed text is empty.
std::string history_match_query(std::string_view search);

// Newest first, at most `limit` rows. A non-empty `search` matches the
// phrase (last word as a prefix) in URL, method, request or response text;
// a non-empty `method` matches methods containing it, ignoring ASCII case.
// With `within`, only rows whose id lies in that range (both ends included).
struct HistoryIdRange {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
};
AppResult<std::vector<HistorySummary>> list_history_summaries(const Database& db, std::string_view search,
                                                              std::string_view method, std::int64_t limit,
                                                              std::optional<HistoryIdRange> within = std::nullopt);
// The same selection as whole records.
AppResult<std::vector<HistoryEntry>> list_history_entries(const Database& db, std::string_view search,
                                                          std::string_view method, std::int64_t limit);

// Writes one row as given (nothing is redacted here); gives its id, a
// driver error when the id does not fit 32 bits.
AppResult<std::int32_t> insert_history_entry(const Database& db, std::string_view method, std::string_view url,
                                             std::optional<std::uint16_t> status,
                                             std::optional<std::int64_t> duration_ms, std::string_view timestamp,
                                             const std::optional<std::string>& request_data,
                                             const std::optional<std::string>& response_data);
AppResult<std::int64_t> count_history_rows(const Database& db);
// Deletes the `count` oldest rows (lowest ids).
AppResult<void> delete_oldest_history_rows(const Database& db, std::int64_t count);
// The whole record of one row; the driver's no-rows error without it.
AppResult<HistoryEntry> get_history_entry(const Database& db, std::int32_t id);
// Deletes one row (nothing when no row has the id) or every row; the
// full-text index follows through the delete trigger.
AppResult<void> delete_history_entry(const Database& db, std::int32_t id);
AppResult<void> delete_all_history(const Database& db);
// Whether an error is the no-rows error of a lookup by id.
bool is_no_rows_error(const AppError& error);

}  // namespace corvane_client::persistence
