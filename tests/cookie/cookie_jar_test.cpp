#include <gtest/gtest.h>

#include "cookie/cookie.hpp"

using namespace corvane_client::cookie;

namespace {

Cookie make(std::string domain, std::string name, std::string path, std::string value = "v") {
    Cookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.path = std::move(path);
    c.value = std::move(value);
    return c;
}

}  // namespace

TEST(CookieJar, InsertReplacesSameNameAndPathAndAppends) {
    CookieJar jar;
    cookie_jar_insert(jar, make("example.com", "a", "/", "1"));
    cookie_jar_insert(jar, make("example.com", "b", "/", "2"));
    cookie_jar_insert(jar, make("example.com", "a", "/x", "3"));
    cookie_jar_insert(jar, make("example.com", "a", "/", "4"));
    auto list = cookie_jar_domain_cookies(jar, "example.com");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "b");
    EXPECT_EQ(list[1].path, "/x");
    EXPECT_EQ(list[2].value, "4");
    EXPECT_TRUE(cookie_jar_domain_cookies(jar, "other.com").empty());
    EXPECT_EQ(cookie_jar_domain_cookies_mut(jar, "other.com"), nullptr);
}

TEST(CookieJar, DeleteClearAndDomains) {
    CookieJar jar;
    cookie_jar_insert(jar, make("a.com", "x", "/"));
    cookie_jar_insert(jar, make("b.com", "y", "/"));
    cookie_jar_insert(jar, make("b.com", "z", "/"));
    auto domains = cookie_jar_domains(jar);
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(cookie_jar_all_cookies(jar).size(), 3u);

    cookie_jar_delete_cookie(jar, "a.com", "x", "/other");  // no match: nothing changes
    EXPECT_EQ(cookie_jar_domains(jar).size(), 2u);
    cookie_jar_delete_cookie(jar, "a.com", "x", "/");
    EXPECT_EQ(cookie_jar_domains(jar).size(), 1u);  // empty domain removed
    cookie_jar_clear_domain(jar, "b.com");
    EXPECT_TRUE(cookie_jar_domains(jar).empty());
    cookie_jar_insert(jar, make("c.com", "x", "/"));
    cookie_jar_clear(jar);
    EXPECT_TRUE(jar.domains.empty());
}

TEST(SharedCookieJar, ExceptionWhileHoldingPoisons) {
    auto shared = make_shared_jar();
    {
        auto g = shared->lock();
        EXPECT_FALSE(g.poisoned());
        cookie_jar_insert(*g, make("a.com", "x", "/"));
    }
    EXPECT_FALSE(shared->is_poisoned());
    try {
        auto g = shared->lock();
        throw std::runtime_error("boom");
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(shared->is_poisoned());
    EXPECT_TRUE(shared->lock().poisoned());
}
TEST(CookieJar, RemoveExpiredKeepsSessionAndUnreadableExpiry) {
    CookieJar jar;
    auto past = make("a.com", "old", "/");
    past.expires = "2001-01-01T00:00:00+00:00";
    auto future = make("a.com", "new", "/");
    future.expires = "9999-01-01T00:00:00+00:00";
    auto odd = make("a.com", "odd", "/");
    odd.expires = "not a date";
    auto only_old = make("b.com", "old", "/");
    only_old.expires = "Thu, 01 Jan 1970 00:00:00 GMT";
    for (auto c : {past, future, odd, make("a.com", "session", "/"), only_old}) cookie_jar_insert(jar, c);
    cookie_jar_remove_expired(jar);
    auto list = cookie_jar_domain_cookies(jar, "a.com");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "new");
    EXPECT_EQ(list[1].name, "odd");
    EXPECT_EQ(list[2].name, "session");
    EXPECT_EQ(cookie_jar_domain_cookies(jar, "b.com").size(), 0u);
    EXPECT_EQ(cookie_jar_domains(jar).size(), 1u);
}

