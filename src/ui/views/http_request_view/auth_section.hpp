// The Auth tab of a request tab (the auth form with the tab's messages),
// and the note its Headers tab shows when a header row names the header
// the auth sends.
#pragma once

#include <optional>
#include <string>

#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

Element<TabMessage> view_auth_section(const RequestTab& tab);

// The note of a Headers tab when the auth sends a header that a header row
// names too (letter case aside): the auth's takes its place.
std::optional<std::string> auth_header_row_note(const models::Auth& auth, const models::KeyValueEditor& headers);

}  // namespace corvane_client::ui::views::http_request_view
