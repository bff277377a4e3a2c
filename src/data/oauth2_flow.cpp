/*
 * Runs the browser authorization of OAuth 2.0 and updates the configuration from token and device
 * answers. In the code flow, begin_authorization prepares the request and authorize_in_browser
 * listens, opens the page and returns the code after checking the state. Token answers go through
 * apply_token_response, and store_oauth2_tokens then saves what the configuration holds. In the
 * device flow, apply_device_authorization starts polling, and apply_device_token_response raises
 * the interval or ends the flow. The functions share the OAuth2Config they are given and do no
 * locking.
 */
#include "data/oauth2_flow.hpp"

#include <limits>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "common/log.hpp"
#include "common/timestamp.hpp"

namespace corvane_client::data::oauth2 {

namespace asio = boost::asio;
using models::OAuth2Config;
using services::SecretCategory;

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::data::oauth2";

// The last second that "%Y-%m-%dT%H:%M:%SZ" can write: 9999-12-31T23:59:59Z.
constexpr std::int64_t kLastWritableSecond = 253402300799;

}  // namespace

// ---- authorization code flow ------------------------------------------------------

AuthorizationRequest begin_authorization(OAuth2Config& config) {
    // The state starts empty and PKCE unset; both are filled in below, so a request carries values
    // made for this attempt alone.
    AuthorizationRequest request{config.auth_url, config.client_id, config.scopes, {}, std::nullopt};
    if (config.pkce_enabled) request.pkce = generate_pkce_pair();
    request.state = random_hex_string();
    // The token request has to present the verifier behind the challenge, so it is kept in the
    // configuration. With PKCE off, the verifier of an earlier attempt is cleared.
    config.pkce_verifier = request.pkce ? std::optional<std::string>(request.pkce->verifier) : std::nullopt;
    return request;
}

AppResult<void> store_pkce_verifier(services::SecretStore& store, std::string_view client_id,
                                    std::string_view verifier) {
    return services::set_secret(store, SecretCategory::OAuth2, client_id, "pkce_verifier", verifier);
}

// Resumes with the code once the browser has come back to the local listener. The parameters are
// taken by value because a coroutine can outlive its caller's variables across a suspension.
asio::awaitable<AppResult<AuthorizationGrant>> authorize_in_browser(AuthorizationRequest request,
                                                                    BrowserLauncher launcher,
                                                                    std::uint64_t timeout_secs) {
    // A page the browser would not be given is refused before anything
    // listens for its answer.
    if (auto checked = browser_url(request.auth_url); !checked)
        co_return err(AppError::oauth2(fmt::format("Invalid authorization URL: {}", checked.error().cause())));
    // Bound before the URL is built, because the redirect URI is known only from the listener, and
    // before the browser opens, so that its answer finds someone listening.
    auto listener = bind_redirect_listener(co_await asio::this_coro::executor);
    if (!listener) co_return err(std::move(listener).error());
    const std::string authorization_url = build_authorization_url(
        request.auth_url, request.client_id, listener->redirect_uri, request.scopes, request.pkce, request.state);
    // A launcher failure is logged and does not end the flow; the wait below still runs until an
    // answer or the timeout.
    if (auto opened = open_in_browser(launcher, authorization_url); !opened)
        LOG_DEBUG("The browser was not opened: {}", opened.error().to_string());
    std::string redirect_uri = listener->redirect_uri;
    auto callback = co_await wait_for_authorization_code(std::move(listener->task), timeout_secs);
    if (!callback) co_return err(std::move(callback).error());
    // Compared before the code is handed on, so an answer that belongs to another request yields
    // no grant.
    if (!state_matches(request.state, callback->state)) co_return err(AppError::oauth2(std::string(kStateMismatchMessage)));
    // The redirect URI travels with the code because the token request has to repeat the one used
    // for authorization.
    co_return AuthorizationGrant{std::move(callback->code), std::move(redirect_uri)};
}

// ---- token answers --------------------------------------------------------------------

std::optional<std::string> token_expiry_text(std::chrono::system_clock::time_point received,
                                             std::uint64_t expires_in) {
    const std::int64_t now = std::chrono::floor<std::chrono::seconds>(received.time_since_epoch()).count();
    // The first test keeps the subtraction from going negative before the cast to unsigned.
    // Comparing with the remaining seconds avoids adding expires_in, which may be as large as 64
    // bits allow. At 10 seconds before the limit, 10 is still written and 11 gives no expiry.
    if (now > kLastWritableSecond || expires_in > static_cast<std::uint64_t>(kLastWritableSecond - now))
        return std::nullopt;
    return timestamp::format_rfc3339_unix(now + static_cast<std::int64_t>(expires_in), true);
}

bool apply_token_response(OAuth2Config& config, const OAuth2TokenResponse& response,
                          std::chrono::system_clock::time_point received) {
    config.access_token = response.access_token;
    // A server may leave the refresh token out of its answer, which means the present one stays
    // valid, so it is kept.
    if (response.refresh_token) config.refresh_token = *response.refresh_token;
    if (response.expires_in) config.token_expiry = token_expiry_text(received, *response.expires_in);
    // Tells whether the answer brought a usable refresh token, the same distinction that
    // with_refresh_token makes in store_oauth2_tokens.
    return response.refresh_token && !response.refresh_token->empty();
}

// Saves the values one by one under the client id and stops at the first failure. This is no
// transaction: if the refresh token fails, the new access token is already stored.
AppResult<void> store_oauth2_tokens(services::SecretStore& store, const OAuth2Config& config,
                                    bool with_refresh_token) {
    const auto key = config.client_id;
    if (auto stored = services::set_secret(store, SecretCategory::OAuth2, key, "access_token", config.access_token);
        !stored)
        return stored;
    if (with_refresh_token) {
        if (auto stored = services::set_secret(store, SecretCategory::OAuth2, key, "refresh_token", config.refresh_token);
            !stored)
            return stored;
    }
    // An empty secret is skipped, so it does not overwrite one stored earlier.
    if (!config.client_secret.empty()) {
        if (auto stored = services::set_secret(store, SecretCategory::OAuth2, key, "client_secret", config.client_secret);
            !stored)
            return stored;
    }
    return {};
}

RefreshAction refresh_action(const OAuth2Config& config) {
    // A pending device code goes first, even when a refresh token from an earlier login exists.
    if (!config.device_code.empty()) return RefreshAction::PollDeviceToken;
    if (config.refresh_token.empty()) return RefreshAction::NoRefreshToken;
    return RefreshAction::RefreshToken;
}

// ---- device flow ----------------------------------------------------------------------

void apply_device_authorization(OAuth2Config& config, const DeviceAuthorizationResponse& response) {
    config.device_code = response.device_code;
    config.user_code = response.user_code;
    config.verification_uri = response.verification_uri;
    config.device_code_expires_in = response.expires_in;
    config.device_code_interval = response.interval;
    // device_polling_active also requires a device code and a token URL, so this flag alone does
    // not start polling.
    config.auto_polling = true;
}

namespace {

// With the device code gone, refresh_action falls back to the refresh token. The interval and
// lifetime stay until apply_device_authorization writes them again.
void clear_device_fields(OAuth2Config& config) {
    config.device_code.clear();
    config.user_code.clear();
    config.verification_uri.clear();
    config.auto_polling = false;
}

}  // namespace

DevicePollOutcome apply_device_token_response(OAuth2Config& config, const DeviceTokenResponse& response) {
    DevicePollOutcome out;
    // A token takes precedence over an error in the same answer. An answer with neither changes
    // nothing in the configuration and returns the outcome as constructed.
    if (response.access_token) {
        config.access_token = *response.access_token;
        if (response.refresh_token) config.refresh_token = *response.refresh_token;
        clear_device_fields(config);
        out.kind = DevicePollOutcome::Kind::TokenReceived;
        return out;
    }
    if (!response.error) return out;
    const std::string& error = *response.error;
    if (error == "slow_down") {
        // RFC 8628: the interval grows by 5 s over the one in use, which is
        // never below the 5 s floor.
        const std::uint64_t in_use =
            std::max<std::uint64_t>(config.device_code_interval.value_or(kMinDevicePollInterval.count()),
                                    kMinDevicePollInterval.count());
        // With no interval or one of 3 the value in use is 5, so it becomes 10, and a second
        // slow_down makes it 15. Within 5 of the largest value it stays as it is instead of
        // wrapping round to a tiny one.
        const std::uint64_t raised = in_use > std::numeric_limits<std::uint64_t>::max() - 5 ? in_use : in_use + 5;
        config.device_code_interval = raised;
        out.kind = DevicePollOutcome::Kind::SlowDown;
        out.interval = raised;
    } else if (error == "authorization_pending") {
        out.kind = DevicePollOutcome::Kind::Pending;
    } else {
        // Any other error, such as access_denied or expired_token, is final: the device code is
        // dropped and polling ends.
        clear_device_fields(config);
        out.kind = DevicePollOutcome::Kind::Denied;
        out.error = error;
    }
    return out;
}

// Stops the automatic polling but keeps the device code, so refresh_action still answers
// PollDeviceToken.
void apply_device_poll_failure(OAuth2Config& config) { config.auto_polling = false; }

bool device_polling_active(const OAuth2Config& config) {
    return config.auto_polling && !config.device_code.empty() && !config.token_url.empty();
}

std::chrono::seconds device_poll_interval(const OAuth2Config& config) {
    // Capped far below what a steady clock can add.
    constexpr std::uint64_t kLongest = 24ull * 3600;
    // The cap comes before the cast, so the value always fits a signed count, and the floor is
    // applied last. A missing interval or one of 3 gives 5 seconds, and 100000 gives 86400.
    const std::uint64_t secs = std::min(config.device_code_interval.value_or(kMinDevicePollInterval.count()), kLongest);
    return std::max(std::chrono::seconds(static_cast<std::int64_t>(secs)), kMinDevicePollInterval);
}

// ---- status ---------------------------------------------------------------------------

std::string oauth2_status_text(const models::OAuth2Status& status) {
    using Kind = models::OAuth2Status::Kind;
    switch (status.kind) {
        case Kind::Idle: return {};
        case Kind::Loading: return "Loading...";
        case Kind::Success: return status.message;
        case Kind::Error: return fmt::format("Error: {}", status.message);
        case Kind::AwaitingAuthorization: return "Awaiting authorization...";
    }
    // Reached only by a value outside the enumeration, since every case above returns.
    return {};
}

}  // namespace corvane_client::data::oauth2
