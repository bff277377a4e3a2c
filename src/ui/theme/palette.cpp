/*
 * Holds the dark and the light colour set as constants and picks one of them for a theme by the
 * brightness of its background. The pick is a plain two-way choice: a custom theme gets one of the
 * two sets whole, never a blend.
 */
#include "ui/theme/palette.hpp"

namespace corvane_client::ui::theme {

namespace {

constexpr Color c(float r, float g, float b) { return Color::rgb(r, g, b); }

// The values are matched to the fields of AppPalette by position alone, 32 colours and then
// is_dark. A colour inserted or swapped here without the same change in the struct and in kLight
// still compiles but recolours other fields.
const AppPalette kDark{
    c(0.1f, 0.1f, 0.14f),   c(0.13f, 0.13f, 0.17f), c(0.16f, 0.16f, 0.2f),  c(0.19f, 0.19f, 0.24f),
    c(0.22f, 0.22f, 0.28f), c(0.92f, 0.92f, 0.94f), c(0.65f, 0.65f, 0.7f),  c(0.62f, 0.62f, 0.68f),
    c(0.54f, 0.54f, 0.61f), c(0.22f, 0.22f, 0.28f), c(0.28f, 0.28f, 0.34f), c(0.55f, 0.36f, 0.85f),
    c(0.55f, 0.36f, 0.85f), c(0.63f, 0.44f, 0.9f),  c(0.38f, 0.25f, 0.6f),  c(0.2f, 0.72f, 0.4f),
    c(0.15f, 0.5f, 0.3f),   c(0.95f, 0.75f, 0.15f), c(0.7f, 0.55f, 0.1f),   c(0.2f, 0.16f, 0.06f),
    c(0.9f, 0.3f, 0.3f),    c(0.65f, 0.2f, 0.2f),   c(0.3f, 0.6f, 0.95f),   c(0.2f, 0.4f, 0.7f),
    c(0.22f, 0.2f, 0.38f),  c(0.28f, 0.25f, 0.44f), c(0.6f, 0.4f, 0.85f),   c(0.85f, 0.35f, 0.6f),
    c(0.2f, 0.75f, 0.85f),  c(0.1f, 0.2f, 0.25f),   c(0.95f, 0.55f, 0.15f), c(0.25f, 0.18f, 0.08f),
    true,
};

const AppPalette kLight{
    c(0.957f, 0.957f, 0.969f), c(1, 1, 1),                c(0.925f, 0.925f, 0.945f), c(0.894f, 0.894f, 0.922f),
    c(0.863f, 0.863f, 0.898f), c(0.11f, 0.11f, 0.133f),   c(0.306f, 0.306f, 0.349f), c(0.431f, 0.431f, 0.478f),
    c(0.592f, 0.592f, 0.639f), c(0.839f, 0.839f, 0.871f), c(0.769f, 0.769f, 0.808f), c(0.427f, 0.231f, 0.82f),
    c(0.427f, 0.231f, 0.82f),  c(0.486f, 0.29f, 0.871f),  c(0.863f, 0.824f, 0.961f), c(0.09f, 0.522f, 0.239f),
    c(0.863f, 0.953f, 0.894f), c(0.698f, 0.416f, 0),      c(0.988f, 0.937f, 0.839f), c(0.992f, 0.953f, 0.878f),
    c(0.773f, 0.188f, 0.188f), c(0.984f, 0.878f, 0.878f), c(0.145f, 0.388f, 0.922f), c(0.859f, 0.906f, 0.992f),
    c(0.914f, 0.886f, 0.984f), c(0.882f, 0.843f, 0.976f), c(0.486f, 0.227f, 0.929f), c(0.753f, 0.149f, 0.447f),
    c(0.055f, 0.455f, 0.565f), c(0.863f, 0.949f, 0.965f), c(0.761f, 0.341f, 0.047f), c(0.992f, 0.922f, 0.847f),
    false,
};

}  // namespace

const AppPalette& dark_palette() { return kDark; }
const AppPalette& light_palette() { return kLight; }

// Returns a copy. The weights are applied to the components as stored, not linearised as in
// contrast_ratio: a 0.6 grey background counts as 0.6 and gets the light set. The alpha is
// ignored, and exactly 0.5 is light.
AppPalette app_palette(const Theme& theme) {
    const Color& bg = theme.background;
    const float luminance = (0.2126f * bg.r + 0.7152f * bg.g) + 0.0722f * bg.b;
    return luminance < 0.5f ? kDark : kLight;  // NaN compares false: light
}

}  // namespace corvane_client::ui::theme
