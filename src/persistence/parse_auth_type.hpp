// Reading the auth kind stored in the `auth_type` column of a saved request.
#pragma once

#include <string_view>

#include "models/auth_type.hpp"

namespace corvane_client::persistence {

// The whole text lower-cased (full Unicode case mapping, no trimming) and
// compared with the known spellings: "basic"; "bearer" or "token";
// "apikey", "api_key" or "api-key"; "oauth" or "oauth2"; "digest". Any
// other text, "none" and the empty text included, gives None.
models::AuthType parse_auth_type(std::string_view text);

}  // namespace corvane_client::persistence
