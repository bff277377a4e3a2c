// The stored auth of saved requests and the global network settings row.
#include <gtest/gtest.h>

#include "db_fixture.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "persistence/stored_auth.hpp"

namespace corvane_client::persistence {
namespace {

using models::ApiKeyLocation;
using models::AuthType;
using models::Auth;

// Lets the tests pass a literal, a std::string or std::nullopt alike: each becomes the optional
// before parse_stored_auth is called.
std::optional<Auth> stored(AuthType type, std::optional<std::string> data) { return parse_stored_auth(type, data); }

// Sets just access_token and leaves the rest of OAuth2Config at its defaults, which is the result
// expected when the whole legacy text is the token.
Auth oauth_with_token(std::string token) {
    models::OAuth2Config config;
    config.access_token = std::move(token);
    return Auth(Auth::OAuth2{models::Box<models::OAuth2Config>(std::move(config))});
}

TEST(StoredAuth, JsonFormWinsOverTheColumn) {
    // The same texts run under four column types, so the result has to come from the JSON. Under
    // Bearer, the text "None" in JSON quotes gives Auth::None and not a token with that spelling.
    // A missing text gives no auth whatever the type, even for None.
    for (auto type : {AuthType::None, AuthType::Bearer, AuthType::Basic, AuthType::Oauth2}) {
        EXPECT_EQ(stored(type, std::nullopt), std::nullopt);
        EXPECT_EQ(stored(type, R"("None")"), std::optional<Auth>(Auth(Auth::None{})));
        // Blanks around the JSON are accepted, and an empty password stays an empty string.
        EXPECT_EQ(stored(type, R"( {"Basic":{"user":"u","pass":""}} )"),
                  std::optional<Auth>(Auth(Auth::Basic{"u", ""})));
    }
}

TEST(StoredAuth, LegacyTextsByKind) {
    struct Case {
        AuthType type;
        std::string text;
        std::optional<Auth> expected;
    };
    const auto none = std::optional<Auth>{};
    auto key = [](std::string k, std::string v, ApiKeyLocation l) {
        return std::optional<Auth>(Auth(Auth::ApiKey{std::move(k), std::move(v), l}));
    };
    // Basic, Digest and ApiKey need a colon and split at the first one, so "user:pa:ss" gives
    // "user" and "pa:ss". An ApiKey value then loses a final ":query" or ":header", matched in
    // lower case, which sets the location. "k:query" has no second colon, so "query" is the value
    // and the location is Header.
    const Case cases[] = {
        {AuthType::Bearer, "", Auth(Auth::BearerToken{""})},
        {AuthType::Bearer, " tok en ", Auth(Auth::BearerToken{" tok en "})},
        {AuthType::Bearer, "42", Auth(Auth::BearerToken{"42"})},       // JSON, but not an Auth
        {AuthType::Bearer, "{}", Auth(Auth::BearerToken{"{}"})},
        {AuthType::Bearer, R"("None" x)", Auth(Auth::BearerToken{R"("None" x)"})},  // trailing characters
        {AuthType::Oauth2, "", oauth_with_token("")},
        {AuthType::Oauth2, "at-1", oauth_with_token("at-1")},
        {AuthType::None, "anything", Auth(Auth::None{})},
        {AuthType::None, "", Auth(Auth::None{})},
        {AuthType::Basic, "", none},
        {AuthType::Basic, "no colon", none},
        {AuthType::Basic, ":", Auth(Auth::Basic{"", ""})},
        {AuthType::Basic, "user:pa:ss", Auth(Auth::Basic{"user", "pa:ss"})},
        {AuthType::Digest, "u:a:b:c", Auth(Auth::Digest{"u", "a:b:c"})},
        {AuthType::Digest, "", none},
        {AuthType::ApiKey, "", none},
        {AuthType::ApiKey, "X-Key:abc", key("X-Key", "abc", ApiKeyLocation::Header)},
        {AuthType::ApiKey, "k:abc:query", key("k", "abc", ApiKeyLocation::Query)},
        {AuthType::ApiKey, "k:abc:header", key("k", "abc", ApiKeyLocation::Header)},
        {AuthType::ApiKey, "k:abc:Query", key("k", "abc:Query", ApiKeyLocation::Header)},
        {AuthType::ApiKey, "k::query", key("k", "", ApiKeyLocation::Query)},
        {AuthType::ApiKey, "k:query", key("k", "query", ApiKeyLocation::Header)},
        {AuthType::ApiKey, "k:a:b:c", key("k", "a:b:c", ApiKeyLocation::Header)},
        {AuthType::ApiKey, ":v", key("", "v", ApiKeyLocation::Header)},
    };
    for (const auto& c : cases) {
        // All rows share one check, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(auth_type_name(c.type)) + " / " + c.text);
        EXPECT_EQ(stored(c.type, c.text), c.expected);
    }
}

TEST(GlobalConfigStore, MissingOrUnreadableRowGivesTheDefaults) {
    auto db = testing::memory_db_with_schema();
    const models::GlobalConfig defaults{};
    EXPECT_EQ(load_global_config(db), defaults);

    // The nested record is valid, so each text built from it fails for one outer reason: a
    // trailing comma, characters after the object, or no max_body_size.
    const std::string valid_config = json::to_text(models::RequestConfig{});
    for (std::string text : {std::string("{}"), std::string(""), std::string(" \n"),
                             R"({"request_config":)" + valid_config + R"(,"max_body_size":5,})",
                             R"({"request_config":)" + valid_config + R"(,"max_body_size":5} x)",
                             R"({"request_config":)" + valid_config + "}"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(set_setting(db, kGlobalConfigKey, text).ok());
        EXPECT_EQ(load_global_config(db), defaults);
        EXPECT_EQ(get_setting(db, kGlobalConfigKey), std::optional<std::string>(text));  // left as it was
    }
}

TEST(GlobalConfigStore, SavedRecordLoadsBackEqual) {
    auto db = testing::memory_db_with_schema();
    models::GlobalConfig config;
    // The values differ from the defaults, since a load that fell back to the defaults would
    // otherwise pass as a good one.
    config.max_body_size = 1234;
    config.request_config.max_redirects = 3;
    config.request_config.user_agent = "agent/1";
    config.request_config.secret_header_names = {"X-Token"};  // in memory only
    ASSERT_TRUE(save_global_config(config, db).ok());
    auto text = get_setting(db, kGlobalConfigKey);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, json::to_text(config));
    // With a start position of 0, rfind can match at the very beginning only, so this pins
    // request_config as the first key.
    EXPECT_EQ(text->rfind(R"({"request_config":{)", 0), 0u);
    EXPECT_EQ(text->find("X-Token"), std::string::npos);

    auto loaded = load_global_config(db);
    // The secret names were never written, so the expected record must drop them before the
    // comparison.
    config.request_config.secret_header_names.clear();
    EXPECT_EQ(loaded, config);

    // This database is opened without the schema helper, so the save has no table to write to and
    // must report the driver's error.
    auto bare = open_memory_database();
    ASSERT_TRUE(bare.ok());
    auto r = save_global_config(config, *bare);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::DatabaseDriver);
}

}  // namespace
}  // namespace corvane_client::persistence
