// The button looks of the assistant panel (ghost, soft, accent and danger)
// and of the collections sidebar (its context menus' "Delete" entry and the
// small buttons of its tree rows). Colours come from the application
// palette of the theme each call gets, so a theme switch recolours them at
// the next redraw; the accent style's white text is the one fixed colour.
// None of them casts a shadow.
#pragma once

#include "ui/theme/palette.hpp"
#include "ui/theme/style.hpp"

namespace corvane_client::ui::theme {

// No fill, no border, secondary text ("Copy" under an answer, "Cancel" of
// the provider form).
ButtonStyle ghost_button_style(const Theme& theme, ButtonStatus status);
// Hover-surface fill, secondary text, radius 4 (the quick actions).
ButtonStyle soft_button_style(const Theme& theme, ButtonStatus status);
// Accent fill, white text in both themes, radius 6 ("Open request").
ButtonStyle accent_button_style(const Theme& theme, ButtonStatus status);
// Danger text on the surface, hover or pressed surface by status; disabled:
// faint text on the background. 1 px border, radius 6 ("Stop", "Remove").
ButtonStyle danger_button_style(const Theme& theme, ButtonStatus status);
// The menu's "Delete": the colours given when the menu is built, in every
// theme and status; 1 px border, radius 4.
ButtonStyleFn danger_menu_item_style(Color background, Color border, Color text);
// A tree row's small button: raised surface and border of the theme, the
// text colour given; 1 px border, radius 4; the same in every status.
ButtonStyleFn row_action_button_style(Color text);

}  // namespace corvane_client::ui::theme
