/*
 * Removes credentials from the store by way of a journal in the database, so that work cut short
 * by a failure or a stop can be picked up later. Accounts are journaled in the same transaction
 * that deletes their rows, then removed from the store in batches, a batch leaving the journal
 * once the store has dropped it. Work whose owner text matches no running process goes through the
 * same batch loop when left-over work is finished. An atomic flag, tested before each batch, ends
 * that loop early.
 */
#include "services/credential_journal.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/log.hpp"
#include "persistence/credential_journal.hpp"

namespace corvane_client::services {

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::services::credential_journal";

std::string boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// The start time of a process (field 22 of its stat file, in clock ticks
// since the boot), empty when there is no such process.
std::string process_start(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return {};
    // The command name (field 2) may hold blanks and parentheses: count the
    // fields after its closing parenthesis.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    // The first field after the parenthesis is number 3, so counting starts there: in "42 (a b) S
    // 1 ..." the first read gives "S". A line with fewer fields falls through to the empty text.
    for (int n = 3; n <= 22 && rest >> field; ++n)
        if (n == 22) return field;
    return {};
}

std::atomic<bool> ending{false};

std::string owner_text(const std::string& boot, long pid, const std::string& start) {
    return boot + ":" + std::to_string(pid) + ":" + start;
}

}  // namespace

const std::string& credential_work_owner() {
    static const std::string owner = [] {
        const long pid = static_cast<long>(::getpid());
        return owner_text(boot_id(), pid, process_start(pid));
    }();
    return owner;
}

// Looks up the process id now and rebuilds the owner text for comparison. In "b:42:900" the colons
// stand at 1 and 4, so the id is the 2 characters from 2, "42"; if process 42 now has start time
// 901, the texts differ and the owner counts as gone.
bool credential_work_owner_running(std::string_view owner) {
    const auto first = owner.find(':');
    const auto second = first == std::string_view::npos ? first : owner.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string boot(owner.substr(0, first));
    // No process outlives a boot, so another boot id settles the answer without a lookup.
    if (boot.empty() || boot != boot_id()) return false;
    long pid = 0;
    try {
        pid = std::stol(std::string(owner.substr(first + 1, second - first - 1)));
    } catch (...) {
        return false;
    }
    const std::string start = process_start(pid);
    return !start.empty() && owner_text(boot, pid, start) == owner;
}

void set_credential_work_ending(bool now) { ending = now; }
bool credential_work_ending() { return ending; }

AppResult<void> remove_journaled_entries(const persistence::Database& db, SecretStore& store, std::int64_t work_id,
                                         std::span<const std::string> accounts) {
    // 120 accounts go as 50, 50 and 20. With no accounts the loop is skipped and the work is ended
    // at once, even while the program is ending.
    for (std::size_t at = 0; at < accounts.size(); at += kJournalBatch) {
        if (credential_work_ending())
            return err(AppError::runtime("The program is ending; the rest is removed at the next start"));
        const auto batch = accounts.subspan(at, std::min(kJournalBatch, accounts.size() - at));
        // The store goes first: a stop between the two steps leaves the batch journaled, to be
        // removed again later. The other order could forget entries the store still holds.
        if (auto removed = store.remove_all(kSecretServiceName, batch); !removed)
            return err(AppError::io("Failed to delete credentials from the keyring: " + removed.error()));
        if (auto forgotten = persistence::forget_journaled_accounts(db, work_id, batch); !forgotten) return forgotten;
    }
    return persistence::end_credential_work(db, work_id);
}

AppResult<void> delete_rows_then_entries(const persistence::Database& db, SecretStore& store,
                                         const std::vector<std::string>& accounts,
                                         const std::function<AppResult<void>()>& remove_rows) {
    if (accounts.empty()) return remove_rows();
    std::int64_t work_id = 0;
    {
        auto tx = persistence::Transaction::begin(db);
        if (!tx) return err(std::move(tx).error());
        auto work = persistence::begin_credential_work(db, credential_work_owner());
        if (!work) return err(std::move(work).error());
        if (auto journaled = persistence::journal_accounts(db, *work, accounts); !journaled) return journaled;
        if (auto removed = remove_rows(); !removed) return removed;
        if (auto committed = tx->commit(); !committed) return committed;
        // The id is carried out of the block because the transaction object must be gone before
        // the slower store work and its own journal updates begin.
        work_id = *work;
    }
    if (auto done = remove_journaled_entries(db, store, work_id, accounts); !done)
        LOG_WARN("{} credentials of deleted rows stay listed for the next start: {}", accounts.size(),
                 done.error().to_string());
    return {};
}

LeftOverWork finish_left_over_credential_work(const persistence::Database& db, SecretStore& store) {
    LeftOverWork out;
    auto any = persistence::has_credential_work(db);
    if (!any || !*any) return out;
    auto works = persistence::list_credential_work(db);
    if (!works) {
        out.failure = works.error().to_string();
        return out;
    }
    for (const auto& work : *works) {
        // The process's own text is compared directly, since the lookup answers false when the
        // process files cannot be read.
        if (work.owner == credential_work_owner() || credential_work_owner_running(work.owner)) continue;
        if (auto done = remove_journaled_entries(db, store, work.id, work.accounts); !done) {
            LOG_WARN("Could not remove {} credentials left by a stopped program; they are removed at a later start: {}",
                     work.accounts.size(), done.error().to_string());
            // Only the first failure is kept, and the loop goes on so that one failing piece does
            // not hold up the others.
            if (!out.failure) out.failure = done.error().to_string();
            continue;
        }
        ++out.finished;
        out.removed += work.accounts.size();
    }
    if (out.finished > 0) LOG_INFO("Removed {} credentials left by {} stopped imports or deletes", out.removed, out.finished);
    return out;
}

}  // namespace corvane_client::services
