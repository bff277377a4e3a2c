// The looks of Qt's own controls (line edits, the code editor, pick lists,
// tab bars): a style record resolved for every status the control has,
// and the style sheet made from those records.
#pragma once

#include <array>
#include <cstddef>
#include <variant>

#include <QString>

#include "ui/theme/style.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

inline constexpr std::array<ButtonStatus, 4> kButtonStatuses{ButtonStatus::Active, ButtonStatus::Hovered,
                                                             ButtonStatus::Pressed, ButtonStatus::Disabled};
inline constexpr std::array<InputStatus, 5> kInputStatuses{InputStatus::Active, InputStatus::Hovered,
                                                           InputStatus::Focused, InputStatus::FocusedHovered,
                                                           InputStatus::Disabled};
inline constexpr std::array<PickListStatus, 3> kPickStatuses{PickListStatus::Active, PickListStatus::Hovered,
                                                             PickListStatus::Opened};
inline constexpr std::array<TabStatus, 3> kTabStatuses{TabStatus::Selected, TabStatus::Hovered, TabStatus::Other};

// The node's style function (`fallback` when it has none of type Fn),
// asked for each of the statuses.
template <class Fn, class Fallback, class Status, std::size_t N>
auto styles_for(const Node& node, const Theme& theme, const std::array<Status, N>& statuses, const Fallback& fallback) {
    using Style = decltype(fallback(theme, statuses[0]));
    std::array<Style, N> out;
    const auto* fn = std::get_if<Fn>(&node.style);
    for (std::size_t i = 0; i < N; ++i) out[i] = fn ? (*fn)(theme, statuses[i]) : fallback(theme, statuses[i]);
    return out;
}

// In the order of kInputStatuses.
QString input_sheet(const std::array<TextInputStyle, 5>& s, const Padding& pad);
QString editor_sheet(const std::array<EditorStyle, 5>& s);
// In the order of kPickStatuses; the focused control wears the focus mark's ring.
QString pick_sheet(const std::array<PickListStyle, 3>& s, const FocusMark& focus, const Padding& pad);
// In the order of kTabStatuses; the current tab of a focused bar wears the ring.
QString tab_sheet(const std::array<TabBarStyle, 3>& s, const FocusMark& focus, const Padding& pad, float spacing);

}  // namespace corvane_client::ui::qt
