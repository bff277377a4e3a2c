// History rows: every completed request leaves one row in `request_history`
// (URL and JSON texts redacted again on the way in); the table keeps the
// newest 500 rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "common/result.hpp"
#include "persistence/database.hpp"
#include "persistence/database_history.hpp"

namespace corvane_client::services {

inline constexpr std::int64_t kHistoryKeepRows = 500;

// One response's history row.
struct HistoryRow {
    std::string method;
    std::string url;  // the redacted history URL
    std::optional<std::uint16_t> status;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::string> request_data;
    std::optional<std::string> response_data;
};

// What the history writer stores, and in which database file.
struct HistoryWriteInput {
    std::filesystem::path database_path;
    HistoryRow row;
};

// Inserts one row (URL and texts redacted again; already-redacted texts come
// out unchanged) and gives its id.
AppResult<std::int32_t> insert_history_row(const persistence::Database& db, std::string_view method,
                                           std::string_view url, std::optional<std::uint16_t> status,
                                           std::optional<std::int64_t> duration_ms,
                                           const std::optional<std::string>& request_data,
                                           const std::optional<std::string>& response_data);
// Deletes the oldest rows beyond the newest 500.
AppResult<void> trim_history_rows(const persistence::Database& db);
// One row by id; a missing id is the driver's no-rows error.
AppResult<persistence::HistoryEntry> load_history_row(const persistence::Database& db, std::int32_t id);

// The history record of one response on an open connection: inserts the
// row, trims the table (a trim failure is only logged) and gives the entry
// made of the values it received (the stored ones are redacted again).
AppResult<persistence::HistoryEntry> record_history_row(const persistence::Database& db, HistoryRow row);

// The blocking job after a response: `record_history_row` on a connection
// of its own; the error comes back as its display text.
Result<persistence::HistoryEntry, std::string> write_history_worker(HistoryWriteInput input);

}  // namespace corvane_client::services
