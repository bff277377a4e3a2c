// How a running mock server treats one request: the Host check in front of
// it, the choice of the answering endpoint, and the headers, status and
// report of the answer. The socket side lives in mock_server.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/mock_server_config.hpp"

namespace corvane_client::protocols::mock_server {

// The host a server binds when its configuration leaves the host empty.
inline constexpr std::string_view kDefaultBindHost = "127.0.0.1";
// Request bodies longer than this are refused with 413 before any endpoint
// is looked at.
inline constexpr std::uint64_t kRequestBodyLimit = 10'485'760;
// The 404 body of a request no endpoint answers (55 bytes).
inline constexpr std::string_view kNoMatchBody = R"({"error": "No mock endpoint configured for this route"})";
inline constexpr std::string_view kInvalidHostBody = "Invalid Host header";

// One request seen by a running server.
struct MockRequestLogEntry {
    std::string timestamp;  // Unix seconds, taken when the answer is ready
    std::string method;     // as received
    std::string path;       // without the query
    std::uint64_t duration_ms = 0;  // handling time, delay included
    std::int32_t server_id = 0;
    std::uint16_t status = 0;  // the endpoint's configured status, or 404
    bool matched = false;
    bool operator==(const MockRequestLogEntry&) const = default;
};

// The configured host when it is not empty, else the default bind host.
std::string mock_bind_host(std::string_view configured_host);
// "host:port"; an IPv6 literal is written in brackets ("[::1]:3001").
std::string mock_address_text(std::string_view bind_host, std::uint16_t port);

// "127.0.0.1", "localhost", "::1" and "[::1]", compared exactly (letter
// case included).
bool is_loopback_name(std::string_view host);

// Which Host values a server accepts.
struct MockHostGuard {
    // False: every request passes, with or without a Host header.
    bool checked = false;
    // Accepted besides the loopback names: the configured host of a server
    // that is bound to a loopback address under another name.
    std::string also_accepted;
};
// The guard of a server bound to `bind_host` whose socket ended up on a
// loopback address (`bound_to_loopback`) or not. A loopback name is always
// checked; another name is checked only when it led to a loopback address,
// so that no name can carry requests of a foreign site to the loopback
// interface (DNS rebinding).
MockHostGuard mock_host_guard(std::string_view bind_host, bool bound_to_loopback);

// The host part of a Host value: up to and including the first "]" when it
// begins with "[", else everything before the first ":".
std::string_view host_part(std::string_view host_value);
// True when the request may pass: the guard is off, or the first Host value
// is visible ASCII (TAB allowed) and its host part is a loopback name (or
// the guard's extra name).
bool check_mock_host_header(const MockHostGuard& guard, std::optional<std::string_view> first_host_value);

// The path of a request target without its query, not decoded: "/" for an
// empty path, empty for a target without any path (CONNECT's host:port),
// "*" for the asterisk form.
std::string mock_request_path(std::string_view target);

// What the handler answers before the wire gets it.
struct MockAnswer {
    bool matched = false;
    std::uint16_t status = 404;  // as configured: not yet corrected
    models::HeaderList headers;
    std::string body;
    std::chrono::milliseconds delay{0};
};

// The first endpoint whose method equals `method` ignoring ASCII case and
// whose path equals `path` byte for byte; none when nothing fits.
const models::MockEndpoint* find_mock_endpoint(const std::vector<models::MockEndpoint>& endpoints,
                                               std::string_view method, std::string_view path);
// The answer of that endpoint (a negative delay waits nothing), or the JSON
// 404 answer without delay.
MockAnswer mock_answer_for(const models::MockEndpoint* endpoint);

// The headers sent with an answer: the answer's pairs in order (a name given
// twice is sent twice) without those whose name is not an HTTP token or
// whose value holds a control character other than TAB; without
// Content-Length and Transfer-Encoding, which the server sets from the body
// it sends; and with a content type added when none is given:
// "application/json" for a body that starts with "{" or "[" after leading
// white space, else "text/plain".
models::HeaderList mock_response_headers(const models::HeaderList& answer_headers, std::string_view body);
// The status on the wire: the configured one when it lies in 100..999,
// else 500.
unsigned mock_wire_status(std::uint16_t configured);

}  // namespace corvane_client::protocols::mock_server
