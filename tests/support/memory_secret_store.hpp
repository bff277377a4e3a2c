// A credential store in memory for tests, with switchable failures.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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

private:
    Result<void, std::string> check(std::string_view account) const;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> entries_;
    std::optional<std::string> unavailable_;
    std::set<std::string, std::less<>> failing_accounts_;
    std::optional<std::size_t> writes_left_;
    std::size_t reads_ = 0;
};

}  // namespace corvane_test
