#include <gtest/gtest.h>

#include "helpers.hpp"

namespace http_test {
namespace {

AppResult<http_client::RawResponse> send_once(const models::HttpRequest& request, std::uint64_t max_body_size) {
    auto client = http_client::build_http_client(request.config);
    if (!client) return err(client.error());
    return corvane_test::run_sync(http_client::send_request_once(request, *client, max_body_size));
}

TEST(SendOnce, TakesTheFirstAnswerAsItCame) {
    TestServer server([](const TestRequest& r) {
        if (r.target == "/moved") return redirect(307, "/final").with_header("Set-Cookie", "a=b");
        if (r.target == "/busy") return TestResponse::text(503, "later").with_header("Retry-After", "0");
        return TestResponse::text(200, std::string("caf\xE9", 4), "text/plain; charset=iso-8859-1");
    });
    auto moved = send_once(make_request(Kind::Post, server.url("/moved"), "x=1"), 1024);
    ASSERT_TRUE(moved) << moved.error().to_string();
    EXPECT_EQ(moved->status, 307);
    ASSERT_TRUE(moved->body);
    EXPECT_EQ(*moved->body, "");

    auto request = make_request(Kind::Post, server.url("/busy"), "x=1");
    request.config.retry.max_retries = 3;
    request.config.retry.allow_non_idempotent = true;
    auto busy = send_once(request, 1024);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);

    // Bytes come back undecoded.
    auto plain = send_once(make_request(Kind::Get, server.url("/plain")), 1024);
    ASSERT_TRUE(plain && plain->body);
    EXPECT_EQ(*plain->body, std::string("caf\xE9", 4));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/moved");
    EXPECT_EQ(requests[1].target, "/busy");
    EXPECT_EQ(requests[1].body, "x=1");
    EXPECT_EQ(requests[2].header("cookie"), std::nullopt);
}

TEST(SendOnce, LongBodyIsABodyFailureAndBadUrlASendFailure) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, std::string(2048, 'x')); });
    auto got = send_once(make_request(Kind::Get, server.url("/")), 2047);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    ASSERT_FALSE(got->body);
    EXPECT_EQ(got->body.error().cause(), "Response body exceeds 2047 bytes");
    auto exact = send_once(make_request(Kind::Get, server.url("/")), 2048);
    ASSERT_TRUE(exact && exact->body);
    EXPECT_EQ(exact->body->size(), 2048u);

    EXPECT_FALSE(send_once(make_request(Kind::Get, "ftp://127.0.0.1/"), 10));
}

}  // namespace
}  // namespace http_test
