#include "persistence/parse_auth_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "common/text.hpp"

namespace corvane_client::persistence {

AuthType parse_auth_type(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, AuthType>, 10> kSpellings = {{
        {"basic", AuthType::Basic},
        {"bearer", AuthType::Bearer},
        {"token", AuthType::Bearer},
        {"apikey", AuthType::ApiKey},
        {"api_key", AuthType::ApiKey},
        {"api-key", AuthType::ApiKey},
        {"oauth", AuthType::Oauth2},
        {"oauth2", AuthType::Oauth2},
        {"digest", AuthType::Digest},
        {"none", AuthType::None},
    }};
    const std::string lower = text::to_lower(text);
    for (const auto& [spelling, type] : kSpellings)
        if (lower == spelling) return type;
    return AuthType::None;
}

}  // namespace corvane_client::persistence
