/*
 * Builds the two built-in colour themes as function-local statics, each made on the first call and
 * shared by reference from then on, so callers need not copy or free them.
 */
#include "ui/theme/theme.hpp"

namespace corvane_client::ui::theme {

const Theme& Theme::light() {
    // The fields are filled by position, so these values must keep the declaration order of Theme.
    static const Theme theme{
        "Light",
        Color::rgb(1, 1, 1),
        Color::rgb(0, 0, 0),
        Color::rgb(0.369f, 0.486f, 0.886f),
        Color::rgb(0.286f, 0.408f, 0.839f),
        Color::rgb(0.765f, 0.259f, 0.247f),
        Color::rgb(0.698f, 0.192f, 0.180f),
        Color::rgb(0.922f, 0.922f, 0.922f),
        Color::rgb(0.427f, 0.231f, 0.82f).with_alpha(0.3f),
    };
    return theme;
}

const Theme& Theme::dark() {
    static const Theme theme{
        "Dark",
        Color::rgb(0.1f, 0.1f, 0.14f),
        Color::rgb(0.92f, 0.92f, 0.94f),
        Color::rgb(0.369f, 0.486f, 0.886f),
        Color::rgb(0.455f, 0.561f, 0.925f),
        Color::rgb(0.765f, 0.259f, 0.247f),
        Color::rgb(0.831f, 0.353f, 0.341f),
        Color::rgb(0.2f, 0.2f, 0.24f),
        Color::rgb(0.55f, 0.36f, 0.85f).with_alpha(0.4f),
    };
    return theme;
}

}  // namespace corvane_client::ui::theme
