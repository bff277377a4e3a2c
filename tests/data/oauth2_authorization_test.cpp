/*
 * Checks the steps that lead up to sending a user to an authorization server: random state and
 * PKCE values, the authorization URL, the state comparison, and the hand-over of a URL to the
 * browser. The value functions are compared with literal results, mostly in tables. The hand-over
 * has two stages: browser_url vets and normalises a URL, then a launcher receives the result. The
 * launcher is either a lambda that records its calls or the real xdg-open path, run against a fake
 * opener that records what reached it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "common/base64.hpp"
#include "data/oauth2_authorization.hpp"
#include "support/fake_xdg_open.hpp"
#include "support/test_server.hpp"

namespace corvane_client::data::oauth2 {
namespace {

using namespace std::chrono_literals;

TEST(AuthorizationRandom, StateIsThirtyTwoFreshHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        // Each call has to draw anew. With 32 hex digits there are 16^32 possible strings, so even
        // one repeat among 50 draws means the values are not fresh.
        const auto s = random_hex_string();
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(AuthorizationRandom, VerifierUsesTheWholeAlphabetAndChallengeIsItsDigest) {
    std::set<char> used;
    std::set<std::string> verifiers;
    for (int i = 0; i < 40; ++i) {
        const auto pair = generate_pkce_pair();
        // The length is asserted before the characters are counted, because the odds given below
        // rest on 40 verifiers of 128 characters each.
        ASSERT_EQ(pair.verifier.size(), 128u);
        for (char c : pair.verifier) {
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << c;
            used.insert(c);
        }
        // A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits per base64 character that takes 43
        // characters once the padding is left off.
        EXPECT_EQ(pair.challenge.size(), 43u);
        EXPECT_EQ(pair.challenge, pkce_challenge(pair.verifier));
        // The challenge uses the URL variant of base64, so the characters that would need escaping
        // in a query do not occur.
        EXPECT_EQ(pair.challenge.find_first_of("+/="), std::string::npos);
        verifiers.insert(pair.verifier);
    }
    // 5120 draws leave none of the 62 characters out (odds of a miss ~ 1e-34).
    EXPECT_EQ(used.size(), 62u);
    EXPECT_EQ(verifiers.size(), 40u);
    // RFC 7636, appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthorizationUrl, EncodesEveryValueAndAddsOnlyWhatIsGiven) {
    // The verifier "v" does not belong to this challenge. The expected URL still carries the
    // challenge as given, so the builder copies it and neither recomputes it nor puts the verifier
    // in the URL.
    const PkcePair pkce{"v", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"};
    struct Case {
        std::string_view auth_url, client_id, scopes;
        bool with_pkce;
        std::string_view expected;
    };
    // Values are escaped byte by byte: a space becomes %20, "+" becomes %2B, and the two UTF-8
    // bytes of one accented letter become %C3%A9, while "~" stays. An empty scope drops its
    // parameter, but an empty client id still appears as "client_id=".
    const Case cases[] = {
        {"https://id.example/auth", "my app", "read write", true,
         "https://id.example/auth?response_type=code&client_id=my%20app"
         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback&state=st&scope=read%20write"
         "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"},
        {"https://id.example/auth?tenant=1", "", "", false,
         "https://id.example/auth?tenant=1?response_type=code&client_id="
         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback&state=st"},
        {" https://id.example/a ", "a+b/c~d", "x", false,
         " https://id.example/a ?response_type=code&client_id=a%2Bb%2Fc~d"
         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback&state=st&scope=x"},
        {"https://id.example/auth", "\xC3\xA9", "", false,
         "https://id.example/auth?response_type=code&client_id=%C3%A9"
         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback&state=st"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_authorization_url(c.auth_url, c.client_id, "http://127.0.0.1:4711/callback", c.scopes,
                                          c.with_pkce ? std::optional(pkce) : std::nullopt, "st"),
                  c.expected);
    }
}

// A different last character, a missing one and a change of letter case each make the states
// differ. Two empty strings are equal, so turning down an answer without a state depends on the
// expected state not being empty.
TEST(AuthorizationState, ComparedWholly) {
    EXPECT_TRUE(state_matches("0123abcd", "0123abcd"));
    EXPECT_TRUE(state_matches("", ""));
    EXPECT_FALSE(state_matches("0123abcd", "0123abce"));
    EXPECT_FALSE(state_matches("0123abcd", "0123abc"));
    EXPECT_FALSE(state_matches("0123abcd", ""));
    EXPECT_FALSE(state_matches("0123abcd", "0123ABCD"));
}

TEST(BrowserUrl, OnlyHttpAndHttpsAreHandedOver) {
    struct Case {
        std::string_view url;
        std::optional<std::string_view> opened;  // none: refused
    };
    const Case cases[] = {
        {"https://id.example/auth?x=1", "https://id.example/auth?x=1"},
        {"HTTP://ID.example:80/a b", "http://id.example/a%20b"},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"corvane-handler://open", std::nullopt},
        {"ftp://files.example/x", std::nullopt},
        {"--help", std::nullopt},
        {"-https://id.example/", std::nullopt},
        {"id.example/auth", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = browser_url(c.url);
        if (c.opened) {
            ASSERT_TRUE(got) << c.url << ": " << got.error().to_string();
            EXPECT_EQ(*got, *c.opened);
        } else {
            EXPECT_FALSE(got) << c.url;
        }
    }
    // The message names the scheme that was refused, here "file".
    EXPECT_EQ(browser_url("file:///etc/passwd").error().to_string(),
              "Validation error: Refused to open the URL in the browser: only http and https URLs are opened, not "
              "\"file\"");

    // The check has to come before the launch. After one refused and one accepted URL the record
    // holds just the accepted one.
    std::vector<std::string> launched;
    BrowserLauncher record = [&](const std::string& u) -> AppResult<void> {
        launched.push_back(u);
        return {};
    };
    EXPECT_FALSE(open_in_browser(record, "javascript:alert(1)"));
    EXPECT_TRUE(open_in_browser(record, "https://id.example/"));
    EXPECT_EQ(launched, std::vector<std::string>{"https://id.example/"});
}

TEST(XdgOpen, UrlIsOneArgumentAndNoShellSeesIt) {
    corvane_test::FakeXdgOpen opener;
    // If a shell evaluated this text, the part after ";" would create the file "pwned" in the
    // opener's directory; ${IFS} supplies the blank between the command and its argument. The
    // quotes, pipe and substitutions test other ways of splitting or expanding the text.
    const std::string hostile = "https://id.example/a?x=1;touch${IFS}" + opener.dir() + "/pwned&y=$(id)`id`|cat 'q\" z";
    auto opened = open_in_browser(default_browser_launcher(), hostile);
    ASSERT_TRUE(opened) << opened.error().to_string();
    // The opener receives the normalised URL, in which characters such as the space are rewritten,
    // so the record is compared with browser_url's result and not with the raw text.
    const auto normal = browser_url(hostile);
    ASSERT_TRUE(normal);
    EXPECT_EQ(opener.recorded(), *normal + "\n1\n");
    struct stat st {};
    // A stat call that fails means the file was never created, so the embedded command did not
    // run.
    EXPECT_NE(::stat((opener.dir() + "/pwned").c_str(), &st), 0);
}

TEST(XdgOpen, OpenerInheritsNoDescriptorOfTheProgram) {
    // A descriptor left inheritable (as sockets made by some libraries are)
    // must not reach the browser, where it would outlive the flow.
    corvane_test::FakeXdgOpen opener("ls /proc/$$/fd");
    // dup2 leaves close-on-exec off on the new descriptor, so a plain fork and exec would pass
    // number 77 on to the child.
    const int inheritable = ::dup2(::open("/dev/null", O_RDONLY), 77);
    ASSERT_EQ(inheritable, 77);
    auto opened = open_with_xdg_open("https://id.example/");
    ::close(inheritable);
    ASSERT_TRUE(opened) << opened.error().to_string();
    const std::string fds = opener.recorded();
    // This comes first because a missing listing would contain no 77 either, and the next check
    // would pass without proving anything.
    ASSERT_NE(fds, "<never ran>");
    // The line feeds around the number keep 177 or 770 from matching, and the one put in front
    // lets the first line of the listing match too.
    EXPECT_EQ(("\n" + fds).find("\n77\n"), std::string::npos) << fds;
}

TEST(XdgOpen, MissingOpenerIsAClearError) {
    corvane_test::FakeXdgOpen opener;  // puts the PATH back afterwards
    ::setenv("PATH", "/nonexistent-dir", 1);
    // A failed lookup has to come back as an error from the call itself, so that the caller can
    // tell it from a browser that was started.
    auto opened = open_with_xdg_open("https://id.example/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().cause(), "Failed to start xdg-open: it was not found on the PATH");
}

}  // namespace
}  // namespace corvane_client::data::oauth2
