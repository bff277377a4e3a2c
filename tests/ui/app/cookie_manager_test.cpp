/*
 * Exercises the cookie manager's state logic without a window. Messages go through
 * update_cookie_manager, which changes the state and may hand back an action, while
 * refresh_cookie_manager copies domains, totals and rows out of a jar. An action changes nothing
 * by itself: the jar follows when the test passes it to apply_cookie_action_to_jar, and another
 * refresh is needed before the state shows the result. Tests that need a jar start from
 * sample_jar, so its contents and insertion order explain the expected counts and indexes.
 */
#include "ui/app/cookie_manager.hpp"

#include <gtest/gtest.h>

namespace corvane_client::ui::app {
namespace {

using Msg = CookieManagerMessage;
using Action = CookieManagerAction;

cookie::Cookie make_cookie(std::string domain, std::string name, std::string value, std::string path = "/") {
    return cookie::Cookie{.name = std::move(name), .value = std::move(value), .domain = std::move(domain),
                          .path = std::move(path)};
}

// Tests index into this order: session at "/", Theme at "/Settings", session at "/v2". The two
// session cookies share domain and name, so the count of 3 holds only because the path is part of
// a cookie's identity; otherwise the third insert would replace the first.
cookie::CookieJar sample_jar() {
    cookie::CookieJar jar;
    cookie::cookie_jar_insert(jar, make_cookie("api.example.test", "session", "abc"));
    cookie::cookie_jar_insert(jar, make_cookie("api.example.test", "Theme", "Dark", "/Settings"));
    cookie::cookie_jar_insert(jar, make_cookie("api.example.test", "session", "other-path", "/v2"));
    auto strict = make_cookie("shop.test", "cart", "3");
    strict.same_site = cookie::SameSite::Strict;
    strict.secure = true;
    cookie::cookie_jar_insert(jar, strict);
    return jar;
}

// The path is part of the text because the name alone could not tell the two session cookies
// apart.
std::vector<std::string> names(const std::vector<CookieRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name + "@" + r.path);
    return out;
}

TEST(CookieManager, RefillListsDomainsTotalsAndTheSelectedDomain) {
    CookieManagerState state;
    const auto jar = sample_jar();
    refresh_cookie_manager(state, jar);
    // With no domain selected, the refresh still fills the domain list and the total (3 + 1 = 4)
    // but leaves the rows empty.
    EXPECT_EQ(state.domains, (std::vector<CookieDomainRow>{{"api.example.test", 3}, {"shop.test", 1}}));
    EXPECT_EQ(state.total_cookies, 4u);
    EXPECT_TRUE(state.cookies.empty());

    // A selection is passed no jar, so the rows are checked after another refresh.
    update_cookie_manager(state, Msg{Msg::SelectDomain{"shop.test"}});
    refresh_cookie_manager(state, jar);
    ASSERT_EQ(state.cookies.size(), 1u);
    EXPECT_EQ(state.cookies[0].same_site, "Strict");
    EXPECT_TRUE(state.cookies[0].secure);

    // A domain the jar does not hold gives no rows, yet stays selected.
    update_cookie_manager(state, Msg{Msg::SelectDomain{"gone.test"}});
    refresh_cookie_manager(state, jar);
    EXPECT_TRUE(state.cookies.empty());
    EXPECT_EQ(state.selected_domain, "gone.test");
}

TEST(CookieManager, SearchFiltersDomainsAndCookiesIgnoringCase) {
    CookieManagerState state;
    const auto jar = sample_jar();
    update_cookie_manager(state, Msg{Msg::SelectDomain{"api.example.test"}});
    refresh_cookie_manager(state, jar);

    struct Case {
        const char* search;
        std::vector<std::string> domains;
        std::vector<std::string> cookies;
    };
    // Domains match by their own name, cookies by name, value or path but not by domain: "EXAMPLE"
    // keeps api.example.test and none of its cookies.
    const Case cases[] = {
        {"", {"api.example.test", "shop.test"}, {"session@/", "Theme@/Settings", "session@/v2"}},
        {"EXAMPLE", {"api.example.test"}, {}},
        {"DARK", {}, {"Theme@/Settings"}},     // by value
        {"settings", {}, {"Theme@/Settings"}}, // by path
        {"SESS", {}, {"session@/", "session@/v2"}},
    };
    for (const auto& c : cases) {
        // No refresh is needed between cases, since the visible lists are filtered from rows the
        // state already holds.
        update_cookie_manager(state, Msg{Msg::CookieSearchChanged{c.search}});
        std::vector<std::string> domains;
        for (const auto& d : visible_cookie_domains(state)) domains.push_back(d.domain);
        EXPECT_EQ(domains, c.domains) << c.search;
        EXPECT_EQ(names(visible_cookie_rows(state)), c.cookies) << c.search;
    }
}

TEST(CookieManager, EditAndDeleteHandBackActionsThatTheJarCarriesOut) {
    CookieManagerState state;
    auto jar = sample_jar();
    const CookieKey session{"api.example.test", "session", "/v2"};

    EXPECT_FALSE(update_cookie_manager(state, Msg{Msg::SaveCookieEdit{}}));  // no edit open
    // A key carries domain, name and path but no value, so starting an edit leaves the buffer as
    // it was. The value has to be put there by CookieValueChanged.
    update_cookie_manager(state, Msg{Msg::CookieValueChanged{"left over"}});
    update_cookie_manager(state, Msg{Msg::StartCookieEdit{session}});
    EXPECT_EQ(state.edit_value, "left over");  // the field starts from the edit buffer
    update_cookie_manager(state, Msg{Msg::CookieValueChanged{"new"}});
    auto action = update_cookie_manager(state, Msg{Msg::SaveCookieEdit{}});
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, (Action{Action::SaveCookieEdit{session, "new"}}));
    EXPECT_FALSE(state.edit_key);
    EXPECT_EQ(state.edit_value, "");

    apply_cookie_action_to_jar(jar, *action);
    // The edit keeps the cookie's place, so index 2 is still the one at "/v2".
    const auto list = cookie::cookie_jar_domain_cookies(jar, "api.example.test");
    EXPECT_EQ(list[0].value, "abc");  // same name, other path: untouched
    EXPECT_EQ(list[2].value, "new");
    EXPECT_EQ(cookie_action_notification(*action), "Cookie updated");

    // The pending question survives both the selection and the refresh, and index 2 is the row it
    // was asked for. After the delete, 4 - 1 = 3 cookies remain and no row still asks.
    update_cookie_manager(state, Msg{Msg::AskDeleteCookie{session}});
    update_cookie_manager(state, Msg{Msg::SelectDomain{"api.example.test"}});
    refresh_cookie_manager(state, jar);
    EXPECT_EQ(cookie_row_form(state, state.cookies[2]), CookieRowForm::ConfirmDelete);
    action = update_cookie_manager(state, Msg{Msg::DeleteCookie{session}});
    ASSERT_TRUE(action);
    apply_cookie_action_to_jar(jar, *action);
    refresh_cookie_manager(state, jar);
    EXPECT_EQ(state.total_cookies, 3u);
    for (const auto& row : state.cookies) EXPECT_EQ(cookie_row_form(state, row), CookieRowForm::Normal);

    action = update_cookie_manager(state, Msg{Msg::ClearDomainCookies{"shop.test"}});
    EXPECT_EQ(cookie_action_notification(*action), "Cookies for shop.test cleared");
    apply_cookie_action_to_jar(jar, *action);
    action = update_cookie_manager(state, Msg{Msg::ClearCookies{}});
    apply_cookie_action_to_jar(jar, *action);
    EXPECT_TRUE(jar.domains.empty());
    // Exporting does return an action, but one that calls for no refresh; closing returns none.
    EXPECT_FALSE(cookie_action_refreshes(*update_cookie_manager(state, Msg{Msg::ExportCookies{}})));
    EXPECT_FALSE(update_cookie_manager(state, Msg{Msg::CloseCookieManager{}}));
}

TEST(CookieManager, ValueWithControlCharactersIsRefusedAndTheEditorStaysOpen) {
    CookieManagerState state;
    const CookieKey key{"shop.test", "cart", "/"};
    update_cookie_manager(state, Msg{Msg::StartCookieEdit{key}});
    // A newline, a tab and the byte 0x01 are each refused. No action comes back, and the key stays
    // set so that the value can be corrected.
    for (const char* bad : {"a\nSet-Cookie: x=1", "tab\there", "nul\x01"}) {
        update_cookie_manager(state, Msg{Msg::CookieValueChanged{bad}});
        EXPECT_FALSE(update_cookie_manager(state, Msg{Msg::SaveCookieEdit{}})) << bad;
        EXPECT_EQ(state.edit_key, key);
        EXPECT_EQ(state.edit_error, std::string(kCookieValueRefused));
    }
    // The next change of the value clears the error, before any save. A space inside the value is
    // accepted.
    update_cookie_manager(state, Msg{Msg::CookieValueChanged{"fine value"}});
    EXPECT_FALSE(state.edit_error);
    EXPECT_TRUE(update_cookie_manager(state, Msg{Msg::SaveCookieEdit{}}));
}

}  // namespace
}  // namespace corvane_client::ui::app
