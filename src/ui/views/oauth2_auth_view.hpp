// The OAuth 2.0 panel of a request tab's Auth tab: the grant type, client,
// the fields of the grant type with the buttons that start its flow, the
// tokens (always masked) and the status line.
#pragma once

#include "models/auth.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"

namespace corvane_client::ui::app {

// `authorizing`: an authorization waits for the browser (a Cancel button
// is shown).
Element<TabMessage> view_oauth2_panel(const models::OAuth2Config& config, bool authorizing);

// "Authorization Code", "Client Credentials", "Implicit", "Device Code".
std::string oauth2_grant_type_label(models::OAuth2GrantType grant_type);

// The colour of the status line, none when nothing is shown.
std::optional<Color> oauth2_status_color(const models::OAuth2Status& status);

}  // namespace corvane_client::ui::app
