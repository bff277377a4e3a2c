// Pieces of the sender shared between its source files (and the tests):
// building one outgoing request, reading a response body, Digest answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http_client/client.hpp"
#include "http_client/transport.hpp"

namespace corvane_client::http_client {

// Only TAB and the visible ASCII characters.
bool is_visible_ascii(std::string_view value);
// The first response header line with this (lower-case) name when its value
// is visible ASCII; none when absent or not visible.
std::optional<std::string> first_visible_header(const HeaderPairs& header_lines, std::string_view lower_name);

// A header name that is an HTTP token.
bool is_valid_header_name(std::string_view name);
// A header value without control characters other than TAB.
bool is_valid_header_value(std::string_view value);
// An HTTP method token.
bool is_valid_method(std::string_view method);

// The body of a send, kept once for all its hops, retries and answers (a
// body may be hundreds of megabytes).
using SharedBody = std::shared_ptr<const std::string>;

// The request for one hop (or retry, or Digest answer). Fails only for an
// invalid method or an unopenable multipart file; anything the wire would
// refuse is recorded in `rejection` and fails the send. `body`, when given,
// is sent in place of the working request's own (which the send keeps
// apart); without it the working request's body is copied.
AppResult<detail::OutgoingRequest> build_outgoing_request(const HttpClient& client, const models::HttpRequest& working,
                                                          std::string_view current_url, std::string_view initial_url,
                                                          const cookie::SharedJar& jar, SharedBody body = nullptr);

struct BodyOutcome {
    std::string body;
    models::BodyEncoding encoding = models::BodyEncoding::Text;
    std::uint64_t size = 0;
    bool truncated = false;
};

// Reads the final response's body under the limit, streaming it when a
// sender is given.
boost::asio::awaitable<AppResult<BodyOutcome>> read_response_body(detail::Exchange& response, const HeaderPairs& pairs,
                                                                  std::uint64_t max_body_size,
                                                                  const std::optional<ResponseStreamSender>& stream);

// The wait a Retry-After header asks for (capped at 60 s); none when absent,
// unreadable or in the past.
std::optional<std::chrono::milliseconds> retry_after_wait(const HeaderPairs& response_headers,
                                                          std::chrono::system_clock::time_point now);

// The wire failure as the error of a send (the request's URLs removed).
AppError transport_error(const detail::WireFailure& failure);

// The Authorization value answering a Digest challenge, or none when the
// challenge cannot be answered.
// `body`, when given, stands for the working request's own.
std::optional<std::string> digest_authorization(const std::map<std::string, std::string>& challenge,
                                                const models::HttpRequest& working, std::string_view current_url,
                                                std::uint32_t nc, std::string_view cnonce,
                                                const std::string* body = nullptr);
// 32 lower-case hex digits of fresh randomness.
std::string new_cnonce();

// Answers a Digest 401 (once more after a stale nonce). Returns the answer's
// response, or none when the challenge is not answered.
boost::asio::awaitable<AppResult<std::optional<detail::Exchange>>> answer_digest_challenge(
    const detail::Exchange& challenge_response, const models::HttpRequest& working, std::string_view current_url,
    std::string_view initial_url, const HttpClient& client, const cookie::SharedJar& jar, SharedBody body = nullptr);

}  // namespace corvane_client::http_client
