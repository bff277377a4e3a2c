// The Body tab of a request tab: the body type picker and, by type, the
// body editor with its Content-Type picker, the multipart fields (text or
// file) or the form URL-encoded fields.
#pragma once

#include <cstdint>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// `theme`: the theme index of the body editor's colours.
Element<TabMessage> view_body_tab(const RequestTab& tab, std::uint8_t theme);

}  // namespace corvane_client::ui::views::http_request_view
