/*
 * Keeps two spellings for each auth kind, a stored name and a JSON variant name, in one table.
 * Lookups by kind index the table with the enum value, while the JSON reader searches the variant
 * names in table order.
 */
#include "models/auth_type.hpp"

#include <array>

namespace corvane_client::models {

namespace {
struct AuthTypeNames {
    AuthType type;
    std::string_view stored;
    std::string_view variant;
};
// Entries must stand in the enum's declaration order because names_of indexes by enum value:
// ApiKey has value 3 and finds "api_key" at index 3.
constexpr std::array<AuthTypeNames, 6> kAuthTypeNames{{
    {AuthType::None, "none", "None"},
    {AuthType::Basic, "basic", "Basic"},
    {AuthType::Bearer, "bearer", "Bearer"},
    {AuthType::ApiKey, "api_key", "ApiKey"},
    {AuthType::Oauth2, "oauth2", "Oauth2"},
    {AuthType::Digest, "digest", "Digest"},
}};
const AuthTypeNames& names_of(AuthType t) { return kAuthTypeNames[static_cast<std::size_t>(t)]; }
}  // namespace

std::string_view auth_type_name(AuthType t) { return names_of(t).stored; }
std::string_view auth_type_variant_name(AuthType t) { return names_of(t).variant; }

}  // namespace corvane_client::models

namespace corvane_client::json {

JResult<models::AuthType> Codec<models::AuthType>::read(const Value& v) {
    auto ref = read_external_variant(v, "AuthType");
    if (!ref) return fail(std::move(ref).error());
    std::vector<std::string_view> variants;
    // The collected names matter only when nothing matches; by then the loop has passed the whole
    // table, so the error can list all six.
    for (const auto& n : models::kAuthTypeNames) {
        variants.push_back(n.variant);
        if (n.variant == ref->name) {
            if (auto e = expect_unit(*ref)) return fail(std::move(*e));
            return n.type;
        }
    }
    return fail(unknown_variant(ref->name, variants, ref->name_end));
}

void Codec<models::AuthType>::write(Writer& w, models::AuthType t) {
    write_unit_variant(w, models::auth_type_variant_name(t));
}

}  // namespace corvane_client::json
