#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "common/base64.hpp"
#include "helpers.hpp"

using namespace http_test;
using namespace corvane_client::http_client;

namespace {

struct Streamed {
    AppResult<models::HttpResponse> result;
    std::vector<ResponseStreamEvent> events;
};

boost::asio::awaitable<std::vector<ResponseStreamEvent>> collect(ResponseStreamReceiver rx) {
    std::vector<ResponseStreamEvent> out;
    while (auto e = co_await rx.receive()) out.push_back(std::move(*e));
    co_return out;
}

// Sends with a stream and collects everything the consumer sees.
Streamed send_streamed(const models::HttpRequest& req, std::uint64_t max) {
    auto [tx, rx] = make_response_stream(corvane_test::test_executor(), 16);
    auto events = boost::asio::co_spawn(corvane_test::test_executor(), collect(std::move(rx)), boost::asio::use_future);
    auto result = send(req, max, nullptr, tx);
    close_response_stream(tx);
    return {std::move(result), events.get()};
}

TestResponse pieces(std::vector<std::string> parts, std::optional<std::size_t> content_length,
                    std::string content_type = "text/plain") {
    TestResponse r;
    r.headers.emplace_back("Content-Type", content_type);
    if (content_length) r.headers.emplace_back("Content-Length", std::to_string(*content_length));
    r.raw_pieces = std::move(parts);
    r.piece_delay = std::chrono::milliseconds(40);
    return r;
}

std::size_t chunk_count(const Streamed& s) {
    std::size_t n = 0;
    for (const auto& e : s.events) n += std::holds_alternative<StreamChunk>(e.value) ? 1 : 0;
    return n;
}

}  // namespace

TEST(Body, LimitsAndSizes) {
    struct Case {
        const char* path;
        std::uint64_t limit;
        std::size_t stored, size, chunks;
        bool truncated;
    };
    TestServer server([](const TestRequest& r) {
        if (r.target == "/25") return pieces({std::string(25, 'a')}, 25);
        if (r.target == "/100") return pieces({std::string(100, 'b')}, 100);
        if (r.target == "/declared200") return pieces({std::string(50, 'c'), std::string(50, 'c'), std::string(50, 'c'), std::string(50, 'c')}, 200);
        if (r.target == "/undeclared150") return pieces({std::string(60, 'd'), std::string(60, 'd'), std::string(30, 'd')}, std::nullopt);
        if (r.target == "/empty") return pieces({}, std::nullopt);
        return TestResponse::text(200, "x");
    });
    const Case cases[] = {
        {"/25", 10, 10, 25, 1, true},
        {"/100", 100, 100, 100, 1, false},
        {"/declared200", 100, 100, 200, 2, true},
        {"/undeclared150", 100, 100, 120, 2, true},
        {"/25", 0, 0, 25, 0, true},
        {"/empty", 100, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto s = send_streamed(make_request(Kind::Get, server.url(c.path)), c.limit);
        ASSERT_TRUE(s.result) << c.path << ": " << s.result.error().to_string();
        EXPECT_EQ(s.result->body.size(), c.stored) << c.path;
        EXPECT_EQ(s.result->size, c.size) << c.path << " limit " << c.limit;
        EXPECT_EQ(s.result->truncated, c.truncated) << c.path << " limit " << c.limit;
        EXPECT_EQ(chunk_count(s), c.chunks) << c.path << " limit " << c.limit;
        ASSERT_FALSE(s.events.empty());
        const auto* started = std::get_if<StreamStarted>(&s.events.front().value);
        ASSERT_NE(started, nullptr);
        EXPECT_EQ(started->status, 200);
    }
}

TEST(Body, BinaryBodiesAreBase64AndNotStreamed) {
    const std::string png = "\x89PNG\r\n\x1a\n\xff\xfe";
    TestServer server([&](const TestRequest& r) {
        auto resp = TestResponse::text(200, png, r.target.substr(1) == "upper" ? "IMAGE/PNG" : r.target == "/image" ? "image/png" : "text/plain");
        return resp;
    });
    for (const char* path : {"/image", "/upper"}) {
        auto s = send_streamed(make_request(Kind::Get, server.url(path)), 1 << 20);
        ASSERT_TRUE(s.result);
        EXPECT_EQ(s.result->body_encoding, models::BodyEncoding::Base64) << path;
        EXPECT_EQ(base64::decode(s.result->body), png);
        EXPECT_EQ(chunk_count(s), 0u);
    }
    auto text = send(make_request(Kind::Get, server.url("/text")));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->body_encoding, models::BodyEncoding::Text);
    EXPECT_NE(text->body.find("\xEF\xBF\xBD"), std::string::npos);  // replacement characters
}

TEST(Body, BinaryContentTypes) {
    for (const char* t : {"image/png", "application/octet-stream", "application/pdf; x=1", "font/woff2",
                          "x; application/zip", "Video/MP4", "application/x-sharedlib"}) {
        EXPECT_TRUE(is_binary_content_type(t)) << t;
    }
    for (const char* t : {"text/plain", "application/x-zip-compressed", "application/vnd.example+zip",
                          "application/json", ""}) {
        EXPECT_FALSE(is_binary_content_type(t)) << t;
    }
}

TEST(Body, CutInsideACharacterAndBodilessAnswers) {
    TestServer server([](const TestRequest& r) {
        if (r.target == "/utf8") return TestResponse::text(200, "ab\xC3\xA9");
        if (r.target == "/204") {
            TestResponse t;
            t.status = 204;
            t.headers.emplace_back("Content-Length", "50");
            return t;
        }
        return TestResponse::text(200, std::string(500, 'h'));
    });
    auto cut = send(make_request(Kind::Get, server.url("/utf8")), 3);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->body, "ab\xEF\xBF\xBD");
    EXPECT_TRUE(cut->truncated);

    auto head = send(make_request(Kind::Head, server.url("/big")));
    ASSERT_TRUE(head) << head.error().to_string();
    EXPECT_EQ(head->body, "");
    EXPECT_EQ(head->size, 0u);
    EXPECT_FALSE(head->truncated);

    auto nc = send(make_request(Kind::Get, server.url("/204")));
    ASSERT_TRUE(nc) << nc.error().to_string();
    EXPECT_EQ(nc->status, 204);
    EXPECT_EQ(nc->size, 0u);
}

TEST(Body, LargeBodyIsReadWholeUnderTheLimit) {
    std::string big;
    for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
    TestServer server([&](const TestRequest&) { return TestResponse::text(200, big); });
    auto res = send(make_request(Kind::Get, server.url("/")));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, big);
    EXPECT_EQ(res->size, big.size());
    EXPECT_FALSE(res->truncated);
}

TEST(Body, FailureMidBodyIsATransportError) {
    TestServer server([](const TestRequest&) {
        TestResponse r;
        r.headers.emplace_back("Content-Length", "100");
        r.raw_pieces = std::vector<std::string>{std::string(10, 'x')};  // then the connection closes
        return r;
    });
    auto res = send(make_request(Kind::Get, server.url("/")));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind(), AppError::Kind::HttpTransport);
}

TEST(Body, ClosedConsumerEndsTheSend) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "hello"); });
    auto [tx, rx] = make_response_stream(corvane_test::test_executor(), 16);
    rx.close();
    auto res = send(make_request(Kind::Get, server.url("/")), 1 << 20, nullptr, tx);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().to_string(), "HTTP error: Response consumer closed");
}

// The streamed send of the request editor: the task sends Started and the
// chunks, then Finished, and closes its end; the window's subscription may
// not have read anything yet by then.
TEST(Body, ConsumerThatStartsAfterTheCloseSeesEveryEvent) {
    TestServer server([](const TestRequest&) { return pieces({"one ", "two ", "three"}, std::nullopt); });
    auto [tx, rx] = make_response_stream(corvane_test::test_executor(), 16);
    auto result = send(make_request(Kind::Get, server.url("/")), 1 << 20, nullptr, tx);
    ASSERT_TRUE(result) << result.error().to_string();
    auto outcome = std::make_shared<const AppResult<models::HttpResponse>>(*result);
    ASSERT_TRUE(corvane_test::run_sync(send_stream_event(tx, ResponseStreamEvent{StreamFinished{outcome}})));
    close_response_stream(tx);

    auto events = corvane_test::run_sync(collect(std::move(rx)));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<StreamStarted>(events.front().value));
    std::string body;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) body += std::get<StreamChunk>(events[i].value).bytes;
    EXPECT_EQ(body, "one two three");
    const auto* finished = std::get_if<StreamFinished>(&events.back().value);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ((*finished->outcome)->body, "one two three");
}
