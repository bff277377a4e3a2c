#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "helpers.hpp"
#include "http_client/engine.hpp"

using namespace http_test;
using namespace corvane_client::http_client;
namespace asio = boost::asio;

namespace {

// Sends one GET on the wire and reports the protocol version and body.
asio::awaitable<std::pair<std::string, std::string>> raw_get(HttpClient client, std::string url) {
    models::HttpRequest req;
    req.url = url;
    auto out = build_outgoing_request(client, req, url, url, nullptr);
    if (!out) co_return std::pair<std::string, std::string>{"build failed", out.error().to_string()};
    auto ex = co_await detail::Exchange::start(client.core(), std::move(*out));
    if (!ex) co_return std::pair<std::string, std::string>{"failed", ex.error().error.message};
    std::string body;
    while (true) {
        auto piece = co_await ex->next_piece();
        if (!piece || !*piece) break;
        body += **piece;
    }
    co_return std::pair<std::string, std::string>{ex->http_version(), body};
}

}  // namespace

TEST(Transport, Http2OverTls) {
    const auto& certs = corvane_test::TestCertificates::get();
    auto docroot = certs.dir + "/htdocs";
    std::filesystem::create_directories(docroot);
    std::ofstream(docroot + "/hello.txt") << "hello over h2";
    auto server = corvane_test::Nghttpd::start(docroot, certs.server_cert, certs.server_key);
    if (!server) GTEST_SKIP() << "nghttpd is not available";

    models::RequestConfig config;
    config.tls.ca_cert_path = certs.ca_cert;
    auto client = build_http_client(config);
    ASSERT_TRUE(client);
    auto strand = client->core()->strand_for(corvane_test::test_executor());
    auto [version, body] =
        asio::co_spawn(strand, raw_get(*client, server->url("/hello.txt")), asio::use_future).get();
    EXPECT_EQ(version, "2");
    EXPECT_EQ(body, "hello over h2");

    // The whole engine over the same connection pool.
    models::HttpRequest req = make_request(Kind::Get, server->url("/hello.txt"));
    auto res = corvane_test::run_sync(send_request(req, *client, 1 << 20));
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hello over h2");
}

TEST(Transport, ConnectionsAreReusedWithinAClient) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    auto req = make_request(Kind::Get, server.url("/"));
    auto client = build_http_client(req.config);
    ASSERT_TRUE(client);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(corvane_test::run_sync(send_request(req, *client, 1 << 20)));
    EXPECT_EQ(server.connection_count(), 1u);
    // Another client never shares the connection.
    ASSERT_TRUE(send(req));
    EXPECT_EQ(server.connection_count(), 2u);
}

// Sockets of kept-alive connections stay watched between transfers until
// curl closes them: after each connection the server closes, the next
// request opens a new one (often with the same descriptor number) and
// every request gets its own answer.
// A pooled connection keeps its socket's watch between transfers; one the
// server closes is replaced by a new socket, often under the same descriptor
// number, which must be watched afresh. By name and by address, the server
// closing every connection, every third and none.
TEST(Transport, ClosedConnectionsAreReplacedBetweenTransfers) {
    struct Case {
        const char* host;
        int close_every;  // 0: never
        std::size_t connections;
    };
    const Case cases[] = {{"127.0.0.1", 3, 4}, {"127.0.0.1", 1, 12}, {"127.0.0.1", 0, 1},
                          {"localhost", 3, 4}, {"localhost", 1, 12}, {"localhost", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ", closing every " + std::to_string(c.close_every));
        std::atomic<int> answered{0};
        TestServer server([&](const TestRequest& r) {
            auto response = TestResponse::text(200, r.target);
            if (c.close_every > 0 && ++answered % c.close_every == 0) response.with_header("Connection", "close");
            return response;
        });
        auto client = build_http_client(models::RequestConfig{});
        ASSERT_TRUE(client);
        const std::string base = "http://" + std::string(c.host) + ":" + std::to_string(server.port());
        for (int i = 0; i < 12; ++i) {
            auto req = make_request(Kind::Get, base + "/" + std::to_string(i));
            auto res = corvane_test::run_sync(send_request(req, *client, 1 << 20));
            ASSERT_TRUE(res) << i << ": " << res.error().to_string();
            EXPECT_EQ(res->body, "/" + std::to_string(i));
        }
        EXPECT_EQ(server.connection_count(), c.connections);
    }
}

TEST(Transport, ConcurrentSendsOnOneClient) {
    TestServer server([](const TestRequest& r) {
        auto t = TestResponse::text(200, r.target);
        t.delay = std::chrono::milliseconds(100);
        return t;
    });
    auto client = build_http_client(models::RequestConfig{});
    ASSERT_TRUE(client);
    std::vector<std::future<AppResult<models::HttpResponse>>> futures;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        auto req = make_request(Kind::Get, server.url("/" + std::to_string(i)));
        futures.push_back(asio::co_spawn(corvane_test::test_executor(), send_request(req, *client, 1 << 20),
                                         asio::use_future));
    }
    for (int i = 0; i < 8; ++i) {
        auto res = futures[i].get();
        ASSERT_TRUE(res) << res.error().to_string();
        EXPECT_EQ(res->body, "/" + std::to_string(i));
    }
    // They ran side by side, not one after another.
    EXPECT_LT(millis_between(start, std::chrono::steady_clock::now()), 700);
}

TEST(Transport, CancellingStopsTheSendAndKeepsTheClientUsable) {
    TestServer server([](const TestRequest& r) {
        auto t = TestResponse::text(200, "slow");
        if (r.target == "/slow") t.delay = std::chrono::milliseconds(3000);
        return t;
    });
    auto client = build_http_client(models::RequestConfig{});
    ASSERT_TRUE(client);
    auto strand = client->core()->strand_for(corvane_test::test_executor());
    asio::cancellation_signal signal;
    const auto start = std::chrono::steady_clock::now();
    auto future = asio::co_spawn(strand, send_request(make_request(Kind::Get, server.url("/slow")), *client, 1 << 20),
                                 asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    while (server.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
    auto res = future.get();
    EXPECT_FALSE(res);
    EXPECT_LT(millis_between(start, std::chrono::steady_clock::now()), 2000);

    auto again = corvane_test::run_sync(send_request(make_request(Kind::Get, server.url("/fast")), *client, 1 << 20));
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(again->body, "slow");
}
