/*
 * Runs the OAuth 2.0 code exchange, token refresh, device authorization and device token poll, and
 * turns each answer into a typed record or an error. A request coroutine builds its form fields
 * and its list of secrets, awaits post_form for the status and decoded body, then passes both to
 * read_answer, which chooses between the status failure and the record parser. The poll first
 * looks at a non-2xx body itself, because two error codes there are ordinary results. Nothing is
 * kept between calls: the failure texts and the secrets travel as arguments, and every error text
 * formatted here goes through scrubbed_error.
 */
#include "data/oauth2_tokens.hpp"

#include <vector>

#include <fmt/format.h>

#include "common/charset.hpp"
#include "common/log.hpp"
#include "common/url.hpp"
#include "http_client/client.hpp"
#include "models/lookups.hpp"
#include "common/redact.hpp"

namespace corvane_client::data::oauth2 {

namespace asio = boost::asio;

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::data::oauth2";

// The failure texts of one operation; each holds one "{}" but the status
// text, which holds two.
struct OperationTexts {
    std::string_view send_failure;
    // The error code goes into the first placeholder and the description into the second; both are
    // strings, so swapping them would still format.
    std::string_view status_failure;
    std::string_view parse_failure;
};

constexpr OperationTexts kExchangeTexts{"Failed to send token request: {}", "Token request failed: {} - {}",
                                        "Failed to parse token response: {}"};
// The parse text equals that of the exchange, so a parse error alone does not tell the two
// operations apart.
constexpr OperationTexts kRefreshTexts{"Failed to send refresh token request: {}", "Token refresh failed: {} - {}",
                                       "Failed to parse token response: {}"};
constexpr OperationTexts kDeviceAuthorizationTexts{"Failed to send device authorization request: {}",
                                                   "Device authorization failed: {} - {}",
                                                   "Failed to parse device authorization response: {}"};
constexpr OperationTexts kDevicePollTexts{"Failed to poll device token: {}", "Device token poll failed: {} - {}",
                                          "Failed to parse device token response: {}"};

// Parses the body, lets fill copy members into a fresh T through the reader, and returns T only if
// the reader ends without an error. In each caller below, fields lists the same names that fill
// reads, so a new member has to be added in both places.
template <class T, class Fill>
json::JResult<T> read_record(std::string_view body, std::string expected, std::vector<std::string_view> fields,
                             Fill&& fill) {
    auto doc = json::parse_document(body);
    if (!doc) return json::fail(std::move(doc).error());
    // Value-initialized, so an optional member that the body lacks stays nullopt.
    T out{};
    json::RecordReader r(*doc, std::move(expected), std::move(fields), false);
    fill(r, out);
    // fill returns nothing, so this is where a missing or mistyped member surfaces. Without the
    // check a half-filled record would pass as a good one.
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return out;
}

// An answer of an endpoint: its status and its body as text.
struct EndpointAnswer {
    std::uint16_t status = 0;
    std::string body;
};

// The string values of an answer's members with sensitive names (tokens),
// which an error text about that answer must not show.
std::vector<std::string> answer_secrets(std::string_view body) {
    std::vector<std::string> out;
    auto doc = json::parse_document(body);
    // An HTML error page or a JSON array has no members to collect, and the error text is then
    // scrubbed of the request's secrets alone.
    if (!doc || !doc->is_object()) return out;
    for (const auto& m : doc->members()) {
        if (m.value.is_string() && redact::is_sensitive_key(m.key)) out.emplace_back(m.value.str());
    }
    return out;
}

// Scrubbing runs on the finished text, so a secret that the provider echoes in its description is
// covered too. The list may hold empty strings, as when there is no client secret or no verifier.
AppError scrubbed_error(std::string text, const std::vector<std::string>& secrets) {
    return AppError::oauth2(redact::scrub_secret_values(text, secrets));
}

// Any status comes back as an answer; only a failed send or an unreadable body is an error here,
// so callers must check the status. The parameters are taken by value so that the coroutine frame
// owns them while it is suspended.
asio::awaitable<AppResult<EndpointAnswer>> post_form(http_client::HttpClient client, std::string endpoint,
                                                     url::QueryPairs fields, OperationTexts texts,
                                                     std::vector<std::string> secrets) {
    // Only logs; the request is still sent.
    if (auto warning = plain_http_endpoint_warning(endpoint)) LOG_WARN("{}", *warning);
    models::HttpRequest request{models::HttpMethod(models::HttpMethod::Kind::Post), endpoint, {}, {}, {}, {}, {}};
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = url::form_urlencoded_serialize(fields);
    request.config = models::default_request_config();
    // Has to follow the assignment of the defaults, which replaces the whole config.
    request.config.cookie_store = false;
    auto sent = co_await http_client::send_request_once(std::move(request), std::move(client), kMaxEndpointAnswerBytes);
    // The text is picked at run time, so the compiler cannot check its placeholders; one that asks
    // for more values than are passed makes fmt throw here.
    if (!sent) co_return err(scrubbed_error(fmt::format(fmt::runtime(texts.send_failure), sent.error().cause()), secrets));
    // The body is a result of its own: status and headers can have arrived although reading the
    // body failed.
    if (!sent->body)
        co_return err(scrubbed_error(fmt::format("Failed to read response body: {}", sent->body.error().cause()), secrets));
    const auto* content_type = models::find_header_ignore_case(sent->headers, "content-type");
    EndpointAnswer answer;
    answer.status = sent->status;
    answer.body = charset::decode_text_body(*sent->body, content_type ? std::string_view(content_type->second) : "");
    co_return answer;
}

// A redirect such as 302 counts as a failure, since redirects are not followed.
bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The status failure of an answer that is not 2xx.
AppError status_failure(const EndpointAnswer& answer, OperationTexts texts, std::vector<std::string> secrets) {
    // A body that is no OAuth error still gives a text: an HTML page with status 500 on the
    // exchange reads "Token request failed: unknown_error - ", with nothing after the dash.
    // {"error":"invalid_grant","error_description":"expired"} gives "Token request failed:
    // invalid_grant - expired".
    auto parsed = parse_oauth2_error_response(answer.body);
    const std::string error = parsed ? parsed->error : "unknown_error";
    const std::string description = parsed ? parsed->error_description.value_or("") : "";
    for (auto& s : answer_secrets(answer.body)) secrets.push_back(std::move(s));
    return scrubbed_error(fmt::format(fmt::runtime(texts.status_failure), error, description), secrets);
}

// T follows from the parser passed in. The status is tested before parsing, so that a provider's
// error body is reported with its code and not as a malformed record.
template <class T>
AppResult<T> read_answer(const EndpointAnswer& answer, json::JResult<T> (*parse)(std::string_view), OperationTexts texts,
                         std::vector<std::string> secrets) {
    if (!is_success(answer.status)) return err(status_failure(answer, texts, std::move(secrets)));
    auto record = parse(answer.body);
    if (!record) {
        // The parser's message might quote part of the answer, so the answer's own tokens join the
        // list before the text is built.
        for (auto& s : answer_secrets(answer.body)) secrets.push_back(std::move(s));
        return err(scrubbed_error(fmt::format(fmt::runtime(texts.parse_failure), record.error().to_string()), secrets));
    }
    return std::move(*record);
}

// Leaves the field out altogether when the value is empty, so a client without a secret sends no
// bare "client_secret=".
void add_if_not_empty(url::QueryPairs& fields, std::string_view name, const std::string& value) {
    if (!value.empty()) fields.emplace_back(std::string(name), value);
}

}  // namespace

// ---- records ------------------------------------------------------------------------

json::JResult<OAuth2TokenResponse> parse_oauth2_token_response(std::string_view body) {
    return read_record<OAuth2TokenResponse>(
        body, "struct OAuth2TokenResponse", {"access_token", "token_type", "expires_in", "refresh_token", "scope"},
        [](json::RecordReader& r, OAuth2TokenResponse& out) {
            r.required("access_token", out.access_token);
            r.required("token_type", out.token_type);
            // A lifetime in seconds, not a point in time; the caller has to count it from when the
            // answer came.
            r.optional("expires_in", out.expires_in);
            // RFC 6749 lets a provider omit this on a refresh; the caller then goes on using the
            // refresh token it has.
            r.optional("refresh_token", out.refresh_token);
            r.optional("scope", out.scope);
        });
}

json::JResult<OAuth2ErrorResponse> parse_oauth2_error_response(std::string_view body) {
    return read_record<OAuth2ErrorResponse>(body, "struct OAuth2ErrorResponse", {"error", "error_description"},
                                            [](json::RecordReader& r, OAuth2ErrorResponse& out) {
                                                // Being required, this member is what makes a
                                                // successful parse mean "an OAuth error answer";
                                                // status_failure and poll_device_token rely on that.
                                                r.required("error", out.error);
                                                r.optional("error_description", out.error_description);
                                            });
}

json::JResult<DeviceAuthorizationResponse> parse_device_authorization_response(std::string_view body) {
    return read_record<DeviceAuthorizationResponse>(
        body, "struct DeviceAuthorizationResponse",
        {"device_code", "user_code", "verification_uri", "verification_uri_complete", "expires_in", "interval"},
        [](json::RecordReader& r, DeviceAuthorizationResponse& out) {
            r.required("device_code", out.device_code);
            r.required("user_code", out.user_code);
            r.required("verification_uri", out.verification_uri);
            r.optional("verification_uri_complete", out.verification_uri_complete);
            r.required("expires_in", out.expires_in);
            // RFC 8628 sets 5 seconds between polls when this is absent; nullopt leaves applying
            // that default to the caller.
            r.optional("interval", out.interval);
        });
}

json::JResult<DeviceTokenResponse> parse_device_token_response(std::string_view body) {
    return read_record<DeviceTokenResponse>(body, "struct DeviceTokenResponse",
                                            {"access_token", "token_type", "expires_in", "refresh_token", "scope",
                                             "error", "error_description"},
                                            [](json::RecordReader& r, DeviceTokenResponse& out) {
                                                // With every member optional, even "{}" parses, so
                                                // the caller must check access_token and error
                                                // before using the record.
                                                r.optional("access_token", out.access_token);
                                                r.optional("token_type", out.token_type);
                                                r.optional("expires_in", out.expires_in);
                                                r.optional("refresh_token", out.refresh_token);
                                                r.optional("scope", out.scope);
                                                r.optional("error", out.error);
                                                r.optional("error_description", out.error_description);
                                            });
}

// ---- requests -----------------------------------------------------------------------

asio::awaitable<AppResult<OAuth2TokenResponse>> exchange_authorization_code(
    http_client::HttpClient client, std::string token_url, std::string code, std::string client_id,
    std::string client_secret, std::string redirect_uri, std::optional<std::string> code_verifier) {
    url::QueryPairs fields = {{"grant_type", "authorization_code"},
                              {"code", code},
                              {"client_id", client_id},
                              {"redirect_uri", redirect_uri}};
    add_if_not_empty(fields, "client_secret", client_secret);
    // Presence decides here, not content: a verifier that is given but empty is still sent, unlike
    // an empty client_secret.
    if (code_verifier) fields.emplace_back("code_verifier", *code_verifier);
    std::vector<std::string> secrets = {code, client_secret, code_verifier.value_or("")};
    // secrets is passed as a copy because read_answer needs it again after the await; the moved
    // arguments are not used again.
    auto answer = co_await post_form(std::move(client), std::move(token_url), std::move(fields), kExchangeTexts, secrets);
    if (!answer) co_return err(std::move(answer).error());
    co_return read_answer(*answer, &parse_oauth2_token_response, kExchangeTexts, std::move(secrets));
}

asio::awaitable<AppResult<OAuth2TokenResponse>> refresh_access_token(http_client::HttpClient client,
                                                                     std::string token_url, std::string refresh_token,
                                                                     std::string client_id, std::string client_secret) {
    // No scope is sent, which under RFC 6749 asks for the scope originally granted.
    url::QueryPairs fields = {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"client_id", client_id}};
    add_if_not_empty(fields, "client_secret", client_secret);
    std::vector<std::string> secrets = {refresh_token, client_secret};
    auto answer = co_await post_form(std::move(client), std::move(token_url), std::move(fields), kRefreshTexts, secrets);
    if (!answer) co_return err(std::move(answer).error());
    co_return read_answer(*answer, &parse_oauth2_token_response, kRefreshTexts, std::move(secrets));
}

asio::awaitable<AppResult<DeviceAuthorizationResponse>> request_device_authorization(http_client::HttpClient client,
                                                                                     std::string device_auth_url,
                                                                                     std::string client_id,
                                                                                     std::string scopes) {
    url::QueryPairs fields = {{"client_id", client_id}};
    add_if_not_empty(fields, "scope", scopes);
    // The client id and the scopes are not treated as secrets, so both lists start empty; on a
    // failure, sensitive members of the answer are still added.
    auto answer = co_await post_form(std::move(client), std::move(device_auth_url), std::move(fields),
                                     kDeviceAuthorizationTexts, {});
    if (!answer) co_return err(std::move(answer).error());
    co_return read_answer(*answer, &parse_device_authorization_response, kDeviceAuthorizationTexts, {});
}

asio::awaitable<AppResult<DeviceTokenResponse>> poll_device_token(http_client::HttpClient client, std::string token_url,
                                                                  std::string device_code, std::string client_id,
                                                                  std::string client_secret) {
    url::QueryPairs fields = {{"grant_type", std::string(kDeviceCodeGrantType)},
                              {"device_code", device_code},
                              {"client_id", client_id}};
    add_if_not_empty(fields, "client_secret", client_secret);
    std::vector<std::string> secrets = {device_code, client_secret};
    auto answer = co_await post_form(std::move(client), std::move(token_url), std::move(fields), kDevicePollTexts, secrets);
    if (!answer) co_return err(std::move(answer).error());
    // Any non-2xx status is looked at, not just 400. With {"error":"authorization_pending"} the
    // caller gets a successful result whose error is set and whose access_token is nullopt;
    // "access_denied" falls through to read_answer and becomes a failure.
    if (!is_success(answer->status)) {
        // The two answers that mean "poll again" are no failure.
        if (auto parsed = parse_oauth2_error_response(answer->body);
            parsed && (parsed->error == "authorization_pending" || parsed->error == "slow_down")) {
            DeviceTokenResponse keep_polling;
            // The code is kept so that the caller can tell the two apart: after "slow_down" RFC
            // 8628 asks for 5 more seconds between polls.
            keep_polling.error = std::move(parsed->error);
            keep_polling.error_description = std::move(parsed->error_description);
            co_return keep_polling;
        }
    }
    // A 2xx answer that carries an error member also comes back as a record, not as a failure.
    co_return read_answer(*answer, &parse_device_token_response, kDevicePollTexts, std::move(secrets));
}

// ---- plain http ---------------------------------------------------------------------

std::optional<std::string> plain_http_endpoint_warning(std::string_view endpoint_url) {
    auto parsed = url::Url::parse(endpoint_url);
    if (!parsed || parsed->scheme() != "http") return std::nullopt;
    const std::string& host = parsed->host();
    const bool loopback = host == "localhost" || host.ends_with(".localhost") || host == "[::1]" ||
                          (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos);
    if (loopback) return std::nullopt;
    // Taking the origin alone keeps the URL's path and query out of the log line that post_form
    // writes.
    return fmt::format(
        "The OAuth2 endpoint {} is reached over plain http: the code, tokens and client secret sent to it travel "
        "unencrypted",
        parsed->origin());
}

}  // namespace corvane_client::data::oauth2
