// The OAuth 2.0 flows of a request tab and of the GraphQL view, headless,
// against the authorization server of the tests on 127.0.0.1 with a
// browser that follows the pages it is given: the code flow with and
// without PKCE up to a request carrying the token, a forged state, a
// cancelled flow, refresh, the device flow with manual and automatic
// polling and an expired code, both owners' flows side by side, and a
// state without credential store or browser.
#include <atomic>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "common/log.hpp"
#include "support/fake_xdg_open.hpp"
#include "support/oauth2_server.hpp"
#include "support/test_server.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
namespace fs = std::filesystem;
using corvane_client::data::oauth2::testing::FakeAuthorizationServer;
using corvane_client::data::oauth2::testing::FollowingBrowser;
using corvane_client::data::oauth2::testing::json_answer;
using corvane_client::data::oauth2::testing::RawConnection;
using corvane_test::AppTest;
using corvane_test::has_toast;
using corvane_test::toasts;
using T = ui::update::TabMessage;
using GM = app::GraphQLMessage;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kClientId = "corvane-test";

ui::update::Message tab_msg(T m) { return ui::update::Message{ui::update::Tab{0, std::move(m)}}; }
ui::update::Message graphql_msg(auto m) { return ui::update::Message{ui::update::GraphQL{GM{std::move(m)}}}; }

// Which auth a test fills in: the first request tab's or the GraphQL view's.
enum class Owner { Tab, GraphQL };

// What the flows write to the log at `filter` while it lives.
class CapturedLog {
public:
    explicit CapturedLog(const char* filter) : file_(std::tmpfile()) {
        corvane_client::log::init_to(file_, filter, "never");
    }
    ~CapturedLog() {
        corvane_client::log::init("", "never");
        std::fclose(file_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        for (int ch; (ch = std::fgetc(file_)) != EOF;) out += static_cast<char>(ch);
        return out;
    }
    bool has(std::string_view line) const { return text().find(line) != std::string::npos; }

private:
    std::FILE* file_;
};

// Every byte of the database file and its write-ahead log.
std::string database_bytes(const fs::path& db) {
    std::string out;
    for (const auto& p : {db, fs::path(db.string() + "-wal")}) {
        std::ifstream in(p, std::ios::binary);
        out.append(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

class OAuth2FlowsTest : public AppTest {
protected:
    void boot_with(FollowingBrowser& b) {
        browser = b.launcher();
        boot();
    }

    app::RequestTab& tab() { return state().tabs.at(0); }
    models::OAuth2Config& config() { return *tab().auth.get<models::Auth::OAuth2>()->config; }

    models::OAuth2Config& graphql_config() { return *state().graphql_tab.auth.get<models::Auth::OAuth2>()->config; }

    // The tab's (or the GraphQL view's) auth as the user fills it in.
    void fill_in(bool pkce, std::string client_secret = "", Owner owner = Owner::Tab) {
        if (owner == Owner::Tab) send(tab_msg(T{T::AuthTypeSelected{corvane_client::AuthKind::OAuth2}}));
        else send(graphql_msg(GM::AuthTypeSelected{static_cast<std::uint8_t>(corvane_client::AuthKind::OAuth2)}));
        auto edit = [&](app::AuthEdit e) {
            send(owner == Owner::Tab ? tab_msg(T{T::AuthEdited{std::move(e)}})
                                     : graphql_msg(app::graphql_auth_edited(std::move(e))));
        };
        edit({app::AuthEdit::AuthUrl{server.url("/authorize")}});
        edit({app::AuthEdit::TokenUrl{server.url("/token")}});
        edit({app::AuthEdit::DeviceAuthUrl{server.url("/device")}});
        edit({app::AuthEdit::ClientId{std::string(kClientId)}});
        edit({app::AuthEdit::ClientSecret{std::move(client_secret)}});
        edit({app::AuthEdit::Scopes{"read write"}});
        if (!pkce) edit({app::AuthEdit::PkceEnabled{false}});
    }

    std::optional<std::string> stored(std::string_view field) const {
        return store_->secret_of("oauth2:" + std::string(kClientId) + ":" + std::string(field));
    }

    bool token_arrived() {
        return settle([&] {
            for (const auto& n : state().notifications.items())
                if (n.kind == app::NotificationKind::Error || n.text == "OAuth2 token received successfully") return true;
            return false;
        });
    }

    FakeAuthorizationServer server;
};

TEST_F(OAuth2FlowsTest, CodeFlowWithPkceToARequestCarryingTheToken) {
    FollowingBrowser b;
    boot_with(b);
    run_subscriptions();
    fill_in(true);
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(token_arrived()) << toasts(state());
    ASSERT_TRUE(config().token_expiry);
    // The flows tell their outcome by toasts; the config's status stays.
    EXPECT_EQ(config().status, models::OAuth2Status::idle());

    EXPECT_EQ(config().access_token, FakeAuthorizationServer::kAccessToken);
    EXPECT_EQ(config().refresh_token, FakeAuthorizationServer::kRefreshToken);
    ASSERT_TRUE(config().pkce_verifier);
    // The server checked the challenge against the verifier of this flow.
    const auto opened = b.opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("code_challenge_method=S256"), std::string::npos);
    // The browser reads the listener's page after the code was handed over.
    EXPECT_TRUE(settle([&] { return !b.statuses().empty(); }));
    EXPECT_EQ(b.statuses(), std::vector<int>{200});
    const auto exchange = server.requests_to("/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find("code_verifier=" + *config().pkce_verifier), std::string::npos);
    ASSERT_TRUE(jobs_end());  // the credential store is written in the background
    // Tokens and the verifier went to the credential store.
    EXPECT_EQ(stored("access_token"), std::string(FakeAuthorizationServer::kAccessToken));
    EXPECT_EQ(stored("refresh_token"), std::string(FakeAuthorizationServer::kRefreshToken));
    EXPECT_EQ(stored("pkce_verifier"), config().pkce_verifier);
    EXPECT_FALSE(stored("client_secret"));
    EXPECT_TRUE(tab().oauth_tasks.empty());

    // A request of the tab carries the token.
    send(tab_msg(T{T::UrlChanged{server.url("/api/items")}}));
    send(tab_msg(T{T::Send{}}));
    ASSERT_TRUE(settle([&] { return !server.requests_to("/api/items").empty() && !tab().active_request_id; }));
    EXPECT_EQ(server.requests_to("/api/items")[0].header("authorization"),
              "Bearer " + std::string(FakeAuthorizationServer::kAccessToken));
    settle_for(300ms);  // the history row is written
    // Neither the toasts nor the database file (history included) hold a token.
    for (std::string_view secret : {FakeAuthorizationServer::kAccessToken, FakeAuthorizationServer::kRefreshToken}) {
        EXPECT_EQ(toasts(state()).find(secret), std::string::npos);
        EXPECT_EQ(database_bytes(db_file()).find(secret), std::string::npos) << secret;
    }
}

TEST_F(OAuth2FlowsTest, CodeFlowWithoutPkceSendsNoVerifierAndStoresTheSecret) {
    FollowingBrowser b;
    boot_with(b);
    server.require_client_secret("shh-client-secret");
    fill_in(false, "shh-client-secret");
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(token_arrived()) << toasts(state());
    EXPECT_EQ(config().access_token, FakeAuthorizationServer::kAccessToken);
    EXPECT_FALSE(config().pkce_verifier);
    EXPECT_EQ(b.opened().at(0).find("code_challenge"), std::string::npos);
    const auto exchange = server.requests_to("/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].body.find("code_verifier"), std::string::npos);
    ASSERT_TRUE(jobs_end());  // the credential store is written in the background
    EXPECT_EQ(stored("client_secret"), "shh-client-secret");
    EXPECT_FALSE(stored("pkce_verifier"));
}

TEST_F(OAuth2FlowsTest, ForgedStateAbortsWithoutTokenRequest) {
    FollowingBrowser b;
    boot_with(b);
    server.return_state("forged-state");
    fill_in(true);
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    const std::string expected =
        "Authorization failed: OAuth2 error: OAuth2 state mismatch (possible CSRF), authorization aborted";
    ASSERT_TRUE(settle([&] { return has_toast(state(), expected); })) << toasts(state());
    settle_for(200ms);
    EXPECT_TRUE(server.requests_to("/token").empty());
    EXPECT_TRUE(config().access_token.empty());
    EXPECT_EQ(config().status, models::OAuth2Status::idle());

    // A callback without state is refused the same way.
    server.return_state(std::nullopt);
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(settle([&] { return state().notifications.items().size() >= 2; }));
    EXPECT_TRUE(server.requests_to("/token").empty());
}

TEST_F(OAuth2FlowsTest, CancelledFlowClosesItsListener) {
    FollowingBrowser b(false);  // the user never answers the page
    boot_with(b);
    fill_in(true);
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(b.wait_opened(1));
    // The port of the listener, from the redirect URI in the page's address.
    const std::string url = b.opened()[0];
    const auto at = url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A");
    ASSERT_NE(at, std::string::npos);
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(at + 38)));
    EXPECT_TRUE(RawConnection(port).connected());

    send(tab_msg(T{T::OAuthCancelAuthorization{}}));
    EXPECT_TRUE(has_toast(state(), "Authorization cancelled"));
    EXPECT_TRUE(tab().oauth_tasks.empty());
    EXPECT_TRUE(settle([&] { return !RawConnection(port).connected(); }));
    settle_for(200ms);
    EXPECT_FALSE(has_toast(state(), "Authorization failed: OAuth2 error: No authorization code received"));
}

TEST_F(OAuth2FlowsTest, AFlowThatEndsFirstLeavesTheOthersCancellable) {
    FollowingBrowser b(false);
    boot_with(b);
    fill_in(true);
    auto listener_port = [&](std::size_t flow) {
        const std::string url = b.opened().at(flow);
        const auto at = url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A");
        EXPECT_NE(at, std::string::npos) << url;
        return static_cast<std::uint16_t>(std::stoi(url.substr(at + 38)));
    };
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(b.wait_opened(1));
    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(b.wait_opened(2));
    const auto earlier = listener_port(0);
    const auto later = listener_port(1);

    // The later flow gets an answer first (one with a foreign state).
    corvane_client::data::oauth2::testing::get_target(later, "/callback?code=c&state=foreign");
    ASSERT_TRUE(settle([&] { return state().notifications.size() == 1; })) << toasts(state());
    EXPECT_EQ(tab().oauth_tasks.size(), 1u);

    // Cancelling reaches the earlier one, still waiting.
    EXPECT_TRUE(RawConnection(earlier).connected());
    send(tab_msg(T{T::OAuthCancelAuthorization{}}));
    EXPECT_TRUE(settle([&] { return !RawConnection(earlier).connected(); }));
    EXPECT_TRUE(tab().oauth_tasks.empty());
}

TEST_F(OAuth2FlowsTest, RefreshKeepsTheRefreshTokenAndWarnsWithoutOne) {
    FollowingBrowser b(false);
    boot_with(b);
    fill_in(true);
    send(tab_msg(T{T::OAuthGetToken{}}));
    EXPECT_TRUE(has_toast(state(), "No refresh token available. Get a new token first."));
    EXPECT_TRUE(server.requests_to("/token").empty());

    send(tab_msg(T{T::AuthEdited{app::AuthEdit{app::AuthEdit::RefreshToken{std::string(FakeAuthorizationServer::kRefreshToken)}}}}));
    // A status set by someone else is left alone by the flow.
    config().status = models::OAuth2Status::success("set before");
    send(tab_msg(T{T::OAuthGetToken{}}));
    ASSERT_TRUE(token_arrived()) << toasts(state());
    EXPECT_EQ(config().status, models::OAuth2Status::success("set before"));
    EXPECT_EQ(config().access_token, FakeAuthorizationServer::kRefreshedToken);
    EXPECT_EQ(config().refresh_token, FakeAuthorizationServer::kRefreshToken);
    ASSERT_TRUE(jobs_end());  // the credential store is written in the background
    EXPECT_EQ(stored("access_token"), std::string(FakeAuthorizationServer::kRefreshedToken));
    // The answer carried no refresh token: its entry is not written.
    EXPECT_FALSE(stored("refresh_token"));

    // A refused refresh is shown without the token it sent.
    send(tab_msg(T{T::AuthEdited{app::AuthEdit{app::AuthEdit::RefreshToken{"revoked-refresh-token"}}}}));
    send(tab_msg(T{T::OAuthGetToken{}}));
    const std::string failed = "OAuth2 token exchange failed: OAuth2 error: Token refresh failed: invalid_grant - unknown refresh token";
    ASSERT_TRUE(settle([&] { return has_toast(state(), failed); })) << toasts(state());
    EXPECT_EQ(toasts(state()).find("revoked-refresh-token"), std::string::npos);
}

TEST_F(OAuth2FlowsTest, DeviceFlowWithManualPolls) {
    FollowingBrowser b(false);
    boot_with(b);
    fill_in(false);
    server.script_device_answers({json_answer(400, R"({"error":"authorization_pending"})"),
                                  json_answer(400, R"({"error":"slow_down"})"),
                                  json_answer(200, R"({"access_token":"device-at","token_type":"Bearer","refresh_token":"device-rt"})")});
    send(tab_msg(T{T::OAuthStartDeviceAuthorization{}}));
    ASSERT_TRUE(settle([&] { return !config().user_code.empty(); }));
    EXPECT_TRUE(has_toast(state(), "Device auth started. Code: WDJB-MJHT. Polling enabled."));
    EXPECT_TRUE(config().auto_polling);
    ASSERT_TRUE(b.wait_opened(1));
    EXPECT_EQ(b.opened()[0], "https://example.test/device");
    auto poll = [&](std::size_t n) {
        send(tab_msg(T{T::OAuthGetToken{}}));
        const bool asked = settle([&] { return server.requests_to("/token").size() >= n; });
        settle_for(100ms);
        return asked;
    };
    // While automatic polling runs (no subscriptions run here), the button
    // polls once at once.
    ASSERT_TRUE(poll(1));
    EXPECT_TRUE(config().auto_polling);
    EXPECT_EQ(config().device_code, FakeAuthorizationServer::kDeviceCode);
    // Polled by hand from now on: automatic polling off.
    send(tab_msg(T{T::OAuthAutoPollingToggled{false}}));
    EXPECT_FALSE(config().auto_polling);
    ASSERT_TRUE(poll(2));
    EXPECT_EQ(config().device_code_interval, 10u);
    ASSERT_TRUE(poll(3));
    EXPECT_EQ(config().access_token, "device-at");
    EXPECT_EQ(server.requests_to("/token").size(), 3u);
    EXPECT_EQ(config().refresh_token, "device-rt");
    EXPECT_TRUE(config().device_code.empty() && config().user_code.empty());
    EXPECT_EQ(stored("access_token"), "device-at");
    EXPECT_EQ(stored("refresh_token"), "device-rt");
    EXPECT_EQ(config().status, models::OAuth2Status::idle());
}

TEST_F(OAuth2FlowsTest, DeviceFlowPollsByItselfNoFasterThanTheInterval) {
    FollowingBrowser b(false);
    boot_with(b);
    run_subscriptions();
    fill_in(false);
    server.script_device_answers({json_answer(200, R"({"access_token":"auto-at","token_type":"Bearer"})")});
    const auto started = std::chrono::steady_clock::now();
    send(tab_msg(T{T::OAuthStartDeviceAuthorization{}}));
    ASSERT_TRUE(settle_within([&] { return config().access_token == "auto-at"; }, 12s));
    // The server asked for 5 s between polls, and the first comes after one.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(server.requests_to("/token").size(), 1u);
    EXPECT_FALSE(config().auto_polling);
    settle_for(200ms);
    EXPECT_EQ(server.requests_to("/token").size(), 1u);  // the stream ended with the device code
}

TEST_F(OAuth2FlowsTest, ExpiredDeviceCode) {
    FollowingBrowser b(false);
    boot_with(b);
    fill_in(false);
    send(tab_msg(T{T::OAuthStartDeviceAuthorization{}}));
    ASSERT_TRUE(settle([&] { return !config().user_code.empty(); }));
    send(tab_msg(T{T::OAuthAutoPollingToggled{false}}));

    // Both outcomes are told by the log only.
    CapturedLog log("corvane_client::ui::handlers::oauth2=error");

    // RFC 8628 answers an expired code with status 400: the poll fails and
    // the code stays (the panel offers a new one).
    server.script_device_answers({json_answer(400, R"({"error":"expired_token","error_description":"too late"})"),
                                  json_answer(200, R"({"error":"expired_token"})")});
    send(tab_msg(T{T::OAuthGetToken{}}));
    const std::string failed = "Device token poll failed: OAuth2 error: Device token poll failed: expired_token - too late";
    EXPECT_TRUE(settle([&] { return log.has(failed); })) << log.text();
    EXPECT_FALSE(config().auto_polling);
    EXPECT_EQ(config().device_code, FakeAuthorizationServer::kDeviceCode);

    // The same error in a 200 answer ends the device flow.
    send(tab_msg(T{T::OAuthGetToken{}}));
    ASSERT_TRUE(settle([&] { return config().device_code.empty(); }));
    EXPECT_TRUE(config().user_code.empty() && config().verification_uri.empty());
    EXPECT_TRUE(log.has("Device token error: expired_token")) << log.text();
    EXPECT_EQ(config().status, models::OAuth2Status::idle());
    EXPECT_TRUE(config().access_token.empty());
}

TEST_F(OAuth2FlowsTest, ResultsForAChangedOrClosedTab) {
    FollowingBrowser b(false);
    boot_with(b);
    fill_in(true);
    const auto tab_id = tab().tab_id;
    // The auth was switched away while the browser was open.
    send(tab_msg(T{T::AuthTypeSelected{corvane_client::AuthKind::Bearer}}));
    send(ui::update::Message{ui::update::OAuth2Redirect{tab_id, corvane_client::data::oauth2::AuthorizationGrant{"c", "http://127.0.0.1:1/callback"}, std::nullopt}});
    EXPECT_TRUE(has_toast(state(), "Tab not found"));
    // A token for it is dropped without a word.
    const auto before = state().notifications.items().size();
    send(ui::update::Message{ui::update::OAuth2Token{tab_id, corvane_client::data::oauth2::OAuth2TokenResponse{"at", "Bearer", {}, {}, {}}}});
    EXPECT_EQ(state().notifications.items().size(), before);
    EXPECT_EQ(tab().auth.kind(), models::Auth::Kind::BearerToken);
    // A result for a key no tab holds changes nothing.
    send(ui::update::Message{ui::update::DeviceTokenPoll{tab_id + 1, corvane_client::data::oauth2::DeviceTokenResponse{}}});
    EXPECT_EQ(state().notifications.items().size(), before);
}

TEST_F(OAuth2FlowsTest, GraphQLCodeFlowWithPkce) {
    FollowingBrowser b;
    boot_with(b);
    // While the view's auth is not OAuth 2.0 its buttons do nothing.
    send(graphql_msg(GM::StartOAuth2Authorization{}));
    send(graphql_msg(GM::RefreshOAuth2Token{}));
    settle_for(100ms);
    EXPECT_TRUE(b.opened().empty());
    EXPECT_TRUE(state().notifications.empty());

    fill_in(true, "", Owner::GraphQL);
    send(graphql_msg(GM::StartOAuth2Authorization{}));
    ASSERT_TRUE(token_arrived()) << toasts(state());
    EXPECT_EQ(graphql_config().access_token, FakeAuthorizationServer::kAccessToken);
    EXPECT_EQ(graphql_config().refresh_token, FakeAuthorizationServer::kRefreshToken);
    EXPECT_TRUE(graphql_config().token_expiry);
    ASSERT_TRUE(graphql_config().pkce_verifier);
    ASSERT_EQ(b.opened().size(), 1u);
    EXPECT_NE(b.opened()[0].find("code_challenge_method=S256"), std::string::npos);
    const auto exchange = server.requests_to("/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find("code_verifier=" + *graphql_config().pkce_verifier), std::string::npos);
    ASSERT_TRUE(jobs_end());  // the credential store is written in the background
    EXPECT_EQ(stored("access_token"), std::string(FakeAuthorizationServer::kAccessToken));
    EXPECT_EQ(stored("pkce_verifier"), graphql_config().pkce_verifier);
    // The request tabs' auth was not touched.
    EXPECT_EQ(tab().auth.kind(), models::Auth::Kind::None);

    // A forged state ends the view's flow as it ends a tab's.
    server.return_state("forged-state");
    send(graphql_msg(GM::StartOAuth2Authorization{}));
    ASSERT_TRUE(settle([&] {
        return has_toast(state(),
                         "Authorization failed: OAuth2 error: OAuth2 state mismatch (possible CSRF), authorization aborted");
    })) << toasts(state());
    EXPECT_EQ(server.requests_to("/token").size(), 1u);
}

// A request tab and the GraphQL view hold a device code each: every poll
// result reaches the config it was made for.
TEST_F(OAuth2FlowsTest, DeviceFlowsOfATabAndTheGraphQLViewDoNotMix) {
    FollowingBrowser b(false);
    boot_with(b);
    fill_in(false);
    fill_in(false, "", Owner::GraphQL);
    send(tab_msg(T{T::OAuthStartDeviceAuthorization{}}));
    send(graphql_msg(GM::StartDeviceAuthorization{}));
    ASSERT_TRUE(settle([&] { return !config().user_code.empty() && !graphql_config().user_code.empty(); }));
    send(tab_msg(T{T::OAuthAutoPollingToggled{false}}));
    send(graphql_msg(GM::SetDeviceAutoPolling{false}));

    server.script_device_answers({json_answer(200, R"({"access_token":"tab-at","token_type":"Bearer"})"),
                                  json_answer(400, R"({"error":"slow_down"})")});
    send(tab_msg(T{T::OAuthGetToken{}}));
    ASSERT_TRUE(settle([&] { return config().access_token == "tab-at"; }));
    EXPECT_TRUE(config().device_code.empty());
    EXPECT_TRUE(graphql_config().access_token.empty());
    EXPECT_EQ(graphql_config().device_code, FakeAuthorizationServer::kDeviceCode);

    send(graphql_msg(GM::RefreshOAuth2Token{}));
    ASSERT_TRUE(settle([&] { return graphql_config().device_code_interval == 10u; }));
    EXPECT_NE(config().device_code_interval, std::optional<std::uint64_t>(10));
    EXPECT_EQ(config().access_token, "tab-at");
}

// A state made without a credential store (boot always gives one) keeps
// the tokens in the config and says in the log that they were not stored.
TEST_F(OAuth2FlowsTest, WithoutACredentialStoreTheTokensStayInTheConfig) {
    FollowingBrowser b;
    boot_with(b);
    fill_in(true);
    fill_in(false, "", Owner::GraphQL);
    state().secrets.reset();
    CapturedLog log("corvane_client::ui::handlers::oauth2=warn");

    send(tab_msg(T{T::OAuthGetAuthorization{}}));
    ASSERT_TRUE(token_arrived()) << toasts(state());
    EXPECT_EQ(config().access_token, FakeAuthorizationServer::kAccessToken);
    EXPECT_TRUE(log.has("Failed to store PKCE verifier in keyring: ")) << log.text();
    EXPECT_TRUE(log.has("Failed to store OAuth2 tokens in keyring: ")) << log.text();

    server.script_device_answers({json_answer(200, R"({"access_token":"graphql-at","token_type":"Bearer"})")});
    send(graphql_msg(GM::StartDeviceAuthorization{}));
    ASSERT_TRUE(settle([&] { return !graphql_config().device_code.empty(); }));
    send(graphql_msg(GM::RefreshOAuth2Token{}));
    ASSERT_TRUE(settle([&] { return graphql_config().access_token == "graphql-at"; }));
    EXPECT_FALSE(stored("access_token"));
}

// A state made without a browser (boot always gives one) opens its pages
// with xdg-open, for a request tab and the GraphQL view alike.
TEST_F(OAuth2FlowsTest, WithoutABrowserThePagesGoToXdgOpen) {
    boot();
    fill_in(false);
    fill_in(false, "", Owner::GraphQL);
    state().browser = {};
    for (const Owner owner : {Owner::Tab, Owner::GraphQL}) {
        corvane_test::FakeXdgOpen opener;
        const models::OAuth2Config& owners = owner == Owner::Tab ? config() : graphql_config();
        send(owner == Owner::Tab ? tab_msg(T{T::OAuthStartDeviceAuthorization{}})
                                 : graphql_msg(GM::StartDeviceAuthorization{}));
        ASSERT_TRUE(settle([&] { return !owners.user_code.empty(); }));
        EXPECT_EQ(opener.recorded(), "https://example.test/device\n1\n");
    }
}

// The GraphQL view's device flow against a server that answers as a
// provider may: the device authorization, a pending poll, then the token,
// which goes into the view's settings and the credential store; then the
// refresh with the token it brought.
TEST_F(OAuth2FlowsTest, GraphQLDeviceFlowAndTokenRefresh) {
    std::atomic<int> polls{0};
    corvane_test::TestServer provider([&](const corvane_test::TestRequest& req) {
        if (req.target == "/device")
            return corvane_test::TestResponse::text(
                200, R"({"device_code":"dev-1","user_code":"ABCD-EFGH","verification_uri":"http://127.0.0.1/verify","expires_in":600})",
                "application/json");
        if (req.body.find("refresh_token") != std::string::npos)
            return corvane_test::TestResponse::text(200, R"({"access_token":"refreshed","token_type":"bearer"})",
                                                    "application/json");
        ++polls;
        if (polls == 1)
            return corvane_test::TestResponse::text(400, R"({"error":"authorization_pending"})", "application/json");
        return corvane_test::TestResponse::text(200, R"({"access_token":"device-token","refresh_token":"r1","token_type":"bearer"})",
                                                "application/json");
    });
    auto& s = boot();
    std::vector<std::string> opened;
    s.browser = [&](const std::string& url) {
        opened.push_back(url);
        return corvane_client::AppResult<void>{};
    };
    send(graphql_msg(GM::AuthTypeSelected{5}));
    send(graphql_msg(app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::ClientId{"client-1"}})));
    send(graphql_msg(app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::TokenUrl{provider.url("/token")}})));
    // Without a device URL nothing starts.
    send(graphql_msg(GM::StartDeviceAuthorization{}));
    settle_for(50ms);
    EXPECT_TRUE(graphql_config().user_code.empty());
    send(graphql_msg(app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::DeviceAuthUrl{provider.url("/device")}})));
    send(graphql_msg(GM::StartDeviceAuthorization{}));
    ASSERT_TRUE(settle([&] { return graphql_config().user_code == "ABCD-EFGH"; }));
    EXPECT_TRUE(graphql_config().auto_polling);
    EXPECT_EQ(graphql_config().device_code, "dev-1");
    ASSERT_FALSE(s.notifications.empty());
    EXPECT_EQ(s.notifications.items().back().text, "Device auth started. Code: ABCD-EFGH. Polling enabled.");
    ASSERT_TRUE(settle([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.back(), "http://127.0.0.1/verify");

    // The polling stream runs while auto-polling is on; the refresh button
    // polls once on demand while a device code is held.
    send(graphql_msg(GM::SetDeviceAutoPolling{false}));
    settle_for(20ms);
    EXPECT_FALSE(graphql_config().auto_polling);
    send(graphql_msg(GM::RefreshOAuth2Token{}));  // pending
    ASSERT_TRUE(settle([&] { return polls == 1; }));
    settle_for(50ms);
    EXPECT_EQ(graphql_config().device_code, "dev-1");
    send(graphql_msg(GM::RefreshOAuth2Token{}));  // the token
    ASSERT_TRUE(settle([&] { return graphql_config().access_token == "device-token"; }));
    EXPECT_TRUE(graphql_config().device_code.empty());
    EXPECT_EQ(graphql_config().refresh_token, "r1");
    ASSERT_TRUE(jobs_end());  // the credential store is written in the background
    EXPECT_EQ(store_->secret_of("oauth2:client-1:access_token"), "device-token");

    // Now a refresh token is held: the refresh request.
    send(graphql_msg(GM::RefreshOAuth2Token{}));
    ASSERT_TRUE(settle([&] { return graphql_config().access_token == "refreshed"; }));
    EXPECT_EQ(graphql_config().refresh_token, "r1");
    EXPECT_EQ(s.notifications.items().back().text, "OAuth2 token received successfully");

    // A redirect result after the auth was switched away names the view's auth.
    send(graphql_msg(GM::AuthTypeSelected{1}));
    send(ui::update::GraphQLOAuth2Redirect{ui::update::OAuth2RedirectResult(corvane_client::data::oauth2::AuthorizationGrant{"code", "uri"}),
                                    std::nullopt});
    EXPECT_EQ(s.notifications.items().back().text, "GraphQL auth not configured");
}

}  // namespace
