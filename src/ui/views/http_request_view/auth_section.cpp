#include "ui/views/http_request_view/auth_section.hpp"

#include <algorithm>
#include <functional>

#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "models/assembly.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/oauth2_auth_view.hpp"

namespace corvane_client::ui::app {

using namespace http_request_view;

namespace {

E auth_input(std::string placeholder, std::string value, bool secure,
             std::function<AuthEdit(std::string)> edit, std::string id = {}) {
    auto input = w::text_input(std::move(placeholder), std::move(value))
                     .on_input([edit = std::move(edit)](std::string t) { return T{T::AuthEdited{edit(std::move(t))}}; })
                     .secure(secure)
                     .style(text_input_style)
                     .padding(10)
                     .width(Fill);
    if (!id.empty()) input = std::move(input).id(std::move(id));
    return input;
}

E show_toggle(bool shown, TabMessage m) {
    return w::toggler(shown ? "Hide" : "Show", shown).on_toggle([m](bool) { return m; }).style(toggle_style);
}

}  // namespace

Element<TabMessage> view_auth_section(const RequestTab& tab) {
    using A = models::Auth;
    std::vector<std::string> kinds;
    for (auto k : kAuthKindOptions) kinds.push_back(label(k));
    std::vector<E> form;
    std::visit(Overloaded{
                   [&](const A::None&) { form.push_back(w::text("No authentication required.").size(14)); },
                   [&](const A::BearerToken& b) {
                       form.push_back(w::row({auth_input("Bearer Token", b.token, !tab.show_auth_secret,
                                                         [](std::string t) { return AuthEdit{AuthEdit::Token{std::move(t)}}; },
                                                         "bearer-token"),
                                              show_toggle(tab.show_auth_secret, T{T::ToggleAuthSecretVisible{}})})
                                          .spacing(8)
                                          .align_y(Align::Center));
                   },
                   [&](const A::Basic& b) {
                       form.push_back(auth_input("Username", b.user, false,
                                                 [](std::string t) { return AuthEdit{AuthEdit::BasicUser{std::move(t)}}; },
                                                 "basic-user"));
                       form.push_back(auth_input("Password", b.pass, true,
                                                 [](std::string t) { return AuthEdit{AuthEdit::BasicPass{std::move(t)}}; },
                                                 "basic-pass"));
                   },
                   [&](const A::ApiKey& k) {
                       form.push_back(auth_input("Key Name", k.key, false,
                                                 [](std::string t) { return AuthEdit{AuthEdit::ApiKeyName{std::move(t)}}; }));
                       form.push_back(w::row({auth_input("Value", k.value, !tab.show_api_key,
                                                         [](std::string t) { return AuthEdit{AuthEdit::ApiKeyValue{std::move(t)}}; }),
                                              show_toggle(tab.show_api_key, T{T::ToggleApiKeyVisible{}})})
                                          .spacing(8)
                                          .align_y(Align::Center));
                       form.push_back(w::pick_list(std::vector<std::string>{"Header", "Query Parameter"},
                                                   std::size_t(k.location == models::ApiKeyLocation::Query ? 1 : 0),
                                                   [](std::size_t i) {
                                                       return T{T::AuthEdited{AuthEdit{AuthEdit::ApiKeyLocation{
                                                           i == 1 ? models::ApiKeyLocation::Query : models::ApiKeyLocation::Header}}}};
                                                   })
                                          .padding(10)
                                          .style(pick_list_style));
                   },
                   [&](const A::Digest& d) {
                       form.push_back(w::text("Digest Authentication").size(14));
                       form.push_back(auth_input("Username", d.user, false,
                                                 [](std::string t) { return AuthEdit{AuthEdit::DigestUser{std::move(t)}}; }));
                       form.push_back(auth_input("Password", d.pass, true,
                                                 [](std::string t) { return AuthEdit{AuthEdit::DigestPass{std::move(t)}}; }));
                   },
                   [&](const A::OAuth2& o) { form.push_back(view_oauth2_panel(*o.config, !tab.oauth_tasks.empty())); },
               },
               tab.auth.value);
    return w::scrollable(w::column({
                                       w::text("Authentication Type").size(16),
                                       w::pick_list(kinds, static_cast<std::size_t>(tab.auth.kind()),
                                                    [](std::size_t i) { return T{T::AuthTypeSelected{kAuthKindOptions.at(i)}}; })
                                           .padding(10)
                                           .style(pick_list_style)
                                           .id("auth-kind"),
                                       w::column(std::move(form)).spacing(10),
                                   })
                             .spacing(15)
                             .padding(20))
        .width(Fill)
        .height(Fill);
}

std::optional<std::string> auth_header_row_note(const models::Auth& auth, const models::KeyValueEditor& headers) {
    const bool digest = auth.get<models::Auth::Digest>() != nullptr;
    const auto header = models::auth_header(auth);
    const std::string name = header ? header->first : digest ? "Authorization" : "";
    if (name.empty()) return std::nullopt;
    const bool named = std::any_of(headers.rows.begin(), headers.rows.end(),
                                   [&](const auto& row) { return text::iequals_ascii(row.key, name); });
    if (!named) return std::nullopt;
    if (digest)
        return "Digest auth answers the server's challenge with its own Authorization header, in place of the "
               "header row of that name.";
    return "The Auth tab sends " + name + ", in place of the header row of that name.";
}

}  // namespace corvane_client::ui::app
