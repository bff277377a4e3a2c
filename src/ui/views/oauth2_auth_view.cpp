#include "ui/views/oauth2_auth_view.hpp"

#include <functional>

#include "data/oauth2_flow.hpp"
#include "data/oauth2_tokens.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::app {

namespace {

using T = TabMessage;
using w = Widgets<TabMessage>;
using E = Element<TabMessage>;
using models::OAuth2Config;
using models::OAuth2GrantType;

constexpr Color kUserCodeColor = Color::rgb(0.0F, 0.5F, 1.0F);
constexpr Color kPollingColor = Color::rgb(0.2F, 0.7F, 0.3F);
constexpr Color kWarningColor = Color::rgb(0.8F, 0.7F, 0.1F);

constexpr OAuth2GrantType kGrantTypes[] = {OAuth2GrantType::AuthorizationCode, OAuth2GrantType::ClientCredentials,
                                           OAuth2GrantType::Implicit, OAuth2GrantType::DeviceCode};

E input(std::string placeholder, std::string value, bool secure, std::function<AuthEdit(std::string)> edit,
        std::string id) {
    return w::text_input(std::move(placeholder), std::move(value))
        .on_input([edit = std::move(edit)](std::string t) { return T{T::AuthEdited{edit(std::move(t))}}; })
        .secure(secure)
        .style(text_input_style)
        .padding(10)
        .width(Fill)
        .id(std::move(id));
}

template <class Edit>
E field(std::string placeholder, const std::string& value, bool secure, std::string id) {
    return input(std::move(placeholder), value, secure, [](std::string t) { return AuthEdit{Edit{std::move(t)}}; },
                 std::move(id));
}

E action_button(std::string_view glyph, std::string label, std::optional<T> message, std::string id,
                float glyph_size = 14) {
    auto content = w::row({w::icon(glyph).size(glyph_size), w::text(std::move(label))}).spacing(4).align_y(Align::Center);
    return w::button(content).on_press_maybe(std::move(message)).padding({5, 10}).id(std::move(id));
}

E copy_button(const std::string& text, std::string id) {
    return w::tooltip(w::button(w::icon("copy").size(14))
                          .on_press_maybe(text.empty() ? std::nullopt : std::optional<T>(T{T::CopyText{text}}))
                          .padding({5, 10})
                          .id(std::move(id)),
                      "Copy");
}

// The warning under an endpoint reached over plain http at another host.
void push_plain_http_warning(std::vector<E>& out, const std::string& url) {
    if (auto warning = data::oauth2::plain_http_endpoint_warning(url))
        out.push_back(w::text(std::move(*warning)).size(12).color(kWarningColor).id("oauth2-plain-http-warning"));
}

void device_block(std::vector<E>& out, const OAuth2Config& c) {
    out.push_back(field<AuthEdit::DeviceAuthUrl>("Device Auth URL", c.device_auth_url, false, "oauth2-device-auth-url"));
    push_plain_http_warning(out, c.device_auth_url);
    const auto start = action_button("smartphone", " Start Device Authorization", T{T::OAuthStartDeviceAuthorization{}},
                                     "oauth2-start-device");
    if (c.user_code.empty()) {
        out.push_back(start);
        return;
    }
    std::vector<E> block;
    block.push_back(w::container(w::container(w::text("  " + c.user_code + "  ").size(24).color(kUserCodeColor))
                                     .padding(15)
                                     .style(builtin_rounded_box_style)
                                     .id("oauth2-user-code"))
                        .width(Fill)
                        .align_x(Align::Center));
    block.push_back(w::text("Open: " + c.verification_uri).size(12));
    block.push_back(action_button("copy", " Copy User Code", T{T::CopyText{c.user_code}}, "oauth2-copy-user-code", 12));
    if (c.auto_polling) {
        block.push_back(action_button("square", "Stop Auto-Polling", T{T::OAuthAutoPollingToggled{false}},
                                      "oauth2-auto-polling", 12));
        block.push_back(w::text("Polling...").size(11).color(kPollingColor));
    } else {
        block.push_back(action_button("refresh-cw", "Start Auto-Polling", T{T::OAuthAutoPollingToggled{true}},
                                      "oauth2-auto-polling", 12));
        // The held code may have expired or been refused: a new one can be
        // asked for.
        block.push_back(start);
    }
    out.push_back(w::column(std::move(block)).spacing(8));
}

}  // namespace

std::string oauth2_grant_type_label(OAuth2GrantType grant_type) {
    switch (grant_type) {
        case OAuth2GrantType::AuthorizationCode: return "Authorization Code";
        case OAuth2GrantType::ClientCredentials: return "Client Credentials";
        case OAuth2GrantType::Implicit: return "Implicit";
        case OAuth2GrantType::DeviceCode: return "Device Code";
    }
    return "Authorization Code";
}

std::optional<Color> oauth2_status_color(const models::OAuth2Status& status) {
    using K = models::OAuth2Status::Kind;
    switch (status.kind) {
        case K::Idle: return std::nullopt;
        case K::Loading: return Color::rgb(0.8F, 0.7F, 0.1F);
        case K::Success: return Color::rgb(0.2F, 0.7F, 0.3F);
        case K::Error: return Color::rgb(0.8F, 0.2F, 0.2F);
        case K::AwaitingAuthorization: return Color::rgb(0.5F, 0.5F, 0.5F);
    }
    return std::nullopt;
}

Element<TabMessage> view_oauth2_panel(const OAuth2Config& c, bool authorizing) {
    std::vector<std::string> grant_labels;
    std::size_t selected = 0;
    for (std::size_t i = 0; i < std::size(kGrantTypes); ++i) {
        grant_labels.push_back(oauth2_grant_type_label(kGrantTypes[i]));
        if (kGrantTypes[i] == c.grant_type) selected = i;
    }
    std::vector<E> out;
    out.push_back(w::row({w::text("OAuth 2.0").size(16),
                          w::pick_list(grant_labels, selected,
                                       [](std::size_t i) {
                                           return T{T::AuthEdited{AuthEdit{AuthEdit::GrantType{kGrantTypes[i % 4]}}}};
                                       })
                              .padding(10)
                              .style(pick_list_style)
                              .id("oauth2-grant-type")})
                      .spacing(10)
                      .align_y(Align::Center));
    out.push_back(field<AuthEdit::ClientId>("Client ID", c.client_id, false, "oauth2-client-id"));
    out.push_back(field<AuthEdit::ClientSecret>("Client Secret", c.client_secret, true, "oauth2-client-secret"));

    std::vector<E> grant;
    const auto authorize = action_button("key", " Get Authorization", T{T::OAuthGetAuthorization{}}, "oauth2-authorize");
    const auto cancel = action_button("x", " Cancel", T{T::OAuthCancelAuthorization{}}, "oauth2-cancel");
    switch (c.grant_type) {
        case OAuth2GrantType::AuthorizationCode:
            grant.push_back(field<AuthEdit::AuthUrl>("Authorization URL", c.auth_url, false, "oauth2-auth-url"));
            grant.push_back(field<AuthEdit::TokenUrl>("Token URL", c.token_url, false, "oauth2-token-url"));
            push_plain_http_warning(grant, c.token_url);
            grant.push_back(field<AuthEdit::RedirectUri>("Redirect URI", c.redirect_uri, false, "oauth2-redirect-uri"));
            grant.push_back(w::row({w::text("PKCE:"),
                                    w::button(std::string(c.pkce_enabled ? "ON" : "OFF"))
                                        .on_press(T{T::AuthEdited{AuthEdit{AuthEdit::PkceEnabled{!c.pkce_enabled}}}})
                                        .padding({5, 10})
                                        .id("oauth2-pkce")})
                                .spacing(10)
                                .align_y(Align::Center));
            grant.push_back(authorizing ? w::row({authorize, cancel}).spacing(8) : authorize);
            break;
        case OAuth2GrantType::ClientCredentials:
            grant.push_back(field<AuthEdit::TokenUrl>("Token URL", c.token_url, false, "oauth2-token-url"));
            push_plain_http_warning(grant, c.token_url);
            grant.push_back(field<AuthEdit::Scopes>("Scopes (space-separated)", c.scopes, false, "oauth2-scopes"));
            grant.push_back(action_button("key", " Get Token", T{T::OAuthGetToken{}}, "oauth2-get-token"));
            break;
        case OAuth2GrantType::Implicit:
            grant.push_back(field<AuthEdit::AuthUrl>("Authorization URL", c.auth_url, false, "oauth2-auth-url"));
            grant.push_back(field<AuthEdit::RedirectUri>("Redirect URI", c.redirect_uri, false, "oauth2-redirect-uri"));
            grant.push_back(field<AuthEdit::Scopes>("Scopes (space-separated)", c.scopes, false, "oauth2-scopes"));
            grant.push_back(authorizing ? w::row({authorize, cancel}).spacing(8) : authorize);
            break;
        case OAuth2GrantType::DeviceCode: device_block(grant, c); break;
    }
    out.push_back(w::column(std::move(grant)).spacing(10));
    // A thin line in a band 10 high (a rule's own height is its thickness).
    out.push_back(w::container(w::horizontal_rule(1)).width(Fill).height(px(10)).align_y(Align::Center));
    out.push_back(w::text("Tokens").size(14));
    out.push_back(w::row({field<AuthEdit::AccessToken>("Access Token", c.access_token, true, "oauth2-access-token"),
                          copy_button(c.access_token, "oauth2-copy-access-token")})
                      .spacing(4)
                      .align_y(Align::Center));
    out.push_back(w::row({field<AuthEdit::RefreshToken>("Refresh Token", c.refresh_token, true, "oauth2-refresh-token"),
                          copy_button(c.refresh_token, "oauth2-copy-refresh-token")})
                      .spacing(4)
                      .align_y(Align::Center));
    if (auto status = data::oauth2::oauth2_status_text(c.status); !status.empty())
        out.push_back(w::text(std::move(status)).size(12).color(*oauth2_status_color(c.status)).id("oauth2-status"));
    return w::column(std::move(out)).spacing(10);
}

}  // namespace corvane_client::ui::app
