// The Settings tab of a request tab: the per-request network overrides
// (timeout and redirects, retries, proxy, TLS and client certificates),
// the saved sessions with their rename and delete steps, and the reset to
// the defaults.
#pragma once

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

Element<TabMessage> view_request_settings(const RequestTab& tab);

}  // namespace corvane_client::ui::views::http_request_view
