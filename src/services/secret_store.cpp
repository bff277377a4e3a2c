// The gateway's single-entry operations, and the batches a store offers
// when it has no faster way of its own (one operation after the other).
#include <fmt/format.h>

#include "common/log.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {
namespace {

// Supplies the one-by-one batches that a store inherits unless it overrides them, and the get, set
// and delete that work on any store. The batches call the virtual single operations, so a derived
// store's own read, write and remove do the work. The entry operations build the account name,
// check it with open_entry, then act, and turn the store's error text into an AppError that names
// the account.
static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";

}  // namespace

// ---- batches one entry at a time ------------------------------------------------

Result<SecretEntries, std::string> SecretStore::read_many(std::string_view service,
                                                         std::span<const std::string> accounts) {
    SecretEntries out;
    for (const auto& account : accounts) {
        auto value = read(service, account);
        // Drops what was read so far: the caller gets either a complete map or an error.
        if (!value) return unexpected(std::move(value).error());
        // The outer value is the Result, the inner one the optional: a missing entry is left out
        // of the map, while an empty secret is kept.
        if (*value) out.insert_or_assign(account, std::move(**value));
    }
    return out;
}

Result<void, SecretBatchFailure> SecretStore::write_new(std::string_view service,
                                                        std::span<const SecretEntryWrite> entries) {
    // With three entries of which the second fails, the position is 1, the first stays written and
    // the third is not tried.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (auto written = write(service, entries[i].account, entries[i].secret); !written)
            return unexpected(SecretBatchFailure{i, std::move(written).error()});
    return {};
}

Result<void, std::string> SecretStore::remove_all(std::string_view service, std::span<const std::string> accounts) {
    std::optional<std::string> first;
    // remove runs for every account, since it stands in the initializer; the condition only
    // decides whether its error is kept. If the second and third fail, the second's text is
    // returned.
    for (const auto& account : accounts)
        if (auto removed = remove(service, account); !removed && !first) first = std::move(removed).error();
    if (first) return unexpected(std::move(*first));
    return {};
}

// ---- entry operations -------------------------------------------------------------

AppResult<std::optional<std::string>> get_secret(SecretStore& s, SecretCategory category, std::string_view key,
                                                 std::string_view field) {
    const auto account = secret_account(category, key, field);
    if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
        return err(AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error())));
    auto value = s.read(kSecretServiceName, account);
    if (!value) return err(AppError::io(fmt::format("Failed to read secret from keyring '{}': {}", account, value.error())));
    // An empty optional passes through as success, so callers must tell "no entry" from an error.
    return std::move(*value);
}

AppResult<void> set_secret(SecretStore& s, SecretCategory category, std::string_view key, std::string_view field,
                           std::string_view value) {
    const auto account = secret_account(category, key, field);
    if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
        return err(AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error())));
    if (auto written = s.write(kSecretServiceName, account, value); !written)
        return err(AppError::io(fmt::format("Failed to store secret in keyring '{}': {}", account, written.error())));
    // Logs the category and field only, leaving out the key and the value.
    LOG_DEBUG("Stored secret: category={}, field={}", secret_category_name(category), field);
    return {};
}

AppResult<bool> delete_secret(SecretStore& s, SecretCategory category, std::string_view key, std::string_view field) {
    const auto account = secret_account(category, key, field);
    if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
        return err(AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error())));
    auto removed = s.remove(kSecretServiceName, account);
    // Tests whether the call failed; the bool inside, read below, says whether an entry existed.
    // Deleting a missing entry thus returns false without an error or a log line.
    if (!removed)
        return err(AppError::io(fmt::format("Failed to delete secret from keyring '{}': {}", account, removed.error())));
    if (*removed) LOG_DEBUG("Deleted secret: category={}, field={}", secret_category_name(category), field);
    return *removed;
}

}  // namespace corvane_client::services
