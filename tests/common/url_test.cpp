#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/url.hpp"

namespace url = corvane_client::url;
using url::QueryPairs;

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
