// The requests to an OAuth 2.0 provider's token and device authorization
// endpoints, and the records of their JSON answers.
//
// Each request is one form-encoded POST through the given HTTP client: no
// redirect is followed, nothing retried, no cookie sent. Failures are OAuth
// 2.0 errors whose texts name the operation and the cause; the secrets the
// request carried (code, verifier, refresh token, device code, client
// secret) and any token in the answer are scrubbed from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "http_client/client.hpp"

namespace corvane_client::data::oauth2 {

// The answer of the code exchange and of the refresh.
struct OAuth2TokenResponse {
    std::string access_token;
    std::string token_type;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
    bool operator==(const OAuth2TokenResponse&) const = default;
};

// The body of an answer whose status is not 2xx.
struct OAuth2ErrorResponse {
    std::string error;
    std::optional<std::string> error_description;
    bool operator==(const OAuth2ErrorResponse&) const = default;
};

// The answer of the device authorization request.
struct DeviceAuthorizationResponse {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::uint64_t expires_in = 0;
    std::optional<std::uint64_t> interval;
    bool operator==(const DeviceAuthorizationResponse&) const = default;
};

// The answer of one device token poll: a token, or an error such as
// "authorization_pending" or "slow_down".
struct DeviceTokenResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> token_type;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    bool operator==(const DeviceTokenResponse&) const = default;
};

// Readers of a whole body: one JSON object (white space around it allowed);
// members not listed are ignored, optional ones may be null; a missing
// required member, a repeated member, a value of the wrong type (a number
// in quotes, a fraction for a whole number) or text after the object fail.
json::JResult<OAuth2TokenResponse> parse_oauth2_token_response(std::string_view body);
json::JResult<OAuth2ErrorResponse> parse_oauth2_error_response(std::string_view body);
json::JResult<DeviceAuthorizationResponse> parse_device_authorization_response(std::string_view body);
json::JResult<DeviceTokenResponse> parse_device_token_response(std::string_view body);

// The most bytes of an endpoint's answer that are read.
inline constexpr std::uint64_t kMaxEndpointAnswerBytes = 1024 * 1024;

// The grant type of the device token poll.
inline constexpr std::string_view kDeviceCodeGrantType = "urn:ietf:params:oauth:grant-type:device_code";

// Code exchange: grant_type=authorization_code, code, client_id,
// redirect_uri, client_secret (when not empty), code_verifier (when given).
// "Failed to send token request: {}", "Token request failed: {} - {}" (error
// and description of the answer), "Failed to parse token response: {}".
boost::asio::awaitable<AppResult<OAuth2TokenResponse>> exchange_authorization_code(
    http_client::HttpClient client, std::string token_url, std::string code, std::string client_id,
    std::string client_secret, std::string redirect_uri, std::optional<std::string> code_verifier);

// Refresh: grant_type=refresh_token, refresh_token, client_id, client_secret
// (when not empty). "Failed to send refresh token request: {}", "Token
// refresh failed: {} - {}", "Failed to parse token response: {}".
boost::asio::awaitable<AppResult<OAuth2TokenResponse>> refresh_access_token(http_client::HttpClient client,
                                                                            std::string token_url,
                                                                            std::string refresh_token,
                                                                            std::string client_id,
                                                                            std::string client_secret);

// Device authorization: client_id, scope (when not empty). "Failed to send
// device authorization request: {}", "Device authorization failed: {} -
// {}", "Failed to parse device authorization response: {}".
boost::asio::awaitable<AppResult<DeviceAuthorizationResponse>> request_device_authorization(
    http_client::HttpClient client, std::string device_auth_url, std::string client_id, std::string scopes);

// One device token poll: grant_type=urn:ietf:params:oauth:grant-type:device_code,
// device_code, client_id, client_secret (when not empty). An error answer
// "authorization_pending" or "slow_down" (RFC 8628 sends them with status
// 400) is no failure: it comes back as a response carrying only the error
// and its description. "Failed to poll device token: {}", "Device token poll
// failed: {} - {}", "Failed to parse device token response: {}".
boost::asio::awaitable<AppResult<DeviceTokenResponse>> poll_device_token(http_client::HttpClient client,
                                                                         std::string token_url,
                                                                         std::string device_code,
                                                                         std::string client_id,
                                                                         std::string client_secret);

// The warning for an endpoint reached over plain http at a host other than
// this machine (codes, tokens and the client secret would travel
// unencrypted); none for https, for loopback hosts (localhost, 127.0.0.0/8,
// [::1]) and for texts that are no http URL. Names only the origin.
std::optional<std::string> plain_http_endpoint_warning(std::string_view endpoint_url);

}  // namespace corvane_client::data::oauth2
