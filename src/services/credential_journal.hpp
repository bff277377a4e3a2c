// Credential-store work carried through the credential journal
// (persistence/credential_journal.hpp): who does it, removing journaled
// entries a batch at a time, and finishing what a stopped program left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "persistence/database.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// This process as the owner of journaled work: the machine's boot, the
// process id and the moment the process started, so that a process id used
// again later is not taken for the one that left the work.
const std::string& credential_work_owner();
// Whether the process `owner` names still runs.
bool credential_work_owner_running(std::string_view owner);

// The program is ending (its window closed): journaled work in progress
// stops at its next batch and stays in the journal, for the next start to
// finish; an import then leaves no rows. A new window run clears it.
void set_credential_work_ending(bool ending);
bool credential_work_ending();

// How many entries go to the store in one call while journaled work is
// done: a stopped program loses at most one call's worth of progress.
inline constexpr std::size_t kJournalBatch = 50;

// Removes the journaled entries of one piece of work from the store, a
// batch at a time, taking each removed batch out of the journal, and ends
// the work. A store failure keeps the rest in the journal and is returned.
AppResult<void> remove_journaled_entries(const persistence::Database& db, SecretStore& store, std::int64_t work_id,
                                         std::span<const std::string> accounts);

// Takes rows out of the database and then the entries they named: the
// accounts are journaled in the same transaction as `remove_rows`, so the
// rows leave at once and the entries' removal can go on at the next start
// when the store fails or the program ends meanwhile (logged). Only the
// rows' removal can fail. No account: the store is not asked.
AppResult<void> delete_rows_then_entries(const persistence::Database& db, SecretStore& store,
                                         const std::vector<std::string>& accounts,
                                         const std::function<AppResult<void>()>& remove_rows);

// What finishing the left-over work did.
struct LeftOverWork {
    std::size_t finished = 0;            // pieces of work ended
    std::size_t removed = 0;             // entries removed (or found gone)
    std::optional<std::string> failure;  // the first failure; that work stays journaled
};

// Finishes the work of programs that have ended: removes the entries an
// unfinished import wrote or a delete left to remove. Work of a program
// still running is left to it. Asks the store nothing when there is none.
LeftOverWork finish_left_over_credential_work(const persistence::Database& db, SecretStore& store);

}  // namespace corvane_client::services
