/*
 * Moves cookies between an in-memory jar and the `cookies` table. Saving walks the jar domain by
 * domain and writes the rows in one transaction; loading reads the rows into a list and hands it
 * to the jar's bulk insert. The deletes and the value update are single statements on the table
 * and take no jar, so a jar still holding a deleted cookie writes it back at the next save.
 */
#include "persistence/database_cookies.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "cookie/jar_bulk.hpp"

namespace corvane_client::persistence {

namespace {
constexpr std::string_view kLogTarget = "corvane_client::persistence::database_cookies";
}

// Has no error result, so an unknown or empty same_site text does not cost load_cookies the row.
cookie::SameSite parse_stored_same_site(std::string_view text) {
    std::string lower = text::ascii_lower(text);
    if (lower == "none") return cookie::SameSite::None;
    if (lower == "strict") return cookie::SameSite::Strict;
    return cookie::SameSite::Lax;
}

AppResult<void> save_cookies(const Database& db, const cookie::CookieJar& jar) {
    // Taken once, so the rows of one save share it. Replaced rows get it too: created_at tells
    // when a cookie was last saved, not first stored.
    const std::string created_at = timestamp::unix_timestamp_string();
    auto tx = Transaction::begin(db);
    if (!tx) return err(database_failure("Failed to start transaction", tx.error()));
    for (const auto& [domain, count] : cookie::cookie_jar_domains(jar)) {
        (void)count;
        for (const auto& c : cookie::cookie_jar_domain_cookies(jar, domain)) {
            // A replaced row is deleted and inserted anew, keeping nothing of the old one; a
            // column missing from this list would fall back to its default.
            auto r = db.execute(
                "INSERT OR REPLACE INTO cookies\n"
                "(domain, name, value, path, expires_at, secure, http_only, same_site, created_at, host_only)\n"
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                c.domain, c.name, c.value, c.path, c.expires, c.secure, c.http_only,
                cookie::same_site_name(c.same_site), created_at, c.host_only);
            // Dropping the transaction rolls every row of this save back.
            if (!r) return err(database_failure("Failed to save cookie", r.error()));
        }
    }
    if (auto r = tx->commit(); !r) return err(database_failure("Failed to commit cookie transaction", r.error()));
    return {};
}

AppResult<cookie::CookieJar> load_cookies(const Database& db) {
    auto stmt = db.prepare(
        "SELECT domain, name, value, path, expires_at, secure, http_only, same_site, host_only FROM cookies");
    if (!stmt) return err(database_failure("Failed to prepare cookie query", stmt.error()));
    std::vector<cookie::Cookie> cookies;
    for (;;) {
        // A failed step fails the whole load, dropping the cookies read so far, whereas a row that
        // does not read costs only itself.
        auto row = stmt->step();
        if (!row) return err(database_failure("Failed to query cookies", row.error()));
        if (!*row) break;
        RowReader r(*stmt);
        cookie::Cookie c;
        c.domain = r.text(0);
        c.name = r.text(1);
        c.value = r.text(2);
        c.path = r.text(3);
        c.expires = r.opt_text(4);
        c.secure = r.flag(5);
        c.http_only = r.flag(6);
        c.same_site = parse_stored_same_site(r.text(7));
        c.host_only = r.flag(8);
        // The reads above go unchecked; finish() reports their failure, so `c` must not be used
        // before this test.
        if (auto e = r.finish()) {
            LOG_WARN("Skipping corrupt cookie row: {}", e->cause());
            continue;
        }
        cookies.push_back(std::move(c));
    }
    cookie::CookieJar jar;
    cookie::cookie_jar_insert_all(jar, std::move(cookies));
    // Counted from the jar, not from the rows read, so the log tells what the jar really holds.
    std::size_t total = 0;
    for (const auto& [domain, cookies] : jar.domains) total += cookies.size();
    LOG_INFO("Loaded {} cookies across {} domains from SQLite", total, jar.domains.size());
    return jar;
}

AppResult<void> delete_all_cookies(const Database& db) {
    return or_database_failure("Failed to clear cookies", db.execute("DELETE FROM cookies"));
}

AppResult<void> delete_cookie(const Database& db, std::string_view domain, std::string_view name,
                              std::string_view path) {
    return or_database_failure(
        "Failed to delete cookie",
        db.execute("DELETE FROM cookies WHERE domain = ?1 AND name = ?2 AND path = ?3", domain, name, path));
}

// Changes the value alone: expiry, flags and created_at stay, and a cookie without a row is not
// inserted.
AppResult<void> update_cookie_value(const Database& db, std::string_view domain, std::string_view name,
                                    std::string_view path, std::string_view value) {
    return or_database_failure(
        "Failed to update cookie",
        db.execute("UPDATE cookies SET value = ?1 WHERE domain = ?2 AND name = ?3 AND path = ?4", value, domain, name,
                   path));
}

AppResult<void> delete_domain_cookies(const Database& db, std::string_view domain) {
    return or_database_failure("Failed to clear domain cookies",
                               db.execute("DELETE FROM cookies WHERE domain = ?1", domain));
}

}  // namespace corvane_client::persistence
