#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui/theme/palette.hpp"

namespace ui = corvane_client::ui;

namespace {

struct Row {
    const char* name;
    ui::Color ui::AppPalette::*field;
    float dark[3];
    float light[3];
};

// The two colour sets, field by field.
const Row kRows[] = {
    {"background", &ui::AppPalette::background, {0.1f, 0.1f, 0.14f}, {0.957f, 0.957f, 0.969f}},
    {"surface", &ui::AppPalette::surface, {0.13f, 0.13f, 0.17f}, {1, 1, 1}},
    {"surface_raised", &ui::AppPalette::surface_raised, {0.16f, 0.16f, 0.2f}, {0.925f, 0.925f, 0.945f}},
    {"surface_hover", &ui::AppPalette::surface_hover, {0.19f, 0.19f, 0.24f}, {0.894f, 0.894f, 0.922f}},
    {"surface_active", &ui::AppPalette::surface_active, {0.22f, 0.22f, 0.28f}, {0.863f, 0.863f, 0.898f}},
    {"text", &ui::AppPalette::text, {0.92f, 0.92f, 0.94f}, {0.11f, 0.11f, 0.133f}},
    {"text_secondary", &ui::AppPalette::text_secondary, {0.65f, 0.65f, 0.7f}, {0.306f, 0.306f, 0.349f}},
    {"text_muted", &ui::AppPalette::text_muted, {0.62f, 0.62f, 0.68f}, {0.431f, 0.431f, 0.478f}},
    {"text_disabled", &ui::AppPalette::text_disabled, {0.54f, 0.54f, 0.61f}, {0.592f, 0.592f, 0.639f}},
    {"border", &ui::AppPalette::border, {0.22f, 0.22f, 0.28f}, {0.839f, 0.839f, 0.871f}},
    {"border_strong", &ui::AppPalette::border_strong, {0.28f, 0.28f, 0.34f}, {0.769f, 0.769f, 0.808f}},
    {"accent", &ui::AppPalette::accent, {0.55f, 0.36f, 0.85f}, {0.427f, 0.231f, 0.82f}},
    {"primary", &ui::AppPalette::primary, {0.55f, 0.36f, 0.85f}, {0.427f, 0.231f, 0.82f}},
    {"primary_hover", &ui::AppPalette::primary_hover, {0.63f, 0.44f, 0.9f}, {0.486f, 0.29f, 0.871f}},
    {"primary_soft", &ui::AppPalette::primary_soft, {0.38f, 0.25f, 0.6f}, {0.863f, 0.824f, 0.961f}},
    {"success", &ui::AppPalette::success, {0.2f, 0.72f, 0.4f}, {0.09f, 0.522f, 0.239f}},
    {"success_soft", &ui::AppPalette::success_soft, {0.15f, 0.5f, 0.3f}, {0.863f, 0.953f, 0.894f}},
    {"warning", &ui::AppPalette::warning, {0.95f, 0.75f, 0.15f}, {0.698f, 0.416f, 0}},
    {"warning_soft", &ui::AppPalette::warning_soft, {0.7f, 0.55f, 0.1f}, {0.988f, 0.937f, 0.839f}},
    {"warning_bg", &ui::AppPalette::warning_bg, {0.2f, 0.16f, 0.06f}, {0.992f, 0.953f, 0.878f}},
    {"danger", &ui::AppPalette::danger, {0.9f, 0.3f, 0.3f}, {0.773f, 0.188f, 0.188f}},
    {"danger_soft", &ui::AppPalette::danger_soft, {0.65f, 0.2f, 0.2f}, {0.984f, 0.878f, 0.878f}},
    {"info", &ui::AppPalette::info, {0.3f, 0.6f, 0.95f}, {0.145f, 0.388f, 0.922f}},
    {"info_soft", &ui::AppPalette::info_soft, {0.2f, 0.4f, 0.7f}, {0.859f, 0.906f, 0.992f}},
    {"tinted_surface", &ui::AppPalette::tinted_surface, {0.22f, 0.2f, 0.38f}, {0.914f, 0.886f, 0.984f}},
    {"tinted_surface_strong", &ui::AppPalette::tinted_surface_strong, {0.28f, 0.25f, 0.44f}, {0.882f, 0.843f, 0.976f}},
    {"violet", &ui::AppPalette::violet, {0.6f, 0.4f, 0.85f}, {0.486f, 0.227f, 0.929f}},
    {"pink", &ui::AppPalette::pink, {0.85f, 0.35f, 0.6f}, {0.753f, 0.149f, 0.447f}},
    {"cyan", &ui::AppPalette::cyan, {0.2f, 0.75f, 0.85f}, {0.055f, 0.455f, 0.565f}},
    {"cyan_soft", &ui::AppPalette::cyan_soft, {0.1f, 0.2f, 0.25f}, {0.863f, 0.949f, 0.965f}},
    {"orange", &ui::AppPalette::orange, {0.95f, 0.55f, 0.15f}, {0.761f, 0.341f, 0.047f}},
    {"orange_soft", &ui::AppPalette::orange_soft, {0.25f, 0.18f, 0.08f}, {0.992f, 0.922f, 0.847f}},
};

void expect_rgb(const ui::Color& c, const float (&rgb)[3], const char* what) {
    EXPECT_EQ(c.r, rgb[0]) << what;
    EXPECT_EQ(c.g, rgb[1]) << what;
    EXPECT_EQ(c.b, rgb[2]) << what;
    EXPECT_EQ(c.a, 1.0f) << what;
}

ui::Theme with_background(ui::Color bg) {
    ui::Theme t = ui::Theme::light();
    t.background = bg;
    return t;
}

}  // namespace

TEST(AppPalette, BothColourSetsHoldTheExactValuesOfEveryField) {
    const auto dark = ui::app_palette(ui::Theme::dark());
    const auto light = ui::app_palette(ui::Theme::light());
    ASSERT_TRUE(dark.is_dark);
    ASSERT_FALSE(light.is_dark);
    for (const auto& row : kRows) {
        expect_rgb(dark.*row.field, row.dark, row.name);
        expect_rgb(light.*row.field, row.light, row.name);
    }
    EXPECT_EQ(std::size(kRows), 32u);
}

TEST(AppPalette, OnlyTheBackgroundLuminanceChoosesTheSet) {
    // Luminance exactly 0.5 (grey 0.5) is light; just below is dark.
    EXPECT_FALSE(ui::app_palette(with_background(ui::Color::rgb(0.5f, 0.5f, 0.5f))).is_dark);
    EXPECT_TRUE(ui::app_palette(with_background(ui::Color::rgb(0.49f, 0.49f, 0.49f))).is_dark);
    // A luminance that is not a number gives the light set.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ui::app_palette(with_background(ui::Color::rgb(nan, 0, 0))).is_dark);
    // Green weighs most: pure green (0.7152) is light, pure red (0.2126) dark.
    EXPECT_FALSE(ui::app_palette(with_background(ui::Color::rgb(0, 1, 0))).is_dark);
    EXPECT_TRUE(ui::app_palette(with_background(ui::Color::rgb(1, 0, 0))).is_dark);

    ui::Theme odd = ui::Theme::dark();
    odd.text = ui::Color::rgb(0, 0, 0);
    odd.primary = ui::Color::rgb(1, 1, 1);
    odd.background.a = 0;  // alpha is ignored
    const auto a = ui::app_palette(odd);
    const auto b = ui::app_palette(ui::Theme::dark());
    EXPECT_TRUE(a.is_dark);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.orange_soft, b.orange_soft);
}
