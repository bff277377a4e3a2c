// The side panel of a request tab: the code snippet of the request in the
// language chosen, with Copy code, or the cURL import pane (the command
// box, and the confirmation before a command reads local files).
#pragma once

#include <cstdint>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// `theme`: the theme index of the snippet's colours.
Element<TabMessage> view_curl_import_dialog(const RequestTab& tab, std::uint8_t theme);

}  // namespace corvane_client::ui::views::http_request_view
