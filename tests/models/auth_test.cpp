/*
 * Checks the JSON form of Auth and OAuth2Config in both directions. Values are written with
 * to_text, read back with parse_auth_json or from_text and compared, and some outputs are also
 * held to their exact text. Tables of accepted and refused input pin down the reading rules and
 * the error messages. The OAuth2 cases are made by editing one member of a default JSON text, and
 * a last test checks that copies of an Auth share nothing.
 */
#include <gtest/gtest.h>

#include "models/auth.hpp"

using namespace corvane_client;
using namespace corvane_client::models;

namespace {

// Compared as text with the written form of a default config, so the member order, the explicit
// nulls and the lack of blanks all matter here.
constexpr const char* kDefaultOAuth2 =
    R"({"grant_type":"AuthorizationCode","auth_url":"","token_url":"","device_auth_url":"","client_id":"",)"
    R"("client_secret":"","scopes":"","redirect_uri":"","pkce_enabled":true,"pkce_verifier":null,)"
    R"("access_token":"","refresh_token":"","token_expiry":null,"device_code":"","user_code":"",)"
    R"("verification_uri":"","device_code_expires_in":null,"device_code_interval":null,"status":"Idle",)"
    R"("auto_polling":false})";

// The OAuth2 object with the given member replaced (or removed when `value` is empty).
std::string oauth2_with(std::string_view member, std::string_view value) {
    std::string s = kDefaultOAuth2;
    // The opening quote and the colon make the match exact: "auth_url": is not found inside
    // "device_auth_url":, nor "device_code": in "device_code_expires_in":. The member has to be
    // present in the text.
    const std::string key = "\"" + std::string(member) + "\":";
    const std::size_t at = s.find(key);
    std::size_t end = at + key.size();
    int depth = 0;
    // Moves end to the comma or closing bracket that follows the value. Depth keeps commas inside
    // a nested object or array from ending it early.
    for (; end < s.size(); ++end) {
        const char ch = s[end];
        if (ch == '{' || ch == '[') ++depth;
        if (ch == '}' || ch == ']') { if (depth == 0) break; --depth; }
        if (ch == ',' && depth == 0) break;
    }
    if (value.empty()) {
        // One comma must go with the member to keep the JSON valid. Normally it is the one before;
        // the first member sits at index 1 right after the brace, so there the one behind it is
        // erased instead.
        const std::size_t from = at > 1 && s[at - 1] == ',' ? at - 1 : at;
        s.erase(from, end - from + (from == at && s[end] == ',' ? 1 : 0));
    } else {
        s.replace(at + key.size(), end - at - key.size(), value);
    }
    return s;
}

}  // namespace

TEST(Auth, EveryVariantRoundTrips) {
    // Fills the optional members that are null by default, and gives the status a message with
    // quotes so that escaping is covered as well.
    OAuth2Config full;
    full.grant_type = OAuth2GrantType::DeviceCode;
    full.client_secret = "s";
    full.pkce_verifier = "v";
    full.token_expiry = "2030-01-01T00:00:00Z";
    full.device_code_expires_in = 600;
    full.device_code_interval = 5;
    full.status = OAuth2Status::error("bad \"grant\"");
    full.auto_polling = true;
    const Auth cases[] = {
        Auth{},
        Auth::BearerToken{""},
        Auth::BearerToken{"t\n"},
        Auth::Basic{"u", "p"},
        Auth::ApiKey{"X-Key", "v", ApiKeyLocation::Query},
        Auth::Digest{"u", ""},
        Auth::OAuth2{OAuth2Config{}},
        Auth::OAuth2{full},
    };
    for (const Auth& a : cases) {
        const std::string text = json::to_text(a);
        auto back = parse_auth_json(text);
        // Fatal because the next line dereferences the result.
        ASSERT_TRUE(back) << text << ": " << back.error().to_string();
        EXPECT_EQ(*back, a) << text;
    }
    // A round trip would pass with any format both sides share, so these lines fix the format
    // itself: a variant without data is a bare string, one with data an object with a single
    // member.
    EXPECT_EQ(json::to_text(Auth{}), R"("None")");
    EXPECT_EQ(json::to_text(Auth{Auth::BearerToken{""}}), R"({"BearerToken":""})");
    EXPECT_EQ(json::to_text(Auth{Auth::ApiKey{"k", "v", ApiKeyLocation::Header}}),
              R"({"ApiKey":{"key":"k","value":"v","location":"Header"}})");
    EXPECT_EQ(json::to_text(Auth{Auth::OAuth2{}}), std::string(R"({"OAuth2":)") + kDefaultOAuth2 + "}");
    EXPECT_EQ(json::to_text(OAuth2Status::success("ok")), R"({"Success":"ok"})");
}

TEST(Auth, ReadingForms) {
    struct Case { std::string text; std::string outcome; };
    // A variant without data may also be written as an object holding null, and Basic may be an
    // array of exactly two values. Unknown members inside a variant are ignored, but a second
    // variant in the same object is refused. Names are matched by case, so query is not Query.
    const Case cases[] = {
        {R"({"None":null})", "(ok)"},
        {R"({"None":{}})", "invalid type: map, expected unit"},
        {R"("BearerToken")", "invalid type: unit variant, expected newtype variant"},
        {R"({"BearerToken":{}})", "invalid type: map, expected a string"},
        {R"({"Basic":{"user":"u","pass":"p","x":[1]}})", "(ok)"},
        {R"({"Basic":{"user":"u"}})", "missing field `pass`"},
        {R"({"Basic":["u","p"]})", "(ok)"},
        {R"({"Basic":["u"]})", "invalid length 1, expected struct variant Auth::Basic with 2 elements"},
        {R"({"ApiKey":{"key":"k","value":"v","location":"query"}})",
         "unknown variant `query`, expected `Header` or `Query`"},
        {R"({"Basic":{"user":"u","pass":"p"},"Digest":{"user":"u","pass":"p"}})", "expected value"},
        {R"("Bearer")", "unknown variant `Bearer`, expected one of `None`, `BearerToken`, `Basic`, `ApiKey`, `Digest`, `OAuth2`"},
        {"5", "expected value"},
    };
    for (const auto& c : cases) {
        auto r = parse_auth_json(c.text);
        const std::string got = r ? std::string("(ok)") : r.error().to_string();
        // Cuts the message to the length of the expected text, so only its start has to match.
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.text << "\n-> " << got;
    }
    auto basic = parse_auth_json(R"({"Basic":["u","p"]})");
    EXPECT_EQ(*basic, Auth(Auth::Basic{"u", "p"}));
    EXPECT_TRUE(auth_variant_from_name("OAuth2"));
    EXPECT_FALSE(auth_variant_from_name("oauth2"));
}

TEST(Auth, OAuth2ConfigMembers) {
    // Optional members and auto_polling may be missing.
    std::string minimal = kDefaultOAuth2;
    for (const char* m : {"pkce_verifier", "token_expiry", "device_code_expires_in", "device_code_interval", "auto_polling"})
        minimal = oauth2_with(m, "");
    auto read = json::from_text<OAuth2Config>(minimal);
    ASSERT_TRUE(read) << minimal << ": " << read.error().to_string();
    EXPECT_EQ(*read, OAuth2Config{});

    // These must be present even though a default config holds a value for them.
    for (const char* m : {"device_code", "user_code", "verification_uri", "pkce_enabled", "status"}) {
        auto r = json::from_text<OAuth2Config>(oauth2_with(m, ""));
        ASSERT_FALSE(r) << m;
        EXPECT_EQ(r.error().message, "missing field `" + std::string(m) + "`");
    }
    struct Case { const char* member; const char* value; bool ok; };
    // The expiry must be a whole number from 0 up, and 18446744073709551615, the largest unsigned
    // 64-bit value, still fits. Null is accepted for token_expiry but not for access_token. An
    // Error status needs its message, so the bare name is refused.
    const Case cases[] = {
        {"status", R"({"Error":"boom"})", true},
        {"status", R"("Error")", false},
        {"status", R"({"Loading":null})", true},
        {"device_code_expires_in", "-1", false},
        {"device_code_expires_in", "1.5", false},
        {"device_code_expires_in", "18446744073709551615", true},
        {"access_token", "null", false},
        {"token_expiry", "null", true},
        {"grant_type", R"("Password")", false},
    };
    for (const auto& c : cases) {
        const std::string text = oauth2_with(c.member, c.value);
        auto r = json::from_text<OAuth2Config>(text);
        EXPECT_EQ(static_cast<bool>(r), c.ok) << text;
        if (r && std::string(c.member) == "status") {
            // Loading may be read from an object but is written back as a bare string, so its
            // expected text differs from the input; the third character, L, picks that row out.
            // The Error object comes back unchanged.
            EXPECT_EQ(json::to_text(r->status), c.value[0] == '{' && c.value[2] == 'L' ? R"("Loading")" : c.value);
        }
    }
}

TEST(Auth, CopiesAreIndependent) {
    Auth a = Auth::OAuth2{};
    Auth b = a;
    // The config is reached through a pointer, so a copy that took over only the pointer would
    // change the token in the original too.
    b.get<Auth::OAuth2>()->config->access_token = "changed";
    EXPECT_EQ(a.get<Auth::OAuth2>()->config->access_token, "");
    EXPECT_NE(a, b);
}
