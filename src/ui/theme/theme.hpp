// The toolkit's colour themes. The window uses the built-in light theme
// while dark mode is off and the built-in dark theme while it is on; views
// never read these colours directly but derive the application palette
// (palette.hpp) from the theme that a style function is handed.
#pragma once

#include <string>

#include "ui/theme/color.hpp"

namespace corvane_client::ui::theme {

struct Theme {
    std::string name;
    Color background;       // the base background; its luminance picks the palette set
    Color text;             // default text colour
    Color primary;          // built-in primary buttons
    Color primary_strong;   // hovered built-in primary buttons
    Color danger;           // built-in danger buttons
    Color danger_strong;
    Color weak_background;  // built-in rounded box
    Color selection;        // default selection colour of inputs and editors

    static const Theme& light();
    static const Theme& dark();
    // The built-in theme of the window's dark-mode flag.
    static const Theme& of(bool dark_mode) { return dark_mode ? dark() : light(); }
};

}  // namespace corvane_client::ui::theme
