// The request tab's Settings tab (network fields and saved sessions), the
// Scripts tab's copy, paste and save, and file browsing for multipart rows:
// headless, on a booted state with an in-memory credential store.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "cookie/cookie.hpp"
#include "persistence/database_sessions.hpp"
#include "services/secret_store.hpp"
#include "support/test_server.hpp"
#include "ui/handlers/http_request/request_sessions.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/views/http_request_view/request_settings.hpp"
#include "ui/views/request_tab_view.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
namespace persistence = corvane_client::persistence;
namespace services = corvane_client::services;
using corvane_test::AppTest;
using corvane_test::has_toast;
using T = ui::update::TabMessage;
using KV = models::KeyValueEditorMessage;
using namespace std::chrono_literals;

namespace {

// The number in Tab is the position in state().tabs, here 0, the same tab that tab() reads.
// Messages for another position are built by hand further down.
ui::update::Message tab_msg(T m) { return ui::update::Message{ui::update::Tab{0, std::move(m)}}; }

// The guard lives until the count is returned, so the jar is counted under its lock. Tests that
// lock the jar themselves do so in an inner block that has ended before this is called.
std::size_t jar_size(const corvane_client::cookie::SharedJar& jar) {
    auto guard = jar->lock();
    return corvane_client::cookie::cookie_jar_all_cookies(*guard).size();
}

class RequestSettingsTest : public AppTest {
protected:
    // Looked up anew on each call, so it names whichever tab is at position 0 at that moment.
    app::RequestTab& tab() { return state().tabs.at(0); }
};

}  // namespace

TEST(RequestSessions, IdPrefixStopsAtACharacterBoundary) {
    EXPECT_EQ(ui::handlers::http_request::session_id_prefix("abcdefghij"), "abcdefgh");
    // The limit is eight bytes, not characters. Seven letters and a two-byte character make nine
    // bytes; a cut after eight would split the last character, so it is dropped whole and seven
    // bytes remain. Shorter input comes back as it is.
    EXPECT_EQ(ui::handlers::http_request::session_id_prefix("abcdefg\xc3\xa9"), "abcdefg");
    EXPECT_EQ(ui::handlers::http_request::session_id_prefix("ab"), "ab");
    EXPECT_EQ(ui::handlers::http_request::session_id_prefix(""), "");
}

// Save keeps secrets out of the row and in the credential store; load puts
// cookies, headers and auth back; rename and delete reach the database.
TEST_F(RequestSettingsTest, SessionsSaveLoadRenameAndDelete) {
    boot();
    // A blank name does nothing.
    send(tab_msg(T{T::SaveSession{"   "}}));
    EXPECT_TRUE(tab().sessions.empty());
    // The refusal is silent: no toast explains it.
    EXPECT_EQ(state().notifications.size(), 0u);

    {
        // The block ends the guard before the messages below are sent, so the lock is free again
        // when the save gathers the jar's cookies.
        auto guard = state().cookie_jar->lock();
        corvane_client::cookie::store_set_cookie_headers(*guard, "https://api.example.com/",
                                                         {{"Set-Cookie", "sid=s3cr3t; Path=/"}},
                                                         corvane_client::cookie::unix_now());
    }
    // Row 0 is edited without an AddRow because a new tab starts with one row; AddRow then
    // supplies row 1. Only row 0 is toggled to secret, so "text/plain" may stand in the database
    // row while the value of X-Api-Key may not.
    send(tab_msg(T{T::HeadersEdited{KV{KV::KeyChanged{0, "X-Api-Key"}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::ValueChanged{0, "hunter2-header"}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::ToggleSecret{0}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::AddRow{}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::KeyChanged{1, "Accept"}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::ValueChanged{1, "text/plain"}}}}));
    tab().auth = models::Auth::BearerToken{"bearer-hunter2"};
    // Two spaces on either side check the trimming: the toast and the row must both say "Staging
    // login".
    send(tab_msg(T{T::SessionNameChanged{"  Staging login  "}}));
    // The lines below read the result directly, without a settle, so the save has to be finished
    // when this call returns.
    EXPECT_TRUE(send_to_end(tab_msg(T{T::SaveSession{tab().new_session_name}})));
    ASSERT_EQ(tab().sessions.size(), 1u);
    EXPECT_TRUE(has_toast(state(), "Session saved: Staging login"));
    EXPECT_TRUE(tab().new_session_name.empty());
    const auto id = tab().sessions[0].id;
    // After the first "-" the id carries the session_id_prefix of the trimmed name: the first
    // eight bytes of "Staging login" are "Staging " with its space.
    EXPECT_EQ(id.substr(id.find('-') + 1), "Staging ");

    auto stored = persistence::list_sessions(state().db);
    // The result is tested before size() is called on it, and ASSERT leaves the test before the
    // first element is read from a failed or empty list.
    ASSERT_TRUE(stored && stored->size() == 1u);
    const auto& row = (*stored)[0];
    EXPECT_EQ(row.name, "Staging login");
    // Both JSON texts are searched for both secrets. Dereferencing auth_json relies on the Bearer
    // auth set above; a row without auth would have no text here.
    for (const auto* text : {&row.headers_json, &*row.auth_json})
        for (std::string_view secret : {"hunter2-header", "bearer-hunter2"})
            EXPECT_EQ(text->find(secret), std::string::npos) << *text;
    // The searches above would also pass on an empty text, so this and the next line check that
    // the secret header left its mark and that the cookie was saved at all.
    EXPECT_NE(row.headers_json.find("__corvane_secret_field_"), std::string::npos);
    EXPECT_NE(row.cookies_json.find("sid"), std::string::npos);

    // Change everything, then load the session back.
    send(tab_msg(T{T::HeadersEdited{KV{KV::RemoveRow{0}}}}));
    tab().auth = models::Auth::None{};
    {
        auto guard = state().cookie_jar->lock();
        // Emptied so that the single cookie counted after the load can only have come from the
        // session.
        corvane_client::cookie::cookie_jar_clear(*guard);
    }
    EXPECT_TRUE(send_to_end(tab_msg(T{T::LoadSession{id}})));
    ASSERT_EQ(tab().headers.rows.size(), 2u);
    EXPECT_EQ(tab().headers.rows[0].key, "X-Api-Key");
    EXPECT_EQ(tab().headers.rows[0].value, "hunter2-header");
    EXPECT_TRUE(tab().headers.rows[0].secret);
    EXPECT_EQ(tab().headers.rows[1].value, "text/plain");
    // The loaded rows take the ids 0 and 1, so the next row added must get 2; a lower counter
    // would give two rows the same id.
    EXPECT_EQ(tab().headers.next_id, 2u);
    // get yields null when the auth is of another kind, hence the ASSERT before the token is read.
    const auto* bearer = tab().auth.get<models::Auth::BearerToken>();
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->token, "bearer-hunter2");
    EXPECT_EQ(jar_size(state().cookie_jar), 1u);
    EXPECT_EQ(tab().current_session, id);
    // The tab keeps its own cookie number beside the jar, and a load has to bring it up to date
    // too.
    EXPECT_EQ(tab().cookie_count, 1u);
    // An unknown id changes nothing.
    EXPECT_TRUE(send_to_end(tab_msg(T{T::LoadSession{"nope"}})));
    // send_to_end gave true for the unknown id as well, so its result does not tell whether a
    // session was found; the unchanged current session does.
    EXPECT_EQ(tab().current_session, id);

    // Rename: a blank text is ignored, a name is trimmed and stored.
    send(tab_msg(T{T::StartRenameSession{id}}));
    // Starting a rename puts the present name into the text field.
    EXPECT_EQ(tab().rename_session_text, "Staging login");
    send(tab_msg(T{T::RenameSessionTextChanged{"  "}}));
    send(tab_msg(T{T::ConfirmRenameSession{}}));
    EXPECT_EQ(tab().sessions[0].name, "Staging login");
    // Confirming a blank text still ends the rename, which is why it is started again before the
    // next name is typed.
    EXPECT_FALSE(tab().renaming_session);
    send(tab_msg(T{T::StartRenameSession{id}}));
    send(tab_msg(T{T::RenameSessionTextChanged{" Prod "}}));
    send(tab_msg(T{T::ConfirmRenameSession{}}));
    EXPECT_EQ(tab().sessions[0].name, "Prod");
    // The tab's list and the database row are separate copies, so the new name is checked in both.
    EXPECT_EQ(persistence::list_sessions(state().db)->at(0).name, "Prod");

    // Delete asks first; "No" keeps it, "Yes" removes it everywhere.
    send(tab_msg(T{T::ConfirmDeleteSession{id}}));
    auto view = ui::views::http_request_view::view_request_settings(tab());
    ui::views::testing::get(view, ui::views::testing::by_text("Delete \"Prod\"?"));
    // press only yields the message the button would send. Nothing reaches the state here, so the
    // delete is still pending when "Yes" is looked up, and DeleteSession is sent by hand
    // afterwards.
    EXPECT_TRUE(std::holds_alternative<T::CancelDeleteSession>(ui::views::testing::get(view, ui::views::testing::by_text("No")).press().value));
    EXPECT_TRUE(std::holds_alternative<T::DeleteSession>(ui::views::testing::get(view, ui::views::testing::by_text("Yes")).press().value));
    send(tab_msg(T{T::DeleteSession{id}}));
    EXPECT_TRUE(tab().sessions.empty());
    // The deleted session was the loaded one; the tab must not go on naming an id that is gone.
    EXPECT_FALSE(tab().current_session);
    EXPECT_TRUE(persistence::list_sessions(state().db)->empty());
}

// A session whose secret header or Basic password the store lost loads
// with the row's "__redacted__" in their place, and Send is refused, naming
// the session, until each is typed again.
TEST_F(RequestSettingsTest, ASessionCredentialTheStoreLostStopsSendUntilTyped) {
    // The answer matters little here: the server is there to count requests, which shows whether a
    // refused Send went out.
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        return corvane_test::TestResponse::text(200, r.header("X-Api-Key").value_or("none"));
    });
    boot();
    run_subscriptions();
    tab().url = server.url("/session");
    // The row is written straight into the tab with id 0, so next_id has to be moved to 1 by hand
    // to keep ids distinct.
    tab().headers.rows = {{"X-Api-Key", "hdr-SECRET-9", 0, true}};
    tab().headers.next_id = 1;
    tab().auth = models::Auth::Basic{"alice", "basic-SECRET-10"};
    ASSERT_TRUE(send_to_end(tab_msg(T{T::SaveSession{"Lost"}})));
    // The entries are found by their secret, since the save chose the names they are stored under.
    // A failed removal counts as none, so a total of 2 proves that both credentials had been
    // stored and are now gone.
    std::size_t removed = 0;
    for (const auto& [account, secret] : store_->entries())
        if (secret == "hdr-SECRET-9" || secret == "basic-SECRET-10")
            removed += store_->remove(account.first, account.second).value_or(false) ? 1 : 0;
    ASSERT_EQ(removed, 2u);
    tab().headers.rows.clear();
    tab().auth = models::Auth::None{};
    ASSERT_TRUE(send_to_end(tab_msg(T{T::LoadSession{tab().sessions.at(0).id}})));
    ASSERT_EQ(tab().headers.rows.size(), 1u);
    EXPECT_EQ(tab().headers.rows[0].value, "__redacted__");

    // A refusal ends in Failed, an answered request in Ready. Both are waited for, so an
    // unexpected outcome shows up as a wrong text in the comparison instead of a timeout.
    const auto refusal = [&] {
        send(tab_msg(T{T::Send{}}));
        EXPECT_TRUE(settle([&] {
            return std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value) ||
                   std::holds_alternative<app::ResponseState::Failed>(tab().response_state.value);
        }));
        const auto* failed = std::get_if<app::ResponseState::Failed>(&tab().response_state.value);
        return failed ? failed->error : std::string("sent");
    };
    // 'Lost' is the name the session was saved under above; the message names it beside the
    // credential.
    const auto lost = [](const std::string& label) {
        return "The credential for " + label +
               " of 'Lost' is missing from the credential store: enter it again or import the collection again";
    };
    // Both credentials are missing, but one is reported at a time: the header first and, once that
    // is typed, the password.
    EXPECT_EQ(refusal(), lost("header X-Api-Key"));
    tab().headers.rows[0].value = "typed-9";
    EXPECT_EQ(refusal(), lost("Basic auth password"));
    // Both refusals came before anything was sent.
    EXPECT_EQ(server.request_count(), 0u);
    tab().auth = models::Auth::Basic{"alice", "typed-10"};
    EXPECT_EQ(refusal(), "sent");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(RequestSettingsTest, NetworkFieldsKeepTheLastAcceptedValue) {
    boot();
    send(tab_msg(T{T::BackoffChanged{"250"}}));
    // A refused text leaves the number alone: 250 was accepted, "-1" is not, and 250 stays.
    send(tab_msg(T{T::BackoffChanged{"-1"}}));
    EXPECT_EQ(tab().config.retry.backoff_ms, 250u);
    send(tab_msg(T{T::RetryNonIdempotentToggled{true}}));
    EXPECT_TRUE(tab().config.retry.allow_non_idempotent);
    send(tab_msg(T{T::ProxyUrlChanged{"http://proxy.local:8080"}}));
    send(tab_msg(T{T::ProxyUsernameChanged{"pu"}}));
    send(tab_msg(T{T::ProxyPasswordChanged{"pp"}}));
    // User name and password arrive in separate messages and meet in proxy->auth. Both levels are
    // optional and are tested before they are read.
    ASSERT_TRUE(tab().config.proxy && tab().config.proxy->auth);
    EXPECT_EQ(tab().config.proxy->url, "http://proxy.local:8080");
    EXPECT_EQ(tab().config.proxy->auth->password, "pp");
    send(tab_msg(T{T::ProxyUrlChanged{""}}));
    // An emptied field becomes no value rather than an empty string. The same holds for the key
    // path below, where clearing it leaves the client certificate's path in place.
    EXPECT_FALSE(tab().config.proxy_url);
    // Credentials without a proxy URL send no proxy.
    EXPECT_FALSE(ui::handlers::http_request::request_draft_from_tab(tab()).config.proxy);
    send(tab_msg(T{T::CaCertPathChanged{"/etc/ca.pem"}}));
    send(tab_msg(T{T::ClientCertPathChanged{"/c.pem"}}));
    send(tab_msg(T{T::ClientKeyPathChanged{"/k.pem"}}));
    send(tab_msg(T{T::ClientKeyPathChanged{""}}));
    EXPECT_EQ(tab().config.tls.ca_cert_path, "/etc/ca.pem");
    EXPECT_EQ(tab().config.tls.client_cert_path, "/c.pem");
    EXPECT_FALSE(tab().config.tls.client_key_path);
}

// Number fields take an unsigned decimal with an optional leading "+".
TEST_F(RequestSettingsTest, NumberFieldsAcceptALeadingPlus) {
    boot();
    send(tab_msg(T{T::TimeoutChanged{"+45"}}));
    EXPECT_EQ(tab().config.timeout, (models::Duration{45, 0}));
    // In turn: two signs, a sign without digits, a space after, a space before, a minus, a unit
    // and mixed signs. After each one the 45 from "+45" must still stand.
    for (std::string rejected : {"++4", "+", "4 ", " 4", "-4", "4s", "+-4"}) {
        send(tab_msg(T{T::TimeoutChanged{rejected}}));
        EXPECT_EQ(tab().config.timeout.secs, 45u) << rejected;
    }
    send(tab_msg(T{T::RetriesChanged{"+3"}}));
    send(tab_msg(T{T::BackoffChanged{"+250"}}));
    send(tab_msg(T{T::MaxRedirectsChanged{"+2"}}));
    EXPECT_EQ(tab().config.retry.max_retries, 3u);
    EXPECT_EQ(tab().config.retry.backoff_ms, 250u);
    // Typing a limit also switches the policy to Limited; no other message sets the kind here.
    EXPECT_EQ(tab().config.redirect_policy.kind, models::RedirectPolicy::Kind::Limited);
    EXPECT_EQ(tab().config.redirect_policy.limit, 2u);
    // 4294967296 is 2^32, one above the largest 32-bit value. It is refused, neither wrapped to 0
    // nor clamped, so the 3 stays.
    send(tab_msg(T{T::RetriesChanged{"+4294967296"}}));  // over u32
    EXPECT_EQ(tab().config.retry.max_retries, 3u);
}

TEST_F(RequestSettingsTest, ScriptsCopyPasteAndSave) {
    boot();
    // Replaces the editor's whole text with one edit from 0 to its present end; in an empty editor
    // that is a plain insertion. The edit carries the revision of the content it was made for, and
    // wrap chooses which of the two editors receives it.
    auto set_script = [&](const ui::toolkit::EditorContent& c, auto wrap, std::string text) {
        const auto end = c.text().size();
        send(tab_msg(T{wrap(ui::toolkit::EditorAction::make_edit(c.revision(), ui::toolkit::EditorEdit{0, end, text}, text.size()))}));
    };
    set_script(tab().pre_request_script, [](ui::toolkit::EditorAction a) { return T::PreRequestScriptAction{std::move(a)}; },
               "pm.request.setHeader('X-A', '1');");
    set_script(tab().post_response_script, [](ui::toolkit::EditorAction a) { return T::PostResponseScriptAction{std::move(a)}; },
               "pm.test('ok', () => {});");
    send(tab_msg(T{T::SaveScripts{}}));
    EXPECT_TRUE(has_toast(state(), "Scripts saved"));
    // Saving carries the editor's text over into the tab's scripts, which are held apart from the
    // editor.
    EXPECT_EQ(tab().scripts.js_pre_request, "pm.request.setHeader('X-A', '1');");

    send(tab_msg(T{T::CopyScripts{}}));
    // The clipboard is written after send has returned, so the text is waited for before it is
    // read.
    ASSERT_TRUE(settle([&] { return platform.read_clipboard().has_value(); }));
    const std::string copied = *platform.read_clipboard();
    EXPECT_NE(copied.find("pm.test"), std::string::npos);

    // Pasting into a new tab loads both editors; text that is not scripts JSON is ignored.
    send(ui::update::Message{ui::update::NewTab{}});
    // This reference is used only while no tab is added or closed; the checks after the second
    // paste look the tab up again.
    auto& second = state().tabs.at(1);
    platform.write_clipboard("not json");
    send(ui::update::Message{ui::update::Tab{1, T{T::PasteScripts{}}}});
    // Ignored text gives no signal to wait for, so a fixed time is allowed for a wrong paste to
    // show itself.
    settle_for(100ms);
    EXPECT_TRUE(second.pre_request_script.text().empty());
    platform.write_clipboard(copied);
    send(ui::update::Message{ui::update::Tab{1, T{T::PasteScripts{}}}});
    ASSERT_TRUE(settle([&] { return !state().tabs.at(1).post_response_script.text().empty(); }));
    EXPECT_EQ(state().tabs.at(1).post_response_script.text(), "pm.test('ok', () => {});");
    // A paste fills the stored scripts as well as the editors, without a SaveScripts in between.
    EXPECT_EQ(state().tabs.at(1).scripts.js_pre_request, "pm.request.setHeader('X-A', '1');");
}

TEST_F(RequestSettingsTest, BrowseFillsAMultipartFileRowAndCancelKeepsIt) {
    boot();
    // The body editor and multipart mode are chosen first, and the row is made a file row, so that
    // the view built below has a browse button for it.
    send(tab_msg(T{T::EditorTabSelected{app::RequestEditorTab::Body}}));
    send(tab_msg(T{T::BodyModeSelected{corvane_client::BodyEditorMode::Multipart}}));
    send(tab_msg(T{T::AddMultipartField{}}));
    // The new row is the last one. Its id, not its position, names it in the messages and in the
    // button's "multipart-browse-" id.
    const auto id = tab().multipart.rows.back().id;
    send(tab_msg(T{T::MultipartFileToggled{id, true}}));
    auto view = ui::views::view_request_tab(tab(), 0, false);
    const auto browse = ui::views::testing::get(view, ui::views::testing::by_id("multipart-browse-" + std::to_string(id))).press();
    ASSERT_TRUE(std::holds_alternative<T::BrowseMultipartFile>(browse.value));

    // The answer has to be queued before the message that asks for it. One browse uses it up, so
    // the second finds none and counts as cancelled.
    platform.queue_answer(std::filesystem::path("/tmp/upload.bin"));
    send(tab_msg(T{T::BrowseMultipartFile{id}}));
    ASSERT_TRUE(settle([&] { return tab().multipart.rows.back().value == "/tmp/upload.bin"; }));
    send(tab_msg(T{T::BrowseMultipartFile{id}}));  // no answer queued: cancelled
    settle_for(100ms);
    EXPECT_EQ(tab().multipart.rows.back().value, "/tmp/upload.bin");
}

// A dialog or clipboard answer comes back by the tab's position; when the
// tab was closed meanwhile, the tab that took its position keeps its rows
// and scripts.
TEST_F(RequestSettingsTest, AnswersForAClosedTabStayOutOfTheTabThatTookItsPlace) {
    boot();
    send(ui::update::Message{ui::update::NewTab{}});
    send(ui::update::Message{ui::update::NewTab{}});
    ASSERT_EQ(state().tabs.size(), 3u);
    // The key stays with a tab when its position changes. It proves below that the tab now at
    // position 1 is the one that stood at 2.
    const auto moved_key = state().tabs.at(2).tab_key;
    // The row id is taken from the tab that will move, not from the one that asks. An answer
    // applied by position alone would then hit an existing row, and the test would notice; with a
    // foreign id it could pass by luck.
    const auto row = state().tabs.at(2).multipart.rows.at(0).id;
    platform.queue_answer(std::filesystem::path("/tmp/upload.bin"));
    send(ui::update::Message{ui::update::Tab{1, T{T::BrowseMultipartFile{row}}}});
    platform.write_clipboard(
        R"({"pre_request":[],"post_response":[],"js_pre_request":"pm.log('pasted');","js_post_response":""})");
    send(ui::update::Message{ui::update::Tab{1, T{T::PasteScripts{}}}});
    // No settle comes between the two requests and the close, so that their answers arrive for a
    // tab that is gone.
    send(ui::update::Message{ui::update::CloseTab{1}});
    ASSERT_EQ(state().tabs.at(1).tab_key, moved_key);
    settle_for(300ms);
    EXPECT_EQ(state().tabs.at(1).multipart.rows.at(0).value, "");
    EXPECT_EQ(state().tabs.at(1).pre_request_script.text(), "");

    // The same answers for the tab that asked are taken.
    platform.queue_answer(std::filesystem::path("/tmp/upload.bin"));
    // The clipboard still holds the scripts from above; only the file answer is queued again. With
    // the same row id and text now accepted, the empty fields before were due to the close and not
    // to unusable answers.
    send(ui::update::Message{ui::update::Tab{1, T{T::BrowseMultipartFile{row}}}});
    send(ui::update::Message{ui::update::Tab{1, T{T::PasteScripts{}}}});
    ASSERT_TRUE(settle([&] {
        return state().tabs.at(1).multipart.rows.at(0).value == "/tmp/upload.bin" &&
               state().tabs.at(1).pre_request_script.text() == "pm.log('pasted');";
    }));
}

TEST_F(RequestSettingsTest, SavingWithoutAResponseSaysSo) {
    boot();
    send(tab_msg(T{T::SaveResponseBody{}}));
    ASSERT_TRUE(settle([&] { return has_toast(state(), "No response"); }));
    // The refusal comes before any file dialog is opened.
    EXPECT_TRUE(platform.asked().empty());
}

TEST(RequestSettingsView, FieldsBannerAndSessionRows) {
    using ui::views::testing::by_text;
    using ui::views::testing::get;
    app::RequestTab tab = app::default_request_tab();
    tab.config.timeout = models::Duration{2, 500'000'000};
    auto view = ui::views::http_request_view::view_request_settings(tab);
    get(view, by_text("Follow Redirects: ON"));
    get(view, by_text("Verify SSL: ON"));
    get(view, by_text("No sessions saved yet"));
    // The name is still empty, so there is nothing to save under. Further down " a " enables the
    // button, as something remains once the spaces are trimmed.
    EXPECT_FALSE(get(view, ui::views::testing::by_id("session-save")).enabled());
    // find is used where a text must be absent, since its result can be tested.
    EXPECT_FALSE(ui::views::testing::find(view, by_text(" SSL verification disabled. Requests may be intercepted.")));

    tab.config.tls.verify_ssl = false;
    tab.config.redirect_policy.kind = models::RedirectPolicy::Kind::NoFollow;
    tab.new_session_name = " a ";
    tab.sessions = {persistence::Session{"1-a", "alpha", "[]", "[]", std::nullopt, "", ""},
                    persistence::Session{"2-b", "beta", "[]", "[]", std::nullopt, "", ""}};
    // The same session is put into renaming and pending delete at once, to see which of the two
    // its row shows.
    tab.renaming_session = "2-b";
    tab.pending_session_delete = "2-b";
    // A view shows the tab as it was when built, so it is built again after the changes.
    view = ui::views::http_request_view::view_request_settings(tab);
    get(view, by_text(" SSL verification disabled. Requests may be intercepted."));
    get(view, by_text("Follow Redirects: OFF"));
    get(view, by_text("alpha"));
    // Renaming wins over the pending delete.
    EXPECT_FALSE(ui::views::testing::find(view, by_text("Delete \"beta\"?")));
    get(view, by_text("\u2713"));
    EXPECT_TRUE(get(view, ui::views::testing::by_id("session-save")).enabled());
}
