// Boot and update of the window's state, headless: a database file of the
// test's own, tasks run against a memory platform.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "persistence/database_cookies.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/window_maintenance.hpp"
#include "ui/app/cookies.hpp"
#include "ui/menu/menu.hpp"
#include "ui/recipes/shortcuts.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace t = corvane_client::ui::views::testing;
namespace fs = std::filesystem;
namespace persistence = corvane_client::persistence;
using Clock = std::chrono::steady_clock;
namespace cookie = corvane_client::cookie;
using corvane_test::AppTest;
using namespace std::chrono_literals;

namespace {

// The texts of the toasts in queue order, oldest first, so that a test can compare the whole queue
// at once.
std::vector<std::string> toast_texts(const app::AppState& s) {
    std::vector<std::string> out;
    for (const auto& n : s.notifications.items()) out.push_back(n.text);
    return out;
}

// Each URL is followed by a comma, so the string shows the number of tabs and their order even
// when a URL is empty.
std::string tab_urls(const app::AppState& s) {
    std::string out;
    for (const auto& t : s.tabs) out += t.url + ",";
    return out;
}

// The path is fixed to "/" because the delete and edit messages below find a cookie by domain,
// name and path together.
cookie::Cookie make_cookie(std::string domain, std::string name, std::string value) {
    cookie::Cookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.value = std::move(value);
    c.path = "/";
    return c;
}

// Inserts straight into the shared jar, under its lock, and past update. The table and the tabs'
// counts therefore know nothing of the cookie until something saves the jar.
void put_cookie(app::AppState& s, cookie::Cookie c) {
    auto guard = s.cookie_jar->lock();
    cookie::cookie_jar_insert(*guard, std::move(c));
}

}  // namespace

TEST_F(AppTest, BootReadsThemeAndAiButtonSettingsExactly) {
    struct Case {
        std::optional<std::string> theme;
        std::optional<std::string> ai_button;
        bool dark;
        bool ai;
    };
    // Only the exact words "light" and "false" switch away from the defaults, a dark theme and a
    // shown button. "Light", "False" and "0" are ignored, just as a missing setting is.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, true}, {"light", "false", false, false}, {"Light", "False", true, true},
        {"dark", "0", true, true},
    };
    for (const auto& c : cases) {
        // Each case gets an empty database; otherwise a setting stored by the row before would
        // still be there when this row leaves it out.
        fs::remove(db_file());
        {
            // The inner block closes this connection before boot opens the same file.
            auto db = persistence::open_database(db_file());
            ASSERT_TRUE(db);
            ASSERT_TRUE(persistence::init_schema(*db));
            if (c.theme) { ASSERT_TRUE(persistence::set_setting(*db, "theme", *c.theme)); }
            if (c.ai_button) { ASSERT_TRUE(persistence::set_setting(*db, "show_ai_button", *c.ai_button)); }
        }
        auto& s = boot();
        EXPECT_EQ(s.dark_mode, c.dark) << c.theme.value_or("(none)");
        EXPECT_EQ(s.show_ai_button, c.ai) << c.ai_button.value_or("(none)");
        EXPECT_EQ(s.settings_form.show_ai_button, c.ai);
        // A path in the state means the file was opened; after the in-memory fallback, tested
        // further down, there is none.
        EXPECT_EQ(s.db_path, db_file());
        EXPECT_TRUE(s.notifications.empty());
        ASSERT_EQ(s.tabs.size(), 1u);
        EXPECT_EQ(s.graphql_tab.query_editor.text(), std::string(app::kGraphqlExampleQuery));
        EXPECT_EQ(s.page, app::Page::Workspace);
    }
}

TEST_F(AppTest, BootScrubsHistoryCredentialsOnceAndFallsBackToMemory) {
    {
        // The row goes in as plain SQL before the first boot, so the credentials really are in the
        // file when boot reads it.
        auto db = persistence::open_database(db_file());
        ASSERT_TRUE(db);
        ASSERT_TRUE(persistence::init_schema(*db));
        ASSERT_TRUE(db->execute(
            "INSERT INTO request_history (method, url, status, duration_ms, timestamp, request_data, response_data) "
            "VALUES ('GET', 'https://x', 200, 1, '1', ?1, NULL)",
            std::string(R"({"headers":[["Authorization","Bearer s3cret"]],"password":"hunter2"})")));
    }
    auto& s = boot();
    auto stored = persistence::query_one(
        s.db, "SELECT request_data FROM request_history", [](persistence::RowReader& r) { return r.text(0); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("hunter2"), std::string::npos) << *stored;
    // The flag stored in the database records that the scrub is done. The history row itself
    // stays; only its contents were changed.
    EXPECT_EQ(persistence::get_setting(s.db, persistence::kHistoryRedactedFlag), "true");
    EXPECT_EQ(s.history_panel.rows.size(), 1u);

    // A data folder that cannot be had: the in-memory database and its notice.
    app::ShellContext broken{[] { return corvane_client::AppResult<fs::path>(corvane_client::err(corvane_client::AppError::io("no data folder"))); }, {}, store_};
    app::AppState memory = app::boot_app(broken);
    // The missing path is what tells the fallback apart, since the database is open and usable in
    // both cases.
    EXPECT_FALSE(memory.db_path);
    EXPECT_TRUE(memory.db.is_open());
    EXPECT_EQ(toast_texts(memory), std::vector<std::string>{std::string(persistence::kMemoryFallbackNotice)});
    EXPECT_EQ(memory.notifications.items()[0].kind, app::NotificationKind::Error);
}

// When the shared HTTP client cannot be built, boot builds it once more
// without any proxy, the system's included, instead of ending the program.
TEST_F(AppTest, BootBuildsTheHttpClientAgainWithoutTheSystemProxy) {
    namespace http = corvane_client::http_client;
    // Records the system proxy choice of each attempt, so the last check covers the number of
    // attempts and their order.
    std::vector<http::SystemProxy> asked;
    app::ShellContext ctx = context();
    ctx.build_http_client = [&](const corvane_client::models::RequestConfig& config, http::SystemProxy system_proxy)
        -> corvane_client::AppResult<http::HttpClient> {
        asked.push_back(system_proxy);
        // The config names no proxy in either attempt, which leaves the system's proxy as the one
        // thing the second attempt can drop.
        EXPECT_FALSE(config.proxy || config.proxy_url);
        // The first attempt fails by design; the second reaches the real builder, so the client
        // that boot ends up with is a valid one.
        if (system_proxy == http::SystemProxy::Use)
            return corvane_client::err(corvane_client::AppError::http("invalid system proxy"));
        return http::build_http_client(config, system_proxy);
    };
    app::AppState s = app::boot_app(ctx);
    EXPECT_TRUE(s.http_client.valid());
    EXPECT_EQ(asked, (std::vector<http::SystemProxy>{http::SystemProxy::Use, http::SystemProxy::Ignore}));
}

TEST_F(AppTest, NewCloseSwitchTabsKeepTheActiveTabInRange) {
    auto& s = boot();
    // The environment is put into the state directly, with id 7 and a base URL that a new tab can
    // be recognised by.
    s.environments.push_back(persistence::Environment{7, "dev", {}, std::string("https://dev.example"), {}});
    send(ui::update::SelectEnvironment{7});
    ASSERT_TRUE(s.selected_environment);
    send(ui::update::NewTab{});
    // An unknown id clears the selection instead of keeping the old one. That is why the second
    // new tab below opens with the default URL and the first with the environment's.
    send(ui::update::SelectEnvironment{99});  // no such id: none selected
    EXPECT_FALSE(s.selected_environment);
    send(ui::update::NewTab{});
    ASSERT_EQ(s.tabs.size(), 3u);
    // A new tab is added at the end and becomes the active one.
    EXPECT_EQ(s.active_tab, 2u);
    EXPECT_EQ(s.tabs[1].url, "https://dev.example");
    EXPECT_EQ(s.tabs[2].url, std::string(app::kDefaultTabUrl));
    // The strip keeps the active tab's chip in view.
    EXPECT_EQ(t::get(ui::views::view(s), t::by_id("request-tabs")).node().keep_in_view, ui::views::request_tab_chip_id(s.tabs[2]));
    send(ui::update::PreviousTab{});
    EXPECT_EQ(t::get(ui::views::view(s), t::by_id("request-tabs")).node().keep_in_view, ui::views::request_tab_chip_id(s.tabs[1]));

    // One-letter URLs make the order of the tabs readable in the comparisons that follow.
    s.tabs[0].url = "A";
    s.tabs[1].url = "B";
    s.tabs[2].url = "C";
    // B active, close A: C becomes active at index 1.
    send(ui::update::SelectTab{1});
    send(ui::update::CloseTab{0});
    EXPECT_EQ(tab_urls(s), "B,C,");
    EXPECT_EQ(s.active_tab, 1u);
    send(ui::update::SelectTab{2});  // out of range: nothing
    EXPECT_EQ(s.active_tab, 1u);
    // Switching wraps around: with two tabs, the one after index 1 is 0, and the one before 0 is
    // 1.
    send(ui::update::NextTab{});
    EXPECT_EQ(s.active_tab, 0u);
    send(ui::update::PreviousTab{});
    EXPECT_EQ(s.active_tab, 1u);
    // The active tab is the last of two, so index 1 no longer exists once it is closed and the
    // active index moves to 0.
    send(ui::update::CloseActiveTab{});
    EXPECT_EQ(tab_urls(s), "B,");
    EXPECT_EQ(s.active_tab, 0u);
    send(ui::update::CloseActiveTab{});  // the last tab stays
    send(ui::update::CloseTab{0});
    EXPECT_EQ(s.tabs.size(), 1u);
}

TEST_F(AppTest, LateResultsAreRoutedByRequestIdAndStreamEntriesFollowClosedTabs) {
    auto& s = boot();
    send(ui::update::NewTab{});
    send(ui::update::NewTab{});
    // Tab 2 carries request 9, and its stream entry is filed under the same index. Entry 0 has no
    // slot, which is enough here because only its place in the map is looked at.
    s.tabs[2].active_request_id = 9;
    s.response_streams[2] = app::ResponseStreamEntry{9, std::make_shared<app::SharedSlot<corvane_client::http_client::ResponseStreamReceiver>>()};
    s.response_streams[0] = app::ResponseStreamEntry{4, nullptr};
    send(ui::update::CloseTab{1});
    // Closing tab 1 must shift the entries along with the tabs: 2 becomes 1 and 0 stays. An entry
    // left at 2 would point past the last tab.
    ASSERT_EQ(s.response_streams.size(), 2u);
    EXPECT_EQ(s.response_streams.at(1).request_id, 9u);  // moved down with its tab
    EXPECT_EQ(s.response_streams.at(0).request_id, 4u);

    // A result for an id no tab holds is dropped; the stream's Finished for
    // the current id removes the entry and ends the send.
    send(ui::update::TabById{77, ui::update::TabMessage{ui::update::TabMessage::UrlChanged{"changed"}}});
    EXPECT_EQ(s.tabs[1].url, std::string(app::kDefaultTabUrl));
    // The message names request 9, not an index, so it finds its tab although that tab has moved
    // from 2 to 1 since the send.
    send(ui::update::TabById{9, ui::update::TabMessage{ui::update::TabMessage::UrlChanged{"routed"}}});
    EXPECT_EQ(s.tabs[1].url, "routed");
    using Event = corvane_client::http_client::ResponseStreamEvent;
    // Request 8 matches no entry, so its Finished must not end the stream of another request.
    send(ui::update::ResponseStream{8, Event{Event::Finished{}}});
    EXPECT_EQ(s.response_streams.size(), 2u);
    send(ui::update::ResponseStream{9, Event{Event::Finished{}}});
    EXPECT_EQ(s.response_streams.size(), 1u);
    // Clearing the id also ends the routing: a later result for 9 finds no tab.
    EXPECT_FALSE(s.tabs[1].active_request_id);
}

TEST_F(AppTest, ThemeEscapeQuitAndPageSwitches) {
    auto& s = boot();
    send(ui::update::ToggleTheme{});
    EXPECT_FALSE(s.dark_mode);
    // The theme is written to the database at once, not when the program ends.
    EXPECT_EQ(persistence::get_setting(s.db, "theme"), "light");
    // Another program (the command line) writes the same file meanwhile.
    {
        // A second connection to the same file, closed again at the end of the block.
        auto other = persistence::open_database(db_file());
        ASSERT_TRUE(other);
        ASSERT_TRUE(persistence::set_setting(*other, "written_by_other", "yes"));
    }
    send(ui::update::ToggleTheme{});
    EXPECT_EQ(persistence::get_setting(s.db, "theme"), "dark");
    // The toggle writes just its own setting. Saving the whole set from memory would have lost the
    // other program's row.
    EXPECT_EQ(persistence::get_setting(s.db, "written_by_other"), "yes");

    // Three things are open together, and each Escape closes one: first the popover, then the find
    // bar, then the side panel. The checks between the presses pin that order.
    s.show_env_popover = true;
    s.tabs[0].find.open = true;
    s.tabs[0].side_panel_open = true;
    send(ui::update::Escape{});
    EXPECT_FALSE(s.show_env_popover);
    EXPECT_TRUE(s.tabs[0].find.open);
    send(ui::update::Escape{});
    EXPECT_FALSE(s.tabs[0].find.open);
    EXPECT_TRUE(s.tabs[0].side_panel_open);
    send(ui::update::Escape{});
    EXPECT_FALSE(s.tabs[0].side_panel_open);

    send(ui::update::Quit{});  // before the window opened: nothing
    send(ui::update::WindowOpened{1});
    send(ui::update::WindowOpened{2});  // a later id is ignored
    EXPECT_EQ(s.main_window, 1u);
    send(ui::update::Quit{});
    // Closing the window runs as a task, so the test waits for the platform to report it.
    ASSERT_TRUE(settle([&] { return !platform.closed_windows().empty(); }));
    // Exactly one entry, for window 1: the Quit sent before a window was known closed nothing, and
    // the later id 2 did not replace the first.
    EXPECT_EQ(platform.closed_windows(), std::vector<corvane_client::ui::toolkit::WindowId>{1});

    send(ui::update::ToggleEnvironments{});
    EXPECT_EQ(s.page, app::Page::Environments);
    // The cookie manager opens from the environments page as well, but toggling it off leads to
    // the workspace and not back to environments.
    send(ui::update::ToggleCookieManager{});
    EXPECT_EQ(s.page, app::Page::CookieManager);
    send(ui::update::ToggleEnvironments{});  // from the cookie manager: stays
    EXPECT_EQ(s.page, app::Page::CookieManager);
    send(ui::update::ToggleCookieManager{});
    EXPECT_EQ(s.page, app::Page::Workspace);
    send(ui::update::ShowPage{app::Page::Settings});
    send(ui::update::Settings{app::SettingsMessage{app::SettingsMessage::Back{}}});
    EXPECT_EQ(s.page, app::Page::Workspace);
    send(ui::update::ImportCurl{});
    EXPECT_TRUE(s.tabs[0].side_panel_open);
    EXPECT_TRUE(s.tabs[0].curl_mode);
}

TEST_F(AppTest, NotificationsOfUpdateExpireBeforeEachMessage) {
    auto& s = boot();
    // A Success toast lasts 3 s and this one is dated 10 s back, so it is already due when the
    // first message arrives.
    s.notifications.push_at(app::NotificationKind::Success, "old", Clock::now() - 10s);
    // A cancelled export adds no toast, which is why the list below starts with the second export
    // message.
    send(ui::update::HistoryExported{std::string("Export cancelled")});
    send(ui::update::HistoryExported{std::string("Exported 3 entries to /tmp/failed.json")});
    send(ui::update::HistoryExported{std::string("Exported 3 entries to /tmp/h.json")});
    send(ui::update::EnvFileExported{std::string(12, 'x')});
    // Zero cleared entries is a success and is still announced with its count.
    send(ui::update::KeychainCleared{corvane_client::Result<std::uint32_t, corvane_client::AppError>(0u)});
    send(ui::update::About{});
    EXPECT_EQ(toast_texts(s), (std::vector<std::string>{"Exported 3 entries to /tmp/failed.json",
                                                        "Exported 3 entries to /tmp/h.json",
                                                        "Exported .env file (12 bytes)", "Cleared 0 keychain entries",
                                                        "Corvane Client v0.7.0"}));
    EXPECT_EQ(s.notifications.items()[0].kind, app::NotificationKind::Warning);
    EXPECT_EQ(s.notifications.items()[1].kind, app::NotificationKind::Success);
    EXPECT_EQ(s.notifications.items()[4].kind, app::NotificationKind::Info);

    // With no OAuth 2.0 request or history row, clearing the keychain clears 0.
    send(ui::update::ClearKeychainSecrets{});
    // The About toast is last at this point, so the earlier toast with this same text cannot
    // satisfy the wait.
    ASSERT_TRUE(settle([&] { return s.notifications.items().back().text == "Cleared 0 keychain entries"; }));
}

TEST_F(AppTest, CookieActionsChangeJarDatabaseAndTabs) {
    auto& s = boot();
    send(ui::update::NewTab{});
    // Three cookies over two domains, so that the cookie count and the domain count differ and
    // cannot be mixed up.
    put_cookie(s, make_cookie("a.example", "one", "1"));
    put_cookie(s, make_cookie("a.example", "two", "2"));
    put_cookie(s, make_cookie("b.example", "three", "3"));
    // Saves the jar to the table and refreshes the cookie figures of the tabs.
    app::persist_response_cookies(s);
    EXPECT_EQ(s.tabs[1].cookie_rows.size(), 3u);  // the active tab carries the rows
    EXPECT_TRUE(s.tabs[0].cookie_rows.empty());    // the others only the counts
    EXPECT_EQ(s.tabs[0].cookie_count, 3u);
    EXPECT_EQ(s.tabs[0].cookie_domain_count, 2u);
    send(ui::update::SelectTab{0});
    // Switching tabs moves the rows: the newly active tab gets them and the one left behind gives
    // them up.
    EXPECT_EQ(s.tabs[0].cookie_rows.size(), 3u);
    EXPECT_TRUE(s.tabs[1].cookie_rows.empty());

    send(ui::update::DeleteCookie{"a.example", "one", "/"});
    send(ui::update::SaveCookieEdit{"a.example", "two", "/", "22"});
    send(ui::update::SaveCookieEdit{"a.example", "missing", "/", "x"});  // unknown: the jar is unchanged
    // Read from the table and not from the jar, so this proves that the delete and the edit were
    // stored too.
    auto stored = persistence::load_cookies(s.db);
    ASSERT_TRUE(stored);
    const auto a = cookie::cookie_jar_domain_cookies(*stored, "a.example");
    // Of the two cookies of this domain, "one" was deleted and "two" stays with its new value; the
    // edit of "missing" did not create a cookie.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].value, "22");
    EXPECT_EQ(s.tabs[0].cookie_count, 2u);

    send(ui::update::CookieManager{app::CookieManagerMessage{app::CookieManagerMessage::ClearDomainCookies{"b.example"}}});
    EXPECT_EQ(s.notifications.items().back().text, "Cookies for b.example cleared");
    send(ui::update::CookieFileLoaded{std::string(R"({"not": "a cookie list"})")});
    EXPECT_EQ(s.notifications.items().back().text, "Failed to parse cookie file");
    // One cookie is left after b.example was cleared, and the JSON object, which is no cookie
    // list, changed nothing.
    EXPECT_EQ(s.tabs[0].cookie_count, 1u);
    // A line in the Netscape format: domain, subdomain flag, path, secure flag, expiry, name and
    // value, split by tabs. An import adds to the jar, so the count goes from 1 to 2.
    send(ui::update::CookieFileLoaded{std::string("c.example\tFALSE\t/\tTRUE\t0\tsid\tabc\n")});
    EXPECT_EQ(s.notifications.items().back().text, "Cookies imported successfully");
    EXPECT_EQ(s.tabs[0].cookie_count, 2u);

    send(ui::update::ClearCookies{});
    EXPECT_EQ(s.notifications.items().back().text, "Cookies cleared");
    // Clearing reaches the inactive tab too, whose count would otherwise stay at 2.
    for (const auto& tab : s.tabs) {
        EXPECT_EQ(tab.cookie_count, 0u);
        EXPECT_TRUE(tab.cookie_rows.empty());
    }
    stored = persistence::load_cookies(s.db);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->domains.empty());

    // Export: the save dialog's answer gets the Netscape file; cancelling
    // shows nothing.
    put_cookie(s, make_cookie("d.example", "k", "v"));
    const auto target = db_file().parent_path() / "cookies.txt";
    // The answer has to be queued before the export is sent, because the save dialog takes it from
    // the platform's queue.
    platform.queue_answer(target);
    send(ui::update::ExportCookies{});
    ASSERT_TRUE(settle([&] { return s.notifications.items().back().text == "Exported"; }));
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // This cookie was put into the jar after the table was emptied and has not been saved since,
    // so finding it shows that the export reads the jar.
    EXPECT_NE(text.find("d.example"), std::string::npos);
    EXPECT_EQ(platform.asked().back().default_name, "cookies.txt");
    const auto before = s.notifications.size();
    send(ui::update::ExportCookies{});  // no answer queued: cancelled
    // A cancelled export gives no signal to wait for, so the test lets a fixed time pass and then
    // checks that no toast came.
    settle_for(100ms);
    EXPECT_EQ(s.notifications.size(), before);
}

TEST_F(AppTest, CookieFilesAreWrittenOwnerOnlyAndNonUtf8FilesRefused) {
    auto& s = boot();
    put_cookie(s, make_cookie("d.example", "session", "v"));
    app::persist_response_cookies(s);

    // The export holds session cookies: owner-only, also over an existing
    // file that others could read.
    const auto target = db_file().parent_path() / "cookies.txt";
    // The temporary stream closes at the end of the statement, so the file exists before its
    // permissions are changed.
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms(0644));
    platform.queue_answer(target);
    send(ui::update::ExportCookies{});
    // The queue is empty at first, and calling back() on an empty container is undefined, hence
    // the check in front.
    ASSERT_TRUE(settle([&] { return !s.notifications.empty() && s.notifications.items().back().text == "Exported"; }));
    // The mask keeps only the read, write and execute bits, which must now be 0600. The file began
    // as 0644, so keeping an existing file's mode would fail here.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A file whose bytes are not UTF-8 is refused by name; neither the jar
    // nor the table gets anything of it.
    const auto bad = db_file().parent_path() / "latin1.txt";
    // The line is a complete cookie record except for the byte e9, an accented letter in Latin-1
    // that cannot stand before a newline in UTF-8. The encoding is thus the only reason to refuse
    // it.
    std::ofstream(bad, std::ios::binary) << "e.example\tFALSE\t/\tFALSE\t0\tsid\tcaf\xe9\n";
    platform.queue_answer(bad);
    send(ui::update::ImportCookies{});
    const std::string refused = "Failed to read cookie file " + bad.string() + ": the file is not valid UTF-8";
    ASSERT_TRUE(settle([&] { return corvane_test::has_toast(s, refused); })) << corvane_test::toasts(s);
    EXPECT_EQ(s.notifications.items().back().kind, app::NotificationKind::Error);
    // The one cookie is still d.example's, from the start of the test.
    EXPECT_EQ(s.tabs[0].cookie_count, 1u);
    auto stored = persistence::load_cookies(s.db);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->domains.contains("e.example"));
    EXPECT_EQ(stored->domains.size(), 1u);
}

TEST_F(AppTest, AiStreamIsAttachedForItsGenerationAndEndsWithItsLastEvent) {
    namespace ai = corvane_client::ai;
    auto& s = boot();
    // Stands for an answer in progress; stream messages count only when they carry this number.
    s.ai.stream.generation = 4;
    // Makes a holder with a fresh receiver. The sending end is dropped on return, as the events
    // below are sent by hand as messages.
    auto holder_of = [] {
        auto [sender, receiver] = ai::providers::make_ai_stream();
        return std::make_shared<ai::AiStreamHolder>(std::move(receiver));
    };
    // A stream started for an answer that was replaced meanwhile is closed.
    auto stale = holder_of();
    send(ui::update::AiStreamStarted{ai::AiStreamStarted{3, stale}});
    EXPECT_EQ(s.ai.stream.holder, nullptr);
    // The test still owns the holder, so the empty take shows that the receiver was removed from
    // it and not merely left unused.
    EXPECT_FALSE(stale->take().has_value());

    auto current = holder_of();
    send(ui::update::AiStreamStarted{ai::AiStreamStarted{4, current}});
    EXPECT_EQ(s.ai.stream.holder, current);
    // Text is not a last event, so the stream stays attached.
    send(ui::update::AiStreamEvent{4, ai::AiMessage{ai::msg::StreamText{"partial"}}});
    EXPECT_EQ(s.ai.stream.holder, current);
    send(ui::update::AiStreamEvent{3, ai::AiMessage{ai::msg::StreamFinished{}}});  // of an older answer
    EXPECT_EQ(s.ai.stream.holder, current);
    EXPECT_EQ(s.ai.stream.generation, 4u);
    // An error ends the stream just as a finish would. The generation moves from 4 to 5, so events
    // still on their way with number 4 no longer match.
    send(ui::update::AiStreamEvent{4, ai::AiMessage{ai::msg::StreamError{"Stream timed out"}}});
    EXPECT_EQ(s.ai.stream.holder, nullptr);
    EXPECT_EQ(s.ai.stream.generation, 5u);  // nothing of that stream is taken any more
}

TEST_F(AppTest, TickSavesCookiesEveryThreeHundredthTime) {
    auto& s = boot();
    // The cookie goes into the jar alone, so only a save made by the tick can bring it to the
    // table.
    put_cookie(s, make_cookie("a.example", "one", "1"));
    for (int i = 0; i < 299; ++i) send(ui::update::Tick{});
    EXPECT_EQ(s.tick_count, 299u);
    EXPECT_TRUE(persistence::load_cookies(s.db)->domains.empty());
    // The 300th tick saves and sets the counter back to 0, which starts the next round of 300.
    send(ui::update::Tick{});
    EXPECT_EQ(s.tick_count, 0u);
    EXPECT_EQ(persistence::load_cookies(s.db)->domains.size(), 1u);
}

TEST(Shortcuts, KeysGiveTheirMessages) {
    using K = corvane_client::ui::toolkit::NamedKey;
    struct Case {
        K named;
        std::string text;
        bool ctrl, shift, alt;
        bool captured;
        std::optional<std::size_t> message;  // the index in Message
    };
    // Cases compare the alternative inside the Message variant, not its contents; the tab index of
    // a digit key is checked separately below.
    auto index_of = [](ui::update::Message m) { return m.index(); };
    // Shift does not hinder Escape and Alt does not hinder Ctrl+Enter, but Ctrl+Escape gives
    // nothing. Letters need Ctrl and match in lower case, so Ctrl+Shift+N is not a new tab, while
    // "n" and "t" both are.
    const Case cases[] = {
        {K::Escape, "", false, false, false, false, index_of(ui::update::Escape{})},
        {K::Escape, "", false, true, false, false, index_of(ui::update::Escape{})},
        {K::Escape, "", true, false, false, false, std::nullopt},
        {K::Enter, "", true, false, true, false, index_of(ui::update::SubmitActive{})},
        {K::ArrowLeft, "", true, true, false, false, index_of(ui::update::PreviousTab{})},
        {K::ArrowRight, "", true, false, false, false, index_of(ui::update::NextTab{})},
        {K::None, "n", true, false, false, false, index_of(ui::update::NewTab{})},
        {K::None, "n", true, false, false, true, std::nullopt},  // consumed by a widget
        {K::None, "N", true, true, false, false, std::nullopt},
        {K::None, "t", true, false, false, false, index_of(ui::update::NewTab{})},
        {K::None, "w", true, false, false, false, index_of(ui::update::CloseActiveTab{})},
        {K::None, "d", true, false, false, false, index_of(ui::update::ToggleTheme{})},
        {K::None, "f", true, false, false, false, index_of(ui::update::Find{})},
        {K::None, "e", true, false, false, false, index_of(ui::update::ToggleEnvironments{})},
        {K::None, "s", true, false, false, false, index_of(ui::update::Collection{app::CollectionMessage{app::CollectionMessage::SaveRequest{}}})},
        {K::None, "6", true, false, false, false, std::nullopt},
        {K::None, "n", false, false, false, false, std::nullopt},
        {K::Tab, "", true, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        corvane_client::ui::toolkit::WindowEvent e;
        e.key.named = c.named;
        e.key.text = c.text;
        e.key.modifiers.ctrl = c.ctrl;
        e.key.modifiers.shift = c.shift;
        e.key.modifiers.alt = c.alt;
        e.captured = c.captured;
        auto m = ui::recipes::keyboard_shortcut_message(e);
        // No message becomes an empty optional, so the rows that expect none go through the same
        // comparison.
        EXPECT_EQ(m ? std::optional<std::size_t>(m->index()) : std::nullopt, c.message) << c.text << int(c.named);
    }
    corvane_client::ui::toolkit::WindowEvent five;
    five.key.text = "5";
    five.key.modifiers.ctrl = true;
    auto m = ui::recipes::keyboard_shortcut_message(five);
    ASSERT_TRUE(m);
    // The digits count from one and the tabs from zero, so "5" selects index 4. The table above
    // shows that "6" gives nothing.
    EXPECT_EQ(std::get<ui::update::SelectTab>(*m).index, 4u);
    // The same key and modifier on release must give no message, or a single press would act
    // twice.
    five.kind = corvane_client::ui::toolkit::WindowEvent::Kind::KeyReleased;
    EXPECT_FALSE(ui::recipes::keyboard_shortcut_message(five));
}

TEST(Menu, FifteenItemsTheirMessagesAndOneBuild) {
    const auto& ids = ui::menu::menu_ids();
    // Equal addresses prove that the ids are built once and shared; ids made anew for each call
    // might not match those in the menu bar.
    EXPECT_EQ(&ids, &ui::menu::menu_ids());
    const std::vector<std::string> all{ids.new_tab,        ids.open_collection,    ids.save,
                                       ids.import_curl,    ids.import_collection,  ids.import_openapi,
                                       ids.import_har,     ids.find,               ids.toggle_sidebar,
                                       ids.toggle_history, ids.toggle_collections, ids.toggle_dark_mode,
                                       ids.cookie_manager, ids.about,              ids.quit};
    // The set merges equal ids, so 15 entries mean that no two items share one and could be
    // confused in menu_event_message.
    std::set<std::string> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), 15u);
    for (const auto& id : all) EXPECT_TRUE(ui::menu::menu_event_message(id)) << id;
    auto open = ui::menu::menu_event_message(ids.open_collection);
    auto import = ui::menu::menu_event_message(ids.import_collection);
    ASSERT_TRUE(open && import);
    // Open and import lead to the same collection message. The inner index is compared because
    // both are a Collection on the outside.
    EXPECT_EQ(std::get<ui::update::Collection>(*open).message.value.index(),
              std::get<ui::update::Collection>(*import).message.value.index());
    EXPECT_TRUE(std::holds_alternative<ui::update::Quit>(*ui::menu::menu_event_message(ids.quit)));
    EXPECT_TRUE(std::holds_alternative<ui::update::ToggleCookieManager>(*ui::menu::menu_event_message(ids.cookie_manager)));
    // The toolkit's predefined items have ids as well, but the application has no message for
    // them.
    for (auto p : {ui::toolkit::PredefinedItem::Cut, ui::toolkit::PredefinedItem::Copy, ui::toolkit::PredefinedItem::Paste,
                   ui::toolkit::PredefinedItem::SelectAll, ui::toolkit::PredefinedItem::Services})
        EXPECT_FALSE(ui::menu::menu_event_message(ui::toolkit::predefined_item_id(p)));

    // The bar: File, Edit, View, Help; accelerators on the File items.
    const auto& bar = ui::menu::menu_bar();
    ASSERT_EQ(bar.menus.size(), 4u);
    EXPECT_EQ(bar.menus[0].label, "File");
    EXPECT_EQ(bar.menus[3].label, "Help");
    EXPECT_EQ(bar.menus[0].items[0].accelerator, "Ctrl+T");
    // Menus and items are found by position, this one being the fourth item of View; inserting an
    // item before it moves what is checked here.
    EXPECT_EQ(bar.menus[2].items[3].accelerator, "Ctrl+Shift+K");
}
