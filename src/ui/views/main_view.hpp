// The main window's view: the page that fills the window (workspace,
// environments, cookie manager, settings), the toolbar, the workspace area
// with the request tab strip and the active tab, and the toasts over
// everything.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

using AppElement = Element<Message>;

// The root view; `now` dates the toasts' fading.
AppElement view(const AppState& state);
AppElement view_at(const AppState& state, std::chrono::steady_clock::time_point now);

AppElement view_toolbar(const AppState& state);
AppElement view_notifications(const AppState& state, std::chrono::steady_clock::time_point now);
// The workspace area of the given size: the tool of `mode`.
AppElement view_workspace(const AppState& state, Size available);
// The strip of request tabs; it keeps the active tab's chip in view.
AppElement view_request_tab_strip(const AppState& state);
// The widget id of a tab's chip in the strip.
std::string request_tab_chip_id(const RequestTab& tab);

// True for a text of white space only.
bool text_is_blank(std::string_view text);

// The width of a request tab's side panel beside the editor: none below
// 820 (the panel alone), else 0.34 of the width held between 300 and 500.
std::optional<float> side_panel_width(float available_width);

}  // namespace corvane_client::ui::views
