// The time a request with many headers takes before it reaches the wire:
// the engine builds and hands over the request, and the connection is
// refused (nothing listens on the port), so what is measured is the work
// before the connect. Requests whose URL and headers pass the bound of the
// head are sent; larger ones are refused by that bound.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "http_client/client.hpp"
#include "support/test_server.hpp"

namespace asio = boost::asio;
using namespace corvane_client;

int main() {
    asio::thread_pool runtime(1);
    const std::string url = "http://127.0.0.1:" + std::to_string(corvane_test::free_local_port()) + "/x";
    for (const std::size_t count : {10'000u, 30'000u, 60'000u, 100'000u, 1'000'000u}) {
        models::HttpRequest request;
        request.method = models::HttpMethod(models::HttpMethod::Kind::Get);
        request.url = url;
        request.config.timeout = models::Duration{10, 0};
        request.headers.reserve(count);
        for (std::size_t i = 0; i < count; ++i) request.headers.emplace_back("X-H" + std::to_string(i), "v");
        auto client = http_client::build_http_client(request.config);
        if (!client) return 1;
        const auto start = std::chrono::steady_clock::now();
        auto sent = asio::co_spawn(runtime, http_client::send_request(request, *client, models::kDefaultMaxBodySize),
                                   asio::use_future)
                        .get();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const std::string outcome = sent ? "answered" : sent.error().to_string().substr(0, 70);
        std::printf("%8zu headers: %8.1f ms (%s)\n", count, took.count() * 1000, outcome.c_str());
    }
    runtime.join();
    return 0;
}
