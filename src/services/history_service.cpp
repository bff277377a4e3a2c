#include "services/history_service.hpp"

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/timestamp.hpp"
#include "persistence/redact.hpp"

namespace corvane_client::services {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::http_request";

namespace {

std::optional<std::string> redacted_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return persistence::redact_json_text(*text);
}

}  // namespace

AppResult<std::int32_t> insert_history_row(const persistence::Database& db, std::string_view method,
                                           std::string_view url, std::optional<std::uint16_t> status,
                                           std::optional<std::int64_t> duration_ms,
                                           const std::optional<std::string>& request_data,
                                           const std::optional<std::string>& response_data) {
    const auto request = redacted_text(request_data);
    const auto response = redacted_text(response_data);
    const std::string stored_url = persistence::redact_url(url, false);
    const std::string stamp = timestamp::unix_timestamp_string();
    auto changed = db.execute(
        "INSERT INTO request_history (method, url, status, duration_ms, timestamp, request_data, response_data) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        method, stored_url, status, duration_ms, stamp, request, response);
    if (!changed) return err(std::move(changed).error());
    const std::int64_t id = db.last_insert_rowid();
    if (id < INT32_MIN || id > INT32_MAX)
        return err(persistence::driver_error(fmt::format("Integral value out of range at column 0: {}", id),
                                             20 /* SQLITE_MISMATCH */));
    return static_cast<std::int32_t>(id);
}

AppResult<void> trim_history_rows(const persistence::Database& db) {
    auto count = persistence::query_one(db, "SELECT COUNT(*) FROM request_history",
                                        [](persistence::RowReader& r) { return r.i64(0); });
    if (!count) return err(std::move(count).error());
    if (*count <= kHistoryKeepRows) return {};
    const std::int64_t excess = *count - kHistoryKeepRows;
    auto deleted = db.execute(
        "DELETE FROM request_history WHERE id IN (SELECT id FROM request_history ORDER BY id ASC LIMIT ?1)",
        excess);
    if (!deleted) return err(std::move(deleted).error());
    return {};
}

AppResult<persistence::HistoryEntry> load_history_row(const persistence::Database& db, std::int32_t id) {
    return persistence::query_one(
        db,
        "SELECT id, method, url, status, duration_ms, timestamp, request_data, response_data "
        "FROM request_history WHERE id = ?1",
        persistence::map_history_entry_row, id);
}

Result<persistence::HistoryEntry, std::string> write_history_worker(HistoryWriteInput input) {
    auto db = persistence::open_database(input.database_path);
    if (!db) return unexpected(db.error().to_string());
    auto id = insert_history_row(*db, input.method, input.url, input.status, input.duration_ms, input.request_data,
                                 input.response_data);
    if (!id) return unexpected(id.error().to_string());
    if (auto trimmed = trim_history_rows(*db); !trimmed)
        LOG_WARN("Failed to trim history: {}", trimmed.error().to_string());
    persistence::HistoryEntry entry;
    entry.id = *id;
    entry.method = std::move(input.method);
    entry.url = std::move(input.url);
    entry.status = input.status;
    entry.duration_ms = input.duration_ms;
    entry.timestamp = timestamp::unix_timestamp_string();
    entry.request_data = std::move(input.request_data);
    entry.response_data = std::move(input.response_data);
    return entry;
}

}  // namespace corvane_client::services
