// The contrast ratio of two colours as WCAG 2 defines it (success
// criterion 1.4.3 and its definitions of relative luminance and contrast
// ratio): from 1 (the same luminance) to 21 (black on white). Alpha is
// not looked at: every colour measured here is opaque.
#pragma once

#include <algorithm>
#include <cmath>

#include "ui/theme/color.hpp"

namespace corvane_client::ui::theme::testing {

// At least this much for text of the usual sizes (WCAG 1.4.3, level AA).
inline constexpr double kTextContrast = 4.5;
// At least this much for large text and for what shows a control or its
// state, such as a focus border (WCAG 1.4.3 and 1.4.11, level AA).
inline constexpr double kLargeTextContrast = 3.0;

// The relative luminance of an sRGB colour.
inline double relative_luminance(const Color& c) {
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

inline double contrast_ratio(const Color& a, const Color& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace corvane_client::ui::theme::testing
