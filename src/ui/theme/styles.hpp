// The shared widget styles of the window. Every colour comes from the
// application palette of the theme a style is called with (except the few
// fixed colours named below), so switching dark mode recolours everything
// at the next redraw. Styles that capture a value are factories returning
// the style function; the others are plain functions usable as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/theme/palette.hpp"
#include "ui/theme/style.hpp"

namespace corvane_client::ui::theme {

// The focus mark of every control that the keyboard reaches (buttons,
// chips, menu entries, switches, check boxes, pick lists, tab bars): a
// 2 px ring in the accent colour over a light accent tint, clear on the
// surfaces of both themes; over a fill it does not stand out from (the
// violet of primary buttons) the ring is drawn as `focus_ring_over` says.
FocusMark focus_mark_style(const Theme& theme);
// The contrast ratio of two opaque colours by their relative luminance
// (1 for equal colours, 21 for black on white).
float contrast_ratio(Color a, Color b);
// The ring colour of `mark` drawn over `fill`: its own where it stands out
// from an opaque fill by at least 3:1, else white or black, whichever
// stands out more (a see-through fill keeps the mark's colour).
Color focus_ring_over(const FocusMark& mark, Color fill);

// Buttons.
ButtonStyle primary_button_style(const Theme& theme, ButtonStatus status);
ButtonStyle secondary_button_style(const Theme& theme, ButtonStatus status);
// The key/value editor's add and remove buttons: the secondary look.
inline ButtonStyle plain_button_style(const Theme& theme, ButtonStatus status) {
    return secondary_button_style(theme, status);
}
ButtonStyle danger_text_button_style(const Theme& theme, ButtonStatus status);
ButtonStyleFn chip_button_style(bool selected);
ButtonStyleFn method_filter_chip_style(std::string method, bool selected);
ButtonStyle transparent_button_style(const Theme& theme, ButtonStatus status);
ButtonStyle highlighted_row_button_style(const Theme& theme, ButtonStatus status);
// Colours chosen by the view, the same in every status.
ButtonStyleFn colored_button_style(Color background, Color text, Color border);  // 1 px, radius 4
ButtonStyleFn action_button_style(Color background, Color border);                // black text, radius 6
ButtonStyleFn two_tone_button_style(Color background, Color foreground);         // text and border, radius 4
// Text in `active_text` while `count` is non-zero, else in `idle_text`.
ButtonStyleFn count_button_style(Color background, Color border, Color active_text, Color idle_text,
                                 std::size_t count);
// The toolkit's own buttons (theme colours, radius 2); buttons without a
// style of their own get the primary one.
ButtonStyle builtin_primary_button_style(const Theme& theme, ButtonStatus status);
ButtonStyle builtin_danger_button_style(const Theme& theme, ButtonStatus status);

// Containers.
ContainerStyle page_style(const Theme& theme);
ContainerStyle header_bar_style(const Theme& theme);
ContainerStyle surface_style(const Theme& theme);
ContainerStyle panel_style(const Theme& theme);
ContainerStyle tooltip_style(const Theme& theme);
ContainerStyle info_note_style(const Theme& theme);
ContainerStyle warning_box_style(const Theme& theme);
ContainerStyle warning_strip_style(const Theme& theme);
ContainerStyle muted_pill_style(const Theme& theme);
ContainerStyle danger_banner_style(const Theme& theme);
ContainerStyle error_box_style(const Theme& theme);
ContainerStyle dark_info_panel_style(const Theme& theme);
ContainerStyle amber_note_style(const Theme& theme);
ContainerStyle theme_background_style(const Theme& theme);
ContainerStyle rounded_clip_style(const Theme& theme);
ContainerStyle builtin_rounded_box_style(const Theme& theme);
ContainerStyle empty_state_style(const Theme& theme);
ContainerStyle warning_banner_style(const Theme& theme);
ContainerStyleFn tinted_box_style(Color color);
ContainerStyleFn outlined_box_style(Color background, Color border, float radius);
ContainerStyleFn filled_box_style(Color background, float radius);
ContainerStyleFn runner_panel_style(Color background, Color border);

enum class ToastKind : std::uint8_t { Success, Error, Warning, Info };
// The fixed colour of a toast kind (icon and border).
Color toast_kind_color(ToastKind kind);
ContainerStyleFn toast_card_style(ToastKind kind, Color background, float alpha);
ContainerStyleFn status_badge_style(std::uint16_t status);

// The tone classes of a connection state pill: the view maps its states
// (disconnected: Neutral, connected: Success, failed: Danger, connecting
// and reconnecting: Warning).
enum class ConnectionTone : std::uint8_t { Neutral, Success, Danger, Warning };
ContainerStyleFn connection_state_pill_style(ConnectionTone tone);

// Texts.
TextStyleFn status_text_style(std::uint16_t status);
TextStyleFn method_text_style(std::string method);
TextStyle post_method_text_style(const Theme& theme);
TextStyle danger_text_style(const Theme& theme);
// Captions, counts and other secondary texts: the palette's `text_secondary`.
TextStyle secondary_text_style(const Theme& theme);
TextStyle danger_tone_text_style(const Theme& theme);
TextStyleFn success_or_info_text_style(bool success);
TextStyleFn info_or_success_tone_text_style(bool info);

// Inputs and selectors.
TextInputStyle text_input_style(const Theme& theme, InputStatus status);
// The key/value editor's inputs: the text input look.
inline TextInputStyle field_input_style(const Theme& theme, InputStatus status) {
    return text_input_style(theme, status);
}
TextInputStyleFn colored_text_input_style(Color background, Color border, Color focus, Color icon,
                                          Color placeholder, Color value, Color selection);
EditorStyle text_editor_style(const Theme& theme, InputStatus status);
// Follows the lightness of the syntax theme, not the window's dark mode.
EditorStyleFn code_editor_style(bool light_syntax_theme);
PickListStyle pick_list_style(const Theme& theme, PickListStatus status);
PickListStyleFn method_pick_list_style(std::string method);
ToggleStyle toggle_style(const Theme& theme, ToggleStatus status, bool is_on);
RuleStyle divider_style(const Theme& theme);
TabBarStyle tab_bar_style(const Theme& theme, TabStatus status);

}  // namespace corvane_client::ui::theme
