#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ui/theme/contrast.hpp"
#include "ui/theme/palette.hpp"

namespace ui = corvane_client::ui;

namespace {

using ui::theme::testing::contrast_ratio;
using Field = ui::theme::Color ui::theme::AppPalette::*;

struct Named {
    const char* name;
    Field field;
};

#define CORVANE_FIELD(name) Named{#name, &ui::theme::AppPalette::name}

// Every colour of the record, in its order.
const Named kAllColours[] = {
    CORVANE_FIELD(background),     CORVANE_FIELD(surface),        CORVANE_FIELD(surface_raised),
    CORVANE_FIELD(surface_hover),  CORVANE_FIELD(surface_active), CORVANE_FIELD(text),
    CORVANE_FIELD(text_secondary), CORVANE_FIELD(text_muted),     CORVANE_FIELD(text_disabled),
    CORVANE_FIELD(border),         CORVANE_FIELD(border_strong),  CORVANE_FIELD(accent),
    CORVANE_FIELD(primary),        CORVANE_FIELD(primary_hover),  CORVANE_FIELD(primary_soft),
    CORVANE_FIELD(success),        CORVANE_FIELD(success_soft),   CORVANE_FIELD(warning),
    CORVANE_FIELD(warning_soft),   CORVANE_FIELD(warning_bg),     CORVANE_FIELD(danger),
    CORVANE_FIELD(danger_soft),    CORVANE_FIELD(info),           CORVANE_FIELD(info_soft),
    CORVANE_FIELD(tinted_surface), CORVANE_FIELD(tinted_surface_strong), CORVANE_FIELD(violet),
    CORVANE_FIELD(pink),           CORVANE_FIELD(cyan),           CORVANE_FIELD(cyan_soft),
    CORVANE_FIELD(orange),         CORVANE_FIELD(orange_soft),
};

// What pages, panels, inputs, pills, pressed buttons and boxes are filled with.
const Named kSurfaces[] = {
    CORVANE_FIELD(background),    CORVANE_FIELD(surface),        CORVANE_FIELD(surface_raised),
    CORVANE_FIELD(surface_hover), CORVANE_FIELD(surface_active), CORVANE_FIELD(tinted_surface),
    CORVANE_FIELD(warning_bg),
};

#undef CORVANE_FIELD

struct ColourSet {
    const char* name;
    const ui::theme::AppPalette& palette;
};
const ColourSet kThemes[] = {{"dark", ui::theme::dark_palette()}, {"light", ui::theme::light_palette()}};

std::string pair_name(const char* theme, const char* fg, const char* bg) {
    return std::string(theme) + ": " + fg + " on " + bg;
}

ui::theme::Theme with_background(ui::theme::Color bg) {
    ui::theme::Theme t = ui::theme::Theme::light();
    t.background = bg;
    return t;
}

}  // namespace

TEST(AppPalette, TwoOpaqueSetsOneForEachTheme) {
    EXPECT_TRUE(ui::theme::app_palette(ui::theme::Theme::dark()).is_dark);
    EXPECT_FALSE(ui::theme::app_palette(ui::theme::Theme::light()).is_dark);
    for (const auto& [theme, p] : kThemes) {
        for (const auto& c : kAllColours) EXPECT_EQ((p.*c.field).a, 1.0f) << theme << " " << c.name;
        EXPECT_EQ(p.accent, p.primary) << theme;
        // The page is dark in the dark set and light in the light one, and
        // body text is the other way round.
        const double page = ui::theme::testing::relative_luminance(p.background);
        const double body = ui::theme::testing::relative_luminance(p.text);
        EXPECT_EQ(page < body, p.is_dark) << theme;
    }
}

TEST(AppPalette, TextIsReadableOnEverySurfaceInBothThemes) {
    // Body and secondary text wherever they are drawn; placeholders in
    // text inputs and pick lists (surface) and in editors (background).
    // Disabled text has no such bound (WCAG 1.4.3 exempts inactive
    // controls).
    const Named placeholder_grounds[] = {{"background", &ui::theme::AppPalette::background},
                                         {"surface", &ui::theme::AppPalette::surface}};
    for (const auto& [theme, p] : kThemes) {
        for (const Field fg : {&ui::theme::AppPalette::text, &ui::theme::AppPalette::text_secondary})
            for (const auto& bg : kSurfaces)
                EXPECT_GE(contrast_ratio(p.*fg, p.*bg.field), ui::theme::testing::kTextContrast)
                    << pair_name(theme, fg == &ui::theme::AppPalette::text ? "text" : "text_secondary", bg.name);
        for (const auto& bg : placeholder_grounds)
            EXPECT_GE(contrast_ratio(p.text_muted, p.*bg.field), ui::theme::testing::kTextContrast)
                << pair_name(theme, "text_muted", bg.name);
        // Informational notes: body text on the info tint.
        EXPECT_GE(contrast_ratio(p.text, p.info_soft), ui::theme::testing::kTextContrast) << theme;
        // The accent button: white on primary.
        EXPECT_GE(contrast_ratio(ui::theme::kWhite, p.primary), ui::theme::testing::kTextContrast) << theme;
    }
}

TEST(AppPalette, TheFocusBorderStandsOutFromWhatItSurrounds) {
    // A focused or opened input is framed in the accent colour (WCAG 1.4.11).
    for (const auto& [theme, p] : kThemes)
        for (const Field bg : {&ui::theme::AppPalette::background, &ui::theme::AppPalette::surface})
            EXPECT_GE(contrast_ratio(p.accent, p.*bg), ui::theme::testing::kLargeTextContrast) << theme;
}

TEST(AppPalette, StatusColoursAsTextOnThePage) {
    // success, warning, danger and info colour texts on the page and on
    // panels. Where they fall short of 4.5:1 they are listed here, and they
    // still hold 3:1: a colour that gets worse, or one that gets better
    // and leaves the list stale, fails.
    struct Shortfall {
        const char* theme;
        const char* fg;
        const char* bg;
    };
    const Shortfall kShort[] = {
        {"dark", "danger", "surface"},        // 4.17:1
        {"light", "success", "background"},   // 4.29:1
        {"light", "warning", "background"},   // 3.86:1
        {"light", "warning", "surface"},      // 4.24:1
        {"light", "warning", "warning_bg"},   // 3.85:1, the warning strip and banner
    };
    const Named colours[] = {{"success", &ui::theme::AppPalette::success},
                             {"warning", &ui::theme::AppPalette::warning},
                             {"danger", &ui::theme::AppPalette::danger},
                             {"info", &ui::theme::AppPalette::info}};
    const Named grounds[] = {{"background", &ui::theme::AppPalette::background},
                             {"surface", &ui::theme::AppPalette::surface},
                             {"warning_bg", &ui::theme::AppPalette::warning_bg}};
    for (const auto& [theme, p] : kThemes) {
        for (const auto& fg : colours) {
            for (const auto& bg : grounds) {
                if (bg.field == &ui::theme::AppPalette::warning_bg && fg.field != &ui::theme::AppPalette::warning) continue;
                const double ratio = contrast_ratio(p.*fg.field, p.*bg.field);
                const bool listed = std::any_of(std::begin(kShort), std::end(kShort), [&](const Shortfall& s) {
                    return std::string_view(s.theme) == theme && std::string_view(s.fg) == fg.name &&
                           std::string_view(s.bg) == bg.name;
                });
                const auto what = pair_name(theme, fg.name, bg.name);
                if (listed) {
                    EXPECT_LT(ratio, ui::theme::testing::kTextContrast) << what;
                    EXPECT_GE(ratio, ui::theme::testing::kLargeTextContrast) << what;
                } else {
                    EXPECT_GE(ratio, ui::theme::testing::kTextContrast) << what;
                }
            }
        }
    }
}

TEST(AppPalette, OnlyTheBackgroundLuminanceChoosesTheSet) {
    // Luminance exactly 0.5 (grey 0.5) is light; just below is dark.
    EXPECT_FALSE(ui::theme::app_palette(with_background(ui::theme::Color::rgb(0.5f, 0.5f, 0.5f))).is_dark);
    EXPECT_TRUE(ui::theme::app_palette(with_background(ui::theme::Color::rgb(0.49f, 0.49f, 0.49f))).is_dark);
    // A luminance that is not a number gives the light set.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ui::theme::app_palette(with_background(ui::theme::Color::rgb(nan, 0, 0))).is_dark);
    // Green weighs most: pure green (0.7152) is light, pure red (0.2126) dark.
    EXPECT_FALSE(ui::theme::app_palette(with_background(ui::theme::Color::rgb(0, 1, 0))).is_dark);
    EXPECT_TRUE(ui::theme::app_palette(with_background(ui::theme::Color::rgb(1, 0, 0))).is_dark);

    ui::theme::Theme odd = ui::theme::Theme::dark();
    odd.text = ui::theme::Color::rgb(0, 0, 0);
    odd.primary = ui::theme::Color::rgb(1, 1, 1);
    odd.background.a = 0;  // alpha is ignored
    const auto a = ui::theme::app_palette(odd);
    const auto b = ui::theme::app_palette(ui::theme::Theme::dark());
    EXPECT_TRUE(a.is_dark);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.orange_soft, b.orange_soft);
}
