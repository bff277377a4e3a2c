/*
 * Checks the OAuth2 token client from the outside: how JSON answers become records, which form
 * fields a request carries, and which error text a failed call yields. The record tests feed
 * strings straight to the parsers. The fixture tests set a canned answer, run one client call to
 * its end against a local server, then look at the returned value or at the requests the server
 * has kept. Since answer and server are shared within a test, the answer must be set before the
 * call that is to receive it. The last tests need no server: they cover requests that cannot be
 * sent and the warning about plain http endpoints.
 */
#include <gtest/gtest.h>

#include "common/url.hpp"
#include "support/oauth2_server.hpp"
#include "data/oauth2_tokens.hpp"
#include "models/request_config.hpp"
#include "support/async.hpp"

namespace corvane_client::data::oauth2 {
namespace {

using corvane_test::run_sync;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using testing::json_answer;
using testing::test_client;

// Decodes the body back into pairs, so a test compares field values and their order without
// depending on how they were escaped.
url::QueryPairs form_of(const TestRequest& r) { return url::form_urlencoded_parse(r.body); }

// ---- records -------------------------------------------------------------------------

TEST(TokenRecords, TokenResponseReading) {
    // Whitespace around the object and the unknown id_token member must not make the parse fail.
    auto full = parse_oauth2_token_response(
        " {\"access_token\":\"a\",\"token_type\":\"Bearer\",\"expires_in\":3600,\"refresh_token\":\"r\","
        "\"scope\":\"x y\",\"id_token\":\"ignored\"}\n");
    ASSERT_TRUE(full) << full.error().to_string();
    EXPECT_EQ(*full, (OAuth2TokenResponse{"a", "Bearer", 3600, "r", "x y"}));
    // An explicit null counts as absent: expires_in comes back as nullopt, just like the two
    // members that are not there at all.
    auto minimal = parse_oauth2_token_response(R"({"access_token":"a","token_type":"t","expires_in":null})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (OAuth2TokenResponse{"a", "t", std::nullopt, std::nullopt, std::nullopt}));

    // Both access_token and token_type are required. A lifetime must be a non-negative whole
    // number, so "3600" in quotes, 1.5 and -1 are refused instead of converted. A repeated
    // access_token is an error, not a choice between "a" and "b", and text after the closing brace
    // spoils an otherwise good object.
    const std::string_view refused[] = {
        R"({"token_type":"Bearer"})",
        R"({"access_token":"a"})",
        R"({"access_token":"a","token_type":"t","expires_in":"3600"})",
        R"({"access_token":"a","token_type":"t","expires_in":1.5})",
        R"({"access_token":"a","token_type":"t","expires_in":-1})",
        R"({"access_token":"a","access_token":"b","token_type":"t"})",
        R"({"access_token":"a","token_type":"t"} x)",
        R"(["a","t"])",
        "<html>nope</html>",
        "",
    };
    // The body is printed on failure because the loop gives no other hint which entry was
    // accepted.
    for (auto body : refused) EXPECT_FALSE(parse_oauth2_token_response(body)) << body;
}

TEST(TokenRecords, DeviceRecordsReading) {
    auto auth = parse_device_authorization_response(
        R"({"device_code":"d","user_code":"u","verification_uri":"https://v","expires_in":900})");
    ASSERT_TRUE(auth) << auth.error().to_string();
    // A missing interval stays nullopt; the parser fills in no default, so choosing a polling pace
    // is left to the caller.
    EXPECT_EQ(auth->interval, std::nullopt);
    EXPECT_EQ(auth->expires_in, 900u);
    // Differs from the accepted body above in lacking expires_in, which makes that member required
    // while interval is optional.
    EXPECT_FALSE(parse_device_authorization_response(R"({"device_code":"d","user_code":"u","verification_uri":"v"})"));

    // Poll answers share one record for tokens and errors, so its members are all optional and
    // even an empty object parses. Telling success from failure is therefore not the parser's job.
    auto pending = parse_device_token_response(R"({"error":"authorization_pending"})");
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (DeviceTokenResponse{.error = "authorization_pending"}));
    EXPECT_TRUE(parse_device_token_response("{}"));

    // An error record needs its error member; the description may be null or missing.
    auto error = parse_oauth2_error_response(R"({"error":"invalid_grant","error_description":null})");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (OAuth2ErrorResponse{"invalid_grant", std::nullopt}));
    EXPECT_FALSE(parse_oauth2_error_response(R"({"error_description":"x"})"));
}

// ---- requests against a token server ---------------------------------------------------

class TokenServerTest : public ::testing::Test {
protected:
    // The answer every request gets; the requests are kept by the server.
    TestResponse answer = json_answer(200, R"({"access_token":"at","token_type":"Bearer"})");
    // The handler reads answer when a request arrives, so a test can assign a new one between
    // calls. It captures this, which is why answer is declared before server: members are built in
    // order and destroyed in reverse, so answer outlives the server that reads it.
    TestServer server{[this](const TestRequest&) { return answer; }};
    std::string url() const { return server.url("/token"); }
    TestRequest only_request() const {
        auto all = server.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? TestRequest{} : all.front();
    }
};

// The order of the cases matters. The first device case replaces the token answer with a device
// one, and the cases after it go on using that. The device poll still succeeds with it because its
// record has no required members.
TEST_F(TokenServerTest, RequestsSendTheirFormFieldsInOrder) {
    struct Case {
        std::string name;
        std::function<bool()> run;
        url::QueryPairs fields;
    };
    // The code and client id hold a space, a slash and a plus on purpose, so a wrong escape shows
    // up. An unescaped plus, for one, would be read back as a space.
    auto exchange = [&](std::string secret, std::optional<std::string> verifier) {
        return run_sync(exchange_authorization_code(test_client(), url(), "c o/d+e", "client 1", secret,
                                                    "http://127.0.0.1:5/callback", verifier))
            .ok();
    };
    // Optional fields are left out when empty, not sent blank: no client_secret for "", no
    // code_verifier for nullopt, no scope for "". The client id is different: the refresh case
    // passes "" and still expects a client_id field with an empty value.
    const Case cases[] = {
        {"exchange with secret and verifier", [&] { return exchange("s3cret", "ver"); },
         {{"grant_type", "authorization_code"}, {"code", "c o/d+e"}, {"client_id", "client 1"},
          {"redirect_uri", "http://127.0.0.1:5/callback"}, {"client_secret", "s3cret"}, {"code_verifier", "ver"}}},
        {"exchange without secret or PKCE", [&] { return exchange("", std::nullopt); },
         {{"grant_type", "authorization_code"}, {"code", "c o/d+e"}, {"client_id", "client 1"},
          {"redirect_uri", "http://127.0.0.1:5/callback"}}},
        {"refresh", [&] { return run_sync(refresh_access_token(test_client(), url(), "rt", "", "cs")).ok(); },
         {{"grant_type", "refresh_token"}, {"refresh_token", "rt"}, {"client_id", ""}, {"client_secret", "cs"}}},
        {"device authorization",
         [&] {
             answer = json_answer(200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":5})");
             return run_sync(request_device_authorization(test_client(), url(), "cid", "read write")).ok();
         },
         {{"client_id", "cid"}, {"scope", "read write"}}},
        {"device authorization without scopes",
         [&] { return run_sync(request_device_authorization(test_client(), url(), "cid", "")).ok(); },
         {{"client_id", "cid"}}},
        {"device poll", [&] { return run_sync(poll_device_token(test_client(), url(), "dc", "cid", "")).ok(); },
         {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}, {"device_code", "dc"}, {"client_id", "cid"}}},
    };
    // The server keeps requests across the cases, so the count must grow by exactly one per run. A
    // retry or a second request would break the check, and back() is then sure to be the request
    // of the current case.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.run());
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        const auto& r = requests.back();
        ++seen;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/token");
        EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
        // Client credentials travel in the form body only, never as an Authorization header.
        EXPECT_EQ(r.header("authorization"), std::nullopt);
        EXPECT_EQ(form_of(r), c.fields);
    }
    // Spaces as "+", everything but * - . _ and alphanumerics escaped.
    EXPECT_NE(server.requests().front().body.find("code=c+o%2Fd%2Be&client_id=client+1"), std::string::npos);
}

// Covers the text built from a refused or unreadable answer. The error member is used if the body
// has one, unknown_error otherwise, and a missing description still leaves the " - " at the end.
// The HTTP status does not appear in the text.
TEST_F(TokenServerTest, ErrorAnswersNameTheErrorAndNotTheStatus) {
    struct Case {
        TestResponse answer;
        std::string text;
    };
    // In the ISO-8859-1 case the byte E9 has to come out as the UTF-8 pair C3 A9. The final e is
    // written as \x65, or as a separate literal, because a plain e after a hex escape would be
    // taken as one more hex digit. In the last case column 23 is the closing brace of the
    // 23-character body, the point where the parser knows that access_token is missing.
    const Case cases[] = {
        {json_answer(400, R"({"error":"invalid_grant","error_description":"Code expired"})"),
         "OAuth2 error: Token request failed: invalid_grant - Code expired"},
        {json_answer(400, R"({"error":"invalid_grant"})"), "OAuth2 error: Token request failed: invalid_grant - "},
        {TestResponse::text(500, "<html>oops</html>", "text/html"), "OAuth2 error: Token request failed: unknown_error - "},
        {json_answer(302, R"({"error":"moved"})").with_header("Location", "/elsewhere"),
         "OAuth2 error: Token request failed: moved - "},
        // The description is decoded by the answer's charset.
        {TestResponse::text(401, "{\"error\":\"invalid_client\",\"error_description\":\"Cl\xE9 refus\xE9\x65\"}",
                            "application/json; charset=ISO-8859-1"),
         "OAuth2 error: Token request failed: invalid_client - Cl\xC3\xA9 refus\xC3\xA9" "e"},
        {json_answer(200, R"({"token_type":"Bearer"})"),
         "OAuth2 error: Failed to parse token response: missing field `access_token` at line 1 column 23"},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        auto got = run_sync(exchange_authorization_code(test_client(), url(), "code", "cid", "", "r", std::nullopt));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind(), AppError::Kind::OAuth2);
        EXPECT_EQ(got.error().to_string(), c.text);
    }
    // A redirect is not followed: the secret stays with the token endpoint.
    for (const auto& r : server.requests()) EXPECT_EQ(r.target, "/token");
}

TEST_F(TokenServerTest, ErrorTextsCarryNoSecrets) {
    // A server that echoes what it was sent, and a broken answer holding a token.
    answer = json_answer(400, R"({"error":"invalid_client","error_description":"secret s3cr3t-value with code c0de-value"})");
    // Both the code and the secret were sent in this request, so both must be replaced in the
    // description the server echoes. The rest of the description stays readable.
    auto echoed =
        run_sync(exchange_authorization_code(test_client(), url(), "c0de-value", "cid", "s3cr3t-value", "r", "v"));
    ASSERT_FALSE(echoed);
    EXPECT_EQ(echoed.error().cause(),
              "Token request failed: invalid_client - secret __redacted__ with code __redacted__");

    // The refresh token is masked in the same way. The client secret is empty here, and masking an
    // empty value must leave the text alone instead of inserting marks into it.
    answer = json_answer(400, R"({"error":"invalid_grant","error_description":"refresh-token-abc is revoked"})");
    auto refresh = run_sync(refresh_access_token(test_client(), url(), "refresh-token-abc", "cid", ""));
    ASSERT_FALSE(refresh);
    EXPECT_EQ(refresh.error().cause(), "Token refresh failed: invalid_grant - __redacted__ is revoked");

    // The status is 200 but expires_in is a string, so parsing fails. A type error would normally
    // quote the offending value, as the device poll test shows with integer `5`; here that value
    // looks like a token, so the message may name the type problem but not the content.
    answer = json_answer(200, R"({"access_token":"eyJleaked","token_type":"Bearer","expires_in":"eyJleaked"})");
    auto broken = run_sync(refresh_access_token(test_client(), url(), "rt", "cid", ""));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().cause().find("eyJleaked"), std::string::npos) << broken.error().cause();
    EXPECT_TRUE(broken.error().cause().starts_with("Failed to parse token response: invalid type"));
}

// A poll has three outcomes: tokens, a "not yet" answer that is returned as a value so the caller
// can go on polling, and a real failure. Pending is recognised by its error member under status
// 400 and 200 alike.
TEST_F(TokenServerTest, DevicePollKeepsPollingOnPendingAndSlowDown) {
    struct Case {
        TestResponse answer;
        std::optional<DeviceTokenResponse> response;
        std::string failure;
    };
    // Error names are compared exactly: slow_down is a value, Slow_Down a failure. In the last
    // case column 17 is the 5 itself: one brace, 14 characters for the quoted key, a colon, then
    // the digit.
    const Case cases[] = {
        {json_answer(400, R"({"error":"authorization_pending"})"), DeviceTokenResponse{.error = "authorization_pending"}},
        {json_answer(200, R"({"error":"authorization_pending"})"), DeviceTokenResponse{.error = "authorization_pending"}},
        {json_answer(400, R"({"error":"slow_down","error_description":"easy"})"),
         DeviceTokenResponse{.error = "slow_down", .error_description = "easy"}},
        {json_answer(200, R"({"access_token":"at","token_type":"Bearer","refresh_token":"rt"})"),
         DeviceTokenResponse{.access_token = "at", .token_type = "Bearer", .refresh_token = "rt"}},
        {json_answer(400, R"({"error":"access_denied"})"), std::nullopt,
         "OAuth2 error: Device token poll failed: access_denied - "},
        {json_answer(400, R"({"error":"expired_token","error_description":"too late"})"), std::nullopt,
         "OAuth2 error: Device token poll failed: expired_token - too late"},
        {json_answer(400, R"({"error":"Slow_Down"})"), std::nullopt, "OAuth2 error: Device token poll failed: Slow_Down - "},
        {json_answer(200, R"({"access_token":5})"), std::nullopt,
         "OAuth2 error: Failed to parse device token response: invalid type: integer `5`, expected a string at line 1 column 17"},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        auto got = run_sync(poll_device_token(test_client(), url(), "dc", "cid", ""));
        // A case with a response expects a value; one with nullopt expects the failure text
        // instead.
        if (c.response) {
            ASSERT_TRUE(got) << got.error().to_string();
            EXPECT_EQ(*got, *c.response);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().to_string(), c.failure);
        }
    }
}

TEST_F(TokenServerTest, DeviceAuthorizationAnswers) {
    // The two raw strings join into one JSON object; the comma that separates the members is at
    // the end of the first.
    answer = json_answer(200, R"({"device_code":"d","user_code":"U-1","verification_uri":"https://v",)"
                              R"("verification_uri_complete":"https://v?c=U-1","expires_in":600,"interval":7})");
    auto got = run_sync(request_device_authorization(test_client(), url(), "cid", "s"));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, (DeviceAuthorizationResponse{"d", "U-1", "https://v", "https://v?c=U-1", 600, 7}));

    // With status 200 the answer is taken as a device record, so a missing expires_in is a parse
    // failure and not a refusal by the server.
    answer = json_answer(200, R"({"device_code":"d","user_code":"u","verification_uri":"v"})");
    auto missing = run_sync(request_device_authorization(test_client(), url(), "cid", ""));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().cause().starts_with(
        "Failed to parse device authorization response: missing field `expires_in`"));

    // With an error status the text comes from the error member, under a prefix of its own for
    // this operation.
    answer = json_answer(403, R"({"error":"unauthorized_client"})");
    auto refused = run_sync(request_device_authorization(test_client(), url(), "cid", ""));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().cause(), "Device authorization failed: unauthorized_client - ");
}

TEST_F(TokenServerTest, OversizeAnswerIsAReadFailure) {
    // One byte over the limit: the expected text puts the limit at 1048576, so the body is 1048577
    // spaces. The call must fail while reading, before the parser gets to complain about a blank
    // document, and the message gives the limit and not the received size.
    answer = json_answer(200, std::string(kMaxEndpointAnswerBytes + 1, ' '));
    auto got = run_sync(refresh_access_token(test_client(), url(), "rt", "cid", ""));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().cause(), "Failed to read response body: Response body exceeds 1048576 bytes");
}

TEST(TokenRequests, SendFailuresNameTheOperation) {
    // The connection attempts fail only as long as nothing listens on this port, so the test asks
    // for a free one and starts no server on it.
    const std::string closed = "http://127.0.0.1:" + std::to_string(corvane_test::free_local_port()) + "/token";
    auto exchange = run_sync(exchange_authorization_code(test_client(), closed, "c", "i", "", "r", std::nullopt));
    auto refresh = run_sync(refresh_access_token(test_client(), closed, "r", "i", ""));
    auto device = run_sync(request_device_authorization(test_client(), closed, "i", ""));
    auto poll = run_sync(poll_device_token(test_client(), closed, "d", "i", ""));
    // An address that is no URL at all ends in the same kind of error as a refused connection, not
    // in an exception or a separate text.
    auto invalid = run_sync(refresh_access_token(test_client(), "not a url", "r", "i", ""));
    // All five must have failed before error() is read from them below.
    ASSERT_FALSE(exchange || refresh || device || poll || invalid);
    EXPECT_TRUE(exchange.error().to_string().starts_with("OAuth2 error: Failed to send token request: "));
    EXPECT_TRUE(refresh.error().to_string().starts_with("OAuth2 error: Failed to send refresh token request: "));
    EXPECT_TRUE(device.error().to_string().starts_with("OAuth2 error: Failed to send device authorization request: "));
    EXPECT_TRUE(poll.error().to_string().starts_with("OAuth2 error: Failed to poll device token: "));
    EXPECT_TRUE(invalid.error().to_string().starts_with("OAuth2 error: Failed to send refresh token request: "))
        << invalid.error().to_string();
}

TEST(TokenRequests, PlainHttpToAnotherHostIsWarnedAbout) {
    struct Case {
        std::string_view url;
        bool warned;
    };
    // The warning depends on the host, not on how the address begins. localhost.example.com is an
    // ordinary remote name and is warned about, while id.localhost, the whole 127 range and ::1
    // stay on this machine. The scheme is matched without regard to case. Text that is no URL
    // gives no warning, as its failure is reported when the request is sent.
    const Case cases[] = {
        {"http://auth.example.com/token", true},
        {"http://10.0.0.5:8080/token", true},
        {"http://localhost.example.com/token", true},
        {"HTTP://Auth.Example.com/token", true},
        {"https://auth.example.com/token", false},
        {"http://127.0.0.1:9000/token", false},
        {"http://127.8.9.10/token", false},
        {"http://localhost:8080/token", false},
        {"http://id.localhost/token", false},
        {"http://[::1]:8080/token", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_http_endpoint_warning(c.url).has_value(), c.warned) << c.url;
    // The warning may be shown or logged, so it names only scheme and host: user, password, path
    // and the client_secret in the query must all be gone.
    const auto text = plain_http_endpoint_warning("http://user:pw@auth.example.com/token?client_secret=x");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "The OAuth2 endpoint http://auth.example.com is reached over plain http: the code, tokens and client "
              "secret sent to it travel unencrypted");
}

}  // namespace
}  // namespace corvane_client::data::oauth2
