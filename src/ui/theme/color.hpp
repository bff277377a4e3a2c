// Colours of the window: RGBA with float components from 0 to 1.
#pragma once

namespace corvane_client::ui::theme {

struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    static constexpr Color rgb(float r, float g, float b) { return Color{r, g, b, 1}; }
    static constexpr Color rgba(float r, float g, float b, float a) { return Color{r, g, b, a}; }
    // The colour with its alpha multiplied by k.
    constexpr Color scale_alpha(float k) const { return Color{r, g, b, a * k}; }
    constexpr Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kWhite = Color::rgb(1, 1, 1);
inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kTransparent = Color::rgba(0, 0, 0, 0);

// a + (b - a) * t per channel, alpha included.
constexpr Color mix(Color a, Color b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Red, green and blue moved the share t toward white; alpha kept.
constexpr Color lighten(Color c, float t) {
    return Color{c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a};
}

}  // namespace corvane_client::ui::theme
