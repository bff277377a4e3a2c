/*
 * Carries a provider request over the shared HTTP client and turns the outcome into text, a stream
 * or a scrubbed error. The three public senders hop onto the client's strand and run their
 * *_on_strand counterpart there; fetching and streaming both build on send_on_strand, which
 * returns once the answer has begun. From then on the body is pulled through ProviderResponse,
 * which returns to the strand for each piece. A call's secrets must be collected before the call
 * is moved onward, because later errors are scrubbed with them.
 */
#include "ai/providers/provider_http.hpp"

#include <cstdlib>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "common/log.hpp"
#include "http_client/engine.hpp"
#include "http_client/transport.hpp"
#include "common/redact.hpp"

namespace corvane_client::ai::providers {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using http_client::detail::Exchange;

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ai::providers";

// Whole seconds are written as seconds: 300000 ms gives "300 seconds", while 1500 ms stays "1500
// ms".
std::string wait_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return fmt::format("{} seconds", d.count() / 1000);
    return fmt::format("{} ms", d.count());
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// Runs `op` on the strand that drives the shared client: the wire layer is
// used from that strand alone.
template <class T>
asio::awaitable<T> on_client_strand(const AiHttpClient& http, asio::awaitable<T> op) {
    auto strand = http.client.core()->strand_for(co_await asio::this_coro::executor);
    // When already on the strand, the operation is awaited in place. Otherwise co_spawn runs it
    // there, and the caller resumes on its own executor with the result.
    if (strand.running_in_this_thread()) co_return co_await std::move(op);
    co_return co_await asio::co_spawn(strand, std::move(op), asio::use_awaitable);
}

asio::awaitable<ProviderResult<std::unique_ptr<ProviderResponse>>> send_on_strand(
    std::shared_ptr<const AiHttpClient> http, ProviderCall call) {
    // These are copies, taken before the header values are moved into the request below; `failed`
    // needs them until the end.
    const auto secrets = call_secrets(call);
    auto failed = [&](std::string_view cause) {
        return provider_error("Request failed: " + scrub_provider_text(cause, secrets));
    };
    // The first bad header ends the call before a connection is opened. The message gives the
    // header's name and leaves its value out.
    for (const auto& h : call.headers) {
        if (http_client::is_valid_header_value(h.value)) continue;
        co_return failed(h.sensitive
                             ? fmt::format("the API key contains a line break or another control character and "
                                           "cannot be sent in the '{}' header",
                                           h.name)
                             : fmt::format("the value of the '{}' header contains a line break or another control "
                                           "character",
                                           h.name));
    }

    models::HttpRequest request;
    request.method = models::HttpMethod(call.post ? models::HttpMethod::Kind::Post : models::HttpMethod::Kind::Get);
    request.url = call.url;
    request.config.user_agent = http->settings.user_agent;
    for (auto& h : call.headers) request.headers.emplace_back(std::move(h.name), std::move(h.value));
    if (call.post) request.body = std::move(call.body);

    auto out = http_client::build_outgoing_request(http->client, request, request.url, request.url, nullptr);
    if (!out) co_return failed(out.error().cause());
    // An overall time-out would cut off a long answer that is still arriving, so only the connect
    // limit and the read timer apply.
    out->timeout.reset();
    out->connect_timeout = http->settings.connect_timeout;

    // The send races against the timer, and whichever finishes first cancels the other: index 0 is
    // the exchange, index 1 the time-out. The timer starts before connecting, so connection time
    // counts towards it too. as_tuple makes the wait hand back its error code as a value instead
    // of throwing.
    asio::steady_timer timer(co_await asio::this_coro::executor, http->settings.read_timeout);
    auto started = co_await (Exchange::start(http->client.core(), std::move(*out)) ||
                             timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (started.index() == 1) co_return failed("no answer within " + wait_text(http->settings.read_timeout));
    auto& exchange = std::get<0>(started);
    if (!exchange) co_return failed(exchange.error().error.message);
    co_return std::make_unique<ProviderResponse>(http, std::move(*exchange));
}

asio::awaitable<ProviderResult<std::string>> fetch_on_strand(std::shared_ptr<const AiHttpClient> http,
                                                             ProviderCall call) {
    const auto secrets = call_secrets(call);
    auto sent = co_await send_on_strand(http, std::move(call));
    if (!sent) co_return unexpected(std::move(sent).error());
    auto& response = **sent;
    // The body is read before the status is judged, because a refused request explains itself
    // there. If reading fails, that failure is reported and the status is dropped.
    auto body = co_await read_provider_body(response);
    if (!body) co_return provider_error(scrub_provider_text(body.error(), secrets));
    if (!is_success(response.status())) {
        co_return provider_error(scrub_provider_text(provider_error_message(*body), secrets),
                                 status_text(response.status()));
    }
    co_return std::move(*body);
}

asio::awaitable<ProviderResult<AiStreamReceiver>> open_stream_on_strand(std::shared_ptr<const AiHttpClient> http,
                                                                        ProviderCall call, StreamTask task) {
    auto secrets = call_secrets(call);
    auto sent = co_await send_on_strand(http, std::move(call));
    if (!sent) co_return unexpected(std::move(sent).error());
    std::unique_ptr<ProviderResponse> response = std::move(*sent);
    const auto status = response->status();
    if (!is_success(status)) {
        auto body = co_await read_provider_body(*response);
        // Unlike fetch_on_strand, a failed read here keeps the status and only replaces the text.
        const std::string text = body ? std::move(*body) : std::string("Unknown error");
        co_return provider_error(scrub_provider_text(provider_error_message(text), secrets), status_text(status));
    }
    auto [sender, receiver] = make_ai_stream();
    // This coroutine runs on the client's strand, so its executor puts the reader task there as
    // well. The task owns the response, sender and secrets and outlives this call, but `task`
    // itself does not: a coroutine lambda with captures would lose them, so pass a plain function
    // or a lambda without captures. Being detached, an exception that leaves the task is dropped,
    // so failures must travel through the sender.
    asio::co_spawn(co_await asio::this_coro::executor,
                   task(std::move(response), std::move(sender), std::move(secrets)), asio::detached);
    co_return std::move(receiver);
}

}  // namespace

std::shared_ptr<const AiHttpClient> build_ai_http_client(AiHttpSettings settings) {
    // The client keeps the engine's defaults (connection pooling, system
    // trust roots and proxy settings); time-outs and the user agent are
    // applied to each provider request.
    auto built = http_client::build_http_client(models::RequestConfig{});
    // Callers get no error to handle: this either returns a client or ends the process.
    if (!built) {
        LOG_ERROR("Failed to build the AI HTTP client: {}", built.error().to_string());
        std::abort();
    }
    return std::make_shared<const AiHttpClient>(AiHttpClient{std::move(*built), std::move(settings)});
}

std::shared_ptr<const AiHttpClient> AiHttpClientSource::get() {
    // Threads that arrive during the build wait for it, then all share the same client.
    std::call_once(once_, [this] { client_ = build_ai_http_client(settings_); });
    return client_;
}

ProviderResponse::ProviderResponse(std::shared_ptr<const AiHttpClient> http, Exchange exchange)
    : http_(std::move(http)), exchange_(std::make_unique<Exchange>(std::move(exchange))) {
    // Copied out so that status() still answers after a time-out has dropped the exchange.
    status_ = exchange_->status();
}

// Defined here because the header only forward-declares Exchange, and destroying the unique_ptr
// needs the complete type.
ProviderResponse::~ProviderResponse() = default;

asio::awaitable<Result<std::optional<std::string>, std::string>> ProviderResponse::next_piece() {
    // The coroutine reaches `this` through the lambda object, so `read` must stay alive until the
    // await below has finished; calling a temporary lambda would leave it dangling.
    auto read = [this]() -> asio::awaitable<Result<std::optional<std::string>, std::string>> {
        if (!exchange_) co_return unexpected(std::string("the answer was abandoned"));
        const auto limit = http_->settings.read_timeout;
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        auto got = co_await (exchange_->next_piece() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (got.index() == 1) {
            // After a time-out the transfer is given up for good: the next call finds no exchange
            // and reports an abandoned answer.
            exchange_.reset();
            co_return unexpected("no data received for " + wait_text(limit));
        }
        auto& piece = std::get<0>(got);
        if (!piece) co_return unexpected(piece.error().error.message);
        co_return std::move(*piece);
    };
    co_return co_await on_client_strand(*http_, read());
}

std::vector<std::string> call_secrets(const ProviderCall& call) {
    std::vector<std::string> out;
    for (const auto& h : call.headers) {
        if (!h.sensitive || h.value.empty()) continue;
        out.push_back(h.value);
        std::string_view v = h.value;
        // A server may echo the key without its scheme, so "Bearer abc" yields both "Bearer abc"
        // and "abc". The size check keeps a bare "Bearer " from adding an empty secret.
        if (v.starts_with("Bearer ") && v.size() > 7) out.emplace_back(v.substr(7));
    }
    return out;
}

std::string scrub_provider_text(std::string_view text, std::span<const std::string> secrets) {
    if (secrets.empty()) return std::string(text);
    return redact::scrub_secret_values(text, secrets);
}

asio::awaitable<ProviderResult<std::unique_ptr<ProviderResponse>>> send_provider_call(
    std::shared_ptr<const AiHttpClient> http, ProviderCall call) {
    // The reference is taken before `http` is moved, since the order in which arguments are
    // evaluated is not fixed. It stays valid because the inner coroutine then holds the handle.
    const auto& h = *http;
    co_return co_await on_client_strand(h, send_on_strand(std::move(http), std::move(call)));
}

asio::awaitable<ProviderResult<std::string>> fetch_provider_text(std::shared_ptr<const AiHttpClient> http,
                                                                 ProviderCall call) {
    const auto& h = *http;
    co_return co_await on_client_strand(h, fetch_on_strand(std::move(http), std::move(call)));
}

asio::awaitable<ProviderResult<AiStreamReceiver>> open_provider_stream(std::shared_ptr<const AiHttpClient> http,
                                                                       ProviderCall call, StreamTask task) {
    const auto& h = *http;
    co_return co_await on_client_strand(h, open_stream_on_strand(std::move(http), std::move(call), std::move(task)));
}

std::string status_text(std::uint16_t status) { return std::to_string(status); }

}  // namespace corvane_client::ai::providers
