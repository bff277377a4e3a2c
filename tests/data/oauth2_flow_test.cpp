/*
 * Runs the OAuth2 flows against a local fake authorization server and checks how their answers
 * change the configuration. In the code flow, begin_authorization prepares the request and the
 * verifier, authorize_in_browser launches the browser and waits on a loopback listener, and
 * exchange_authorization_code trades the granted code for a token. TestBrowser plays the user's
 * part by loading the launched URL. The device flow polls in a loop, with each answer applied to
 * the OAuth2Config before the next poll. Token expiry, secret storage and status texts are tested
 * without a server.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "data/oauth2_flow.hpp"
#include "support/oauth2_server.hpp"
#include "http_client/client.hpp"
#include "models/request_config.hpp"
#include "support/async.hpp"
#include "support/memory_secret_store.hpp"

namespace corvane_client::data::oauth2 {
namespace {

using namespace std::chrono_literals;
using corvane_test::run_sync;
using corvane_test::TestResponse;
using models::OAuth2Config;
using testing::FakeAuthorizationServer;
using testing::json_answer;
using testing::start_async;
using testing::test_client;

// A browser for the tests: the launcher hands the URL over, and `follow`
// loads it with the HTTP engine, following the authorization server's
// redirect to the listener.
class TestBrowser {
public:
    // The returned function keeps a pointer to this object, so the TestBrowser must outlive the
    // flow. It fulfils a promise, which works once, so each flow needs its own TestBrowser.
    BrowserLauncher launcher() {
        return [this](const std::string& url) -> AppResult<void> {
            opened_.set_value(url);
            return {};
        };
    }
    // Blocks until the flow has called the launcher, for 10 seconds at most, and then yields a
    // marker text instead of hanging the test. A future can be read only once, so the URL is kept
    // in url_ and both follow and the test itself can ask for it.
    std::string opened_url() {
        if (!url_) {
            if (opened_future_.wait_for(10s) != std::future_status::ready) return "<not opened>";
            url_ = opened_future_.get();
        }
        return *url_;
    }
    // Loads the opened page; the final response (the listener's page).
    AppResult<models::HttpResponse> follow() {
        models::HttpRequest request{models::HttpMethod(models::HttpMethod::Kind::Get), opened_url(), {}, {},
                                    models::default_request_config(), {}, {}};
        return run_sync(http_client::send_request(request, test_client(), 1 << 20));
    }

private:
    std::promise<std::string> opened_;
    // Taken from opened_ during construction, so it has to be declared after it.
    std::future<std::string> opened_future_ = opened_.get_future();
    std::optional<std::string> url_;
};

OAuth2Config config_for(const FakeAuthorizationServer& server, bool pkce) {
    OAuth2Config c;
    c.auth_url = server.url("/authorize");
    c.token_url = server.url("/token");
    c.device_auth_url = server.url("/device");
    c.client_id = "corvane-test";
    c.scopes = "read write";
    c.pkce_enabled = pkce;
    // A leftover from an earlier flow. begin_authorization has to replace it when PKCE is on and
    // clear it when PKCE is off, and the tests below check both.
    c.pkce_verifier = "an older verifier";
    return c;
}

// The code flow from the button to the token, as the window's handlers run it.
AppResult<OAuth2TokenResponse> code_flow(OAuth2Config& config, TestBrowser& browser,
                                         std::string* opened_url = nullptr) {
    // Comes first because it writes the new verifier into config and returns the request that
    // holds the state and PKCE pair for this one flow.
    AuthorizationRequest request = begin_authorization(config);
    // The flow has to run alongside the test: follow waits for the launch and then needs the
    // listener to answer, so waiting for the grant first would block until the 20 second limit.
    auto grant_future = start_async(authorize_in_browser(request, browser.launcher(), 20));
    auto page = browser.follow();
    if (opened_url) *opened_url = browser.opened_url();
    auto grant = grant_future.get();
    // A flow error is returned before the page is judged, so tests that expect a failure get the
    // flow's own error.
    if (!grant) return err(std::move(grant).error());
    EXPECT_TRUE(page && page->status == 200);
    // The redirect URI comes from the grant because its port belongs to this flow's listener, and
    // the token request has to repeat the URI used for the authorization. The verifier is sent
    // only if the request was made with PKCE.
    return run_sync(exchange_authorization_code(test_client(), config.token_url, grant->code, config.client_id,
                                                config.client_secret, grant->redirect_uri,
                                                request.pkce ? std::optional(request.pkce->verifier) : std::nullopt));
}

TEST(CodeFlow, WithPkceTheServerChecksTheChallenge) {
    FakeAuthorizationServer server;
    OAuth2Config config = config_for(server, true);
    TestBrowser browser;
    std::string opened;
    auto token = code_flow(config, browser, &opened);
    ASSERT_TRUE(token) << token.error().to_string();
    EXPECT_EQ(token->access_token, FakeAuthorizationServer::kAccessToken);
    ASSERT_TRUE(config.pkce_verifier);
    // The 17 characters of the older verifier have given way to a fresh one of 128.
    EXPECT_EQ(config.pkce_verifier->size(), 128u);
    // The challenge is computed again from the verifier left in config, which ties what the
    // browser sent to what the configuration now holds.
    EXPECT_NE(opened.find("&code_challenge=" + pkce_challenge(*config.pkce_verifier) + "&code_challenge_method=S256"),
              std::string::npos);
    // The match stops after the escaped colon because the port differs from run to run.
    EXPECT_NE(opened.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
    EXPECT_NE(opened.find("&scope=read%20write"), std::string::npos);

    // A wrong verifier is refused by the same server.
    auto grant_request = begin_authorization(config);
    // A second flow needs a second browser, since the promise in the first one is already used up.
    TestBrowser second;
    auto grant_future = start_async(authorize_in_browser(grant_request, second.launcher(), 20));
    ASSERT_TRUE(second.follow());
    auto grant = grant_future.get();
    ASSERT_TRUE(grant);
    // The code is genuine and only the verifier is wrong: it comes from a new pair, so its digest
    // cannot equal the challenge sent with the authorization. The refusal therefore comes from the
    // PKCE check.
    auto refused = run_sync(exchange_authorization_code(test_client(), config.token_url, grant->code, config.client_id,
                                                        "", grant->redirect_uri, generate_pkce_pair().verifier));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "OAuth2 error: Token request failed: invalid_grant - PKCE verification failed");
}

TEST(CodeFlow, WithoutPkceNoChallengeAndNoVerifier) {
    FakeAuthorizationServer server;
    // With the secret demanded by the server, the exchange succeeds only if code_flow passes
    // config.client_secret on.
    server.require_client_secret("shh-secret");
    OAuth2Config config = config_for(server, false);
    config.client_secret = "shh-secret";
    TestBrowser browser;
    std::string opened;
    auto token = code_flow(config, browser, &opened);
    ASSERT_TRUE(token) << token.error().to_string();
    // The older verifier is cleared and not left behind, so a later exchange cannot pick up a
    // value that belongs to no challenge.
    EXPECT_EQ(config.pkce_verifier, std::nullopt);
    EXPECT_EQ(opened.find("code_challenge"), std::string::npos);
    // Exactly one token request is expected, which makes the body inspected next the one that
    // produced the token.
    const auto exchanges = server.requests_to("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].body.find("code_verifier"), std::string::npos);
}

TEST(CodeFlow, StateMismatchAbortsBeforeAnyTokenRequest) {
    // Covers a wrong state and an absent one. The listener reports an absent state as empty text,
    // which cannot equal the random state of the request, so both end in the same error.
    for (std::optional<std::string> returned : {std::optional<std::string>("forged-state"), std::optional<std::string>()}) {
        FakeAuthorizationServer server;
        server.return_state(returned);
        OAuth2Config config = config_for(server, true);
        TestBrowser browser;
        auto token = code_flow(config, browser);
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().to_string(),
                  "OAuth2 error: OAuth2 state mismatch (possible CSRF), authorization aborted");
        // The state is compared before the exchange, so a code that came with the wrong state is
        // never sent to the token endpoint.
        EXPECT_TRUE(server.requests_to("/token").empty());
    }
}

TEST(CodeFlow, RefusedAuthorizationUrlFailsAtOnce) {
    // Separates a URL that was refused from a launcher that failed: the launcher must not have
    // been called at all. The refusal also ends the flow without waiting for a callback.
    bool launched = false;
    AuthorizationRequest request{"file:///etc/passwd", "cid", "", random_hex_string(), std::nullopt};
    auto got = run_sync(authorize_in_browser(request, [&](const std::string&) -> AppResult<void> {
        launched = true;
        return {};
    }));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(),
              "OAuth2 error: Invalid authorization URL: Refused to open the URL in the browser: only http and https "
              "URLs are opened, not \"file\"");
    EXPECT_FALSE(launched);
}

TEST(CodeFlow, BrowserThatCannotOpenStillWaitsThenTimesOut) {
    AuthorizationRequest request{"https://id.example/auth", "cid", "", random_hex_string(), std::nullopt};
    // A launcher error, unlike a refused URL, does not end the flow. The listener keeps waiting,
    // and the result is the time-out after the 1 second given here, not "no browser".
    auto got = run_sync(authorize_in_browser(
        request, [](const std::string&) -> AppResult<void> { return err(AppError::io("no browser")); }, 1));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "OAuth2 error: Authorization timed out after 1 seconds");
}

TEST(CodeFlow, CancelledFlowClosesItsListener) {
    // The window aborts the flow's task while it waits for the browser.
    std::promise<std::string> opened;
    auto opened_future = opened.get_future();
    std::promise<AppResult<AuthorizationGrant>> ended;
    auto ended_future = ended.get_future();
    // The coroutine and the abort signal share this strand because a cancellation signal may not
    // be emitted while the operation it cancels is running on another thread.
    auto strand = boost::asio::make_strand(corvane_test::test_executor());
    boost::asio::cancellation_signal abort;
    AuthorizationRequest request{"https://id.example/auth", "cid", "", random_hex_string(), std::nullopt};
    boost::asio::co_spawn(strand,
                          authorize_in_browser(request,
                                               [&](const std::string& u) -> AppResult<void> {
                                                   opened.set_value(u);
                                                   return {};
                                               }),
                          boost::asio::bind_cancellation_slot(
                              abort.slot(), [&](std::exception_ptr, AppResult<AuthorizationGrant> r) {
                                  // Runs when the coroutine ends for whatever reason, including
                                  // cancellation, and so tells the test that the flow is over.
                                  ended.set_value(std::move(r));
                              }));
    ASSERT_EQ(opened_future.wait_for(10s), std::future_status::ready);
    const std::string url = opened_future.get();
    const auto at = url.find("127.0.0.1%3A") + 12;
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(at, url.find("%2F", at) - at)));
    // Shows that the port is open before the abort. Without this, the refused connection at the
    // end would prove nothing.
    ASSERT_TRUE(testing::RawConnection(port).connected());

    // Posted to the strand instead of emitted from the test's thread, as the signal is not
    // thread-safe. Terminal is the type a coroutine started with co_spawn reacts to by default.
    boost::asio::post(strand, [&] { abort.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_EQ(ended_future.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ended_future.get());
    // The flow's result can arrive slightly before the listening socket is closed, so the port
    // gets a moment before it is tried again.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(testing::RawConnection(port).connected());
}

// ---- token answers ----------------------------------------------------------------------

std::chrono::system_clock::time_point at(std::int64_t unix_ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(unix_ms));
}

TEST(TokenAnswers, ExpiryIsReceiptPlusLifetimeInWholeSeconds) {
    // 2026-12-14T05:30:15.700Z
    const auto received = at(1797226215700);
    // The fraction is cut off, not rounded: 05:30:15.700 plus 3600 seconds is 06:30:15.700,
    // written as 06:30:15.
    EXPECT_EQ(token_expiry_text(received, 3600), "2026-12-14T06:30:15Z");
    EXPECT_EQ(token_expiry_text(received, 0), "2026-12-14T05:30:15Z");
    // The last second with a four-digit year. One second more has no text in this format, so the
    // result is empty.
    EXPECT_EQ(token_expiry_text(at(0), 253402300799), "9999-12-31T23:59:59Z");
    EXPECT_EQ(token_expiry_text(at(0), 253402300800), std::nullopt);
    // A lifetime this large does not fit into signed time arithmetic, so it has to be caught
    // before the addition and not wrap round into a date in the past.
    EXPECT_EQ(token_expiry_text(received, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

TEST(TokenAnswers, AppliedToTheConfig) {
    OAuth2Config c;
    c.access_token = "old-at";
    c.refresh_token = "old-rt";
    c.token_expiry = "2020-01-01T00:00:00Z";
    const auto received = at(1797226215700);

    // Without refresh token or lifetime the old ones stay.
    EXPECT_FALSE(apply_token_response(c, {"new-at", "Bearer", std::nullopt, std::nullopt, "s"}, received));
    // The access token is replaced by every answer. The return value says whether a new refresh
    // token worth storing came with it, which was not the case here.
    EXPECT_EQ(c.access_token, "new-at");
    EXPECT_EQ(c.refresh_token, "old-rt");
    EXPECT_EQ(c.token_expiry, "2020-01-01T00:00:00Z");

    EXPECT_TRUE(apply_token_response(c, {"at2", "Bearer", 60, "rt2", std::nullopt}, received));
    EXPECT_EQ(c.refresh_token, "rt2");
    // The 60 seconds count from the time of receipt: 05:30:15 becomes 05:31:15.
    EXPECT_EQ(c.token_expiry, "2026-12-14T05:31:15Z");
    // An empty refresh token is taken but not worth storing; a lifetime
    // beyond the writable range leaves no stale expiry behind.
    EXPECT_FALSE(apply_token_response(c, {"at3", "Bearer", std::numeric_limits<std::uint64_t>::max(), "", std::nullopt},
                                      received));
    EXPECT_EQ(c.refresh_token, "");
    // A missing lifetime leaves the old expiry alone, as seen above, but one that cannot be
    // written clears it.
    EXPECT_EQ(c.token_expiry, std::nullopt);
    EXPECT_EQ(c.access_token, "at3");
}

TEST(TokenAnswers, StoredUnderTheClientIdStoppingAtTheFirstFailure) {
    corvane_test::InMemorySecretStore store;
    OAuth2Config c;
    c.client_id = "cid";
    c.access_token = "at";
    c.refresh_token = "rt";
    c.client_secret = "cs";
    // The last argument, not the configuration, decides whether the refresh token is written: c
    // holds "rt" here, yet nothing is stored for it. The bool returned by apply_token_response
    // answers the same question.
    ASSERT_TRUE(store_oauth2_tokens(store, c, false));
    EXPECT_EQ(store.secret_of("oauth2:cid:access_token"), "at");
    EXPECT_EQ(store.secret_of("oauth2:cid:refresh_token"), std::nullopt);
    EXPECT_EQ(store.secret_of("oauth2:cid:client_secret"), "cs");

    corvane_test::InMemorySecretStore failing;
    // The order of writing shows in what is left behind: access token, then refresh token, then
    // client secret. When the second write fails, the first stays in the store without a rollback
    // and the third is not attempted.
    failing.fail_account("oauth2:cid:refresh_token");
    auto stored = store_oauth2_tokens(failing, c, true);
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().to_string().find("oauth2:cid:refresh_token"), std::string::npos);
    EXPECT_EQ(failing.secret_of("oauth2:cid:access_token"), "at");
    EXPECT_EQ(failing.secret_of("oauth2:cid:client_secret"), std::nullopt);

    // The verifier has its own function and account name, apart from the tokens.
    ASSERT_TRUE(store_pkce_verifier(store, "cid", "verifier"));
    EXPECT_EQ(store.secret_of("oauth2:cid:pkce_verifier"), "verifier");
}

TEST(TokenAnswers, RefreshButtonChoosesByWhatTheConfigHolds) {
    OAuth2Config c;
    EXPECT_EQ(refresh_action(c), RefreshAction::NoRefreshToken);
    c.refresh_token = "rt";
    EXPECT_EQ(refresh_action(c), RefreshAction::RefreshToken);
    // The refresh token is still set at this point, so a pending device code takes precedence over
    // it.
    c.device_code = "dc";
    EXPECT_EQ(refresh_action(c), RefreshAction::PollDeviceToken);
}

TEST(TokenAnswers, RefreshAgainstTheServerKeepsTheRefreshToken) {
    FakeAuthorizationServer server;
    OAuth2Config c = config_for(server, true);
    c.refresh_token = std::string(FakeAuthorizationServer::kRefreshToken);
    auto answer = run_sync(refresh_access_token(test_client(), c.token_url, c.refresh_token, c.client_id, ""));
    ASSERT_TRUE(answer) << answer.error().to_string();
    // False means that the answer brought no refresh token to store. The one used for the request
    // stays in the configuration and can be used again.
    EXPECT_FALSE(apply_token_response(c, *answer, std::chrono::system_clock::now()));
    EXPECT_EQ(c.access_token, FakeAuthorizationServer::kRefreshedToken);
    EXPECT_EQ(c.refresh_token, FakeAuthorizationServer::kRefreshToken);
}

// ---- device flow ----------------------------------------------------------------------

TEST(DeviceFlow, PollingAgainstTheServerUntilTheToken) {
    FakeAuthorizationServer server;
    OAuth2Config c = config_for(server, false);
    auto authorization = run_sync(request_device_authorization(test_client(), c.device_auth_url, c.client_id, c.scopes));
    ASSERT_TRUE(authorization) << authorization.error().to_string();
    // Copies the codes and the interval into the configuration and switches automatic polling on,
    // so the state for the polls below lives in c alone.
    apply_device_authorization(c, *authorization);
    EXPECT_TRUE(c.auto_polling);
    EXPECT_EQ(c.user_code, "WDJB-MJHT");
    EXPECT_EQ(c.device_code_interval, 5u);
    EXPECT_TRUE(device_polling_active(c));

    // One scripted answer for each of the three polls below, in this order. The 400 answers are
    // ordinary protocol steps and not failures.
    server.script_device_answers({json_answer(400, R"({"error":"authorization_pending"})"),
                                  json_answer(400, R"({"error":"slow_down"})"),
                                  json_answer(200, R"({"access_token":"device-at","token_type":"Bearer","refresh_token":"device-rt"})")});
    std::vector<DevicePollOutcome::Kind> outcomes;
    for (int i = 0; i < 3; ++i) {
        auto answer = run_sync(poll_device_token(test_client(), c.token_url, c.device_code, c.client_id, c.client_secret));
        // An OAuth2 error in a 400 answer still arrives as a value. An error result is left for
        // polls that gave no usable answer.
        ASSERT_TRUE(answer) << answer.error().to_string();
        outcomes.push_back(apply_device_token_response(c, *answer).kind);
    }
    using K = DevicePollOutcome::Kind;
    EXPECT_EQ(outcomes, (std::vector<K>{K::Pending, K::SlowDown, K::TokenReceived}));
    // The slow_down answer added 5 seconds to the server's 5, and receiving the token does not
    // reset the interval.
    EXPECT_EQ(c.device_code_interval, 10u);
    EXPECT_EQ(c.access_token, "device-at");
    EXPECT_EQ(c.refresh_token, "device-rt");
    // The token ends the device flow: its codes are cleared, which also makes
    // device_polling_active false, so no further poll is due.
    EXPECT_TRUE(c.device_code.empty() && c.user_code.empty() && c.verification_uri.empty());
    EXPECT_FALSE(device_polling_active(c));
    EXPECT_EQ(c.token_expiry, std::nullopt);
}

TEST(DeviceFlow, AnswersAppliedToTheConfig) {
    using K = DevicePollOutcome::Kind;
    // Builds a configuration in the middle of the device flow. Each case gets a new one, so no
    // answer sees the changes made by an earlier one.
    auto held = [] {
        OAuth2Config c;
        c.device_code = "dc";
        c.user_code = "uc";
        c.verification_uri = "https://v";
        c.token_url = "https://t";
        c.auto_polling = true;
        return c;
    };
    struct Case {
        DeviceTokenResponse answer;
        std::optional<std::uint64_t> interval_before;
        K kind;
        std::optional<std::uint64_t> interval_after;
        bool device_fields_kept;
    };
    // Only slow_down changes the interval: an unset one counts as 5 and becomes 10, and 10 becomes
    // 15. Error names are matched with their letter case, so "Authorization_Pending" is an unknown
    // error and ends the flow like a denial. An answer with neither token nor error changes
    // nothing.
    const Case cases[] = {
        {{.error = "slow_down"}, std::nullopt, K::SlowDown, 10, true},
        {{.error = "slow_down"}, 10, K::SlowDown, 15, true},
        // the interval in use is never below 5 s, and slow_down adds to that
        {{.error = "slow_down"}, 1, K::SlowDown, 10, true},
        {{.error = "authorization_pending"}, 7, K::Pending, 7, true},
        {{.error = "expired_token"}, 7, K::Denied, 7, false},
        {{.error = "access_denied", .error_description = "no"}, std::nullopt, K::Denied, std::nullopt, false},
        {{.error = "Authorization_Pending"}, std::nullopt, K::Denied, std::nullopt, false},
        {{}, 7, K::Nothing, 7, true},
    };
    for (const auto& c : cases) {
        OAuth2Config config = held();
        config.device_code_interval = c.interval_before;
        const auto outcome = apply_device_token_response(config, c.answer);
        EXPECT_EQ(outcome.kind, c.kind) << c.answer.error.value_or("(none)");
        EXPECT_EQ(config.device_code_interval, c.interval_after);
        // The device fields count as kept only if the code is still there and automatic polling is
        // still on.
        EXPECT_EQ(config.device_code == "dc" && config.auto_polling, c.device_fields_kept);
        if (c.kind == K::Denied) {
            // The outcome carries the error code and not the description: "access_denied", not
            // "no".
            EXPECT_EQ(outcome.error, *c.answer.error);
        }
        if (c.kind == K::SlowDown) {
            EXPECT_EQ(outcome.interval, *c.interval_after);
        }
    }
    // A failed poll stops polling and keeps the code for a manual poll.
    OAuth2Config failed = held();
    apply_device_poll_failure(failed);
    EXPECT_FALSE(failed.auto_polling);
    EXPECT_EQ(failed.device_code, "dc");
    // Because the code survives, the refresh button offers a manual poll instead of reporting that
    // there is no refresh token.
    EXPECT_EQ(refresh_action(failed), RefreshAction::PollDeviceToken);
}

TEST(DeviceFlow, PollIntervalHasAFloorOfFiveSeconds) {
    OAuth2Config c;
    EXPECT_EQ(device_poll_interval(c), 5s);
    // Values below 5 are raised to 5 seconds, and 12 is used as it is. The largest 64-bit number
    // is cut to 86400 seconds, one day, since it would not fit into a signed count of seconds.
    for (auto [given, used] : {std::pair<std::uint64_t, std::chrono::seconds>{0, 5s}, {3, 5s}, {5, 5s}, {12, 12s},
                               {std::numeric_limits<std::uint64_t>::max(), 86400s}}) {
        c.device_code_interval = given;
        EXPECT_EQ(device_poll_interval(c), used) << given;
    }
    // Automatic polling and a device code are not enough: without a token URL there is nowhere to
    // send the poll, so it does not count as active.
    c.auto_polling = true;
    c.device_code = "dc";
    EXPECT_FALSE(device_polling_active(c));  // no token URL
    c.token_url = "https://t";
    EXPECT_TRUE(device_polling_active(c));
}

TEST(Status, TextsOfEachState) {
    using S = models::OAuth2Status;
    // Idle gives empty text, so nothing is shown before a flow starts. Success shows its message
    // unchanged, while an error gets a prefix.
    EXPECT_EQ(oauth2_status_text(S::idle()), "");
    EXPECT_EQ(oauth2_status_text(S::loading()), "Loading...");
    EXPECT_EQ(oauth2_status_text(S::success("Token ok")), "Token ok");
    EXPECT_EQ(oauth2_status_text(S::error("boom")), "Error: boom");
    EXPECT_EQ(oauth2_status_text(S::awaiting_authorization()), "Awaiting authorization...");
}

}  // namespace
}  // namespace corvane_client::data::oauth2
