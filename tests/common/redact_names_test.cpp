/*
 * Checks which names count as credentials and which secret values may be left as they stand. Body
 * keys are matched by word and suffix, URL parameter names are decoded first and header names have
 * a list of their own, so one name can be sensitive in one place and harmless in another.
 * Placeholders and stored references are recognised by their exact shape. Each test runs a table
 * through one function and prints the failing input, and no state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/redact.hpp"

namespace p = corvane_client::redact;

namespace {

// The name field also carries whole values: PreservedSecretValues puts texts such as "Bearer
// {{token}}" in it.
struct NameCase {
    std::string name;
    bool expected;
};

}  // namespace

// A suffix counts only with its separator: "my_token" passes through "_token", while "mytoken" and
// "tokens" do not. The hyphen works for "-signature" but not for "x-api-key", which is sensitive
// as a header name only.
TEST(RedactNames, SensitiveKeys) {
    const std::vector<NameCase> cases = {
        // every listed word
        {"jwt", true}, {"sig", true}, {"pass", true}, {"token", true}, {"passwd", true}, {"secret", true},
        {"apikey", true}, {"api_key", true}, {"password", true}, {"id_token", true}, {"sessionid", true},
        {"signature", true}, {"auth_token", true}, {"session_id", true}, {"secret_key", true},
        {"private_key", true}, {"access_token", true}, {"bearer_token", true}, {"client_secret", true},
        {"refresh_token", true}, {"session_token", true},
        // suffixes, also equal to the suffix itself
        {"x_api_key", true}, {"_key", true}, {"my_token", true}, {"app_secret", true}, {"db_password", true},
        {"_signature", true}, {"x-signature", true}, {"-signature", true},
        // not sensitive
        {"key", false}, {"tokens", false}, {"mytoken", false}, {"passes", false}, {"secretive", false},
        {"session", false}, {"x-api-key", false}, {"api-key", false}, {"keyboard", false}, {"", false},
        {"signatures", false}, {"user", false},
        // the name must already be lower-case
        {"Token", false}, {"API_KEY", false},
    };
    for (const auto& c : cases) EXPECT_EQ(p::is_sensitive_key(c.name), c.expected) << c.name;
}

// Decoding comes before lower-casing and the key test: "api%5fKEY" becomes "api_KEY", then
// "api_key", which is listed. "api%20key" becomes "api key", which is not.
TEST(RedactNames, SensitiveParamNamesAreDecodedAndLowerCased) {
    const std::vector<NameCase> cases = {
        {"api_key", true},
        {"API_KEY", true},
        {"api%5Fkey", true},    // escaped underscore
        {"api%5fKEY", true},
        {"Access%5FToken", true},
        {"api+key", false},     // '+' is not a space and not an underscore
        {"api%20key", false},
        {"%FFtoken", false},    // not UTF-8: tested raw, "%fftoken" is no key
        {"x%FF_token", true},   // not UTF-8: raw name still ends in "_token"
        {"api%5", false},       // broken escape stays as written
        {"page", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(p::is_sensitive_param_name(c.name), c.expected) << c.name;
}

// Header names must match a list entry in full. "x-refresh-token" therefore fails although it ends
// like "x-auth-token", and the body key "api_key" is no header name.
TEST(RedactNames, SensitiveHeaders) {
    const std::vector<NameCase> lower_cases = {
        {"cookie", true}, {"apikey", true}, {"api-key", true}, {"x-secret", true}, {"x-api-key", true},
        {"set-cookie", true}, {"private-key", true}, {"x-auth-token", true}, {"x-csrf-token", true},
        {"authorization", true}, {"x-access-token", true}, {"x-session-token", true},
        {"proxy-authorization", true},
        // no suffix rule, and the name must be lower-case
        {"x-my-token", false}, {"x-refresh-token", false}, {"api_key", false}, {"token", false},
        {"Authorization", false}, {"content-type", false}, {"", false}, {"cookie2", false},
    };
    for (const auto& c : lower_cases) EXPECT_EQ(p::is_sensitive_header_lower(c.name), c.expected) << c.name;

    // This variant accepts any letter case, where is_sensitive_header_lower above refuses
    // "Authorization".
    EXPECT_TRUE(p::is_sensitive_header("Authorization"));
    EXPECT_TRUE(p::is_sensitive_header("X-API-Key"));
    EXPECT_TRUE(p::is_sensitive_header("SET-COOKIE"));
    EXPECT_FALSE(p::is_sensitive_header("Accept"));
    // The bytes C3 96 are one non-ASCII letter, so lower-casing meets a multi-byte character here
    // and must not turn the name into "cookie".
    EXPECT_FALSE(p::is_sensitive_header("K\xC3\x96OKIE"));
}

// The whole text must be one placeholder. Testing only both ends would take "{{a}}{{b}}" for a
// placeholder named "a}}{{b". Since blanks around the name are returned, a caller that looks the
// name up has to trim it.
TEST(RedactNames, TemplatePlaceholderName) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"{{name}}", "name"},
        {"{{ name }}", " name "},  // returned untrimmed
        {"{{a}}", "a"},
        {"{{}}", std::nullopt},
        {"{{   }}", std::nullopt},
        {"{{\xC2\xA0}}", std::nullopt},  // Unicode white space only
        {"{{a}}{{b}}", std::nullopt},
        {"{a}", std::nullopt},
        {"{{a}", std::nullopt},
        {"{{{a}}}", std::nullopt},
        {"x{{a}}", std::nullopt},
        {"{{a}}x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(p::template_placeholder_name(c.text), c.name) << c.text;
}

// Three shapes are preserved: a lone placeholder, Bearer or Basic in any case with exactly one
// space before a placeholder, and the field prefix followed by exactly 32 hex digits.
TEST(RedactNames, PreservedSecretValues) {
    const std::string hex32 = "0123456789abcdefABCDEF0123456789";
    // Dropping a digit with substr(1) and adding "g" brings the length back to 32, so that row can
    // fail only on the hex test and not on the length.
    const std::vector<NameCase> cases = {
        {"{{token}}", true},
        {"{{ token }}", true},
        {"Bearer {{token}}", true},
        {"bearer {{token}}", true},
        {"BASIC {{creds}}", true},
        {"Basic {{ creds }}", true},
        {"Bearer  {{token}}", false},  // two spaces
        {"Bearer {{token}} ", false},
        {"Token {{token}}", false},
        {"Digest {{token}}", false},
        {"Bearer", false},
        {"Bearer ", false},
        {std::string(p::kSecretFieldPrefix) + hex32, true},  // hex digits in either case
        {std::string(p::kSecretFieldPrefix) + hex32.substr(1), false},       // 31 digits
        {std::string(p::kSecretFieldPrefix) + hex32 + "0", false},           // 33 digits
        {std::string(p::kSecretFieldPrefix) + hex32.substr(1) + "g", false}, // not hex
        {"__CORVANE_SECRET_FIELD_" + hex32, false},
        {std::string(p::kSecretFieldPrefix), false},
        {"__redacted__", false},
        {"plain", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(p::is_preserved_secret_value(c.name), c.expected) << c.name;
}
