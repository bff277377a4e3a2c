/*
 * Pins the colours that methods and status codes get as text and as badge fill, in both themes.
 * Fixed numbers come first: exact method names, then the first and last code of each status class.
 * The fills are derived from the text colours, mixed into the page in the dark theme and toward
 * white in the light one. The last test then measures text against fill with the contrast helpers,
 * so a change to either side of a badge can fail it.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ui/theme/contrast.hpp"
#include "ui/theme/status_colors.hpp"

namespace ui = corvane_client::ui;

namespace {

// The tolerance absorbs float rounding in mixed colours and the three or four decimals of the
// tables. It is about an eighth of one 8-bit colour step (1/255, or 0.0039), so a visible change
// still fails.
void expect_near(const ui::theme::Color& c, float r, float g, float b, float a, const std::string& what) {
    EXPECT_NEAR(c.r, r, 5e-4) << what;
    EXPECT_NEAR(c.g, g, 5e-4) << what;
    EXPECT_NEAR(c.b, b, 5e-4) << what;
    EXPECT_NEAR(c.a, a, 5e-4) << what;
}

}  // namespace

// Names match by exact text. TRACE, the lower-case "get", the empty string and "GET " with a
// trailing space end up with the same neutral grey as HEAD, so nothing is trimmed or case-folded.
TEST(MethodColors, LightAndLightenedDarkColoursByExactMethodText) {
    struct Case {
        const char* method;
        float light[3];
        float dark[3];
    };
    const Case cases[] = {
        {"GET", {0.082f, 0.502f, 0.239f}, {0.392f, 0.7872f, 0.544f}},
        {"POST", {0.114f, 0.306f, 0.847f}, {0.468f, 0.658f, 0.924f}},
        {"PUT", {0.761f, 0.341f, 0.047f}, {0.962f, 0.658f, 0.354f}},
        {"PATCH", {0.631f, 0.384f, 0.027f}, {0.886f, 0.734f, 0.354f}},
        {"DELETE", {0.773f, 0.188f, 0.188f}, {0.924f, 0.468f, 0.468f}},
        {"OPTIONS", {0.294f, 0.361f, 0.42f}, {0.582f, 0.658f, 0.734f}},
        {"HEAD", {0.353f, 0.353f, 0.4f}, {0.658f, 0.658f, 0.696f}},
        {"TRACE", {0.353f, 0.353f, 0.4f}, {0.658f, 0.658f, 0.696f}},
        {"get", {0.353f, 0.353f, 0.4f}, {0.658f, 0.658f, 0.696f}},
        {"", {0.353f, 0.353f, 0.4f}, {0.658f, 0.658f, 0.696f}},
        {"GET ", {0.353f, 0.353f, 0.4f}, {0.658f, 0.658f, 0.696f}},
    };
    for (const auto& c : cases) {
        expect_near(ui::theme::method_badge_color(false, c.method), c.light[0], c.light[1], c.light[2], 1, c.method);
        expect_near(ui::theme::method_badge_color(true, c.method), c.dark[0], c.dark[1], c.dark[2], 1, c.method);
    }
}

TEST(MethodColors, BadgeBackgrounds) {
    // Light fills go 90 % of the way to white: 0.773 + 0.227 * 0.9 = 0.977 for the red of DELETE.
    expect_near(ui::theme::method_badge_background(ui::theme::light_palette(), "DELETE"), 0.977f, 0.919f, 0.919f, 1, "DELETE light");
    // Dark fills put 15 % of the text colour on the page colour (0.1, 0.1, 0.14): for GET, red is
    // 0.1 + (0.392 - 0.1) * 0.15 = 0.1438.
    expect_near(ui::theme::method_badge_background(ui::theme::dark_palette(), "GET"), 0.1438f, 0.2031f, 0.2006f, 1, "GET dark");
}

TEST(StatusColors, ClassBoundariesAndBothModes) {
    struct Case {
        std::uint16_t status;
        float dark_text[3];
        // A pointer to member, so the light text is compared with the palette's own field and
        // follows it when the palette changes; the dark tones are fixed numbers.
        ui::theme::Color ui::theme::AppPalette::*light_text;
    };
    const float neutral[3] = {0.6535f, 0.6535f, 0.692f};
    // Close to the dark GET green but not the same: red is 0.384 here and 0.392 there, well
    // outside the tolerance.
    const float success[3] = {0.384f, 0.7844f, 0.538f};
    const float info[3] = {0.461f, 0.692f, 0.9615f};
    const float warning[3] = {0.9615f, 0.8075f, 0.3455f};
    const float danger[3] = {0.923f, 0.461f, 0.461f};
    // An array member cannot be initialised from another array, so the three parts are copied one
    // by one.
    auto row = [](std::uint16_t s, const float (&d)[3], ui::theme::Color ui::theme::AppPalette::*l) {
        return Case{s, {d[0], d[1], d[2]}, l};
    };
    // Both sides of each class boundary are here, such as 199 and 200. Codes below 200 and from
    // 600 up, 0 included, are neutral.
    const Case cases[] = {
        row(0, neutral, &ui::theme::AppPalette::text_muted),   row(101, neutral, &ui::theme::AppPalette::text_muted),
        row(199, neutral, &ui::theme::AppPalette::text_muted), row(200, success, &ui::theme::AppPalette::success),
        row(299, success, &ui::theme::AppPalette::success),    row(300, info, &ui::theme::AppPalette::info),
        row(399, info, &ui::theme::AppPalette::info),          row(400, warning, &ui::theme::AppPalette::warning),
        row(499, warning, &ui::theme::AppPalette::warning),    row(500, danger, &ui::theme::AppPalette::danger),
        row(599, danger, &ui::theme::AppPalette::danger),      row(600, neutral, &ui::theme::AppPalette::text_muted),
    };
    const auto& dark = ui::theme::dark_palette();
    const auto& light = ui::theme::light_palette();
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.status);
        const auto d = ui::theme::status_text_color(dark, c.status);
        expect_near(d, c.dark_text[0], c.dark_text[1], c.dark_text[2], 1, what);
        EXPECT_EQ(ui::theme::status_text_color(light, c.status), light.*c.light_text) << what;
        // Badge: the dark tone mixed 15 % into the background; light: 90 % toward white.
        const auto bg = ui::theme::status_badge_color(dark, c.status);
        // Built from the measured text colour d, which was held to the table just above. For 200,
        // red is 0.1 + (0.384 - 0.1) * 0.15 = 0.1426.
        expect_near(bg, 0.1f + (d.r - 0.1f) * 0.15f, 0.1f + (d.g - 0.1f) * 0.15f, 0.14f + (d.b - 0.14f) * 0.15f, 1, what);
        const auto l = light.*c.light_text;
        expect_near(ui::theme::status_badge_color(light, c.status), l.r + (1 - l.r) * 0.9f, l.g + (1 - l.g) * 0.9f,
                    l.b + (1 - l.b) * 0.9f, 1, what);
    }
}

TEST(BadgeColours, MethodAndStatusBadgesAreReadable) {
    // A badge's text (10 or 11 px, regular or semibold: not large text)
    // against the badge's own fill, in both themes. Where it falls short of
    // 4.5:1 it is listed here, and still holds 3:1; a badge that gets worse,
    // or one that gets better and leaves the list stale, fails.
    const std::string_view kShortInLight[] = {
        "GET",  // 4.39:1
        "PUT",  // 3.95:1
        "PATCH",  // 4.33:1
        "200",  // 4.13:1
        "404",  // 3.75:1
        "101",  // 4.44:1 (neutral)
    };
    const auto check = [&](bool dark, std::string_view what, ui::theme::Color text, ui::theme::Color fill) {
        const double ratio = ui::theme::testing::contrast_ratio(text, fill);
        // Only light badges can be listed; a dark one has to reach 4.5:1. Methods and codes share
        // one list, as a number never equals a method name.
        const bool listed = !dark && std::find(std::begin(kShortInLight), std::end(kShortInLight), what) !=
                                         std::end(kShortInLight);
        const std::string name = std::string(dark ? "dark " : "light ") + std::string(what);
        if (listed) {
            EXPECT_LT(ratio, ui::theme::testing::kTextContrast) << name;
            EXPECT_GE(ratio, ui::theme::testing::kLargeTextContrast) << name;
        } else {
            EXPECT_GE(ratio, ui::theme::testing::kTextContrast) << name;
        }
    };
    for (const auto* p : {&ui::theme::dark_palette(), &ui::theme::light_palette()}) {
        for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD", "CUSTOM"})
            check(p->is_dark, method, ui::theme::method_badge_color(p->is_dark, method),
                  ui::theme::method_badge_background(*p, method));
        // One code stands for each class, since the colour depends on the class alone. The string
        // from to_string lives until check returns, which is as long as its string_view is used.
        for (const std::uint16_t status : {101, 200, 302, 404, 500})
            check(p->is_dark, std::to_string(status), ui::theme::status_text_color(*p, status),
                  ui::theme::status_badge_color(*p, status));
    }
}
