/*
 * Builds the OAuth 2.0 form as a pure function of a config, a set of messages and a look, so one
 * form serves two owners with different message types. The entry point makes a short-lived panel
 * object whose build step stacks the grant picker, the client fields, the fields of the chosen
 * grant, the tokens and a status line. Nothing is changed here: a control carries a message, and
 * its effect shows once the owner has updated the config and the view is built again. The label
 * and colour helpers at the end are plain lookups that the panel uses too.
 */
#include "ui/views/oauth2_auth_view.hpp"

#include <functional>
#include <iterator>

#include "data/oauth2_flow.hpp"
#include "data/oauth2_tokens.hpp"
#include "ui/app/graphql_tab.hpp"
#include "ui/theme/styles.hpp"
#include "ui/update/message.hpp"

namespace corvane_client::ui::views {

namespace {

using models::OAuth2Config;
using models::OAuth2GrantType;

constexpr Color kUserCodeColor = Color::rgb(0.0F, 0.5F, 1.0F);
constexpr Color kPollingColor = Color::rgb(0.2F, 0.7F, 0.3F);
constexpr Color kWarningColor = Color::rgb(0.8F, 0.7F, 0.1F);

// The order here is the order of the picker, and the picker reports a choice as an index into this
// array. A grant type missing from it could not be chosen, and a config holding it would show the
// first entry as selected.
constexpr OAuth2GrantType kGrantTypes[] = {OAuth2GrantType::AuthorizationCode, OAuth2GrantType::ClientCredentials,
                                           OAuth2GrantType::Implicit, OAuth2GrantType::DeviceCode};

// The panel of one config, for one owner's messages and look.
template <class Msg>
class Panel {
public:
    using w = Widgets<Msg>;
    using E = Element<Msg>;

    // Keeps references, not copies, so the three arguments must outlive the panel. That holds in
    // view_oauth2_panel, where the panel is a temporary used within one expression.
    Panel(const OAuth2Config& config, const AuthFormMessages<Msg>& messages, const AuthFormLook& look)
        : c_(config), m_(messages), look_(look) {}

    E build() const {
        std::vector<std::string> grant_labels;
        std::size_t selected = 0;
        // Labels and grant types share their index: a DeviceCode config gives selected = 3.
        // Without a match, selected stays 0.
        for (std::size_t i = 0; i < std::size(kGrantTypes); ++i) {
            grant_labels.push_back(oauth2_grant_type_label(kGrantTypes[i]));
            if (kGrantTypes[i] == c_.grant_type) selected = i;
        }
        std::vector<E> out;
        out.push_back(w::row({w::text("OAuth 2.0").size(16),
                              w::pick_list(grant_labels, selected,
                                           [edited = m_.edited](std::size_t i) {
                                               // The callback runs after the panel is gone, so it
                                               // captures its own copy of the edited function
                                               // instead of this. The remainder keeps the index
                                               // inside the four entries, so index 3 gives
                                               // DeviceCode; the 4 has to follow the array's
                                               // length.
                                               return edited(AuthEdit{AuthEdit::GrantType{kGrantTypes[i % 4]}});
                                           })
                                  .padding(10)
                                  .style(pick_list_style)
                                  .id(id("oauth2-grant-type"))})
                          .spacing(10)
                          .align_y(Align::Center));
        out.push_back(field<AuthEdit::ClientId>("Client ID", c_.client_id, false, "oauth2-client-id"));
        out.push_back(field<AuthEdit::ClientSecret>("Client Secret", c_.client_secret, true, "oauth2-client-secret"));

        std::vector<E> grant;
        // Just the fields of the current grant are built; values entered for another grant stay in
        // the config untouched.
        switch (c_.grant_type) {
            case OAuth2GrantType::AuthorizationCode:
                grant.push_back(field<AuthEdit::AuthUrl>("Authorization URL", c_.auth_url, false, "oauth2-auth-url"));
                grant.push_back(field<AuthEdit::TokenUrl>("Token URL", c_.token_url, false, "oauth2-token-url"));
                push_plain_http_warning(grant, c_.token_url);
                grant.push_back(field<AuthEdit::RedirectUri>("Redirect URI", c_.redirect_uri, false, "oauth2-redirect-uri"));
                grant.push_back(w::row({w::text("PKCE:"),
                                        styled(w::button(std::string(c_.pkce_enabled ? "ON" : "OFF"))
                                                   .on_press(m_.edited(AuthEdit{AuthEdit::PkceEnabled{!c_.pkce_enabled}}))
                                                   .padding({5, 10})
                                                   .id(id("oauth2-pkce")))})
                                    .spacing(10)
                                    .align_y(Align::Center));
                grant.push_back(authorize_buttons());
                break;
            case OAuth2GrantType::ClientCredentials:
                grant.push_back(field<AuthEdit::TokenUrl>("Token URL", c_.token_url, false, "oauth2-token-url"));
                push_plain_http_warning(grant, c_.token_url);
                grant.push_back(field<AuthEdit::Scopes>("Scopes (space-separated)", c_.scopes, false, "oauth2-scopes"));
                grant.push_back(action_button("key", " Get Token", m_.get_token, "oauth2-get-token"));
                break;
            case OAuth2GrantType::Implicit:
                grant.push_back(field<AuthEdit::AuthUrl>("Authorization URL", c_.auth_url, false, "oauth2-auth-url"));
                grant.push_back(field<AuthEdit::RedirectUri>("Redirect URI", c_.redirect_uri, false, "oauth2-redirect-uri"));
                grant.push_back(field<AuthEdit::Scopes>("Scopes (space-separated)", c_.scopes, false, "oauth2-scopes"));
                grant.push_back(authorize_buttons());
                break;
            case OAuth2GrantType::DeviceCode: device_block(grant); break;
        }
        out.push_back(w::column(std::move(grant)).spacing(10));
        // A thin line in a band 10 high (a rule's own height is its thickness).
        out.push_back(w::container(w::horizontal_rule(1)).width(Fill).height(px(10)).align_y(Align::Center));
        out.push_back(w::text("Tokens").size(14));
        out.push_back(w::row({field<AuthEdit::AccessToken>("Access Token", c_.access_token, true, "oauth2-access-token"),
                              copy_button(AuthCopy::AccessToken, c_.access_token, "Copy access token",
                                          "oauth2-copy-access-token")})
                          .spacing(4)
                          .align_y(Align::Center));
        out.push_back(w::row({field<AuthEdit::RefreshToken>("Refresh Token", c_.refresh_token, true, "oauth2-refresh-token"),
                              copy_button(AuthCopy::RefreshToken, c_.refresh_token, "Copy refresh token",
                                          "oauth2-copy-refresh-token")})
                          .spacing(4)
                          .align_y(Align::Center));
        // The dereference relies on a non-empty status text implying a colour. Idle has no colour,
        // so its text has to be empty, and a new status kind that shows text needs a colour in
        // oauth2_status_color.
        if (auto status = data::oauth2::oauth2_status_text(c_.status); !status.empty())
            out.push_back(w::text(std::move(status)).size(12).color(*oauth2_status_color(c_.status)).id(id("oauth2-status")));
        return w::column(std::move(out)).spacing(10);
    }

private:
    // The owner's prefix lets both forms use the same control names and still have distinct ids.
    std::string id(std::string_view name) const { return look_.id_prefix + std::string(name); }

    // Without a style in the look, the button keeps the toolkit's default.
    E styled(E button) const {
        if (look_.button_style) return std::move(button).style(*look_.button_style);
        return button;
    }

    // Edit cannot be deduced, so callers name it. It decides which edit the typed text becomes and
    // must belong to the same config member as the value passed beside it.
    template <class Edit>
    E field(std::string placeholder, const std::string& value, bool secure, std::string_view name) const {
        return auth_input(std::move(placeholder), value, secure, text_edit<Edit>, m_, id(name));
    }

    // An empty message leaves the button without a press action, so callers can pass an optional
    // straight through.
    E action_button(std::string_view glyph, std::string label, std::optional<Msg> message, std::string_view name,
                    float glyph_size = 14) const {
        auto content = w::row({w::icon(glyph).size(glyph_size), w::text(std::move(label))}).spacing(4).align_y(Align::Center);
        return styled(w::button(content).on_press_maybe(std::move(message)).padding({5, 10}).id(id(name)));
    }

    // " Get Authorization", with " Cancel" beside it while an authorization
    // waits for the browser.
    E authorize_buttons() const {
        auto authorize = action_button("key", " Get Authorization", m_.get_authorization, "oauth2-authorize");
        // With nothing to cancel, the bare button is returned instead of a row of one.
        if (!m_.cancel_authorization) return authorize;
        return w::row({std::move(authorize), action_button("x", " Cancel", m_.cancel_authorization, "oauth2-cancel")})
            .spacing(8);
    }

    E copy_button(AuthCopy what, const std::string& text, std::string tip, std::string_view name) const {
        return w::tooltip(styled(w::button(w::icon("copy").size(14)).on_press_maybe(m_.copy(what, text)).padding({5, 10}).id(id(name))),
                          std::move(tip));
    }

    // The warning under an endpoint reached over plain http at another host.
    void push_plain_http_warning(std::vector<E>& out, const std::string& url) const {
        // The id is fixed, which works because a grant calls this at most once per build; a second
        // call would give two elements the same id.
        if (auto warning = data::oauth2::plain_http_endpoint_warning(url))
            out.push_back(w::text(std::move(*warning)).size(12).color(kWarningColor).id(id("oauth2-plain-http-warning")));
    }

    // Shows one of three states: no user code, just the start button; a code while polling, the
    // code with a stop button; a code without polling, the code with buttons to poll or to start
    // over.
    void device_block(std::vector<E>& out) const {
        out.push_back(field<AuthEdit::DeviceAuthUrl>("Device Auth URL", c_.device_auth_url, false, "oauth2-device-auth-url"));
        push_plain_http_warning(out, c_.device_auth_url);
        // Built once and copied into whichever branch needs it; while polling it is left out.
        const auto start = action_button("smartphone", " Start Device Authorization", m_.start_device_authorization,
                                         "oauth2-start-device");
        if (c_.user_code.empty()) {
            out.push_back(start);
            return;
        }
        const float glyph = look_.device_glyph_size;
        std::vector<E> block;
        // The inner container draws the box around the code, and the outer one takes the full
        // width so that the box can be centred in it.
        block.push_back(w::container(w::container(w::text("  " + c_.user_code + "  ").size(24).color(kUserCodeColor))
                                         .padding(15)
                                         .style(builtin_rounded_box_style)
                                         .id(id("oauth2-user-code")))
                            .width(Fill)
                            .align_x(Align::Center));
        block.push_back(w::text("Open: " + c_.verification_uri).size(12));
        // Copies the bare code: with a code of AB12, the box shows two spaces on either side, but
        // those are not copied.
        block.push_back(action_button("copy", " Copy User Code", m_.copy(AuthCopy::UserCode, c_.user_code),
                                      "oauth2-copy-user-code", glyph));
        // The stop and start buttons share an id because just one of them exists at a time. Their
        // message carries the wanted state, not a toggle.
        if (c_.auto_polling) {
            block.push_back(action_button("square", "Stop Auto-Polling", m_.auto_polling(false), "oauth2-auto-polling", glyph));
            block.push_back(w::text("Polling...").size(11).color(kPollingColor));
        } else {
            block.push_back(action_button("refresh-cw", "Start Auto-Polling", m_.auto_polling(true), "oauth2-auto-polling", glyph));
            // The held code may have expired or been refused: a new one can be
            // asked for.
            block.push_back(start);
        }
        out.push_back(w::column(std::move(block)).spacing(8));
    }

    const OAuth2Config& c_;
    const AuthFormMessages<Msg>& m_;
    const AuthFormLook& look_;
};

}  // namespace

// The switch has no default, so compilers can warn when a new grant type lacks a label. The final
// return covers values outside the enumeration and agrees with the picker's fallback to its first
// entry.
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

// Defined in a source file, so it links just for the message types instantiated below; another
// owner needs its own instantiation line there.
template <class Msg>
Element<Msg> view_oauth2_panel(const OAuth2Config& config, const AuthFormMessages<Msg>& messages, const AuthFormLook& look) {
    return Panel<Msg>(config, messages, look).build();
}

// The two owners of the form.
template Element<TabMessage> view_oauth2_panel(const OAuth2Config&, const AuthFormMessages<TabMessage>&,
                                               const AuthFormLook&);
template Element<GraphQLMessage> view_oauth2_panel(const OAuth2Config&, const AuthFormMessages<GraphQLMessage>&,
                                                   const AuthFormLook&);

}  // namespace corvane_client::ui::views
