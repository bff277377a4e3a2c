/*
 * Exercises the YAML reader from text to parsed value. One helper turns a document that must parse
 * into generic JSON, the other returns the message of one that must be refused. Tests about kinds,
 * source texts and positions parse directly and inspect the document value, because plain JSON has
 * no place for those.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <tuple>

#include "common/json.hpp"
#include "openapi/yaml_reader.hpp"

namespace json = corvane_client::json;
using corvane_client::openapi::parse_yaml_document;
using corvane_client::openapi::YamlLimits;

namespace {

nlohmann::json yaml(std::string_view text) {
    auto v = parse_yaml_document(text);
    // This check does not stop the test, so after a failed parse the caller goes on with a null
    // JSON value and its own checks fail as well.
    EXPECT_TRUE(v) << v.error();
    return v ? json::to_generic(*v) : nlohmann::json();
}

// An empty result means the text was accepted, so comparing with "" tells only whether it was
// refused, not why.
std::string yaml_error(std::string_view text, YamlLimits limits = {}) {
    auto v = parse_yaml_document(text, limits);
    return v ? "" : v.error();
}

TEST(YamlReader, CoreSchemaScalars) {
    auto j = yaml(R"(
n1: ~
n2: null
n3: Null
n4:
b1: true
b2: False
b3: TRUE
yes: yes
i1: 42
i2: -17
i3: 0o17
i4: 0x1F
i5: +5
f1: 1.5
f2: -.5e3
f3: .inf
f4: -.Inf
f6: 1e3
s1: "42"
s2: '1.0'
s3: 1.2.3
s4: 0x
s5: on
s6: 2001-12-14
s7: 12:30
big: 123456789012345678901234
)");
    // n4 has nothing after its colon, and a missing value reads as null just like the spelled-out
    // forms.
    for (const char* key : {"n1", "n2", "n3", "n4"}) EXPECT_TRUE(j[key].is_null()) << key;
    EXPECT_EQ(j["b1"], true);
    EXPECT_EQ(j["b2"], false);
    EXPECT_EQ(j["b3"], true);
    // The core schema knows only spellings of true and false as booleans, so yes here and on in s5
    // remain strings.
    EXPECT_EQ(j["yes"], "yes");
    EXPECT_EQ(j["i1"], 42);
    EXPECT_EQ(j["i2"], -17);
    // Octal needs the 0o prefix: 0o17 is 1 * 8 + 7 = 15, and 0x1F below is 16 + 15 = 31.
    EXPECT_EQ(j["i3"], 15);
    EXPECT_EQ(j["i4"], 31);
    EXPECT_EQ(j["i5"], 5);
    EXPECT_EQ(j["f1"], 1.5);
    EXPECT_EQ(j["f2"], -500.0);
    EXPECT_TRUE(std::isinf(j["f3"].get<double>()) && j["f3"].get<double>() > 0);
    EXPECT_TRUE(std::isinf(j["f4"].get<double>()) && j["f4"].get<double>() < 0);
    EXPECT_EQ(j["f6"], 1000.0);
    // The comparison above would also hold for the integer 1000, so the kind is checked
    // separately: an exponent alone makes a float.
    EXPECT_TRUE(j["f6"].is_number_float());
    for (const char* key : {"s1", "s2", "s3", "s4", "s5", "s6", "s7"}) EXPECT_TRUE(j[key].is_string()) << key;
    // 24 digits do not fit a 64-bit integer; the number becomes a float instead of an error or a
    // string.
    EXPECT_TRUE(j["big"].is_number_float());

    auto nan = parse_yaml_document("x: .NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->find("x")->real()));
}

TEST(YamlReader, PlainScalarsKeepTheirSourceText) {
    auto v = parse_yaml_document("swagger: 2.0\nversion: 1.10\nflag: True\nq: '2.0'\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("swagger")->kind(), json::Kind::Float);
    EXPECT_EQ(v->find("swagger")->str(), "2.0");
    // Printing the number again would give 1.1, which is a different version, so the text has to
    // come from the source.
    EXPECT_EQ(v->find("version")->str(), "1.10");
    EXPECT_EQ(v->find("flag")->str(), "True");
    EXPECT_EQ(v->find("q")->kind(), json::Kind::String);
}

// Sorting the members moves their positions and source texts with them.
TEST(YamlReader, PositionsAndSourceTextsFollowSortedMembers) {
    auto doc = parse_yaml_document("z: 1.50\nb:\n  - [x, 2]\na: True\nb: last\n");
    ASSERT_TRUE(doc);
    doc->sort_members_last_wins();
    const auto members = doc->members();
    ASSERT_EQ(members.size(), 3u);
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>> expected = {
        {"a", 4, 1, "True"}, {"b", 5, 1, "last"}, {"z", 1, 1, "1.50"}};
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto m = members[i];
        EXPECT_EQ(std::string(m.key), std::get<0>(expected[i]));
        EXPECT_EQ(m.key_end.line, std::get<1>(expected[i])) << m.key;
        EXPECT_EQ(m.key_end.column, std::get<2>(expected[i])) << m.key;
        EXPECT_EQ(std::string(m.value.str()), std::get<3>(expected[i])) << m.key;
        EXPECT_EQ(m.value.begin_pos().line, std::get<1>(expected[i])) << m.key;
    }
    EXPECT_EQ(json::to_generic(*doc).dump(), R"({"a":true,"b":"last","z":1.5})");
}

TEST(YamlReader, StructureAliasesAndKeys) {
    auto j = yaml(R"(
base: &b {type: string, format: uuid}
list: [*b, *b]
200: ok
nested:
  - a: 1
  - [x, "y"]
)");
    EXPECT_EQ(j["list"][1]["format"], "uuid");
    // JSON keys are strings, so the plain scalar 200 is found under its text and not as a number.
    EXPECT_EQ(j["200"], "ok");
    EXPECT_EQ(j["nested"][1][1], "y");
}

TEST(YamlReader, RefusesWhatItCannotOrShouldNotRead) {
    EXPECT_EQ(yaml_error(""), "the text holds no YAML document");
    EXPECT_EQ(yaml_error("  \n# only a comment\n"), "the text holds no YAML document");
    EXPECT_EQ(yaml_error("a: 1\n---\nb: 2\n"),
              "deserializing from YAML containing more than one document is not supported");
    EXPECT_NE(yaml_error("a: [1, 2"), "");
    EXPECT_NE(yaml_error("a: *missing"), "");
    // The key here is a list, which cannot become a JSON member name.
    EXPECT_NE(yaml_error("? [a, b]\n: c\n"), "");

    // nesting
    std::string deep(200, '[');
    EXPECT_NE(yaml_error(deep + std::string(200, ']')).find("nested deeper than 128"), std::string::npos);

    // a billion laughs stops at the node budget
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    char prev = 'a';
    // Each level names the one before ten times, so a holds 10 scalars, b 100 and e already
    // 100000, while the text grows by only one line per level.
    for (char c = 'b'; c <= 'j'; ++c, ++prev)
        laughs += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" +
                  prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
    YamlLimits limits;
    limits.max_nodes = 100'000;
    EXPECT_NE(yaml_error(laughs, limits).find("expands to more than 100000 nodes"), std::string::npos);
}

}  // namespace
