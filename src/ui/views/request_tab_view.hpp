// The HTTP request tab: the URL bar, the credentials warning, the editor
// tabs (Body, Headers, Params, Auth, Scripts, Cookies, Settings), the
// response header line and the response panel. Pure functions of one tab.
// The editor tabs, the response panel and the side panel are the sub-views
// of http_request_view/.
#pragma once

#include <cstdint>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

// The theme index of a tab's code editors: the tab's own theme, or 0
// (dark) and 4 (light) when it follows the appearance.
std::uint8_t code_theme_index(std::uint8_t tab_theme, bool dark_mode);

Element<TabMessage> view_request_tab(const RequestTab& tab, std::uint8_t theme, bool show_ai_button);

// The plain-HTTP warning applies: "http://" with credentials (an auth, or
// user information in the URL).
bool shows_plaintext_warning(const RequestTab& tab);

}  // namespace corvane_client::ui::views
