/*
 * Checks the stored JSON form of request scripts and their steps, both as written and as read
 * back. Steps are built as ScriptAction values, written out, parsed again and compared by value,
 * while hand-written texts probe what the reader tolerates and how it words its errors. Two step
 * readers are used: parse_script_actions_json gives the bare parser message and rejects empty
 * text, whereas parse_script_actions accepts blank text and puts a prefix on its errors.
 */
#include "protocols/scripts_records.hpp"

#include <string>

#include <gtest/gtest.h>

using namespace corvane_client::protocols;
using A = ScriptAction;

namespace {

// Returns an empty string when the parse succeeds, after recording a failure, so the caller's
// prefix check fails too. EXPECT is used because the fatal ASSERT macros need a function returning
// void.
std::string error_of(std::string_view text) {
    auto r = parse_script_actions_json(text);
    EXPECT_FALSE(r.ok()) << text;
    return r.ok() ? std::string() : r.error().to_string();
}

bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

}  // namespace

TEST(ScriptRecords, WritesThePrettyForm) {
    RequestScripts s;
    s.pre_request.push_back(A::SetHeader{"Content-Type", "application/json"});
    s.post_response.push_back(A::AssertStatus{200});
    // An empty then list and an absent else must be told apart in the text: the first is written
    // as [], the second as null.
    s.post_response.push_back(A::IfStatus{200, {}, std::nullopt});
    auto text = request_scripts_to_json(s);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "{\n"
              "  \"pre_request\": [\n"
              "    {\n"
              "      \"action\": \"set_header\",\n"
              "      \"key\": \"Content-Type\",\n"
              "      \"value\": \"application/json\"\n"
              "    }\n"
              "  ],\n"
              "  \"post_response\": [\n"
              "    {\n"
              "      \"action\": \"assert_status\",\n"
              "      \"expected\": 200\n"
              "    },\n"
              "    {\n"
              "      \"action\": \"if_status\",\n"
              "      \"code\": 200,\n"
              "      \"then\": [],\n"
              "      \"else\": null\n"
              "    }\n"
              "  ],\n"
              "  \"js_pre_request\": \"\",\n"
              "  \"js_post_response\": \"\"\n"
              "}");
}

TEST(ScriptRecords, RoundTripsEveryVariant) {
    RequestScripts s;
    // These 18 steps and the 7 other kinds in post_response make up the 25 variants, matching the
    // tag index range 0 <= i < 25 in the reader's errors. The delay is the largest unsigned 64-bit
    // value, which would come back changed if the number passed through a double.
    s.pre_request = {
        A::SetVariable{"a", "1"}, A::SetHeader{"k", "v"}, A::RemoveHeader{"k"}, A::SetBody{"b"},
        A::SetUrl{"http://x"}, A::SetMethod{"post"}, A::Log{"hello \"q\"\n"}, A::Delay{18446744073709551615ull},
        A::TransformToUpper{"i", "v"}, A::TransformToLower{"i", "v"}, A::TransformTrim{"i", "v"},
        A::EncodeBase64{"i", "v"}, A::DecodeBase64{"i", "v"}, A::HashSha256{"i", "v"},
        A::HmacSha256{"k", "m", "v"}, A::ExtractRegex{"v", "id=(\\d+)"}, A::SetBodyJson{"a.b", "42"},
        A::SetQuery{"q", ""},
    };
    // Here the else branch is present but empty, unlike the nullopt of the outer IfStatus; the two
    // must not merge on the way through JSON.
    A::IfStatus inner{404, {A::Log{"nf"}}, std::vector<A>{}};
    // 65535 is the top of the 16-bit status range. AssertHeader pairs an absent field with an
    // empty string, which must likewise stay distinct.
    s.post_response = {
        A::AssertStatus{65535},
        A::AssertHeader{"h", std::nullopt, std::string()},
        A::AssertBody{},
        A::ExtractJson{"v", "a[0]"},
        A::ExtractHeader{"v", "h"},
        A::AssertJsonPath{"p", std::string("e"), std::nullopt},
        A::IfStatus{200, {inner, A::AssertStatus{1}}, std::nullopt},
    };
    s.js_pre_request = "pm.log('x');";
    // A control byte, which JSON allows only in escaped form, followed by a three-byte UTF-8
    // character.
    s.js_post_response = "\x01\xe2\x82\xac";
    auto text = request_scripts_to_json(s);
    ASSERT_TRUE(text.ok());
    auto back = parse_request_scripts(*text);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, s);
}

TEST(ScriptRecords, RequestScriptsShapes) {
    // Blank text counts as no scripts at all, although an empty string is an error for
    // parse_script_actions_json.
    auto blank = parse_request_scripts(" \n\t ");
    ASSERT_TRUE(blank.ok());
    EXPECT_EQ(*blank, RequestScripts{});
    // Missing fields take their defaults in both the object and the array form, and an unknown key
    // is skipped together with its nested value.
    for (const char* t : {"{}", "[]", "[[], []]", R"({"other": {"x": [1]}, "js_pre_request": ""})"}) {
        auto r = parse_request_scripts(t);
        ASSERT_TRUE(r.ok()) << t << ": " << r.error().to_string();
        EXPECT_EQ(*r, RequestScripts{});
    }
    struct Case { const char* text; const char* prefix; };
    // A field may be missing but not null. A fifth array element is reported as trailing
    // characters, not as a wrong length.
    const Case cases[] = {
        {R"({"pre_request": [], "pre_request": []})", "Parse error: Invalid scripts: duplicate field `pre_request`"},
        {R"({"pre_request": null})", "Parse error: Invalid scripts: invalid type: null, expected a sequence"},
        {R"({"js_pre_request": null})", "Parse error: Invalid scripts: invalid type: null, expected a string"},
        {R"([[], [], "", "", 1])", "Parse error: Invalid scripts: trailing characters"},
        {"5", "Parse error: Invalid scripts: invalid type: integer `5`, expected struct RequestScripts"},
        {"{} x", "Parse error: Invalid scripts: trailing characters"},
        {R"({"pre_request": [)", "Parse error: Invalid scripts: EOF while parsing a list"},
    };
    for (const auto& c : cases) {
        auto r = parse_request_scripts(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_TRUE(starts_with(r.error().to_string(), c.prefix)) << c.text << " -> " << r.error().to_string();
    }
}

// Records read one after another, the same one again and again as a run
// does, each give what their own text says.
TEST(ScriptRecords, RecordsReadInTurnsEachGiveTheirOwn) {
    const char* a = R"x({"js_post_response": "pm.log('a')"})x";
    const char* b = R"x({"js_post_response": "pm.log('b')", "post_response": [{"action": "log", "message": "m"}]})x";
    struct Case { const char* text; const char* js; std::size_t steps; };
    // The order puts a after itself and after b, and b after an empty object, so a result carried
    // over from an earlier read would show up in the script text or the step count.
    const Case cases[] = {{a, "pm.log('a')", 0}, {a, "pm.log('a')", 0}, {b, "pm.log('b')", 1},
                          {a, "pm.log('a')", 0}, {"  {}  ", "", 0},   {b, "pm.log('b')", 1}};
    for (const auto& c : cases) {
        auto r = parse_request_scripts(c.text);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->js_post_response, c.js) << c.text;
        EXPECT_EQ(r->post_response.size(), c.steps) << c.text;
    }
    EXPECT_FALSE(parse_request_scripts(R"({"js_post_response": 1})").ok());
    EXPECT_EQ(parse_request_scripts(a)->js_post_response, "pm.log('a')");
}

TEST(ScriptRecords, StepReadingRules) {
    // The tag may stand anywhere; unknown keys are skipped; optional fields absent.
    auto r = parse_script_actions_json(
        R"([{"path": "a", "x": [1, {}], "action": "assert_json_path"}, {"action": "if_status", "code": 1, "then": []}])");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    ASSERT_EQ(r->size(), 2u);
    // The outer A( ) turns the alternative into a ScriptAction and also shields the commas in the
    // braces, which the macro would otherwise take as argument separators.
    EXPECT_EQ((*r)[0], A(A::AssertJsonPath{"a", std::nullopt, std::nullopt}));
    EXPECT_EQ((*r)[1], A(A::IfStatus{1, {}, std::nullopt}));

    // Array form; integer tags inside nested lists only.
    auto arr = parse_script_actions_json(
        R"([["remove_header", "k"], {"action": "if_status", "code": 2, "then": [{"action": 20, "code": 3, "then": []}], "else": [[11, "m"]]}])");
    ASSERT_TRUE(arr.ok()) << arr.error().to_string();
    EXPECT_EQ((*arr)[0], A(A::RemoveHeader{"k"}));
    // Tag 20 reads as IfStatus and tag 11 as Log; in the array form the fields follow the tag in
    // order.
    EXPECT_EQ((*arr)[1], A(A::IfStatus{2, {A::IfStatus{3, {}, std::nullopt}}, std::vector<A>{A::Log{"m"}}}));

    struct Case { const char* text; const char* prefix; };
    // An integer tag fails at the top level, though 20 works inside a then list, where 25 is one
    // past the last index. Whole numbers written as 200.0 or 1e3 count as floating point and are
    // refused. Lengths in the array form leave out the tag: ["if_status", 1, []] has length 2 and
    // fails because else cannot be omitted there, while the object form allows that.
    const Case cases[] = {
        {"", "EOF while parsing a value"},
        {"[] x", "trailing characters"},
        {R"([{"key": "k"}])", "missing field `action`"},
        {R"([{"action": "log", "action": "log", "message": ""}])", "duplicate field `action`"},
        {R"([{"action": "Set_Header", "key": "k", "value": "v"}])",
         "unknown variant `Set_Header`, expected one of `set_variable`, `set_header`, `remove_header`"},
        {R"([{"action": 20, "code": 1, "then": []}])", "invalid type: integer `20`, expected variant identifier"},
        {R"([{"action": "if_status", "code": 1, "then": [{"action": 25}]}])",
         "invalid value: integer `25`, expected variant index 0 <= i < 25"},
        {R"([{"action": "assert_status", "expected": 70000}])", "invalid value: integer `70000`, expected u16"},
        {R"([{"action": "assert_status", "expected": -1}])", "invalid value: integer `-1`, expected u16"},
        {R"([{"action": "assert_status", "expected": "200"}])", "invalid type: string \"200\", expected u16"},
        {R"([{"action": "assert_status", "expected": 200.0}])", "invalid type: floating point `200"},
        {R"([{"action": "delay", "ms": 1e3}])", "invalid type: floating point"},
        {R"([{"action": "set_header", "key": "k"}])", "missing field `value`"},
        {R"([{"action": "log", "message": "a", "message": "b"}])", "duplicate field `message`"},
        {R"([{"action": "if_status", "code": 1}])", "missing field `then`"},
        {R"([{"action": "if_status", "code": 1, "then": [], "else": 5}])", "invalid type: integer `5`, expected a sequence"},
        {R"([["remove_header"]])",
         "invalid length 0, expected struct variant ScriptAction::RemoveHeader with 1 element"},
        {R"([["if_status", 1, []]])", "invalid length 2, expected struct variant ScriptAction::IfStatus with 3 elements"},
        {R"([["remove_header", "a", "b"]])", "invalid length 2, expected 1 element in sequence"},
        {R"([[]])", "missing field `action`"},
        {R"(["log"])", "invalid type: string \"log\", expected internally tagged enum ScriptAction"},
        {R"([null])", "invalid type: null, expected internally tagged enum ScriptAction"},
        {R"({"action": "log"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        std::string e = error_of(c.text);
        EXPECT_TRUE(starts_with(e, c.prefix)) << c.text << " -> " << e;
        if (*c.text) {
            EXPECT_NE(e.find(" at line 1 column "), std::string::npos) << e;
        }
    }
    // The whole tag list is named, in variant order.
    std::string e = error_of(R"([{"action": "nope"}])");
    EXPECT_NE(e.find("`assert_json_path`, `set_query` at line"), std::string::npos) << e;
}

TEST(ScriptRecords, NestingLimit) {
    // Each IfStatus level adds two levels of nesting.
    auto nested = [](int levels) {
        // Builds one outer list around the nested steps; the second loop closes them from the
        // inside out, list before object.
        std::string s = "[";
        for (int i = 0; i < levels; ++i) s += R"({"action": "if_status", "code": 1, "then": [)";
        for (int i = 0; i < levels; ++i) s += "]}";
        return s + "]";
    };
    // With the outer list, 63 levels open 1 + 2 * 63 = 127 brackets and braces at once and pass;
    // 64 levels open 129 and exceed the limit.
    EXPECT_TRUE(parse_script_actions_json(nested(63)).ok());
    auto deep = parse_script_actions_json(nested(64));
    ASSERT_FALSE(deep.ok());
    EXPECT_TRUE(starts_with(deep.error().to_string(), "recursion limit exceeded"));
}

TEST(ScriptRecords, EditorHelpers) {
    auto empty = parse_script_actions("   \n");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    auto bad = parse_script_actions("{");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(starts_with(bad.error().to_string(), "Parse error: Invalid script: EOF while parsing"));

    std::vector<A> list = {A::Log{"x"}};
    auto text = script_actions_to_json(list);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "[\n  {\n    \"action\": \"log\",\n    \"message\": \"x\"\n  }\n]");
    auto back = parse_script_actions(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, list);
    // An empty list is written without line breaks, unlike the filled one above.
    EXPECT_EQ(*script_actions_to_json({}), "[]");
}
