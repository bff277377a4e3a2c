/*
 * Maps HTTP methods and response statuses to text and badge colours. A method is looked up in a
 * table and a status is first reduced to a class; the dark variants then lighten a base colour,
 * while the light ones use a darker colour as it is. Badge fills are derived from the text colour,
 * so that both keep the same hue.
 */
#include "ui/theme/status_colors.hpp"

namespace corvane_client::ui::theme {

namespace {

struct MethodColors {
    std::string_view method;
    Color light;
    Color dark_base;
};

// The light colours are final, whereas the dark ones are only bases that method_badge_color still
// lightens.
constexpr MethodColors kMethods[] = {
    {"GET", Color::rgb(0.082f, 0.502f, 0.239f), Color::rgb(0.2f, 0.72f, 0.4f)},
    {"POST", Color::rgb(0.114f, 0.306f, 0.847f), Color::rgb(0.3f, 0.55f, 0.9f)},
    {"PUT", Color::rgb(0.761f, 0.341f, 0.047f), Color::rgb(0.95f, 0.55f, 0.15f)},
    {"PATCH", Color::rgb(0.631f, 0.384f, 0.027f), Color::rgb(0.85f, 0.65f, 0.15f)},
    {"DELETE", Color::rgb(0.773f, 0.188f, 0.188f), Color::rgb(0.9f, 0.3f, 0.3f)},
    {"OPTIONS", Color::rgb(0.294f, 0.361f, 0.42f), Color::rgb(0.45f, 0.55f, 0.65f)},
};
constexpr MethodColors kOtherMethod{"", Color::rgb(0.353f, 0.353f, 0.4f), Color::rgb(0.55f, 0.55f, 0.6f)};

// The reference points into static storage, so callers may keep it. An empty method matches no row
// and gets kOtherMethod.
const MethodColors& method_row(std::string_view method) {
    for (const auto& row : kMethods)
        if (row.method == method) return row;
    return kOtherMethod;
}

enum class StatusClass { Success, Info, Warning, Danger, Neutral };

// Statuses outside 200 to 599 are Neutral, for example 0, 101 and 600.
StatusClass status_class(std::uint16_t status) {
    if (status >= 200 && status <= 299) return StatusClass::Success;
    if (status >= 300 && status <= 399) return StatusClass::Info;
    if (status >= 400 && status <= 499) return StatusClass::Warning;
    if (status >= 500 && status <= 599) return StatusClass::Danger;
    return StatusClass::Neutral;
}

// The four coloured classes repeat the success, info, warning and danger values of the dark
// palette as literals, so a change there does not reach this function by itself.
Color dark_base(StatusClass cls) {
    switch (cls) {
        case StatusClass::Success: return Color::rgb(0.2f, 0.72f, 0.4f);
        case StatusClass::Info: return Color::rgb(0.3f, 0.6f, 0.95f);
        case StatusClass::Warning: return Color::rgb(0.95f, 0.75f, 0.15f);
        case StatusClass::Danger: return Color::rgb(0.9f, 0.3f, 0.3f);
        case StatusClass::Neutral: break;
    }
    return Color::rgb(0.55f, 0.55f, 0.6f);
}

Color light_source(const AppPalette& p, StatusClass cls) {
    switch (cls) {
        case StatusClass::Success: return p.success;
        case StatusClass::Info: return p.info;
        case StatusClass::Warning: return p.warning;
        case StatusClass::Danger: return p.danger;
        case StatusClass::Neutral: break;
    }
    return p.text_muted;
}

// Every channel, alpha included, moved the share t toward opaque white.
Color toward_white(Color c, float t) { return mix(c, kWhite, t); }

}  // namespace

// The dark GET green rgb(0.2, 0.72, 0.4) becomes about rgb(0.392, 0.787, 0.544), since 0.2 + 0.8 *
// 0.24 = 0.392.
Color method_badge_color(bool is_dark, std::string_view method) {
    const auto& row = method_row(method);
    return is_dark ? lighten(row.dark_base, 0.24f) : row.light;
}

// A dark badge is the page background moved 15 % toward the text colour, for GET red 0.1 + 0.292 *
// 0.15 = 0.144. A light one is the text colour moved 90 % toward white, red 0.082 to 0.908.
Color method_badge_background(const AppPalette& palette, std::string_view method) {
    const Color c = method_badge_color(palette.is_dark, method);
    return palette.is_dark ? mix(palette.background, c, 0.15f) : toward_white(c, 0.9f);
}

Color status_text_color(const AppPalette& palette, std::uint16_t status) {
    const auto cls = status_class(status);
    return palette.is_dark ? lighten(dark_base(cls), 0.23f) : light_source(palette, cls);
}

// Uses the same tone as status_text_color, so the two must keep the same 0.23 for text and fill to
// match.
Color status_badge_color(const AppPalette& palette, std::uint16_t status) {
    const auto cls = status_class(status);
    if (!palette.is_dark) return toward_white(light_source(palette, cls), 0.9f);
    const Color tone = lighten(dark_base(cls), 0.23f);
    const Color& bg = palette.background;
    // Status 200 on the dark palette gives red 0.1 + (0.384 - 0.1) * 0.15 = 0.143. The alpha moves
    // toward 1 and stays 1 for an opaque background.
    return Color{bg.r + (tone.r - bg.r) * 0.15f, bg.g + (tone.g - bg.g) * 0.15f, bg.b + (tone.b - bg.b) * 0.15f,
                 bg.a + (1 - bg.a) * 0.15f};
}

}  // namespace corvane_client::ui::theme
