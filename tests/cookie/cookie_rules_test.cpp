/*
 * Checks the rules between HTTP and the jar: which Set-Cookie headers are stored and with which
 * fields, and which stored cookies go into the Cookie header for a URL. Most tests feed header
 * texts through the store helper and then read the jar or the header built from it. Tests of
 * selection insert cookies directly, to set fields freely or to bring in values a response could
 * not. Later tests cover the bounds on cookie size, cookies per domain, the whole jar and the
 * header length, and the last one a poisoned shared jar.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cookie/cookie.hpp"

using namespace corvane_client::cookie;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Stores the texts as the headers of one response from url, judged at the current time. The jar is
// taken by value and returned, so a sequence of responses is made by moving the result of one call
// into the next.
CookieJar store(std::string_view url, std::vector<std::string> set_cookies, CookieJar jar = {}) {
    Headers headers;
    for (auto& v : set_cookies) headers.emplace_back("set-cookie", std::move(v));
    store_set_cookie_headers(jar, url, headers, unix_now());
    return jar;
}

// Gives null for an empty jar as well as for more than one cookie. The pointer points into the
// jar, not into the local list, so it holds only while the jar lives unchanged.
const Cookie* only(const CookieJar& jar) {
    auto all = cookie_jar_all_cookies(jar);
    return all.size() == 1 ? &all.front().get() : nullptr;
}

}  // namespace

TEST(SetCookie, NameValueAndAttributes) {
    // The default path comes from the URL's directory, /dir, and applies when the last Path is not
    // absolute. Names and values are trimmed, but the quotes stay part of the value; attribute
    // names and SameSite values ignore case.
    auto jar = store("https://www.example.com/dir/page",
                     {"a=1; Path=/x; Path=relative", "flag", " sid = \"q v\" ; Secure; HttpOnly; SameSite=STRICT",
                      "n=1; samesite=none", "m=1; SameSite=lax"});
    auto list = cookie_jar_domain_cookies(jar, "www.example.com");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].path, "/dir");  // the second Path reset the first
    EXPECT_TRUE(list[0].host_only);
    EXPECT_EQ(list[1].name, "flag");
    EXPECT_EQ(list[1].value, "");
    EXPECT_EQ(list[2].name, "sid");
    EXPECT_EQ(list[2].value, "\"q v\"");
    EXPECT_TRUE(list[2].secure);
    EXPECT_TRUE(list[2].http_only);
    EXPECT_EQ(list[2].same_site, SameSite::Strict);
    EXPECT_EQ(list[3].same_site, SameSite::None);
    EXPECT_EQ(list[4].same_site, SameSite::Lax);
}

TEST(SetCookie, SkippedHeaders) {
    // Not visible ASCII, no name, secure over http, unparsable URL.
    EXPECT_TRUE(store("http://a.com/", {"a=\xC3\xA9", "=v", " ; Path=/", "s=1; Secure"}).domains.empty());
    EXPECT_TRUE(store("not a url", {"a=1"}).domains.empty());
}

TEST(SetCookie, DomainAttribute) {
    // In rejected rows host_only is a filler, since the loop goes on to the next case before
    // comparing it.
    struct Case {
        const char* url;
        const char* header;
        const char* domain;  // nullptr: rejected
        bool host_only;
    };
    // The Domain value loses its outer dots and is lower-cased before it is matched. An IP address
    // matches only as a whole, so 0.0.1 is no parent of 127.0.0.1.
    const Case cases[] = {
        {"http://sub.example.com/", "a=1; Domain=.Example.COM.", "example.com", false},
        {"http://sub.example.com/", "a=1; Domain=com", nullptr, false},          // no dot: public suffix
        {"http://sub.example.com/", "a=1; Domain=other.com", nullptr, false},    // does not match
        {"http://sub.example.com/", "a=1; Domain=...", nullptr, false},          // nothing left
        {"http://sub.example.com/", "a=1; Domain=", "sub.example.com", true},    // empty: host-only
        {"http://shop.example.co.uk/", "a=1; Domain=co.uk", nullptr, false},     // public suffix list
        {"http://example.co.uk/", "a=1; Domain=example.co.uk", "example.co.uk", false},
        {"http://github.io/", "a=1; Domain=github.io", "github.io", true},      // suffix naming the host
        {"http://127.0.0.1:8080/", "a=1; Domain=127.0.0.1", "127.0.0.1", false},
        {"http://127.0.0.1:8080/", "a=1; Domain=0.0.1", nullptr, false},
    };
    for (const auto& c : cases) {
        auto jar = store(c.url, {c.header});
        const Cookie* ck = only(jar);
        if (!c.domain) {
            EXPECT_EQ(ck, nullptr) << c.url << " " << c.header;
            continue;
        }
        ASSERT_NE(ck, nullptr) << c.url << " " << c.header;
        EXPECT_EQ(ck->domain, c.domain) << c.header;
        EXPECT_EQ(ck->host_only, c.host_only) << c.header;
    }
}

TEST(SetCookie, ExpiryFromMaxAgeAndExpires) {
    // A Max-Age too large for a date is capped at the last second of year 9999 instead of
    // overflowing. One that is no number, or empty, is ignored, and Expires is then kept as the
    // text that came.
    auto jar = store("http://a.com/", {"big=1; Max-Age=9223372036854775807", "bad=1; Max-Age=abc; Expires=odd text",
                                       "exp=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Max-Age=", "s=1"});
    auto list = cookie_jar_domain_cookies(jar, "a.com");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].expires, "9999-12-31T23:59:59+00:00");
    EXPECT_EQ(list[1].expires, "odd text");  // unreadable: never expires
    EXPECT_EQ(list[2].expires, "Wed, 21 Oct 2037 07:28:00 GMT");
    EXPECT_FALSE(list[3].expires.has_value());
    auto header = cookie_header_for_url(jar, "http://a.com/");
    // All four have the path "/", so they go out in the order they were stored.
    EXPECT_EQ(header, "big=1; bad=1; exp=1; s=1");
}

TEST(SetCookie, NonPositiveMaxAgeDeletes) {
    for (const char* age : {"0", "-5"}) {
        auto jar = store("http://a.com/", {"sid=1", "keep=1"});
        // The deleting header goes to the same host and path, so it replaces the stored sid with
        // an already expired one.
        jar = store("http://a.com/", {std::string("sid=gone; Max-Age=") + age}, std::move(jar));
        EXPECT_EQ(cookie_header_for_url(jar, "http://a.com/"), "keep=1") << age;
        // Deletion leaves the expired cookie in the jar: the count stays 2 and only the header
        // leaves it out.
        EXPECT_EQ(cookie_jar_domain_cookies(jar, "a.com").size(), 2u);
    }
}

// Cookies with longer paths come first, and equal paths keep their insertion order, hence root,
// host, sec. A cookie path matches the request path itself or a parent ending at a slash.
TEST(CookieHeader, SelectionAndOrder) {
    CookieJar jar;
    auto add = [&](std::string name, std::string domain, std::string path, bool host_only, bool secure) {
        Cookie c;
        c.name = std::move(name);
        c.value = "v";
        c.domain = std::move(domain);
        c.path = std::move(path);
        c.host_only = host_only;
        c.secure = secure;
        cookie_jar_insert(jar, c);
    };
    add("root", "example.com", "/", false, false);
    add("docs", "example.com", "/docs", false, false);
    add("deep", "example.com", "/docs/a", false, false);
    add("host", "example.com", "/", true, false);
    add("sec", "example.com", "/", false, true);

    EXPECT_EQ(cookie_header_for_url(jar, "http://example.com/docs"), "docs=v; root=v; host=v");
    EXPECT_EQ(cookie_header_for_url(jar, "http://example.com/docs/"), "docs=v; root=v; host=v");
    EXPECT_EQ(cookie_header_for_url(jar, "https://example.com/docs/a?q=1"), "deep=v; docs=v; root=v; host=v; sec=v");
    // /docsearch begins with /docs, but no slash follows, so the docs cookie stays out. wss counts
    // as secure, so sec is sent.
    EXPECT_EQ(cookie_header_for_url(jar, "wss://example.com/docsearch"), "root=v; host=v; sec=v");
    // Subdomains get the domain cookies but not the host-only one.
    EXPECT_EQ(cookie_header_for_url(jar, "http://www.example.com/"), "root=v");
    EXPECT_FALSE(cookie_header_for_url(jar, "http://other.com/").has_value());
    EXPECT_FALSE(cookie_header_for_url(CookieJar{}, "http://example.com/").has_value());
    EXPECT_FALSE(cookie_header_for_url(jar, "::not a url").has_value());
}

TEST(CookieHeader, ValuesGoOutAsStoredAndBrokenOnesStayBehind) {
    CookieJar jar;
    Cookie c;
    c.domain = "a.com";
    c.path = "/";
    c.name = "q";
    c.value = R"("quoted" back\slash)";
    cookie_jar_insert(jar, c);
    c.name = "bad";
    c.value = "x\r\nInjected: 1";  // only an import can bring this in
    cookie_jar_insert(jar, c);
    // The jar stores both cookies; the check happens when the header is built. The one with the
    // line break is left out, as it would start a header line of its own, and the other is sent
    // unescaped.
    EXPECT_EQ(cookie_header_for_url(jar, "http://a.com/"), R"(q="quoted" back\slash)");
}

// A server that floods the jar: each domain keeps its 180 newest cookies
// (expired ones go first), the jar 3000 in all, and a cookie larger than
// 4096 bytes is not kept.
TEST(CookieBounds, TheJarKeepsWhatBrowsersKeep) {
    std::vector<std::string> flood;
    for (int i = 0; i < 1500; ++i) flood.push_back("c" + std::to_string(i) + "=v");
    auto jar = store("http://flood.test/", flood);
    auto list = cookie_jar_domain_cookies(jar, "flood.test");
    ASSERT_EQ(list.size(), kMaxCookiesPerDomain);
    // 1500 cookies less the newest 180 drops c0 to c1319.
    EXPECT_EQ(list.front().name, "c1320");
    EXPECT_EQ(list.back().name, "c1499");

    // Expired cookies (a server deleting its own) go before live ones.
    std::vector<std::string> mixed = {"keep=1"};
    for (int i = 0; i < 5; ++i) mixed.push_back("gone" + std::to_string(i) + "=x; Max-Age=0");
    // With keep and the five expired ones this makes 185, five over the limit, so dropping the
    // expired ones is just enough.
    for (int i = 0; i < 179; ++i) mixed.push_back("n" + std::to_string(i) + "=v");
    jar = store("http://mixed.test/", mixed);
    list = cookie_jar_domain_cookies(jar, "mixed.test");
    ASSERT_EQ(list.size(), kMaxCookiesPerDomain);
    EXPECT_EQ(list.front().name, "keep");  // the five expired ones went, the oldest live one stayed
    // The inner call rebuilds the full domain of 180 live cookies. Only one of the three new ones
    // is expired, so live cookies have to go too, and the newest must not be among them.
    jar = store("http://mixed.test/", {"keep2=1", "gone9=x; Max-Age=0", "n200=v"}, store("http://mixed.test/", mixed));
    list = cookie_jar_domain_cookies(jar, "mixed.test");
    EXPECT_EQ(list.size(), kMaxCookiesPerDomain);
    EXPECT_EQ(list.back().name, "n200");

    // Twenty hosts of 180 each: the jar stops at 3000, no domain over 180.
    CookieJar many;
    // Each host alone would keep 180, 3600 in all. The 17th host takes the total to 3060, and from
    // there on the jar's own limit applies.
    for (int host = 0; host < 20; ++host) many = store("http://h" + std::to_string(host) + ".test/", flood, std::move(many));
    std::size_t total = 0;
    for (const auto& [domain, count] : cookie_jar_domains(many)) {
        EXPECT_LE(count, kMaxCookiesPerDomain) << domain;
        total += count;
    }
    EXPECT_EQ(total, kMaxCookies);
    // The domains that hold the most gave way: each kept its share, the
    // newest host its newest cookies.
    EXPECT_EQ(cookie_jar_domain_cookies(many, "h0.test").size(), kMaxCookies / 20);
    EXPECT_EQ(cookie_jar_domain_cookies(many, "h19.test").size(), kMaxCookies / 20);
    EXPECT_EQ(cookie_jar_domain_cookies(many, "h19.test").back().name, "c1499");

    // Name and value count together: the one-letter name brings the cookie to exactly the limit
    // and it is kept, the two-letter name is one byte over and is dropped.
    const std::string big(kMaxCookieBytes - 1, 'b');
    jar = store("http://big.test/", {"a=" + big, "bb=" + big});
    ASSERT_NE(only(jar), nullptr);
    EXPECT_EQ(only(jar)->name, "a");
}

// However many cookies apply, the Cookie header stays within its bound:
// those that do not fit are left out, the most specific (longest path)
// kept first.
TEST(CookieBounds, TheCookieHeaderStaysWithinItsBound) {
    // Each cookie takes 3003 bytes as "k0=" and its value, plus two for the separator. Five need
    // 15023 bytes and fit, six would need 18028 and do not.
    CookieJar jar;
    Cookie c;
    c.domain = "big.test";
    for (int i = 0; i < 8; ++i) {
        c.name = "k" + std::to_string(i);
        // The cookie inserted last gets the longest path, so it can only come first through the
        // path order, not through its age.
        c.path = i == 7 ? "/deep/path" : "/";
        c.value = std::string(3000, static_cast<char>('a' + i));
        cookie_jar_insert(jar, c);
    }
    const auto header = cookie_header_for_url(jar, "http://big.test/deep/path");
    ASSERT_TRUE(header);
    EXPECT_LE(header->size(), kMaxCookieHeaderBytes);
    EXPECT_EQ(header->rfind("k7=", 0), 0u) << header->substr(0, 10);
    // The values are repeated letters without "=", so counting that sign counts the cookies sent.
    EXPECT_EQ(std::count(header->begin(), header->end(), '='), 5);
}

// A domain match ignores case and a leading dot, and a longer host must have a dot before the
// matched part, which badexample.com lacks. IP addresses match only when equal. The default path
// is cut before its last slash, and is "/" when nothing is left.
TEST(CookieRules, DomainMatchAndDefaultPath) {
    EXPECT_TRUE(cookie_domain_matches("WWW.Example.com", ".example.COM"));
    EXPECT_TRUE(cookie_domain_matches("example.com", "example.com"));
    EXPECT_FALSE(cookie_domain_matches("badexample.com", "example.com"));
    EXPECT_FALSE(cookie_domain_matches("1.2.3.4", "2.3.4"));
    EXPECT_TRUE(cookie_domain_matches("[::1]", "[::1]"));
    EXPECT_EQ(cookie_default_path("http://a.com/a/b/c"), "/a/b");
    EXPECT_EQ(cookie_default_path("http://a.com/a"), "/");
    EXPECT_EQ(cookie_default_path("http://a.com"), "/");
}

// Storing into a poisoned jar changes nothing and raises no error. The same header is then stored
// into a fresh jar, which shows that the poison and not the header kept the first one empty.
TEST(SharedCookieJar, PoisonedJarIsLeftAlone) {
    auto jar = make_shared_jar();
    jar->poison();
    // Spelled with capitals, unlike in the store helper: the header name is matched in either
    // case.
    Headers h = {{"Set-Cookie", "a=1"}};
    store_response_cookies(jar, {"http://a.com/", h});
    EXPECT_TRUE(jar->lock()->domains.empty());
    store_response_cookies(nullptr, {"http://a.com/", h});  // no jar: nothing to do

    auto fresh = make_shared_jar();
    store_response_cookies(fresh, {"http://a.com/", h});
    EXPECT_EQ(cookie_jar_domains(*fresh->lock()).size(), 1u);
}
