// The auth form of the request tab's Auth tab and of the GraphQL view: what
// each grant type of the OAuth 2.0 panel shows, which message each control
// sends, masked secrets and the status line; and that both views show the
// same form, each with its own messages.
#include <gtest/gtest.h>

#include "ui/app/graphql_tab.hpp"
#include "ui/app/state.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/views/http_request_view/auth_section.hpp"
#include "ui/views/oauth2_auth_view.hpp"
#include "ui/views/testing.hpp"

namespace {

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
using ui::update::TabMessage;
using T = TabMessage;
using ui::views::testing::by_id;
using ui::views::testing::by_text;
using ui::views::testing::find;
using ui::views::testing::get;

// Builds a request tab that has the defaults in everything but its auth. The config comes by value
// and is moved in, so a test can go on changing its own copy and build another tab from it.
app::RequestTab oauth_tab(models::OAuth2Config config) {
    app::RequestTab tab = app::default_request_tab();
    tab.auth = models::Auth::OAuth2{std::move(config)};
    return tab;
}

// Tells whether a message holds the alternative V. V is named by the caller and M is deduced, so
// the same helper reads the messages of the request tab and those of the GraphQL view.
template <class V, class M>
bool holds(const M& m) {
    return std::holds_alternative<V>(m.value);
}

// The GraphQL counterpart of oauth_tab. It takes any kind of auth, not only OAuth 2.0, because the
// comparison of the two views runs through the other kinds too.
app::GraphQLTabState graphql_tab(models::Auth auth) {
    app::GraphQLTabState tab = app::default_graphql_tab(models::default_request_config());
    tab.auth = std::move(auth);
    return tab;
}

// The form as a reader meets it: each control's kind, name (or shown text)
// and masking, and every text, in order.
template <class M>
std::vector<std::string> shown_form(const ui::toolkit::Element<M>& tree) {
    std::vector<std::string> out;
    // The kind is the outer loop, so the list is grouped by kind and keeps an order only within
    // each: two swapped texts show up as a difference, a text that moved past a button does not. A
    // kind that is missing here takes no part in the comparison.
    for (auto kind : {ui::toolkit::Kind::Text, ui::toolkit::Kind::TextInput, ui::toolkit::Kind::Button, ui::toolkit::Kind::PickList, ui::toolkit::Kind::Toggler})
        for (const auto& c : ui::views::testing::find_all(tree, ui::views::testing::by_kind(kind)))
        {
            std::string name = c.name();
            // A pick list by the option it shows.
            if (kind == ui::toolkit::Kind::PickList && c.node().selected) name = c.node().options.at(*c.node().selected);
            // The id is left out on purpose: the two views use different ids for the same control,
            // such as "api-key-location" and "graphql-api-key-location", and lists with ids in
            // them could not be equal. Masking and the disabled state are part of the entry, so a
            // difference in either fails the comparison.
            out.push_back(std::string(ui::toolkit::kind_name(kind)) + " " + name + (c.node().secure ? " (masked)" : "") +
                          (c.enabled() ? "" : " (disabled)"));
        }
    return out;
}

// Builds the form once for each grant type and looks its controls up by id, so labels and order
// play no part here.
TEST(OAuth2Panel, EachGrantTypeShowsItsFieldsAndButton) {
    using G = models::OAuth2GrantType;
    // An id in `shown` has to be in the tree and one in `hidden` must not be. An id in neither
    // list is not checked for that grant type, so a new field needs an entry to be covered.
    struct Case {
        G grant;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // The device code case has no user code yet, which is why it expects the start button and no
    // "oauth2-user-code".
    const Case cases[] = {
        {G::AuthorizationCode,
         {"oauth2-auth-url", "oauth2-token-url", "oauth2-redirect-uri", "oauth2-pkce", "oauth2-authorize"},
         {"oauth2-scopes", "oauth2-get-token", "oauth2-device-auth-url"}},
        {G::ClientCredentials, {"oauth2-token-url", "oauth2-scopes", "oauth2-get-token"}, {"oauth2-auth-url", "oauth2-authorize"}},
        {G::Implicit, {"oauth2-auth-url", "oauth2-redirect-uri", "oauth2-scopes", "oauth2-authorize"}, {"oauth2-token-url"}},
        {G::DeviceCode, {"oauth2-device-auth-url", "oauth2-start-device"}, {"oauth2-user-code", "oauth2-authorize"}},
    };
    for (const auto& c : cases) {
        models::OAuth2Config config;
        config.grant_type = c.grant;
        // The scopes hold a value in each case, so their field missing from the authorization code
        // form is due to the grant type and not to empty scopes.
        config.scopes = "kept";
        const auto tree = ui::views::http_request_view::view_auth_section(oauth_tab(config));
        for (const auto& id : c.shown) EXPECT_TRUE(find(tree, by_id(id))) << id;
        for (const auto& id : c.hidden) EXPECT_FALSE(find(tree, by_id(id))) << id;
        // Every grant type shows the client and the tokens, secrets masked.
        for (const char* id : {"oauth2-client-secret", "oauth2-access-token", "oauth2-refresh-token"})
            EXPECT_TRUE(get(tree, by_id(id)).node().secure) << id;
        // The client id is no secret and stays readable, unlike the three fields checked in the
        // loop above.
        EXPECT_FALSE(get(tree, by_id("oauth2-client-id")).node().secure);
    }
}

// Pressing or selecting only returns the message a control would send. No update runs here, so the
// state behind the tree stays as it was built.
TEST(OAuth2Panel, ControlsSendTheirMessages) {
    models::OAuth2Config config;
    config.access_token = "at-1";
    auto tree = ui::views::http_request_view::view_auth_section(oauth_tab(config));
    // No grant type is set: the default form already offers both the authorize button and the PKCE
    // one.
    EXPECT_TRUE(holds<T::OAuthGetAuthorization>(get(tree, by_id("oauth2-authorize")).press()));
    auto pkce = get(tree, by_id("oauth2-pkce")).press();
    // The test has to stop here on another message, as the std::get on the next line would throw.
    // The assertion on the edit below guards its std::get in the same way.
    ASSERT_TRUE(holds<T::AuthEdited>(pkce));
    const auto& edit = std::get<T::AuthEdited>(pkce.value).edit.value;
    ASSERT_TRUE(std::holds_alternative<app::AuthEdit::PkceEnabled>(edit));
    EXPECT_FALSE(std::get<app::AuthEdit::PkceEnabled>(edit).on);  // PKCE is on by default: the button turns it off
    // The pick list is answered by position, counted from 0, so the fourth entry has to be the
    // device code grant. Reordering the options without their mapping breaks this.
    auto grant = get(tree, by_id("oauth2-grant-type")).select(3);
    EXPECT_EQ(std::get<app::AuthEdit::GrantType>(std::get<T::AuthEdited>(grant.value).edit.value).grant_type,
              models::OAuth2GrantType::DeviceCode);
    // The message carries the text to copy itself, so its receiver need not look the token up.
    auto copy = get(tree, by_id("oauth2-copy-access-token")).press();
    EXPECT_EQ(std::get<T::CopyText>(copy.value).text, "at-1");
    // Nothing to copy: the refresh token's button is disabled.
    EXPECT_FALSE(get(tree, by_id("oauth2-copy-refresh-token")).enabled());
    EXPECT_FALSE(find(tree, by_id("oauth2-cancel")));

    // A tree shows the tab it was built from, and changing the config afterwards does not reach
    // it. Each change needs a new tree.
    config.grant_type = models::OAuth2GrantType::ClientCredentials;
    tree = ui::views::http_request_view::view_auth_section(oauth_tab(config));
    EXPECT_TRUE(holds<T::OAuthGetToken>(get(tree, by_id("oauth2-get-token")).press()));
}

TEST(OAuth2Panel, WaitingAuthorizationCanBeCancelled) {
    models::OAuth2Config config;
    config.status = models::OAuth2Status::awaiting_authorization();
    auto tab = oauth_tab(config);
    // The tab gets one entry in oauth_tasks besides the awaiting status. The test above has
    // neither and finds no cancel button.
    tab.oauth_tasks.emplace_back();
    const auto tree = ui::views::http_request_view::view_auth_section(tab);
    EXPECT_TRUE(holds<T::OAuthCancelAuthorization>(get(tree, by_id("oauth2-cancel")).press()));
    EXPECT_EQ(get(tree, by_id("oauth2-status")).node().text, "Awaiting authorization...");
}

// Follows the device grant once a user code has arrived: the code block takes the place of the
// start button while polling runs, and both are there when it has stopped.
TEST(OAuth2Panel, DeviceCodeBlockFollowsPolling) {
    models::OAuth2Config config;
    config.grant_type = models::OAuth2GrantType::DeviceCode;
    config.user_code = "WDJB-MJHT";
    config.verification_uri = "https://example.test/device";
    config.device_code = "dc";
    config.auto_polling = true;
    auto tree = ui::views::http_request_view::view_auth_section(oauth_tab(config));
    EXPECT_FALSE(find(tree, by_id("oauth2-start-device")));
    // The code is shown with two blanks on either side, while the copy button further down sends
    // it without them.
    EXPECT_TRUE(find(tree, by_text("  WDJB-MJHT  ")));
    EXPECT_TRUE(find(tree, by_text("Open: https://example.test/device")));
    EXPECT_TRUE(find(tree, by_text("Polling...")));
    EXPECT_EQ(std::get<T::CopyText>(get(tree, by_id("oauth2-copy-user-code")).press().value).text, "WDJB-MJHT");
    // The button sends the state it asks for, not the present one: false while polling runs, true
    // once it has stopped.
    auto stop = get(tree, by_id("oauth2-auto-polling")).press();
    EXPECT_FALSE(std::get<T::OAuthAutoPollingToggled>(stop.value).on);

    // Polling stopped (a failed poll, or by the user): it can be started
    // again, or a new code asked for.
    config.auto_polling = false;
    tree = ui::views::http_request_view::view_auth_section(oauth_tab(config));
    EXPECT_FALSE(find(tree, by_text("Polling...")));
    EXPECT_TRUE(std::get<T::OAuthAutoPollingToggled>(get(tree, by_id("oauth2-auto-polling")).press().value).on);
    EXPECT_TRUE(holds<T::OAuthStartDeviceAuthorization>(get(tree, by_id("oauth2-start-device")).press()));
}

TEST(OAuth2Panel, StatusLineAndPlainHttpWarning) {
    using S = models::OAuth2Status;
    models::OAuth2Config config;
    // A config with the default status has no status line at all, rather than an empty one.
    EXPECT_FALSE(find(ui::views::http_request_view::view_auth_section(oauth_tab(config)), by_id("oauth2-status")));
    config.status = S::error("OAuth2 error: Token request failed: invalid_grant - ");
    auto tree = ui::views::http_request_view::view_auth_section(oauth_tab(config));
    // The view puts "Error: " in front of the message and leaves the rest as it is, down to the
    // trailing dash and blank.
    EXPECT_EQ(get(tree, by_id("oauth2-status")).node().text, "Error: OAuth2 error: Token request failed: invalid_grant - ");
    EXPECT_EQ(ui::views::oauth2_status_color(config.status), ui::theme::Color::rgb(0.8F, 0.2F, 0.2F));
    EXPECT_EQ(ui::views::oauth2_status_color(S::success("ok")), ui::theme::Color::rgb(0.2F, 0.7F, 0.3F));

    EXPECT_FALSE(find(tree, by_id("oauth2-plain-http-warning")));
    // None of these is warned of: the first two are plain http to this machine, by number with a
    // port and by name, the third is https to another host. Only plain http to another host,
    // checked below, brings the warning.
    for (const char* loopback : {"http://127.0.0.1:8080/token", "http://localhost/token", "https://auth.example.com/token"}) {
        config.token_url = loopback;
        EXPECT_FALSE(find(ui::views::http_request_view::view_auth_section(oauth_tab(config)), by_id("oauth2-plain-http-warning"))) << loopback;
    }
    config.token_url = "http://auth.example.com/token";
    EXPECT_TRUE(find(ui::views::http_request_view::view_auth_section(oauth_tab(config)), by_id("oauth2-plain-http-warning")));
}

// Gives the same auth to both views and compares what a reader would see. A field, text or mask
// added to one view alone fails here.
TEST(AuthForm, TheGraphQLViewShowsTheRequestTabsForm) {
    using G = models::OAuth2GrantType;
    std::vector<models::Auth> auths{models::Auth::None{}, models::Auth::BearerToken{"t"}, models::Auth::Basic{"u", "p"},
                                    models::Auth::Digest{"u", "p"}};
    models::Auth::ApiKey key;
    key.key = "X-Key";
    key.value = "v";
    auths.push_back(key);
    for (G grant : {G::AuthorizationCode, G::ClientCredentials, G::Implicit, G::DeviceCode}) {
        models::OAuth2Config config;
        config.grant_type = grant;
        config.token_url = "http://auth.example.com/token";  // plain http to another host: warned
        config.device_auth_url = "https://auth.example.com/device";
        // Both tokens are filled because an empty one makes the views differ: its copy button is
        // disabled in the request tab but not in the GraphQL view.
        config.access_token = "at";
        config.refresh_token = "rt";
        // The default status shows no status line, so another one is set here.
        config.status = models::OAuth2Status::loading();
        auths.push_back(models::Auth::OAuth2{config});
    }
    // The device grant again, now with a code received, once while polling and once stopped, as
    // the block offers different controls in the two states.
    for (bool polling : {true, false}) {
        models::OAuth2Config config;
        config.grant_type = G::DeviceCode;
        config.user_code = "WDJB-MJHT";
        config.verification_uri = "https://example.test/device";
        config.auto_polling = polling;
        config.access_token = "at";
        config.refresh_token = "rt";
        auths.push_back(models::Auth::OAuth2{config});
    }
    for (const auto& auth : auths) {
        app::RequestTab tab = app::default_request_tab();
        tab.auth = auth;
        const auto graphql = ui::views::graphql_view::view_graphql_auth(graphql_tab(auth));
        // The number printed on failure is the kind of auth. The six OAuth 2.0 entries share one,
        // so the lists themselves have to tell which grant type failed.
        EXPECT_EQ(shown_form(ui::views::http_request_view::view_auth_section(tab)), shown_form(graphql)) << static_cast<int>(auth.kind());
        // A long form scrolls in a short window rather than squeezing its fields.
        EXPECT_EQ(graphql.kind(), ui::toolkit::Kind::Scrollable);
    }
}

// Covers what the comparison above leaves out: the different ids, messages, option labels and
// button styles of the two views.
TEST(AuthForm, EachViewKeepsItsMessagesAndItsOwnLooks) {
    models::Auth::ApiKey key;
    // With Query chosen, selecting the first option further down is a real change, to Header.
    key.location = models::ApiKeyLocation::Query;
    app::RequestTab tab = app::default_request_tab();
    tab.auth = key;
    const auto request = ui::views::http_request_view::view_auth_section(tab);
    const auto graphql = ui::views::graphql_view::view_graphql_auth(graphql_tab(key));
    // The location picker reads "Query Parameter" in the request tab, "Query"
    // in the GraphQL view; both send the same edit.
    EXPECT_EQ(get(request, by_id("api-key-location")).node().options.at(1), "Query Parameter");
    EXPECT_EQ(get(graphql, by_id("graphql-api-key-location")).node().options.at(1), "Query");
    EXPECT_TRUE(std::holds_alternative<app::AuthEdit::ApiKeyLocation>(
        std::get<T::AuthEdited>(get(request, by_id("api-key-location")).select(0).value).edit.value));
    // The edit is copied out of the message, so it outlives the temporary that select returned.
    // This message holds its edit through a pointer, where the request tab's holds it directly,
    // hence the null check before it is followed.
    const auto edit = std::get<app::GraphQLMessage::AuthEdited>(get(graphql, by_id("graphql-api-key-location")).select(0).value);
    ASSERT_NE(edit.edit, nullptr);
    EXPECT_EQ(std::get<app::AuthEdit::ApiKeyLocation>(edit.edit->value).location, models::ApiKeyLocation::Header);
    EXPECT_TRUE(holds<app::GraphQLMessage::ToggleApiKeyReveal>(get(graphql, by_text("Show")).toggle(true)));
    EXPECT_TRUE(holds<T::ToggleApiKeyVisible>(get(request, by_text("Show")).toggle(true)));

    // An empty token: the request tab's copy button is disabled, the GraphQL
    // view's copies the empty text.
    models::OAuth2Config config;
    config.grant_type = models::OAuth2GrantType::DeviceCode;
    // A user code without polling brings up the copy, start and polling buttons together, so one
    // tree in each view serves all the checks below.
    config.user_code = "CODE";
    tab.auth = models::Auth::OAuth2{config};
    const auto request_oauth = ui::views::http_request_view::view_auth_section(tab);
    const auto graphql_oauth = ui::views::graphql_view::view_graphql_auth(graphql_tab(models::Auth::OAuth2{config}));
    EXPECT_FALSE(get(request_oauth, by_id("oauth2-copy-access-token")).enabled());
    EXPECT_EQ(std::get<app::GraphQLMessage::CopyAccessToken>(
                  get(graphql_oauth, by_id("graphql-oauth2-copy-access-token")).press().value)
                  .text,
              "");
    // The request tab uses one CopyText message for tokens and user code alike. The GraphQL view
    // has a separate message for each.
    EXPECT_EQ(std::get<T::CopyText>(get(request_oauth, by_text("Copy User Code")).press().value).text, "CODE");
    EXPECT_EQ(std::get<app::GraphQLMessage::CopyUserCode>(get(graphql_oauth, by_text("Copy User Code")).press().value).text,
              "CODE");
    EXPECT_TRUE(holds<app::GraphQLMessage::StartDeviceAuthorization>(
        get(graphql_oauth, by_text("Start Device Authorization")).press()));
    EXPECT_TRUE(holds<app::GraphQLMessage::SetDeviceAutoPolling>(get(graphql_oauth, by_text("Start Auto-Polling")).press()));
    // The GraphQL view's buttons take the secondary style.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(get(request_oauth, by_text("Copy User Code")).node().style));
    // An empty style variant means that the button was given no style of its own, so this checks
    // only that one is set, not which.
    EXPECT_FALSE(std::holds_alternative<std::monostate>(get(graphql_oauth, by_text("Copy User Code")).node().style));
}

}  // namespace
