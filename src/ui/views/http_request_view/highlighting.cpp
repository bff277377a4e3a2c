/*
 * Looks up token colours in one fixed table by theme and kind, and packs tokenizer and theme into
 * a number that tells which span highlighters can be compared.
 */
#include "ui/views/http_request_view/highlighting.hpp"

#include <array>

namespace corvane_client::ui::views::http_request_view {

namespace {

constexpr Color hex(std::uint32_t rgb) {
    return Color::rgb(static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                      static_cast<float>(rgb & 0xff) / 255.0f);
}

// Key, string, number, keyword per named theme, in the theme's order.
constexpr std::array<std::array<std::uint32_t, 4>, 5> kThemeColors = {{
    {0x268bd2, 0x2aa198, 0x9c9fe0, 0xb58900},  // Solarized Dark
    {0x8ab3b5, 0xbeb55b, 0xd28b71, 0xbb9584},  // Mocha
    {0x8fa1b3, 0xa3be8c, 0xd08770, 0xb48ead},  // Ocean
    {0x6699cc, 0x99cc99, 0xf99157, 0xcc99cc},  // Eighties
    {0x6f42c1, 0x183691, 0x005e83, 0x9a3200},  // Inspired GitHub
}};

}  // namespace

Color json_token_color(services::JsonTokenKind kind, CodeTheme theme) {
    // The enumerator value is the row index, so the table has to follow the order of CodeTheme.
    const auto t = theme == CodeTheme::MatchAppearance ? 0 : static_cast<std::size_t>(theme);
    return hex(kThemeColors[t][static_cast<std::size_t>(kind) & 3]);
}

std::uint64_t span_family(std::size_t tokenizer, CodeTheme theme) {
    // The theme takes the low 8 bits: tokenizer 2 with theme value 3 gives 512 + 4 = 516. Adding 1
    // keeps tokenizer 0 with theme value 0 from giving 0.
    return (static_cast<std::uint64_t>(tokenizer) << 8) | (static_cast<std::uint64_t>(theme) + 1);
}

}  // namespace corvane_client::ui::views::http_request_view
