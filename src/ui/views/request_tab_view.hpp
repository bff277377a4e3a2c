// The HTTP request tab: the URL bar, the credentials warning, the editor
// tabs (Body, Headers, Params, Auth, Scripts, Cookies, Settings), the
// response header line and the response panel; and the side panel with
// the code snippet and the cURL import. Pure functions of one tab.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/request.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"

namespace corvane_client::ui::app {

// The theme index of a tab's code editors: the tab's own theme, or 0
// (dark) and 4 (light) when it follows the appearance.
std::uint8_t code_theme_index(std::uint8_t tab_theme, bool dark_mode);

Element<TabMessage> view_request_tab(const RequestTab& tab, std::uint8_t theme, bool show_ai_button);
Element<TabMessage> view_response_panel(const RequestTab& tab, std::uint8_t theme);
Element<TabMessage> view_auth_section(const RequestTab& tab);
Element<TabMessage> view_request_settings(const RequestTab& tab);
Element<TabMessage> view_tab_cookies(const RequestTab& tab);
Element<TabMessage> view_curl_import_dialog(const RequestTab& tab, std::uint8_t theme);

// Texts of the response header line and the panel.
std::string format_response_duration(const models::Duration& duration);
std::string format_response_size(std::uint64_t bytes);
std::string content_kind_label(std::string_view content_type);
std::string sending_status_text(const RequestTab& tab, std::chrono::steady_clock::time_point now);
std::string timeline_duration(const models::Duration& duration);
std::string timeline_size(std::uint64_t bytes);
// The syntax the preview highlights with, from the content type.
std::string_view preview_syntax(std::string_view content_type);
// "Save File" is offered for bodies of these content types: images,
// audio, video, PDF, ZIP, gzip and octet streams.
bool offers_save_file(std::string_view content_type);
// The flag badges of a cookie row, in order: "S" (Secure, kind 0), "H"
// (HttpOnly, 1), then one SameSite badge: "St" (Strict, 2), "N" (None, 4)
// or "L" (any other text, 3).
std::vector<std::pair<std::string, std::uint8_t>> cookie_flag_badges(const CookieRow& row);
// A badge: white text on the kind's colour; kinds outside 1 to 4 take the
// colour of kind 0.
Color cookie_flag_color(std::uint8_t kind);
Element<TabMessage> cookie_flag_badge(std::string label, std::uint8_t kind);
// The plain-HTTP warning applies: "http://" with credentials (an auth, or
// user information in the URL).
bool shows_plaintext_warning(const RequestTab& tab);
// The note of a Headers tab when the auth sends a header that a header row
// names too (letter case aside): the auth's takes its place.
std::optional<std::string> auth_header_row_note(const models::Auth& auth, const models::KeyValueEditor& headers);

}  // namespace corvane_client::ui::app
