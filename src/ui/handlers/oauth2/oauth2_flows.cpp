/*
 * Each flow here is cut into steps, because the answer comes back as a message. A start function
 * copies what it needs out of the config into a task, the task ends in a message built by the
 * caller's callback, and the handler of that message calls the next step, which changes the config
 * and hands the tokens to the credential store. The authorization code flow takes two such rounds,
 * first the browser and then the code exchange. The exchange and the refresh meet in the same
 * apply step. The config may be gone by the time an answer arrives, so the steps test its pointer
 * again.
 */
#include "ui/handlers/oauth2/oauth2_flows.hpp"

#include <chrono>

#include <fmt/format.h>

#include "common/log.hpp"
#include "data/oauth2_flow.hpp"

namespace corvane_client::ui::handlers::oauth2 {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::oauth2";

namespace asio = boost::asio;
namespace oauth = data::oauth2;
using models::OAuth2Config;

namespace {

// Moves the value out of `r`, or flattens its error to text, since the results carried by messages
// hold a string as their error.
template <class R, class T>
R to_result(AppResult<T> r) {
    if (r) return R(std::move(*r));
    return R(unexpected(r.error().to_string()));
}

// Called while a task is being built, so that the task captures its own launcher and need not read
// the state later.
oauth::BrowserLauncher browser_of(const AppState& state) {
    return state.browser ? state.browser : oauth::default_browser_launcher();
}

// A write to the session's credential store, in the background (the store
// may keep the window waiting); a state without a store fails at once. A
// failure is logged with `what`.
template <class Write>
AppTask write_secrets(AppState& state, std::string_view what, Write write) {
    // Shared by the early exit, by a write that returns an error and by the task's second
    // argument. `what` is copied into a string because the job may run after the caller's view has
    // ended.
    auto failed = [what = std::string(what)](std::string why) {
        LOG_WARN("Failed to store {} in keyring: {}", what, why);
        return Message{Noop{}};
    };
    if (!state.secrets) {
        // Called for its log line alone; the message it returns is dropped, as no task is started.
        failed(AppError::runtime("no credential store").to_string());
        return AppTask::none();
    }
    return AppTask::blocking(
        [secrets = state.secrets, write = std::move(write), failed]() -> Message {
            // Success ends in Noop too: the config already holds the values, so the window has
            // nothing to update.
            if (auto stored = write(*secrets); !stored) return failed(stored.error().to_string());
            return Message{Noop{}};
        },
        failed);
}

// The job captures copies of both strings. `verifier` refers into the authorization request, which
// start_authorization moves into another task right after this call.
AppTask store_pkce_verifier(AppState& state, const OAuth2Config& config, const std::string& verifier) {
    return write_secrets(state, "PKCE verifier",
                         [client_id = config.client_id, verifier](services::SecretStore& store) {
                             return oauth::store_pkce_verifier(store, client_id, verifier);
                         });
}

// The whole config is copied here, so the new tokens must be in it before this call; later edits
// do not reach the write.
AppTask store_tokens(AppState& state, const OAuth2Config& config, bool with_refresh_token) {
    return write_secrets(state, "OAuth2 tokens", [config, with_refresh_token](services::SecretStore& store) {
        return oauth::store_oauth2_tokens(store, config, with_refresh_token);
    });
}

// The poll's values are read from the config while the capture is built, before the task runs, so
// an edit made during the request does not affect it.
AppTask device_poll_task(AppState& state, const OAuth2Config& config, MakeDevicePollMessage make) {
    return AppTask::perform(
        [poll = device_poll(state.http_client, config), make = std::move(make)]() -> asio::awaitable<Message> {
            Message m = make(co_await poll_device(poll));
            co_return m;
        });
}

}  // namespace

// The order must follow the fields of DevicePoll: four of the five are strings, so two swapped
// values would still compile.
DevicePoll device_poll(const http_client::HttpClient& client, const OAuth2Config& config) {
    return DevicePoll{client, config.token_url, config.device_code, config.client_id, config.client_secret};
}

// Takes the poll by value, so that the coroutine owns the strings for as long as it is suspended.
asio::awaitable<DeviceTokenPollResult> poll_device(DevicePoll poll) {
    auto polled = co_await oauth::poll_device_token(std::move(poll.client), std::move(poll.token_url),
                                                    std::move(poll.device_code), std::move(poll.client_id),
                                                    std::move(poll.client_secret));
    co_return to_result<DeviceTokenPollResult>(std::move(polled));
}

// ---- authorization code flow ---------------------------------------------------------------

std::pair<AppTask, AbortHandle> start_authorization(AppState& state, OAuth2Config* config, MakeRedirectMessage make) {
    if (!config) return {AppTask::none(), AbortHandle{}};
    oauth::AuthorizationRequest request = oauth::begin_authorization(*config);
    // The verifier is stored whether or not the wait for the browser is
    // cancelled.
    AppTask stored = request.pkce ? store_pkce_verifier(state, *config, request.pkce->verifier) : AppTask::none();
    // `request` is moved from here on, so the task that stores its verifier has to be built before
    // this statement.
    auto [waiting, handle] = AppTask::perform([request = std::move(request), launcher = browser_of(state),
                                               make = std::move(make)]() -> asio::awaitable<Message> {
                                 // The verifier travels with the redirect's message, so the
                                 // exchange uses the one this flow began with even if another flow
                                 // was started meanwhile. Without PKCE it stays empty.
                                 std::optional<std::string> verifier;
                                 if (request.pkce) verifier = request.pkce->verifier;
                                 auto grant = co_await oauth::authorize_in_browser(request, launcher);
                                 Message m = make(to_result<OAuth2RedirectResult>(std::move(grant)), std::move(verifier));
                                 co_return m;
                             })
                                 .abortable();
    // Filled by moves; a braced list would copy the tasks.
    std::vector<AppTask> both;
    both.push_back(std::move(stored));
    both.push_back(std::move(waiting));
    return {AppTask::batch(std::move(both)), std::move(handle)};
}

// The order of the checks decides what the user is told: a failed authorization or an empty code
// is reported even when the config is gone, and `lost_text` is shown only when a usable code
// arrived with no config to exchange it for.
AppTask handle_redirect(AppState& state, OAuth2Config* config, OAuth2RedirectResult result,
                        std::optional<std::string> verifier, std::string_view lost_text, MakeTokenMessage make) {
    if (!result) {
        notify_error(state.notifications, fmt::format("Authorization failed: {}", result.error()));
        return AppTask::none();
    }
    if (result->code.empty()) {
        notify_warning(state.notifications, "No authorization code received");
        return AppTask::none();
    }
    if (!config) {
        notify_error_text(state.notifications, lost_text);
        return AppTask::none();
    }
    // The redirect address comes from the result, because the provider expects the same one that
    // the authorization request used. The token URL and the client's id and secret are read from
    // the config as it is now, so edits made while the browser was open take effect.
    return AppTask::perform([client = state.http_client, token_url = config->token_url, code = std::move(result->code),
                             client_id = config->client_id, client_secret = config->client_secret,
                             redirect_uri = std::move(result->redirect_uri), verifier = std::move(verifier),
                             make = std::move(make)]() -> asio::awaitable<Message> {
        auto token = co_await oauth::exchange_authorization_code(client, token_url, code, client_id, client_secret,
                                                                 redirect_uri, verifier);
        Message m = make(to_result<OAuth2TokenResult>(std::move(token)));
        co_return m;
    });
}

// ---- refresh ---------------------------------------------------------------------------------

AppTask start_refresh(AppState& state, OAuth2Config* config, MakeTokenMessage make_token,
                      MakeDevicePollMessage make_poll) {
    if (!config) return AppTask::none();
    // The choice is made from the config at the time of the call. Only the RefreshToken case
    // leaves the switch and reaches the request below; the others return.
    switch (oauth::refresh_action(*config)) {
        case oauth::RefreshAction::PollDeviceToken:
            // One poll at once, also while automatic polling runs.
            return device_poll_task(state, *config, std::move(make_poll));
        case oauth::RefreshAction::NoRefreshToken:
            notify_warning_text(state.notifications, oauth::kNoRefreshTokenMessage);
            return AppTask::none();
        case oauth::RefreshAction::RefreshToken: break;
    }
    // Ends in the same kind of message as the code exchange, so apply_token_result handles both
    // answers.
    return AppTask::perform([client = state.http_client, token_url = config->token_url,
                             refresh_token = config->refresh_token, client_id = config->client_id,
                             client_secret = config->client_secret,
                             make = std::move(make_token)]() -> asio::awaitable<Message> {
        auto token = co_await oauth::refresh_access_token(client, token_url, refresh_token, client_id, client_secret);
        Message m = make(to_result<OAuth2TokenResult>(std::move(token)));
        co_return m;
    });
}

AppTask apply_token_result(AppState& state, OAuth2Config* config, OAuth2TokenResult result) {
    if (!config) return AppTask::none();
    if (!result) {
        notify_error(state.notifications, fmt::format("OAuth2 token exchange failed: {}", result.error()));
        return AppTask::none();
    }
    // Must run before store_tokens, which copies the config. The returned flag is passed on as
    // that call's `with_refresh_token`.
    const bool with_refresh = oauth::apply_token_response(*config, *result, std::chrono::system_clock::now());
    notify_success(state.notifications, "OAuth2 token received successfully");
    return store_tokens(state, *config, with_refresh);
}

// ---- device flow -------------------------------------------------------------------------------

AppTask start_device_authorization(AppState& state, OAuth2Config* config, MakeDeviceAuthorizationMessage make) {
    if (!config) return AppTask::none();
    // Without a device authorization URL there is nothing to ask; this is told in the log only,
    // with no toast.
    if (config->device_auth_url.empty()) {
        LOG_WARN("No device authorization URL configured");
        return AppTask::none();
    }
    return AppTask::perform([client = state.http_client, url = config->device_auth_url, client_id = config->client_id,
                             scopes = config->scopes, make = std::move(make)]() -> asio::awaitable<Message> {
        auto answer = co_await oauth::request_device_authorization(client, url, client_id, scopes);
        Message m = make(to_result<DeviceAuthorizationResult>(std::move(answer)));
        co_return m;
    });
}

AppTask apply_device_authorization(AppState& state, OAuth2Config* config, DeviceAuthorizationResult result) {
    if (!config) return AppTask::none();
    if (!result) {
        LOG_ERROR("Device authorization failed: {}", result.error());
        return AppTask::none();
    }
    // Comes first because the code shown below and the page opened by the task are both read back
    // from the config.
    oauth::apply_device_authorization(*config, *result);
    LOG_INFO("Device authorization received. User code: {}", config->user_code);
    notify_info(state.notifications, fmt::format("Device auth started. Code: {}. Polling enabled.", config->user_code));
    // The page is opened off the main thread; a failure to open is ignored
    // (the page's address is shown with the code).
    return AppTask::perform([launcher = browser_of(state), uri = config->verification_uri]() -> asio::awaitable<Message> {
        if (auto opened = oauth::open_in_browser(launcher, uri); !opened)
            LOG_DEBUG("The verification page was not opened: {}", opened.error().to_string());
        // Opening the page changes nothing in the state, so the task ends in Noop whether or not
        // it worked.
        co_return Message{Noop{}};
    });
}

AppTask apply_device_token_poll(AppState& state, OAuth2Config* config, DeviceTokenPollResult result) {
    if (!config) return AppTask::none();
    // This branch is for a poll that gave no usable response. A refusal that the provider answers
    // with arrives as a result and becomes the Denied outcome below.
    if (!result) {
        LOG_ERROR("Device token poll failed: {}", result.error());
        oauth::apply_device_poll_failure(*config);
        return AppTask::none();
    }
    using K = oauth::DevicePollOutcome::Kind;
    // The config is already updated when this returns; the switch only logs the outcome and, for a
    // received token, stores it.
    const auto outcome = oauth::apply_device_token_response(*config, *result);
    switch (outcome.kind) {
        case K::TokenReceived:
            LOG_INFO("Device token received successfully");
            // The flag is taken from the config after the update, so a refresh token is included
            // only if the config holds one.
            return store_tokens(state, *config, !config->refresh_token.empty());
        case K::SlowDown:
            LOG_WARN("Slow down detected, increased interval to {}s", outcome.interval);
            break;
        // No poll is started from here, despite the log text; the next one comes from the polling
        // subscription or from the user.
        case K::Pending:
            LOG_INFO("Authorization pending, polling again...");
            break;
        case K::Denied:
            LOG_ERROR("Device token error: {}", outcome.error);
            break;
        case K::Nothing: break;
    }
    return AppTask::none();
}

// Only flips the flag and sends no request itself.
AppTask set_auto_polling(OAuth2Config* config, bool on, std::string_view logged) {
    if (!config) return AppTask::none();
    config->auto_polling = on;
    LOG_INFO("{}", logged);
    return AppTask::none();
}

}  // namespace corvane_client::ui::handlers::oauth2
