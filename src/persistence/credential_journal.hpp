// The credential journal: credential-store work that must outlive the
// process doing it.
//
// The credential store has no transactions. An import writes its entries
// before its rows are committed, and a delete removes its rows before their
// entries; either may be stopped in between. Each such piece of work is one
// row of `credential_work` (the process that does it, and for an import the
// row ids it has set aside) with the accounts of its entries in
// `credential_journal`, committed before the store is touched. Whatever is
// journaled has no row that refers to it: an import's rows and the end of
// its work are committed together, and a delete journals what its removed
// rows named. Work whose process has ended is finished by the next program
// that opens the database: its entries are removed and its rows dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {

// One piece of unfinished work.
struct CredentialWork {
    std::int64_t id = 0;
    std::string owner;                  // the process doing it
    std::vector<std::string> accounts;  // entries still to be removed from the store
};

// The row ids an import sets aside: its collection's and a run of request
// ids, first to first + count - 1, in the order of its requests.
struct ImportIds {
    std::int64_t work_id = 0;
    std::int32_t collection_id = 0;
    std::int32_t first_request_id = 0;
};

// Inside the caller's transaction: a new piece of work of `owner` with ids
// set aside for an import of `requests` requests, after every id in use or
// set aside by another unfinished import.
AppResult<ImportIds> reserve_import_ids(const Database& db, std::string_view owner, std::size_t requests);
// Inside the caller's transaction: a new piece of work of `owner` (a delete).
AppResult<std::int64_t> begin_credential_work(const Database& db, std::string_view owner);
// Adds accounts to the work's journal.
AppResult<void> journal_accounts(const Database& db, std::int64_t work_id, std::span<const std::string> accounts);
// Takes accounts whose entries are gone out of the work's journal.
AppResult<void> forget_journaled_accounts(const Database& db, std::int64_t work_id,
                                          std::span<const std::string> accounts);
// The work and its journal are done.
AppResult<void> end_credential_work(const Database& db, std::int64_t work_id);
// Whether the ids an import set aside are still free (another program may
// have taken them meanwhile).
AppResult<bool> import_ids_free(const Database& db, const ImportIds& ids, std::size_t requests);
// Every unfinished piece of work with its accounts, oldest first.
AppResult<std::vector<CredentialWork>> list_credential_work(const Database& db);
// Whether any work is unfinished (one cheap look).
AppResult<bool> has_credential_work(const Database& db);

}  // namespace corvane_client::persistence
