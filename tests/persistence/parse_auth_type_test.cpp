/*
 * Runs a table of stored spellings through parse_auth_type, then checks that each name
 * auth_type_name gives parses back to the kind it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/parse_auth_type.hpp"

namespace p = corvane_client::persistence;
using corvane_client::models::AuthType;

TEST(ParseAuthType, StoredSpellings) {
    struct Case {
        std::string text;
        AuthType type;
    };
    // Text that matches no spelling gives None, and nothing is trimmed first: the space in "
    // basic" or the newline after "digest" is enough to lose the match. The Kelvin sign literal is
    // split before "EY" because E is a hex digit and would otherwise extend the \xAA escape.
    const std::vector<Case> cases = {
        {"basic", AuthType::Basic},   {"BASIC", AuthType::Basic},    {"Bearer", AuthType::Bearer},
        {"TOKEN", AuthType::Bearer},  {"Token", AuthType::Bearer},   {"apikey", AuthType::ApiKey},
        {"Api_Key", AuthType::ApiKey}, {"API-KEY", AuthType::ApiKey}, {"OAuth", AuthType::Oauth2},
        {"OAuth2", AuthType::Oauth2}, {"Digest", AuthType::Digest},  {"none", AuthType::None},
        {"", AuthType::None},         {" basic", AuthType::None},    {"api key", AuthType::None},
        {"oauth 2", AuthType::None},  {"digest\n", AuthType::None},
        // full lower-casing: the Kelvin sign lower-cases to "k"
        {"API_\xE2\x84\xAA" "EY", AuthType::ApiKey},
    };
    for (const auto& c : cases) EXPECT_EQ(p::parse_auth_type(c.text), c.type) << c.text;
    // every stored name reads back as its own kind
    for (auto t : {AuthType::None, AuthType::Basic, AuthType::Bearer, AuthType::ApiKey, AuthType::Oauth2,
                   AuthType::Digest})
        EXPECT_EQ(p::parse_auth_type(corvane_client::models::auth_type_name(t)), t);
}
