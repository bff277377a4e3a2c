#include <gtest/gtest.h>

#include "helpers.hpp"
#include "http_client/engine.hpp"

using namespace http_test;
using namespace std::chrono;

TEST(Retries, GetRetriesWithGrowingGapsPostDoesNot) {
    TestServer server([](const TestRequest&) { return TestResponse::text(503, "busy"); });
    auto req = make_request(Kind::Get, server.url("/"));
    req.config.retry.max_retries = 2;
    req.config.retry.backoff_ms = 200;
    auto res = send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, "busy");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    auto gap1 = millis_between(reqs[0].received_at, reqs[1].received_at);
    auto gap2 = millis_between(reqs[1].received_at, reqs[2].received_at);
    EXPECT_GE(gap1, 200);
    EXPECT_GE(gap2, 400);
    EXPECT_GE(res->duration.secs * 1000 + res->duration.nanos / 1000000, 600u);

    req.method = models::HttpMethod(Kind::Post);
    ASSERT_TRUE(send(req));
    EXPECT_EQ(server.request_count(), 4u);

    req.config.retry.allow_non_idempotent = true;
    req.config.retry.backoff_ms = 1;
    ASSERT_TRUE(send(req));
    EXPECT_EQ(server.request_count(), 7u);
}

TEST(Retries, OnlyRetryableStatuses) {
    for (unsigned status : {501u, 404u, 200u}) {
        TestServer server([status](const TestRequest&) { return TestResponse::text(status, ""); });
        auto req = make_request(Kind::Get, server.url("/"));
        req.config.retry = {3, 1, false};
        ASSERT_TRUE(send(req));
        EXPECT_EQ(server.request_count(), 1u) << status;
    }
    for (unsigned status : {408u, 425u, 429u, 500u, 502u, 504u}) {
        TestServer server([status](const TestRequest&) { return TestResponse::text(status, ""); });
        auto req = make_request(Kind::Get, server.url("/"));
        req.config.retry = {1, 1, false};
        ASSERT_TRUE(send(req));
        EXPECT_EQ(server.request_count(), 2u) << status;
    }
}

TEST(Retries, RetryAfterIsHonoured) {
    TestServer server([](const TestRequest&) {
        auto r = TestResponse::text(429, "slow down");
        r.with_header("Retry-After", "1");
        return r;
    });
    auto req = make_request(Kind::Get, server.url("/"));
    req.config.retry = {1, 10, false};
    ASSERT_TRUE(send(req));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_GE(millis_between(reqs[0].received_at, reqs[1].received_at), 1000);
}

TEST(Retries, RetryAfterValues) {
    using corvane_client::http_client::retry_after_wait;
    const auto now = system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT
    auto wait = [&](std::string v) { return retry_after_wait({{"retry-after", std::move(v)}}, now); };
    EXPECT_EQ(wait("120"), milliseconds(60000));
    EXPECT_EQ(wait(" +7 "), milliseconds(7000));
    EXPECT_EQ(wait("0"), milliseconds(0));
    EXPECT_EQ(wait("Tue, 14 Nov 2023 22:13:25 GMT"), milliseconds(5000));
    EXPECT_EQ(wait("14 Nov 2023 23:13:25 +0100"), milliseconds(5000));
    EXPECT_EQ(wait("Wed, 15 Nov 2023 22:13:20 GMT"), milliseconds(60000));
    EXPECT_FALSE(wait("Tue, 14 Nov 2023 22:13:19 GMT"));      // past
    // the date is read as RFC 2822 reads it (common/rfc2822.hpp)
    EXPECT_EQ(wait("Tue, 14 Nov 23 22:13:25 GMT"), milliseconds(5000));  // the obsolete two-digit year
    EXPECT_FALSE(wait("Wed, 14 Nov 2023 22:13:25 GMT"));      // not the day of that date
    EXPECT_FALSE(wait("Tuesday, 14-Nov-23 22:13:25 GMT"));    // RFC 850
    EXPECT_FALSE(wait("Tue Nov 14 22:13:25 2023"));           // asctime
    EXPECT_FALSE(wait("-5"));
    EXPECT_FALSE(wait("99999999999999999999999"));
    EXPECT_FALSE(wait(""));
    EXPECT_FALSE(retry_after_wait({}, now));
}

TEST(Retries, RetryAfterARedirectStartsAgain) {
    int hits = 0;
    TestServer server([&](const TestRequest& r) {
        if (r.target == "/start") return redirect(302, "/flaky");
        return TestResponse::text(++hits < 2 ? 503 : 200, "x");
    });
    auto req = make_request(Kind::Get, server.url("/start"));
    req.config.retry = {2, 1, false};
    auto res = send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[2].target, "/start");
    EXPECT_EQ(res->redirect_chain.size(), 1u);
}

TEST(Retries, TimeoutWhileWaitingForTheHead) {
    TestServer server([](const TestRequest&) {
        auto r = TestResponse::text(200, "late");
        r.delay = milliseconds(1500);
        return r;
    });
    auto req = make_request(Kind::Get, server.url("/"));
    req.config.timeout = models::Duration::from_millis(300);
    req.config.retry = {1, 1, false};
    auto res = send(req);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind(), AppError::Kind::HttpTransport);
    EXPECT_EQ(server.request_count(), 2u);

    req.method = models::HttpMethod(Kind::Post);
    res = send(req);
    ASSERT_FALSE(res);
    EXPECT_EQ(server.request_count(), 3u);
}

TEST(Retries, ConnectionFailuresAreRetriedAndHideTheUrl) {
    const auto port = corvane_test::free_local_port();
    const std::string url = "http://alice:s3cret-pass@127.0.0.1:" + std::to_string(port) + "/secret/path?token=abc";
    auto req = make_request(Kind::Get, url);
    req.config.retry = {2, 1, false};
    auto res = send(req);
    ASSERT_FALSE(res);
    ASSERT_EQ(res.error().kind(), AppError::Kind::HttpTransport);
    const std::string text = res.error().to_string();
    EXPECT_TRUE(text.starts_with("HTTP transport error: ")) << text;
    for (const char* piece : {"s3cret-pass", "alice", "/secret/path", "token=abc"}) {
        EXPECT_EQ(text.find(piece), std::string::npos) << text;
    }
}
