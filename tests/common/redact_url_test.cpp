#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/redact.hpp"

namespace p = corvane_client::redact;

namespace {

struct UrlCase {
    std::string in;
    std::string out;
};

}  // namespace

TEST(RedactUrl, UserinfoAndSensitiveQueryValues) {
    const std::vector<UrlCase> cases = {
        {"http://u:pw12345@h/p?api_key=abcdef&x=1", "http://__redacted__@h/p?api_key=__redacted__&x=1"},
        // userinfo: empty, a placeholder, two at signs (last one counts)
        {"http://@h/", "http://__redacted__@h/"},
        {"http://{{user}}:{{pass}}@h/", "http://__redacted__@h/"},
        {"https://a@b:c@host:8080/x", "https://__redacted__@host:8080/x"},
        {"http://u:p@h", "http://__redacted__@h"},
        {"http://u:p@h?x=1", "http://__redacted__@h?x=1"},
        {"http://u:p@h#f", "http://__redacted__@h#f"},
        // an at sign after the authority leaves everything alone
        {"http://h/p@q", "http://h/p@q"},
        {"http://h?mail=a@b", "http://h?mail=a@b"},
        {"http://h#a@b", "http://h#a@b"},
        {"mailto:a@b", "mailto:a@b"},
        // query layout
        {"http://h/p", "http://h/p"},
        {"http://h/p?", "http://h/p?"},
        {"http://h/p?token=abc#frag", "http://h/p?token=__redacted__#frag"},
        {"http://h/p#frag?token=abc", "http://h/p#frag?token=__redacted__"},  // first '?' anywhere
        {"http://h/p?token=a#x#y", "http://h/p?token=__redacted__#x#y"},
        {"http://h/p?token=&token&&x=1&", "http://h/p?token=&token&&x=1&"},
        {"http://h/p?a=1&Secret=s=s&b", "http://h/p?a=1&Secret=__redacted__&b"},
        {"http://h/p?api%5Fkey=v", "http://h/p?api%5Fkey=__redacted__"},
        {"http://h/p?api+key=v", "http://h/p?api+key=v"},
        {"http://h/p?;;token=v", "http://h/p?;;token=__redacted__"},
        {"?password=x", "?password=__redacted__"},  // not a URL: same steps
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(p::redact_url(c.in, false), c.out) << c.in;
}

TEST(RedactUrl, KeepPlaceholders) {
    const std::string ref = std::string(p::kSecretFieldPrefix) + "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string in;
        std::string kept;
        std::string cleared;
    };
    const std::vector<Case> cases = {
        {"http://h/?token={{t}}", "http://h/?token={{t}}", "http://h/?token=__redacted__"},
        {"http://h/?token=%7B%7Bt%7D%7D", "http://h/?token=%7B%7Bt%7D%7D", "http://h/?token=__redacted__"},
        {"http://h/?token=Bearer%20{{t}}", "http://h/?token=Bearer%20{{t}}", "http://h/?token=__redacted__"},
        {"http://h/?token=" + ref, "http://h/?token=" + ref, "http://h/?token=__redacted__"},
        {"http://h/?token=real", "http://h/?token=__redacted__", "http://h/?token=__redacted__"},
        {"http://h/?token=%FF{{t}}", "http://h/?token=__redacted__", "http://h/?token=__redacted__"},
        // the userinfo is replaced either way
        {"http://{{u}}@h/?x={{t}}", "http://__redacted__@h/?x={{t}}", "http://__redacted__@h/?x={{t}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::redact_url(c.in, true), c.kept) << c.in;
        EXPECT_EQ(p::redact_url(c.in, false), c.cleared) << c.in;
    }
}

TEST(RedactUrl, QueryPairs) {
    const std::vector<UrlCase> cases = {
        {"token", "token"},
        {"token=", "token="},
        {"=v", "=v"},
        {"x=1", "x=1"},
        {"TOKEN=v", "TOKEN=__redacted__"},
        {";token=v", ";token=__redacted__"},
        {"a=b=c", "a=b=c"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(p::redact_query_pair(c.in, false), c.out) << c.in;
    EXPECT_EQ(p::redact_query_string("&&token=x&&", false), "&&token=__redacted__&&");
}
