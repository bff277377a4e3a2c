/*
 * Connects the shared auth form to a request tab: the form reads the tab's auth values, and its
 * controls produce TabMessage values from one table of messages. The table is copied only while
 * OAuth tasks are running, to add a cancel message. A separate check compares the header the auth
 * sends with the tab's header rows and words a note when they collide.
 */
#include "ui/views/http_request_view/auth_section.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "models/assembly.hpp"
#include "ui/views/auth_form_view.hpp"

namespace corvane_client::ui::views::http_request_view {

namespace {

using T = TabMessage;

// The auth form's controls as the tab's messages; a copy button with
// nothing to copy is disabled.
const AuthFormMessages<T>& tab_auth_messages() {
    // Built on the first call and then shared by all tabs. That works because the lambdas capture
    // nothing and no message names a tab.
    static const AuthFormMessages<T> messages{
        .kind_selected = [](AuthKind kind) { return T{T::AuthTypeSelected{kind}}; },
        .edited = [](AuthEdit edit) { return T{T::AuthEdited{std::move(edit)}}; },
        .toggle_token_shown = T{T::ToggleAuthSecretVisible{}},
        .toggle_key_shown = T{T::ToggleApiKeyVisible{}},
        .get_authorization = T{T::OAuthGetAuthorization{}},
        .get_token = T{T::OAuthGetToken{}},
        .start_device_authorization = T{T::OAuthStartDeviceAuthorization{}},
        .auto_polling = [](bool on) { return T{T::OAuthAutoPollingToggled{on}}; },
        .cancel_authorization = std::nullopt,
        .copy = [](AuthCopy, std::string text) -> std::optional<T> {
            if (text.empty()) return std::nullopt;
            return T{T::CopyText{std::move(text)}};
        },
    };
    return messages;
}

}  // namespace

Element<TabMessage> view_auth_section(const RequestTab& tab) {
    static const AuthFormLook look{};
    const AuthFormMessages<T>& messages = tab_auth_messages();
    if (tab.oauth_tasks.empty()) return view_auth_form(tab.auth, {tab.show_auth_secret, tab.show_api_key}, messages, look);
    // An authorization waits for the browser: it can be cancelled.
    AuthFormMessages<T> waiting = messages;
    // Set on the copy: writing to the shared table would offer Cancel on other tabs too.
    waiting.cancel_authorization = T{T::OAuthCancelAuthorization{}};
    return view_auth_form(tab.auth, {tab.show_auth_secret, tab.show_api_key}, waiting, look);
}

std::optional<std::string> auth_header_row_note(const models::Auth& auth, const models::KeyValueEditor& headers) {
    // Digest gets the name "Authorization" even when auth_header yields nothing for it, because
    // its value depends on the server's challenge.
    const bool digest = auth.get<models::Auth::Digest>() != nullptr;
    const auto header = models::auth_header(auth);
    const std::string name = header ? header->first : digest ? "Authorization" : "";
    if (name.empty()) return std::nullopt;
    // Rows are compared by key alone, so "authorization" matches "Authorization" and a row with an
    // empty value counts as well.
    const bool named = std::any_of(headers.rows.begin(), headers.rows.end(),
                                   [&](const auto& row) { return text::iequals_ascii(row.key, name); });
    if (!named) return std::nullopt;
    if (digest)
        return "Digest auth answers the server's challenge with its own Authorization header, in place of the "
               "header row of that name.";
    return "The Auth tab sends " + name + ", in place of the header row of that name.";
}

}  // namespace corvane_client::ui::views::http_request_view
