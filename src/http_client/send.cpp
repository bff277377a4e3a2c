// Sending one request: the hops of redirects, retries with a growing wait
// that honours Retry-After, Digest answers and the cookie jar on every hop.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/rfc2822.hpp"
#include "common/text.hpp"
#include "http_client/engine.hpp"
#include "models/lookups.hpp"

namespace corvane_client::http_client {

namespace asio = boost::asio;
using models::HttpMethod;

namespace {

using Kind = HttpMethod::Kind;

bool is_idempotent(const HttpMethod& m) {
    switch (m.kind) {
        case Kind::Get:
        case Kind::Put:
        case Kind::Delete:
        case Kind::Head:
        case Kind::Options:
        case Kind::Trace: return true;
        default: return false;
    }
}

bool is_retryable_status(std::uint16_t s) {
    return s == 408 || s == 425 || s == 429 || s == 500 || s == 502 || s == 503 || s == 504;
}

bool is_redirect_status(std::uint16_t s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

std::uint32_t redirect_limit(const models::RequestConfig& c) {
    switch (c.redirect_policy.kind) {
        case models::RedirectPolicy::Kind::Follow: return c.max_redirects;
        case models::RedirectPolicy::Kind::NoFollow: return 0;
        case models::RedirectPolicy::Kind::Limited: return c.redirect_policy.limit;
    }
    return 0;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

}  // namespace

// The wait a Retry-After header asks for, at most 60 s.
std::optional<std::chrono::milliseconds> retry_after_wait(const HeaderPairs& pairs,
                                                          std::chrono::system_clock::time_point now) {
    const auto* h = models::find_header_ignore_case(pairs, "retry-after");
    if (!h) return std::nullopt;
    std::string_view v = text::trim(h->second);
    if (v.empty()) return std::nullopt;
    std::string_view digits = v.front() == '+' ? v.substr(1) : v;
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t secs = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
        if (ec != std::errc()) return std::nullopt;
        return std::chrono::milliseconds(std::min<std::uint64_t>(secs, 60) * 1000);
    }
    // Else an HTTP-date in IMF-fixdate form (RFC 9110 section 10.2.3), which
    // is an RFC 2822 date-time.
    auto at = timestamp::parse_rfc2822(v);
    if (!at) return std::nullopt;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::int64_t diff = at->unix_seconds * 1000 - now_ms;
    if (diff <= 0) return std::nullopt;
    return std::chrono::milliseconds(std::min<std::int64_t>(diff, 60000));
}

namespace {

// Applies a followed redirect to the working request; the error ends the send.
AppResult<std::string> follow_redirect(std::uint16_t status, const std::string& location, const std::string& current,
                                       models::HttpRequest& working, SharedBody& body) {
    auto base = url::Url::parse(current);
    if (!base) return err(AppError::http(std::string("Invalid redirect location: ") + url_parse_error_message(base.error())));
    auto target = base->join(location);
    if (!target) {
        return err(AppError::http(std::string("Invalid redirect location: ") + url_parse_error_message(target.error())));
    }
    if (target->scheme() != "http" && target->scheme() != "https") return err(AppError::http("Unsupported redirect scheme"));

    const Kind k = working.method.kind;
    bool to_get = false;
    if (k != Kind::Head) {
        if (status == 303) {
            to_get = k != Kind::Get;
        } else if (status == 301 || status == 302) {
            to_get = k == Kind::Post;
        }
    }
    if (to_get) {
        working.method = HttpMethod(Kind::Get);
        working.body.reset();
        body.reset();
        working.multipart_fields.clear();
        std::erase_if(working.headers, [](const auto& h) { return !models::is_not_body_header(h.first); });
    }
    return target->serialize();
}

asio::awaitable<AppResult<models::HttpResponse>> send_on_strand(models::HttpRequest request, HttpClient client,
                                                                std::uint64_t max_body_size,
                                                                std::optional<ResponseStreamSender> stream,
                                                                cookie::SharedJar jar,
                                                                std::function<void()> while_waiting) {
    const auto start = std::chrono::steady_clock::now();
    const auto& config = request.config;
    const cookie::SharedJar jar_in_use = config.cookie_store ? jar : nullptr;
    const std::uint32_t limit = redirect_limit(config);
    const std::uint32_t budget =
        (config.retry.allow_non_idempotent || is_idempotent(request.method)) ? config.retry.max_retries : 0;
    std::uint32_t attempt = 0;
    // One copy of the body for every attempt and hop.
    const SharedBody request_body =
        request.body ? std::make_shared<const std::string>(std::move(*request.body)) : nullptr;
    request.body.reset();

    for (;;) {
        models::HttpRequest working = request;
        SharedBody body = request_body;
        std::string current = request.url;
        std::vector<std::string> chain;
        std::optional<std::chrono::milliseconds> retry_after;

        for (;;) {
            auto out = build_outgoing_request(client, working, current, request.url, jar_in_use, body);
            if (!out) co_return err(std::move(out).error());
            auto sent =
                co_await detail::Exchange::start(client.core(), std::move(*out), std::exchange(while_waiting, nullptr));
            if (!sent) {
                const auto& f = sent.error();
                if (attempt < budget && f.before_head && !f.refused && !f.cancelled) break;
                co_return err(transport_error(f));
            }
            detail::Exchange response = std::move(*sent);
            // The head as reported; made again below when a Digest answer
            // replaces the response.
            HeaderPairs pairs = header_map_to_pairs(response.headers());
            cookie::store_response_cookies(jar_in_use, {current, pairs});

            if (response.status() == 401 && working.auth && working.auth->get<models::Auth::Digest>() &&
                is_same_origin(request.url, current)) {
                auto challenge = first_visible_header(response.headers(), "www-authenticate");
                if (challenge && challenge->starts_with("Digest ")) {
                    auto answered =
                        co_await answer_digest_challenge(response, working, current, request.url, client, jar_in_use, body);
                    if (!answered) co_return err(std::move(answered).error());
                    if (*answered) {
                        response = std::move(**answered);
                        pairs = header_map_to_pairs(response.headers());
                    }
                }
            }

            const auto status = response.status();
            if (attempt < budget && is_retryable_status(status)) {
                retry_after = retry_after_wait(response.headers(), std::chrono::system_clock::now());
                break;
            }

            auto location = first_visible_header(response.headers(), "location");
            if (chain.size() < limit && is_redirect_status(status) && location && !location->empty()) {
                auto next = follow_redirect(status, *location, current, working, body);
                if (!next) co_return err(std::move(next).error());
                chain.push_back(std::move(current));
                current = std::move(*next);
                continue;
            }

            // The final response.
            auto body = co_await read_response_body(response, pairs, max_body_size, stream);
            if (!body) co_return err(std::move(body).error());
            models::HttpResponse result;
            auto final_url = url::Url::parse(current);
            result.url = final_url ? final_url->serialize() : current;
            result.method = request.method;
            result.status = status;
            result.headers = std::move(pairs);
            result.body = std::move(body->body);
            result.body_encoding = body->encoding;
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(std::chrono::steady_clock::now() - start, std::chrono::steady_clock::duration::zero()));
            result.duration = models::Duration{static_cast<std::uint64_t>(elapsed.count() / 1'000'000'000),
                                               static_cast<std::uint32_t>(elapsed.count() % 1'000'000'000)};
            result.size = body->size;
            result.truncated = body->truncated;
            result.redirect_chain = std::move(chain);
            result.http_version = response.http_version();
            co_return result;
        }

        ++attempt;
        std::uint64_t wait_ms = saturating_mul(config.retry.backoff_ms, attempt);
        if (retry_after && static_cast<std::uint64_t>(retry_after->count()) > wait_ms) {
            wait_ms = static_cast<std::uint64_t>(retry_after->count());
        }
        // A steady-clock time point holds about 292 years of nanoseconds.
        constexpr std::uint64_t kLongestWait = 100ull * 365 * 24 * 3600 * 1000;
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(std::min(wait_ms, kLongestWait)));
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return err(AppError::http("Request cancelled"));
    }
}

}  // namespace

asio::awaitable<AppResult<models::HttpResponse>> send_request(models::HttpRequest request, HttpClient client,
                                                              std::uint64_t max_body_size,
                                                              std::optional<ResponseStreamSender> stream,
                                                              cookie::SharedJar jar, std::function<void()> while_waiting) {
    if (!client.valid()) co_return err(AppError::http("No HTTP client"));
    auto strand = client.core()->strand_for(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand,
                                      send_on_strand(std::move(request), std::move(client), max_body_size,
                                                     std::move(stream), std::move(jar), std::move(while_waiting)),
                                      asio::use_awaitable);
}

}  // namespace corvane_client::http_client
