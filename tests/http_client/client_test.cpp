#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "helpers.hpp"

using namespace http_test;
using namespace corvane_client::http_client;

TEST(ClientCache, KeyAndSharing) {
    models::RequestConfig config;
    EXPECT_EQ(client_cache_key(config), "|true||||30000");
    config.timeout = models::Duration{1, 999999999};
    EXPECT_EQ(client_cache_key(config), "|true||||1999");

    ClientCache cache;
    models::RequestConfig a;
    models::RequestConfig b;
    b.user_agent = "other/1";
    b.retry.max_retries = 5;
    b.redirect_policy = models::RedirectPolicy::no_follow();
    b.cookie_store = false;
    auto ca = get_or_create_http_client(a, cache);
    auto cb = get_or_create_http_client(b, cache);
    ASSERT_TRUE(ca && cb);
    EXPECT_TRUE(*ca == *cb);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ClientCache, ProxySecretsAreHashed) {
    models::RequestConfig a;
    a.proxy = models::ProxyConfig{"http://proxy.local:3128", models::ProxyAuth{"u", "first-password"}};
    auto b = a;
    b.proxy->auth->password = "second-password";
    auto ka = client_cache_key(a);
    auto kb = client_cache_key(b);
    EXPECT_NE(ka, kb);
    EXPECT_TRUE(ka.starts_with("proxy:"));
    EXPECT_EQ(ka.find("password"), std::string::npos);
    EXPECT_EQ(ka.find("proxy.local"), std::string::npos);

    models::RequestConfig flat;
    flat.proxy_url = "http://user:flat-secret@proxy.local:3128";
    auto kf = client_cache_key(flat);
    EXPECT_TRUE(kf.starts_with("flat:"));
    EXPECT_EQ(kf.find("flat-secret"), std::string::npos);
    EXPECT_EQ(kf.size(), std::string("flat:|true||||30000").size() + 64);
}

TEST(ClientCache, EvictsTheLeastRecentlyUsed) {
    ClientCache cache;
    auto config = [](unsigned ms) {
        models::RequestConfig c;
        c.timeout = models::Duration::from_millis(1000 + ms);
        return c;
    };
    for (unsigned i = 0; i < 20; ++i) ASSERT_TRUE(get_or_create_http_client(config(i), cache));
    EXPECT_EQ(cache.size(), 20u);
    ASSERT_TRUE(get_or_create_http_client(config(0), cache));  // refreshed: not the next to go
    ASSERT_TRUE(get_or_create_http_client(config(20), cache));
    EXPECT_EQ(cache.size(), 20u);
    EXPECT_TRUE(cache.contains(client_cache_key(config(0))));
    EXPECT_FALSE(cache.contains(client_cache_key(config(1))));

    // A failed build adds nothing (an entry evicted for it stays gone).
    auto bad = config(21);
    bad.tls.client_cert_path = "/tmp/cert.pem";
    auto r = get_or_create_http_client(bad, cache);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "HTTP error: Client cert provided but no client key path");
    EXPECT_FALSE(cache.contains(client_cache_key(bad)));
    EXPECT_EQ(cache.size(), 19u);
}

TEST(ClientBuild, ProxySettings) {
    models::RequestConfig empty_record;
    empty_record.proxy = models::ProxyConfig{"", std::nullopt};
    auto r = build_http_client(empty_record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::HttpTransport);

    models::RequestConfig empty_flat;
    empty_flat.proxy_url = "";
    EXPECT_TRUE(build_http_client(empty_flat));
    EXPECT_FALSE(needs_special_client(empty_flat));

    for (const char* ok : {"127.0.0.1:3128", "socks5://127.0.0.1", "https://proxy.local"}) {
        models::RequestConfig c;
        c.proxy_url = ok;
        EXPECT_TRUE(build_http_client(c)) << ok;
        EXPECT_TRUE(needs_special_client(c));
    }
    models::RequestConfig bad;
    bad.proxy_url = "http://[::1";
    EXPECT_FALSE(build_http_client(bad));
}

TEST(ClientBuild, RequestsGoThroughTheProxy) {
    // The loopback server plays the proxy: it sees absolute-form targets.
    TestServer proxy([](const TestRequest& r) { return TestResponse::text(200, "via proxy " + r.target); });
    auto req = make_request(Kind::Get, "http://upstream.invalid/path?q=1");
    req.config.proxy_url = "127.0.0.1:" + std::to_string(proxy.port());
    auto res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->body, "via proxy http://upstream.invalid/path?q=1");
    auto seen = proxy.requests().back();
    EXPECT_EQ(seen.header("Host"), "upstream.invalid");
    EXPECT_FALSE(seen.header("Proxy-Authorization"));

    // Credentials of the proxy record replace those of its URL.
    req.config.proxy_url.reset();
    req.config.proxy = models::ProxyConfig{"http://url-user:url-pass@127.0.0.1:" + std::to_string(proxy.port()),
                                           models::ProxyAuth{"alice", "p@ss:word"}};
    res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), "Basic " + base64::encode("alice:p@ss:word"));

    req.config.proxy = models::ProxyConfig{"http://url-user:url%20pass@127.0.0.1:" + std::to_string(proxy.port()), {}};
    res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), "Basic " + base64::encode("url-user:url pass"));
}

namespace {

// Sets (or, with none, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(ClientBuild, TheSystemProxyCanBeLeftOut) {
    TestServer proxy([](const TestRequest& r) { return TestResponse::text(200, "via proxy " + r.target); });
    TestServer origin([](const TestRequest&) { return TestResponse::text(200, "direct"); });
    ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    auto sent = [](const models::HttpRequest& req, SystemProxy system_proxy) -> AppResult<models::HttpResponse> {
        auto client = build_http_client(req.config, system_proxy);
        if (!client) return err(client.error());
        return corvane_test::run_sync(send_request(req, *client, 1 << 20));
    };
    auto through = sent(make_request(Kind::Get, "http://upstream.invalid/x"), SystemProxy::Use);
    ASSERT_TRUE(through) << through.error().to_string();
    EXPECT_EQ(through->body, "via proxy http://upstream.invalid/x");
    auto direct = sent(make_request(Kind::Get, origin.url("/x")), SystemProxy::Ignore);
    ASSERT_TRUE(direct) << direct.error().to_string();
    EXPECT_EQ(direct->body, "direct");
    EXPECT_EQ(proxy.request_count(), 1u);
}

TEST(ClientHelpers, HexHeadersAndDigestChallenges) {
    EXPECT_EQ(to_hex_lower(std::string("\x00\xab", 2)), "00ab");
    EXPECT_EQ(to_hex_lower(""), "");

    HeaderPairs lines = {{"set-cookie", "a=1"}, {"content-type", "text/plain"}, {"set-cookie", "b=2"},
                         {"x-odd", "caf\xC3\xA9"}};
    HeaderPairs expected = {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"content-type", "text/plain"}, {"x-odd", ""}};
    EXPECT_EQ(header_map_to_pairs(lines), expected);
    // No repeated name: the order stays, a value that is not visible ASCII
    // is still emptied, and names differing in case are not the same.
    EXPECT_EQ(header_map_to_pairs({{"b", "1"}, {"x-odd", "caf\xC3\xA9"}, {"B", "2"}}),
              (HeaderPairs{{"b", "1"}, {"x-odd", ""}, {"B", "2"}}));

    auto c = parse_digest_challenge(
        R"(Digest realm="Hello, World", nonce="ab\"cd", qop=auth, novalue, Algorithm=MD5=x, realm2 = " spaced ")");
    EXPECT_EQ(c["realm"], "Hello, World");
    EXPECT_EQ(c["nonce"], "ab\"cd");
    EXPECT_EQ(c["qop"], "auth");
    EXPECT_EQ(c["algorithm"], "MD5=x");
    EXPECT_EQ(c["realm2"], "spaced");
    EXPECT_EQ(c.count("novalue"), 0u);

    auto lower = parse_digest_challenge(R"(digest realm="r", nonce="n")");
    EXPECT_EQ(lower.count("realm"), 0u);
    EXPECT_EQ(lower["digest realm"], "r");
}
