// The OAuth 2.0 handlers of the GraphQL view: the flows of a request tab
// run on the OAuth 2.0 settings inside the view's auth. There is one view,
// so its messages name nothing; a result that arrives after the auth was
// switched to another kind is dropped (the redirect says so).
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/oauth2/oauth2_flows.hpp"

namespace corvane_client::ui::handlers {

namespace {

models::OAuth2Config* graphql_oauth2(AppState& state) {
    auto* oauth2 = state.graphql_tab.auth.get<models::Auth::OAuth2>();
    return oauth2 ? &*oauth2->config : nullptr;
}

Message graphql_token_message(OAuth2TokenResult r) { return Message{GraphQLOAuth2Token{std::move(r)}}; }

}  // namespace

AppTask start_graphql_oauth2_authorization(AppState& state) {
    // The view has no cancel button: its flows end with their listener's
    // time-out.
    return handlers::oauth2::start_authorization(state, graphql_oauth2(state),
                                          [](OAuth2RedirectResult r, std::optional<std::string> verifier) {
                                              return Message{GraphQLOAuth2Redirect{std::move(r), std::move(verifier)}};
                                          })
        .first;
}

AppTask handle_graphql_oauth2_redirect_result(AppState& state, OAuth2RedirectResult result,
                                              std::optional<std::string> verifier) {
    return handlers::oauth2::handle_redirect(state, graphql_oauth2(state), std::move(result), std::move(verifier),
                                      "GraphQL auth not configured", graphql_token_message);
}

AppTask apply_graphql_oauth2_token_result(AppState& state, OAuth2TokenResult result) {
    return handlers::oauth2::apply_token_result(state, graphql_oauth2(state), std::move(result));
}

AppTask start_graphql_oauth2_refresh(AppState& state) {
    return handlers::oauth2::start_refresh(state, graphql_oauth2(state), graphql_token_message, [](DeviceTokenPollResult r) {
        return Message{GraphQLDeviceTokenPoll{std::move(r)}};
    });
}

AppTask start_graphql_device_authorization(AppState& state) {
    return handlers::oauth2::start_device_authorization(state, graphql_oauth2(state), [](DeviceAuthorizationResult r) {
        return Message{GraphQLDeviceAuthorization{std::move(r)}};
    });
}

AppTask apply_graphql_device_authorization(AppState& state, DeviceAuthorizationResult result) {
    return handlers::oauth2::apply_device_authorization(state, graphql_oauth2(state), std::move(result));
}

AppTask apply_graphql_device_token_poll(AppState& state, DeviceTokenPollResult result) {
    return handlers::oauth2::apply_device_token_poll(state, graphql_oauth2(state), std::move(result));
}

AppTask set_graphql_device_auto_polling(AppState& state, bool on) {
    return handlers::oauth2::set_auto_polling(graphql_oauth2(state), on,
                                       on ? "GraphQL device code auto-polling enabled"
                                          : "GraphQL device code auto-polling disabled");
}

}  // namespace corvane_client::ui::handlers
