// Creating, saving and deleting environments, keeping the values of their
// secret variables in the credential store (category env, key "env_{id}",
// one field per variable name) and empty in the database row.
//
// Like the collection operations, nothing stored is lost on a failure:
// every secret value reaches the store before the row changes (a refused one
// ends the save with the row as it was), and entries are deleted only after
// the row was written or removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "persistence/database.hpp"
#include "persistence/database_environments.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// What saving edited variables (an environment's, a collection's) does to
// the store and the row.
struct SecretVariablesSave {
    // (name, value) of the secret variables with a new value, in order.
    std::vector<std::pair<std::string, std::string>> secrets_to_store;
    // Fields to delete once the row is written: names no longer secret, and
    // secret variables whose value was emptied.
    std::vector<std::string> secrets_to_delete;
    // The variables as the row keeps them: a secret one with a value holds
    // "__redacted__", the mark that the store has it (one that still holds
    // the mark, its entry unchanged or lost, keeps it); an emptied one is
    // empty. A variable no longer secret never keeps the mark as its value.
    persistence::NamedValues row_variables;
};
// `stored_secret_keys`: the secret keys of the row as stored (none when
// the row is gone).
SecretVariablesSave plan_secret_variables_save(const persistence::NamedValues& variables,
                                               const std::vector<std::string>& secret_keys,
                                               const std::vector<std::string>& stored_secret_keys);

// What saving an edited environment does to the store and the row.
struct EnvironmentSavePlan {
    // (name, value) of the secret variables with a value, in order.
    std::vector<std::pair<std::string, std::string>> secrets_to_store;
    // Fields to delete once the row is written: names no longer secret, and
    // secret variables whose value was emptied.
    std::vector<std::string> secrets_to_delete;
    // The row to write: the edited environment with its variables as
    // plan_secret_variables_save keeps them.
    persistence::Environment row;
};
// `stored_secret_keys`: the secret keys of the row as stored (none when
// the row is gone).
EnvironmentSavePlan plan_environment_save(const persistence::Environment& edited,
                                          const std::vector<std::string>& stored_secret_keys);

// Inserts an environment with that name (as given: the caller trims it), no
// variables, no secret keys and no default endpoint; returns its id. A name
// another environment has fails with the database's uniqueness error.
AppResult<std::int32_t> create_environment(const persistence::Database& db, std::string_view name);

// Stores the edited environment: name as typed, default endpoint as edited,
// secret values in the credential store. Fails without changing the row
// when the stored rows cannot be read or a secret cannot be stored.
AppResult<void> save_environment(const persistence::Database& db, SecretStore& store,
                                  const persistence::Environment& edited);

// Deletes the environment's row, then the entries of its secret variables.
AppResult<void> delete_environment(const persistence::Database& db, SecretStore& store, std::int32_t id);

}  // namespace corvane_client::services
