#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "helpers.hpp"

using namespace http_test;

namespace {

// Answers /start with a redirect of the given status to /target, and
// /target with 200.
TestServer redirecting(unsigned status) {
    return TestServer([status](const TestRequest& r) {
        if (r.target == "/start") return redirect(status, "/target");
        return TestResponse::text(200, "done");
    });
}

}  // namespace

TEST(Redirects, MethodAndBodyByStatus) {
    struct Case {
        unsigned status;
        Kind method;
        const char* expect_method;
        bool keeps_body;
    };
    const Case cases[] = {
        {302, Kind::Post, "GET", false},  {301, Kind::Post, "GET", false},   {302, Kind::Put, "PUT", true},
        {303, Kind::Delete, "GET", false}, {303, Kind::Head, "HEAD", false}, {307, Kind::Post, "POST", true},
        {308, Kind::Patch, "PATCH", true},
    };
    for (const auto& c : cases) {
        auto server = redirecting(c.status);
        auto req = make_request(c.method, server.url("/start"), std::string("payload"));
        req.headers = {{"Content-Type", "text/plain"}, {"Content-Encoding", "identity"}, {"X-Keep", "1"}};
        auto res = send(req);
        ASSERT_TRUE(res) << res.error().to_string();
        EXPECT_EQ(res->status, 200);
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 2u) << c.status;
        const auto& second = reqs[1];
        EXPECT_EQ(second.target, "/target");
        EXPECT_EQ(second.method, c.expect_method) << c.status;
        EXPECT_EQ(second.header("X-Keep"), "1");
        if (c.keeps_body) {
            EXPECT_EQ(second.body, "payload") << c.status;
            EXPECT_EQ(second.header("Content-Type"), "text/plain");
        } else if (c.method != Kind::Head) {
            EXPECT_EQ(second.body, "") << c.status;
            EXPECT_FALSE(second.header("Content-Type")) << c.status;
            EXPECT_FALSE(second.header("Content-Length") && *second.header("Content-Length") != "0") << c.status;
            EXPECT_FALSE(second.header("Content-Encoding")) << c.status;
            EXPECT_FALSE(second.header("Transfer-Encoding")) << c.status;
        }
        // The response reports the method that was asked for.
        EXPECT_EQ(res->method, models::HttpMethod(c.method));
        ASSERT_EQ(res->redirect_chain.size(), 1u);
        EXPECT_EQ(res->redirect_chain[0], server.url("/start"));
        EXPECT_EQ(res->url, server.url("/target"));
    }
}

TEST(Redirects, LimitsAndPolicies) {
    TestServer server([](const TestRequest& r) {
        // /hop/N redirects to /hop/N+1 forever.
        int n = std::stoi(r.target.substr(5));
        return redirect(302, "/hop/" + std::to_string(n + 1));
    });
    auto req = make_request(Kind::Get, server.url("/hop/0"));

    req.config.redirect_policy = models::RedirectPolicy::no_follow();
    auto res = send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_TRUE(res->redirect_chain.empty());

    req.config.redirect_policy = models::RedirectPolicy::limited(2);
    req.config.max_redirects = 50;  // ignored by Limited
    res = send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    ASSERT_EQ(res->redirect_chain.size(), 2u);
    EXPECT_EQ(res->url, server.url("/hop/2"));

    // A loop ends on the last 3xx once the limit is reached: HTTP 302, no error.
    req.config.redirect_policy = models::RedirectPolicy::follow();
    req.config.max_redirects = 10;
    res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->redirect_chain.size(), 10u);
    EXPECT_EQ(res->url, server.url("/hop/10"));
}

TEST(Redirects, LocationHandling) {
    TestServer server([](const TestRequest& r) {
        if (r.target == "/ftp") return redirect(301, "ftp://127.0.0.1/file");
        if (r.target == "/none") return TestResponse::text(302, "no location");
        if (r.target == "/empty") return redirect(302, "");
        if (r.target == "/bad") return redirect(302, "http://[::1");
        if (r.target == "/a/b/rel") return redirect(302, "c?x=1");
        if (r.target == "/abs") return redirect(302, "/root");
        return TestResponse::text(200, r.target);
    });
    auto get = [&](const char* path) { return send(make_request(Kind::Get, server.url(path))); };

    auto ftp = get("/ftp");
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().to_string(), "HTTP error: Unsupported redirect scheme");

    auto bad = get("/bad");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().to_string().starts_with("HTTP error: Invalid redirect location: ")) << bad.error().to_string();

    for (const char* path : {"/none", "/empty"}) {
        auto r = get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 302);
        EXPECT_TRUE(r->redirect_chain.empty());
    }
    auto rel = get("/a/b/rel");
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->body, "/a/b/c?x=1");
    auto abs = get("/abs");
    ASSERT_TRUE(abs);
    EXPECT_EQ(abs->url, server.url("/root"));
}

TEST(Redirects, CredentialsStayWithTheirOrigin) {
    // Two origins on 127.0.0.1 that differ only by port.
    TestServer other([](const TestRequest& r) {
        if (r.target == "/back") return TestResponse::text(200, "other");
        return TestResponse::text(200, "other");
    });
    std::string other_url = other.url("/landing");
    TestServer home([&](const TestRequest& r) {
        if (r.target == "/cross") return redirect(302, other_url);
        if (r.target == "/same") return redirect(307, "/landing");
        if (r.target == "/away-and-back") return redirect(302, other_url + "?then=back");
        return TestResponse::text(200, "home");
    });
    auto base = make_request(Kind::Get, home.url("/cross"));
    base.headers = {{"Authorization", "Bearer t"}, {"Cookie", "mine=1"},    {"X-Api-Key", "k"},
                    {"X-Custom-Key", "ck"},        {"X-Row-Secret", "rs"},  {"X-Plain", "p"}};
    base.auth = models::Auth(models::Auth::ApiKey{"x-custom-key", "ck", models::ApiKeyLocation::Header});
    base.config.secret_header_names = {"x-row-secret"};

    auto res = send(base);
    ASSERT_TRUE(res) << res.error().to_string();
    auto landed = other.requests().back();
    for (const char* h : {"Authorization", "Cookie", "X-Api-Key", "X-Custom-Key", "X-Row-Secret"}) {
        EXPECT_FALSE(landed.header(h)) << h;
    }
    EXPECT_EQ(landed.header("X-Plain"), "p");

    base.url = home.url("/same");
    res = send(base);
    ASSERT_TRUE(res);
    auto same = home.requests().back();
    EXPECT_EQ(same.target, "/landing");
    EXPECT_EQ(same.header("Authorization"), "Bearer t");
    EXPECT_EQ(same.header("Cookie"), "mine=1");
    EXPECT_EQ(same.header("X-Custom-Key"), "ck");
    EXPECT_EQ(same.header("X-Row-Secret"), "rs");
}

// Credentials written in the URL go with it to its own origin only.
TEST(Redirects, UrlCredentialsStayWithTheirOrigin) {
    TestServer other([](const TestRequest&) { return TestResponse::text(200, "other"); });
    const std::string other_url = other.url("/landing");
    TestServer home([&](const TestRequest& r) {
        if (r.target == "/cross") return redirect(302, other_url);
        if (r.target == "/same") return redirect(302, "/landing");
        return TestResponse::text(200, "home");
    });
    const std::string user_info = "http://deploy:s3cr%40t@";
    const std::string home_base = user_info + home.url("").substr(7);
    for (const char* path : {"/cross", "/same"}) {
        auto res = send(make_request(Kind::Get, home_base + path));
        ASSERT_TRUE(res) << path << ": " << res.error().to_string();
        EXPECT_EQ(home.requests().back().header("Authorization"), "Basic ZGVwbG95OnMzY3JAdA==") << path;
    }
    EXPECT_EQ(home.requests().back().target, "/landing");
    ASSERT_EQ(other.request_count(), 1u);
    EXPECT_FALSE(other.requests().back().header("Authorization"));
}

TEST(Redirects, BackToTheInitialOriginRestoresCredentials) {
    std::string home_url;
    TestServer other([&](const TestRequest&) { return redirect(302, home_url + "/final"); });
    std::string other_url = other.url("/bounce");
    TestServer home([&](const TestRequest& r) {
        if (r.target == "/start") return redirect(302, other_url);
        return TestResponse::text(200, "home");
    });
    home_url = home.url("");
    auto req = make_request(Kind::Get, home.url("/start"));
    req.headers = {{"Authorization", "Bearer t"}};
    auto res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_FALSE(other.requests().back().header("Authorization"));
    EXPECT_EQ(home.requests().back().target, "/final");
    EXPECT_EQ(home.requests().back().header("Authorization"), "Bearer t");
}

TEST(Redirects, CookiesFollowTheHops) {
    TestServer other([](const TestRequest&) { return TestResponse::text(200, "other"); });
    std::string other_url = other.url("/in");
    TestServer home([&](const TestRequest& r) {
        if (r.target == "/login") {
            auto resp = redirect(302, "/home");
            resp.with_header("Set-Cookie", "sid=abc; Path=/");
            return resp;
        }
        if (r.target == "/cross") return redirect(302, other_url);
        return TestResponse::text(200, "ok");
    });
    auto jar = cookie::make_shared_jar();
    auto req = make_request(Kind::Get, home.url("/login"));
    auto res = send(req, models::kDefaultMaxBodySize, jar);
    ASSERT_TRUE(res);
    EXPECT_EQ(home.requests().back().header("Cookie"), "sid=abc");

    // The jar's cookie for another origin after a hop; the user's own header
    // only on the first hop.
    cookie::Cookie c;
    c.name = "o";
    c.value = "1";
    c.domain = "127.0.0.1";
    c.path = "/in";
    cookie::cookie_jar_insert(*jar->lock(), c);
    req.url = home.url("/cross");
    req.headers = {{"cookie", "mine=1"}};
    res = send(req, models::kDefaultMaxBodySize, jar);
    ASSERT_TRUE(res);
    EXPECT_EQ(home.requests().back().header("Cookie"), "mine=1");
    EXPECT_EQ(home.requests().back().header_count("Cookie"), 1u);
    // Cookies do not tell ports apart: the jar's sid goes along too.
    EXPECT_EQ(other.requests().back().header("Cookie"), "o=1; sid=abc");

    // With the cookie store off nothing is read from or written to the jar.
    auto empty = cookie::make_shared_jar();
    req = make_request(Kind::Get, home.url("/login"));
    req.config.cookie_store = false;
    res = send(req, models::kDefaultMaxBodySize, empty);
    ASSERT_TRUE(res);
    EXPECT_TRUE(empty->lock()->domains.empty());
    EXPECT_FALSE(home.requests().back().header("Cookie"));
}

// The caller's work given to a send runs once, while the first answer is
// awaited: the server holds its first answer until that work has run (for
// at most five seconds), and the hop after the redirect does not run it again.
TEST(Redirects, CallerWorkRunsOnceWhileTheFirstAnswerIsAwaited) {
    std::atomic<int> runs{0};
    std::atomic<bool> ran_before_answer{false};
    TestServer server([&](const TestRequest& r) {
        if (r.target != "/start") return TestResponse::text(200, "done");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (runs.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ran_before_answer = runs.load() == 1;
        return redirect(302, "/target");
    });
    auto req = make_request(Kind::Get, server.url("/start"));
    auto client = http_client::build_http_client(req.config);
    ASSERT_TRUE(client) << client.error().to_string();
    auto res = corvane_test::run_sync(
        http_client::send_request(req, *client, 1 << 20, std::nullopt, nullptr, [&] { ++runs; }));
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(ran_before_answer.load());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(server.requests().size(), 2u);
}
