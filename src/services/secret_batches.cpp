// Many entries at once: the entries of fresh keys written in one batch, and
// the lists of fields read, stored and deleted with each failure logged.
#include <algorithm>

#include <fmt/format.h>

#include "common/log.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {
namespace {

static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";

}  // namespace

// ---- batches under fresh keys ----------------------------------------------------------

Result<void, NewSecretsFailure> store_new_secrets(SecretStore& s, const std::vector<NewSecret>& entries) {
    // Also keeps batch.size() - 1 below from wrapping around on an empty batch.
    if (entries.empty()) return {};
    std::vector<SecretEntryWrite> batch;
    batch.reserve(entries.size());
    // Every entry is opened before the one write, so an account that cannot be opened fails the
    // call with nothing written. The batch keeps the order of entries, so a position means the
    // same in both.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        auto account = secret_account(e.category, e.key, e.field);
        if (auto entry = s.open_entry(kSecretServiceName, account); !entry)
            return unexpected(NewSecretsFailure{
                i, AppError::io(fmt::format("Failed to create keyring entry '{}': {}", account, entry.error()))});
        batch.push_back({std::move(account), e.value});
    }
    if (auto written = s.write_new(kSecretServiceName, batch); !written) {
        const auto& failure = written.error();
        // The position comes from the store, so it is held inside the batch before it is used as
        // an index: with three entries, a reported 3 becomes 2.
        const std::size_t position = std::min(failure.position, batch.size() - 1);
        return unexpected(NewSecretsFailure{
            position, AppError::io(fmt::format("Failed to store secret in keyring '{}': {}", batch[position].account,
                                               failure.message))});
    }
    // Logged only after the whole batch is written, and without the key or the value.
    for (const auto& e : entries) LOG_DEBUG("Stored secret: category={}, field={}", secret_category_name(e.category), e.field);
    return {};
}

// Undoes store_new_secrets by building the same accounts from the same entries. A failure is
// logged and not returned, so the caller cannot tell that entries were left behind.
void delete_new_secrets(SecretStore& s, const std::vector<NewSecret>& entries) {
    if (entries.empty()) return;
    std::vector<std::string> accounts;
    accounts.reserve(entries.size());
    for (const auto& e : entries) accounts.push_back(secret_account(e.category, e.key, e.field));
    if (auto removed = s.remove_all(kSecretServiceName, accounts); !removed)
        LOG_WARN("Failed to delete {} secrets written under new keys: {}", entries.size(), removed.error());
}

// ---- bulk operations -------------------------------------------------------------

SecretFieldsRead read_secret_fields_noting_failure(SecretStore& s, SecretCategory category, std::string_view key,
                                                   const std::vector<std::string>& fields) {
    // One unreadable field does not stop the others: for fields a, b and c where b and c fail, the
    // result holds the value of a and the error of b.
    SecretFieldsRead out;
    for (const auto& field : fields) {
        auto value = get_secret(s, category, key, field);
        if (!value) {
            LOG_WARN("Failed to read {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     value.error().to_string());
            // Keeps the first failure only. The move has to follow the log line, which still reads
            // the error.
            if (!out.failure) out.failure = std::move(value).error();
        } else if (*value && !(*value)->empty()) {
            // A missing entry and an empty one are both left out, so the result can be shorter
            // than the list of fields and is matched by name, not by position.
            out.values.emplace_back(field, std::move(**value));
        }
    }
    return out;
}

// For callers that can go on with what was readable: the failure is in the log, but not in the
// result.
std::vector<std::pair<std::string, std::string>> read_secret_fields(SecretStore& s, SecretCategory category,
                                                                    std::string_view key,
                                                                    const std::vector<std::string>& fields) {
    return read_secret_fields_noting_failure(s, category, key, fields).values;
}

// Returns how many values could not be stored, 0 meaning that none failed. Empty values are
// skipped without being counted, and an entry already stored for such a field stays as it is.
std::size_t store_secret_fields(SecretStore& s, SecretCategory category, std::string_view key,
                                const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::size_t failures = 0;
    for (const auto& [field, value] : pairs) {
        if (value.empty()) continue;
        if (auto stored = set_secret(s, category, key, field, value); !stored) {
            LOG_WARN("Failed to store {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     stored.error().to_string());
            ++failures;
        }
    }
    return failures;
}

// Goes through the whole list even when a deletion fails; the failures reach the log only.
void delete_secret_fields(SecretStore& s, SecretCategory category, std::string_view key,
                          const std::vector<std::string>& fields) {
    for (const auto& field : fields) {
        if (auto deleted = delete_secret(s, category, key, field); !deleted) {
            LOG_WARN("Failed to delete {} secret '{}' for '{}': {}", secret_category_name(category), field, key,
                     deleted.error().to_string());
        }
    }
}

}  // namespace corvane_client::services
