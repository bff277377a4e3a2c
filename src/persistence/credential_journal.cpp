/*
 * Records pending credential-store work in two tables, so that it can be found again after the
 * process doing it has ended. Work starts with a row in `credential_work`, with or without
 * reserved ids; its accounts are then added to `credential_journal`, taken out as their entries
 * go, and the work row is deleted last. The id of the work row ties these calls together. No
 * function here opens a transaction, so a caller that needs several calls, or several statements
 * of one call, to succeed or fail together must hold one around them.
 */
#include "persistence/credential_journal.hpp"

#include <map>

namespace corvane_client::persistence {

namespace {

// The first id after every id of `table` and every id an unfinished import
// set aside in `reserved_column`.
AppResult<std::int64_t> next_free_id(const Database& db, std::string_view table_max, std::string_view reserved_max) {
    // MAX over an empty table is NULL, and the two-argument MAX is NULL if either side is, so each
    // side falls back to 0. Highest row 7 and highest reserved 12 give 13; two empty tables give
    // 1.
    return query_one(
        db, std::string("SELECT MAX(COALESCE((") + std::string(table_max) + "), 0), COALESCE((" +
                std::string(reserved_max) + "), 0)) + 1",
        [](RowReader& r) { return r.i64(0); });
}

}  // namespace

AppResult<ImportIds> reserve_import_ids(const Database& db, std::string_view owner, std::size_t requests) {
    auto collection = next_free_id(db, "SELECT MAX(id) FROM collections", "SELECT MAX(collection_id) FROM credential_work");
    if (!collection) return err(std::move(collection).error());
    auto request = next_free_id(db, "SELECT MAX(id) FROM collection_requests",
                                "SELECT MAX(last_request_id) FROM credential_work");
    if (!request) return err(std::move(request).error());
    // The run is inclusive: first id 41 with 3 requests ends at 43. With 0 requests the end lies
    // one before the start, which is an empty run.
    const auto last = *request + static_cast<std::int64_t>(requests) - 1;
    // Compared as 64-bit values, before the casts to 32 bits below could change them.
    if (*collection > INT32_MAX || last > INT32_MAX)
        return err(AppError::database("The database has no free ids left for another collection"));
    // This row is what makes the reservation count: the next call finds these ids through its MAX
    // over `credential_work`. The reads above and this insert need one write transaction, or two
    // programs could work out the same ids.
    auto made = db.execute(
        "INSERT INTO credential_work (owner, collection_id, first_request_id, last_request_id) VALUES (?1, ?2, ?3, ?4)",
        owner, *collection, *request, last);
    if (!made) return err(std::move(made).error());
    // The rowid is that of the connection's latest insert, so it has to be read before anything
    // else is inserted.
    return ImportIds{db.last_insert_rowid(), static_cast<std::int32_t>(*collection), static_cast<std::int32_t>(*request)};
}

AppResult<std::int64_t> begin_credential_work(const Database& db, std::string_view owner) {
    auto made = db.execute("INSERT INTO credential_work (owner) VALUES (?1)", owner);
    if (!made) return err(std::move(made).error());
    return db.last_insert_rowid();
}

namespace {

// Runs `sql` once per account, with the work's id as ?1 and the account as ?2.
AppResult<void> for_each_account(const Database& db, std::string_view sql, std::int64_t work_id,
                                 std::span<const std::string> accounts) {
    // An empty list succeeds without preparing a statement.
    if (accounts.empty()) return {};
    auto stmt = db.prepare(sql);
    if (!stmt) return err(std::move(stmt).error());
    for (const auto& account : accounts) {
        // SQLite refuses new binds on a statement that has been stepped and not reset.
        stmt->reset();
        if (auto b = stmt->bind_all(work_id, account); !b) return b;
        // The first failure ends the loop. Accounts handled before it stay handled unless the
        // caller's transaction rolls back.
        if (auto r = stmt->run(); !r) return r;
    }
    return {};
}

}  // namespace

AppResult<void> journal_accounts(const Database& db, std::int64_t work_id, std::span<const std::string> accounts) {
    return for_each_account(db, "INSERT INTO credential_journal (work_id, account) VALUES (?1, ?2)", work_id, accounts);
}

AppResult<void> forget_journaled_accounts(const Database& db, std::int64_t work_id,
                                          std::span<const std::string> accounts) {
    // An account that is not in the journal deletes no row and still counts as success, so a
    // repeated call does no harm.
    return for_each_account(db, "DELETE FROM credential_journal WHERE work_id = ?1 AND account = ?2", work_id, accounts);
}

AppResult<void> end_credential_work(const Database& db, std::int64_t work_id) {
    // Journal rows go first. Stopped between the two deletes without a transaction, this leaves a
    // work row that can still be listed and ended, not accounts whose work is gone.
    if (auto r = db.execute("DELETE FROM credential_journal WHERE work_id = ?1", work_id); !r)
        return err(std::move(r).error());
    return as_void(db.execute("DELETE FROM credential_work WHERE id = ?1", work_id));
}

AppResult<bool> import_ids_free(const Database& db, const ImportIds& ids, std::size_t requests) {
    // Same inclusive run as in `reserve_import_ids`. For 0 requests BETWEEN gets an end below its
    // start and matches nothing, so the collection id alone decides.
    const auto last = static_cast<std::int64_t>(ids.first_request_id) + static_cast<std::int64_t>(requests) - 1;
    return query_one(db,
                     "SELECT NOT EXISTS (SELECT 1 FROM collections WHERE id = ?1) AND "
                     "NOT EXISTS (SELECT 1 FROM collection_requests WHERE id BETWEEN ?2 AND ?3)",
                     [](RowReader& r) { return r.i64(0) != 0; }, ids.collection_id, ids.first_request_id, last);
}

AppResult<std::vector<CredentialWork>> list_credential_work(const Database& db) {
    auto works = query_list(db, "SELECT id, owner FROM credential_work ORDER BY id", [](RowReader& r) {
        return CredentialWork{r.i64(0), r.text(1), {}};
    });
    if (!works) return works;
    auto accounts = query_list(db, "SELECT work_id, account FROM credential_journal ORDER BY rowid", [](RowReader& r) {
        return std::pair<std::int64_t, std::string>(r.i64(0), r.text(1));
    });
    if (!accounts) return err(std::move(accounts).error());
    std::map<std::int64_t, CredentialWork*> by_id;
    // The pointers refer to elements of `works`, which must not grow or be reordered while the map
    // is in use.
    for (auto& w : *works) by_id.emplace(w.id, &w);
    // Rows come in rowid order, so each work keeps its accounts in journal order. A row whose work
    // is not in the list is skipped, as can happen when another connection commits between the two
    // queries.
    for (auto& [id, account] : *accounts)
        if (auto it = by_id.find(id); it != by_id.end()) it->second->accounts.push_back(std::move(account));
    return works;
}

AppResult<bool> has_credential_work(const Database& db) {
    // EXISTS gives one row even for an empty table, so the no-rows error of `query_one` does not
    // arise here.
    return query_one(db, "SELECT EXISTS (SELECT 1 FROM credential_work)", [](RowReader& r) { return r.i64(0) != 0; });
}

}  // namespace corvane_client::persistence
