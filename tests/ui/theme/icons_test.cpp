/*
 * Holds the glyph table to the font's own JSON list, then looks a few names up as code points and
 * as UTF-8 text.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/theme/icons.hpp"

namespace ui = corvane_client::ui;

// The glyph table agrees with the font package's own glyph list.
TEST(IconGlyphs, TableMatchesTheFontsGlyphList) {
    std::ifstream in(std::string(CORVANE_DEPS_DIR) + "/lucide/info.json");
    ASSERT_TRUE(in) << "the bootstrap fetches the icon font into .deps/lucide";
    const auto info = nlohmann::json::parse(in);
    for (const auto& glyph : ui::theme::known_glyphs()) {
        const std::string name(glyph.name);
        // Fatal on purpose: operator[] on a const json object needs the key to exist.
        ASSERT_TRUE(info.contains(name)) << name;
        const auto code = info[name]["encodedCode"].get<std::string>();  // "\e0a2"
        // substr(1) drops the backslash, so the rest, e0a2, is read in base 16 as 0xE0A2.
        EXPECT_EQ(std::stoul(code.substr(1), nullptr, 16), glyph.code_point) << name;
    }
}

TEST(IconGlyphs, LookupByName) {
    EXPECT_EQ(ui::theme::glyph_code_point("copy"), 0xE0A2u);
    EXPECT_EQ(ui::theme::glyph_code_point("triangle-alert"), 0xE193u);
    EXPECT_EQ(ui::theme::glyph_code_point("inbox"), 0xE0FBu);
    // Lookup is case-sensitive, and an unknown name gives an empty optional.
    EXPECT_FALSE(ui::theme::glyph_code_point("Copy").has_value());
    EXPECT_EQ(ui::theme::glyph_text("trash"), "\xEE\x86\x8D");  // U+E18D
    EXPECT_THROW(ui::theme::glyph_text(""), std::invalid_argument);
}
