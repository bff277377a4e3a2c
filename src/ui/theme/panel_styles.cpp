/*
 * Builds the button records from the palette of the theme passed in. The plain functions work out
 * their colours at each call, while the two that return a ButtonStyleFn keep copies of the colours
 * given and can outlive the caller's values.
 */
#include "ui/theme/panel_styles.hpp"

namespace corvane_client::ui::theme {

ButtonStyle ghost_button_style(const Theme& theme, ButtonStatus) {
    return {std::nullopt, app_palette(theme).text_secondary, Border{kTransparent, 0, 0}};
}

ButtonStyle soft_button_style(const Theme& theme, ButtonStatus) {
    const auto p = app_palette(theme);
    return {p.surface_hover, p.text_secondary, Border{kTransparent, 0, 4}};
}

ButtonStyle accent_button_style(const Theme& theme, ButtonStatus) {
    // The accent is the palette's primary violet.
    return {app_palette(theme).primary, kWhite, Border{kTransparent, 0, 6}};
}

// The danger colour is kept in every status but Disabled, and the border is the same throughout,
// so the button does not change its outline.
ButtonStyle danger_button_style(const Theme& theme, ButtonStatus status) {
    const auto p = app_palette(theme);
    const Border border{p.border, 1, 6};
    switch (status) {
        case ButtonStatus::Hovered: return {p.surface_hover, p.danger, border};
        case ButtonStatus::Pressed: return {p.surface_active, p.danger, border};
        case ButtonStatus::Disabled: return {p.background, p.text_disabled, border};
        case ButtonStatus::Active: break;
    }
    return {p.surface, p.danger, border};
}

ButtonStyleFn danger_menu_item_style(Color background, Color border, Color text) {
    return [=](const Theme&, ButtonStatus) { return ButtonStyle{background, text, Border{border, 1, 4}}; };
}

// Only the text colour is frozen at creation; fill and border follow the theme of each call.
ButtonStyleFn row_action_button_style(Color text) {
    return [=](const Theme& theme, ButtonStatus) {
        const auto p = app_palette(theme);
        return ButtonStyle{p.surface_raised, text, Border{p.border, 1, 4}};
    };
}

}  // namespace corvane_client::ui::theme
