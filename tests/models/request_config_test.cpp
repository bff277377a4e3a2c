/*
 * Pins down the JSON form of the request settings in both directions. Writing is compared with
 * fixed text, so member order and omitted members count as part of the format. Reading goes
 * through tables of texts, each with the start of the expected error or "(ok)". Most of those
 * texts are built from kRequired, the smallest record the reader accepts, with one more member
 * added by with(). The remaining tests cover the parts with rules of their own: durations,
 * redirect policies, records given as arrays, and the credential revision across successive reads.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "models/request_config.hpp"

using namespace corvane_client;
using namespace corvane_client::models;

namespace {

// At their defaults, allow_non_idempotent, keyring_revision and inherit_network_settings are left
// out, while the empty proxy and certificate paths are written as null. Changing a default or the
// member order breaks this text.
constexpr const char* kDefaultGlobal =
    R"({"request_config":{"timeout":{"secs":30,"nanos":0},"max_redirects":10,"redirect_policy":"Follow",)"
    R"("retry":{"max_retries":0,"backoff_ms":1000},"proxy_url":null,"proxy":null,)"
    R"("tls":{"ca_cert_path":null,"client_cert_path":null,"client_key_path":null,"verify_ssl":true},)"
    R"("user_agent":"Corvane/0.7.0","cookie_store":true},"max_body_size":10485760})";

// These four members have no fallback on reading; leaving out timeout, for example, is an error.
constexpr const char* kRequired =
    R"({"timeout":{"secs":5,"nanos":0},"max_redirects":3,"redirect_policy":"NoFollow",)"
    R"("retry":{"max_retries":1,"backoff_ms":10}})";

// Returns "(ok)" for text that reads, so one string comparison covers both success and failure.
std::string error_of(std::string_view text) {
    auto r = parse_request_config_json(text);
    return r ? std::string("(ok)") : r.error().to_string();
}

// Inserts the member just before the final brace. It therefore comes last in the outer object, and
// repeating a name from kRequired yields a duplicate.
std::string with(std::string_view member) {
    std::string s = kRequired;
    s.insert(s.size() - 1, std::string(",") + std::string(member));
    return s;
}

}  // namespace

TEST(RequestConfig, DefaultGlobalConfigWritesItsFixedText) {
    EXPECT_EQ(json::to_text(GlobalConfig{}), kDefaultGlobal);
    auto back = json::from_text<GlobalConfig>(kDefaultGlobal);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, GlobalConfig{});
    EXPECT_EQ(default_request_config(), RequestConfig{});
    EXPECT_EQ(RequestConfig{}.user_agent, "Corvane/0.7.0");
}

TEST(RequestConfig, RequiredMembersAloneGiveDefaultsElsewhere) {
    auto c = parse_request_config_json(kRequired);
    ASSERT_TRUE(c) << c.error().to_string();
    RequestConfig expected;
    expected.timeout = {5, 0};
    expected.max_redirects = 3;
    expected.redirect_policy = RedirectPolicy::no_follow();
    // The third value is allow_non_idempotent, which kRequired leaves out and which then reads as
    // false.
    expected.retry = {1, 10, false};
    EXPECT_EQ(*c, expected);
}

TEST(RequestConfig, FullRecordRoundTripsAndDropsSecretHeaderNames) {
    RequestConfig c;
    c.timeout = {1, 5};
    c.redirect_policy = RedirectPolicy::limited(3);
    c.retry.allow_non_idempotent = true;
    c.proxy_url = "http://p:1";
    c.proxy = ProxyConfig{"http://q", ProxyAuth{"u", "p\"w"}};
    c.tls = {"ca.pem", "c.pem", "k.pem", false};
    c.user_agent = "ua\t";
    c.cookie_store = false;
    // An empty revision is still a value: it is written as "", whereas an unset one is left out of
    // the text.
    c.keyring_revision = "";
    c.inherit_network_settings = true;
    c.secret_header_names = {"X-Token"};
    const std::string text = json::to_text(c);
    EXPECT_EQ(text,
              R"({"timeout":{"secs":1,"nanos":5},"max_redirects":10,"redirect_policy":{"Limited":3},)"
              R"("retry":{"max_retries":0,"backoff_ms":1000,"allow_non_idempotent":true},"proxy_url":"http://p:1",)"
              R"("proxy":{"url":"http://q","auth":{"username":"u","password":"p\"w"}},)"
              R"("tls":{"ca_cert_path":"ca.pem","client_cert_path":"c.pem","client_key_path":"k.pem","verify_ssl":false},)"
              R"("user_agent":"ua\t","cookie_store":false,"keyring_revision":"","inherit_network_settings":true})");
    auto back = parse_request_config_json(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(back->secret_header_names.empty());
    // The names were not written, so they must be cleared here before the two records can be
    // equal.
    c.secret_header_names.clear();
    EXPECT_EQ(*back, c);
}

TEST(RequestConfig, ReadingRules) {
    struct Case { std::string text; std::string outcome; };
    // A member may have a default and still refuse null: tls and user_agent can be absent but not
    // null. Unknown members are skipped in the outer record, yet timeout rejects them. Column 87
    // in the first case is the closing brace, where the missing member becomes certain. Whitespace
    // after the record is accepted, a second value is not.
    const Case cases[] = {
        {R"({"max_redirects":3,"redirect_policy":"Follow","retry":{"max_retries":1,"backoff_ms":1}})",
         "missing field `timeout` at line 1 column 87"},
        {with(R"("tls":{"ca_cert_path":null})"), "missing field `verify_ssl`"},
        {with(R"("tls":null)"), "invalid type: null, expected struct TlsConfig"},
        {with(R"("user_agent":null)"), "invalid type: null, expected a string"},
        {with(R"("proxy":{"auth":null})"), "missing field `url`"},
        {with(R"("proxy":{"url":"u","auth":{"username":"a"}})"), "missing field `password`"},
        {with(R"("max_redirects":4)"), "duplicate field `max_redirects`"},
        {with(R"("extra":[1,{"a":null}],"more":null)"), "(ok)"},
        {with(R"("allow_non_idempotent":false)"), "(ok)"},
        {R"({"timeout":{"secs":1},"max_redirects":3,"redirect_policy":"Follow","retry":{"max_retries":1,"backoff_ms":1}})",
         "missing field `nanos`"},
        {R"({"timeout":{"secs":1,"nanos":0,"x":1},"max_redirects":3,"redirect_policy":"Follow","retry":{"max_retries":1,"backoff_ms":1}})",
         "unknown field `x`, expected `secs` or `nanos`"},
        {R"({"timeout":{"secs":1,"nanos":0},"max_redirects":-3,"redirect_policy":"Follow","retry":{"max_retries":1,"backoff_ms":1}})",
         "invalid value: integer `-3`, expected u32"},
        {R"({"timeout":{"secs":1,"nanos":0},"max_redirects":3.0,"redirect_policy":"Follow","retry":{"max_retries":1,"backoff_ms":1}})",
         "invalid type: floating point `3.0`, expected u32"},
        {R"({"timeout":{"secs":1,"nanos":0},"max_redirects":3,"redirect_policy":"Follow","retry":{"backoff_ms":1}})",
         "missing field `max_retries`"},
        {std::string(kRequired) + "\n  ", "(ok)"},
        {std::string(kRequired) + " {}", "trailing characters"},
    };
    for (const auto& c : cases) {
        const std::string got = error_of(c.text);
        // Just the start is compared, so most cases can leave out the line and column that end the
        // message.
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.text << "\n-> " << got;
    }
}

TEST(RequestConfig, TimeoutCarriesNanosAndReportsOverflow) {
    // Nanoseconds of a second or more carry over: 1,500,000,000 adds one second to secs and leaves
    // 500,000,000. The members may come in either order.
    auto d = json::from_text<Duration>(R"({"nanos":1500000000,"secs":1})");
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (Duration{2, 500'000'000}));
    EXPECT_EQ(json::to_text(*d), R"({"secs":2,"nanos":500000000})");

    // secs already holds the largest 64-bit value, so the one second carried from nanos can't be
    // added and the read must fail instead of wrapping to 0.
    auto over = json::from_text<Duration>(R"({"secs":18446744073709551615,"nanos":1000000000})");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "overflow deserializing Duration");
    EXPECT_FALSE(json::from_text<Duration>("null"));
    EXPECT_FALSE(json::from_text<Duration>(R"({"secs":1,"secs":2,"nanos":0})"));
}

TEST(RequestConfig, RedirectPolicyForms) {
    struct Case { const char* text; const char* written; };  // written null: rejected
    // A policy without a value is accepted as a bare name or as an object holding null, and both
    // are written back as the bare name. Limited needs its number, so the bare name is refused.
    // Names are case-sensitive, and an object must have exactly one member.
    const Case cases[] = {
        {R"("Follow")", R"("Follow")"},
        {R"({"Follow":null})", R"("Follow")"},
        {R"({"NoFollow":null})", R"("NoFollow")"},
        {R"({"Limited":3})", R"({"Limited":3})"},
        {R"("Limited")", nullptr},
        {R"("follow")", nullptr},
        {R"({"Limited":-1})", nullptr},
        {R"({})", nullptr},
        {R"({"Limited":3,"Follow":null})", nullptr},
        {R"({"Follow":{}})", nullptr},
        {"5", nullptr},
    };
    for (const auto& c : cases) {
        auto p = json::from_text<RedirectPolicy>(c.text);
        if (c.written) {
            ASSERT_TRUE(p) << c.text << ": " << p.error().to_string();
            EXPECT_EQ(json::to_text(*p), c.written);
        } else {
            EXPECT_FALSE(p) << c.text;
        }
    }
    auto unknown = json::from_text<RedirectPolicy>(R"("follow")");
    EXPECT_EQ(unknown.error().message, "unknown variant `follow`, expected one of `Follow`, `NoFollow`, `Limited`");
}

TEST(RequestConfig, ArrayFormOfRecords) {
    // Array elements follow the member order, max_retries and then backoff_ms; the third may be
    // left out and defaults to false.
    auto retry = json::from_text<RetryConfig>("[2,50]");
    ASSERT_TRUE(retry) << retry.error().to_string();
    EXPECT_EQ(*retry, (RetryConfig{2, 50, false}));
    auto short_retry = json::from_text<RetryConfig>("[2]");
    ASSERT_FALSE(short_retry);
    // The message counts 3 elements although two are enough, because the optional one is included.
    EXPECT_EQ(short_retry.error().message, "invalid length 1, expected struct RetryConfig with 3 elements");
}

// Settings read in turns that differ only in their credential revision, or
// hold its name elsewhere, or a value the reader refuses: each reads as on
// its own.
TEST(RequestConfig, SettingsReadInTurnsKeepTheirOwnRevision) {
    struct Case { std::string text; std::optional<std::string> revision; };
    const Case cases[] = {
        {with(R"("keyring_revision":"r1")"), "r1"},
        {with(R"("keyring_revision":"r2")"), "r2"},
        {with(R"("keyring_revision":"")"), ""},
        {with(R"("keyring_revision":"r\u0033")"), "r3"},
        {with(R"("extra":{"keyring_revision":"x"})"), std::nullopt},
        {with(R"("extra":{"keyring_revision":"y"})"), std::nullopt},
        {with(R"("keyring_revision":"r4")"), "r4"},
        {kRequired, std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = parse_request_config_json(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(read->keyring_revision, c.revision) << c.text;
        EXPECT_EQ(read->max_redirects, 3u) << c.text;
    }
    // A good read comes directly before a bad one that differs only in the revision. A raw control
    // character is not allowed in a JSON string, so the second must fail despite the first.
    ASSERT_TRUE(parse_request_config_json(with(R"("keyring_revision":"r1")")));
    EXPECT_NE(error_of(with("\"keyring_revision\":\"r\x01\"")), "(ok)");
    // Here max_redirects changes along with the revision, so a record kept from the earlier reads,
    // which all had 3, would be noticed.
    auto other = parse_request_config_json(
        R"({"timeout":{"secs":5,"nanos":0},"max_redirects":4,"redirect_policy":"NoFollow",)"
        R"("retry":{"max_retries":1,"backoff_ms":10},"keyring_revision":"r5"})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->max_redirects, 4u);
    EXPECT_EQ(other->keyring_revision, "r5");
}
