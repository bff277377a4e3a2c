// The application palette: the one fixed colour set that every view and
// style takes its colours from, in a dark and a light variant.
#pragma once

#include "ui/theme/color.hpp"
#include "ui/theme/theme.hpp"

namespace corvane_client::ui::theme {

struct AppPalette {
    Color background;             // window and page background, code editor background
    Color surface;                // panels, cards, inputs, pick lists, secondary buttons
    Color surface_raised;         // neutral pills, switched-off toggle track
    Color surface_hover;          // hovered buttons and chips
    Color surface_active;         // pressed buttons
    Color text;                   // body text, input values
    Color text_secondary;         // secondary text, unselected tab labels
    Color text_muted;             // placeholders
    Color text_disabled;          // text of disabled buttons
    Color border;                 // borders, dividers
    Color border_strong;          // hovered input borders, toggle track border
    Color accent;                 // focused or opened input borders
    Color primary;                // selected chips and tabs, switched-on toggle
    Color primary_hover;          // hovered switched-on toggle
    Color primary_soft;           // soft violet tint
    Color success;                // 2xx statuses
    Color success_soft;
    Color warning;                // 4xx statuses, warnings
    Color warning_soft;
    Color warning_bg;             // background of warning boxes and strips
    Color danger;                 // 5xx statuses, errors, destructive buttons
    Color danger_soft;
    Color info;                   // 3xx statuses, informational texts
    Color info_soft;
    Color tinted_surface;         // violet-tinted surface
    Color tinted_surface_strong;
    Color violet;
    Color pink;
    Color cyan;
    Color cyan_soft;
    Color orange;
    Color orange_soft;
    bool is_dark = false;
};

const AppPalette& dark_palette();
const AppPalette& light_palette();

// The dark set when the luminance of the theme's background is below 0.5,
// the light set otherwise (a luminance that is not a number included).
AppPalette app_palette(const Theme& theme);
// The palette of the window's dark-mode flag (for views outside a style).
inline AppPalette app_palette(bool dark_mode) { return app_palette(Theme::of(dark_mode)); }

}  // namespace corvane_client::ui::theme
