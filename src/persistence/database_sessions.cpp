/*
 * Reads and writes the `sessions` table through the caller's Database, keeping no state of its
 * own. The single-statement writes pass their result through one helper that adds a fixed message
 * on failure, while the listing steps through its rows by hand so that it can tell a failed query
 * from one bad row. Timestamps are plain text, and the listing order rests on that text sorting by
 * time.
 */
#include "persistence/database_sessions.hpp"

#include <chrono>

#include "common/timestamp.hpp"

namespace corvane_client::persistence {

// Both timestamps are stored as the caller set them; unlike a rename, a save does not touch
// `updated_at`.
AppResult<void> upsert_session(const Database& db, const Session& s) {
    return or_database_failure(
        "Failed to save session",
        db.execute("INSERT OR REPLACE INTO sessions (id, name, cookies_json, headers_json, auth_json, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   s.id, s.name, s.cookies_json, s.headers_json, s.auth_json, s.created_at, s.updated_at));
}

AppResult<std::vector<Session>> list_sessions(const Database& db) {
    auto stmt = db.prepare(
        "SELECT id, name, cookies_json, headers_json, auth_json, created_at, updated_at FROM sessions "
        "ORDER BY updated_at DESC");
    if (!stmt) return err(database_failure("Failed to prepare sessions query", stmt.error()));
    std::vector<Session> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return err(database_failure("Failed to query sessions", row.error()));
        if (!*row) break;
        RowReader r(*stmt);
        // The column numbers follow the SELECT list, which follows the field order of Session, so
        // the three must change together. Only auth_json may be NULL.
        Session s{r.text(0), r.text(1), r.text(2), r.text(3), r.opt_text(4), r.text(5), r.text(6)};
        if (r.failed()) continue;  // an unreadable row costs only itself
        out.push_back(std::move(s));
    }
    return out;
}

AppResult<void> delete_session(const Database& db, std::string_view id) {
    return or_database_failure("Failed to delete session", db.execute("DELETE FROM sessions WHERE id = ?1", id));
}

AppResult<void> rename_session(const Database& db, std::string_view id, std::string_view new_name) {
    // The new time also moves the renamed session to the front of the listing.
    std::string now = timestamp::format_sql_utc(std::chrono::system_clock::now());
    return or_database_failure("Failed to rename session",
                            db.execute("UPDATE sessions SET name = ?1, updated_at = ?2 WHERE id = ?3", new_name, now, id));
}

}  // namespace corvane_client::persistence
