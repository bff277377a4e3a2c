/*
 * Stateless steps that turn one request into an answer, without touching a socket. A guard derived
 * from the bind host decides whether the Host value passes; the target is then reduced to a path,
 * which together with the method picks an endpoint, and the endpoint becomes an answer. That
 * answer still carries the configured status and headers, so both need their correction functions
 * before they go on the wire.
 */
#include "protocols/mock_server_requests.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <boost/url/parse.hpp>

#include "common/text.hpp"
#include "http_client/engine.hpp"

namespace corvane_client::protocols::mock_server {

namespace {

// The bracketed form is listed because host_part keeps the brackets: "[::1]:3001" yields "[::1]".
constexpr std::array<std::string_view, 4> kLoopbackNames = {"127.0.0.1", "localhost", "::1", "[::1]"};

bool is_framing_header(std::string_view name) {
    return text::iequals_ascii(name, "content-length") || text::iequals_ascii(name, "transfer-encoding");
}

bool has_header(const models::HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& pair) { return text::iequals_ascii(pair.first, name); });
}

}  // namespace

std::string mock_bind_host(std::string_view configured_host) {
    return std::string(configured_host.empty() ? kDefaultBindHost : configured_host);
}

std::string mock_address_text(std::string_view bind_host, std::uint16_t port) {
    // An already bracketed literal is left alone, so "::1" and "[::1]" both give "[::1]:3001".
    const bool bare_ipv6 = bind_host.find(':') != std::string_view::npos && !bind_host.starts_with('[');
    std::string out = bare_ipv6 ? "[" + std::string(bind_host) + "]" : std::string(bind_host);
    return out + ":" + std::to_string(port);
}

bool is_loopback_name(std::string_view host) {
    return std::find(kLoopbackNames.begin(), kLoopbackNames.end(), host) != kLoopbackNames.end();
}

MockHostGuard mock_host_guard(std::string_view bind_host, bool bound_to_loopback) {
    if (is_loopback_name(bind_host)) return {true, {}};
    if (bound_to_loopback) return {true, std::string(bind_host)};
    return {false, {}};
}

std::string_view host_part(std::string_view value) {
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        // Without a closing bracket the whole value comes back, which equals no loopback name.
        return close == std::string_view::npos ? value : value.substr(0, close + 1);
    }
    // With no colon find gives npos and the whole value is kept; a bare "::1" gives an empty host
    // part.
    return value.substr(0, value.find(':'));
}

bool check_mock_host_header(const MockHostGuard& guard, std::optional<std::string_view> first_host_value) {
    if (!guard.checked) return true;
    if (!first_host_value || !http_client::is_visible_ascii(*first_host_value)) return false;
    const auto host = host_part(*first_host_value);
    // The emptiness test matters: without it, an empty host part (from ":3001") would equal an
    // unset extra name and pass.
    return is_loopback_name(host) || (!guard.also_accepted.empty() && host == guard.also_accepted);
}

std::string mock_request_path(std::string_view target) {
    if (target == "*") return "*";
    if (target.starts_with('/')) return std::string(target.substr(0, target.find('?')));
    // The absolute form (a request through a proxy): the URI's own path.
    if (target.find("://") != std::string_view::npos) {
        auto uri = boost::urls::parse_absolute_uri(target);
        if (uri) {
            std::string path(uri->encoded_path());
            return path.empty() ? "/" : path;
        }
    }
    // The authority form of CONNECT, or nothing a path can be taken from.
    return target.empty() ? "/" : "";
}

const models::MockEndpoint* find_mock_endpoint(const std::vector<models::MockEndpoint>& endpoints,
                                               std::string_view method, std::string_view path) {
    // Among duplicates the earlier endpoint wins. The result points into the vector, so it lasts
    // only while the vector is unchanged.
    for (const auto& endpoint : endpoints) {
        if (text::iequals_ascii(endpoint.method, method) && endpoint.path == path) return &endpoint;
    }
    return nullptr;
}

MockAnswer mock_answer_for(const models::MockEndpoint* endpoint) {
    MockAnswer answer;
    if (!endpoint) {
        answer.headers = {{"content-type", "application/json"}};
        answer.body = std::string(kNoMatchBody);
        return answer;
    }
    answer.matched = true;
    answer.status = endpoint->status;
    answer.headers = endpoint->headers;
    answer.body = endpoint->body.value_or("");
    // Beyond what a steady clock can add to its present time a wait is
    // endless in any case.
    constexpr auto kLongest = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24 * 365 * 100));
    // A delay of -5 becomes 0, and the upper bound is 3,153,600,000,000 ms.
    answer.delay = std::chrono::milliseconds(std::clamp<std::int64_t>(endpoint->delay_ms, 0, kLongest.count()));
    return answer;
}

models::HeaderList mock_response_headers(const models::HeaderList& answer_headers, std::string_view body) {
    models::HeaderList out;
    for (const auto& [name, value] : answer_headers) {
        if (!http_client::is_valid_header_name(name) || !http_client::is_valid_header_value(value)) continue;
        // A configured length that differs from the body sent would make a keep-alive client
        // misread where the next answer begins.
        if (is_framing_header(name)) continue;
        out.emplace_back(name, value);
    }
    // Looks at the filtered list, so a content type dropped for an invalid value counts as missing
    // and is replaced.
    if (!has_header(out, "content-type")) {
        // Only the first character counts and nothing is parsed: "[draft" is labelled JSON, an
        // empty body plain text.
        const auto rest = text::trim_start(body);
        const bool json = rest.starts_with('{') || rest.starts_with('[');
        out.emplace_back("content-type", json ? "application/json" : "text/plain");
    }
    return out;
}

unsigned mock_wire_status(std::uint16_t configured) {
    // The status line has room for exactly three digits: 99 and 1000 become 500, 999 passes.
    return configured >= 100 && configured <= 999 ? configured : 500;
}

}  // namespace corvane_client::protocols::mock_server
