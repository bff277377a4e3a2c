/*
 * Checks how known secret values are collected from headers and then removed from texts, bodies
 * and header lists. Credential headers yield their whole value and the parts that could turn up
 * alone, such as a cookie's value or the text after "Bearer". Scrubbing replaces such values in
 * raw, JSON-escaped or percent-encoded spelling, and body sanitizing adds redaction by member name
 * or a Base64 round trip around it. The header tests then cover what may be shown and what may be
 * stored. Each test builds its own data.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/redact.hpp"
#include "models/request_secrets.hpp"

namespace p = corvane_client::redact;

namespace {

using Secrets = std::vector<std::string>;
using Headers = std::vector<p::HeaderPair>;

}  // namespace

// Secrets are applied one after another in list order, each to the text the earlier ones left.
// With "abc" before "abcdef", the text "abcdef" becomes the marker plus "def", and the longer
// secret no longer matches; listing the longer one first avoids that.
TEST(Scrub, ReplacesEveryEncodedForm) {
    struct Case {
        std::string text;
        Secrets secrets;
        std::string out;
    };
    // Neighbouring matches are not merged: "s3cr3ts3cr3t" gives two markers in a row. The empty
    // secret falls under the three-byte minimum too, so it cannot match between all characters.
    const std::vector<Case> cases = {
        {"pw=s3cr3t and s3cr3ts3cr3t", {"s3cr3t"}, "pw=__redacted__ and __redacted____redacted__"},
        {"ab and x", {"ab", "x", ""}, "ab and x"},  // under 3 bytes: never replaced
        {"abc", {"abc"}, "__redacted__"},
        // raw and JSON-escaped forms of a secret with a quotation mark
        {R"(say "q"x or {"v":"say \"q\"x"})", {"say \"q\"x"}, R"(__redacted__ or {"v":"__redacted__"})"},
        // JSON escapes of control characters and backslashes
        {R"({"v":"a\nb\\c\u0001"})", {"a\nb\\c\x01"}, R"({"v":"__redacted__"})"},
        // "/" and non-ASCII are not escaped by the JSON writer
        {R"({"v":"a/bé"} a%2Fb%C3%A9)", {"a/bé"}, R"({"v":"__redacted__"} __redacted__)"},
        // the percent-encoded form, a space as %20
        {"q=my%20pass&r=my pass", {"my pass"}, "q=__redacted__&r=__redacted__"},
        {"q=my+pass", {"my pass"}, "q=__redacted__"},  // form encoding's space
        // list order matters; a short secret also hits markers written before
        {"abcdef", {"abc", "abcdef"}, "__redacted__def"},
        {"xx red xx", {"red", "zzz"}, "xx __redacted__ xx"},
        {"token", {"acted"}, "token"},
        {"no secrets here", {}, "no secrets here"},
    };
    for (const auto& c : cases) EXPECT_EQ(p::scrub_secret_values(c.text, c.secrets), c.out) << c.text;
    // A short secret that occurs inside the marker changes earlier markers.
    EXPECT_EQ(p::scrub_secret_values("s3cr3t", Secrets{"s3cr3t", "red"}), "__"
              "__redacted__"
              "acted__");
}

// A server may echo a secret in any spelling JSON or percent-encoding
// allows, not only in the forms our own writers produce.
TEST(Scrub, FindsEverySpellingOfASecret) {
    struct Case {
        std::string text;
        std::string secret;
        std::string out;
    };
    const std::vector<Case> cases = {
        {R"({"v":"abc\/def"})", "abc/def", R"({"v":"__redacted__"})"},
        {R"({"v":"p\u00e4ss"} p\u00C4ss)", "p\xC3\xA4ss", R"({"v":"__redacted__"} p\u00C4ss)"},
        {R"({"v":"\u0070\u0041ss1"})", "pAss1", R"({"v":"__redacted__"})"},
        {"q=abc%2fdef&r=abc%2Fdef", "abc/def", "q=__redacted__&r=__redacted__"},
        {"q=%61%62%63", "abc", "q=__redacted__"},
        {R"(a%62c\u0064!)", "abcd", "__redacted__!"},
        {R"("k\ud83d\ude00y1" k\uD83D\uDE00y1)", "k\xF0\x9F\x98\x80y1", R"("__redacted__" __redacted__)"},
        {R"(\u0061\\b)", "a\\b", "__redacted__"},
        {"100%pur%65 100%25pur%65", "100%pure", "__redacted__ __redacted__"},
        // escapes that spell something else, or nothing, stay
        {R"(abc\u006 abc\ud83dd abc%6 abc\x64)", "abcd", R"(abc\u006 abc\ud83dd abc%6 abc\x64)"},
        {R"(ab\u0063 \ude00)", "abd", R"(ab\u0063 \ude00)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p::scrub_secret_values(c.text, Secrets{c.secret}), c.out) << c.text;
    EXPECT_EQ(p::sanitize_body_text(R"({"echo":"s3cr\/t\u0021"})", false, Secrets{"s3cr/t!"}),
              R"({"echo":"__redacted__"})");
}

// Against an independent spelling of random secrets: each byte raw or as
// %xx / %XX, each character raw or as a JSON escape, between texts made of
// characters the secrets never hold.
TEST(Scrub, RandomSpellingsAreAllFound) {
    // The fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937 rng(48);
    // The entries are one to four UTF-8 bytes long, so every branch of the decoder in json_escape
    // is reached. Quote, backslash, "%" and "+" are included because they have a meaning of their
    // own in one of the encodings.
    const std::vector<std::string> alphabet = {"a", "b", "Z", "0", "/", " ", "\"", "\\", "%", "+", "\n", "\x01",
                                               "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Writes one byte as two digits, high half first: 0xE4 gives "e4" or "E4".
    const auto hex = [&](unsigned v, bool upper) {
        static const char* digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
        return std::string{digits[upper][(v >> 4) & 15], digits[upper][v & 15]};
    };
    const auto json_escape = [&](std::string_view ch) {
        if (ch == "/" && pick(2)) return std::string("\\/");
        if (ch == "\n" && pick(2)) return std::string("\\n");
        if (ch == "\"" && pick(2)) return std::string("\\\"");
        if (ch == "\\" && pick(2)) return std::string("\\\\");
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(ch[i]); };
        // Rebuilds the code point from the UTF-8 bytes, with the length choosing the masks. For E2
        // 82 AC this is 0x2000 | 0x80 | 0x2C = 0x20AC.
        char32_t c = ch.size() == 1 ? b(0)
                     : ch.size() == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                     : ch.size() == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                                      : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        std::string out;
        // Letter case is drawn separately for the two bytes of a unit, so one escape can mix both
        // cases.
        const auto unit = [&](unsigned u) { out += "\\u" + hex(u >> 8, pick(2)) + hex(u & 0xFF, pick(2)); };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        std::string secret, spelled;
        // Three to eight characters of at least one byte each keep every secret at or above the
        // three-byte minimum; a shorter one would be left in the text and fail the test.
        const std::size_t length = 3 + pick(6);
        for (std::size_t i = 0; i < length; ++i) {
            const std::string& ch = alphabet[pick(alphabet.size())];
            secret += ch;
            switch (pick(3)) {
                case 0: spelled += ch; break;
                // Percent-encoding works on bytes, so a two-byte character becomes two escapes,
                // each with its own letter case, for example "%c3%A4".
                case 1:
                    for (unsigned char byte : ch) spelled += "%" + hex(byte, pick(2));
                    break;
                default: spelled += json_escape(ch); break;
            }
        }
        // The spelled copy and the raw copy stand in frames that must survive, so a match that
        // takes one byte too many or too few shows up in the result.
        const std::string text = "<<" + spelled + ">>#<<" + secret + ">>";
        EXPECT_EQ(p::scrub_secret_values(text, Secrets{secret}), "<<__redacted__>>#<<__redacted__>>")
            << "secret " << secret << " spelled " << spelled;
    }
}

// The flag says whether the body is Base64. In the first text body "t" is too short to scrub and
// goes because of its name, while "secret123" goes because of its value; the rewritten JSON has
// its members in sorted order.
TEST(Scrub, SanitizeBodies) {
    // text bodies: JSON redaction, then scrubbing
    EXPECT_EQ(p::sanitize_body_text(R"({"token":"t","note":"my secret123"})", false, Secrets{"secret123"}),
              R"({"note":"my __redacted__","token":"__redacted__"})");
    EXPECT_EQ(p::sanitize_body_text("plain secret123", false, Secrets{"secret123"}), "plain __redacted__");

    struct Case {
        std::string body;
        Secrets secrets;
        std::string out;
    };
    // Base64 bodies are decoded, scrubbed as bytes and encoded again. In the last row the bytes 00
    // 01 02 03 04 05 FF become 00 01, the marker, then 05 FF. A body that does not decode cannot
    // be searched, so the result is empty rather than the unsearched text.
    const std::vector<Case> cases = {
        // "hello secret123 end" -> secret bytes replaced, encoded again with padding
        {"aGTqrE9mq8CmegO7DXPdJISaKX==", {"secret123"}, "aGCnvC5hO76uWBLzT8YcSZ4nLJQcAZ=="},
        {"aGVsbG8=", {"zzz"}, "aGVsbG8="},
        {"", {"zzz"}, ""},
        // no secret of 3 bytes or more: unchanged, even when not Base64
        {"not base64!", {"ab"}, "not base64!"},
        {"not base64!", {}, "not base64!"},
        // with such a secret, anything that is not strict Base64 is dropped
        {"not base64!", {"abc"}, ""},
        {"aGVsbG8", {"abc"}, ""},          // missing padding
        {"aGVs bG8=", {"abc"}, ""},        // white space
        {"aGVsbG8=\n", {"abc"}, ""},       // line break
        {"aGVsbG9=", {"abc"}, ""},         // non-zero trailing bits
        {"aGVsbA=a", {"abc"}, ""},         // padding inside
        {"aGVs-G8=", {"abc"}, ""},         // URL-safe alphabet
        {"AAECAwQF/w==", {"\x02\x03\x04"}, "AAFfX3JlZGFjdGVkX18F/w=="},  // binary bytes
    };
    for (const auto& c : cases) EXPECT_EQ(p::sanitize_body_text(c.body, true, c.secrets), c.out) << c.body;
}

// The whole value always comes first, followed by the parts. Cookie gives the value of each pair,
// Set-Cookie that of its first pair only, since what follows are attributes. Authorization headers
// give the text after Bearer or Basic, which is not decoded further.
TEST(HeaderSecrets, ValuesPerHeaderKind) {
    struct Case {
        std::string name, value;
        Secrets out;
    };
    // Each cookie pair is trimmed outside, then quotes are stripped from both ends of its value:
    // b="two" gives two. A blank after "=" is kept and shields the quote behind it, so k= "v"
    // loses only the closing quote. The part c has no "=" and adds nothing, while e= adds an empty
    // string.
    const std::vector<Case> cases = {
        {"Cookie", "a=1; b=\"two\" ;c; d= x ;e=", {"a=1; b=\"two\" ;c; d= x ;e=", "1", "two", " x", ""}},
        {"cookie", "sid=\"\"q\"\"", {"sid=\"\"q\"\"", "q"}},
        {"cookie", "k= \"v\"", {"k= \"v\"", " \"v"}},
        {"Set-Cookie", "sid=abc; Path=/; HttpOnly", {"sid=abc; Path=/; HttpOnly", "abc"}},
        {"set-cookie", "flag", {"flag"}},
        {"Authorization", "Bearer tok en", {"Bearer tok en", "tok en"}},
        {"authorization", "BASIC  dTpw", {"BASIC  dTpw", " dTpw"}},
        {"Proxy-Authorization", "basic dTpw", {"basic dTpw", "dTpw"}},
        {"Authorization", "Digest username=\"u\"", {"Digest username=\"u\""}},
        {"Authorization", "Bearer", {"Bearer"}},
        {"X-Api-Key", "k", {"k"}},
        {"Accept", "", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(p::header_secret_values(c.name, c.value), c.out) << c.name << ": " << c.value;
}

// The three-byte minimum applies to the header's whole value, not to its parts: "ab" is skipped,
// yet "Token s3" still yields "s3" and "TOKEN " yields an empty string. The scheme word "token" is
// matched in any letter case.
TEST(HeaderSecrets, HeaderListIterator) {
    const Headers headers = {
        {"X-Api-Key", "ab"},           // 2 bytes: nothing
        {"X-Api-Key", "abc"},
        {"Accept", "Token secret"},    // not a credential header
        {"X-Auth-Token", "Token s3"},
        {"x-auth-token", "Tokens x"},  // first space not after "token"
        {"Authorization", "TOKEN "},
        {"Cookie", "a=abc"},
    };
    EXPECT_EQ(p::header_list_secret_values(headers),
              (Secrets{"abc", "Token s3", "s3", "Tokens x", "TOKEN ", "", "a=abc", "abc"}));

    // The iterator hands out the same values in the same order, one per call, and a caller may
    // stop early. Here the part "s3" would come next.
    p::HeaderSecretValues it(headers);
    EXPECT_EQ(p::next_header_secret_value(it), "abc");
    EXPECT_EQ(p::next_header_secret_value(it), "Token s3");
    EXPECT_EQ(p::header_list_secret_values(Headers{}), Secrets{});
}

// A value is replaced whole when its header is a credential header, is among the given secret
// names or is the API key's header. Other values are only scrubbed. The order, names and number of
// pairs stay as they were, and an empty Cookie gets the marker too.
TEST(HeaderSecrets, RedactHeaderPairs) {
    const Headers headers = {
        {"Authorization", "Bearer t"}, {"X-Custom", "my s3cret"}, {"x-my-key", "v"},
        {"X-API-NAME", "v"},           {"Accept", "json"},        {"Cookie", ""},
    };
    // Written in upper case, while the header is "x-my-key", to show that these names are compared
    // without regard to case.
    const Secrets secret_names = {"X-MY-KEY"};
    const Secrets secrets = {"s3cret"};
    const Headers expected = {
        {"Authorization", "__redacted__"}, {"X-Custom", "my __redacted__"}, {"x-my-key", "__redacted__"},
        {"X-API-NAME", "__redacted__"},    {"Accept", "json"},              {"Cookie", "__redacted__"},
    };
    EXPECT_EQ(p::redact_header_pairs(headers, secret_names, "x-api-name", secrets), expected);
    // Entry 3 is "X-API-NAME". Without the key name nothing marks it as secret, so its "v" stays.
    auto without_key = expected;
    without_key[3].second = "v";
    EXPECT_EQ(p::redact_header_pairs(headers, secret_names, std::nullopt, secrets), without_key);

    // from a request: its secret header names and its ApiKey's key, even when sent in the query
    namespace m = corvane_client::models;
    m::HttpRequest request;
    request.config.secret_header_names = secret_names;
    request.auth = m::Auth(m::Auth::ApiKey{"X-Api-Name", "v", m::ApiKeyLocation::Query});
    EXPECT_EQ(corvane_client::models::redact_header_pairs(headers, request, secrets), expected);
    // The bearer token happens to spell the header's name, but only an ApiKey supplies a header
    // name, so entry 3 keeps its value.
    request.auth = m::Auth(m::Auth::BearerToken{"x-api-name"});
    EXPECT_EQ(corvane_client::models::redact_header_pairs(headers, request, secrets), without_key);
}

// A credential header is kept only when its value reveals nothing: a placeholder, a field
// reference or the marker. Literal and empty values drop the whole pair. Other headers pass
// unchanged, the one with an empty name included.
TEST(HeaderSecrets, StorableHeaders) {
    const std::string ref = std::string(p::kSecretFieldPrefix) + "0123456789abcdef0123456789abcdef";
    const Headers headers = {
        {"Authorization", "Bearer literal"}, {"Authorization", "Bearer {{token}}"},
        {"Cookie", ""},                      {"X-Api-Key", "__redacted__"},
        {"X-Api-Key", ref},                  {"", "anything"},
        {"Accept", "json"},                  {"x-csrf-token", "abc"},
    };
    const Headers expected = {
        {"Authorization", "Bearer {{token}}"}, {"X-Api-Key", "__redacted__"}, {"X-Api-Key", ref},
        {"", "anything"},                      {"Accept", "json"},
    };
    EXPECT_EQ(p::storable_headers(headers), expected);

    const Headers all_secret = {{"Cookie", "a=b"}, {"Authorization", "Basic x"}};
    // The position is both input and output: the call moves it past the pairs it drops. Two
    // dropped pairs leave it at 2, the end of the list, where a loop over the headers ends.
    std::size_t pos = 0;
    EXPECT_EQ(p::next_storable_header(all_secret, pos), std::nullopt);
    EXPECT_EQ(pos, 2u);
}
