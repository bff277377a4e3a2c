/*
 * Exercises the jar as a container: inserting, bulk inserting, deleting, clearing and dropping
 * expired cookies, then the poisoning of the shared, locked jar. Cookies are kept in one list per
 * domain, and a cookie is identified by domain, name and path. Replacing one moves it to the end
 * of its list, so the position shows the age, and the tests check order as well as content.
 * Nothing here goes through Set-Cookie parsing, so the cookies are stored just as built.
 */
#include <gtest/gtest.h>

#include "cookie/cookie.hpp"
#include "cookie/jar_bulk.hpp"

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
    // Same name and path as the first insert, so that one is removed and the new value appended:
    // b, a at /x, a at /.
    cookie_jar_insert(jar, make("example.com", "a", "/", "4"));
    auto list = cookie_jar_domain_cookies(jar, "example.com");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "b");
    EXPECT_EQ(list[1].path, "/x");
    EXPECT_EQ(list[2].value, "4");
    EXPECT_TRUE(cookie_jar_domain_cookies(jar, "other.com").empty());
    // Asking for an unknown domain for writing gives a null pointer and does not create an empty
    // entry.
    EXPECT_EQ(cookie_jar_domain_cookies_mut(jar, "other.com"), nullptr);
}

TEST(CookieJar, InsertAllLeavesWhatInsertingOneByOneLeaves) {
    // Repeats within the batch (a, b and x) and against the starting jar (c) both have to end
    // where single inserts would put them.
    const std::vector<Cookie> cookies = {
        make("example.com", "a", "/", "1"), make("b.com", "x", "/", "2"),   make("example.com", "b", "/", "3"),
        make("example.com", "a", "/x", "4"), make("example.com", "a", "/", "5"), make("b.com", "x", "/", "6"),
        make("example.com", "c", "/", "7"), make("example.com", "b", "/", "8")};
    CookieJar start;
    cookie_jar_insert(start, make("example.com", "c", "/", "old"));
    cookie_jar_insert(start, make("example.com", "z", "/", "kept"));
    cookie_jar_insert(start, make("c.com", "y", "/", "untouched"));

    CookieJar one_by_one = start;
    for (const auto& c : cookies) cookie_jar_insert(one_by_one, c);
    CookieJar at_once = start;
    cookie_jar_insert_all(at_once, cookies);

    auto texts = [](const CookieJar& jar) {
        std::vector<std::string> out;
        for (const auto& [domain, list] : jar.domains)
            for (const auto& c : list) out.push_back(domain + " " + c.name + " " + c.path + " " + c.value);
        return out;
    };
    EXPECT_EQ(texts(at_once), texts(one_by_one));
    // Five for example.com (z, a at /x, a at /, c, b), one for b.com and the untouched one of
    // c.com.
    EXPECT_EQ(texts(at_once).size(), 7u);

    // Many of one domain with repeats: still one per name and path.
    std::vector<Cookie> many;
    // Each of the 5000 names comes four times and the last round wins, so values 15000 to 19999
    // remain in order. The bulk insert sets no limit per domain: all 5000 stay.
    for (int i = 0; i < 20000; ++i) many.push_back(make("big.com", "n" + std::to_string(i % 5000), "/", std::to_string(i)));
    CookieJar big;
    cookie_jar_insert_all(big, std::move(many));
    auto list = cookie_jar_domain_cookies(big, "big.com");
    ASSERT_EQ(list.size(), 5000u);
    EXPECT_EQ(list.front().value, "15000");
    EXPECT_EQ(list.back().value, "19999");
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

// A guard released normally leaves the jar usable; one destroyed while an exception unwinds marks
// it poisoned.
TEST(SharedCookieJar, ExceptionWhileHoldingPoisons) {
    auto shared = make_shared_jar();
    {
        // The inner block releases this guard before the flag is checked and the jar is locked
        // again.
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
    // Locking a poisoned jar still succeeds; the guard carries the flag, and the caller has to
    // look at it.
    EXPECT_TRUE(shared->lock().poisoned());
}
// Only a cookie whose expiry can be read and has passed is removed. A missing or unreadable expiry
// counts as not expired.
TEST(CookieJar, RemoveExpiredKeepsSessionAndUnreadableExpiry) {
    CookieJar jar;
    auto past = make("a.com", "old", "/");
    past.expires = "2001-01-01T00:00:00+00:00";
    auto future = make("a.com", "new", "/");
    future.expires = "9999-01-01T00:00:00+00:00";
    auto odd = make("a.com", "odd", "/");
    odd.expires = "not a date";
    auto only_old = make("b.com", "old", "/");
    // The HTTP date form is read as well as the ISO form used above.
    only_old.expires = "Thu, 01 Jan 1970 00:00:00 GMT";
    for (auto c : {past, future, odd, make("a.com", "session", "/"), only_old}) cookie_jar_insert(jar, c);
    cookie_jar_remove_expired(jar);
    auto list = cookie_jar_domain_cookies(jar, "a.com");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "new");
    EXPECT_EQ(list[1].name, "odd");
    EXPECT_EQ(list[2].name, "session");
    EXPECT_EQ(cookie_jar_domain_cookies(jar, "b.com").size(), 0u);
    // b.com lost its last cookie, so its domain entry went too, as with a single delete.
    EXPECT_EQ(cookie_jar_domains(jar).size(), 1u);
}

