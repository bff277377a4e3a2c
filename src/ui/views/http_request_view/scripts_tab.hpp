// The Scripts tab of a request tab: the Pre-request, Post-response and
// Output sub-tabs with the buttons that copy, paste and save the scripts,
// and the short reference of the script API below.
#pragma once

#include <cstdint>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// `theme`: the theme index of the script editors' colours.
Element<TabMessage> view_scripts_tab(const RequestTab& tab, std::uint8_t theme);

}  // namespace corvane_client::ui::views::http_request_view
