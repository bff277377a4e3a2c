/*
 * Turns a theme and a widget status into the style records that the widgets are drawn from. Most
 * functions first fetch the palette of the theme and then fill a record, often through the small
 * helpers for borders, buttons and boxes at the top. Those that need more than theme and status
 * return a closure that owns copies of its arguments, so a value such as a count or an alpha stays
 * as it was when the closure was made. Some looks use fixed colours or the theme's own colours
 * instead of the palette, so they do not follow a palette change.
 */
#include "ui/theme/styles.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/theme/status_colors.hpp"

namespace corvane_client::ui::theme {

namespace {

// Shared by the palette buttons, inputs, editors and pick lists, so changing it moves them
// together; the radii written as plain numbers below stay as they are.
constexpr float kControlRadius = 6;

Border line(Color color, float radius) { return Border{color, 1, radius}; }
// Has no visible edge but still carries a radius, so that a fill can have round corners without a
// line around it.
Border no_border(float radius) { return Border{kTransparent, 0, radius}; }

// Takes the page background instead of the surface colour, so a disabled button looks flat. The
// caller passes the border, which keeps the outline the same as in the other statuses.
ButtonStyle disabled_button(const AppPalette& p, Border border) {
    return ButtonStyle{p.background, p.text_disabled, border};
}

// The surface, hover and pressed backgrounds shared by the palette buttons.
ButtonStyle surface_button(const AppPalette& p, ButtonStatus status, Color text) {
    const Border border = line(p.border, kControlRadius);
    switch (status) {
        case ButtonStatus::Active: return ButtonStyle{p.surface, text, border};
        case ButtonStatus::Hovered: return ButtonStyle{p.surface_hover, text, border};
        case ButtonStatus::Pressed: return ButtonStyle{p.surface_active, text, border};
        // Leaves the switch for the shared disabled look, which ignores the text colour passed in:
        // a danger button loses its red when disabled.
        case ButtonStatus::Disabled: break;
    }
    return disabled_button(p, border);
}

// The stronger colour marks hovering only; a pressed button looks like an active one. Disabled
// halves the alpha of fill and text, so an opaque colour ends at 0.5.
ButtonStyle builtin_button(Color base, Color strong, Color text, ButtonStatus status) {
    switch (status) {
        case ButtonStatus::Hovered: return ButtonStyle{strong, text, no_border(2)};
        case ButtonStatus::Disabled: return ButtonStyle{base.scale_alpha(0.5f), text.scale_alpha(0.5f), no_border(2)};
        case ButtonStatus::Active:
        case ButtonStatus::Pressed: break;
    }
    return ButtonStyle{base, text, no_border(2)};
}

// In the dark palette the primary violet on its own 16 % tint reaches a contrast of only about 3,
// so a paler violet is used there, which reaches about 8.6.
Color selected_tint_text(const AppPalette& p) { return p.is_dark ? Color::rgb(0.85f, 0.78f, 1.0f) : p.primary; }

// Focus wins over hovering: a focused field keeps the accent border while the pointer is on it. A
// disabled field has the same border as an idle one.
Color input_border(const AppPalette& p, InputStatus status) {
    switch (status) {
        case InputStatus::Hovered: return p.border_strong;
        case InputStatus::Focused:
        case InputStatus::FocusedHovered: return p.accent;
        case InputStatus::Active:
        case InputStatus::Disabled: break;
    }
    return p.border;
}

Color pick_list_border(const AppPalette& p, PickListStatus status) {
    switch (status) {
        case PickListStatus::Hovered: return p.border_strong;
        case PickListStatus::Opened: return p.accent;
        case PickListStatus::Active: break;
    }
    return p.border;
}

// Text and background have the same type, so swapping these two arguments compiles and silently
// exchanges the colours.
ContainerStyle box(std::optional<Color> text, std::optional<Color> background, Border border) {
    return ContainerStyle{text, background, border};
}

// Dark-mode tones: the class colour lightened by 23 %.
constexpr Color kSuccessTone = Color::rgb(0.384f, 0.7844f, 0.538f);
// Worked out by hand from the dark danger colour rgb(0.9, 0.3, 0.3), for green 0.3 + 0.7 * 0.23 =
// 0.461. The four tones equal what status_text_color gives for the matching status classes in the
// dark palette and must be recalculated when a base colour changes.
constexpr Color kDangerTone = Color::rgb(0.923f, 0.461f, 0.461f);
constexpr Color kWarningTone = Color::rgb(0.9615f, 0.8075f, 0.3455f);
constexpr Color kInfoTone = Color::rgb(0.461f, 0.692f, 0.9615f);

}  // namespace

// The tint is the accent at 16 % of its alpha, so the control's own face stays visible beneath it.
// The ring colour is a first choice that focus_ring_over may replace.
FocusMark focus_mark_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return FocusMark{p.accent, 2, p.accent.scale_alpha(0.16f)};
}

namespace {
// Undoes the sRGB curve, because luminance has to be summed from linear light: a stored 0.5 is
// only about 0.214. Very dark values lie on the straight part of the curve.
float linear_channel(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float relative_luminance(Color c) {
    return 0.2126f * linear_channel(c.r) + 0.7152f * linear_channel(c.g) + 0.0722f * linear_channel(c.b);
}
}  // namespace

// The contrast ratio of WCAG, from 1 for equal colours to 21 for black on white (1.05 / 0.05).
// Taking the larger luminance first makes the argument order irrelevant, and the 0.05 keeps the
// divisor above zero for black. Alpha is ignored.
float contrast_ratio(Color a, Color b) {
    const float la = relative_luminance(a);
    const float lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color focus_ring_over(const FocusMark& mark, Color fill) {
    // A fill below half alpha mostly shows what lies under it, so its own colour says little about
    // contrast and the ring is kept. Otherwise the ring has to reach 3 to 1.
    if (fill.a < 0.5f || contrast_ratio(mark.ring, fill) >= 3.0f) return mark.ring;
    // The contrasts of white and black against one fill multiply to 21, so the better of them is
    // at least about 4.58. On the primary button's violet the dark accent reaches only about 1.5,
    // white about 6.8 and black about 3.1, so the ring turns white.
    return contrast_ratio(kWhite, fill) >= contrast_ratio(kBlack, fill) ? kWhite : kBlack;
}

// The three enabled fills are fixed and the same in both themes, lighter on hover and darker when
// pressed; they are not the palette's primary colour. Only the disabled look depends on the theme.
ButtonStyle primary_button_style(const Theme& theme, ButtonStatus status) {
    const auto p = app_palette(theme);
    switch (status) {
        case ButtonStatus::Active: return ButtonStyle{Color::rgb(0.37f, 0.27f, 0.76f), kWhite, no_border(kControlRadius)};
        case ButtonStatus::Hovered: return ButtonStyle{Color::rgb(0.45f, 0.33f, 0.84f), kWhite, no_border(kControlRadius)};
        case ButtonStatus::Pressed: return ButtonStyle{Color::rgb(0.30f, 0.21f, 0.67f), kWhite, no_border(kControlRadius)};
        case ButtonStatus::Disabled: break;
    }
    return disabled_button(p, line(p.border, kControlRadius));
}

ButtonStyle secondary_button_style(const Theme& theme, ButtonStatus status) {
    const auto p = app_palette(theme);
    return surface_button(p, status, p.text);
}

ButtonStyle danger_text_button_style(const Theme& theme, ButtonStatus status) {
    const auto p = app_palette(theme);
    return surface_button(p, status, p.danger);
}

// Selection is tested before the status, so a selected chip looks the same when hovered, pressed
// or disabled.
ButtonStyleFn chip_button_style(bool selected) {
    return [selected](const Theme& theme, ButtonStatus status) {
        const auto p = app_palette(theme);
        if (selected)
            return ButtonStyle{mix(p.surface, p.primary, 0.16f), selected_tint_text(p),
                               line(mix(p.border, p.primary, 0.5f), kControlRadius)};
        // An idle chip has neither fill nor edge; the surface look with its 1 px border appears
        // only in the other statuses.
        if (status == ButtonStatus::Active) return ButtonStyle{std::nullopt, p.text, no_border(kControlRadius)};
        return surface_button(p, status, p.text);
    };
}

// The closure owns the method text, so the caller's string may be gone when the style is drawn.
ButtonStyleFn method_filter_chip_style(std::string method, bool selected) {
    return [method = std::move(method), selected](const Theme& theme, ButtonStatus) {
        const auto p = app_palette(theme);
        const Color color = method_badge_color(p.is_dark, method);
        // Selecting a chip moves the method colour from the text to the border and gives the text
        // the normal colour, on the tinted badge fill.
        if (selected) return ButtonStyle{method_badge_background(p, method), p.text, line(color, 4)};
        return ButtonStyle{p.background, color, line(p.border, 4)};
    };
}

// The rows' texts in the palette's text colour, not black: black rows
// would vanish on the dark theme's surfaces.
ButtonStyle transparent_button_style(const Theme& theme, ButtonStatus) {
    return ButtonStyle{std::nullopt, app_palette(theme).text, no_border(0)};
}

// The fill has 20 % of the primary's alpha, so whatever lies behind the row still shows through.
ButtonStyle highlighted_row_button_style(const Theme& theme, ButtonStatus) {
    const auto p = app_palette(theme);
    return ButtonStyle{p.primary.scale_alpha(0.2f), p.text, no_border(0)};
}

// The colours are frozen at creation and neither theme nor status is read, so after a theme switch
// the caller has to build a new style. The same holds for the three functions that follow.
ButtonStyleFn colored_button_style(Color background, Color text, Color border) {
    return [=](const Theme&, ButtonStatus) { return ButtonStyle{background, text, line(border, 4)}; };
}

ButtonStyleFn action_button_style(Color background, Color border) {
    return [=](const Theme&, ButtonStatus) { return ButtonStyle{background, kBlack, line(border, 6)}; };
}

// The foreground serves as both text and border colour.
ButtonStyleFn two_tone_button_style(Color background, Color foreground) {
    return [=](const Theme&, ButtonStatus) { return ButtonStyle{background, foreground, line(foreground, 4)}; };
}

// The count is copied as well: when it changes between zero and non-zero, the text colour follows
// only in a newly made style.
ButtonStyleFn count_button_style(Color background, Color border, Color active_text, Color idle_text,
                                 std::size_t count) {
    return [=](const Theme&, ButtonStatus) {
        return ButtonStyle{background, count != 0 ? active_text : idle_text, line(border, 4)};
    };
}

// Takes the theme's own primary pair rather than the palette's, so a custom theme shows its own
// colours here.
ButtonStyle builtin_primary_button_style(const Theme& theme, ButtonStatus status) {
    return builtin_button(theme.primary, theme.primary_strong, kWhite, status);
}

ButtonStyle builtin_danger_button_style(const Theme& theme, ButtonStatus status) {
    return builtin_button(theme.danger, theme.danger_strong, kWhite, status);
}

ContainerStyle page_style(const Theme& theme) { return box(std::nullopt, app_palette(theme).background, no_border(0)); }
// Delegates to the page style, so the header cannot drift from the page colour.
ContainerStyle header_bar_style(const Theme& theme) { return page_style(theme); }
ContainerStyle surface_style(const Theme& theme) { return box(std::nullopt, app_palette(theme).surface, no_border(0)); }

ContainerStyle panel_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return box(std::nullopt, p.surface, line(p.border, 8));
}

ContainerStyle tooltip_style(const Theme& theme) { return panel_style(theme); }

ContainerStyle info_note_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return box(p.text, p.info_soft, no_border(0));
}

// Sets no text colour, so the content inherits one, whereas warning_strip_style colours its text
// with the warning colour.
ContainerStyle warning_box_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return box(std::nullopt, p.warning_bg, line(p.warning, 4));
}

ContainerStyle warning_strip_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return box(p.warning, p.warning_bg, no_border(0));
}

ContainerStyle muted_pill_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return box(p.text_secondary, p.surface_raised, no_border(4));
}

// Fixed red and white in both themes.
ContainerStyle danger_banner_style(const Theme&) { return box(kWhite, Color::rgb(0.8f, 0.2f, 0.2f), no_border(0)); }

// The red has an alpha of 0.1, so the box takes on the brightness of what lies behind it and fits
// both themes with one value.
ContainerStyle error_box_style(const Theme&) {
    return box(std::nullopt, Color::rgba(0.8f, 0.1f, 0.1f, 0.1f), no_border(4));
}

ContainerStyle dark_info_panel_style(const Theme&) {
    return box(std::nullopt, Color::rgb(0.12f, 0.15f, 0.22f), line(Color::rgb(0.2f, 0.3f, 0.5f), 4));
}

ContainerStyle amber_note_style(const Theme&) {
    return box(std::nullopt, Color::rgba(1.0f, 0.8f, 0.0f, 0.15f), line(Color::rgba(1.0f, 0.8f, 0.0f, 0.4f), 4));
}

// Uses the background exactly as the theme gives it, whereas page_style takes that of the dark or
// light palette. The two differ for a theme with a background of its own.
ContainerStyle theme_background_style(const Theme& theme) { return box(std::nullopt, theme.background, no_border(0)); }
// Carries nothing but the radius: no fill, no text colour and no edge.
ContainerStyle rounded_clip_style(const Theme&) { return box(std::nullopt, std::nullopt, no_border(4)); }
ContainerStyle builtin_rounded_box_style(const Theme& theme) { return box(theme.text, theme.weak_background, no_border(2)); }

ContainerStyle empty_state_style(const Theme& theme) {
    return box(app_palette(theme).text_secondary, std::nullopt, no_border(0));
}

// In the dark theme the text takes the lightened warning tone instead of the palette's warning
// colour, for more contrast with the dark strip behind it.
ContainerStyle warning_banner_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return box(p.is_dark ? kWarningTone : p.warning, p.warning_bg, no_border(6));
}

// Border and fill come from the one colour, the border at twice the fill's alpha. The factors
// multiply the alpha given: a colour with alpha 0.5 ends at 0.075 for the fill and 0.15 for the
// border.
ContainerStyleFn tinted_box_style(Color color) {
    return [color](const Theme&) { return box(std::nullopt, color.scale_alpha(0.15f), line(color.scale_alpha(0.3f), 4)); };
}

ContainerStyleFn outlined_box_style(Color background, Color border, float radius) {
    return [=](const Theme&) { return box(std::nullopt, background, line(border, radius)); };
}

ContainerStyleFn filled_box_style(Color background, float radius) {
    return [=](const Theme&) { return box(std::nullopt, background, no_border(radius)); };
}

ContainerStyleFn runner_panel_style(Color background, Color border) {
    return [=](const Theme&) { return box(std::nullopt, background, line(border, 6)); };
}

// The colours are fixed rather than taken from the palette, so a toast kind looks the same in both
// themes.
Color toast_kind_color(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success: return Color::rgb(0.2f, 0.7f, 0.3f);
        case ToastKind::Error: return Color::rgb(0.8f, 0.2f, 0.2f);
        case ToastKind::Warning: return Color::rgb(0.8f, 0.7f, 0.1f);
        case ToastKind::Info: break;
    }
    return Color::rgb(0.2f, 0.5f, 0.8f);
}

// The alpha replaces that of both colours instead of multiplying it, so fill and border fade in
// step. It is fixed in the closure, so each step of a fade needs a new style. The text is not
// covered, since no text colour is set.
ContainerStyleFn toast_card_style(ToastKind kind, Color background, float alpha) {
    return [=](const Theme&) {
        return box(std::nullopt, background.with_alpha(alpha), line(toast_kind_color(kind).with_alpha(alpha), 8));
    };
}

// Text and fill are worked out from the same palette and status, so the two cannot end up in
// different classes or themes.
ContainerStyleFn status_badge_style(std::uint16_t status) {
    return [status](const Theme& theme) {
        const auto p = app_palette(theme);
        return box(status_text_color(p, status), status_badge_color(p, status), no_border(4));
    };
}

ContainerStyleFn connection_state_pill_style(ConnectionTone tone) {
    return [tone](const Theme& theme) {
        const auto p = app_palette(theme);
        // Neutral is settled first for both themes, which leaves three tones for the choices
        // below; whatever is not Success or Danger there counts as a warning.
        if (tone == ConnectionTone::Neutral) return box(p.text_secondary, p.surface_raised, no_border(6));
        if (p.is_dark) {
            const Color text = tone == ConnectionTone::Success  ? kSuccessTone
                               : tone == ConnectionTone::Danger ? kDangerTone
                                                                : kWarningTone;
            // The same 15 % blend as for status badges: success gives red 0.1 + (0.384 - 0.1) *
            // 0.15 = 0.143, the value of a 200 badge. The alpha is set back to that of the
            // background.
            const Color bg = mix(p.background, text, 0.15f).with_alpha(p.background.a);
            return box(text, bg, no_border(6));
        }
        const Color text = tone == ConnectionTone::Success  ? p.success
                           : tone == ConnectionTone::Danger ? p.danger
                                                            : p.warning;
        // The light fill is the text colour moved 90 % toward white, for success red 0.09 to
        // 0.909.
        return box(text, lighten(text, 0.9f), no_border(6));
    };
}

TextStyleFn status_text_style(std::uint16_t status) {
    return [status](const Theme& theme) { return TextStyle{status_text_color(app_palette(theme), status)}; };
}

TextStyleFn method_text_style(std::string method) {
    return [method = std::move(method)](const Theme& theme) {
        return TextStyle{method_badge_color(app_palette(theme).is_dark, method)};
    };
}

// The name has to be in capitals, because the method table is compared exactly.
TextStyle post_method_text_style(const Theme& theme) {
    return TextStyle{method_badge_color(app_palette(theme).is_dark, "POST")};
}

TextStyle danger_text_style(const Theme& theme) { return TextStyle{app_palette(theme).danger}; }

TextStyle secondary_text_style(const Theme& theme) { return TextStyle{app_palette(theme).text_secondary}; }

// Differs from danger_text_style only in the dark theme, where the lightened tone is used.
TextStyle danger_tone_text_style(const Theme& theme) {
    const auto p = app_palette(theme);
    return TextStyle{p.is_dark ? kDangerTone : p.danger};
}

TextStyleFn success_or_info_text_style(bool success) {
    return [success](const Theme& theme) {
        const auto p = app_palette(theme);
        return TextStyle{success ? p.success : p.info};
    };
}

// Here true selects the info colour, whereas in success_or_info_text_style true selects success.
// This one also uses the lightened tones in the dark theme.
TextStyleFn info_or_success_tone_text_style(bool info) {
    return [info](const Theme& theme) {
        const auto p = app_palette(theme);
        if (info) return TextStyle{p.is_dark ? kInfoTone : p.info};
        return TextStyle{p.is_dark ? kSuccessTone : p.success};
    };
}

TextInputStyle text_input_style(const Theme& theme, InputStatus status) {
    const auto p = app_palette(theme);
    // Filled by position: background, border, icon, placeholder, value, selection. The selection
    // colour comes from the theme itself, as the palette has none.
    return TextInputStyle{p.surface,    line(input_border(p, status), kControlRadius), p.text_secondary,
                          p.text_muted, p.text,                                         theme.selection};
}

TextInputStyleFn colored_text_input_style(Color background, Color border, Color focus, Color icon,
                                          Color placeholder, Color value, Color selection) {
    return [=](const Theme&, InputStatus status) {
        // Both focused statuses get the focus border; hovered and disabled inputs look like idle
        // ones.
        const bool focused = status == InputStatus::Focused || status == InputStatus::FocusedHovered;
        return TextInputStyle{background, line(focused ? focus : border, kControlRadius), icon, placeholder, value,
                              selection};
    };
}

// Unlike a text input, an editor is filled with the page background rather than the surface
// colour.
EditorStyle text_editor_style(const Theme& theme, InputStatus status) {
    const auto p = app_palette(theme);
    return EditorStyle{p.background, line(input_border(p, status), kControlRadius), p.text_muted, p.text,
                       theme.selection};
}

// The window's theme is ignored: the colours follow the syntax theme, so that dark syntax colours
// keep a dark background even in a light window.
EditorStyleFn code_editor_style(bool light_syntax_theme) {
    return [light_syntax_theme](const Theme&, InputStatus status) {
        const AppPalette& p = light_syntax_theme ? light_palette() : dark_palette();
        // The selection has to come from the same variant as the background and text, or selected
        // code could become hard to read.
        const Theme& base = light_syntax_theme ? Theme::light() : Theme::dark();
        return EditorStyle{p.background, line(input_border(p, status), kControlRadius), p.text_muted, p.text,
                           base.selection};
    };
}

PickListStyle pick_list_style(const Theme& theme, PickListStatus status) {
    const auto p = app_palette(theme);
    return PickListStyle{p.surface, p.text, p.text_muted, p.text_secondary,
                         line(pick_list_border(p, status), kControlRadius)};
}

// Fill and text follow the method and the theme; only the border reacts to the status.
PickListStyleFn method_pick_list_style(std::string method) {
    return [method = std::move(method)](const Theme& theme, PickListStatus status) {
        const auto p = app_palette(theme);
        return PickListStyle{method_badge_background(p, method), method_badge_color(p.is_dark, method), p.text_muted,
                             p.text_secondary, line(pick_list_border(p, status), kControlRadius)};
    };
}

ToggleStyle toggle_style(const Theme& theme, ToggleStatus status, bool is_on) {
    const auto p = app_palette(theme);
    // Fields not set below keep their defaults: no border on the knob, no text colour and a fully
    // rounded track.
    ToggleStyle style;
    style.background_border_width = 1;
    // Holds for Active and Hovered; the Disabled case replaces it, so this has to stay before the
    // switch.
    style.background_border_color = p.border_strong;
    style.padding_ratio = 0.1f;
    switch (status) {
        case ToggleStatus::Active:
            style.background = is_on ? p.primary : p.surface_raised;
            style.foreground = is_on ? kWhite : p.text_secondary;
            break;
        case ToggleStatus::Hovered:
            style.background = is_on ? p.primary_hover : p.surface_active;
            style.foreground = is_on ? kWhite : p.text;
            break;
        case ToggleStatus::Disabled:  // the toolkit's own disabled look: faded
            // Halves the alpha of the colour chosen for the on or off state, so a disabled toggle
            // still shows which way it is set.
            style.background = (is_on ? p.primary : p.surface_raised).scale_alpha(0.5f);
            style.foreground = (is_on ? kWhite : p.text_disabled).scale_alpha(0.5f);
            style.background_border_color = p.border;
            break;
    }
    return style;
}

RuleStyle divider_style(const Theme& theme) { return RuleStyle{app_palette(theme).border, 0, true}; }

// Only the tab's own fields are set; the bar background and bar border stay empty, and the border
// widths stay 0.
TabBarStyle tab_bar_style(const Theme& theme, TabStatus status) {
    const auto p = app_palette(theme);
    TabBarStyle style;
    style.tab_radius = 6;
    style.icon_background = kTransparent;
    style.icon_radius = 4;
    switch (status) {
        case TabStatus::Selected:
            // The same 16 % blend and text colour as a selected chip, so selected tabs and chips
            // match.
            style.tab_background = mix(p.surface, p.primary, 0.16f);
            style.label_color = selected_tint_text(p);
            break;
        case TabStatus::Hovered:
            style.tab_background = p.surface_hover;
            style.label_color = p.text;
            break;
        case TabStatus::Other:
            // The bar behind shows through an unselected tab.
            style.tab_background = kTransparent;
            style.label_color = p.text_secondary;
            break;
    }
    // Has to follow the switch, which sets the label colour; placed before it, the icon would get
    // the default opaque black.
    style.icon_color = style.label_color;
    return style;
}

}  // namespace corvane_client::ui::theme
