// The main window's view, headless: controls found by their text or id
// and the messages they send.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace t = corvane_client::ui::views::testing;
using corvane_test::AppTest;
using namespace std::chrono_literals;

namespace {

// Tells which kind of message a control sends, without looking at its contents. Where an index,
// page or mode matters, the tests use std::get instead, which throws on the wrong kind.
template <class M>
bool is(const ui::update::Message& m) {
    return std::holds_alternative<M>(m);
}

}  // namespace

TEST_F(AppTest, ToolbarControlsSendTheirMessages) {
    auto& s = boot();
    // The tree is built from the state as it is now and does not follow later changes, so it is
    // built anew after each edit of the state. Pressing a control only returns its message; the
    // state changes when the message goes through send().
    auto tree = ui::views::view(s);
    EXPECT_TRUE(is<ui::update::ToggleHistory>(t::get(tree, t::by_text("History")).press()));
    EXPECT_TRUE(is<ui::update::ToggleCollections>(t::get(tree, t::by_text("Collections")).press()));
    EXPECT_EQ(std::get<ui::update::SetMode>(t::get(tree, t::by_text("AI")).press()).mode, corvane_client::WorkspaceMode::Ai);
    EXPECT_EQ(std::get<ui::update::ShowPage>(t::get(tree, t::by_text("Environments")).press()).page, app::Page::Environments);
    EXPECT_EQ(std::get<ui::update::ShowPage>(t::get(tree, t::by_text("Settings")).press()).page, app::Page::Settings);
    // The label names the theme the button leads to, so this one shows that the app starts in dark
    // mode.
    EXPECT_TRUE(is<ui::update::ToggleTheme>(t::get(tree, t::by_text("Switch to light mode")).press()));
    auto mode = t::get(tree, t::by_id("workspace-mode"));
    // "AI" is missing from the options because it has a button of its own. The index passed to
    // select() counts within this list, so 3 is "Mock Server".
    EXPECT_EQ(mode.node().options, (std::vector<std::string>{"HTTP", "WebSocket", "GraphQL", "Mock Server"}));
    EXPECT_EQ(std::get<ui::update::SetMode>(mode.select(3)).mode, corvane_client::WorkspaceMode::MockServers);
    // The button for the variables appears once an environment is selected, and none is after the
    // start.
    EXPECT_FALSE(t::find(tree, t::by_text("Environment variables")));
    auto env = t::get(tree, t::by_id("environment"));
    EXPECT_EQ(env.name(), "No environment");

    // With environments, the AI view and the AI button off.
    s.environments.push_back(corvane_client::persistence::Environment{3, "dev", {{"host", "x"}}, std::nullopt, {}});
    s.environments.push_back(corvane_client::persistence::Environment{8, "prod", {}, std::nullopt, {}});
    s.selected_environment = s.environments[1];
    s.mode = corvane_client::WorkspaceMode::Ai;
    s.dark_mode = false;
    tree = ui::views::view(s);
    // The picker works with positions but sends ids: choosing position 0 gives id 3. The selected
    // environment, with id 8, is shown by its position, 1.
    EXPECT_EQ(std::get<ui::update::SelectEnvironment>(t::get(tree, t::by_id("environment")).select(0)).id, 3);
    EXPECT_EQ(t::get(tree, t::by_id("environment")).node().selected, 1u);
    EXPECT_TRUE(is<ui::update::ToggleEnvPopover>(t::get(tree, t::by_text("Environment variables")).press()));
    // The mode picker now shows "AI" too: the button is the one with the id.
    EXPECT_EQ(std::get<ui::update::SetMode>(t::get(tree, t::by_id("ai-button")).press()).mode, corvane_client::WorkspaceMode::Http);
    // With AI active none of the four options is selected, so the picker shows the mode through
    // its placeholder.
    EXPECT_EQ(t::get(tree, t::by_id("workspace-mode")).node().placeholder, "AI");
    EXPECT_FALSE(t::get(tree, t::by_id("workspace-mode")).node().selected);
    EXPECT_TRUE(t::find(tree, t::by_text("Switch to dark mode")));
    EXPECT_TRUE(t::find(tree, t::by_text("Connect an AI provider")));  // the assistant, no provider yet
    // The popover describes the selected environment: "prod" has no variables, and "dev", selected
    // next, is listed with the name of its variable but not the value.
    s.show_env_popover = true;
    tree = ui::views::view(s);
    EXPECT_TRUE(t::find(tree, t::by_text("This environment has no variables.")));
    s.selected_environment = s.environments[0];
    EXPECT_TRUE(t::find(ui::views::view(s), t::by_text("Available variables: host")));
    s.show_ai_button = false;
    EXPECT_FALSE(t::find(ui::views::view(s), t::by_id("ai-button")));
}

TEST_F(AppTest, TabStripSelectsClosesAndOpensTabs) {
    auto& s = boot();
    auto tree = ui::views::view(s);
    EXPECT_TRUE(is<ui::update::NewTab>(t::get(tree, t::by_text("New HTTP request")).press()));
    // The last remaining tab can't be closed, so the button stays disabled until a second one
    // exists.
    EXPECT_FALSE(t::get(tree, t::by_text("Close active request")).enabled());
    send(ui::update::NewTab{});
    // Without a URL the label falls back to a numbered name. The number counts from 1, so "New
    // Request 2" is the tab with index 1.
    s.tabs[1].url = "";
    s.tabs[1].method = "POST";
    tree = ui::views::view(s);
    EXPECT_EQ(std::get<ui::update::CloseTab>(t::get(tree, t::by_text("Close active request")).press()).index, 1u);
    EXPECT_EQ(std::get<ui::update::SelectTab>(t::get(tree, t::by_text("POST New Request 2")).press()).index, 1u);
    auto strip = t::get(tree, t::by_id("request-tabs"));
    EXPECT_EQ(strip.node().direction, ui::toolkit::ScrollDirection::Horizontal);
    // The URL input of the active tab sends its text in that tab.
    auto url = t::get(tree, t::by_id("url")).input("https://a.example");
    // The message has two layers: the outer one says which tab, the inner one what changed in it.
    // "tab" refers into "url", so it must be read before "url" is moved into send().
    const auto& tab = std::get<ui::update::Tab>(url);
    EXPECT_EQ(tab.index, 1u);
    EXPECT_EQ(std::get<ui::update::TabMessage::UrlChanged>(tab.message.value).text, "https://a.example");
    send(std::move(url));
    EXPECT_EQ(s.tabs[1].url, "https://a.example");
    // Once a URL is typed, the label shows the method and the host without the scheme.
    EXPECT_TRUE(t::find(ui::views::view(s), t::by_text("POST a.example")));
    EXPECT_TRUE(t::find(ui::views::view(s), t::by_text("No response yet")));
}

TEST_F(AppTest, PagesAndToasts) {
    auto& s = boot();
    s.page = app::Page::Settings;
    auto tree = ui::views::view(s);
    // "Back" looks the same on both pages but sends each page's own message, so its text alone
    // doesn't tell where it leads.
    EXPECT_TRUE(is<ui::update::Settings>(t::get(tree, t::by_text("Back")).press()));
    EXPECT_TRUE(t::find(tree, t::by_text("Reset defaults")));
    EXPECT_TRUE(t::find(tree, t::by_text("Save settings")));
    s.page = app::Page::Environments;
    tree = ui::views::view(s);
    EXPECT_TRUE(is<ui::update::Environment>(t::get(tree, t::by_text("Back")).press()));
    EXPECT_FALSE(t::find(tree, t::by_text("Save settings")));
    // The cookie manager alone: its own header and " Close", no page frame around it.
    s.page = app::Page::CookieManager;
    tree = ui::views::view(s);
    EXPECT_FALSE(t::find(tree, t::by_text("Back")));
    // A page frame around the manager would show the title a second time, so exactly one match is
    // expected.
    EXPECT_EQ(t::find_all(tree, t::by_text("Cookie Manager")).size(), 1u);
    EXPECT_TRUE(is<ui::update::CookieManager>(t::get(tree, t::by_text("Close")).press()));

    s.page = app::Page::Workspace;
    // The toasts get a fixed time and the view is drawn for one second later, so whether they are
    // still shown doesn't depend on how fast the test runs.
    const auto now = std::chrono::steady_clock::now();
    s.notifications.push_at(app::NotificationKind::Success, "first", now);
    s.notifications.push_at(app::NotificationKind::Error, "second", now);
    s.notifications.push_at(app::NotificationKind::Warning, "third", now);
    tree = ui::views::view_at(s, now + 1s);
    auto layer = t::get(tree, t::by_id("notifications"));
    std::vector<std::string> texts;
    // The layer's node is wrapped as a tree of its own, so the search finds the texts of the
    // toasts and not those of the whole window.
    for (const auto& c : t::find_all(ui::views::AppElement(std::make_shared<ui::toolkit::Node>(layer.node())), t::by_kind(ui::toolkit::Kind::Text))) {
        texts.push_back(c.node().text);
        // Cut with "…" at the card's width, the whole text in its tooltip.
        EXPECT_TRUE(c.node().elide) << c.node().text;
    }
    // The toasts keep the order in which they were pushed, whatever their kind; an error does not
    // move ahead of a success.
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
}

// Below 820 there is no panel at all, not a narrow one, so callers have to check the result before
// using it. The widths agree with 34 % of the available width held between 300 and 500: 1000 gives
// 340, while 820 would give 278.8 and 2000 would give 680.
TEST(SidePanel, WidthFollowsTheAvailableWidth) {
    EXPECT_FALSE(ui::views::side_panel_width(819.9f));
    EXPECT_FLOAT_EQ(*ui::views::side_panel_width(820), 300);
    EXPECT_FLOAT_EQ(*ui::views::side_panel_width(1000), 340);
    EXPECT_FLOAT_EQ(*ui::views::side_panel_width(2000), 500);
}

// The response editor is named by what it shows; the editors that appear
// for typing take the keyboard focus.
TEST_F(AppTest, ResponseEditorNameFollowsItsContentAndNewEditorsTakeTheFocus) {
    auto& s = boot();
    corvane_client::models::HttpResponse response;
    // The response is marked Ready while the viewer has no text. The name depends on that text and
    // not on the status: it changes below although the status is still 204.
    response.status = 204;
    s.tabs[0].response = response;
    s.tabs[0].response_state.value = app::ResponseState::Ready{};
    EXPECT_EQ(t::get(ui::views::view(s), t::by_id("response-preview")).name(), "Empty response body");
    s.tabs[0].response_viewer.set_text("{\"ok\": true}");
    EXPECT_EQ(t::get(ui::views::view(s), t::by_id("response-preview")).name(), "Response body");

    s.mode = corvane_client::WorkspaceMode::MockServers;
    // The form is opened through its flag, and its name field asks for the focus, so typing can
    // start without a click.
    s.mock_servers.show_new_server_form = true;
    EXPECT_TRUE(t::get(ui::views::view(s), t::by_id("mock-server-name")).node().autofocus);
}
