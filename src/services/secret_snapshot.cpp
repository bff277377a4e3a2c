// A store that answers the reads of a command, or of one load of many
// records, from the entries asked for together beforehand.
#include <algorithm>
#include <array>
#include <mutex>

#include "services/secret_store.hpp"

namespace corvane_client::services {

// Answers reads from a map of (service, account) to what is known of that entry, and turns to the
// inner store for the rest. prefetch fills the map with one batched read; writes and deletes go to
// the inner store first and then correct the map through note or forget. One mutex guards the map,
// so a prefetch must come before the reads it is to spare.
void SecretSnapshot::prefetch(std::span<const std::string> accounts) {
    const std::string service(kSecretServiceName);
    // Held through the inner read too: a read on another thread waits for the batch instead of
    // asking for the same entry itself.
    std::lock_guard lock(mutex_);
    std::vector<std::string> wanted;
    for (const auto& account : accounts)
        if (!known_.contains(Address{service, account})) wanted.push_back(account);
    // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return;
    auto found = inner_.read_many(service, wanted);
    for (auto& account : wanted) {
        Known known;
        // Each wanted account gets a record: the shared failure, the secret found, or neither,
        // which read reports as a missing entry.
        if (!found) {
            known.failure = found.error();
        } else if (auto it = found->find(account); it != found->end()) {
            known.secret = std::move(it->second);
        }
        known_.insert_or_assign(Address{service, std::move(account)}, std::move(known));
    }
}

// Expects the caller to hold mutex_, as forget does. Replaces the whole record, so a failure kept
// from a prefetch goes too.
void SecretSnapshot::note(std::string_view service, std::string_view account, std::optional<std::string_view> secret) {
    Known known;
    if (secret) known.secret = std::string(*secret);
    known_.insert_or_assign(Address{std::string(service), std::string(account)}, std::move(known));
}

// Erasing differs from noting nullopt: the next read asks the inner store again instead of
// reporting a missing entry.
void SecretSnapshot::forget(std::string_view service, std::span<const std::string> accounts) {
    for (const auto& account : accounts)
        if (auto it = known_.find(Address{std::string(service), account}); it != known_.end()) known_.erase(it);
}

Result<void, std::string> SecretSnapshot::open_entry(std::string_view service, std::string_view account) {
    return inner_.open_entry(service, account);
}

Result<std::optional<std::string>, std::string> SecretSnapshot::read(std::string_view service,
                                                                    std::string_view account) {
    std::unique_lock lock(mutex_);
    if (auto it = known_.find(Address{std::string(service), std::string(account)}); it != known_.end()) {
        if (it->second.failure) return unexpected(*it->second.failure);
        return it->second.secret;
    }
    // Released before the inner call, so a slow store does not hold up other threads. The answer
    // is not added to the map.
    lock.unlock();
    return inner_.read(service, account);
}

Result<void, std::string> SecretSnapshot::write(std::string_view service, std::string_view account,
                                                std::string_view secret) {
    // Covers both the store call and the map update, so two writers cannot leave the map with
    // one's value and the store with the other's.
    std::lock_guard lock(mutex_);
    auto written = inner_.write(service, account, secret);
    if (written) note(service, account, secret);
    else forget(service, std::array{std::string(account)});
    return written;
}

Result<bool, std::string> SecretSnapshot::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    auto removed = inner_.remove(service, account);
    if (removed) note(service, account, std::nullopt);
    else forget(service, std::array{std::string(account)});
    return removed;
}

Result<SecretEntries, std::string> SecretSnapshot::read_many(std::string_view service,
                                                             std::span<const std::string> accounts) {
    // prefetch locks mutex_ itself and so does each read made by the base version, so it must not
    // be held here.
    if (service == kSecretServiceName) prefetch(accounts);
    return SecretStore::read_many(service, accounts);
}

Result<void, SecretBatchFailure> SecretSnapshot::write_new(std::string_view service,
                                                           std::span<const SecretEntryWrite> entries) {
    std::lock_guard lock(mutex_);
    auto written = inner_.write_new(service, entries);
    for (const auto& e : entries) {
        // Which of a failed batch made it is not known: later reads ask again.
        if (written) note(service, e.account, e.secret);
        else forget(service, std::array{e.account});
    }
    return written;
}

Result<void, std::string> SecretSnapshot::remove_all(std::string_view service, std::span<const std::string> accounts) {
    std::lock_guard lock(mutex_);
    auto removed = inner_.remove_all(service, accounts);
    // After a failure some entries may be gone and others not, so all of them are forgotten.
    for (const auto& account : accounts) {
        if (removed) note(service, account, std::nullopt);
        else forget(service, std::array{account});
    }
    return removed;
}

}  // namespace corvane_client::services
