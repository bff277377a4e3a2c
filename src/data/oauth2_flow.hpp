// The window-independent parts of the OAuth 2.0 flows: the authorization in
// the browser up to the received code, and what the answers of the token
// and device endpoints do to an OAuth2Config and to the credential store.
//
// The window's handlers call these and add what only they can do:
// notifications, log lines about the tab, and the messages that carry
// results back to the tab.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "data/oauth2_authorization.hpp"
#include "data/oauth2_listener.hpp"
#include "data/oauth2_tokens.hpp"
#include "models/auth.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::data::oauth2 {

// ---- authorization code flow ------------------------------------------------------

// What one authorization start hands to the browser step.
struct AuthorizationRequest {
    std::string auth_url;
    std::string client_id;
    std::string scopes;
    std::string state;
    std::optional<PkcePair> pkce;
};

// The code and the redirect URI it was sent to (the code exchange sends the
// same URI).
struct AuthorizationGrant {
    std::string code;
    std::string redirect_uri;
    bool operator==(const AuthorizationGrant&) const = default;
};

// Starts an authorization of the config: a new state and, with
// `pkce_enabled`, a new PKCE pair whose verifier replaces `pkce_verifier`
// (which is cleared without PKCE). Nothing else changes.
AuthorizationRequest begin_authorization(models::OAuth2Config& config);

// Writes the verifier under category "oauth2", key `client_id`, field
// "pkce_verifier".
AppResult<void> store_pkce_verifier(services::SecretStore& store, std::string_view client_id,
                                    std::string_view verifier);

// The browser step of the code flow: refuses an authorization URL that is
// not http or https, binds the loopback listener on the coroutine's
// executor, builds the authorization URL with the listener's redirect URI,
// hands it to the launcher (a launcher failure is ignored: the user may open
// the page another way), waits for the callback and checks its state in
// constant time. OAuth 2.0 errors: the listener's, the wait's,
// "OAuth2 state mismatch (possible CSRF), authorization aborted" (the code
// is dropped). The listener is closed when this returns or is cancelled.
boost::asio::awaitable<AppResult<AuthorizationGrant>> authorize_in_browser(
    AuthorizationRequest request, BrowserLauncher launcher, std::uint64_t timeout_secs = kAuthorizationTimeoutSecs);

// ---- token answers --------------------------------------------------------------------

// "%Y-%m-%dT%H:%M:%SZ" of the moment of receipt plus `expires_in` seconds
// (the fraction of the second dropped); none when that moment lies past
// the year 9999.
std::optional<std::string> token_expiry_text(std::chrono::system_clock::time_point received,
                                             std::uint64_t expires_in);

// A token answer of the code exchange or the refresh: the access token is
// taken, a refresh token only when the answer has one, `token_expiry` only
// when it has expires_in (cleared when the expiry cannot be written).
// Returns whether the answer carried a non-empty refresh token.
bool apply_token_response(models::OAuth2Config& config, const OAuth2TokenResponse& response,
                          std::chrono::system_clock::time_point received);

// Writes the tokens under category "oauth2" and key `client_id`, stopping at
// the first failure: "access_token"; "refresh_token" when
// `with_refresh_token`; "client_secret" when it is not empty.
AppResult<void> store_oauth2_tokens(services::SecretStore& store, const models::OAuth2Config& config,
                                    bool with_refresh_token);

// What the refresh button does for the config.
enum class RefreshAction {
    PollDeviceToken,  // a device code is held: one poll
    NoRefreshToken,   // "No refresh token available. Get a new token first."
    RefreshToken,     // the refresh request
};
RefreshAction refresh_action(const models::OAuth2Config& config);

inline constexpr std::string_view kNoRefreshTokenMessage = "No refresh token available. Get a new token first.";

// ---- device flow ----------------------------------------------------------------------

// The device authorization answer: device code, user code, verification
// URI, expiry and interval taken; auto-polling on.
void apply_device_authorization(models::OAuth2Config& config, const DeviceAuthorizationResponse& response);

// What one device token answer did.
struct DevicePollOutcome {
    enum class Kind {
        TokenReceived,  // token taken, device fields emptied, polling off
        SlowDown,       // interval raised by 5 s (10 s when it had none)
        Pending,        // nothing changed
        Denied,         // another error: device fields emptied, polling off
        Nothing,        // neither token nor error
    };
    Kind kind = Kind::Nothing;
    std::string error;            // Denied: the error code
    std::uint64_t interval = 0;   // SlowDown: the new interval
};
DevicePollOutcome apply_device_token_response(models::OAuth2Config& config, const DeviceTokenResponse& response);

// A poll that failed: auto-polling off; the device code stays for a manual
// poll.
void apply_device_poll_failure(models::OAuth2Config& config);

// Whether the polling stream runs for the config: auto-polling on with a
// device code and a token URL.
bool device_polling_active(const models::OAuth2Config& config);

// The shortest wait between two device polls (RFC 8628's default).
inline constexpr std::chrono::seconds kMinDevicePollInterval{5};
// The wait between two polls: the config's interval, 5 s when it has none,
// never less than 5 s.
std::chrono::seconds device_poll_interval(const models::OAuth2Config& config);

// ---- status ---------------------------------------------------------------------------

// "" (Idle), "Loading...", the message (Success), "Error: {}" (Error),
// "Awaiting authorization..." (AwaitingAuthorization).
std::string oauth2_status_text(const models::OAuth2Status& status);

}  // namespace corvane_client::data::oauth2
