/*
 * Goes over stored requests and history in bulk, either to rewrite history rows with redacted text
 * or to collect the key names under which OAuth 2.0 secrets may be stored. The two jobs treat
 * failure in opposite ways: the rewrite is all or nothing, while the key collection returns what
 * it could read.
 */
#include "persistence/window_maintenance.hpp"

#include "persistence/database_history.hpp"
#include "common/redact.hpp"

namespace corvane_client::persistence {

AppResult<std::size_t> scrub_history_credentials(const Database& db) {
    auto rows = query_list(db, kHistoryBlobQuery, map_history_blob_row);
    if (!rows) return err(std::move(rows).error());
    auto tx = Transaction::begin(db);
    if (!tx) return err(std::move(tx).error());
    std::size_t changed = 0;
    for (const auto& row : *rows) {
        std::optional<std::string> request, response;
        if (row.request_data) request = redact::redact_json_text(*row.request_data);
        if (row.response_data) response = redact::redact_json_text(*row.response_data);
        // A NULL column stays an empty optional on both sides and compares equal, so it is neither
        // written nor counted as a change.
        if (request == row.request_data && response == row.response_data) continue;
        auto r = db.execute("UPDATE request_history SET request_data = ?1, response_data = ?2 WHERE id = ?3", request,
                            response, row.id);
        if (!r) return err(std::move(r).error());  // the transaction rolls back
        ++changed;
    }
    // The count is returned only once the commit has succeeded.
    if (auto r = tx->commit(); !r) return err(r.error());
    return changed;
}

std::vector<std::string> oauth2_secret_keys(const Database& db) {
    std::vector<std::string> keys;
    // Runs one query and hands each row to `take`. A failed prepare or step ends that query
    // quietly; keys already collected stay, and the next query still runs.
    auto each_row = [&](std::string_view sql, auto&& take) {
        auto stmt = db.prepare(sql);
        if (!stmt) return;
        for (;;) {
            auto row = stmt->step();
            if (!row || !*row) return;
            RowReader reader(*stmt);
            take(reader);
        }
    };
    each_row("SELECT id, collection_id FROM collection_requests WHERE auth_type = 'oauth2'", [&](RowReader& r) {
        const auto id = r.i64(0);
        const auto collection = r.i64(1);
        // The collection comes first although the SELECT lists it second: request 7 in collection
        // 3 gives "col_3_7".
        if (!r.failed()) keys.push_back("col_" + std::to_string(collection) + "_" + std::to_string(id));
    });
    // This matches the word anywhere in the request text, so a row may be listed without having
    // OAuth 2.0 auth.
    each_row("SELECT id FROM request_history WHERE request_data LIKE '%OAuth2%'", [&](RowReader& r) {
        const auto id = r.i64(0);
        if (!r.failed()) keys.push_back("hist_" + std::to_string(id));
    });
    return keys;
}

}  // namespace corvane_client::persistence
