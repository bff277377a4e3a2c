/*
 * Works out what an edited environment means for the credential store and for its database row,
 * then applies it in a fixed order: store writes, row, store deletions. The planning functions
 * only compute; they compare the edit with the secret keys of the stored row and touch neither
 * store nor database. Saving and deleting therefore read the stored row first, since its old key
 * list tells which store entries may have to go.
 */
#include "services/environment_service.hpp"

#include <algorithm>
#include <optional>

#include "common/redact.hpp"
#include "models/variables.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Searches the full list for the id. An unknown id is a success holding no environment, so callers
// can tell a missing row from a failed read.
AppResult<std::optional<persistence::Environment>> stored_environment(const persistence::Database& db,
                                                                      std::int32_t id) {
    auto stored = persistence::list_environments(db);
    if (!stored) return err(std::move(stored).error());
    for (auto& env : *stored)
        if (env.id == id) return std::optional<persistence::Environment>(std::move(env));
    return std::optional<persistence::Environment>();
}

}  // namespace

// Example: with token="abc" and host="x", secret keys {token} and stored keys {host, token}, host
// goes to the deletions, (token, "abc") to the store, and the row gets token="__redacted__" and
// host="x".
SecretVariablesSave plan_secret_variables_save(const persistence::NamedValues& variables,
                                               const std::vector<std::string>& secret_keys,
                                               const std::vector<std::string>& stored_secret_keys) {
    SecretVariablesSave plan;
    for (const auto& name : stored_secret_keys)
        if (!contains(secret_keys, name)) plan.secrets_to_delete.push_back(name);
    plan.row_variables = variables;
    for (auto& [name, value] : plan.row_variables) {
        const bool marked = models::is_lost_secret_value(value);
        if (!contains(secret_keys, name)) {
            // Only a name that was secret before loses the mark here; the same text typed into a
            // variable that was never secret is kept as ordinary text.
            if (marked && contains(stored_secret_keys, name)) value.clear();
        } else if (value.empty()) {
            plan.secrets_to_delete.push_back(name);
        } else {
            // Storing a marked value would overwrite the real secret with the mark itself.
            if (!marked) plan.secrets_to_store.emplace_back(name, value);
            value = std::string(redact::kRedacted);
        }
    }
    return plan;
}

EnvironmentSavePlan plan_environment_save(const persistence::Environment& edited,
                                          const std::vector<std::string>& stored_secret_keys) {
    auto variables = plan_secret_variables_save(edited.variables, edited.secret_keys, stored_secret_keys);
    EnvironmentSavePlan plan{std::move(variables.secrets_to_store), std::move(variables.secrets_to_delete), edited};
    plan.row.variables = std::move(variables.row_variables);
    return plan;
}

AppResult<std::int32_t> create_environment(const persistence::Database& db, std::string_view name) {
    return persistence::insert_environment(db, name);
}

AppResult<void> save_environment(const persistence::Database& db, SecretStore& store,
                                  const persistence::Environment& edited) {
    // Must come before the update, which replaces the old key list.
    auto stored = stored_environment(db, edited.id);
    if (!stored) return err(std::move(stored).error());
    const auto plan = plan_environment_save(edited, *stored ? (*stored)->secret_keys : std::vector<std::string>{});
    const std::string key = environment_secret_key(edited.id);
    for (const auto& [name, value] : plan.secrets_to_store)
        if (auto put = set_secret(store, SecretCategory::Env, key, name, value); !put) return err(std::move(put).error());
    if (auto written = persistence::update_environment(db, plan.row); !written) return written;
    delete_secret_fields(store, SecretCategory::Env, key, plan.secrets_to_delete);
    return {};
}

AppResult<void> delete_environment(const persistence::Database& db, SecretStore& store, std::int32_t id) {
    // The key list is gone once the row is removed, so it is fetched beforehand.
    auto stored = stored_environment(db, id);
    if (!stored) return err(std::move(stored).error());
    if (auto removed = persistence::delete_environment_row(db, id); !removed) return removed;
    if (*stored) delete_secret_fields(store, SecretCategory::Env, environment_secret_key(id), (*stored)->secret_keys);
    return {};
}

}  // namespace corvane_client::services
