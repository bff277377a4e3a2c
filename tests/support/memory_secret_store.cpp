/*
 * Keeps secrets in a map, lets a test switch on failures and counts what was asked of it. The
 * read, write and remove operations take the mutex, count the request and then pass each account
 * through check, which applies the switches before the entry is touched. A refused request is
 * therefore counted too. Single and bulk reads and writes have separate counters, while both kinds
 * of removal share one.
 */
#include "support/memory_secret_store.hpp"

#include <fmt/format.h>

namespace corvane_test {

using corvane_client::unexpected;
using corvane_client::services::kSecretServiceName;

// The caller must hold the mutex. An outage of the whole store wins over a refused account when
// both are set.
Result<void, std::string> InMemorySecretStore::check(std::string_view account) const {
    if (unavailable_) return unexpected(*unavailable_);
    if (failing_accounts_.contains(account)) return unexpected(fmt::format("access to '{}' refused", account));
    return {};
}

// Succeeds without touching the entries, the counters or the failure switches.
Result<void, std::string> InMemorySecretStore::open_entry(std::string_view, std::string_view) { return {}; }

Result<std::optional<std::string>, std::string> InMemorySecretStore::read(std::string_view service,
                                                                          std::string_view account) {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (auto ok = check(account); !ok) return unexpected(ok.error());
    const auto it = entries_.find({std::string(service), std::string(account)});
    // A missing entry is a success with an empty value, not an error.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void, std::string> InMemorySecretStore::write(std::string_view service, std::string_view account,
                                                     std::string_view secret) {
    std::lock_guard lock(mutex_);
    ++writes_;
    return write_locked(service, account, secret);
}

// Expects the mutex to be held already, so that write_new can store several entries under one
// lock; the mutex is not recursive.
Result<void, std::string> InMemorySecretStore::write_locked(std::string_view service, std::string_view account,
                                                            std::string_view secret) {
    if (auto ok = check(account); !ok) return unexpected(ok.error());
    // A refused account has returned by now and uses up none of the allowance. After
    // fail_writes_after(2) the count goes from 2 to 0 over two stored writes; the third is refused
    // and the count stays at 0.
    if (writes_left_) {
        if (*writes_left_ == 0) return unexpected(std::string("the store refused the write"));
        --*writes_left_;
    }
    entries_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

Result<bool, std::string> InMemorySecretStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    ++removals_;
    if (auto ok = check(account); !ok) return unexpected(ok.error());
    return entries_.erase({std::string(service), std::string(account)}) > 0;
}

// One refused account discards the whole result. Accounts without an entry are just left out of
// it.
Result<corvane_client::services::SecretEntries, std::string> InMemorySecretStore::read_many(
    std::string_view service, std::span<const std::string> accounts) {
    std::lock_guard lock(mutex_);
    ++bulk_reads_;
    corvane_client::services::SecretEntries out;
    for (const auto& account : accounts) {
        if (auto ok = check(account); !ok) return unexpected(ok.error());
        if (auto it = entries_.find({std::string(service), account}); it != entries_.end()) out.insert_or_assign(account, it->second);
    }
    return out;
}

Result<void, corvane_client::services::SecretBatchFailure> InMemorySecretStore::write_new(
    std::string_view service, std::span<const corvane_client::services::SecretEntryWrite> entries) {
    std::lock_guard lock(mutex_);
    ++batch_writes_;
    // Stops at the first failure and reports its index, while the entries before it stay stored.
    // With an allowance of 1 and three entries, entry 0 is stored, the failure carries index 1 and
    // entry 2 is not tried.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (auto written = write_locked(service, entries[i].account, entries[i].secret); !written)
            return unexpected(corvane_client::services::SecretBatchFailure{i, std::move(written).error()});
    return {};
}

Result<void, std::string> InMemorySecretStore::remove_all(std::string_view service, std::span<const std::string> accounts) {
    std::lock_guard lock(mutex_);
    removals_ += accounts.size();
    std::optional<std::string> first;
    for (const auto& account : accounts) {
        // A refused account does not keep the others from being deleted; the first error is held
        // back and returned at the end.
        if (auto ok = check(account); !ok) {
            if (!first) first = ok.error();
            continue;
        }
        entries_.erase({std::string(service), account});
    }
    if (first) return unexpected(std::move(*first));
    return {};
}

std::size_t InMemorySecretStore::bulk_reads() const {
    std::lock_guard lock(mutex_);
    return bulk_reads_;
}

std::size_t InMemorySecretStore::batch_writes() const {
    std::lock_guard lock(mutex_);
    return batch_writes_;
}

std::size_t InMemorySecretStore::removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
}

std::size_t InMemorySecretStore::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void InMemorySecretStore::set_unavailable(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(message);
}

void InMemorySecretStore::fail_account(std::string account) {
    std::lock_guard lock(mutex_);
    failing_accounts_.insert(std::move(account));
}

void InMemorySecretStore::fail_writes_after(std::size_t n) {
    std::lock_guard lock(mutex_);
    writes_left_ = n;
}

std::map<std::pair<std::string, std::string>, std::string> InMemorySecretStore::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::size_t InMemorySecretStore::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

// Passes by the failure switches and the counters, so a test can look at the contents even during
// an outage.
std::optional<std::string> InMemorySecretStore::secret_of(std::string_view account) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({std::string(kSecretServiceName), std::string(account)});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane_test
