// The history panel, environments page, settings page, cookie manager and
// runner panel, headless: what they show for a state and the messages
// their controls send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/testing.hpp"
#include "ui/views/workspace_pages.hpp"

namespace {

namespace ui = corvane_client::ui;
namespace persistence = corvane_client::persistence;
namespace services = corvane_client::services;
namespace models = corvane_client::models;
using ui::views::testing::by_id;
using ui::views::testing::by_text;
using HM = ui::app::HistoryMessage;
using EM = ui::app::EnvironmentMessage;
using SM = ui::app::SettingsMessage;
using CM = ui::app::CookieManagerMessage;
using RM = services::CollectionRunnerMessage;

// Works for the message type of any page. The size is handed to the lookup, so a test can search
// the tree at other window dimensions.
template <class Msg>
bool shows(const ui::toolkit::Element<Msg>& tree, const std::string& text, ui::toolkit::Size size = {1024, 768}) {
    return ui::views::testing::find(tree, by_text(text), size).has_value();
}

// The WCAG contrast ratio of two opaque colours.
double contrast(ui::theme::Color a, ui::theme::Color b) {
    // Channels run from 0 to 1, and alpha is ignored, so a translucent colour must be blended with
    // what lies behind it first. Black against white gives 1.05 / 0.05 = 21, and equal colours
    // give 1. The order of the arguments does not matter, as the lighter one is always put on top.
    auto luminance = [](ui::theme::Color c) {
        auto channel = [](float v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

persistence::HistorySummary summary(std::int32_t id, std::string method, std::optional<std::uint16_t> status,
                                    std::optional<std::int64_t> duration, std::string timestamp) {
    return persistence::HistorySummary{id, std::move(method), "https://api.example.com/" + std::to_string(id), status,
                                       duration, std::move(timestamp), id % 2 == 0, false};
}

}  // namespace

TEST(HistoryPanelView, EmptyStatesDisableClearAndExport) {
    ui::app::HistoryPanelState panel;
    auto tree = ui::views::view_history_panel(panel, true);
    // With no rows there is nothing to clear or export, so both buttons are off.
    EXPECT_FALSE(ui::views::testing::get(tree, by_id("history-clear")).enabled());
    EXPECT_FALSE(ui::views::testing::get(tree, by_id("history-export")).enabled());
    EXPECT_TRUE(shows(tree, "No request history yet"));
    // The search field spans the panel.
    EXPECT_EQ(ui::views::testing::get(tree, by_id("history-search")).node().width.mode, corvane_client::ui::toolkit::Length::Mode::Fill);
    // The list is empty as before, but with a search text the placeholder names the query instead
    // of saying that there is no history.
    panel.search_text = "zzz";
    EXPECT_TRUE(shows(ui::views::view_history_panel(panel, false), "No results for \"zzz\""));
}

TEST(HistoryPanelView, RowsFilterDetailsAndConfirmations) {
    ui::app::HistoryPanelState panel;
    // The second row covers the fallbacks: a missing status shows as "---", and a timestamp that
    // is not a number is shown as stored. The durations lie on both sides of one second, giving
    // "999ms" and "1.5s".
    panel.rows = {summary(1, "GET", 200, 999, "1700000000"), summary(2, "POST", std::nullopt, 1500, "abc")};
    // The filter is in lower case and would exclude the POST row, yet the count below is "2/2".
    // The view lists the rows it is given and does not apply the method filter itself.
    panel.method_filter = "get";
    auto tree = ui::views::view_history_panel(panel, true);
    EXPECT_TRUE(shows(tree, "999ms"));
    EXPECT_TRUE(shows(tree, "1.5s"));
    EXPECT_TRUE(shows(tree, "---"));
    EXPECT_TRUE(shows(tree, "abc"));
    EXPECT_TRUE(shows(tree, "2/2"));
    EXPECT_TRUE(shows(tree, "body"));
    // The highlight ignores case, unlike the toggle below: "get" lights up the GET button.
    EXPECT_TRUE(ui::app::history_filter_active(panel, "GET"));
    // The toggle compares the exact name: "GET" against "get" sets "GET".
    auto filter = ui::views::testing::get(tree, by_text("GET")).press();
    // The same message is applied twice. The first time "get" differs from "GET" and is replaced
    // by it; the second time the names are equal and the filter is cleared.
    ui::app::update_history_view(panel, filter);
    EXPECT_EQ(panel.method_filter, "GET");
    ui::app::update_history_view(panel, filter);
    EXPECT_EQ(panel.method_filter, "");

    // The tree predates the filter updates above, which is fine here because the row's messages
    // carry just its id.
    auto restore = ui::views::testing::get(tree, by_text("POST https://api.example.com/2")).press();
    EXPECT_EQ(std::get<HM::Restore>(restore.value).id, 2);
    // The context menu is a tree of its own and has to be searched separately from the panel.
    auto menu = ui::views::testing::get(tree, by_text("POST https://api.example.com/2")).context_menu();
    EXPECT_EQ(std::get<HM::ShowDetails>(ui::views::testing::get(menu, by_text("View")).press().value).id, 2);
    EXPECT_EQ(std::get<HM::RequestDelete>(ui::views::testing::get(menu, by_text("Delete")).press().value).id, 2);

    panel.pending_delete = 2;
    panel.confirm_clear_all = true;
    tree = ui::views::view_history_panel(panel, true);
    EXPECT_TRUE(shows(tree, "Clear all?"));
    // Clearing everything and deleting one row are confirmed independently, so with both pending
    // there are two buttons. The label starts with a space.
    EXPECT_EQ(ui::views::testing::find_all(tree, by_text(" Yes")).size(), 2u);

    // The stored data is not JSON, so the details fall back to the raw heading.
    persistence::HistoryEntry entry{1, "GET", "u", 404, 20, "1", std::nullopt, std::string("not json")};
    panel.selected_entry = entry;
    tree = ui::views::view_history_panel(panel, true);
    EXPECT_TRUE(shows(tree, "Response data (raw)"));
    EXPECT_TRUE(shows(tree, "  404 Not Found  "));
    models::HttpResponse response;
    response.body = std::string(5000, 'b');
    // 5000 / 1024 = 4.88, shown as 4.9 KB.
    response.size = 5000;
    panel.selected_response = response;
    // Must follow each change of the selected response: it fills the text that the details
    // display. The view only reads that text, so without this call the old one would remain.
    ui::app::set_history_detail_text(panel);
    tree = ui::views::view_history_panel(panel, true);
    EXPECT_TRUE(shows(tree, "Body (4.9 KB)"));
    // The stored body wraps, one long line of compact JSON included.
    auto body = ui::views::testing::get(tree, by_id("history-detail-text"));
    EXPECT_EQ(body.kind(), corvane_client::ui::toolkit::Kind::TextEditor);
    EXPECT_TRUE(body.node().wrap);
    // The text stops at 2000 characters plus "...", while the heading above still gives the size
    // of the whole body.
    EXPECT_EQ(body.node().content->text(), std::string(2000, 'b') + "...");
    // A body stored shorter than it came (written compactly after
    // redaction, or cut) says how much of it was kept.
    response.body = std::string(374, 'c');
    response.size = 497;
    panel.selected_response = response;
    ui::app::set_history_detail_text(panel);
    EXPECT_TRUE(shows(ui::views::view_history_panel(panel, true), "Body (374 of 497 B)"));
}

TEST(HistoryPanelView, Texts) {
    EXPECT_EQ(ui::app::history_duration_text(999), "999ms");
    // Seconds start at exactly 1000 ms, with one decimal.
    EXPECT_EQ(ui::app::history_duration_text(1000), "1.0s");
    EXPECT_EQ(ui::app::history_duration_text(std::nullopt), "N/A");
    // 299 has no reason phrase, so the code stands alone, with the separating space still after
    // it.
    EXPECT_EQ(ui::app::history_status_text(299), "299 ");
    // Exactly 1024 is still shown in bytes here.
    EXPECT_EQ(ui::app::history_body_size_text(1024), "1024 B");
    EXPECT_EQ(ui::app::history_body_size_text(1536), "1.5 KB");
    const struct {
        std::size_t stored, size;
        const char* text;
    } stored[] = {{497, 497, "497 B"}, {374, 497, "374 of 497 B"}, {51200, 122880, "50.0 of 120.0 KB"},
                  {900, 2048, "900 B of 2.0 KB"}, {10, 0, "10 B"}};
    // Equal sizes are shown once. Different sizes in the same unit share it, as 51200 and 122880
    // bytes give "50.0 of 120.0 KB"; otherwise each has its own. A size of 0 leaves the stored
    // length alone.
    for (const auto& c : stored) EXPECT_EQ(ui::app::history_stored_size_text(c.stored, c.size), c.text) << c.stored;
    EXPECT_EQ(ui::app::history_time_text("abc"), "abc");
    EXPECT_EQ(ui::app::history_time_text("").size(), 0u);
    // Only the length is compared, since the date and hour can depend on the time zone.
    EXPECT_EQ(ui::app::history_time_text("0").size(), 16u);  // "YYYY-MM-DD HH:MM"
}

TEST(EnvironmentsView, EmptyStateEditorButtonsAndLayout) {
    ui::app::EnvironmentEditorState editor = ui::app::new_environment_editor({});
    auto tree = ui::views::view_environments(editor, true, 1000);
    EXPECT_TRUE(shows(tree, "No environments yet"));
    // The name field starts out blank, which is what keeps Create disabled.
    EXPECT_FALSE(ui::views::testing::get(tree, by_text("Create")).enabled());

    // The last member names the secret variables. It lists "a" but not "b", so below the value in
    // row 0 is masked and the one in row 1 is not.
    persistence::Environment dev{3, "Dev", {{"a", "1"}, {"b", "2"}}, std::nullopt, {"a"}};
    editor = ui::app::new_environment_editor({dev});
    // Spaces around the name do not prevent creating; a name of spaces only is refused, as the
    // Save check at the end shows.
    editor.new_environment_name = " x ";
    tree = ui::views::view_environments(editor, true, 1000);
    EXPECT_TRUE(shows(tree, "No environment selected"));
    EXPECT_TRUE(std::holds_alternative<EM::CreateEnvironment>(ui::views::testing::get(tree, by_id("new-environment-name")).submit().value));
    auto pick = ui::views::testing::get(tree, by_id("saved-environments")).select(0);
    // The message goes through the real update function, so the test covers the whole round:
    // control, message, new state, new tree.
    ui::app::update_environments_view(editor, pick);
    tree = ui::views::view_environments(editor, false, 700);
    EXPECT_TRUE(shows(tree, "Edit environment"));
    EXPECT_TRUE(ui::views::testing::get(tree, by_id("env-var-value-0")).node().secure);
    EXPECT_FALSE(ui::views::testing::get(tree, by_id("env-var-value-1")).node().secure);
    // The first press deletes nothing. It replaces the button by a confirmation, and only that one
    // sends the message with the id, 3.
    ui::app::update_environments_view(editor, ui::views::testing::get(tree, by_text("Delete")).press());
    tree = ui::views::view_environments(editor, false, 700);
    EXPECT_EQ(std::get<EM::ConfirmDelete>(ui::views::testing::get(tree, by_text("Confirm delete")).press().value).id, 3);
    ui::app::update_environments_view(editor, ui::views::testing::get(tree, by_text("Cancel")).press());
    // Cancelling brings the first button back, so the confirmation must be asked for again.
    EXPECT_TRUE(shows(ui::views::view_environments(editor, false, 700), "Delete"));
    ui::app::update_environments_view(editor, EM{EM::NameChanged{"  "}});
    EXPECT_FALSE(ui::views::testing::get(ui::views::view_environments(editor, false, 700), by_text("Save")).enabled());
}

TEST(SettingsView, WarningStripAndControls) {
    ui::app::SettingsForm form;
    auto tree = ui::views::view_settings(form, true, 1059);
    EXPECT_FALSE(ui::views::testing::find(tree, by_id("tls-warning")));
    EXPECT_TRUE(ui::views::testing::get(tree, by_text("Verify TLS certificates")).kind() == ui::toolkit::Kind::Toggler);
    // Verification is on in a fresh form, so there is no warning before this step, and switching
    // it off is what brings the strip up.
    ui::app::update_settings_form(form, ui::views::testing::get(tree, by_text("Verify TLS certificates")).toggle(false));
    tree = ui::views::view_settings(form, true, 1060);
    EXPECT_TRUE(ui::views::testing::styled_like(ui::views::testing::get(tree, by_id("tls-warning")).node(), ui::theme::warning_banner_style));
    EXPECT_TRUE(shows(tree, "Certificate verification is disabled. Connections may be intercepted."));
    auto typed = ui::views::testing::get(tree, by_id("settings-timeout")).input("45");
    EXPECT_EQ(std::get<SM::TimeoutChanged>(typed.value).text, "45");
    EXPECT_TRUE(ui::views::testing::get(tree, by_id("settings-proxy-password")).node().secure);
    EXPECT_TRUE(std::holds_alternative<SM::ClearKeychainSecrets>(
        ui::views::testing::get(tree, by_text("Clear keychain secrets")).press().value));
    form.timeout_text = "abc";
    // Text that is not a number stays in the field as typed, so the user can correct it.
    EXPECT_EQ(ui::views::testing::get(ui::views::view_settings(form, false, 800), by_id("settings-timeout")).node().text, "abc");
}

TEST(CookieManagerView, DomainsCookiesAndRowForms) {
    ui::app::CookieManagerState state;
    // With an empty state both halves of the page show a placeholder: one for the missing domains,
    // one for the missing selection.
    auto tree = ui::views::view_cookie_manager(state, true);
    EXPECT_TRUE(shows(tree, "No cookies stored"));
    EXPECT_TRUE(shows(tree, "Select a domain to view cookies"));
    state.domains = {{"example.com", 2}, {"other.org", 1}};
    state.total_cookies = 3;
    state.selected_domain = "example.com";
    // The two cookies differ in each attribute checked below: HttpOnly comes from "sid", while
    // "SS:Strict" and "Path: /app" come from "theme".
    state.cookies = {ui::app::CookieRow{"sid", "abc", "example.com", "/", "Lax", std::nullopt, true, true},
                     ui::app::CookieRow{"theme", "dark", "example.com", "/app", "Strict", std::nullopt, false, false}};
    tree = ui::views::view_cookie_manager(state, false);
    EXPECT_TRUE(shows(tree, "example.com (2)"));
    EXPECT_TRUE(shows(tree, "3 total cookies"));
    EXPECT_TRUE(shows(tree, "HttpOnly"));
    EXPECT_TRUE(shows(tree, "SS:Strict"));
    EXPECT_TRUE(shows(tree, "Path: /app"));
    auto edit = ui::views::testing::find_all(tree, by_text("Edit value"));
    // ASSERT, because the first element is pressed next.
    ASSERT_EQ(edit.size(), 2u);
    (void)ui::app::update_cookie_manager(state, edit[0].press());
    (void)ui::app::update_cookie_manager(state, CM{CM::AskDeleteCookie{{"example.com", "theme", "/app"}}});
    tree = ui::views::view_cookie_manager(state, false);
    // The edit form of "sid" and the delete question for "theme" are open together; opening the
    // second does not close the first.
    EXPECT_TRUE(ui::views::testing::find(tree, by_id("cookie-value")));
    EXPECT_TRUE(shows(tree, "Delete?"));
    auto yes = ui::views::testing::get(tree, by_text("Yes")).press();
    // A cookie is identified by domain, name and path together, and the confirmed message must
    // name the one that was asked about, not the one being edited.
    EXPECT_EQ(std::get<CM::DeleteCookie>(yes.value).key.name, "theme");
    state.cookie_search_text = "ZZZ";
    // The state still holds two domains. The search matches neither, and the page then shows the
    // same text as for an empty store.
    EXPECT_TRUE(shows(ui::views::view_cookie_manager(state, false), "No cookies stored"));
}

// The domain rows take the palette's text colour: legible on the page in
// the dark theme (the default) and the light one, selected or not.
TEST(CookieManagerView, DomainRowsAreLegibleInBothThemes) {
    ui::app::CookieManagerState state;
    state.domains = {{"example.com", 2}, {"other.org", 1}};
    state.selected_domain = "example.com";
    for (bool dark : {true, false}) {
        const auto tree = ui::views::view_cookie_manager(state, dark);
        const auto& theme = ui::theme::Theme::of(dark);
        const auto page = ui::theme::app_palette(dark).background;
        for (const char* domain : {"example.com", "other.org"}) {
            // The row's own style function is taken from the tree, so the colours tested are those
            // it is drawn with. std::get throws if the row has another kind of style.
            const auto& style = std::get<ui::theme::ButtonStyleFn>(ui::views::testing::get(tree, by_text(domain)).node().style);
            for (auto status : {ui::theme::ButtonStatus::Active, ui::theme::ButtonStatus::Hovered}) {
                const auto look = style(theme, status);
                // A highlight may be translucent, so its opaque colour is blended over the page by
                // its alpha before the contrast is taken. Without a background the text lies
                // directly on the page.
                const auto behind = look.background ? ui::theme::mix(page, look.background->with_alpha(1), look.background->a) : page;
                // 4.5 is the WCAG AA minimum for text of normal size.
                EXPECT_GE(contrast(look.text_color, behind), 4.5) << domain << (dark ? " dark" : " light");
            }
        }
    }
}

TEST(RunnerPanelView, LinesProgressAndSummary) {
    services::CollectionRunState run;
    run.collection_name = "Shop";
    // Three requests in three different states, once the fields below are set: the first has
    // finished, the second is running and the third is waiting.
    for (int i = 0; i < 3; ++i) {
        persistence::CollectionRequest r;
        r.id = i;
        r.name = "req" + std::to_string(i);
        r.method = "GET";
        run.requests.push_back(r);
    }
    run.total = 3;
    // A result without a status is a request that got no response: its line shows "ERR", the 4 ms
    // and the error text.
    run.results.push_back(services::CollectionRunResult{"req0", "GET", "u", std::nullopt, 4, "connection refused", false, 0});
    run.failed = 1;
    run.current_index = 1;
    auto tree = ui::views::view_runner_panel(run, true);
    EXPECT_TRUE(shows(tree, "Collection Runner: Shop"));
    // One result out of three requests. The running one is not counted yet.
    EXPECT_TRUE(shows(tree, "1/3"));
    EXPECT_TRUE(shows(tree, "ERR"));
    EXPECT_TRUE(shows(tree, "4ms"));
    EXPECT_TRUE(shows(tree, "connection refused"));
    // The line at current_index shows "..." and the one after it "---".
    EXPECT_TRUE(shows(tree, "..."));
    EXPECT_TRUE(shows(tree, "---"));
    EXPECT_TRUE(ui::views::testing::get(tree, by_text("Stop")).enabled());
    EXPECT_TRUE(std::holds_alternative<RM::SetDelay>(ui::views::testing::get(tree, by_id("runner-delay")).input("250").value));

    // A stopped run keeps its results and current_index; these two flags alone change how the
    // remaining lines are shown.
    run.running = false;
    run.stopped = true;
    tree = ui::views::view_runner_panel(run, true);
    EXPECT_FALSE(ui::views::testing::get(tree, by_text("Stop")).enabled());
    // Two of the three requests have no result, the one that was running included, and both are
    // now marked as skipped.
    EXPECT_EQ(ui::views::testing::find_all(tree, by_text("Skip")).size(), 2u);
    // Skipped requests stay in the total but count as neither passed nor failed, so the numbers
    // need not add up.
    EXPECT_TRUE(shows(tree, "Total: 3  Passed: 0  Failed: 1"));
    EXPECT_TRUE(std::holds_alternative<RM::Close>(ui::views::testing::get(tree, by_text("Close")).press().value));
}
