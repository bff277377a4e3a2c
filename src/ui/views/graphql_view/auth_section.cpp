#include "ui/views/graphql_view/graphql_view.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "ui/views/auth_form_view.hpp"
#include "ui/views/graphql_view/view_parts.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace {

// The auth form's controls as the view's messages; the copy buttons send
// their text, also when it is empty.
const AuthFormMessages<GM>& graphql_auth_messages() {
    static const AuthFormMessages<GM> messages{
        .kind_selected = [](AuthKind kind) { return GM{GM::AuthTypeSelected{static_cast<std::uint8_t>(kind)}}; },
        .edited = [](AuthEdit edit) { return graphql_auth_edited(std::move(edit)); },
        .toggle_token_shown = GM{GM::ToggleBearerTokenReveal{}},
        .toggle_key_shown = GM{GM::ToggleApiKeyReveal{}},
        .get_authorization = GM{GM::StartOAuth2Authorization{}},
        .get_token = GM{GM::RefreshOAuth2Token{}},
        .start_device_authorization = GM{GM::StartDeviceAuthorization{}},
        .auto_polling = [](bool on) { return GM{GM::SetDeviceAutoPolling{on}}; },
        .cancel_authorization = std::nullopt,
        .copy = [](AuthCopy what, std::string text) -> std::optional<GM> {
            switch (what) {
                case AuthCopy::UserCode: return GM{GM::CopyUserCode{std::move(text)}};
                case AuthCopy::AccessToken: return GM{GM::CopyAccessToken{std::move(text)}};
                case AuthCopy::RefreshToken: return GM{GM::CopyRefreshToken{std::move(text)}};
            }
            return std::nullopt;
        },
    };
    return messages;
}

}  // namespace

Element<GraphQLMessage> view_graphql_auth(const GraphQLTabState& tab) {
    // The view's controls have ids of their own, its location picker says
    // "Query", and its OAuth 2.0 buttons take the secondary style with 14 px
    // glyphs throughout.
    static const AuthFormLook look{.id_prefix = "graphql-",
                                   .query_location_label = "Query",
                                   .button_style = ButtonStyleFn(secondary_button_style),
                                   .device_glyph_size = 14};
    return view_auth_form(tab.auth, {tab.reveal_bearer_token, tab.reveal_api_key_value}, graphql_auth_messages(), look);
}

}  // namespace corvane_client::ui::views::graphql_view
