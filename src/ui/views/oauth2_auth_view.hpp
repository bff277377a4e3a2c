// The OAuth 2.0 panel of the auth form: the grant type, the client, the
// fields of the grant type with the buttons that start its flow, the tokens
// (always masked) and the status line.
#pragma once

#include <optional>
#include <string>

#include "models/auth.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/auth_form_view.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

template <class Msg>
Element<Msg> view_oauth2_panel(const models::OAuth2Config& config, const AuthFormMessages<Msg>& messages,
                               const AuthFormLook& look);

// "Authorization Code", "Client Credentials", "Implicit", "Device Code".
std::string oauth2_grant_type_label(models::OAuth2GrantType grant_type);

// The colour of the status line, none when nothing is shown.
std::optional<Color> oauth2_status_color(const models::OAuth2Status& status);

}  // namespace corvane_client::ui::views
