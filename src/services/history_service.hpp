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

// What the history writer stores for one response.
struct HistoryWriteInput {
    std::filesystem::path database_path;
    std::string method;
    std::string url;  // the redacted history URL
    std::optional<std::uint16_t> status;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::string> request_data;
    std::optional<std::string> response_data;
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

// The blocking job after a response: opens its own connection, inserts,
// trims (a trim failure is only logged) and gives the entry made of the
// values it received, or the error's display text.
Result<persistence::HistoryEntry, std::string> write_history_worker(HistoryWriteInput input);

}  // namespace corvane_client::services
