// The auth kind of a saved request, stored by name beside its auth_data.
#pragma once

#include <string_view>

#include "common/json.hpp"

namespace corvane_client::models {

enum class AuthType { None, Basic, Bearer, ApiKey, Oauth2, Digest };

// The name written into the `auth_type` column: "none", "basic", "bearer",
// "api_key", "oauth2", "digest".
std::string_view auth_type_name(AuthType t);
// The variant name of the JSON records: "None", "Basic", "Bearer", "ApiKey",
// "Oauth2", "Digest".
std::string_view auth_type_variant_name(AuthType t);

}  // namespace corvane_client::models

namespace corvane_client::json {
// A unit enum, externally tagged: "Bearer" (or {"Bearer": null}).
template <>
struct Codec<models::AuthType> {
    static JResult<models::AuthType> read(const Value& v);
    static void write(Writer& w, models::AuthType t);
};
}  // namespace corvane_client::json
