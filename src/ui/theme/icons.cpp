/*
 * Finds the code points of icons by glyph name and turns them into UTF-8 text. The data is one
 * constant table sorted by name; glyph_code_point searches it by halving, and glyph_text joins
 * that lookup with utf8_of, throwing where the lookup only returns nothing. Nothing here changes
 * at run time, so the order of calls does not matter.
 */
#include "ui/theme/icons.hpp"

#include <algorithm>
#include <stdexcept>

#include "common/text.hpp"

namespace corvane_client::ui::theme {

namespace {

// Must stay in ascending order of the names, or the binary search in glyph_code_point misses
// entries. The code points follow no order: circle-check is 0xE226 and circle-x after it 0xE088.
constexpr Glyph kGlyphs[] = {
    {"arrow-down-left", 0xE047},
    {"arrow-down-to-line", 0xE45A},
    {"arrow-left", 0xE04C},
    {"arrow-right", 0xE04D},
    {"arrow-up-right", 0xE051},
    {"ban", 0xE055},
    {"book-open", 0xE063},
    {"braces", 0xE36E},
    {"bug", 0xE20C},
    {"check", 0xE070},
    {"chevron-down", 0xE071},
    {"chevron-left", 0xE072},
    {"chevron-right", 0xE073},
    {"chevron-up", 0xE074},
    {"circle", 0xE07A},
    {"circle-alert", 0xE07B},
    {"circle-check", 0xE226},
    {"circle-x", 0xE088},
    {"clock", 0xE08B},
    {"code", 0xE097},
    {"cookie", 0xE26B},
    {"copy", 0xE0A2},
    {"database", 0xE0B1},
    {"download", 0xE0B6},
    {"external-link", 0xE0BD},
    {"eye", 0xE0BE},
    {"eye-off", 0xE0BF},
    {"file", 0xE0C4},
    {"file-code", 0xE0C7},
    {"file-input", 0xE0C9},
    {"file-text", 0xE0D0},
    {"folder", 0xE0DB},
    {"folder-open", 0xE247},
    {"folder-plus", 0xE0DD},
    {"funnel", 0xE0E0},
    {"globe", 0xE0EC},
    {"grip-vertical", 0xE0EF},
    {"history", 0xE1F5},
    {"inbox", 0xE0FB},
    {"info", 0xE0FF},
    {"key", 0xE103},
    {"layers", 0xE52E},
    {"link", 0xE108},
    {"list", 0xE10C},
    {"loader", 0xE10D},
    {"lock", 0xE10F},
    {"lock-open", 0xE110},
    {"menu", 0xE119},
    {"moon", 0xE122},
    {"network", 0xE129},
    {"pencil", 0xE1F9},
    {"play", 0xE140},
    {"plug", 0xE383},
    {"plus", 0xE141},
    {"radio", 0xE146},
    {"refresh-cw", 0xE149},
    {"rotate-ccw", 0xE14C},
    {"save", 0xE151},
    {"search", 0xE155},
    {"send", 0xE156},
    {"server", 0xE157},
    {"settings", 0xE158},
    {"smartphone", 0xE167},
    {"sparkles", 0xE417},
    {"square", 0xE16B},
    {"sun", 0xE17C},
    {"terminal", 0xE185},
    {"trash", 0xE18D},
    {"triangle-alert", 0xE193},
    {"unplug", 0xE462},
    {"upload", 0xE19E},
    {"user", 0xE19F},
    {"wrap-text", 0xE248},
    {"x", 0xE1B2},
    {"zap", 0xE1B4},
};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const Glyph> known_glyphs() { return kGlyphs; }

std::optional<char32_t> glyph_code_point(std::string_view name) {
    const auto* end = std::end(kGlyphs);
    const auto* it = std::lower_bound(std::begin(kGlyphs), end, name,
                                      [](const Glyph& g, std::string_view n) { return g.name < n; });
    // The search stops at the first name not less than the one sought, so a hit still needs the
    // equality test: "arrow" stops at arrow-down-left and yields nothing. The end test comes first
    // because a name after "zap" leaves no entry to read.
    if (it == end || it->name != name) return std::nullopt;
    return it->code_point;
}

// For example, 0xE070 (check) becomes the three bytes EE 81 B0.
std::string utf8_of(char32_t cp) {
    std::string out;
    text::append_utf8(out, cp);
    return out;
}

std::string glyph_text(std::string_view name) {
    const auto cp = glyph_code_point(name);
    if (!cp) throw std::invalid_argument("Unknown icon glyph: " + std::string(name));
    return utf8_of(*cp);
}

}  // namespace corvane_client::ui::theme
