// The small pieces of the window's state: the toast queue, tab titles, the
// re-keying of per-tab maps, auth edits, the AI stream slot and the
// helpers of the request tab.
#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ui/app/state.hpp"

namespace app = corvane_client::ui::app;
namespace models = corvane_client::models;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Notifications, AtMostFiveOldestDroppedAndEachKindExpiresAfterItsTime) {
    app::NotificationQueue q(5);
    const auto t0 = Clock::now();
    // Six pushes into a queue of five: n0 falls off the front and n1 to n5 stay in order.
    for (int i = 0; i < 6; ++i) q.push_at(app::NotificationKind::Info, "n" + std::to_string(i), t0);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q.items().front().text, "n1");
    EXPECT_EQ(q.items().back().text, "n5");

    app::NotificationQueue kinds(5);
    // The steps below pin the lifetimes: Success and Info 3 s, Warning 4 s, Error 5 s. All four
    // start at t0, so the kind alone decides which goes first.
    kinds.push_at(app::NotificationKind::Success, "ok", t0);
    kinds.push_at(app::NotificationKind::Error, "bad", t0);
    kinds.push_at(app::NotificationKind::Warning, "careful", t0);
    kinds.push_at(app::NotificationKind::Info, "", t0);  // an empty text is a toast like any other
    kinds.expire(t0 - 1s);  // a clock that reads earlier: nothing has elapsed
    EXPECT_EQ(kinds.size(), 4u);
    kinds.expire(t0 + 3s - 1ns);
    EXPECT_EQ(kinds.size(), 4u);
    kinds.expire(t0 + 3s);  // elapsed equal to the duration: gone
    // The survivors keep their order, although "ok" was removed from before them and the empty
    // toast from after them.
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds.items()[0].text, "bad");
    EXPECT_EQ(kinds.items()[1].text, "careful");
    // "careful" goes while the older "bad" stays, so expiry has to look past the front of the
    // queue and cannot stop at the first toast still alive.
    kinds.expire(t0 + 4s);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds.items()[0].kind, app::NotificationKind::Error);
    kinds.expire(t0 + 5s);
    EXPECT_TRUE(kinds.empty());
    kinds.expire(t0 + 6s);  // an empty queue stays empty
    EXPECT_TRUE(kinds.empty());
}

TEST(Notifications, FadeDuringTheLastHalfSecond) {
    const auto t0 = Clock::now();
    // A Success toast lives 3 s and its alpha is the time left divided by 500 ms, capped at 1. At
    // 2500 ms the full 500 ms remain, giving 1; at 2750 ms it is 250 / 500 = 0.5. A time before
    // the start counts as nothing elapsed.
    app::Notification n{"x", t0, app::notification_duration(app::NotificationKind::Success),
                        app::NotificationKind::Success};
    EXPECT_FLOAT_EQ(app::notification_alpha(n, t0), 1.0f);
    EXPECT_FLOAT_EQ(app::notification_alpha(n, t0 + 2500ms), 1.0f);
    EXPECT_FLOAT_EQ(app::notification_alpha(n, t0 + 2750ms), 0.5f);
    EXPECT_FLOAT_EQ(app::notification_alpha(n, t0 + 3s), 0.0f);
    EXPECT_FLOAT_EQ(app::notification_alpha(n, t0 - 1s), 1.0f);
}

TEST(TabTitle, BlankUrlsAreNumberedAndLongOnesCutAtCharacters) {
    struct Case {
        std::string url;
        std::size_t index;
        std::string title;
    };
    // A title of 32 characters is shown whole. With a "b" added there are 33, and the title
    // becomes the first 18, an ellipsis and the last 13 (twelve a and the b), 32 again.
    const std::string thirty_two(32, 'a');
    const Case cases[] = {
        {"", 2, "New Request 3"},
        {"   ", 0, "New Request 1"},
        {"http://", 0, ""},
        {"https://example.com/a", 0, "example.com/a"},
        {"HTTPS://example.com", 0, "HTTPS://example.com"},
        {"ftp://x", 0, "ftp://x"},
        {"https://" + thirty_two, 0, thirty_two},
        // A secret restored into the URL stays out of the title; a placeholder is kept.
        {"https://h/x?api_key=s3cr3t", 0, "h/x?api_key=__redacted__"},
        {"http://bob:pw@h/?token={{token}}", 0, "__redacted__@h/?token={{token}}"},
        {"https://" + thirty_two + "b", 0, std::string(18, 'a') + "\u2026" + std::string(12, 'a') + "b"},
        // Characters, not bytes: 33 two-byte characters are cut as characters.
        {[] { std::string s; for (int i = 0; i < 33; ++i) s += "\u00e9"; return s; }(), 0,
         [] {
             std::string s;
             // Each of these characters takes two bytes, so a cut after 18 bytes would keep just
             // nine of them.
             for (int i = 0; i < 18; ++i) s += "\u00e9";
             s += "\u2026";
             for (int i = 0; i < 13; ++i) s += "\u00e9";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        app::RequestTab tab;
        tab.url = c.url;
        EXPECT_EQ(app::tab_title(tab, c.index), c.title) << c.url;
    }
    // A parameter marked secret is kept out whatever its name.
    app::RequestTab tab;
    tab.url = "https://h/?t=hidden-1";
    // The last field of the row is the secret flag; the name "t" by itself says nothing about the
    // value.
    tab.params.rows.push_back({"t", "hidden-1", 0, true});
    EXPECT_EQ(app::tab_title(tab, 0), "h/?t=__redacted__");
}

TEST(TabMaps, ReindexingAfterAClosedTab) {
    // Key 1 belongs to the closed tab and is erased; key 3 lies above it and becomes 2. Key 0 is
    // below and stays.
    std::map<std::size_t, std::string> m{{0, "a"}, {1, "b"}, {3, "c"}};
    app::reindex_tab_map(m, 1);
    EXPECT_EQ(m, (std::map<std::size_t, std::string>{{0, "a"}, {2, "c"}}));
    std::map<std::size_t, std::string> two{{0, "a"}, {1, "b"}};
    // No key is 2 or higher, so closing that tab changes nothing.
    app::reindex_tab_map(two, 2);
    EXPECT_EQ(two, (std::map<std::size_t, std::string>{{0, "a"}, {1, "b"}}));
}

TEST(AuthEdits, ApplyOnlyToTheirOwnAuthKind) {
    using A = models::Auth;
    using E = app::AuthEdit;
    struct Case {
        A before;
        E edit;
        A after;
    };
    // Both expected configs start from the same defaults with one field changed, so comparing the
    // whole value also shows that the edit touched no other field.
    models::OAuth2Config oauth_pkce_off = app::new_oauth2_config();
    oauth_pkce_off.pkce_enabled = false;
    models::OAuth2Config oauth_client = app::new_oauth2_config();
    oauth_client.client_id = "cid";
    // Basic and Digest both hold a user and a password, yet BasicUser leaves a Digest auth as it
    // was. An edit for another kind is dropped without converting the auth.
    const Case cases[] = {
        {A::Basic{"u", "p"}, E{E::BasicUser{"v"}}, A::Basic{"v", "p"}},
        {A::Digest{"u", "p"}, E{E::BasicUser{"v"}}, A::Digest{"u", "p"}},
        {A::Digest{"u", "p"}, E{E::DigestUser{"v"}}, A::Digest{"v", "p"}},
        {A::BearerToken{"t"}, E{E::Token{"t2"}}, A::BearerToken{"t2"}},
        {A::BearerToken{"t"}, E{E::PkceEnabled{false}}, A::BearerToken{"t"}},
        {A::ApiKey{"k", "v", models::ApiKeyLocation::Header}, E{E::ApiKeyLocation{models::ApiKeyLocation::Query}},
         A::ApiKey{"k", "v", models::ApiKeyLocation::Query}},
        {A::None{}, E{E::Token{"t"}}, A::None{}},
        {A::OAuth2{app::new_oauth2_config()}, E{E::PkceEnabled{false}}, A::OAuth2{oauth_pkce_off}},
        {A::OAuth2{app::new_oauth2_config()}, E{E::ClientId{"cid"}}, A::OAuth2{oauth_client}},
        {A::OAuth2{app::new_oauth2_config()}, E{E::BasicPass{"x"}}, A::OAuth2{app::new_oauth2_config()}},
    };
    for (const auto& c : cases) {
        A auth = c.before;
        app::apply_auth_edit(auth, c.edit);
        EXPECT_EQ(auth, c.after) << "edit #" << c.edit.value.index() << " on auth kind " << int(c.before.kind());
    }
}

TEST(RequestTabHelpers, DefaultsHeaderLinesAndSessionHeaders) {
    const app::RequestTab a = app::default_request_tab();
    const app::RequestTab b = app::default_request_tab();
    // Each default tab gets an id of its own, and so does its logo; other code can tell two tabs
    // apart even when their contents are equal.
    EXPECT_NE(a.tab_id, b.tab_id);
    EXPECT_NE(a.logo.id, b.logo.id);
    EXPECT_EQ(a.logo.bytes, b.logo.bytes);  // the logo's bytes are shared, not copied
    EXPECT_EQ(a.url, "https://jsonplaceholder.typicode.com/todos/1");
    EXPECT_EQ(a.method, "GET");
    ASSERT_EQ(a.headers.rows.size(), 1u);
    EXPECT_EQ(a.headers.next_id, 1u);
    EXPECT_EQ(a.headers.add_label, "Add Header");
    EXPECT_EQ(a.params.add_label, "Add Param");
    EXPECT_EQ(a.config.user_agent, "Corvane/0.7.0");
    EXPECT_EQ(a.highlight_theme, app::kMatchAppearance);
    EXPECT_TRUE(std::holds_alternative<models::Auth::None>(a.auth.value));

    // Repeated names and empty values each keep their line, and values are not trimmed: "B" has
    // two spaces, the separator's and the value's own.
    EXPECT_EQ(app::format_header_lines({{"A", "1"}, {"A", ""}, {"B", " x "}}),
              (std::vector<std::string>{"A: 1", "A: ", "B:  x "}));
    EXPECT_TRUE(app::format_header_lines({}).empty());
    EXPECT_EQ(app::header_rows_to_json({}), "[]");
    // The row's id, 3 here, is left out of the JSON, the secret flag is written, and the quote in
    // the value is escaped.
    EXPECT_EQ(app::header_rows_to_json({{"", "v\"", 3, true}}), R"([{"key":"","secret":true,"value":"v\""}])");
}
