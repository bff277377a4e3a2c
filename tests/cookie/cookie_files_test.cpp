/*
 * Checks the two text forms a cookie jar can be exported to and read back from, the tab-separated
 * Netscape file and a JSON array. A fixed sample jar goes through export and import, and
 * hand-written input then covers the lines and fields a reader must repair, skip or refuse. Both
 * readers return either a jar or an error text, so a test asserts success before it dereferences
 * the result. The JSON writer works on the guard of a shared jar, so its output also depends on
 * whether that jar is poisoned.
 */
#include <gtest/gtest.h>

#include "cookie/cookie.hpp"

using namespace corvane_client::cookie;

namespace {

Cookie file_cookie(std::string domain, std::string name, std::string value, bool host_only = true) {
    Cookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.value = std::move(value);
    c.path = "/";
    c.host_only = host_only;
    return c;
}

// Three cookies chosen for what the formats find hard: a TAB inside a value, an expiry that is no
// date, and a session cookie with no expiry. Export order follows insertion here, so the tests can
// index the results.
CookieJar sample() {
    CookieJar jar;
    auto a = file_cookie("example.com", "sid", "a\tb", false);
    a.secure = true;
    a.http_only = true;
    a.expires = "2030-01-02T03:04:05+00:00";
    a.same_site = SameSite::Strict;
    cookie_jar_insert(jar, a);
    auto b = file_cookie("host.test", "plain", "1");
    b.path = "/p";
    b.expires = "odd text";
    cookie_jar_insert(jar, b);
    cookie_jar_insert(jar, file_cookie("host.test", "session", "2"));
    return jar;
}

// Copies the cookies out of the references the jar hands back, so the result stays valid when the
// jar is a temporary, as in all(sample()).
std::vector<Cookie> all(const CookieJar& jar) {
    std::vector<Cookie> out;
    for (const Cookie& c : cookie_jar_all_cookies(jar)) out.push_back(c);
    return out;
}

}  // namespace

TEST(NetscapeFile, Export) {
    EXPECT_EQ(export_netscape_cookie_file(CookieJar{}), "# Netscape HTTP Cookie File\n# The format: https://curl.se/docs/http-cookies.html\n");
    auto text = export_netscape_cookie_file(sample());
    // The blank line ends the header. An empty jar's export has no such line, which is why it is
    // compared whole above.
    auto body = text.substr(text.find("\n\n") + 2);
    // The value's TAB is written unescaped, so the first line has eight fields instead of seven.
    // 1893553445 is 2030-01-02T03:04:05 UTC in seconds, and both the unreadable expiry and the
    // missing one become 0.
    EXPECT_EQ(body,
              "#HttpOnly_example.com\tTRUE\t/\tTRUE\t1893553445\tsid\ta\tb\n"
              "host.test\tFALSE\t/p\tFALSE\t0\tplain\t1\n"
              "host.test\tFALSE\t/\tFALSE\t0\tsession\t2");
}

TEST(NetscapeFile, RoundTripAndReading) {
    auto jar = import_netscape_cookie_file(export_netscape_cookie_file(sample()));
    ASSERT_TRUE(jar);
    auto got = all(*jar);
    ASSERT_EQ(got.size(), 3u);
    // The reader has to join everything after the sixth TAB back into the value, or this would be
    // just "a".
    EXPECT_EQ(got[0].value, "a\tb");
    EXPECT_TRUE(got[0].http_only);
    EXPECT_FALSE(got[0].host_only);
    EXPECT_TRUE(got[0].secure);
    EXPECT_EQ(got[0].expires, "2030-01-02T03:04:05+00:00");
    EXPECT_EQ(got[0].same_site, SameSite::Lax);  // not carried by the format
    EXPECT_FALSE(got[1].expires.has_value());    // unreadable expiry came back as a session cookie
    EXPECT_FALSE(got[2].expires.has_value());

    // One line per oddity: CRLF endings, a leading dot with capitals, a doubled #HttpOnly_ prefix,
    // an expiry that is no number, and cookies with six fields whose value is missing.
    auto odd = import_netscape_cookie_file(
        "# comment\r\n"
        ".Sub.Example.COM\ttrue\t/\tfalse\t-1\tneg\tv\r\n"
        "#HttpOnly_#HttpOnly_h.test\tFALSE\t/\tFALSE\tnotanumber\tdouble\tv\n"
        "h.test\tFALSE\t/\tFALSE\t0\tnovalue\n"
        "the value line\n"
        "h.test\tFALSE\t/\tFALSE\t0\tnovalue2\n"
        "h.test\tFALSE\t/x\tFALSE\t0\tnext\tn\n"
        "short\tline\n"
        "h.test\tFALSE\t/\tFALSE\t99999999999999\tfar\tv");
    ASSERT_TRUE(odd);
    auto sub = cookie_jar_domain_cookies(*odd, "sub.example.com");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_FALSE(sub[0].host_only);
    // A negative expiry is a real time before 1970, one second before the epoch for -1; only 0
    // means a session cookie.
    EXPECT_EQ(sub[0].expires, "1969-12-31T23:59:59+00:00");
    auto h = cookie_jar_domain_cookies(*odd, "h.test");
    // Five and not six: the line with two fields gives no cookie and does not fail the import.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0].name, "double");
    EXPECT_TRUE(h[0].http_only);
    EXPECT_FALSE(h[0].expires.has_value());
    // A six-field line takes the next line as its value when that line has no TAB.
    EXPECT_EQ(h[1].value, "the value line");
    EXPECT_EQ(h[2].name, "novalue2");
    EXPECT_EQ(h[2].value, "");  // the next line has a TAB: it is a cookie of its own
    EXPECT_EQ(h[3].name, "next");
    EXPECT_FALSE(h[4].expires.has_value());  // beyond what a date can hold
}

TEST(NetscapeFile, NotACookieFileFails) {
    // Text with no cookie in it is an error, while the empty or comment-only texts below give an
    // empty jar. A caller can so tell a wrong file from an empty one.
    for (const char* text : {"{\"an\": \"object\"}", "hello world\nsecond line"}) {
        auto r = import_netscape_cookie_file(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), "Not a Netscape cookie file: no line holds a cookie");
    }
    // Only header lines, or nothing: a cookie file without cookies.
    for (const char* text : {"", "# Netscape HTTP Cookie File\n# x\n", "\n\n"}) {
        auto r = import_netscape_cookie_file(text);
        ASSERT_TRUE(r) << text;
        EXPECT_TRUE(r->domains.empty());
    }
}

TEST(CookieJson, WriteAndReadBack) {
    auto shared = make_shared_jar(sample());
    EXPECT_EQ(cookies_to_json(make_shared_jar()->lock()), "[]");
    auto text = cookies_to_json(shared->lock());
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"domain\": \"example.com\",\n    \"expires\": \"2030-01-02T03:04:05+00:00\",\n"
                                 "    \"hostOnly\": false,\n    \"httpOnly\": true,\n    \"name\": \"sid\",\n"
                                 "    \"path\": \"/\",\n    \"sameSite\": \"Strict\",\n    \"secure\": true,\n"
                                 "    \"value\": \"a\\tb\"\n  },"))
        << text;
    EXPECT_NE(text.find("\"expires\": null"), std::string::npos);
    EXPECT_FALSE(shared->is_poisoned());
    auto back = import_cookies_json(text);
    ASSERT_TRUE(back);
    // JSON loses nothing: SameSite and the unreadable "odd text" expiry survive, which the
    // Netscape form drops.
    EXPECT_EQ(all(*back), all(sample()));

    shared->poison();
    // A poisoned jar gives an object, not the "[]" of an empty jar, so the two can be told apart.
    EXPECT_EQ(cookies_to_json(shared->lock()), "{}");
}

TEST(CookieJson, ReadingDefaultsAndFailures) {
    // Entries without a usable name or domain, or that are no objects, are skipped one by one. A
    // field of the wrong type or with an unknown spelling falls back to its default.
    auto jar = import_cookies_json(R"([
        {"name": "a", "domain": "..A.Test"},
        {"name": "b", "domain": "a.test", "path": "", "sameSite": "strict", "expires": 5, "secure": "yes"},
        {"name": "c", "domain": "a.test", "path": "/c", "sameSite": "None", "expires": "", "hostOnly": false, "x": 1},
        {"name": "", "domain": "a.test"},
        {"name": "d"},
        "not an object",
        {"name": "a", "domain": "a.test", "value": "later wins"}
    ])");
    ASSERT_TRUE(jar);
    auto list = cookie_jar_domain_cookies(*jar, "a.test");
    // The first and last entries are the same cookie, since "..A.Test" becomes a.test and both
    // paths default to "/". The later one replaces the first and moves to the end, leaving b, c,
    // a.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "b");
    EXPECT_EQ(list[0].path, "");
    EXPECT_EQ(list[0].same_site, SameSite::Lax);
    EXPECT_FALSE(list[0].expires.has_value());
    EXPECT_FALSE(list[0].secure);
    EXPECT_EQ(list[1].same_site, SameSite::None);
    // An empty expiry string is kept as it is, unlike the number 5 above, which is dropped.
    EXPECT_EQ(list[1].expires, "");
    EXPECT_FALSE(list[1].host_only);
    EXPECT_EQ(list[2].value, "later wins");
    EXPECT_TRUE(list[2].host_only);
    EXPECT_EQ(list[2].path, "/");

    // A wrong top-level type fails the whole import, unlike a bad entry inside the array.
    auto object = import_cookies_json(R"({"name": "a"})");
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error(), "invalid type: map, expected a sequence at line 1 column 0");
    auto broken = import_cookies_json("[1,");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find(" at line 1 column "), std::string::npos) << broken.error();
}
