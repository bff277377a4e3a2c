/*
 * Pins down how script placeholders, dynamic values and JSON paths become text. The interpolation
 * tests pass one error list through several calls, so a check on that list covers the calls made
 * before it in the same test. For paths, the segment lists show how the text is split, and the
 * lookups then show what such segments find in a small document.
 */
#include "protocols/scripts_vars.hpp"

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane_client::protocols;

namespace {

JsonPathSegment key(std::string k) { return {JsonPathSegment::Key{std::move(k)}}; }
JsonPathSegment idx(std::uint64_t i) { return {JsonPathSegment::Index{i}}; }

}  // namespace

TEST(ScriptVars, InterpolatesVariablesAndReportsLeftovers) {
    VariableMap vars{{"host", "api"}, {"a", "{{b}}"}, {"b", "1"}, {"self", "{{self}}"}};
    std::vector<std::string> errors;
    EXPECT_EQ(interpolate_script_vars(vars, errors, "{{host}}/x"), "api/x");
    EXPECT_EQ(interpolate_script_vars(vars, errors, "{{a}}"), "1");
    EXPECT_TRUE(errors.empty());

    // Spaces count as part of the name, so " host " does not match "host". The message adds one
    // space on each side of the name, which gives two around host in errors[0] and one around
    // self. An opening without its closing braces stays plain text and adds no error, hence two
    // errors from three calls.
    EXPECT_EQ(interpolate_script_vars(vars, errors, "{{ host }}"), "{{ host }}");
    EXPECT_EQ(interpolate_script_vars(vars, errors, "{{self}}"), "{{self}}");
    EXPECT_EQ(interpolate_script_vars(vars, errors, "{{ open only"), "{{ open only");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Unresolved variable: {{  host  }}");
    EXPECT_EQ(errors[1], "Unresolved variable: {{ self }}");

    // A variable wins over the dynamic value of the same name.
    VariableMap shadow{{"$uuid", "mine"}};
    EXPECT_EQ(interpolate_script_vars(shadow, errors, "{{$uuid}}"), "mine");
}

TEST(ScriptVars, SelfMultiplyingValuesStayBounded) {
    // One placeholder becomes ten in each round, so seven full rounds would give ten million of
    // them, about 50 MB. The limit below holds only if expansion stops earlier.
    VariableMap vars{{"a", "{{a}}{{a}}{{a}}{{a}}{{a}}{{a}}{{a}}{{a}}{{a}}{{a}}"}};
    std::vector<std::string> errors;
    auto out = interpolate_script_vars(vars, errors, "{{a}}");
    EXPECT_LE(out.size(), 17u * 1024 * 1024);
    EXPECT_FALSE(errors.empty());
}

TEST(ScriptVars, DynamicValues) {
    std::vector<std::string> errors;
    auto twice = interpolate_script_vars({}, errors, "{{$uuid}} {{$uuid}}");
    std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // Two UUIDs of 36 characters and one space make 73. Both halves match because a value is kept
    // within one call, while separate calls draw new ones.
    ASSERT_EQ(twice.size(), 73u);
    EXPECT_TRUE(std::regex_match(twice.substr(0, 36), uuid)) << twice;
    EXPECT_EQ(twice.substr(0, 36), twice.substr(37));
    EXPECT_NE(interpolate_script_vars({}, errors, "{{$uuid}}"), interpolate_script_vars({}, errors, "{{$uuid}}"));

    auto ts = interpolate_script_vars({}, errors, "{{$timestamp}}|{{$randomInt}}|{{$isoNow}}");
    EXPECT_TRUE(std::regex_match(ts, std::regex(R"(\d{10,}\|\d{1,10}\|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << ts;
    EXPECT_TRUE(errors.empty());

    using namespace std::chrono;
    sys_days d = year{2024} / 2 / 29;
    EXPECT_EQ(iso_now_text(d + 13h + 5min + 9s), "2024-02-29T13:05:09+00:00");
    // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 1500us is 1.5 ms
    // and needs six, 7ns needs nine.
    EXPECT_EQ(iso_now_text(d + 120ms), "2024-02-29T00:00:00.120+00:00");
    EXPECT_EQ(iso_now_text(d + 1500us), "2024-02-29T00:00:00.001500+00:00");
    EXPECT_EQ(iso_now_text(d + 7ns), "2024-02-29T00:00:00.000000007+00:00");
}

TEST(ScriptVars, JsonPaths) {
    using V = std::vector<JsonPathSegment>;
    EXPECT_EQ(parse_json_path("items.0.name"), (V{key("items"), idx(0), key("name")}));
    EXPECT_EQ(parse_json_path("items[0].name"), (V{key("items"), idx(0), key("name")}));
    EXPECT_EQ(parse_json_path("matrix[1][2]"), (V{key("matrix"), idx(1), idx(2)}));
    EXPECT_EQ(parse_json_path(""), (V{key("")}));
    EXPECT_EQ(parse_json_path("a[x].b"), (V{key("a"), key("b")}));
    // A segment is an index when it parses as an unsigned 64-bit number, plus sign allowed. The
    // last one is 2^64, one too large, so it stays a key.
    EXPECT_EQ(parse_json_path("+7.-1.18446744073709551616"), (V{idx(7), key("-1"), key("18446744073709551616")}));

    auto doc = nlohmann::json::parse(R"({"a": "x", "n": 5, "o": {"c": 1, "b": [true, null, 1.5]}, "0": 1, "": "e"})");
    EXPECT_EQ(lookup_json_path(doc, "a"), "x");
    EXPECT_EQ(lookup_json_path(doc, "n"), "5");
    EXPECT_EQ(lookup_json_path(doc, "o"), R"({"b":[true,null,1.5],"c":1})");
    EXPECT_EQ(lookup_json_path(doc, "o.b[2]"), "1.5");
    EXPECT_EQ(lookup_json_path(doc, "o.b.3"), std::nullopt);
    // "0" parses as an index, and an index does not select an object's member, even one whose key
    // is "0".
    EXPECT_EQ(lookup_json_path(doc, "0"), std::nullopt);
    EXPECT_EQ(lookup_json_path(doc, ""), "e");
    EXPECT_EQ(lookup_json_path(nlohmann::json::parse("{}"), ""), std::nullopt);
}
