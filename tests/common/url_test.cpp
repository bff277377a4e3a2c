#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/url.hpp"

namespace url = corvane_client::url;
using url::QueryPairs;

namespace corvane_client::url {
void PrintTo(const Url& u, std::ostream* os) { *os << u.serialize(); }
}  // namespace corvane_client::url

TEST(PercentEncoding, KeepsUnreservedOnly) {
    EXPECT_EQ(url::percent_encode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(url::percent_encode("x y+&=/?#%*"), "x%20y%2B%26%3D%2F%3F%23%25%2A");
    EXPECT_EQ(url::percent_encode("ä\xFF"), "%C3%A4%FF");
    EXPECT_EQ(url::percent_encode(std::string("\0", 1)), "%00");
}

TEST(PercentEncoding, DecodeKeepsMalformedEscapes) {
    EXPECT_EQ(url::percent_decode("%41%c3%A4+%20"), "Aä+ ");
    EXPECT_EQ(url::percent_decode("100%"), "100%");
    EXPECT_EQ(url::percent_decode("%4"), "%4");
    EXPECT_EQ(url::percent_decode("%zz%4g%"), "%zz%4g%");
    EXPECT_EQ(url::percent_decode("%FF"), "\xFF");  // bytes, not checked
    EXPECT_EQ(url::percent_decode(url::percent_encode("a b/ä")), "a b/ä");
}

TEST(FormUrlencoded, Parse) {
    struct Case { std::string in; QueryPairs out; };
    const std::vector<Case> cases = {
        {"", {}},
        {"&&", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a", {{"a", ""}}},
        {"=x", {{"", "x"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a+b=c+d%2B", {{"a b", "c d+"}}},
        {"k=%E4", {{"k", "\xEF\xBF\xBD"}}},
        {"k=%zz", {{"k", "%zz"}}},
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(url::form_urlencoded_parse(c.in), c.out) << c.in;
}

TEST(FormUrlencoded, Serialize) {
    EXPECT_EQ(url::form_urlencoded_byte_serialize("a b*-._~+ä"), "a+b*-._%7E%2B%C3%A4");
    EXPECT_EQ(url::form_urlencoded_serialize({}), "");
    EXPECT_EQ(url::form_urlencoded_serialize({{"q", "x y"}, {"", ""}, {"&", "="}}), "q=x+y&=&%26=%3D");
    const QueryPairs pairs = {{"a b", "1+1=2"}, {"ü", "&"}};
    EXPECT_EQ(url::form_urlencoded_parse(url::form_urlencoded_serialize(pairs)), pairs);
}

TEST(QueryHelpers, QueryParamsFromUrl) {
    struct Case { std::string in; QueryPairs out; };
    const std::vector<Case> cases = {
        {"https://h/p", {}},
        {"https://h/p?", {}},
        {"https://h/p?a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
        {"https://h/p?a=1#b=2", {{"a", "1"}}},
        {"https://h/p#frag?a=1", {}},
        {"h?a=%20?b", {{"a", " ?b"}}},
        {"{{base}}/p?token={{t}}", {{"token", "{{t}}"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(url::query_params_from_url(c.in), c.out) << c.in;
}

TEST(QueryHelpers, AppendQueryParam) {
    struct Case { std::string in, key, value, out; };
    const std::vector<Case> cases = {
        {"h/p", "a", "1", "h/p?a=1"},
        {"h/p#top", "a", "1", "h/p?a=1#top"},
        {"h/p?", "a", "1", "h/p?a=1"},
        {"h/p?x=1", "a", "1", "h/p?x=1&a=1"},
        {"h/p?x=1&", "a", "1", "h/p?x=1&a=1"},
        {"h/p?x=1#f#g", "a", "1", "h/p?x=1&a=1#f#g"},
        {"h/p#f?x", "a", "1", "h/p?a=1#f?x"},
        {"h/p", "a", "x y", "h/p?a=x%20y"},
        {"h/p", "b", "1&2", "h/p?b=1%262"},
        {"", "k é", "", "?k%20%C3%A9="},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        url::append_query_param(s, c.key, c.value);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(QueryHelpers, DefaultUserAgent) { EXPECT_EQ(url::default_user_agent(), "Corvane/0.7.0"); }

using corvane_client::UrlParseError;

namespace {

std::string serialized(std::string_view text) {
    auto u = url::Url::parse(text);
    return u ? u->serialize() : std::string("<error>");
}

}  // namespace

TEST(Url, ParseAndSerialize) {
    struct Case { std::string in, out; };
    const std::vector<Case> cases = {
        {"HTTP://Example.COM:80", "http://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"http://example.com:0080/", "http://example.com/"},
        {"ws://h:80/chat", "ws://h/chat"},
        {"wss://h:443", "wss://h/"},
        {"wss://h:80", "wss://h:80/"},
        {"  \t http://h/p \n", "http://h/p"},
        {"ht\ntp://h/a\tb", "http://h/ab"},
        {"http://h/a b/<\"x\">{}`", "http://h/a%20b/%3C%22x%22%3E%7B%7D%60"},
        {"http://h/ä", "http://h/%C3%A4"},
        {"http://h/a%2Fb%zz", "http://h/a%2Fb%zz"},
        {"http://h/a/./b/../c", "http://h/a/c"},
        {"http://h/a/b/..", "http://h/a/"},
        {"http://h/a/%2e%2E/b/%2e", "http://h/b/"},
        {"http://h/../../x", "http://h/x"},
        {"http://h\\a\\b?c\\d", "http://h/a/b?c\\d"},
        {"http:///h//p", "http://h//p"},
        {"http://h?q=a b&x='1'#f g", "http://h/?q=a%20b&x=%271%27#f%20g"},
        {"http://h/?a=%20+b#x%20#y", "http://h/?a=%20+b#x%20#y"},
        {"http://h/?", "http://h/?"},
        {"http://h/#", "http://h/#"},
        {"http://user:pa%3As@h/", "http://user:pa%3As@h/"},
        {"http://us er:p@ss@h/", "http://us%20er:p%40ss@h/"},
        {"http://user:@h/", "http://user@h/"},
        {"http://:pw@h/", "http://:pw@h/"},
        {"http://[2001:DB8:0:0:0:0:0:1]:8080/", "http://[2001:db8::1]:8080/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[::]/", "http://[::]/"},
        {"http://127.0.0.1:3000/x", "http://127.0.0.1:3000/x"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://Ex%41mple.com/", "http://example.com/"},
        {"http://bücher.de", "http://xn--bcher-kva.de/"},
        {"https://MÜNCHEN.de/ä?ä#ä", "https://xn--mnchen-3ya.de/%C3%A4?%C3%A4#%C3%A4"},
        {"http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/"},
        {"http://my_host.local/", "http://my_host.local/"},
        {"FOO://Host/A/../b", "foo://Host/b"},
        {"foo://h", "foo://h"},
        {"foo://h:0/", "foo://h:0/"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"foo:/a/./b", "foo:/a/b"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"file://localhost/x", "file:///x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialized(c.in), c.out) << c.in;
        // Serialisation round-trips.
        auto again = url::Url::parse(c.out);
        ASSERT_TRUE(again) << c.out;
        EXPECT_EQ(again->serialize(), c.out);
        EXPECT_EQ(*again, *url::Url::parse(c.in));
    }
}

TEST(Url, Failures) {
    struct Case { std::string in; UrlParseError error; };
    const std::vector<Case> cases = {
        {"http://", UrlParseError::EmptyHost},
        {"https:///", UrlParseError::EmptyHost},
        {"http://user@/p", UrlParseError::EmptyHost},
        {"http://h:65536/", UrlParseError::InvalidPort},
        {"http://h:8o/", UrlParseError::InvalidPort},
        {"http://h:-1/", UrlParseError::InvalidPort},
        {"/relative/path", UrlParseError::RelativeUrlWithoutBase},
        {"example.com/x", UrlParseError::RelativeUrlWithoutBase},
        {"", UrlParseError::RelativeUrlWithoutBase},
        {"1http://h/", UrlParseError::RelativeUrlWithoutBase},
        {"http://[::1/", UrlParseError::InvalidIpv6Address},
        {"http://[1::2::3]/", UrlParseError::InvalidIpv6Address},
        {"http://[fe80::1%25eth0]/", UrlParseError::InvalidIpv6Address},
        {"http://1.2.3.256/", UrlParseError::InvalidIpv4Address},
        {"http://1.2.3.4.5/", UrlParseError::InvalidIpv4Address},
        {"http://a.b.09/", UrlParseError::InvalidIpv4Address},
        {"http://a<b/", UrlParseError::InvalidDomainCharacter},
        {"http://a%20b/", UrlParseError::InvalidDomainCharacter},
        {"http://a^b/", UrlParseError::InvalidDomainCharacter},
        {"http://%FF/", UrlParseError::IdnaError},
        {"http://\xFF.de/", UrlParseError::IdnaError},
    };
    for (const auto& c : cases) {
        auto u = url::Url::parse(c.in);
        ASSERT_FALSE(u) << c.in << " gave " << u->serialize();
        EXPECT_EQ(u.error(), c.error) << c.in;
    }
}

// The last text parsed is kept: parses of the same and of other texts, and
// of failing ones, in turns, each give their own result, and a result
// changed by its caller does not change the next.
TEST(Url, RepeatedParsesGiveTheirOwnResults) {
    const std::string long_path(3000, 'a');
    const std::vector<std::string> texts = {"http://h/a",  "http://h/a", "http://",     "http://h/a",
                                            "HTTP://H/b",  "http://",    "http://h/" + long_path,
                                            "http://h/" + long_path,     "http://h/a"};
    for (const auto& text : texts) {
        auto u = url::Url::parse(text);
        if (text == "http://") {
            ASSERT_FALSE(u);
            EXPECT_EQ(u.error(), UrlParseError::EmptyHost);
            continue;
        }
        ASSERT_TRUE(u) << text;
        EXPECT_EQ(u->serialize(), text == "HTTP://H/b" ? "http://h/b" : text);
        u->set_query("changed");
    }
}

TEST(Url, Components) {
    auto u = url::Url::parse("HTTPS://us%20er:p%40ss@[::1]:8443/a%20b?x=1&y=a+b#frag").value();
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.username(), "us%20er");
    EXPECT_EQ(u.password(), "p%40ss");
    EXPECT_EQ(u.host(), "[::1]");
    EXPECT_EQ(u.port(), 8443);
    EXPECT_EQ(u.port_or_default(), 8443);
    EXPECT_EQ(u.path(), "/a%20b");
    EXPECT_EQ(u.query(), "x=1&y=a+b");
    EXPECT_EQ(u.fragment(), "frag");
    EXPECT_TRUE(u.is_special());
    EXPECT_EQ(u.origin(), "https://[::1]:8443");
    EXPECT_EQ(u.host_port(), "[::1]:8443");
    EXPECT_EQ(u.query_pairs(), (QueryPairs{{"x", "1"}, {"y", "a b"}}));

    auto plain = url::Url::parse("http://h").value();
    EXPECT_EQ(plain.port(), std::nullopt);
    EXPECT_EQ(plain.port_or_default(), 80);
    EXPECT_EQ(plain.query(), std::nullopt);
    EXPECT_EQ(plain.fragment(), std::nullopt);
    EXPECT_EQ(url::Url::parse("wss://h").value().port_or_default(), 443);
    EXPECT_EQ(url::Url::parse("mailto:x").value().origin(), "null");
    EXPECT_FALSE(url::Url::parse("mailto:x").value().has_authority());
}

TEST(Url, Setters) {
    auto u = url::Url::parse("http://h/p?old=1#f").value();
    u.set_query_pairs({{"a b", "1&2"}, {"c", ""}});
    EXPECT_EQ(u.serialize(), "http://h/p?a+b=1%262&c=#f");
    u.set_query_pairs({});
    EXPECT_EQ(u.serialize(), "http://h/p#f");
    u.set_username("me");
    u.set_password("se%40cret");
    u.set_fragment(std::nullopt);
    u.set_query(std::string("z"));
    EXPECT_EQ(u.serialize(), "http://me:se%40cret@h/p?z");
    u.set_username("");
    u.set_password("");
    EXPECT_EQ(u.serialize(), "http://h/p?z");
}

TEST(Url, Join) {
    const auto base = url::Url::parse("http://u:p@a.com:8080/b/c/d;p?q=1#f").value();
    struct Case { std::string ref, out; };
    const std::vector<Case> cases = {
        {"g", "http://u:p@a.com:8080/b/c/g"},
        {"./g/", "http://u:p@a.com:8080/b/c/g/"},
        {"../g", "http://u:p@a.com:8080/b/g"},
        {"../../../../g", "http://u:p@a.com:8080/g"},
        {".", "http://u:p@a.com:8080/b/c/"},
        {"..", "http://u:p@a.com:8080/b/"},
        {"/g x", "http://u:p@a.com:8080/g%20x"},
        {"\\g", "http://u:p@a.com:8080/g"},
        {"//other.org/x", "http://other.org/x"},
        {"\\\\other.org\\x", "http://other.org/x"},
        {"?y=2", "http://u:p@a.com:8080/b/c/d;p?y=2"},
        {"#s", "http://u:p@a.com:8080/b/c/d;p?q=1#s"},
        {"", "http://u:p@a.com:8080/b/c/d;p?q=1"},
        {"g?y#s", "http://u:p@a.com:8080/b/c/g?y#s"},
        {"http:g", "http://u:p@a.com:8080/b/c/g"},
        {"HTTPS://Other.ORG:443/x", "https://other.org/x"},
        {"  /trim\n  ", "http://u:p@a.com:8080/trim"},
    };
    for (const auto& c : cases) {
        auto j = base.join(c.ref);
        ASSERT_TRUE(j) << c.ref;
        EXPECT_EQ(j->serialize(), c.out) << c.ref;
    }
    EXPECT_EQ(base.join("http://").error(), UrlParseError::EmptyHost);
    EXPECT_EQ(base.join("//h:99999/").error(), UrlParseError::InvalidPort);

    const auto opaque = url::Url::parse("mailto:x@y").value();
    EXPECT_EQ(opaque.join("z").error(), UrlParseError::RelativeUrlWithCannotBeABaseBase);
    EXPECT_EQ(opaque.join("#top").value().serialize(), "mailto:x@y#top");

    const auto other = url::Url::parse("foo://h").value();
    EXPECT_EQ(other.join("x").value().serialize(), "foo://h/x");
    EXPECT_EQ(url::Url::parse("foo:/a/b").value().join("c").value().serialize(), "foo:/a/c");
}
