/*
 * Pins the looks of buttons, containers, texts, inputs, toggles and tabs for given themes and
 * statuses. A plain style is called with the theme, and a status where it has one; a style with
 * settings of its own is first built from them, and the result is called the same way. Expected
 * colours are mostly palette fields, so they follow a change of the palette, while fixed numbers
 * hold the colours that are computed or belong to no field. The last test checks a rule instead of
 * values: the focus ring must stand out from whatever fill a button has.
 */
#include <gtest/gtest.h>

#include "ui/theme/styles.hpp"

namespace ui = corvane_client::ui;

namespace {

// Styles take a theme, while expectations are written with the palette of the same mode: dark()
// goes with D(), light() with L(). The code editor checks cross them on purpose.
const ui::theme::Theme& dark() { return ui::theme::Theme::dark(); }
const ui::theme::Theme& light() { return ui::theme::Theme::light(); }
const ui::theme::AppPalette& D() { return ui::theme::dark_palette(); }
const ui::theme::AppPalette& L() { return ui::theme::light_palette(); }

constexpr ui::theme::ButtonStatus kButtonStatuses[] = {ui::theme::ButtonStatus::Active, ui::theme::ButtonStatus::Hovered,
                                               ui::theme::ButtonStatus::Pressed, ui::theme::ButtonStatus::Disabled};

// For colours that come out of a mix, where exact equality could fail on rounding. The calls here
// leave the alpha at its default, so they also require an opaque colour.
void expect_near(const ui::theme::Color& c, float r, float g, float b, float a = 1) {
    EXPECT_NEAR(c.r, r, 5e-4);
    EXPECT_NEAR(c.g, g, 5e-4);
    EXPECT_NEAR(c.b, b, 5e-4);
    EXPECT_NEAR(c.a, a, 5e-4);
}

}  // namespace

TEST(ButtonStyles, BackgroundsTextAndBordersByStatus) {
    using S = ui::theme::ButtonStatus;
    struct Case {
        const char* name;
        // A plain function pointer is enough, as these styles depend on theme and status alone.
        // Styles that take settings first, such as chips, are checked in tests of their own.
        ui::theme::ButtonStyle (*fn)(const ui::theme::Theme&, ui::theme::ButtonStatus);
        ui::theme::ButtonStatus status;
        ui::theme::ButtonStyle expected;
    };
    // Width 0 draws no line, yet the radius still counts: it rounds the corners of the fill.
    const ui::theme::Border none6{ui::theme::kTransparent, 0, 6};
    const ui::theme::Border line6{D().border, 1, 6};
    const Case cases[] = {
        {"primary active", ui::theme::primary_button_style, S::Active, {ui::theme::Color::rgb(0.37f, 0.27f, 0.76f), ui::theme::kWhite, none6}},
        {"primary hovered", ui::theme::primary_button_style, S::Hovered, {ui::theme::Color::rgb(0.45f, 0.33f, 0.84f), ui::theme::kWhite, none6}},
        {"primary pressed", ui::theme::primary_button_style, S::Pressed, {ui::theme::Color::rgb(0.30f, 0.21f, 0.67f), ui::theme::kWhite, none6}},
        // A disabled primary button is not violet.
        {"primary disabled", ui::theme::primary_button_style, S::Disabled, {D().background, D().text_disabled, line6}},
        {"secondary active", ui::theme::secondary_button_style, S::Active, {D().surface, D().text, line6}},
        {"secondary hovered", ui::theme::secondary_button_style, S::Hovered, {D().surface_hover, D().text, line6}},
        {"secondary pressed", ui::theme::secondary_button_style, S::Pressed, {D().surface_active, D().text, line6}},
        {"secondary disabled", ui::theme::secondary_button_style, S::Disabled, {D().background, D().text_disabled, line6}},
        {"danger text active", ui::theme::danger_text_button_style, S::Active, {D().surface, D().danger, line6}},
        {"danger text disabled", ui::theme::danger_text_button_style, S::Disabled, {D().background, D().text_disabled, line6}},
        // Rows in the palette's text colour: black would vanish on the dark theme.
        {"transparent", ui::theme::transparent_button_style, S::Hovered, {std::nullopt, D().text, {ui::theme::kTransparent, 0, 0}}},
        {"highlighted row", ui::theme::highlighted_row_button_style, S::Active,
         {D().primary.scale_alpha(0.2f), D().text, {ui::theme::kTransparent, 0, 0}}},
    };
    // Exact equality works here even for the highlighted row, because its expected colour is made
    // with the same scale_alpha call on the same field.
    for (const auto& c : cases) EXPECT_EQ(c.fn(dark(), c.status), c.expected) << c.name;
    // The primary colours are the same in light mode.
    EXPECT_EQ(ui::theme::primary_button_style(light(), S::Hovered).background, ui::theme::Color::rgb(0.45f, 0.33f, 0.84f));
    // The plain style has no look of its own; one status in the light theme ties it to the
    // secondary style.
    EXPECT_EQ(ui::theme::plain_button_style(light(), S::Pressed), ui::theme::secondary_button_style(light(), S::Pressed));
}

TEST(ButtonStyles, ChipsShowTheirSelection) {
    auto selected = ui::theme::chip_button_style(true);
    // A selected chip is tinted with the primary colour: 16 % of it in the fill and 50 % in the
    // border. The label is a fixed pale violet in the dark theme and the primary colour itself in
    // the light one.
    const ui::theme::ButtonStyle dark_selected{ui::theme::mix(D().surface, D().primary, 0.16f), ui::theme::Color::rgb(0.85f, 0.78f, 1.0f),
                                        {ui::theme::mix(D().border, D().primary, 0.5f), 1, 6}};
    for (auto s : kButtonStatuses) EXPECT_EQ(selected(dark(), s), dark_selected);  // alike in every status
    EXPECT_EQ(selected(light(), ui::theme::ButtonStatus::Active).text_color, L().primary);

    auto plain = ui::theme::chip_button_style(false);
    const auto active = plain(dark(), ui::theme::ButtonStatus::Active);
    // At rest an unselected chip is bare text: no fill at all, which is not the same as a
    // transparent colour, and a border of width 0. Hovering brings both the fill and the line.
    EXPECT_FALSE(active.background.has_value());
    EXPECT_EQ(active.border.width, 0);
    EXPECT_EQ(active.text_color, D().text);
    const auto hovered = plain(dark(), ui::theme::ButtonStatus::Hovered);
    EXPECT_EQ(hovered.background, D().surface_hover);
    EXPECT_EQ(hovered.border, (ui::theme::Border{D().border, 1, 6}));
    EXPECT_EQ(plain(dark(), ui::theme::ButtonStatus::Disabled).text_color, D().text_disabled);

    auto get = ui::theme::method_filter_chip_style("GET", true)(dark(), ui::theme::ButtonStatus::Hovered);
    // The fill of the selected chip is that of the GET badge in the dark theme: 15 % of the
    // method's green on the page colour, so red is 0.1 + (0.392 - 0.1) * 0.15 = 0.1438.
    expect_near(*get.background, 0.1438f, 0.2031f, 0.2006f);
    // Selection swaps the roles: a selected chip has the method's colour in its fill and body text
    // on it, an unselected one has the page colour as fill and the method's colour in its text.
    EXPECT_EQ(get.text_color, D().text);
    EXPECT_EQ(get.border.radius, 4);
    auto off = ui::theme::method_filter_chip_style("GET", false)(light(), ui::theme::ButtonStatus::Active);
    EXPECT_EQ(off.background, L().background);
    expect_near(off.text_color, 0.082f, 0.502f, 0.239f);
    EXPECT_EQ(off.border.color, L().border);

    // With 0 as the last argument the text takes the fourth colour, blue, and not the third, red.
    // The four colours differ, so taking the wrong one shows.
    auto counted = ui::theme::count_button_style(ui::theme::kWhite, ui::theme::kBlack, ui::theme::Color::rgb(1, 0, 0), ui::theme::Color::rgb(0, 0, 1), 0);
    EXPECT_EQ(counted(dark(), ui::theme::ButtonStatus::Active).text_color, ui::theme::Color::rgb(0, 0, 1));
}

// Expected styles are written text colour, background, border. A nullopt means that the style
// leaves that part unset, as the rounded clip does with both colours to give nothing but corners
// of 4.
TEST(ContainerStyles, FixedTable) {
    struct Case {
        const char* name;
        ui::theme::ContainerStyle (*fn)(const ui::theme::Theme&);
        ui::theme::ContainerStyle expected;
    };
    const Case cases[] = {
        {"page", ui::theme::page_style, {std::nullopt, D().background, {ui::theme::kTransparent, 0, 0}}},
        {"surface", ui::theme::surface_style, {std::nullopt, D().surface, {ui::theme::kTransparent, 0, 0}}},
        {"panel", ui::theme::panel_style, {std::nullopt, D().surface, {D().border, 1, 8}}},
        {"info note", ui::theme::info_note_style, {D().text, D().info_soft, {ui::theme::kTransparent, 0, 0}}},
        {"warning box", ui::theme::warning_box_style, {std::nullopt, D().warning_bg, {D().warning, 1, 4}}},
        {"warning strip", ui::theme::warning_strip_style, {D().warning, D().warning_bg, {ui::theme::kTransparent, 0, 0}}},
        {"muted pill", ui::theme::muted_pill_style, {D().text_secondary, D().surface_raised, {ui::theme::kTransparent, 0, 4}}},
        {"danger banner", ui::theme::danger_banner_style, {ui::theme::kWhite, ui::theme::Color::rgb(0.8f, 0.2f, 0.2f), {ui::theme::kTransparent, 0, 0}}},
        {"error box", ui::theme::error_box_style, {std::nullopt, ui::theme::Color::rgba(0.8f, 0.1f, 0.1f, 0.1f), {ui::theme::kTransparent, 0, 4}}},
        {"dark info panel", ui::theme::dark_info_panel_style,
         {std::nullopt, ui::theme::Color::rgb(0.12f, 0.15f, 0.22f), {ui::theme::Color::rgb(0.2f, 0.3f, 0.5f), 1, 4}}},
        {"amber note", ui::theme::amber_note_style,
         {std::nullopt, ui::theme::Color::rgba(1, 0.8f, 0, 0.15f), {ui::theme::Color::rgba(1, 0.8f, 0, 0.4f), 1, 4}}},
        {"theme background", ui::theme::theme_background_style, {std::nullopt, dark().background, {ui::theme::kTransparent, 0, 0}}},
        {"rounded clip", ui::theme::rounded_clip_style, {std::nullopt, std::nullopt, {ui::theme::kTransparent, 0, 4}}},
        // Placeholder blocks and warning banners.
        {"empty state", ui::theme::empty_state_style, {ui::theme::Color::rgb(0.65f, 0.65f, 0.7f), std::nullopt, {ui::theme::kTransparent, 0, 0}}},
        {"warning banner", ui::theme::warning_banner_style,
         {ui::theme::Color::rgb(0.9615f, 0.8075f, 0.3455f), ui::theme::Color::rgb(0.2f, 0.16f, 0.06f), {ui::theme::kTransparent, 0, 6}}},
    };
    // The whole table is checked in the dark theme; light values that differ in more than the
    // palette field are in the next test.
    for (const auto& c : cases) EXPECT_EQ(c.fn(dark()), c.expected) << c.name;
}

TEST(ContainerStyles, LightModeAndCapturedColours) {
    // Both of these have colours of their own for each mode instead of palette fields, so the
    // light numbers are spelled out here and the dark ones in the table above.
    const auto empty = ui::theme::empty_state_style(light());
    expect_near(*empty.text_color, 0.306f, 0.306f, 0.349f);
    EXPECT_FALSE(empty.background.has_value());
    const auto banner = ui::theme::warning_banner_style(light());
    expect_near(*banner.text_color, 0.698f, 0.416f, 0.0f);
    expect_near(*banner.background, 0.992f, 0.953f, 0.878f);
    EXPECT_EQ(banner.border.width, 0);
    EXPECT_EQ(banner.border.radius, 6);
    // Fixed colours do not follow dark mode.
    EXPECT_EQ(ui::theme::danger_banner_style(light()), ui::theme::danger_banner_style(dark()));

    const auto tinted = ui::theme::tinted_box_style(ui::theme::Color::rgb(1, 0, 0))(dark());
    // The one colour given is used twice at different strengths: 15 % alpha for the fill and 30 %
    // for the border.
    EXPECT_EQ(tinted.background, ui::theme::Color::rgba(1, 0, 0, 0.15f));
    EXPECT_EQ(tinted.border, (ui::theme::Border{ui::theme::Color::rgba(1, 0, 0, 0.3f), 1, 4}));

    // The last argument is the opacity of the whole card. It has to reach fill and border alike,
    // or a fading toast would leave its frame behind; the kind chooses the border colour.
    const auto toast = ui::theme::toast_card_style(ui::theme::ToastKind::Warning, ui::theme::Color::rgb(0.15f, 0.15f, 0.15f), 0.5f)(dark());
    EXPECT_EQ(toast.background, ui::theme::Color::rgba(0.15f, 0.15f, 0.15f, 0.5f));
    EXPECT_EQ(toast.border, (ui::theme::Border{ui::theme::Color::rgba(0.8f, 0.7f, 0.1f, 0.5f), 1, 8}));

    const auto badge = ui::theme::status_badge_style(404)(light());
    // 404 lies in the 400 to 499 class, whose light text is the palette's warning colour.
    EXPECT_EQ(badge.text_color, L().warning);
    EXPECT_EQ(badge.border.radius, 4);
}

TEST(ContainerStyles, ConnectionStateTones) {
    const auto success = ui::theme::connection_state_pill_style(ui::theme::ConnectionTone::Success)(dark());
    // Success uses the same lightened green as status 200 in the dark theme, and its fill is mixed
    // the same way: 0.1 + (0.384 - 0.1) * 0.15 = 0.1426 for red.
    expect_near(*success.text_color, 0.384f, 0.7844f, 0.538f);
    expect_near(*success.background, 0.1426f, 0.2027f, 0.1997f);
    const auto danger = ui::theme::connection_state_pill_style(ui::theme::ConnectionTone::Danger)(light());
    EXPECT_EQ(danger.text_color, L().danger);
    // Written as the mix itself, 90 % of the way to white: 0.227 is 1 - 0.773 and 0.812 is 1 -
    // 0.188, which gives about 0.977 and 0.919.
    expect_near(*danger.background, 0.773f + 0.227f * 0.9f, 0.188f + 0.812f * 0.9f, 0.188f + 0.812f * 0.9f);
    const auto neutral = ui::theme::connection_state_pill_style(ui::theme::ConnectionTone::Neutral)(dark());
    // The neutral tone is not mixed: both colours are palette fields, so they can be compared
    // exactly.
    EXPECT_EQ(neutral.text_color, D().text_secondary);
    EXPECT_EQ(neutral.background, D().surface_raised);
    EXPECT_EQ(neutral.border.radius, 6);
}

TEST(TextStyles, ColoursByModeAndFlag) {
    EXPECT_EQ(ui::theme::status_text_style(500)(light()).color, L().danger);
    expect_near(*ui::theme::method_text_style("POST")(dark()).color, 0.468f, 0.658f, 0.924f);
    // The style for POST has to stay equal to the one built from the method name, so the two
    // cannot drift apart.
    EXPECT_EQ(ui::theme::post_method_text_style(light()).color, ui::theme::method_text_style("POST")(light()).color);
    EXPECT_EQ(ui::theme::danger_text_style(dark()).color, D().danger);
    // The "tone" styles differ from the plain ones in the dark theme only: there they give the
    // lightened colour used for status codes, here that of 500, and in the light theme they fall
    // back to the palette field.
    expect_near(*ui::theme::danger_tone_text_style(dark()).color, 0.923f, 0.461f, 0.461f);
    EXPECT_EQ(ui::theme::danger_tone_text_style(light()).color, L().danger);
    // Mind the flag: it picks the colour named first. True means success here but info in
    // info_or_success_tone_text_style below, so exchanging one function for the other also means
    // inverting the argument.
    EXPECT_EQ(ui::theme::success_or_info_text_style(true)(dark()).color, D().success);
    EXPECT_EQ(ui::theme::success_or_info_text_style(false)(dark()).color, D().info);
    expect_near(*ui::theme::info_or_success_tone_text_style(true)(dark()).color, 0.461f, 0.692f, 0.9615f);
    expect_near(*ui::theme::info_or_success_tone_text_style(false)(dark()).color, 0.384f, 0.7844f, 0.538f);
    EXPECT_EQ(ui::theme::info_or_success_tone_text_style(false)(light()).color, L().success);
}

TEST(InputStyles, BordersByStatus) {
    using S = ui::theme::InputStatus;
    // Disabled keeps the resting border. Focus changes the colour alone, not the width, so an
    // input does not shift when it gains focus.
    const std::pair<S, ui::theme::Color> borders[] = {
        {S::Active, D().border}, {S::Hovered, D().border_strong}, {S::Focused, D().accent},
        {S::FocusedHovered, D().accent},  // focus wins over hover
        {S::Disabled, D().border},
    };
    for (const auto& [status, color] : borders) {
        const auto input = ui::theme::text_input_style(dark(), status);
        EXPECT_EQ(input.border, (ui::theme::Border{color, 1, 6}));
        EXPECT_EQ(input.background, D().surface);
        EXPECT_EQ(input.placeholder, D().text_muted);
        EXPECT_EQ(input.value, D().text);
        const auto editor = ui::theme::text_editor_style(dark(), status);
        // An editor shares the input's border in each status but is filled with the page colour
        // instead of the surface colour. Placeholder contrast therefore matters on both fills.
        EXPECT_EQ(editor.border, input.border);
        EXPECT_EQ(editor.background, D().background);
    }
    // Code editors follow the syntax theme: dark colours in a light window.
    const auto code = ui::theme::code_editor_style(false)(light(), S::Focused);
    // The flag given to code_editor_style chooses the set, true for light and false for dark; the
    // theme passed afterwards has no say in it. Each call pairs a flag with the opposite theme,
    // since a matching pair would pass even if the flag were ignored.
    EXPECT_EQ(code.background, D().background);
    EXPECT_EQ(code.border.color, D().accent);
    EXPECT_EQ(ui::theme::code_editor_style(true)(dark(), S::Active).value, L().text);

    using P = ui::theme::PickListStatus;
    EXPECT_EQ(ui::theme::pick_list_style(light(), P::Active).border.color, L().border);
    EXPECT_EQ(ui::theme::pick_list_style(light(), P::Hovered).border.color, L().border_strong);
    // An opened list is framed like a focused input, in the accent colour.
    EXPECT_EQ(ui::theme::pick_list_style(light(), P::Opened).border.color, L().accent);
    EXPECT_EQ(ui::theme::pick_list_style(light(), P::Opened).handle_color, L().text_secondary);
    const auto method = ui::theme::method_pick_list_style("DELETE")(light(), P::Active);
    // The pick list for a method wears its badge colours: for DELETE in the light theme, the red
    // as text and the same red taken 90 % toward white as fill.
    expect_near(method.background, 0.977f, 0.919f, 0.919f);
    expect_near(method.text_color, 0.773f, 0.188f, 0.188f);

    // Red is passed in one place only, the third, so finding it in the border shows which argument
    // is the focus colour. Hovering alone gives black, and focus with hover gives red: focus wins
    // here too.
    const auto colored = ui::theme::colored_text_input_style(ui::theme::kWhite, ui::theme::kBlack, ui::theme::Color::rgb(1, 0, 0), ui::theme::kBlack,
                                                      ui::theme::kBlack, ui::theme::kBlack, ui::theme::kBlack);
    EXPECT_EQ(colored(dark(), S::FocusedHovered).border.color, ui::theme::Color::rgb(1, 0, 0));
    EXPECT_EQ(colored(dark(), S::Hovered).border.color, ui::theme::kBlack);
}

TEST(ToggleAndTabStyles, ByStatus) {
    using T = ui::theme::ToggleStatus;
    struct Case {
        T status;
        bool on;
        ui::theme::Color track;
        ui::theme::Color knob;
    };
    // Hover changes the track in both positions, but the knob only when the toggle is off; when
    // on, it stays white.
    const Case cases[] = {
        {T::Active, true, D().primary, ui::theme::kWhite},
        {T::Hovered, true, D().primary_hover, ui::theme::kWhite},
        {T::Active, false, D().surface_raised, D().text_secondary},
        {T::Hovered, false, D().surface_active, D().text},
    };
    for (const auto& c : cases) {
        const auto s = ui::theme::toggle_style(dark(), c.status, c.on);
        EXPECT_EQ(s.background, c.track);
        EXPECT_EQ(s.foreground, c.knob);
        // The outline is on the track and is the same in each case, so a toggle that is off still
        // has a visible edge. The knob has no outline.
        EXPECT_EQ(s.background_border_width, 1);
        EXPECT_EQ(s.background_border_color, D().border_strong);
        EXPECT_EQ(s.foreground_border_width, 0);
        EXPECT_FLOAT_EQ(s.padding_ratio, 0.1f);
        EXPECT_FALSE(s.border_radius.has_value());
        EXPECT_FALSE(s.text_color.has_value());
    }

    const auto selected = ui::theme::tab_bar_style(light(), ui::theme::TabStatus::Selected);
    // A selected tab looks like a selected chip: the same 16 % tint of the surface and the same
    // label colours, the pale violet in the dark theme included. Change one and the other should
    // follow.
    EXPECT_EQ(selected.tab_background, ui::theme::mix(L().surface, L().primary, 0.16f));
    EXPECT_EQ(selected.label_color, L().primary);
    EXPECT_EQ(selected.icon_color, selected.label_color);
    EXPECT_EQ(ui::theme::tab_bar_style(dark(), ui::theme::TabStatus::Selected).label_color, ui::theme::Color::rgb(0.85f, 0.78f, 1.0f));
    EXPECT_EQ(ui::theme::tab_bar_style(dark(), ui::theme::TabStatus::Hovered).tab_background, D().surface_hover);
    const auto other = ui::theme::tab_bar_style(dark(), ui::theme::TabStatus::Other);
    // An idle tab has a transparent colour as its fill, unlike the bar, whose background is left
    // unset.
    EXPECT_EQ(other.tab_background, ui::theme::kTransparent);
    EXPECT_EQ(other.label_color, D().text_secondary);
    EXPECT_EQ(other.tab_radius, 6);
    EXPECT_EQ(other.icon_radius, 4);
    EXPECT_FALSE(other.bar_background.has_value());

    EXPECT_EQ(ui::theme::divider_style(light()), (ui::theme::RuleStyle{L().border, 0, true}));
}

// The focus ring stands out by 3:1 at least from every fill a focusable
// button can have, in both themes; where the accent does so it is kept.
TEST(FocusMark, RingStandsOutFromEveryButtonFill) {
    // Ties the library's own contrast_ratio to both ends of its scale before the loop relies on
    // it: black and white give (1 + 0.05) / (0 + 0.05) = 21, a colour against itself gives 1.
    EXPECT_NEAR(ui::theme::contrast_ratio(ui::theme::kBlack, ui::theme::kWhite), 21.0f, 0.01f);
    EXPECT_NEAR(ui::theme::contrast_ratio(D().accent, D().accent), 1.0f, 1e-4f);
    // Pointers, because a braced list of themes would copy them.
    for (const ui::theme::Theme* theme : {&dark(), &light()}) {
        const auto mark = ui::theme::focus_mark_style(*theme);
        for (auto fn : {ui::theme::primary_button_style, ui::theme::secondary_button_style, ui::theme::danger_text_button_style})
            for (auto status : kButtonStatuses) {
                const auto fill = fn(*theme, status).background;
                // With no fill there is nothing to measure the ring against.
                if (!fill) continue;
                const auto ring = ui::theme::focus_ring_over(mark, *fill);
                EXPECT_GE(ui::theme::contrast_ratio(ring, *fill), 3.0f) << int(status);
                // Keeps the fallback from being used too freely: a ring that always switched to
                // black or white could pass the check above, but the mark's own colour must stay
                // wherever it already reaches 3:1.
                if (ui::theme::contrast_ratio(mark.ring, *fill) >= 3.0f) EXPECT_EQ(ring, mark.ring);
            }
        // Over a see-through fill the ring is the mark's own.
        EXPECT_EQ(ui::theme::focus_ring_over(mark, ui::theme::kTransparent), mark.ring);
    }
}
