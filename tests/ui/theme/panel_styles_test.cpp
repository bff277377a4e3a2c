// The assistant panel's and the sidebar's button looks in both themes.
#include <gtest/gtest.h>

#include "ui/theme/panel_styles.hpp"

namespace {

namespace ui = corvane_client::ui;
using S = ui::theme::ButtonStatus;
// Used to show that a style is alike in each status, with Active as the reference.
constexpr S kStatuses[] = {S::Active, S::Hovered, S::Pressed, S::Disabled};

}  // namespace

TEST(PanelStyles, LooksInBothThemes) {
    for (const bool dark : {true, false}) {
        const auto& theme = dark ? ui::theme::Theme::dark() : ui::theme::Theme::light();
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        // A Border is written colour, width, radius: here nothing drawn and square corners, in
        // line6 a 1 px line with corners of 6.
        const ui::theme::Border none0{ui::theme::kTransparent, 0, 0};
        const ui::theme::Border line6{p.border, 1, 6};
        struct Case {
            const char* name;
            // Has to hold plain style functions as well as what row_action_button_style returns
            // for a given colour.
            ui::theme::ButtonStyleFn fn;
            ui::theme::ButtonStatus status;
            ui::theme::ButtonStyle expected;
        };
        // Expected looks are written background, text colour, border; nullopt means no fill.
        // Ghost, soft and accent have one row each, since the next test shows that their other
        // statuses look the same. Danger needs a row for each status.
        const Case cases[] = {
            {"ghost", ui::theme::ghost_button_style, S::Hovered, {std::nullopt, p.text_secondary, none0}},
            {"soft", ui::theme::soft_button_style, S::Pressed, {p.surface_hover, p.text_secondary, {ui::theme::kTransparent, 0, 4}}},
            {"accent", ui::theme::accent_button_style, S::Hovered, {p.primary, ui::theme::kWhite, {ui::theme::kTransparent, 0, 6}}},
            {"danger active", ui::theme::danger_button_style, S::Active, {p.surface, p.danger, line6}},
            {"danger hovered", ui::theme::danger_button_style, S::Hovered, {p.surface_hover, p.danger, line6}},
            {"danger pressed", ui::theme::danger_button_style, S::Pressed, {p.surface_active, p.danger, line6}},
            {"danger disabled", ui::theme::danger_button_style, S::Disabled, {p.background, p.text_disabled, line6}},
            {"row action", ui::theme::row_action_button_style(p.success), S::Hovered,
             {p.surface_raised, p.success, {p.border, 1, 4}}},
        };
        // The comparison is exact: the expected colours are the palette's own fields or constants,
        // with no arithmetic that could round.
        for (const auto& c : cases) EXPECT_EQ(c.fn(theme, c.status), c.expected) << c.name << (dark ? " dark" : " light");
    }
    // The accent's violet is the palette's, position 12.
    EXPECT_EQ(ui::theme::dark_palette().primary, ui::theme::Color::rgb(0.55f, 0.36f, 0.85f));
    EXPECT_EQ(ui::theme::light_palette().primary, ui::theme::Color::rgb(0.427f, 0.231f, 0.82f));
}

TEST(PanelStyles, OnlyTheDangerStyleFollowsTheStatus) {
    // The three colours differ, so a swapped argument shows: the first becomes the fill, the
    // second the border, the third the text.
    const auto menu = ui::theme::danger_menu_item_style(ui::theme::kBlack, ui::theme::kWhite, ui::theme::Color::rgb(1, 0, 0));
    for (const auto& theme : {ui::theme::Theme::dark(), ui::theme::Theme::light()}) {
        // Each status is compared with Active in the same theme, so together with the rows of the
        // table above this fixes the look of these three for each status.
        for (auto fn : {ui::theme::ghost_button_style, ui::theme::soft_button_style, ui::theme::accent_button_style})
            for (auto status : kStatuses) EXPECT_EQ(fn(theme, status), fn(theme, S::Active));
        for (auto status : kStatuses)
            EXPECT_EQ(menu(theme, status), (ui::theme::ButtonStyle{ui::theme::kBlack, ui::theme::Color::rgb(1, 0, 0), {ui::theme::kWhite, 1, 4}}));
    }
}
