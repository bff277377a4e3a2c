/*
 * Maps stored auth names, aliases included, to an AuthType by a linear search that falls back to
 * None.
 */
#include "persistence/parse_auth_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "common/text.hpp"

namespace corvane_client::persistence {

models::AuthType parse_auth_type(std::string_view text) {
    // Spellings must be lower case, since the input is lowered before the comparison: "API-Key"
    // becomes "api-key" and gives ApiKey. Keep the array size equal to the number of rows; a spare
    // element would hold an empty spelling that matches empty text.
    static constexpr std::array<std::pair<std::string_view, models::AuthType>, 10> kSpellings = {{
        {"basic", models::AuthType::Basic},
        {"bearer", models::AuthType::Bearer},
        {"token", models::AuthType::Bearer},
        {"apikey", models::AuthType::ApiKey},
        {"api_key", models::AuthType::ApiKey},
        {"api-key", models::AuthType::ApiKey},
        {"oauth", models::AuthType::Oauth2},
        {"oauth2", models::AuthType::Oauth2},
        {"digest", models::AuthType::Digest},
        {"none", models::AuthType::None},
    }};
    const std::string lower = text::to_lower(text);
    for (const auto& [spelling, type] : kSpellings)
        if (lower == spelling) return type;
    return models::AuthType::None;
}

}  // namespace corvane_client::persistence
