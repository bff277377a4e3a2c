// The environment store: named variable sets with a default endpoint and
// the names of their secret variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

struct Environment {
    std::int32_t id = 0;
    std::string name;  // unique among environments
    NamedValues variables;  // a secret one "__redacted__" (in the store) or empty (older rows)
    std::optional<std::string> default_endpoint;
    std::vector<std::string> secret_keys;
    bool operator==(const Environment&) const = default;
};

// Every environment, ordered by id.
AppResult<std::vector<Environment>> list_environments(const Database& db);
// Writes name, variables, default endpoint and secret keys. A name that
// another environment has fails with the driver's constraint error.
AppResult<void> update_environment(const Database& db, const Environment& env);
// A new environment with no variables; its id. A name in use fails with the
// driver's constraint error.
AppResult<std::int32_t> insert_environment(const Database& db, std::string_view name);
// Removes the environment's row (none is no error).
AppResult<void> delete_environment_row(const Database& db, std::int32_t id);

Environment map_environment_row(RowReader& row);

}  // namespace corvane_client::persistence
