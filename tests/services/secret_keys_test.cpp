#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/redact.hpp"
#include "services/secret_store.hpp"

namespace s = corvane_client::services;
using s::SecretCategory;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

}  // namespace

TEST(SecretKeys, AccountsAndKeyForms) {
    struct Case {
        std::string got, expected;
    };
    const std::vector<Case> cases = {
        {s::secret_account(SecretCategory::Auth, "req_1", "token"), "auth:req_1:token"},
        {s::secret_account(SecretCategory::Proxy, "global_config", "pass"), "proxy:global_config:pass"},
        {s::secret_account(SecretCategory::RequestField, "req_2_ab", "0f"), "request_field:req_2_ab:0f"},
        {s::secret_account(SecretCategory::Collection, "col_vars_3", "api_key"), "collection:col_vars_3:api_key"},
        {s::secret_account(SecretCategory::Env, "env_4", "a:b"), "env:env_4:a:b"},  // colons not escaped
        {s::secret_account(SecretCategory::OAuth2, "my:client", "access_token"), "oauth2:my:client:access_token"},
        {s::secret_account(SecretCategory::Ai, s::ai_provider_secret_key(3, "Google Gemini"), "api_key"),
         "ai:provider-3-Google Gemini:api_key"},
        {s::request_secret_key(7, std::nullopt), "req_7"},
        {s::request_secret_key(7, "0123456789abcdef0123456789abcdef"), "req_7_0123456789abcdef0123456789abcdef"},
        {s::session_secret_key("abc-1"), "sess_abc-1"},
        {s::collection_vars_secret_key(12, std::nullopt), "col_vars_12"},
        {s::collection_vars_secret_key(12, "ff"), "col_vars_12_ff"},
        {s::environment_secret_key(5), "env_5"},
        {s::legacy_oauth2_request_key(2, 9), "col_2_9"},
        {s::legacy_oauth2_history_key(40), "hist_40"},
        {s::legacy_ai_provider_secret_key("OpenAI", "work"), "OpenAI_work"},
        {std::string(s::kGlobalConfigSecretKey), "global_config"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(SecretKeys, PlaceholdersAndRevisions) {
    s::SecretFieldList pending;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto placeholder = s::make_secret_placeholder("v" + std::to_string(i), pending);
        ASSERT_EQ(placeholder.size(), 55u);
        ASSERT_TRUE(placeholder.starts_with("__corvane_secret_field_"));
        const auto id = placeholder.substr(23);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ASSERT_TRUE(corvane_client::redact::is_preserved_secret_value(placeholder));
        ASSERT_EQ(pending.back(), (std::pair{id, "v" + std::to_string(i)}));
        seen.insert(id);
    }
    EXPECT_EQ(pending.size(), 200u);
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(s::new_keyring_revision().size(), 32u);

    const Pairs headers = {{"A", "__corvane_secret_field_00ff"}, {"B", "plain"}, {"C", "__corvane_secret_field_"}};
    const Pairs params = {{"p", "x__corvane_secret_field_1"}, {"q", "__corvane_secret_field_abc"}};
    EXPECT_EQ(s::secret_field_ids(headers, params), (Names{"00ff", "", "abc"}));
    s::SecretFieldIds it(Pairs{}, params);
    EXPECT_EQ(s::next_secret_field_id(it), "abc");
    EXPECT_EQ(s::next_secret_field_id(it), std::nullopt);
}
