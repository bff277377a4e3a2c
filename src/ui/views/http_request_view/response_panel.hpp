// The response panel of a request tab, below its response header line:
// the empty state, the sending line, the failure with Copy Error and
// Retry, and once a response is there the find bar over the Body, Headers
// and Timeline sub-tabs (the body preview or the image, the header table,
// the status, timing, size, URL, method and redirect chain).
#pragma once

#include <cstdint>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// `theme`: the theme index of the preview's colours.
Element<TabMessage> view_response_panel(const RequestTab& tab, std::uint8_t theme);

}  // namespace corvane_client::ui::views::http_request_view
