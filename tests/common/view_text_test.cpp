#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "common/view_text.hpp"

using namespace corvane_client;
using view_text::Shown;

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(ViewText, SizesAndTheNote) {
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(view_text::size_text(bytes), text) << bytes;
    EXPECT_EQ(view_text::size_note(65536, 400000), "Showing the first 64.0 KB of 390.6 KB as received");
    EXPECT_EQ(view_text::with_note(Shown{"abc", std::nullopt, false}), "abc");
    EXPECT_EQ(view_text::with_note(Shown{"abc", "note", false}), "abc\n\nnote");
}

// The message of the issue: 200,000 "[" then as many "]". It is shown as it
// came, its first 64 KB, with the size note, and never parsed into a tree.
TEST(ViewText, DeepNestingIsShownAsItCame) {
    const std::string hostile = nested(200000);
    const Shown shown = view_text::pretty_json(hostile);
    EXPECT_FALSE(shown.formatted);
    EXPECT_EQ(shown.text, hostile.substr(0, view_text::kShownLimit));
    EXPECT_EQ(shown.note, "Showing the first 64.0 KB of 390.6 KB as received");

    // At the reader's limit it is formatted; one level more is not, even
    // when the text is small enough to show whole.
    const Shown at = view_text::pretty_json(nested(128));
    EXPECT_TRUE(at.formatted);
    EXPECT_EQ(at.text.substr(0, 5), "[\n  [");
    const Shown over = view_text::pretty_json(nested(129));
    EXPECT_FALSE(over.formatted);
    EXPECT_EQ(over.text, nested(129));
    EXPECT_FALSE(over.note);
    // Brackets inside strings do not count.
    EXPECT_TRUE(view_text::pretty_json("[\"" + std::string(300, '[') + "\"]").formatted);
    EXPECT_TRUE(view_text::nesting_within("{\"a\":\"\\\"[[[\"}", 1));
    EXPECT_FALSE(view_text::nesting_within("[[", 1));
}

TEST(ViewText, PrettyJsonWithinTheSizeBound) {
    // Sorted members, the last of a repeated key, two-space indents.
    EXPECT_EQ(view_text::pretty_json(R"({"b":1,"a":[true,null],"b":2.5})"),
              (Shown{"{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 2.5\n}", std::nullopt, true}));
    EXPECT_EQ(view_text::pretty_json("not {json"), (Shown{"not {json", std::nullopt, false}));
    EXPECT_EQ(view_text::pretty_json("[]"), (Shown{"[]", std::nullopt, true}));

    // Cases at, below and over a bound of 20 bytes.
    struct Case {
        std::string input;
        bool formatted;
        std::string text;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {"[1,2]", true, "[\n  1,\n  2\n]", std::nullopt},                // pretty form of 12 bytes
        {"[1,2,3,4]", false, "[1,2,3,4]", std::nullopt},                 // pretty form of 22 bytes: as it came
        {std::string(20, 'x'), false, std::string(20, 'x'), std::nullopt},  // exactly the bound
        {std::string(21, 'x'), false, std::string(20, 'x'), "Showing the first 20 B of 21 B as received"},
        {"[" + std::string(30, '1') + "]", false, "[" + std::string(19, '1'),
         "Showing the first 20 B of 32 B as received"},  // input over the bound is not parsed
    };
    for (const auto& c : cases) {
        const Shown shown = view_text::pretty_json(c.input, 20);
        EXPECT_EQ(shown.formatted, c.formatted) << c.input;
        EXPECT_EQ(shown.text, c.text) << c.input;
        EXPECT_EQ(shown.note, c.note) << c.input;
    }
}

TEST(ViewText, InvalidUtf8IsReplacedAndCutsKeepCharacters) {
    // Not JSON (the strict reader refuses it): shown as it came, repaired.
    const Shown bad = view_text::pretty_json("[\"a\xC3\x28\"]");
    EXPECT_FALSE(bad.formatted);
    EXPECT_EQ(bad.text, "[\"a\xEF\xBF\xBD(\"]");
    // A cut that would fall inside "é" falls before it.
    const Shown cut = view_text::as_received("ab\xC3\xA9z", 3);
    EXPECT_EQ(cut.text, "ab");
    EXPECT_EQ(cut.note, "Showing the first 2 B of 5 B as received");
}

TEST(ViewText, ParsedValuesAreBoundedToo) {
    nlohmann::json small = {{"b", 1}, {"a", "x"}};
    EXPECT_EQ(view_text::pretty_json_value(small), (Shown{"{\n  \"a\": \"x\",\n  \"b\": 1\n}", std::nullopt, true}));

    // A million numbers: only a little more than the bound is ever written.
    nlohmann::json big = nlohmann::json::array();
    for (int i = 0; i < 1000000; ++i) big.push_back(i);
    const Shown shown = view_text::pretty_json_value(big, 1000);
    EXPECT_FALSE(shown.formatted);
    EXPECT_EQ(shown.text.size(), 1000u);
    EXPECT_EQ(shown.text.substr(0, 8), "[0,1,2,3");
    ASSERT_TRUE(shown.note);
    EXPECT_TRUE(shown.note->starts_with("Showing the first 1000 B of more than ")) << *shown.note;
    // Compact within four times the bound: its size is known.
    const Shown some = view_text::pretty_json_value(nlohmann::json::array({123456789, 123456789}), 12);
    EXPECT_EQ(some.text, "[123456789,1");
    EXPECT_EQ(some.note, "Showing the first 12 B of 21 B as received");

    // A value nested past the limit is never walked past it.
    nlohmann::json deep = nlohmann::json::array();
    for (int i = 0; i < 300; ++i) deep = nlohmann::json::array({std::move(deep)});
    EXPECT_FALSE(view_text::write_json_within(deep, 2, 1 << 20));
    EXPECT_EQ(view_text::json_head(deep, 0, 1 << 20), std::string(128, '['));
    EXPECT_EQ(view_text::json_head(big, 0, 10), "[0,1,2,3,4,5");
    EXPECT_EQ(view_text::json_head(small, 0, 100), R"({"a":"x","b":1})");
}
