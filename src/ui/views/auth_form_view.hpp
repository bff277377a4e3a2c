// The auth form of the request tab's Auth tab and of the GraphQL view's
// Auth section: the kind picker and the form of the kind chosen (a bearer
// token, basic or digest credentials, an API key for a header or the query
// string, or the OAuth 2.0 panel). Both views show the same form; each
// gives it its own messages and the few looks in which the two differ.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/labels.hpp"
#include "models/auth.hpp"
#include "ui/app/state.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

// The three texts the form's copy buttons copy.
enum class AuthCopy { UserCode, AccessToken, RefreshToken };

// The messages of the form's controls, in the owner's message type.
template <class Msg>
struct AuthFormMessages {
    std::function<Msg(AuthKind)> kind_selected;
    // Every input, the location and grant pickers and the PKCE button.
    std::function<Msg(AuthEdit)> edited;
    Msg toggle_token_shown;  // the Show/Hide switch of the bearer token
    Msg toggle_key_shown;    // the Show/Hide switch of the API key value
    // OAuth 2.0: " Get Authorization" (code and implicit grants), " Get
    // Token", " Start Device Authorization" and the polling button (with the
    // new polling state).
    Msg get_authorization;
    Msg get_token;
    Msg start_device_authorization;
    std::function<Msg(bool)> auto_polling;
    // Set while an authorization waits for the browser: a " Cancel" button
    // stands beside " Get Authorization" and sends it.
    std::optional<Msg> cancel_authorization;
    // The message of a copy button for its current text; none disables the
    // button.
    std::function<std::optional<Msg>(AuthCopy, std::string)> copy;
};

// What differs between the two forms besides their messages.
struct AuthFormLook {
    std::string id_prefix;  // put before the id of every control
    // The API key location picker's option for the query string.
    std::string query_location_label = "Query Parameter";
    // The style of every button of the OAuth 2.0 panel; none: the
    // toolkit's default.
    std::optional<ButtonStyleFn> button_style;
    // The glyphs of " Copy User Code" and of the polling button.
    float device_glyph_size = 12;
};

// Whether the bearer token and the API key value show their text.
struct AuthFormReveal {
    bool token = false;
    bool key = false;
};

// An input of the form (padding 10, filling its width): its text goes out
// as the auth edit that `edit` makes of it.
template <class Msg>
Element<Msg> auth_input(std::string placeholder, const std::string& value, bool secure,
                        std::function<AuthEdit(std::string)> edit, const AuthFormMessages<Msg>& messages, std::string id);

// The edit that sets the text field `Edit` of an auth.
template <class Edit>
AuthEdit text_edit(std::string text) {
    return AuthEdit{Edit{std::move(text)}};
}

// The picker, then the kind's form, in a column that scrolls within the
// space it is given.
template <class Msg>
Element<Msg> view_auth_form(const models::Auth& auth, AuthFormReveal reveal, const AuthFormMessages<Msg>& messages,
                            const AuthFormLook& look);

}  // namespace corvane_client::ui::views
