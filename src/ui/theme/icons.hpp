// Glyphs of the embedded icon font "lucide", chosen by their glyph names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane_client::ui::theme {

inline constexpr std::string_view kIconFontFamily = "lucide";

struct Glyph {
    std::string_view name;
    char32_t code_point;
};

// The glyphs the window uses, sorted by name (checked against the font
// package's own glyph list by the tests).
std::span<const Glyph> known_glyphs();
std::optional<char32_t> glyph_code_point(std::string_view name);
// The UTF-8 text of a glyph; throws std::invalid_argument naming an unknown glyph.
std::string glyph_text(std::string_view name);
std::string utf8_of(char32_t code_point);
// True for code points of the font's private use area.
inline bool is_icon_code_point(char32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

}  // namespace corvane_client::ui::theme
