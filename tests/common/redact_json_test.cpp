#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "common/redact.hpp"

namespace p = corvane_client::redact;

namespace {

struct JsonCase {
    std::string in;
    std::string out;
};

void expect_cases(const std::vector<JsonCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(p::redact_json_text(c.in), c.out) << c.in;
}

}  // namespace

TEST(RedactJson, UnchangedTextsKeepTheirBytes) {
    expect_cases({
        {"not json", "not json"},
        {"{\"a\": 1,  \"b\" : [1, 2]}", "{\"a\": 1,  \"b\" : [1, 2]}"},
        {"{\"token\": \"\"}", "{\"token\": \"\"}"},  // empty string under a sensitive key stays
        {"{\"a\":1,}", "{\"a\":1,}"},
        {"", ""},
        {"  \"x\"  ", "  \"x\"  "},
        {"{\"headers\": []}", "{\"headers\": []}"},
        {"{\"auth\": \"None\"}", "{\"auth\": \"None\"}"},
        {"{\"password\": \"\xFF\"}", "{\"password\": \"\xFF\"}"},  // invalid UTF-8 is not JSON
    });
}

TEST(RedactJson, SensitiveKeysAndHeaderNames) {
    expect_cases({
        {"{\"z\": 1, \"password\": \"hunter2\", \"a\": 2}", "{\"a\":2,\"password\":\"__redacted__\",\"z\":1}"},
        {"{\"Client_Secret\": \"s\"}", "{\"Client_Secret\":\"__redacted__\"}"},
        {"{\"authorization\": \"\"}", "{\"authorization\":\"__redacted__\"}"},  // empty under a header name
        {"{\"x-api-key\": \"k\", \"cookie\": 5}", "{\"cookie\":\"__redacted__\",\"x-api-key\":\"__redacted__\"}"},
        {"{\"token\": {\"access_token\": \"t\", \"user\": \"u\"}}",
         "{\"token\":{\"access_token\":\"__redacted__\",\"user\":\"u\"}}"},
        {"[[{\"api_key\": \"k\"}]]", "[[{\"api_key\":\"__redacted__\"}]]"},
        {"{\"token\": \"__redacted__\"}", "{\"token\":\"__redacted__\"}"},  // a marker counts as a change
        {"{\"a\": 1, \"a\": {\"secret\": \"s\"}}", "{\"a\":{\"secret\":\"__redacted__\"}}"},  // last duplicate wins
    });
}

// Not only strings carry credentials: every number and boolean under a
// credential name, and every non-empty string of an array there, goes.
TEST(RedactJson, EveryScalarUnderACredentialName) {
    expect_cases({
        {R"({"password": 12345678})", R"({"password":"__redacted__"})"},
        {R"({"secret": 4321, "n": 4321})", R"({"n":4321,"secret":"__redacted__"})"},
        {R"({"token": ["tok12345"]})", R"({"token":["__redacted__"]})"},
        {R"({"api_key": [1.5, "", null, true, ["k2"], {"id": 7, "client_secret": 9}]})",
         R"({"api_key":["__redacted__","",null,"__redacted__",["__redacted__"],{"client_secret":"__redacted__","id":7}]})"},
        {R"({"authorization": [0], "headers": {"Cookie": 1}})",
         R"({"authorization":["__redacted__"],"headers":{"Cookie":"__redacted__"}})"},
        {R"({"auth": {"api_token": 55}})", R"({"auth":{"api_token":"__redacted__"}})"},
        {R"({"token": null, "secret": []})", R"({"token": null, "secret": []})"},
    });
    EXPECT_EQ(p::redact_json_text_keeping_layout("{\"password\" : -1.5e3, \"n\": 2}"),
              "{\"password\" : \"__redacted__\", \"n\": 2}");
}

// A NUL byte is no part of any JSON text: a text that holds one is left as
// it came, the bytes after the NUL included.
TEST(RedactJson, TextWithANulByteIsNotJson) {
    using namespace std::string_literals;
    for (const std::string text : {"{\"url\":\"u\"}\0 tail"s, "{\"url\":\"http://u:p@h\"}\0"s, "[1]\0{\"token\":\"t\"}"s}) {
        EXPECT_EQ(p::redact_json_text(text), text);
        EXPECT_EQ(p::redact_json_text_keeping_layout(text), text);
        EXPECT_EQ(p::redact_json_body_text(text, 4), std::nullopt);
        EXPECT_EQ(p::sanitize_body_text(text, false, {}), text);
    }
}

TEST(RedactJson, UrlMembersAndRedirectChains) {
    expect_cases({
        {"{\"url\": \"http://u:p@h/?token=t\"}", "{\"url\":\"http://__redacted__@h/?token=__redacted__\"}"},
        {"{\"auth_url\": \"http://h/?code=1&client_secret=s\"}",
         "{\"auth_url\":\"http://h/?code=1&client_secret=__redacted__\"}"},
        {"{\"_url\": \"http://a@h\"}", "{\"_url\":\"http://__redacted__@h\"}"},
        {"{\"URL\": \"http://h/?{{x}}\"}", "{\"URL\": \"http://h/?{{x}}\"}"},
        // a url member holding an object is not walked
        {"{\"url\": {\"password\": \"p\"}}", "{\"url\": {\"password\": \"p\"}}"},
        {"{\"redirect_chain\": [\"http://a@h\", 1, \"http://h\"]}", "{\"redirect_chain\":[\"http://__redacted__@h\",1,\"http://h\"]}"},
        {"{\"redirect_chain_urls\": [\"http://h/?sig=1\"]}", "{\"redirect_chain_urls\":[\"http://h/?sig=__redacted__\"]}"},
        {"{\"redirect_chain\": {\"token\": \"t\"}}", "{\"redirect_chain\": {\"token\": \"t\"}}"},
    });
}

TEST(RedactJson, AuthMembers) {
    expect_cases({
        {"{\"auth\": \"Basic\"}", "{\"auth\":\"__redacted__\"}"},
        {"{\"auth\": \"\"}", "{\"auth\":\"__redacted__\"}"},
        {"{\"auth\": 5}", "{\"auth\": 5}"},
        {"{\"auth\": {\"BearerToken\": \"\"}}", "{\"auth\":{\"BearerToken\":\"__redacted__\"}}"},
        {"{\"auth\": {\"Basic\": {\"user\": \"u\", \"pass\": \"p\"}}}",
         "{\"auth\":{\"Basic\":{\"pass\":\"__redacted__\",\"user\":\"u\"}}}"},
        {"{\"auth\": {\"Digest\": {\"user\": \"u\", \"pass\": \"\"}}}",
         "{\"auth\": {\"Digest\": {\"user\": \"u\", \"pass\": \"\"}}}"},
        {"{\"auth\": {\"ApiKey\": {\"key\": \"X-Key\", \"value\": \"v\", \"location\": \"Header\"}}}",
         "{\"auth\":{\"ApiKey\":{\"key\":\"X-Key\",\"location\":\"Header\",\"value\":\"__redacted__\"}}}"},
        {"{\"auth\": {\"OAuth2\": {\"client_id\": \"c\", \"access_token\": \"a\", \"code\": \"x\", \"token_url\": "
         "\"http://u@h\"}}}",
         "{\"auth\":{\"OAuth2\":{\"access_token\":\"__redacted__\",\"client_id\":\"c\",\"code\":\"__redacted__\","
         "\"token_url\":\"http://u@h\"}}}"},  // the named list only: token_url is not walked here
        {"{\"auth\": {\"None\": {\"password\": \"p\"}}}", "{\"auth\": {\"None\": {\"password\": \"p\"}}}"},
        {"{\"auth\": {\"Custom_Token\": \"\"}}", "{\"auth\":{\"Custom_Token\":\"__redacted__\"}}"},
        {"{\"auth\": {\"Other\": {\"password\": \"p\"}}}", "{\"auth\":{\"Other\":{\"password\":\"__redacted__\"}}}"},
        {"{\"auth\": {\"\": {\"secret\": \"s\"}}}", "{\"auth\":{\"\":{\"secret\":\"__redacted__\"}}}"},
        {"{\"auth\": {\"basic\": {\"pass\": \"p\"}}}", "{\"auth\":{\"basic\":{\"pass\":\"__redacted__\"}}}"},
    });
}

TEST(RedactJson, HeaderLists) {
    expect_cases({
        {"{\"headers\": [[\"Authorization\", \"Bearer x\"], [\"Accept\", \"*/*\"]]}",
         "{\"headers\":[[\"Authorization\",\"__redacted__\"],[\"Accept\",\"*/*\"]]}"},
        {"{\"headers\": [[\"Cookie\", \"a=b\"], {\"name\": \"Cookie\", \"value\": \"a=b\"}]}",
         "{\"headers\":[[\"Cookie\",\"__redacted__\"],{\"name\":\"Cookie\",\"value\":\"a=b\"}]}"},
        {"{\"headers\": [[\"Cookie\", \"a=b\", \"x\"]]}", "{\"headers\": [[\"Cookie\", \"a=b\", \"x\"]]}"},
        {"{\"headers\": {\"Set-Cookie\": \"\", \"X-Other\": \"v\", \"Cookie\": [\"a\"]}}",
         "{\"headers\":{\"Cookie\":[\"__redacted__\"],\"Set-Cookie\":\"__redacted__\",\"X-Other\":\"v\"}}"},
        // a header object is not walked further
        {"{\"headers\": {\"x\": {\"token\": \"t\"}}}", "{\"headers\": {\"x\": {\"token\": \"t\"}}}"},
        // any other shape of "headers" is walked as an ordinary member
        {"{\"headers\": [[\"Cookie\", \"a\"], 5, {\"token\": \"t\"}]}",
         "{\"headers\":[[\"Cookie\",\"a\"],5,{\"token\":\"__redacted__\"}]}"},
    });
}

TEST(RedactJson, JsonInsideStringsOpensFourLevels) {
    expect_cases({
        {"{\"body\": \"{\\\"token\\\": \\\"t\\\"}\"}", "{\"body\":\"{\\\"token\\\":\\\"__redacted__\\\"}\"}"},
        {"{\"body\": \" [{\\\"pass\\\": \\\"x\\\"}]\"}", "{\"body\":\"[{\\\"pass\\\":\\\"__redacted__\\\"}]\"}"},
        {"[\"{\\\"token\\\": \\\"t\\\"}\"]", "[\"{\\\"token\\\":\\\"__redacted__\\\"}\"]"},
        {"{\"body\": \"\\\"token\\\"\"}", "{\"body\": \"\\\"token\\\"\"}"},  // a JSON string text is not opened
        // a top-level string is not opened
        {"\"{\\\"token\\\": \\\"t\\\"}\"", "\"{\\\"token\\\": \\\"t\\\"}\""},
    });

    // Build N levels of JSON text held in strings; the innermost holds a token.
    auto nest = [](int levels) {
        nlohmann::json v = {{"token", "t"}};
        for (int i = 0; i < levels; ++i) v = nlohmann::json{{"body", v.dump()}};
        return v.dump();
    };
    auto token_of = [](std::string text, int levels) {
        auto v = nlohmann::json::parse(text);
        for (int i = 0; i < levels; ++i) v = nlohmann::json::parse(v["body"].get<std::string>());
        return v["token"].get<std::string>();
    };
    EXPECT_EQ(token_of(p::redact_json_text(nest(4)), 4), "__redacted__");
    EXPECT_EQ(p::redact_json_text(nest(5)), nest(5));  // the fifth level stays closed
}

TEST(RedactJson, BodyTextAndValueWalk) {
    EXPECT_EQ(p::redact_json_body_text("  {\"token\":\"t\"}", 0), "{\"token\":\"__redacted__\"}");
    EXPECT_EQ(p::redact_json_body_text("{\"a\":1}", 4), std::nullopt);
    EXPECT_EQ(p::redact_json_body_text("\"token\"", 4), std::nullopt);
    EXPECT_EQ(p::redact_json_body_text("   ", 4), std::nullopt);
    EXPECT_EQ(p::redact_json_body_text("{broken", 4), std::nullopt);

    // Depth 0: strings in arrays and members are not opened.
    nlohmann::json v = nlohmann::json::parse(R"({"a":["{\"token\":\"t\"}"],"b":"{\"token\":\"t\"}"})");
    const auto before = v;
    EXPECT_FALSE(p::redact_json_value(v, 0));
    EXPECT_EQ(v, before);

    nlohmann::json s = "plain";
    EXPECT_FALSE(p::redact_json_value(s, 4));

    nlohmann::json fields = {{"pass", "p"}, {"password", ""}, {"secret", 1}, {"user", "u"}};
    EXPECT_TRUE(p::redact_named_string_fields(fields, {"pass", "password", "secret", "missing"}));
    EXPECT_EQ(fields.dump(), R"({"pass":"__redacted__","password":"","secret":1,"user":"u"})");
    nlohmann::json arr = nlohmann::json::array({"pass"});
    EXPECT_FALSE(p::redact_named_string_fields(arr, {"pass"}));
}

TEST(RedactJson, DeepNestingCountsAsNotJson) {
    const std::string deep = std::string(200, '[') + "{\"token\":\"t\"}" + std::string(200, ']');
    EXPECT_EQ(p::redact_json_text(deep), deep);
    const std::string ok = std::string(100, '[') + "{\"token\":\"t\"}" + std::string(100, ']');
    EXPECT_EQ(p::redact_json_text(ok),
              std::string(100, '[') + "{\"token\":\"__redacted__\"}" + std::string(100, ']'));
    // brackets inside strings do not count
    const std::string in_string = "{\"x\":\"" + std::string(300, '[') + "\",\"token\":\"t\"}";
    EXPECT_EQ(p::redact_json_text(in_string), "{\"token\":\"__redacted__\",\"x\":\"" + std::string(300, '[') + "\"}");
}

TEST(RedactJson, RedactionIsIdempotent) {
    const std::string in =
        R"({"url":"http://u:p@h/?token=t","auth":{"Basic":{"user":"u","pass":"p"}},)"
        R"("headers":[["Cookie","c=1"]],"body":"{\"secret\":\"s\"}","n":1.5})";
    const auto once = p::redact_json_text(in);
    EXPECT_NE(once, in);
    EXPECT_EQ(p::redact_json_text(once), once);
}

// The layout-keeping form rewrites only the redacted strings; where it
// cannot follow the text it gives what redact_json_text gives.
TEST(RedactJson, RepeatedMemberNamesLeaveNoEarlierSecret) {
    // Of a repeated name the parsed copy holds only the last value; an
    // earlier secret must not survive in the text kept for history.
    const std::vector<JsonCase> cases = {
        {"{\"password\": \"first-1\", \"password\": \"\"}", "{\"password\":\"\"}"},
        {"{\"a\": {\"token\": \"t-123\", \"token\": null}}", "{\"a\":{\"token\":null}}"},
        {"{\"note\": \"x\", \"note\": \"y\"}", "{\"note\":\"y\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(p::redact_json_text(c.in), c.out) << c.in;
}

// Texts that a quick look could take for having nothing to redact: a name
// or a value written with escapes, a name repeated deeper down or set off
// by blanks, JSON inside a string behind blanks. Each is still redacted or
// compacted; names repeated only in sibling objects keep the bytes.
TEST(RedactJson, EscapesBlanksAndNestingStillReachTheWalk) {
    expect_cases({
        {"{\"pass\\u0077ord\": \"p-1\"}", "{\"password\":\"__redacted__\"}"},
        {"{\"note\": \"\\u007b\\\"token\\\": \\\"t-1\\\"}\"}",
         "{\"note\":\"{\\\"token\\\":\\\"__redacted__\\\"}\"}"},
        {"{\"note\": \" \\n {\\\"token\\\": \\\"t-1\\\"}\"}", "{\"note\":\"{\\\"token\\\":\\\"__redacted__\\\"}\"}"},
        {"{\"TOKEN\" :\n \"t-1\"}", "{\"TOKEN\":\"__redacted__\"}"},
        {"[1, {\"a\": {\"b\": 1, \"b\": 2}}]", "[1,{\"a\":{\"b\":2}}]"},
        {"{\"a\": {\"b\": 1}, \"b\": {\"b\": 2}}", "{\"a\": {\"b\": 1}, \"b\": {\"b\": 2}}"},
        {"[{\"a\": 1}, {\"a\": 2}]", "[{\"a\": 1}, {\"a\": 2}]"},
        {"{\"a\": \"[x]\", \"b\": \"plain\"}", "{\"a\": \"[x]\", \"b\": \"plain\"}"},
    });
}

TEST(RedactJson, KeepingLayoutRewritesOnlyTheRedactedStrings) {
    const std::vector<JsonCase> cases = {
        {"{\n  \"z\" : 1.50e0,\n  \"password\":\t\"hunter2\" , \"a\": [ true, null ]\n}\n",
         "{\n  \"z\" : 1.50e0,\n  \"password\":\t\"__redacted__\" , \"a\": [ true, null ]\n}\n"},
        {"[ {\"x\": {\"api_key\": \"k\\u0041y\"}}, \"s\" ]", "[ {\"x\": {\"api_key\": \"__redacted__\"}}, \"s\" ]"},
        // a member name written with an escape is still the name
        {"{\"pass\\u0077ord\": \"pw-1\", \"note\": \"say \\\"hi\\\"\"}",
         "{\"pass\\u0077ord\": \"__redacted__\", \"note\": \"say \\\"hi\\\"\"}"},
        {"{ \"url\": \"https://u:p@h/x?token=t\" }", "{ \"url\": \"https://__redacted__@h/x?token=__redacted__\" }"},
        {"{\"a\": 1,  \"b\" : [1, 2]}", "{\"a\": 1,  \"b\" : [1, 2]}"},
        {"not json", "not json"},
        // a repeated name: the parsed copy holds only the last value, so the
        // whole text is written compact and neither value survives
        {"{\"password\": \"first-1\", \"password\": \"\"}", "{\"password\":\"\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(p::redact_json_text_keeping_layout(c.in), c.out) << c.in;
}

// A text the parsed value does not account for to its last byte (a
// byte-order mark in front, as editors on Windows save JSON, or a repeated
// member name inside a JSON text held in a string) is never handed back as
// it came: it is redacted, the mark kept in front.
TEST(RedactJson, ByteOrderMarkAndUnfollowedTextsNeverKeepASecret) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string body = "{\"user\": \"bob\", \"password\": \"pw-1\"}";
    struct Case {
        std::string in, compact, layout;
    };
    const std::vector<Case> cases = {
        {bom + body, bom + R"({"password":"__redacted__","user":"bob"})",
         bom + "{\"user\": \"bob\", \"password\": \"__redacted__\"}"},
        {" \r\n" + bom + "\t" + body, " \r\n" + bom + R"({"password":"__redacted__","user":"bob"})",
         " \r\n" + bom + "\t{\"user\": \"bob\", \"password\": \"__redacted__\"}"},
        // nothing to redact: the bytes stay, mark included
        {bom + "{\"a\": 1}", bom + "{\"a\": 1}", bom + "{\"a\": 1}"},
        // a repeated name behind a mark
        {bom + "{\"token\": \"t-1\", \"token\": \"\"}", bom + R"({"token":""})", bom + R"({"token":""})"},
        // JSON only after a mark, inside a string of the text
        {"{\"data\": \"" + bom + "{\\\"password\\\":\\\"pw-2\\\"}\"}",
         "{\"data\":\"" + bom + "{\\\"password\\\":\\\"__redacted__\\\"}\"}",
         "{\"data\": \"" + bom + "{\\\"password\\\":\\\"__redacted__\\\"}\"}"},
        // a repeated name inside a string: nothing changed, yet the earlier
        // value must not survive
        {R"({"data": "{\"password\":\"pw-3\",\"password\":\"\"}"})", R"({"data":"{\"password\":\"\"}"})",
         R"({"data": "{\"password\":\"\"}"})"},
        // a mark that is not at the start is no mark: not JSON
        {"{}" + bom, "{}" + bom, "{}" + bom},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::redact_json_text(c.in), c.compact) << c.in;
        EXPECT_EQ(p::redact_json_text_keeping_layout(c.in), c.layout) << c.in;
    }
    EXPECT_EQ(p::redact_json_body_text(bom + "{\"token\":\"t\"}", 0), bom + "{\"token\":\"__redacted__\"}");
    EXPECT_EQ(p::redact_json_body_text("  " + bom + " [{\"token\":\"t\"}]", 0), bom + "[{\"token\":\"__redacted__\"}]");
    EXPECT_EQ(p::redact_json_body_text(bom + "{\"a\":1}", 4), std::nullopt);
    EXPECT_EQ(p::redact_json_body_text(bom + "\"token\"", 4), std::nullopt);
}

TEST(RedactJson, ExactTextsAccountForEveryByte) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"{\"a\": [1, {\"b\": null}], \"c\": \"x\"}", true},
        {"  [ ]  ", true},
        {"{\"a\": 1, \"a\": 1}", false},
        {"{\"a\": {\"b\": 1, \"b\": 2}}", false},
        {"{\"a\\u0062\": 1, \"ab\": 2}", false},
    };
    for (const auto& [text, exact] : cases) {
        const auto parsed = nlohmann::json::parse(text);
        EXPECT_EQ(p::json_text_is_exact(text, parsed), exact) << text;
    }
    // A text of another value, or with more after it, is not the value.
    EXPECT_FALSE(p::json_text_is_exact("{\"a\": 1} x", nlohmann::json::parse("{\"a\": 1}")));
    EXPECT_FALSE(p::json_text_is_exact("[1]", nlohmann::json::parse("[1, 2]")));
    EXPECT_FALSE(p::json_text_is_exact("\xEF\xBB\xBF{}", nlohmann::json::object()));
    EXPECT_EQ(p::split_byte_order_mark("\n\xEF\xBB\xBF{}").mark, "\n\xEF\xBB\xBF");
    EXPECT_EQ(p::split_byte_order_mark("\n{}").json, "\n{}");
}
