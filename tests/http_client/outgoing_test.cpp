#include <gtest/gtest.h>

#include "helpers.hpp"
#include "http_client/engine.hpp"

using namespace http_test;

TEST(Outgoing, RefusedHeadersAndMethodsSendNothing) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    struct Case {
        const char* name;
        const char* value;
    };
    const Case bad[] = {{"X-Injected", "a\r\nEvil: 1"}, {"X-Nul", std::string_view("a\0b", 3).data()},
                        {"Bad Name", "v"},              {"Bad:Name", "v"},
                        {"", "v"},                      {"X-Del", "a\x7f"}};
    for (const auto& c : bad) {
        auto req = make_request(Kind::Get, server.url("/"));
        req.headers = {{c.name, c.value}};
        if (std::string_view(c.name) == "X-Nul") req.headers[0].second = std::string("a\0b", 3);
        auto res = send(req);
        ASSERT_FALSE(res) << c.name;
        EXPECT_EQ(res.error().kind(), AppError::Kind::HttpTransport) << c.name;
    }
    auto ua = make_request(Kind::Get, server.url("/"));
    ua.config.user_agent = "agent\nX: 1";
    auto res = send(ua);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind(), AppError::Kind::HttpTransport);

    auto method = make_request(Kind::Get, server.url("/"));
    method.method = models::HttpMethod::custom("BAD METHOD");
    res = send(method);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().to_string(), "HTTP error: invalid HTTP method");

    for (const char* url : {"ftp://127.0.0.1/x", "not a url"}) {
        res = send(make_request(Kind::Get, url));
        ASSERT_FALSE(res) << url;
        EXPECT_EQ(res.error().kind(), AppError::Kind::HttpTransport) << url;
    }
    // A URL longer than libcurl takes is refused by its length.
    res = send(make_request(Kind::Get, server.url("/") + std::string(8'000'000, 'a')));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().to_string(),
              "HTTP transport error: builder error: URL is too long: " + std::to_string(server.url("/").size() + 8'000'000) +
                  " bytes, at most 8000000");
    EXPECT_EQ(server.request_count(), 0u);

    // A tab is allowed in a value, as are bytes above 0x7F.
    auto ok = make_request(Kind::Get, server.url("/"));
    ok.headers = {{"X-Tab", "a\tb"}, {"X-Utf8", "caf\xC3\xA9"}, {"X-Empty", ""}};
    ASSERT_TRUE(send(ok));
    auto got = server.requests().back();
    EXPECT_EQ(got.header("X-Tab"), "a\tb");
    EXPECT_EQ(got.header("X-Empty"), "");
}

TEST(Outgoing, UserAgentAcceptAndWireHeaders) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    auto req = make_request(Kind::Post, server.url("/"), std::string("{}"));
    ASSERT_TRUE(send(req));
    auto got = server.requests().back();
    EXPECT_EQ(got.header("User-Agent"), "Corvane/0.7.0");
    EXPECT_EQ(got.header("Accept"), "*/*");
    EXPECT_FALSE(got.header("Content-Type"));  // only the request's own headers set it
    EXPECT_FALSE(got.header("Expect"));
    EXPECT_FALSE(got.header("Accept-Encoding"));
    EXPECT_EQ(got.body, "{}");

    req.headers = {{"user-agent", "mine/1"}, {"Accept", "application/json"}, {"X-Dup", "1"}, {"X-Dup", "2"}};
    req.config.user_agent = "ignored";
    ASSERT_TRUE(send(req));
    got = server.requests().back();
    EXPECT_EQ(got.header_count("User-Agent"), 1u);
    EXPECT_EQ(got.header("User-Agent"), "mine/1");
    EXPECT_EQ(got.header("Accept"), "application/json");
    EXPECT_EQ(got.header_count("X-Dup"), 2u);

    req.headers.clear();
    req.config.user_agent = "";
    ASSERT_TRUE(send(req));
    EXPECT_FALSE(server.requests().back().header("User-Agent"));
}

// The URL's user information goes out decoded as Basic credentials (curl's
// "deploy:s3cr%40t@" gives deploy:s3cr@t), not in the URL; the request's own
// Authorization header or Digest auth wins.
TEST(Outgoing, UserInfoIsSentAsBasicCredentials) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string url;
        models::HeaderList headers;
        std::optional<models::Auth> auth;
        std::optional<std::string> expected;
    };
    const models::Auth digest(models::Auth::Digest{"d", "p"});
    const Case cases[] = {
        {"http://deploy:s3cr%40t@" + host + "/p#frag", {}, std::nullopt, "Basic ZGVwbG95OnMzY3JAdA=="},
        {"http://name@" + host + "/p", {}, models::Auth{}, "Basic bmFtZTo="},
        {"http://:pw@" + host + "/p", {}, std::nullopt, "Basic OnB3"},
        {"http://u:p@" + host + "/p", {{"authorization", "Bearer own"}}, std::nullopt, "Bearer own"},
        {"http://u:p@" + host + "/p", {}, digest, std::nullopt},
        {"http://@" + host + "/p", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto req = make_request(Kind::Get, c.url);
        req.headers = c.headers;
        req.auth = c.auth;
        auto res = send(req);
        ASSERT_TRUE(res) << c.url << ": " << res.error().to_string();
        const auto got = server.requests().back();
        EXPECT_EQ(got.target, "/p") << c.url;
        EXPECT_EQ(got.header("Authorization"), c.expected) << c.url;
        EXPECT_LE(got.header_count("Authorization"), 1u) << c.url;
    }
}

TEST(Outgoing, MultipartStreamsFilesAndIgnoresTheBodyText) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    std::string content(10000, 'z');
    auto path = corvane_test::write_temp_file("upload.bin", content);
    auto req = make_request(Kind::Post, server.url("/up"), std::string("IGNORED BODY"));
    req.multipart_fields = {
        {"title", models::MultipartValue(models::MultipartValue::Text{"hello"})},
        {"doc", models::MultipartValue(models::MultipartValue::File{path, std::nullopt})},
        {"named", models::MultipartValue(models::MultipartValue::File{path, std::string("given.txt")})},
    };
    auto res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    auto got = server.requests().back();
    auto ct = got.header("Content-Type");
    ASSERT_TRUE(ct);
    EXPECT_TRUE(ct->starts_with("multipart/form-data; boundary=")) << *ct;
    EXPECT_EQ(got.header("Transfer-Encoding"), "chunked");  // file parts have no declared length
    EXPECT_EQ(got.body.find("IGNORED BODY"), std::string::npos);
    EXPECT_NE(got.body.find("name=\"title\"\r\n\r\nhello\r\n"), std::string::npos);
    EXPECT_NE(got.body.find("name=\"doc\"; filename=\"upload.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                            content + "\r\n"),
              std::string::npos);
    EXPECT_NE(got.body.find("filename=\"given.txt\""), std::string::npos);

    req.multipart_fields = {{"f", models::MultipartValue(models::MultipartValue::File{"/no/such/file.txt", {}})}};
    res = send(req);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().to_string(), "HTTP error: Failed to open file /no/such/file.txt: No such file or directory");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(Outgoing, SameOrigin) {
    using corvane_client::http_client::is_same_origin;
    EXPECT_TRUE(is_same_origin("http://a.com/x", "HTTP://A.com:80/y?q"));
    EXPECT_TRUE(is_same_origin("https://a.com", "https://a.com:443/"));
    EXPECT_FALSE(is_same_origin("http://a.com", "https://a.com"));
    EXPECT_FALSE(is_same_origin("http://a.com", "http://a.com:8080"));
    EXPECT_FALSE(is_same_origin("http://a.com", "http://b.a.com"));
    EXPECT_FALSE(is_same_origin("nope", "nope"));
}

// The body's length and encoding go out as the body has them, whatever the
// request's own rows say: a length of the user's would end the body early
// and the rest would reach the server as a request of its own.
TEST(Outgoing, TheBodyFramesItself) {
    TestServer server([](const TestRequest& r) { return TestResponse::text(200, r.method + " " + r.target); });
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::pair<const char*, const char*> rows[] = {
        {"Content-Length", "5"}, {"content-length", "5000"}, {"Transfer-Encoding", "chunked"}, {"TRANSFER-ENCODING", "gzip"}};
    for (const auto& [name, value] : rows) {
        const std::size_t before = server.request_count();
        auto req = make_request(Kind::Post, server.url("/upload"), "hello" + smuggled);
        req.headers = {{name, value}, {"X-After", "kept"}};
        auto res = send(req);
        ASSERT_TRUE(res) << name << ": " << res.error().to_string();
        ASSERT_EQ(server.request_count(), before + 1) << name;
        const auto got = server.requests().back();
        EXPECT_EQ(got.target, "/upload") << name;
        EXPECT_EQ(got.body, "hello" + smuggled) << name;
        EXPECT_EQ(got.header("Content-Length"), std::to_string(5 + smuggled.size())) << name;
        EXPECT_EQ(got.header_count("Transfer-Encoding"), 0u) << name;
        EXPECT_EQ(got.header("X-After"), "kept") << name;
    }
}

// The transport writes the request line and headers into a buffer of at
// most 1 MiB; a head beyond the bound is refused by its size, not reported
// as "Out of memory", and nothing is sent.
TEST(Outgoing, AHeadTooLargeToSendIsRefusedByItsSize) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    auto headers = make_request(Kind::Get, server.url("/"));
    for (int i = 0; i < 20; ++i) headers.headers.emplace_back("X-Big-" + std::to_string(i), std::string(60'000, 'h'));
    auto long_url = make_request(Kind::Get, server.url("/") + std::string(1'100'000, 'u'));
    const std::pair<models::HttpRequest*, std::string> cases[] = {{&headers, "1200"}, {&long_url, "11000"}};
    for (const auto& [request, start] : cases) {
        auto res = send(*request);
        ASSERT_FALSE(res) << start;
        const std::string text = res.error().to_string();
        EXPECT_EQ(text.rfind("HTTP transport error: builder error: the request's URL and headers are too large to send: " +
                                 start,
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find(", at most 1000000"), std::string::npos) << text;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// What of a request's headers goes on the wire over each HTTP version.
TEST(Outgoing, SentRequestHeadersFollowTheVersion) {
    const http_client::HeaderPairs headers = {
        {"Host", "a"},         {"X-A", "1"},         {"host", "b"},        {"Connection", "close"},
        {"keep-alive", "5"},   {"Upgrade", "h2c"},   {"Proxy-Connection", "x"}, {"TE", "gzip"},
        {"te", "Trailers;q=1, gzip"}, {"TE", "trailers"}, {"X-A", "2"}, {"Content-Length", "3"},
        {"transfer-encoding", "chunked"}};
    struct Case {
        std::string version;
        http_client::HeaderPairs sent;
        std::vector<std::string> unsent;  // name and change
    };
    const Case cases[] = {
        {"1.1", {{"Host", "a"}, {"X-A", "1"}, {"Connection", "close"}, {"keep-alive", "5"}, {"Upgrade", "h2c"},
                 {"Proxy-Connection", "x"}, {"TE", "gzip"}, {"te", "Trailers;q=1, gzip"}, {"TE", "trailers"},
                 {"X-A", "2"}},
         {"host is not sent: only the first Host header is", "Content-Length is not sent: it is set from the body",
          "transfer-encoding is not sent: it is set from the body"}},
        {"2", {{"Host", "a"}, {"X-A", "1"}, {"te", "trailers"}, {"TE", "trailers"}, {"X-A", "2"}},
         {"host is not sent: only the first Host header is",
          "Connection is not sent: HTTP/2 has no connection-specific headers",
          "keep-alive is not sent: HTTP/2 has no connection-specific headers",
          "Upgrade is not sent: HTTP/2 has no connection-specific headers",
          "Proxy-Connection is not sent: HTTP/2 has no connection-specific headers",
          "TE is not sent: over HTTP/2 its only value is \"trailers\"",
          "te is sent as \"trailers\": over HTTP/2 its only value",
          "Content-Length is not sent: it is set from the body",
          "transfer-encoding is not sent: it is set from the body"}},
    };
    for (const auto& c : cases) {
        std::vector<http_client::UnsentHeader> unsent;
        EXPECT_EQ(http_client::sent_request_headers(headers, c.version, unsent), c.sent) << c.version;
        std::vector<std::string> named;
        for (const auto& u : unsent) named.push_back(u.name + " " + u.change);
        EXPECT_EQ(named, c.unsent) << c.version;
    }
}

// The engine sends one Host, the first, and tells the version it used.
TEST(Outgoing, OneHostGoesOut) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    auto req = make_request(Kind::Get, server.url("/"));
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    req.headers = {{"Host", host}, {"host", "other.example"}};
    auto res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->http_version, "1.1");
    const auto got = server.requests().back();
    EXPECT_EQ(got.header_count("host"), 1u);
    EXPECT_EQ(got.header("host"), host);
}
