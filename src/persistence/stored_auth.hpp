// Reading the auth of a saved request from its two columns.
#pragma once

#include <optional>
#include <string>

#include "models/auth.hpp"
#include "models/auth_type.hpp"

namespace corvane_client::persistence {

// The auth stored in (auth_type, auth_data): the JSON form of Auth when the
// text holds one (its variant wins over the column), else the kind's legacy
// text form. None when nothing usable is stored. Pure; secrets come back as
// stored.
std::optional<models::Auth> parse_stored_auth(models::AuthType type, const std::optional<std::string>& auth_data);

}  // namespace corvane_client::persistence
