// The OAuth 2.0 flows of the GraphQL tab: the authorization code flow in
// the browser (with PKCE), the token exchange and refresh, and the device
// flow with manual and automatic polling. They work on the OAuth 2.0
// settings inside the tab's auth; results that arrive after the auth was
// switched to another kind are dropped (the redirect says so).
#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "common/log.hpp"
#include "data/oauth2_flow.hpp"
#include "data/oauth2_tokens.hpp"
#include "ui/app/notifications.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::app {

// Runs each flow as a chain of short steps: a function reads the tab's OAuth 2.0 settings, returns
// a task holding copies of them, and the task's message leads to the next function. The browser
// flow goes from authorization through the redirect to the token result, where a refresh also
// arrives. The device flow goes from its authorization to polls, whose answers are applied one at
// a time. As the auth can change between steps, the settings are looked up again in each step and
// tasks hold no pointer to them.
static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::oauth2";

namespace asio = boost::asio;
namespace oauth = data::oauth2;

namespace {

// Points into the tab's own auth, so writes through it change the tab. Use it within the current
// call only, as switching the auth kind can invalidate it; null means another kind is selected.
models::OAuth2Config* graphql_oauth2(AppState& state) {
    auto* oauth2 = state.graphql_tab.auth.get<models::Auth::OAuth2>();
    return oauth2 ? &*oauth2->config : nullptr;
}

// A launcher set in the state takes precedence over the default one.
oauth::BrowserLauncher browser_launcher(const AppState& state) {
    return state.browser ? state.browser : oauth::default_browser_launcher();
}

// The result messages carry errors as plain text, so the AppError is turned into its string here
// and a value is moved through unchanged.
template <class R>
Result<R, std::string> as_result(AppResult<R> r) {
    if (r) return Result<R, std::string>(std::move(*r));
    return Result<R, std::string>(unexpected(r.error().to_string()));
}

// The tokens are already in the config when this is called, so a missing store or a failed write
// does not undo the sign-in; a failed write is just logged.
void store_tokens(AppState& state, const models::OAuth2Config& config, bool with_refresh_token) {
    if (!state.secrets) return;
    if (auto stored = oauth::store_oauth2_tokens(*state.secrets, config, with_refresh_token); !stored)
        LOG_WARN("Failed to store OAuth2 tokens in keyring: {}", stored.error().to_string());
}

// Makes a single poll_device_token call and reports its answer as GraphQLDeviceTokenPoll. The
// settings are copied into the closure because the tab may change before the call ends.
AppTask device_token_poll_task(AppState& state, const models::OAuth2Config& config) {
    return AppTask::perform([client = state.http_client, token_url = config.token_url, device_code = config.device_code,
                             client_id = config.client_id,
                             client_secret = config.client_secret]() -> asio::awaitable<Message> {
        auto polled = co_await oauth::poll_device_token(client, token_url, device_code, client_id, client_secret);
        Message m{GraphQLDeviceTokenPoll{as_result(std::move(polled))}};
        co_return m;
    });
}

}  // namespace

AppTask start_graphql_oauth2_authorization(AppState& state) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    oauth::AuthorizationRequest request = oauth::begin_authorization(*config);
    std::optional<std::string> verifier;
    // With PKCE the token exchange must present the same verifier that the browser request was
    // derived from. It is copied out before the request is moved into the task, and travels on in
    // the redirect message.
    if (request.pkce) {
        verifier = request.pkce->verifier;
        // The stored copy is an addition: the flow itself uses the one in the message, so it goes
        // on without a store or after a failed write.
        if (state.secrets) {
            if (auto stored = oauth::store_pkce_verifier(*state.secrets, config->client_id, *verifier); !stored)
                LOG_WARN("Failed to store PKCE verifier in keyring: {}", stored.error().to_string());
        }
    }
    return AppTask::perform([request = std::move(request), launcher = browser_launcher(state),
                             verifier = std::move(verifier)]() mutable -> asio::awaitable<Message> {
        auto grant = co_await oauth::authorize_in_browser(std::move(request), std::move(launcher));
        Message m{GraphQLOAuth2Redirect{as_result(std::move(grant)), std::move(verifier)}};
        co_return m;
    });
}

AppTask handle_graphql_oauth2_redirect_result(AppState& state, OAuth2RedirectResult result,
                                              std::optional<std::string> verifier) {
    if (!result) {
        notify_error(state.notifications, "Authorization failed: " + result.error());
        return AppTask::none();
    }
    // A redirect can succeed and still bring no code; there is nothing to exchange then, so it
    // ends with a warning.
    if (result->code.empty()) {
        notify_warning(state.notifications, "No authorization code received");
        return AppTask::none();
    }
    // Looked up after the redirect came back, so the exchange uses the token URL and client data
    // as they stand now, including edits made while the browser was open.
    auto* config = graphql_oauth2(state);
    if (!config) {
        notify_error(state.notifications, "GraphQL auth not configured");
        return AppTask::none();
    }
    // The redirect URI comes from the redirect's result and not from the settings, because OAuth
    // 2.0 requires the exchange to repeat the one used in the authorization request.
    return AppTask::perform([client = state.http_client, token_url = config->token_url, code = std::move(result->code),
                             client_id = config->client_id, client_secret = config->client_secret,
                             redirect_uri = std::move(result->redirect_uri),
                             verifier = std::move(verifier)]() -> asio::awaitable<Message> {
        auto token = co_await oauth::exchange_authorization_code(client, token_url, code, client_id, client_secret,
                                                                 redirect_uri, verifier);
        Message m{GraphQLOAuth2Token{as_result(std::move(token))}};
        co_return m;
    });
}

// Takes the result of both the code exchange and a refresh, so a failed refresh shows the same
// error text. The auth kind is checked first, which drops errors as well as tokens after a switch.
AppTask apply_graphql_oauth2_token_result(AppState& state, OAuth2TokenResult result) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    if (!result) {
        notify_error(state.notifications, "OAuth2 token exchange failed: " + result.error());
        return AppTask::none();
    }
    // The config is updated first because store_tokens reads the tokens from it. The returned flag
    // tells whether the refresh token is to be stored as well.
    const bool with_refresh = oauth::apply_token_response(*config, *result, std::chrono::system_clock::now());
    store_tokens(state, *config, with_refresh);
    notify_success(state.notifications, "OAuth2 token received successfully");
    return AppTask::none();
}

AppTask start_graphql_oauth2_refresh(AppState& state) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    // One button covers several situations: the settings decide between polling for a device
    // token, warning that there is no refresh token, and going on to the refresh request below.
    switch (oauth::refresh_action(*config)) {
        case oauth::RefreshAction::PollDeviceToken: return device_token_poll_task(state, *config);
        case oauth::RefreshAction::NoRefreshToken:
            notify_warning(state.notifications, std::string(oauth::kNoRefreshTokenMessage));
            return AppTask::none();
        case oauth::RefreshAction::RefreshToken: break;
    }
    return AppTask::perform([client = state.http_client, token_url = config->token_url,
                             refresh_token = config->refresh_token, client_id = config->client_id,
                             client_secret = config->client_secret]() -> asio::awaitable<Message> {
        auto token = co_await oauth::refresh_access_token(client, token_url, refresh_token, client_id, client_secret);
        Message m{GraphQLOAuth2Token{as_result(std::move(token))}};
        co_return m;
    });
}

AppTask start_graphql_device_authorization(AppState& state) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    // Without a URL there is nobody to ask, so the step ends with a log line and no notification.
    if (config->device_auth_url.empty()) {
        LOG_WARN("No device authorization URL configured");
        return AppTask::none();
    }
    return AppTask::perform([client = state.http_client, url = config->device_auth_url, client_id = config->client_id,
                             scopes = config->scopes]() -> asio::awaitable<Message> {
        auto answer = co_await oauth::request_device_authorization(client, url, client_id, scopes);
        Message m{GraphQLDeviceAuthorization{as_result(std::move(answer))}};
        co_return m;
    });
}

AppTask apply_graphql_device_authorization(AppState& state, DeviceAuthorizationResult result) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    if (!result) {
        LOG_ERROR("Device authorization failed: {}", result.error());
        return AppTask::none();
    }
    // Has to run before the lines below, which read the user code and the verification address
    // back from the config.
    oauth::apply_device_authorization(*config, *result);
    LOG_INFO("Device authorization received. User code: {}", config->user_code);
    notify_info(state.notifications, "Device auth started. Code: " + config->user_code + ". Polling enabled.");
    // The verification page in the browser; a failure to open it is ignored.
    return AppTask::perform([launcher = browser_launcher(state), uri = config->verification_uri]() -> asio::awaitable<Message> {
        (void)oauth::open_in_browser(launcher, uri);
        // The coroutine must return some message, and opening the page has no result to report.
        Message m{Noop{}};
        co_return m;
    });
}

AppTask apply_graphql_device_token_poll(AppState& state, DeviceTokenPollResult result) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    // The poll call itself failed, as opposed to an answer that says to wait or refuses. The
    // config is told through apply_device_poll_failure, and no new poll is started from here.
    if (!result) {
        LOG_ERROR("Device token poll failed: {}", result.error());
        oauth::apply_device_poll_failure(*config);
        return AppTask::none();
    }
    // Updates the config from the answer first; the cases below then mostly report what happened,
    // and only a received token needs further work.
    const auto outcome = oauth::apply_device_token_response(*config, *result);
    switch (outcome.kind) {
        case oauth::DevicePollOutcome::Kind::TokenReceived:
            // The refresh token is stored just when the config holds one, since a device token can
            // come without it.
            store_tokens(state, *config, !config->refresh_token.empty());
            LOG_INFO("Device token received successfully");
            break;
        case oauth::DevicePollOutcome::Kind::SlowDown:
            LOG_WARN("Slow down detected, increased interval to {}s", outcome.interval);
            break;
        case oauth::DevicePollOutcome::Kind::Pending: LOG_INFO("Authorization pending, polling again..."); break;
        case oauth::DevicePollOutcome::Kind::Denied: LOG_ERROR("Device token error: {}", outcome.error); break;
        case oauth::DevicePollOutcome::Kind::Nothing: break;
    }
    return AppTask::none();
}

// Changes the flag in the settings and nothing more: switching it on does not send a poll from
// here, and switching it off does not cancel one already under way.
AppTask set_graphql_device_auto_polling(AppState& state, bool on) {
    auto* config = graphql_oauth2(state);
    if (!config) return AppTask::none();
    config->auto_polling = on;
    if (on) LOG_INFO("GraphQL device code auto-polling enabled");
    else LOG_INFO("GraphQL device code auto-polling disabled");
    return AppTask::none();
}

}  // namespace corvane_client::ui::app
