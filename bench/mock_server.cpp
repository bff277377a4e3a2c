// Requests per second of a started mock server with 16 connections kept
// alive: 16 client loops at once, each on a client of its own (so on a
// connection of its own), every request matched against a list of 50
// endpoints and reported to the request log, which is drained as the
// application's tick does. Two kinds of client: the program's HTTP engine,
// and a bare keep-alive HTTP/1.1 loop on a socket, which shows what the
// server manages when the client costs little. Clients and server run on
// separate four-thread runtimes. Three rounds of each; the best counts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http_client/client.hpp"
#include "protocols/mock_server.hpp"
#include "protocols/mock_server_runs.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace ms = corvane_client::protocols::mock_server;
using namespace corvane_client;
using Clock = std::chrono::steady_clock;

namespace {

// With 2000 requests each this makes 32,000 requests a round, the total round_rps expects.
constexpr int kConnections = 16;
constexpr int kRequestsPerConnection = 2000;
constexpr int kRounds = 3;

// The paths run from /items/0 to /items/49; path_of in main has to stay within that range for the
// loops to get their 200.
models::MockServerConfig bench_config() {
    models::MockServerConfig config;
    config.id = 1;
    config.name = "bench";
    for (int i = 0; i < 50; ++i) {
        models::MockEndpoint e;
        e.method = "GET";
        e.path = "/items/" + std::to_string(i);
        e.status = 200;
        e.headers = {{"X-Mock", "bench"}};
        e.body = "{\"id\": " + std::to_string(i) + ", \"name\": \"item\"}";
        config.endpoints.push_back(std::move(e));
    }
    return config;
}

// The URL is taken by value because the coroutine starts suspended: a reference to the caller's
// temporary string would dangle by the time the body runs. The result is the number of good
// answers, and the first failure ends the loop, so round_rps sees the shortfall in its total.
asio::awaitable<int> engine_loop(std::string url) {
    models::HttpRequest request;
    request.url = std::move(url);
    auto client = http_client::build_http_client(request.config);
    if (!client) co_return 0;
    int ok = 0;
    for (int i = 0; i < kRequestsPerConnection; ++i) {
        auto r = co_await http_client::send_request(request, *client, models::kDefaultMaxBodySize);
        if (!r || r->status != 200) break;
        ++ok;
    }
    co_return ok;
}

asio::awaitable<int> socket_loop(std::uint16_t port, std::string path) {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(executor);
    // as_tuple hands the error back as a value; without it a failed operation would throw out of
    // the coroutine and surface at the future's get().
    auto [cec] = co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                               asio::as_tuple(asio::use_awaitable));
    if (cec) co_return 0;
    // Turns Nagle's algorithm off, so a small request is sent without waiting for earlier data to
    // be acknowledged.
    socket.set_option(asio::ip::tcp::no_delay(true));
    // 11 is Beast's notation for HTTP/1.1, where connections stay open by default. The same
    // request object is sent on each pass.
    http::request<http::empty_body> req{http::verb::get, path, 11};
    req.set(http::field::host, "127.0.0.1");
    // Lives outside the loop because a read may take in bytes beyond the current response, and
    // these belong to the next one.
    boost::beast::flat_buffer buffer;
    int ok = 0;
    for (int i = 0; i < kRequestsPerConnection; ++i) {
        auto [wec, wn] = co_await http::async_write(socket, req, asio::as_tuple(asio::use_awaitable));
        if (wec) break;
        // A new message for each pass, so nothing of the previous answer is carried over.
        http::response<http::string_body> res;
        auto [rec, rn] = co_await http::async_read(socket, buffer, res, asio::as_tuple(asio::use_awaitable));
        if (rec || res.result_int() != 200) break;
        ++ok;
    }
    co_return ok;
}

// Runs one loop per connection, with make_loop called for 0 to 15, and divides the answered
// requests by the time until the last loop is done. Connecting is part of that time.
template <class Loop>
double round_rps(Loop make_loop, ms::MockServerRuns& runs) {
    asio::thread_pool clients(4);
    std::vector<std::future<int>> done;
    const auto start = Clock::now();
    for (int c = 0; c < kConnections; ++c) done.push_back(asio::co_spawn(clients, make_loop(c), asio::use_future));
    // The application's one-second tick, while the clients run.
    std::atomic<bool> running{true};
    // Until tick.join() returns, this thread does the draining and the calling thread leaves runs
    // alone.
    std::thread tick([&] {
        while (running) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ms::drain_mock_request_logs(runs);
        }
    });
    long total = 0;
    // The futures are waited for in order, so the sum is complete when the slowest loop has ended.
    for (auto& f : done) total += f.get();
    const std::chrono::duration<double> took = Clock::now() - start;
    // The thread looks at the flag between sleeps, so the join can take up to about a second. The
    // time was taken above and does not include it.
    running = false;
    tick.join();
    clients.join();
    // The product is formed as a long to match total. A short round is reported, and its rate
    // counts just the requests that were answered.
    if (total != long(kConnections) * kRequestsPerConnection) {
        std::fprintf(stderr, "only %ld of %d requests answered\n", total, kConnections * kRequestsPerConnection);
    }
    return total / took.count();
}

}  // namespace

int main() {
    asio::thread_pool server_runtime(4);
    ms::MockServerRuns runs;
    // The start goes in three steps: a ticket from runs, the start task on the server's runtime,
    // and the result applied to runs. The number is the config's id from bench_config().
    const auto ticket = ms::begin_mock_server_start(runs, 1);
    auto result = asio::co_spawn(server_runtime, ms::start_mock_server_task(server_runtime.get_executor(), ticket,
                                                                           bench_config()),
                                 asio::use_future)
                      .get();
    if (auto* failed = std::get_if<ms::MockServerStartFailed>(&result)) {
        std::fprintf(stderr, "bench_mock_server: %s\n", failed->error.c_str());
        return 1;
    }
    // Read before the next statement moves the result away.
    const auto port = std::get<ms::MockServerStarted>(result).port;
    ms::apply_mock_server_started(runs, std::get<ms::MockServerStarted>(std::move(result)));
    // Spreads the connections over the endpoint list: 0 to 15 give items 0, 3, 6 up to 45, all
    // different, so the matching is not measured at one position alone.
    const auto path_of = [](int c) { return "/items/" + std::to_string(c * 3 % 50); };

    double best_engine = 0, best_socket = 0;
    for (int round = 0; round < kRounds; ++round) {
        best_engine = std::max(best_engine, round_rps(
                                                [&](int c) {
                                                    return engine_loop("http://127.0.0.1:" + std::to_string(port) +
                                                                       path_of(c));
                                                },
                                                runs));
        best_socket = std::max(best_socket, round_rps([&](int c) { return socket_loop(port, path_of(c)); }, runs));
    }
    // Takes in what was reported after the last tick, before the dropped count is printed.
    ms::drain_mock_request_logs(runs);
    std::printf("Mock server, %d keep-alive connections, %d GETs each, best of %d rounds\n", kConnections,
                kRequestsPerConnection, kRounds);
    std::printf("  clients of the HTTP engine:   %8.0f req/s\n", best_engine);
    std::printf("  bare keep-alive socket loops: %8.0f req/s\n", best_socket);
    std::printf("  reports dropped (log full between drains): %llu\n",
                static_cast<unsigned long long>(runs.mock_logs_dropped));
    // Comes before the join, which waits for the runtime's outstanding work to end.
    ms::stop_all_mock_servers(runs);
    server_runtime.join();
    return 0;
}
