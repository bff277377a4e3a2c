#include "persistence/database_history.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "common/text.hpp"

namespace corvane_client::persistence {

namespace {

// The two flags read the stored request JSON; a text that is not JSON has
// neither.
constexpr std::string_view kSummaryColumns =
    "h.id, h.method, h.url, h.status, h.duration_ms, h.timestamp, "
    "CASE WHEN json_valid(h.request_data) THEN "
    "coalesce(json_type(h.request_data, '$.body') <> 'null', 0) ELSE 0 END, "
    "CASE WHEN json_valid(h.request_data) THEN "
    "coalesce(json_type(h.request_data, '$.auth') <> 'null' "
    "AND json_extract(h.request_data, '$.auth') IS NOT 'None', 0) ELSE 0 END";

constexpr std::string_view kEntryColumns =
    "h.id, h.method, h.url, h.status, h.duration_ms, h.timestamp, h.request_data, h.response_data";

// `text` as one FTS5 phrase: in double quotes, its own quotes doubled.
std::string fts_phrase(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

// The distinct methods of the history, one seek in the method index each.
AppResult<std::vector<std::string>> stored_methods(const Database& db) {
    return query_list(db,
                      "WITH RECURSIVE m(x) AS (SELECT min(method) FROM request_history UNION ALL "
                      "SELECT (SELECT min(method) FROM request_history WHERE method > m.x) FROM m WHERE m.x IS NOT NULL) "
                      "SELECT x FROM m WHERE x IS NOT NULL",
                      [](RowReader& r) { return r.text(0); });
}

// A method filter applied after the full-text match makes SQLite test every
// row the text matches, newest to oldest, until the limit fills, and all of
// them when few have that method. The stored methods that contain the
// filter are few, so the match also asks for one of them in the method
// column: rows of other methods are skipped inside the index, and the LIKE
// test stays the exact one. None when no stored method contains the filter
// (nothing can match); `match` unchanged when a method has nothing the index
// could find (punctuation only) or the filter holds LIKE's wildcards.
AppResult<std::optional<std::string>> narrow_to_methods(const Database& db, const std::string& match,
                                                        std::string_view method) {
    if (method.find_first_of("%_") != std::string_view::npos) return std::optional<std::string>(match);
    auto methods = stored_methods(db);
    if (!methods) return err(std::move(methods).error());
    const std::string needle = text::ascii_lower(method);
    std::string alternatives;
    for (const auto& m : *methods) {
        if (text::ascii_lower(m).find(needle) == std::string::npos) continue;
        if (std::none_of(m.begin(), m.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c & 0x80; }))
            return std::optional<std::string>(match);
        if (!alternatives.empty()) alternatives += " OR ";
        alternatives += fts_phrase(m);
    }
    if (alternatives.empty()) return std::optional<std::string>();
    return std::optional<std::string>(fmt::format("({}) AND method : ({})", match, alternatives));
}

// Runs the history selection with `columns` and maps each row with `map`.
// With `within`, the ids are bounded by that range (the bounds are
// numbers of ours, written into the statement).
template <class Map>
auto select_history(const Database& db, std::string_view columns, std::string_view search, std::string_view method,
                    std::int64_t limit, Map map, std::optional<HistoryIdRange> within = std::nullopt) {
    std::string sql = fmt::format("SELECT {} FROM request_history h", columns);
    std::string pattern = fmt::format("%{}%", method);
    const std::string bounds =
        within ? fmt::format(" AND h.id BETWEEN {} AND {}", within->lowest, within->highest) : std::string();
    if (search.empty()) {
        if (method.empty())
            return query_list(db, sql + " WHERE 1" + bounds + " ORDER BY h.id DESC LIMIT ?1", map, limit);
        return query_list(db, sql + " WHERE h.method LIKE ?1" + bounds + " ORDER BY h.id DESC LIMIT ?2", map, pattern,
                          limit);
    }
    std::string match = history_match_query(search);
    // A search of blanks only matches nothing (FTS5 refuses an empty query).
    using Rows = typename decltype(query_list(db, sql, map, limit))::value_type;
    if (match.empty()) return AppResult<Rows>(Rows{});
    sql += " INNER JOIN request_history_fts fts ON h.id = fts.rowid";
    if (!method.empty()) {
        auto narrowed = narrow_to_methods(db, match, method);
        if (!narrowed) return AppResult<Rows>(err(std::move(narrowed).error()));
        if (!*narrowed) return AppResult<Rows>(Rows{});
        match = std::move(**narrowed);
    }
    // The full-text index reads only the range when the bounds are on its rowid.
    const std::string fts_bounds =
        within ? fmt::format(" AND fts.rowid BETWEEN {} AND {}", within->lowest, within->highest) : std::string();
    if (method.empty())
        return query_list(db, sql + " WHERE request_history_fts MATCH ?1" + fts_bounds + " ORDER BY fts.rowid DESC LIMIT ?2",
                          map, match, limit);
    return query_list(db,
                      sql + " WHERE request_history_fts MATCH ?1 AND h.method LIKE ?2" + fts_bounds +
                          " ORDER BY fts.rowid DESC LIMIT ?3",
                      map, match, pattern, limit);
}

}  // namespace

namespace {
// The six leading columns that summaries and whole entries share.
template <class Row>
Row read_history_head(RowReader& r) {
    Row row;
    row.id = r.i32(0);
    row.method = r.text(1);
    row.url = r.text(2);
    row.status = r.opt_u16_truncated(3);
    row.duration_ms = r.opt_i64(4);
    row.timestamp = r.text(5);
    return row;
}
}  // namespace

HistorySummary map_history_summary_row(RowReader& r) {
    auto s = read_history_head<HistorySummary>(r);
    s.has_body = r.flag(6);
    s.has_auth = r.flag(7);
    return s;
}

HistoryEntry map_history_entry_row(RowReader& r) {
    auto e = read_history_head<HistoryEntry>(r);
    e.request_data = r.opt_text(6);
    e.response_data = r.opt_text(7);
    return e;
}

HistoryBlobRow map_history_blob_row(RowReader& r) {
    HistoryBlobRow b;
    b.id = r.i32(0);
    b.request_data = r.opt_text(1);
    b.response_data = r.opt_text(2);
    return b;
}

std::string history_match_query(std::string_view search) {
    std::string_view trimmed = text::trim(search);
    if (trimmed.empty()) return {};
    return fts_phrase(trimmed) + "*";
}

AppResult<std::vector<HistorySummary>> list_history_summaries(const Database& db, std::string_view search,
                                                              std::string_view method, std::int64_t limit,
                                                              std::optional<HistoryIdRange> within) {
    return select_history(db, kSummaryColumns, search, method, limit, map_history_summary_row, within);
}

AppResult<std::vector<HistoryEntry>> list_history_entries(const Database& db, std::string_view search,
                                                          std::string_view method, std::int64_t limit) {
    return select_history(db, kEntryColumns, search, method, limit, map_history_entry_row);
}

AppResult<std::int32_t> insert_history_entry(const Database& db, std::string_view method, std::string_view url,
                                             std::optional<std::uint16_t> status,
                                             std::optional<std::int64_t> duration_ms, std::string_view timestamp,
                                             const std::optional<std::string>& request_data,
                                             const std::optional<std::string>& response_data) {
    auto changed = db.execute(
        "INSERT INTO request_history (method, url, status, duration_ms, timestamp, request_data, response_data) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        method, url, status, duration_ms, timestamp, request_data, response_data);
    if (!changed) return err(std::move(changed).error());
    const std::int64_t id = db.last_insert_rowid();
    if (id < INT32_MIN || id > INT32_MAX)
        return err(driver_error(fmt::format("Integral value out of range at column 0: {}", id), 20 /* SQLITE_MISMATCH */));
    return static_cast<std::int32_t>(id);
}

AppResult<std::int64_t> count_history_rows(const Database& db) {
    return query_one(db, "SELECT COUNT(*) FROM request_history", [](RowReader& r) { return r.i64(0); });
}

AppResult<void> delete_oldest_history_rows(const Database& db, std::int64_t count) {
    return as_void(db.execute(
        "DELETE FROM request_history WHERE id IN (SELECT id FROM request_history ORDER BY id ASC LIMIT ?1)", count));
}

AppResult<HistoryEntry> get_history_entry(const Database& db, std::int32_t id) {
    return query_one(db, fmt::format("SELECT {} FROM request_history WHERE id = ?1", kHistoryEntryColumns),
                     map_history_entry_row, id);
}

AppResult<void> delete_history_entry(const Database& db, std::int32_t id) {
    return as_void(db.execute("DELETE FROM request_history WHERE id = ?1", id));
}

AppResult<void> delete_all_history(const Database& db) { return as_void(db.execute("DELETE FROM request_history")); }

bool is_no_rows_error(const AppError& error) {
    const auto* driver = error.driver_error();
    return driver && driver->code == 101 && driver->message == kNoRowsMessage;
}

}  // namespace corvane_client::persistence
