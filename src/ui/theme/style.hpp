// Style records of the widgets and the statuses their style functions are
// called with. A style function takes the theme (and the status, for
// interactive widgets) and returns the record; the renderer calls it for
// every status it needs and re-applies a look only when a record changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ui/theme/color.hpp"
#include "ui/theme/theme.hpp"

namespace corvane_client::ui::theme {

struct Border {
    Color color = kTransparent;
    float width = 0;
    float radius = 0;
    friend bool operator==(const Border&, const Border&) = default;
};

enum class ButtonStatus : std::uint8_t { Active, Hovered, Pressed, Disabled };
enum class InputStatus : std::uint8_t { Active, Hovered, Focused, FocusedHovered, Disabled };
enum class PickListStatus : std::uint8_t { Active, Hovered, Opened };
enum class ToggleStatus : std::uint8_t { Active, Hovered, Disabled };
enum class TabStatus : std::uint8_t { Selected, Hovered, Other };

struct ButtonStyle {
    std::optional<Color> background;  // none: transparent
    Color text_color = kBlack;
    Border border;
    friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

struct ContainerStyle {
    std::optional<Color> text_color;  // none: inherited
    std::optional<Color> background;  // none: transparent
    Border border;
    friend bool operator==(const ContainerStyle&, const ContainerStyle&) = default;
};

struct TextStyle {
    std::optional<Color> color;  // none: inherited
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextInputStyle {
    Color background;
    Border border;
    Color icon;
    Color placeholder;
    Color value;
    Color selection;
    friend bool operator==(const TextInputStyle&, const TextInputStyle&) = default;
};

struct EditorStyle {
    Color background;
    Border border;
    Color placeholder;
    Color value;
    Color selection;
    friend bool operator==(const EditorStyle&, const EditorStyle&) = default;
};

struct PickListStyle {
    Color background;
    Color text_color;
    Color placeholder_color;
    Color handle_color;  // the arrow
    Border border;
    friend bool operator==(const PickListStyle&, const PickListStyle&) = default;
};

struct ToggleStyle {
    Color background;  // the track
    float background_border_width = 0;
    Color background_border_color = kTransparent;
    Color foreground;  // the knob
    float foreground_border_width = 0;
    Color foreground_border_color = kTransparent;
    std::optional<Color> text_color;
    std::optional<float> border_radius;  // none: fully rounded
    float padding_ratio = 0.1f;          // space around the knob relative to the track height
    friend bool operator==(const ToggleStyle&, const ToggleStyle&) = default;
};

struct RuleStyle {
    Color color;
    float radius = 0;
    bool full = true;  // fills the whole length
    friend bool operator==(const RuleStyle&, const RuleStyle&) = default;
};

struct TabBarStyle {
    std::optional<Color> bar_background;
    std::optional<Color> bar_border_color;
    float bar_border_width = 0;
    Color tab_background;
    Color tab_border_color = kTransparent;
    float tab_border_width = 0;
    float tab_radius = 0;
    Color icon_color;
    Color icon_background = kTransparent;
    float icon_radius = 0;
    Color label_color;
    friend bool operator==(const TabBarStyle&, const TabBarStyle&) = default;
};

// The mark of the control that has the keyboard focus: a ring of `width`
// drawn inside the control's edge, over a tint of its whole face.
struct FocusMark {
    Color ring;
    float width = 2;
    Color tint = kTransparent;
    friend bool operator==(const FocusMark&, const FocusMark&) = default;
};

using ButtonStyleFn = std::function<ButtonStyle(const Theme&, ButtonStatus)>;
using ContainerStyleFn = std::function<ContainerStyle(const Theme&)>;
using TextStyleFn = std::function<TextStyle(const Theme&)>;
using TextInputStyleFn = std::function<TextInputStyle(const Theme&, InputStatus)>;
using EditorStyleFn = std::function<EditorStyle(const Theme&, InputStatus)>;
using PickListStyleFn = std::function<PickListStyle(const Theme&, PickListStatus)>;
using ToggleStyleFn = std::function<ToggleStyle(const Theme&, ToggleStatus, bool is_on)>;
using RuleStyleFn = std::function<RuleStyle(const Theme&)>;
using TabBarStyleFn = std::function<TabBarStyle(const Theme&, TabStatus)>;

}  // namespace corvane_client::ui::theme
