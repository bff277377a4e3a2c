#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/redact.hpp"
#include "common/url.hpp"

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

// The engine's URL parser reads credentials in more spellings than
// "scheme://user:pw@host" (a browser's rules): wherever it finds them,
// redaction takes them out, keeping the text as written where it can.
TEST(RedactUrl, CredentialsWhereverTheEnginesParserFindsThem) {
    const std::vector<UrlCase> cases = {
        {"https:\\\\user:Pw1234567@h.test/", "https:\\\\__redacted__@h.test/"},
        {"https:/\\user:pw@h/", "https:/\\__redacted__@h/"},
        {"https:user:pw@h/", "https:__redacted__@h/"},
        {"https:///user:pw@h/", "https:///__redacted__@h/"},
        {"WSS:\\u@h\\x@y?token=t", "WSS:\\__redacted__@h\\x@y?token=__redacted__"},
        {" https:\\\\u:p@h/", " https:\\\\__redacted__@h/"},
        // what the parser reads after removing tabs and line breaks
        {"https://h/?pass\tword=x", "https://h/?password=__redacted__"},
        {"ht\ttps:\\\\u:p@h/p", "https://__redacted__@h/p"},
        // no credentials to the parser: the text steps alone
        {"https:\\\\h.test/a@b", "https:\\\\h.test/a@b"},
        {"foo:u:p@h/", "foo:u:p@h/"},
    };
    for (const auto& c : cases) EXPECT_EQ(p::redact_url(c.in, false), c.out) << c.in;
    EXPECT_EQ(p::redact_url("https:\\\\{{u}}:{{p}}@{{host}}/{{path}}?token={{t}}", true),
              "https:\\\\__redacted__@{{host}}/{{path}}?token={{t}}");
}

// Generated URL spellings: whatever redact_url returns, the engine's parser
// finds no password, no user name but the marker and no credential value
// in the query.
TEST(RedactUrl, NoParsedCredentialSurvives) {
    std::mt19937 rng(48);
    const auto any = [&](std::initializer_list<const char*> options) {
        return std::string(options.begin()[rng() % options.size()]);
    };
    for (int round = 0; round < 2000; ++round) {
        const std::string text = any({"", " ", "\t"}) + any({"http", "HTTPS", "ws", "wss", "ftp"}) + ":" +
                                 any({"", "/", "//", "\\\\", "/\\", "\\/", "///", "/\t/"}) +
                                 any({"", "u@", "u:p@", ":p@", "a@b:c@", "u:p\t@", "%75:%70@", "u:p:q@"}) +
                                 any({"h.test", "H.Test:8080", "[::1]", "h"}) + any({"", "/", "\\", "/x@y", "\\x@y"}) +
                                 any({"", "?", "?token=t", "?a=1&api_key=k", "?pass\tword=w", "?sig"}) +
                                 any({"", "#f", "#a@b"});
        const std::string out = p::redact_url(text, false);
        const auto parsed = corvane_client::url::Url::parse(out);
        if (!parsed) continue;
        EXPECT_TRUE(parsed->password().empty()) << text << " -> " << out;
        EXPECT_TRUE(parsed->username().empty() || parsed->username() == p::kRedacted) << text << " -> " << out;
        if (const auto& query = parsed->query()) EXPECT_EQ(p::redact_query_string(*query, false), *query) << text;
    }
}

// Credentials as the engine puts them on the wire: the password, and the
// Base64 of user name, colon and password (decoded first) that a Basic or
// Proxy-Authorization header carries; a proxy address without a scheme is
// read as the engine reads it, as an HTTP proxy's.
TEST(RedactUrl, CredentialsInTheFormsTheyAreSent) {
    const auto basic = [](std::string_view pair) { return corvane_client::base64::encode(pair); };
    EXPECT_EQ(corvane_client::base64::basic_credentials("user", "Secret12"), basic("user:Secret12"));
    const struct {
        std::string proxy;
        std::vector<std::string> secrets;
    } cases[] = {
        {"user:Secret12@proxy.test:3128", {"Secret12", basic("user:Secret12")}},
        {"http://u%20x:p%40ss@proxy.test:8080", {"p@ss", basic("u x:p@ss")}},
        {"socks5://u:pw-55@127.0.0.1:1080", {"pw-55", basic("u:pw-55")}},
        {":only-pw@proxy.test", {"only-pw", basic(":only-pw")}},
        {"proxy.test:3128", {}},
        {"user@proxy.test:3128", {}},
        {"http://u:%FF@proxy.test", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(p::proxy_address_secrets(c.proxy), c.secrets) << c.proxy;
    // A request URL's user information: only a URL with a scheme is one.
    EXPECT_EQ(p::user_info_secrets("https://me:pw-1@h.test/x"), (std::vector<std::string>{"pw-1", basic("me:pw-1")}));
    EXPECT_TRUE(p::user_info_secrets("me:pw-1@h.test").empty());
}
