// A credential store in memory for tests, with switchable failures.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "services/secret_store.hpp"

namespace corvane_test {

using corvane_client::Result;
using corvane_client::services::SecretStore;

// A store in memory. Failures can be switched on for the whole
// store or for single accounts.
class InMemorySecretStore final : public SecretStore {
public:
    Result<void, std::string> open_entry(std::string_view service, std::string_view account) override;
    Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override;
    Result<void, std::string> write(std::string_view service, std::string_view account,
                                    std::string_view secret) override;
    Result<bool, std::string> remove(std::string_view service, std::string_view account) override;
    Result<corvane_client::services::SecretEntries, std::string> read_many(
        std::string_view service, std::span<const std::string> accounts) override;
    Result<void, corvane_client::services::SecretBatchFailure> write_new(
        std::string_view service, std::span<const corvane_client::services::SecretEntryWrite> entries) override;
    Result<void, std::string> remove_all(std::string_view service, std::span<const std::string> accounts) override;

    // Every operation fails with `message` (none: normal service again).
    void set_unavailable(std::optional<std::string> message);
    // Reading, writing and deleting this account fail.
    void fail_account(std::string account);
    // After `n` more successful writes every write fails (a store that gives
    // out halfway through a multi-step operation).
    void fail_writes_after(std::size_t n);
    // Copies of the entries: (service, account) -> secret.
    std::map<std::pair<std::string, std::string>, std::string> entries() const;
    // The secret of an account under kSecretServiceName, if any.
    std::optional<std::string> secret_of(std::string_view account) const;
    // How many reads were asked of the store (each a round trip for a real one).
    std::size_t reads() const;
    // How many batches of entries were read, and how many batches of new
    // entries were written.
    std::size_t bulk_reads() const;
    std::size_t batch_writes() const;
    // How many single writes were asked of the store.
    std::size_t writes() const;
    // How many entries the store was asked to delete (alone or in batches).
    std::size_t removals() const;

private:
    Result<void, std::string> check(std::string_view account) const;
    Result<void, std::string> write_locked(std::string_view service, std::string_view account,
                                           std::string_view secret);
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> entries_;
    std::optional<std::string> unavailable_;
    std::set<std::string, std::less<>> failing_accounts_;
    std::optional<std::size_t> writes_left_;
    std::size_t reads_ = 0;
    std::size_t writes_ = 0;
    std::size_t bulk_reads_ = 0;
    std::size_t batch_writes_ = 0;
    std::size_t removals_ = 0;
};

}  // namespace corvane_test
