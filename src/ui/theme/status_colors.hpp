// Colours of HTTP methods and response statuses (badges, labels, texts).
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/theme/color.hpp"
#include "ui/theme/palette.hpp"

namespace corvane_client::ui::theme {

// Text colour of a method label; the method is compared exactly
// ("get" is not "GET"); HEAD, TRACE and any other text are neutral grey.
Color method_badge_color(bool is_dark, std::string_view method);
Color method_badge_background(const AppPalette& palette, std::string_view method);
// Status classes: 200-299, 300-399, 400-499, 500-599, anything else neutral.
Color status_text_color(const AppPalette& palette, std::uint16_t status);
Color status_badge_color(const AppPalette& palette, std::uint16_t status);

}  // namespace corvane_client::ui::theme
