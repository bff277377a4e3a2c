// One exchange without the engine's redirects, retries, Digest answers and
// cookies, for callers that interpret the answer themselves.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "http_client/engine.hpp"

namespace corvane_client::http_client {

namespace asio = boost::asio;

namespace {

// Sends one request and collects the answer in memory up to a size limit. send_request_once
// rejects an invalid client and moves the work to the client's strand, where the coroutine starts
// the exchange and reads it piece by piece. A failure before the response head makes the outer
// result an error; a later one keeps status and headers and puts the error in the body.
asio::awaitable<AppResult<RawResponse>> send_once_on_strand(models::HttpRequest request, HttpClient client,
                                                            std::uint64_t max_body_size) {
    auto out = build_outgoing_request(client, request, request.url, request.url, nullptr);
    if (!out) co_return err(std::move(out).error());
    auto sent = co_await detail::Exchange::start(client.core(), std::move(*out));
    if (!sent) co_return err(transport_error(sent.error()));
    detail::Exchange response = std::move(*sent);

    RawResponse result;
    result.status = response.status();
    result.headers = header_map_to_pairs(response.headers());
    std::string body;
    for (;;) {
        auto piece = co_await response.next_piece();
        if (!piece) {
            result.body = err(transport_error(piece.error()));
            co_return result;
        }
        if (!*piece) break;
        // The bytes held never exceed the limit, so the subtraction cannot wrap: with a limit of
        // 10 and 6 bytes held, a piece of 4 still fits and one of 5 ends the read.
        if ((*piece)->size() > max_body_size - body.size()) {
            result.body = err(AppError::http(fmt::format("Response body exceeds {} bytes", max_body_size)));
            co_return result;
        }
        body += **piece;
    }
    result.body = std::move(body);
    co_return result;
}

}  // namespace

asio::awaitable<AppResult<RawResponse>> send_request_once(models::HttpRequest request, HttpClient client,
                                                          std::uint64_t max_body_size) {
    if (!client.valid()) co_return err(AppError::http("No HTTP client"));
    // The exchange and curl's callbacks share unlocked state, so the whole coroutine runs on this
    // strand.
    auto strand = client.core()->strand_for(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, send_once_on_strand(std::move(request), std::move(client), max_body_size),
                                      asio::use_awaitable);
}

}  // namespace corvane_client::http_client
