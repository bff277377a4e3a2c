// The Cookies tab of a request tab: the domains of the shared cookie jar
// with their counts, and the cookies of the selected domain with search,
// inline value edit, delete, import and export; each cookie's flags as
// small coloured badges.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

Element<TabMessage> view_tab_cookies(const RequestTab& tab);

// The flag badges of a cookie row, in order: "S" (Secure, kind 0), "H"
// (HttpOnly, 1), then one SameSite badge: "St" (Strict, 2), "N" (None, 4)
// or "L" (any other text, 3).
std::vector<std::pair<std::string, std::uint8_t>> cookie_flag_badges(const CookieRow& row);
// A badge: white text on the kind's colour; kinds outside 1 to 4 take the
// colour of kind 0.
Color cookie_flag_color(std::uint8_t kind);
Element<TabMessage> cookie_flag_badge(std::string label, std::uint8_t kind);

}  // namespace corvane_client::ui::views::http_request_view
