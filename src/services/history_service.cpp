/*
 * Stores one history row per response and keeps the table within its row limit. The worker opens a
 * connection, and recording then inserts the row and trims the table before handing back an entry
 * for the caller. Redaction happens at the insert, the step through which a row passes on its way
 * to the database here, so callers cannot skip it by choosing another entry point.
 */
#include "services/history_service.hpp"

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/timestamp.hpp"
#include "common/redact.hpp"

namespace corvane_client::services {

static constexpr std::string_view kLogTarget = "corvane_client::services::history_service";

namespace {

// Absent text stays absent and is not turned into an empty string.
std::optional<std::string> redacted_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return redact::redact_json_text(*text);
}

}  // namespace

AppResult<std::int32_t> insert_history_row(const persistence::Database& db, std::string_view method,
                                           std::string_view url, std::optional<std::uint16_t> status,
                                           std::optional<std::int64_t> duration_ms,
                                           const std::optional<std::string>& request_data,
                                           const std::optional<std::string>& response_data) {
    const auto request = redacted_text(request_data);
    const auto response = redacted_text(response_data);
    const std::string stored_url = redact::redact_url(url, false);
    const std::string stamp = timestamp::unix_timestamp_string();
    return persistence::insert_history_entry(db, method, stored_url, status, duration_ms, stamp, request, response);
}

AppResult<void> trim_history_rows(const persistence::Database& db) {
    auto count = persistence::count_history_rows(db);
    if (!count) return err(std::move(count).error());
    // With 503 rows the 3 oldest are deleted; at exactly 500 or below nothing is.
    if (*count <= kHistoryKeepRows) return {};
    return persistence::delete_oldest_history_rows(db, *count - kHistoryKeepRows);
}

AppResult<persistence::HistoryEntry> load_history_row(const persistence::Database& db, std::int32_t id) {
    return persistence::get_history_entry(db, id);
}

// Only a failed insert fails the call. By the time of the trim the new row is already stored, so a
// trim error must not make the caller believe the response went unrecorded.
AppResult<persistence::HistoryEntry> record_history_row(const persistence::Database& db, HistoryRow row) {
    auto id = insert_history_row(db, row.method, row.url, row.status, row.duration_ms, row.request_data,
                                 row.response_data);
    if (!id) return err(std::move(id).error());
    if (auto trimmed = trim_history_rows(db); !trimmed)
        LOG_WARN("Failed to trim history: {}", trimmed.error().to_string());
    // Built from the arguments without reading the row back. The moves must stay after the insert,
    // which still reads the same strings.
    persistence::HistoryEntry entry;
    entry.id = *id;
    entry.method = std::move(row.method);
    entry.url = std::move(row.url);
    entry.status = row.status;
    entry.duration_ms = row.duration_ms;
    entry.timestamp = timestamp::unix_timestamp_string();
    entry.request_data = std::move(row.request_data);
    entry.response_data = std::move(row.response_data);
    return entry;
}

// Takes a path and not an open database, so the job shares no connection with its caller. Both
// kinds of failure are flattened to text, so the caller cannot tell them apart by type.
Result<persistence::HistoryEntry, std::string> write_history_worker(HistoryWriteInput input) {
    auto db = persistence::open_database(input.database_path);
    if (!db) return unexpected(db.error().to_string());
    auto entry = record_history_row(*db, std::move(input.row));
    if (!entry) return unexpected(entry.error().to_string());
    return std::move(*entry);
}

}  // namespace corvane_client::services
