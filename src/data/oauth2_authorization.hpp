// The pieces of an OAuth 2.0 authorization request: the anti-forgery state,
// the PKCE verifier and its S256 challenge, the authorization URL, and the
// hand-off of a URL to the user's browser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"

namespace corvane_client::data::oauth2 {

// A PKCE verifier (128 characters of digits and ASCII letters) and its
// challenge: the URL-safe Base64 of its SHA-256 digest, without padding
// (43 characters).
struct PkcePair {
    std::string verifier;
    std::string challenge;
    bool operator==(const PkcePair&) const = default;
};

// 32 lower-case hexadecimal digits from the secure random generator
// (OpenSSL's RAND_bytes): the state value of one authorization.
std::string random_hex_string();

// A fresh verifier drawn uniformly from the 62 characters 0-9, a-z, A-Z with
// RAND_bytes, and its S256 challenge.
PkcePair generate_pkce_pair();

// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// "{auth_url}?response_type=code&client_id={}&redirect_uri={}&state={}",
// then "&scope={}" when scopes are given and
// "&code_challenge={}&code_challenge_method=S256" with a PKCE pair. The
// endpoint is taken as configured; every value is percent-encoded (only
// letters, digits and "-._~" stay).
std::string build_authorization_url(std::string_view auth_url, std::string_view client_id,
                                    std::string_view redirect_uri, std::string_view scopes,
                                    const std::optional<PkcePair>& pkce, std::string_view state);

// Whether the state a callback carried is the flow's own, compared in
// constant time (only the lengths may tell apart).
bool state_matches(std::string_view expected, std::string_view received);

// "OAuth2 state mismatch (possible CSRF), authorization aborted"
inline constexpr std::string_view kStateMismatchMessage =
    "OAuth2 state mismatch (possible CSRF), authorization aborted";

// ---- the browser --------------------------------------------------------------

// Opens a URL in the user's default browser. The window passes one that
// calls QDesktopServices::openUrl on its own thread; it is called on a worker
// thread of the runtime and must not wait for the browser.
using BrowserLauncher = std::function<AppResult<void>(const std::string& url)>;

// The URL as it is handed to a browser: only absolute http and https URLs
// are, in their normal form; any other scheme (file, javascript, a custom
// handler) or an unparsable text is refused with a Validation error that
// names the scheme.
AppResult<std::string> browser_url(std::string_view url);

// browser_url, then the launcher.
AppResult<void> open_in_browser(const BrowserLauncher& launcher, std::string_view url);

// Runs xdg-open with the URL as its single argument (never through a
// shell). The program does not wait for the browser: xdg-open runs detached
// and is reaped by the system. Fails when xdg-open cannot be found or
// started.
AppResult<void> open_with_xdg_open(const std::string& url);

// The launcher the program uses without a window: open_with_xdg_open.
BrowserLauncher default_browser_launcher();

}  // namespace corvane_client::data::oauth2
