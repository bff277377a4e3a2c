// The history, environment, settings and runner handlers, headless: a
// booted state on its own database file, file dialogs answered by the
// memory platform, sends and runs against the loopback server.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_history.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "protocols/scripts_records.hpp"
#include "services/secret_store.hpp"
#include "support/test_server.hpp"
#include "ui/handlers/handlers.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;
namespace models = corvane_client::models;
namespace persistence = corvane_client::persistence;
namespace services = corvane_client::services;
using corvane_test::AppTest;
using corvane_test::has_toast;
using corvane_test::toasts;
using HM = ui::app::HistoryMessage;
using EM = ui::app::EnvironmentMessage;
using SM = ui::app::SettingsMessage;
using RM = services::CollectionRunnerMessage;
using KV = models::KeyValueEditorMessage;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps the bytes as written, so line ends compare exactly. A file that cannot be
// opened gives an empty string rather than an error, so callers wait for the file to exist before
// they read it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// For a Restore this overload and the template below match equally well, and C++ then prefers the
// one that is not a template, so each Restore message is built here.
ui::update::Message hist(HM::Restore m) { return ui::update::History{HM{m}}; }
// Wraps one history message twice, first in the panel's own message type and then in the
// application-wide one that send() takes. The parameter is taken by value, so temporaries and
// named messages both work.
template <class V>
ui::update::Message hist(V m) { return ui::update::History{HM{std::move(m)}}; }
template <class V>
ui::update::Message env(V m) { return ui::update::Environment{EM{std::move(m)}}; }
template <class V>
ui::update::Message settings(V m) { return ui::update::Settings{SM{std::move(m)}}; }

// Writes straight to the database and tells the application nothing, so the panel shows the row
// only after a reload or a HistorySaved message. Every row gets the same timestamp and duration.
// Tests that expect the newest row first therefore also rely on equal timestamps being listed with
// the later insert on top.
std::int32_t add_history(const app::AppState& s, std::string method, std::string url, std::optional<std::string> request,
                         std::optional<std::string> response = std::nullopt, std::uint16_t status = 200) {
    auto id = persistence::insert_history_entry(s.db, method, url, status, std::int64_t{12}, "1700000000", request,
                                                response);
    // The streamed text is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(id) << id.error().to_string();
    return *id;
}

// Builds the stored request text with the model's own serializer instead of hand-written JSON, so
// these tests follow the format when it changes. Body and auth stay absent unless given.
std::string request_json(std::string method, std::string url, models::HeaderList headers,
                         std::optional<std::string> body = std::nullopt, std::optional<models::Auth> auth = {}) {
    models::HttpRequest r;
    r.method = models::parse_http_method(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.auth = std::move(auth);
    return models::http_request_to_json(r);
}

std::string response_json(std::uint16_t status, std::string body) {
    models::HttpResponse r;
    r.url = "https://api.example.com/";
    r.status = status;
    r.headers = {{"content-type", "application/json"}};
    r.body = std::move(body);
    // The size is read from r.body because the parameter has been moved from by now.
    r.size = r.body.size();
    return models::http_response_to_json(r);
}

}  // namespace

// ---- history ---------------------------------------------------------------------------------

TEST_F(AppTest, HistorySearchReloadsAfterTheDelayAndTheFilterToggles) {
    auto& s = boot();
    add_history(s, "GET", "https://api.example.com/orders/1", std::nullopt);
    add_history(s, "POST", "https://api.example.com/orders", std::nullopt);
    add_history(s, "GET", "https://api.example.com/users/7", std::nullopt);
    // This is the message that ends the search delay. Sent by hand, it reloads the list at once,
    // which is how these tests make directly inserted rows appear.
    send(ui::update::HistorySearchDue{});
    ASSERT_EQ(s.history_panel.rows.size(), 3u);

    // Every change schedules its reload; the last one shows the final text.
    for (const char* text : {"o", "or", "orders"}) send(hist(HM::SearchChanged{text}));
    // The text changes with the message itself, while the rows wait for the delayed reload. The
    // box can therefore run ahead of the list for a moment.
    EXPECT_EQ(s.history_panel.search_text, "orders");
    EXPECT_EQ(s.history_panel.rows.size(), 3u);  // not yet reloaded
    // Two of the three URLs contain "orders", so the wait ends when the users row drops out.
    ASSERT_TRUE(settle([&] { return s.history_panel.rows.size() == 2; }));
    // Waits for the reloads scheduled by the earlier letters as well. One that searched for its
    // own old text "o" would bring the third row back, since that letter also occurs in "com".
    settle_for(400ms);
    EXPECT_EQ(s.history_panel.rows.size(), 2u);

    send(hist(HM::FilterMethod{"POST"}));  // at once
    // The method filter and the search text apply together: of the two "orders" rows only one is a
    // POST.
    ASSERT_EQ(s.history_panel.rows.size(), 1u);
    EXPECT_EQ(s.history_panel.rows[0].method, "POST");
    send(hist(HM::FilterMethod{"POST"}));  // the same name again: no filter
    EXPECT_EQ(s.history_panel.method_filter, "");
    EXPECT_EQ(s.history_panel.rows.size(), 2u);

    // A search that matches nothing, then blanks only: nothing listed.
    send(hist(HM::SearchChanged{"zzz-none"}));
    // The method filter is off again here, so the empty list is due to the search text alone.
    ASSERT_TRUE(settle([&] { return s.history_panel.rows.empty(); }));
    send(hist(HM::SearchChanged{"   "}));
    // The list is already empty, so there is no change to poll for. A fixed wait gives the delayed
    // reload time to run and to list rows by mistake.
    settle_for(400ms);
    EXPECT_TRUE(s.history_panel.rows.empty());
}

// A row written in the background while the panel is hidden is listed as
// soon as the panel opens; while it is open a saved row comes first.
TEST_F(AppTest, HistoryPanelListsWhatWasSentWhenItOpensAndWhileItIsOpen) {
    auto& s = boot();
    ASSERT_FALSE(s.show_history);
    ASSERT_TRUE(s.history_panel.rows.empty());
    // Plays the background writer: the row goes into the database first, and the message about it
    // follows. The URL is copied into add_history and moved into the entry only afterwards, so the
    // order of these statements matters.
    auto saved = [&](std::string url) {
        const auto id = add_history(s, "GET", url, std::nullopt);
        persistence::HistoryEntry entry;
        entry.id = id;
        entry.method = "GET";
        entry.url = std::move(url);
        entry.status = 200;
        entry.timestamp = "1700000000";
        send(ui::update::HistorySaved{entry});
        return id;
    };
    const auto first = saved("https://api.example.com/while-hidden");
    // The saved message alone adds nothing to a hidden panel. The row is in the database and waits
    // there.
    EXPECT_TRUE(s.history_panel.rows.empty());
    send(ui::update::ToggleHistory{});
    ASSERT_TRUE(s.show_history);
    // Opening reads the database, which is where the row saved earlier comes from.
    ASSERT_EQ(s.history_panel.rows.size(), 1u);
    EXPECT_EQ(s.history_panel.rows[0].id, first);
    const auto second = saved("https://api.example.com/while-open");
    // No reload was asked for here. The saved message itself puts the row on top, and its id shows
    // that it is the new one.
    ASSERT_EQ(s.history_panel.rows.size(), 2u);
    EXPECT_EQ(s.history_panel.rows[0].id, second);
    // Closing lists nothing new; opening again lists what came meanwhile.
    send(ui::update::ToggleHistory{});
    const auto third = saved("https://api.example.com/hidden-again");
    // Closing keeps the old two rows in memory, and the third is not added to them until the panel
    // opens again.
    EXPECT_EQ(s.history_panel.rows.size(), 2u);
    send(ui::update::ToggleHistory{});
    ASSERT_EQ(s.history_panel.rows.size(), 3u);
    EXPECT_EQ(s.history_panel.rows[0].id, third);
}

// Covers when a search may be answered from the rows already listed and when the database has to
// be asked. A longer text that contains the previous one can only match a subset of its rows,
// which holds only as long as no row was written and the filter did not widen.
TEST_F(AppTest, HistorySearchNarrowsAFullListingOnlyWhileNothingIsWritten) {
    auto& s = boot();
    add_history(s, "GET", "https://shop.example/orders/1", std::nullopt);
    add_history(s, "POST", "https://shop.example/orders", std::nullopt);
    add_history(s, "GET", "https://other.example/x", std::nullopt);
    // Changes the text and ends the delay at once, so the returned count belongs to exactly this
    // text and no test step has to wait.
    auto search = [&](const char* text) {
        send(hist(HM::SearchChanged{text}));
        send(ui::update::HistorySearchDue{});
        return s.history_panel.rows.size();
    };
    // Both shop.example rows match and other.example does not, which leaves the two rows that the
    // next, longer text is narrowed from.
    EXPECT_EQ(search("sho"), 2u);
    EXPECT_EQ(search("shop.example/orders/1"), 1u);  // narrowed within the two
    EXPECT_EQ(search("shop"), 2u);                  // wider again: searched anew
    // The text is still "shop", so the filter leaves only the POST to /orders.
    send(hist(HM::FilterMethod{"POST"}));
    EXPECT_EQ(s.history_panel.rows.size(), 1u);
    EXPECT_EQ(search("zzzq"), 0u);
    // Narrowing an empty listing gives an empty listing. This is the state that the insert below
    // must not leave in force.
    EXPECT_EQ(search("zzzqr"), 0u);

    // A row written since is found although the wider search found nothing.
    add_history(s, "POST", "https://zzzqr.example/new", std::nullopt);
    // The text extends "zzzqr", whose listing was empty. Narrowing that would give 0 rows, so the
    // count of 1 shows that the write made the old listing unusable.
    EXPECT_EQ(search("zzzqr."), 1u);
    send(hist(HM::FilterMethod{"POST"}));  // the filter off: wider, searched anew
    EXPECT_EQ(s.history_panel.rows.size(), 1u);

    // Blanks only list nothing; the empty text after them lists everything.
    EXPECT_EQ(search("   "), 0u);
    // Four rows are the three from the start and the one written since. An empty text and a text
    // of blanks are different cases: the first lists everything, the second nothing.
    EXPECT_EQ(search(""), 4u);
    EXPECT_EQ(search(" "), 0u);

    // A search repeated while nothing was written lists the rows it listed;
    // after a write it asks the database again.
    EXPECT_EQ(search("shop"), 2u);
    EXPECT_EQ(search("other"), 1u);
    // The same text as two searches ago, with another search between them and no write, so the
    // same two rows come back.
    EXPECT_EQ(search("shop"), 2u);
    add_history(s, "PUT", "https://shop.example/carts", std::nullopt);
    // The new PUT row matches "shop" too, which makes three. A remembered listing would still say
    // two.
    EXPECT_EQ(search("shop"), 3u);
    // The write concerned another host, so this count is unchanged when it is asked again.
    EXPECT_EQ(search("other"), 1u);
}

// Restores three kinds of entry into the same tab: one with redacted credentials and a form body,
// one whose URL has an unresolved variable, and one whose stored request is not valid JSON.
TEST_F(AppTest, HistoryRestoreDropsRedactedHeadersAndAuthAndRebuildsFormRows) {
    auto& s = boot();
    // The marker stands in four places: the row's URL, the request's URL, a header and the
    // password. The checks below show that these are not treated alike. The last form pair, "c",
    // has no equals sign.
    const auto form = add_history(
        s, "POST", "https://api.example.com/login?next=%2Fhome&api_key=__redacted__",
        request_json("POST", "https://api.example.com/login?next=%2Fhome&api_key=__redacted__",
                     {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
                      {"Authorization", "__redacted__"},
                      {"Accept", "text/plain"}},
                     "a=1&b=x+y&c",
                     models::Auth{models::Auth::Basic{"ann", "__redacted__"}}));
    const auto plain = add_history(s, "GET", "{{base}}/items", request_json("GET", "{{base}}/items", {}));
    const auto broken = add_history(s, "DELETE", "https://x.example/gone", std::string("{not json"));

    // Set to an unusual value so that a restore which replaced the whole tab, and not just the
    // request parts, would be noticed.
    s.tabs[0].config.timeout.secs = 77;  // the tab's own settings stay
    send(hist(HM::Restore{form}));
    const auto& tab = s.tabs[0];
    EXPECT_EQ(tab.method, "POST");
    EXPECT_EQ(tab.url, "https://api.example.com/login?next=%2Fhome&api_key=__redacted__");
    ASSERT_EQ(tab.headers.rows.size(), 2u);  // the redacted Authorization is gone
    EXPECT_EQ(tab.headers.rows[0].key, "Content-Type");
    // Row ids are counted after the redacted header is dropped: the two remaining rows have ids 0
    // and 1 and the next free id is 2. An id taken from the stored position would be 2 for Accept.
    EXPECT_EQ(tab.headers.rows[1].id, 1u);
    EXPECT_EQ(tab.headers.next_id, 2u);
    ASSERT_EQ(tab.params.rows.size(), 2u);
    // The parameter row holds the decoded value, while the URL checked above keeps its %2F.
    EXPECT_EQ(tab.params.rows[0].value, "/home");
    EXPECT_EQ(tab.params.rows[1].value, "__redacted__");  // parameters keep the marker
    // The mode comes from the stored Content-Type, and the charset parameter after the media type
    // does not get in the way.
    EXPECT_EQ(tab.body_mode, corvane_client::BodyEditorMode::FormUrlEncoded);
    // "a=1&b=x+y&c" splits into three rows. The plus in the second becomes a space, and the bare
    // "c" still counts as a row.
    ASSERT_EQ(tab.form.rows.size(), 3u);
    EXPECT_EQ(tab.form.rows[1].value, "x y");
    EXPECT_EQ(tab.form.next_id, 3u);
    // The user name "ann" was stored in clear, yet the whole auth is dropped because its password
    // was redacted. The toast below tells the user why.
    EXPECT_EQ(tab.auth.kind(), models::Auth::Kind::None);  // redacted auth is not restored
    EXPECT_EQ(tab.config.timeout.secs, 77u);
    EXPECT_TRUE(has_toast(s, "Credentials in this history entry were redacted. Re-enter auth before sending."));

    // Not absolute: no parameter rows. Not parseable: method and URL of the row.
    send(hist(HM::Restore{plain}));
    // The tab still had two parameter rows from the restore before, so this also shows that old
    // rows are cleared and not kept beside the new request.
    EXPECT_TRUE(s.tabs[0].params.rows.empty());
    send(hist(HM::Restore{broken}));
    EXPECT_EQ(s.tabs[0].method, "DELETE");
    EXPECT_EQ(s.tabs[0].url, "https://x.example/gone");
    // The tab keeps the values of the previous restore, and no new tab is opened for the unknown
    // id.
    send(hist(HM::Restore{99999}));  // no such row: nothing changes
    EXPECT_EQ(s.tabs[0].url, "https://x.example/gone");
    EXPECT_EQ(s.tabs.size(), 1u);
}

TEST_F(AppTest, HistoryDetailsDeleteAndClearAll) {
    auto& s = boot();
    // The large body shows that the details hold the complete stored response and not a shortened
    // preview.
    const auto a = add_history(s, "GET", "https://a.example/", std::nullopt, response_json(200, std::string(5000, 'x')));
    const auto b = add_history(s, "GET", "https://b.example/", std::nullopt, std::string("raw text"));
    send(ui::update::HistorySearchDue{});

    send(hist(HM::ShowDetails{a}));
    ASSERT_TRUE(s.history_panel.selected_entry);
    ASSERT_TRUE(s.history_panel.selected_response);
    EXPECT_EQ(s.history_panel.selected_response->body.size(), 5000u);
    send(hist(HM::ShowDetails{b}));
    // The response parsed for the first entry must be cleared as well. Otherwise the details of
    // this entry would show the body of the other one.
    EXPECT_FALSE(s.history_panel.selected_response);  // does not parse: shown raw
    ASSERT_TRUE(s.history_panel.selected_entry);

    // Deleting asks first; confirming removes the row and closes its details.
    send(hist(HM::RequestDelete{b}));
    // The request only remembers the id. The row stays until a confirmation arrives.
    EXPECT_EQ(s.history_panel.pending_delete, b);
    send(hist(HM::ConfirmDelete{b}));
    EXPECT_FALSE(s.history_panel.pending_delete);
    EXPECT_FALSE(s.history_panel.selected_entry);
    ASSERT_EQ(s.history_panel.rows.size(), 1u);
    // Counts in the database, because a row missing from the panel alone would return with the
    // next reload.
    EXPECT_EQ(*persistence::count_history_rows(s.db), 1);

    send(hist(HM::RequestClearAll{}));
    EXPECT_TRUE(s.history_panel.confirm_clear_all);
    send(hist(HM::CancelClearAll{}));
    EXPECT_EQ(*persistence::count_history_rows(s.db), 1);
    // Set directly, without a reload, to show that clearing everything also resets the search and
    // is not limited to the rows it matches.
    s.history_panel.search_text = "a";
    send(hist(HM::RequestClearAll{}));
    send(hist(HM::ConfirmClearAll{}));
    EXPECT_TRUE(s.history_panel.rows.empty());
    EXPECT_TRUE(s.history_panel.search_text.empty());
    EXPECT_EQ(*persistence::count_history_rows(s.db), 0);
}

TEST_F(AppTest, HistoryExportWritesTheListedEntriesInTheChosenFormat) {
    auto& s = boot();
    // Of the two entries only this one has stored request data.
    add_history(s, "GET", "https://a.example/one", request_json("GET", "https://a.example/one", {}),
                response_json(200, "{}"));
    add_history(s, "POST", "https://a.example/two", std::nullopt);  // left out of the HAR
    send(ui::update::HistorySearchDue{});
    // Exports go beside the test's own database file, so they share its directory.
    const auto dir = db_file().parent_path();

    struct Case {
        std::string file;
        std::string toast;
    };
    // The name chosen in the dialog decides what is written, and a name without an extension gives
    // HAR.
    for (const Case& c : {Case{"report.csv", "Exported 2 entries to CSV"}, Case{"report.json", "Exported 2 entries to JSON"},
                          Case{"history.JSON", "Exported 2 entries to JSON"}, Case{"plain", "Exported 2 entries to HAR"}}) {
        // The answer has to be queued before the message is sent, as the dialog is answered from
        // this queue. An export with nothing queued counts as cancelled, which the end of the test
        // uses.
        platform.queue_answer(dir / c.file);
        send(hist(HM::Export{}));
        // The export finishes in the background. Two of the cases expect the same JSON toast, so
        // the second could be satisfied by the first one's message; the check for the file makes
        // the wait belong to this case.
        ASSERT_TRUE(settle([&] { return has_toast(s, c.toast) && fs::exists(dir / c.file); })) << c.file << toasts(s);
    }
    const auto csv = read_file(dir / "report.csv");
    // One header line and two entries give at least three line ends.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n') >= 3, true);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "id,method,url,status,duration_ms,timestamp,request_data,response_data");
    EXPECT_EQ(read_file(dir / "report.json").substr(0, 1), "[");
    const auto har = read_file(dir / "history.JSON");
    EXPECT_NE(har.find("\"version\": \"1.2\""), std::string::npos) << har.substr(0, 200);
    EXPECT_EQ(har.find("https://a.example/two"), std::string::npos);
    const auto asked = platform.asked();
    ASSERT_FALSE(asked.empty());
    // The last dialog offered three file types, with HAR in the first place.
    ASSERT_EQ(asked.back().filters.size(), 3u);
    EXPECT_EQ(asked.back().filters[0].name, "HAR (HTTP Archive)");

    // A search narrows the export; a cancelled dialog says so.
    s.history_panel.search_text = "one";
    platform.queue_answer(dir / "one.csv");
    send(hist(HM::Export{}));
    ASSERT_TRUE(settle([&] { return has_toast(s, "Exported 1 entries to CSV"); })) << toasts(s);
    // No answer is queued this time, so the dialog returns no path.
    send(hist(HM::Export{}));
    ASSERT_TRUE(settle([&] { return has_toast(s, "Export cancelled"); }));
}

// Calls the prepend function on a bare panel, without an application or a database.
TEST(HistoryPanel, PrependKeepsALongListsLengthAndSetsItsFlags) {
    ui::app::HistoryPanelState panel;
    panel.rows.resize(37);
    // The stored request names a body and an auth type. The list row keeps only two flags for
    // these, which are checked below.
    persistence::HistoryEntry entry{1, "GET", "u", 200, 5, "1", std::string(R"({"auth_type":"bearer","body":"x"})"), {}};
    ui::app::history_list_prepend(panel, entry);
    EXPECT_EQ(panel.rows.size(), 38u);
    EXPECT_TRUE(panel.rows[0].has_body);
    EXPECT_TRUE(panel.rows[0].has_auth);
    // 37 rows grew to 38, but lists of 200 and of 500 rows keep their length, so there the new row
    // takes the place of one already listed. A list that was loaded longer is not cut back to 200
    // either.
    panel.rows.resize(200);
    ui::app::history_list_prepend(panel, entry);
    EXPECT_EQ(panel.rows.size(), 200u);
    panel.rows.resize(500);
    ui::app::history_list_prepend(panel, entry);
    EXPECT_EQ(panel.rows.size(), 500u);
    // Without stored request data there is nothing to derive the flags from, and they end up
    // false.
    entry.request_data.reset();
    ui::app::history_list_prepend(panel, entry);
    EXPECT_FALSE(panel.rows[0].has_body);
}

// ---- environments ----------------------------------------------------------------------------

TEST_F(AppTest, EnvironmentsAreCreatedSavedWithSecretsExportedAndDeleted) {
    auto& s = boot();
    send(env(EM::NewEnvironmentNameChanged{"   "}));
    // A name of blanks counts as empty: the message is handled to its end and no environment
    // appears.
    EXPECT_TRUE(send_to_end(env(EM::CreateEnvironment{})));
    EXPECT_TRUE(s.environments.empty());
    send(env(EM::NewEnvironmentNameChanged{"  Dev  "}));
    EXPECT_TRUE(send_to_end(env(EM::CreateEnvironment{})));
    ASSERT_EQ(s.environments.size(), 1u);
    // The name is stored without the blanks around it, so the later "Dev" collides with it.
    EXPECT_EQ(s.environments[0].name, "Dev");
    EXPECT_TRUE(has_toast(s, "Environment created"));
    ASSERT_TRUE(s.environment_editor.selected);
    const auto id = s.environments[0].id;

    send(env(EM::NewEnvironmentNameChanged{"Dev"}));
    EXPECT_TRUE(send_to_end(env(EM::CreateEnvironment{})));
    EXPECT_NE(toasts(s).find("Could not create environment: "), std::string::npos) << toasts(s);
    // After a refusal the typed name stays in its field, so that the user can change it and try
    // again.
    EXPECT_EQ(s.environment_editor.new_environment_name, "Dev");

    // Two variables, the token secret; the endpoint set.
    send(env(EM::DefaultEndpointChanged{"https://api.example.com"}));
    // Variable edits address rows by position, so a row has to be added before its key, value or
    // secret flag can be changed.
    send(env(EM::Variables{KV{KV::AddRow{}}}));
    send(env(EM::Variables{KV{KV::KeyChanged{0, "token"}}}));
    send(env(EM::Variables{KV{KV::ValueChanged{0, "s3cret tok"}}}));
    send(env(EM::Variables{KV{KV::ToggleSecret{0}}}));
    send(env(EM::Variables{KV{KV::AddRow{}}}));
    send(env(EM::Variables{KV{KV::KeyChanged{1, "note"}}}));
    send(env(EM::Variables{KV{KV::ValueChanged{1, "#hash"}}}));
    EXPECT_TRUE(send_to_end(env(EM::SaveEnvironment{})));
    EXPECT_TRUE(has_toast(s, "Environment saved"));
    auto stored = persistence::list_environments(s.db);
    ASSERT_TRUE(stored);
    // The row marks the value as stored.
    EXPECT_EQ((*stored)[0].variables[0], (std::pair<std::string, std::string>{"token", "__redacted__"}));
    // A secret is filed under the environment's id and the variable's name, not under the
    // environment's name. The outer dereference unwraps the store's result; the optional inside
    // says whether the secret exists.
    EXPECT_EQ(*services::get_secret(*store_, services::SecretCategory::Env, "env_" + std::to_string(id), "token"),
              std::optional<std::string>("s3cret tok"));
    ASSERT_EQ(s.environment_editor.variable_rows.rows.size(), 2u);
    EXPECT_EQ(s.environment_editor.variable_rows.rows[0].value, "s3cret tok");  // shown again after the reload
    EXPECT_TRUE(s.environment_editor.variable_rows.rows[0].secret);

    // Export: the dialog's default name, owner-only file, the quoted form
    // for a value that would not read back, and the read-back.
    const auto file = db_file().parent_path() / "dev.env";
    platform.queue_answer(file);
    send(env(EM::ExportDotenv{}));
    // The file can exist before the export has reported its end, so the wait also needs the toast
    // before the text is read.
    ASSERT_TRUE(settle([&] { return fs::exists(file) && !toasts(s).empty() && toasts(s).find("Exported .env file") != std::string::npos; }))
        << toasts(s);
    EXPECT_EQ(platform.asked().back().default_name, "Dev.env");
    // The endpoint is written as BASE_URL, followed by a blank line and the variables in row
    // order. The secret appears in clear, which is why the file mode below matters. A blank inside
    // a value needs no quotes, while a leading # does.
    EXPECT_EQ(read_file(file), "# Environment: Dev\nBASE_URL=https://api.example.com\n\ntoken=s3cret tok\nnote=\"#hash\"\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // Loading merges into the rows: the same keys updated, BASE_URL added.
    send(env(EM::Variables{KV{KV::ValueChanged{1, "changed"}}}));
    platform.queue_answer(file);
    send(env(EM::LoadDotenv{}));
    // The endpoint is kept outside the variable rows, so BASE_URL matches none of them and is
    // appended as the third.
    ASSERT_TRUE(settle([&] { return s.environment_editor.variable_rows.rows.size() == 3; }));
    EXPECT_EQ(s.environment_editor.variable_rows.rows[1].value, "#hash");
    EXPECT_EQ(s.environment_editor.variable_rows.rows[2].key, "BASE_URL");

    // Delete: confirmation first; the active environment and its secret go.
    send(ui::update::SelectEnvironment{id});
    ASSERT_TRUE(s.selected_environment);
    // A confirmation counts only for a deletion that was requested before, so a stray one removes
    // nothing.
    EXPECT_TRUE(send_to_end(env(EM::ConfirmDelete{id})));  // nothing pending: dropped
    EXPECT_EQ(s.environments.size(), 1u);
    send(env(EM::RequestDelete{id}));
    EXPECT_TRUE(send_to_end(env(EM::ConfirmDelete{id})));
    EXPECT_TRUE(s.environments.empty());
    EXPECT_FALSE(s.selected_environment);
    EXPECT_FALSE(s.environment_editor.selected);
    // The secret lives outside the database, so it has to be removed separately; deleting the row
    // would leave it behind.
    EXPECT_FALSE(*services::get_secret(*store_, services::SecretCategory::Env, "env_" + std::to_string(id), "token"));
    EXPECT_TRUE(has_toast(s, "Environment deleted"));
}

// ---- settings --------------------------------------------------------------------------------

TEST_F(AppTest, SettingsSaveAppliesEverywhereAndSurvivesARestart) {
    {
        auto& s = boot();
        // This option belongs to the tab and has no field in the settings form. Save has to copy
        // the form's values into the tab without losing it.
        s.tabs[0].config.retry.allow_non_idempotent = true;
        // The form holds text that is read as numbers on Save. A leading plus is accepted, so this
        // becomes 7.
        send(settings(SM::TimeoutChanged{"+7"}));
        send(settings(SM::MaxRedirectsChanged{"3"}));
        send(settings(SM::RetryCountChanged{"-1"}));  // not a number: the default, named in a warning
        send(settings(SM::ProxyUrlChanged{"http://proxy.local:8080"}));
        send(settings(SM::ProxyUsernameChanged{"pu"}));
        send(settings(SM::ProxyPasswordChanged{"pp-secret"}));
        EXPECT_EQ(s.global_config.request_config.timeout.secs, 30u);  // nothing in force before Save
        EXPECT_TRUE(send_to_end(settings(SM::Save{})));
        EXPECT_TRUE(has_toast(s, "Settings saved"));
        EXPECT_NE(toasts(s).find("Retry count: \"-1\" is not a whole number; 0 is used"), std::string::npos) << toasts(s);
        EXPECT_EQ(s.global_config.request_config.timeout.secs, 7u);
        // Saving also updates the request tab that is already open and the GraphQL tab, not just
        // the defaults.
        EXPECT_EQ(s.tabs[0].config.timeout.secs, 7u);
        EXPECT_TRUE(s.tabs[0].config.retry.allow_non_idempotent);
        EXPECT_EQ(s.graphql_tab.config.timeout.secs, 7u);
        EXPECT_EQ(s.tabs[0].config.redirect_policy, models::RedirectPolicy::limited(3));
        const auto stored = persistence::get_setting(s.db, "global_config");
        ASSERT_TRUE(stored);
        // The row is kept in the database, so the proxy password must not be in it; the second
        // boot gets it back from the credential store.
        EXPECT_EQ(stored->find("pp-secret"), std::string::npos) << *stored;

        // The theme, the assistant button and dark mode take effect with their own message and
        // need no Save. The second boot shows that the last two were also stored.
        send(settings(SM::CodeThemeSelected{corvane_client::CodeTheme::Mocha}));
        EXPECT_EQ(s.tabs[0].highlight_theme, corvane_client::code_theme_to_byte(corvane_client::CodeTheme::Mocha));
        send(settings(SM::ShowAiButtonToggled{false}));
        EXPECT_FALSE(s.show_ai_button);
        send(settings(SM::ToggleDarkMode{}));
        EXPECT_FALSE(s.dark_mode);
    }
    // A new window on the same file keeps what was saved, the proxy
    // password restored from the credential store.
    auto& again = boot();
    EXPECT_EQ(again.global_config.request_config.timeout.secs, 7u);
    // The form is filled from the stored number, so the typed "+7" comes back as "7".
    EXPECT_EQ(again.settings_form.timeout_text, "7");
    EXPECT_EQ(again.settings_form.max_redirects_text, "3");
    EXPECT_EQ(again.settings_form.proxy_password_text, "pp-secret");
    EXPECT_FALSE(again.show_ai_button);
    EXPECT_FALSE(again.dark_mode);

    EXPECT_TRUE(send_to_end(settings(SM::ResetDefaults{})));
    EXPECT_TRUE(has_toast(again, "Settings reset to defaults"));
    EXPECT_EQ(again.settings_form.timeout_text, "30");
    EXPECT_TRUE(again.show_ai_button);
    // The reset leaves dark mode as it is, though it brings the assistant button back.
    EXPECT_FALSE(again.dark_mode);
    EXPECT_EQ(again.global_config, ui::app::default_global_config());
    // Unlike Save, the reset also clears the option that was set on the tab alone.
    EXPECT_FALSE(again.tabs[0].config.retry.allow_non_idempotent);
}

TEST_F(AppTest, SettingsPageLeavesAndClearsStoredOAuthSecrets) {
    auto& s = boot();
    // The first row of a new database gets id 1, which the name "hist_1" below depends on. Its
    // request text mentions OAuth2, matching the secret stored for it.
    add_history(s, "GET", "https://a.example/", std::string(R"({"auth":{"OAuth2":{}}})"));
    ASSERT_TRUE(services::set_secret(*store_, services::SecretCategory::OAuth2, "hist_1", "access_token", "at"));
    send(settings(SM::ClearKeychainSecrets{}));
    ASSERT_TRUE(settle([&] { return has_toast(s, "Cleared 1 keychain entries"); })) << toasts(s);
    EXPECT_FALSE(*services::get_secret(*store_, services::SecretCategory::OAuth2, "hist_1", "access_token"));

    s.page = app::Page::Settings;
    // One message has to do three things: leave the settings page, switch the workspace to the
    // assistant and open the assistant's own settings.
    send(settings(SM::ConfigureAiProviders{}));
    EXPECT_EQ(s.page, app::Page::Workspace);
    EXPECT_EQ(s.mode, corvane_client::WorkspaceMode::Ai);
    EXPECT_TRUE(s.ai.ai_settings_open);
}

// ---- collection runner --------------------------------------------------------------------------

TEST_F(AppTest, RunnerRunsFiveRequestsThroughTheSubscriptionAndStops) {
    // The path chooses the answer. The three seconds of /slow leave enough time to stop a run
    // while that request is still under way.
    corvane_test::TestServer server{[](const corvane_test::TestRequest& r) {
        if (r.target == "/slow") {
            auto slow = corvane_test::TestResponse::text(200, "late");
            slow.delay = 3s;
            return slow;
        }
        return corvane_test::TestResponse::text(r.target == "/missing" ? 404 : 200, "ok");
    }};
    auto& s = boot();
    // The runner's progress reaches the state through a subscription, so subscriptions have to be
    // active before the run starts.
    run_subscriptions();
    auto collection = persistence::insert_collection(s.db, "Shop", std::nullopt);
    ASSERT_TRUE(collection);
    // Stores a GET request in the collection and returns the saved row, since the run is started
    // with stored requests.
    auto add = [&](std::string name, std::string path, std::optional<std::string> scripts = {}) {
        persistence::NewCollectionRequest r;
        r.collection_id = collection->id;
        r.name = std::move(name);
        r.method = "GET";
        r.url = server.url(path);
        r.scripts = std::move(scripts);
        return *persistence::insert_collection_request(s.db, r);
    };
    // The script expects 201 while the server answers 200, so the request itself succeeds and only
    // its test fails.
    corvane_client::protocols::RequestScripts failing;
    failing.js_post_response = R"(pm.test("is created", () => pm.expect(pm.response.status).toBe(201));)";
    std::vector<persistence::CollectionRequest> requests{
        add("one", "/a"), add("two", "/b"), add("three", "/c", *corvane_client::protocols::request_scripts_to_json(failing)),
        add("four", "/missing"), add("five", "/e")};

    send(ui::update::Runner{RM{RM::Start{"Shop", requests, collection->id}}});
    ASSERT_TRUE(s.runner.visible);
    ASSERT_TRUE(settle([&] { return s.runner.state && !s.runner.state->running; }));
    const auto& run = *s.runner.state;
    ASSERT_EQ(run.results.size(), 5u);
    // The first, second and fifth pass. The third fails by its script and the fourth by its 404,
    // and neither keeps the requests after it from running.
    EXPECT_EQ(run.passed, 3u);
    EXPECT_EQ(run.failed, 2u);
    ASSERT_TRUE(run.results[2].error);
    EXPECT_NE(run.results[2].error->find("is created"), std::string::npos);
    EXPECT_EQ(run.results[3].status, std::optional<std::uint16_t>(404));
    EXPECT_FALSE(s.runner_job);

    // Stop during a slow request: no result for it, later ones skipped.
    requests = {add("first", "/a"), add("slow", "/slow"), add("last", "/e")};
    send(ui::update::Runner{RM{RM::Start{"Shop", requests, collection->id}}});
    // The first result means that the run has moved on to the slow request, so the stop arrives in
    // the middle of it.
    ASSERT_TRUE(settle([&] { return s.runner.state && s.runner.state->results.size() == 1; }));
    send(ui::update::Runner{RM{RM::Stop{}}});
    // Gives a result for the slow request or a start of the last one time to show up wrongly.
    settle_for(200ms);
    EXPECT_EQ(s.runner.state->results.size(), 1u);
    EXPECT_TRUE(s.runner.state->stopped);
    EXPECT_FALSE(s.runner.state->running);
    // Stop keeps the results for reading; Close discards them and hides the runner.
    send(ui::update::Runner{RM{RM::Close{}}});
    EXPECT_FALSE(s.runner.state);
    EXPECT_FALSE(s.runner.visible);
}
