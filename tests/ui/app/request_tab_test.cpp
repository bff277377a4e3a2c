// The request tab's handler and views, headless: sends against the loopback
// server with the response stream running, scripts, cancel, stale results,
// save to file, the cURL import; the views' controls and their messages.
#include <fstream>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "common/base64.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_cookies.hpp"
#include "persistence/database_history.hpp"
#include "support/test_server.hpp"
#include "ui/handlers/http_request/request_effects.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/views/http_request_view/auth_section.hpp"
#include "ui/views/http_request_view/code_panel.hpp"
#include "ui/views/http_request_view/cookies_tab.hpp"
#include "ui/views/http_request_view/response_panel.hpp"
#include "ui/views/http_request_view/response_preview.hpp"
#include "ui/views/http_request_view/response_texts.hpp"
#include "ui/views/kv_editor_view.hpp"
#include "ui/views/request_tab_view.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;
namespace persistence = corvane_client::persistence;
using corvane_test::AppTest;
using corvane_test::has_toast;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using T = ui::update::TabMessage;
using KV = corvane_client::models::KeyValueEditorMessage;
using namespace std::chrono_literals;

namespace {

// The message goes to index 0, the same tab that the fixture's tab() reads, so what a test sends
// and what it checks concern one tab.
ui::update::Message tab_msg(T m) { return ui::update::Message{ui::update::Tab{0, std::move(m)}}; }

// Replaces the whole text: the edit covers 0 to the current size and leaves the cursor at the end
// of the new text. The action carries the content's revision, so build it from the editor as it
// stands right before sending. The text is copied into the edit, not moved, because text.size() is
// an argument of the same call and C++ leaves the order of arguments open.
ui::toolkit::EditorAction typed(const ui::toolkit::EditorContent& content, std::string text) {
    const auto end = content.text().size();
    return ui::toolkit::EditorAction::make_edit(content.revision(), ui::toolkit::EditorEdit{0, end, text}, text.size());
}

// The start of a PNG file: not text, so it arrives as bytes.
const std::string kPngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);

// The Ready state alone is not enough for tests that read the viewer or the image: the response
// can be there while its preview is still pending. The send must also have let go of its request
// id.
bool ready(const app::RequestTab& tab) {
    return std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) && !tab.pending_preview &&
           !tab.active_request_id;
}

// Tests boot the app, drive tab 0 through messages and check it against what the loopback server
// saw. The helpers build on one another: boot_and_receive uses send_and_show, which sends, waits
// for an outcome and then asks for the preview.
class RequestTabTest : public AppTest {
protected:
    // The server's callback goes through this to the virtual answer(), so a derived fixture can
    // change the answers. The server is a member and ends with the fixture, so the pointer stays
    // good while it serves.
    RequestTabTest()
        : server_([this](const TestRequest& r) { return answer(r); }) {}

    // Picks the answer by the start of the target: rfind(prefix, 0) == 0 is a starts-with test, so
    // a query or longer path still matches. "/echo-header" gets the header echo, while "/echo?t=1"
    // matches no prefix and falls through to the JSON answer.
    virtual TestResponse answer(const TestRequest& r) {
        if (r.target.rfind("/image", 0) == 0) return TestResponse::text(200, kPngBytes, "image/png");
        // The body is the received X-Step header, or "none" without one, so a test can read from
        // the response which script step ran.
        if (r.target.rfind("/echo-header", 0) == 0) return TestResponse::text(200, r.header("X-Step").value_or("none"));
        // Three seconds leave time to cancel, supersede or replace the send while it is still
        // under way. RestoringHistoryIntoASendingTabDropsTheSend waits 3.5 s to get past this
        // delay, so the two values have to change together.
        if (r.target.rfind("/slow", 0) == 0) {
            TestResponse slow = TestResponse::text(200, "late");
            slow.delay = 3s;
            return slow;
        }
        // Several tests rely on these exact values: the body's bytes in the save test, "ok" in the
        // script test, the letter "t" in the search test, and the cookie sid=abc in the cookie
        // tests.
        return TestResponse::text(200, R"({"ok":true,"items":[1,2,3]})", "application/json")
            .with_header("Set-Cookie", "sid=abc; Path=/")
            .with_header("X-Served", "yes");
    }

    // Looked up in the state at each call, so a test sees the tab as the last message left it.
    app::RequestTab& tab() { return state().tabs.at(0); }

    // Makes a POST with one header and a JSON body. It edits header row 0, which has to be there
    // already, so a test that adds a row afterwards finds it under id 1. The body edit is built
    // from tab().body at that moment because typed() needs its current revision.
    void type_request(std::string url) {
        send(tab_msg(T{T::UrlChanged{std::move(url)}}));
        send(tab_msg(T{T::MethodSelected{"POST"}}));
        send(tab_msg(T{T::HeadersEdited{KV{KV::KeyChanged{0, "X-Test"}}}}));
        send(tab_msg(T{T::HeadersEdited{KV{KV::ValueChanged{0, "one"}}}}));
        send(tab_msg(T{T::BodyEditorAction{typed(tab().body, R"({"name":"corvane"})")}}));
    }

    // Sends and lets the preview sensor ask for the preview, as the window does.
    bool send_and_show() {
        send(tab_msg(T{T::Send{}}));
        // Waiting for Ready or Failed lets a failed send end the wait at once instead of running
        // into the time limit. The result is therefore true for a failure as well; callers that
        // need a response check ready() or the tab's response too.
        const bool prepared = settle([&] {
            return std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value) || 
                   std::holds_alternative<app::ResponseState::Failed>(tab().response_state.value);
        });
        // The message names the tab and the current preview generation, which ties the request to
        // the response just received. Without it the preview would stay pending and ready() would
        // be false.
        if (tab().pending_preview) send(tab_msg(T{T::PreviewChunkReady{tab().tab_id, tab().preview_generation}}));
        return prepared;
    }

    // Boots with the response streams running and shows the answer to a GET
    // of `path`.
    bool boot_and_receive(const std::string& path) {
        boot();
        run_subscriptions();
        send(tab_msg(T{T::UrlChanged{server_.url(path)}}));
        // The second check turns a failed send, which send_and_show reports as true, into false.
        // ready() is looked at only after the wait has ended.
        return send_and_show() && ready(tab());
    }

    // A GET of the server's "/{{seg}}" saved in the collection, the tab's
    // URL the same.
    corvane_client::AppResult<persistence::CollectionRequest> save_seg_request(std::int32_t collection_id) {
        // The placeholder stays unresolved both in the stored request and in the tab, so the
        // target the server receives tells which collection's variables were used. The insert's
        // result is handed back unchecked, and the tab's URL is set even if the insert failed;
        // callers assert on the result.
        persistence::NewCollectionRequest raw;
        raw.collection_id = collection_id;
        raw.name = "In B";
        raw.method = "GET";
        raw.url = server_.url("/{{seg}}");
        auto saved = persistence::insert_collection_request(state().db, raw);
        send(tab_msg(T{T::UrlChanged{server_.url("/{{seg}}")}}));
        return saved;
    }

    // GoogleTest builds a new fixture for each test, so the list of requests starts empty and
    // requests().at(0) is the first one the test itself caused.
    TestServer server_;
};

}  // namespace

TEST_F(RequestTabTest, StreamedSendShowsTheResponseWritesRedactedHistoryAndKeepsCookies) {
    boot();
    run_subscriptions();
    // The history panel's rows are the sign awaited further down, before the database is read for
    // the new entry.
    state().show_history = true;
    type_request(server_.url("/items?api_key=s3cr3tkey"));
    // Row 0 is the X-Test row from type_request, so the added row gets id 1, which the next two
    // messages edit. The test now has two secrets under way: the api_key value in the URL and the
    // bearer token in a header.
    send(tab_msg(T{T::HeadersEdited{KV{KV::AddRow{}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::KeyChanged{1, "Authorization"}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::ValueChanged{1, "Bearer tok-9876"}}}}));
    ASSERT_TRUE(send_and_show());
    ASSERT_TRUE(ready(tab())) << std::get_if<app::ResponseState::Failed>(&tab().response_state.value)->error;

    const auto seen = server_.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("X-Test"), "one");
    EXPECT_EQ(seen.body, R"({"name":"corvane"})");
    // No header row sets a content type here; it has to come from the send itself, for the JSON
    // body.
    EXPECT_EQ(seen.header("Content-Type"), "application/json");

    ASSERT_TRUE(tab().response);
    EXPECT_EQ(tab().response->status, 200);
    EXPECT_TRUE(tab().preview_is_json);
    // Only a key is searched for, so the check does not depend on how the preview lays out the
    // JSON.
    EXPECT_NE(tab().response_viewer.text().find("\"items\""), std::string::npos);
    EXPECT_EQ(tab().response_content_type, "application/json");
    EXPECT_TRUE(tab().script_output.test_results.empty());

    // One history row, credentials redacted everywhere.
    ASSERT_TRUE(settle([&] { return !state().history_panel.rows.empty(); }));
    // A send must leave exactly one entry, so the list is read with room for ten; a limit of one
    // would hide a duplicate.
    auto entries = persistence::list_history_entries(state().db, "", "", 10);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const auto& row = entries->front();
    EXPECT_EQ(row.url.find("s3cr3tkey"), std::string::npos) << row.url;
    ASSERT_TRUE(row.request_data);
    EXPECT_EQ(row.request_data->find("tok-9876"), std::string::npos) << *row.request_data;
    // The stored request data is checked for both secrets, since it could repeat the URL besides
    // holding the headers.
    EXPECT_EQ(row.request_data->find("s3cr3tkey"), std::string::npos);

    // The response's cookie is in the jar and in the tab's counts.
    EXPECT_EQ(tab().cookie_count, 1u);
    EXPECT_TRUE(has_toast(state(), "200 " + tab().response->url + " - " +
                                       std::to_string(tab().response->duration.as_millis()) + "ms"));
}

TEST_F(RequestTabTest, PreRequestScriptHeaderReachesTheServerAndPostResponseTestsShow) {
    boot();
    run_subscriptions();
    send(tab_msg(T{T::UrlChanged{server_.url("/scripted")}}));
    // The script does two things that can be seen from outside: it sets a header the server
    // records, and it logs a line that appears as a toast with the "[Pre-request]" prefix.
    tab().pre_request_script.set_text("pm.request.setHeader('X-From-Script', 'set-by-script'); pm.log('about to send');");
    // The server answers "ok": true, so the first test passes and the second fails on purpose.
    // That gives the "1/2 passed" line and one entry of each kind in the output text.
    tab().post_response_script.set_text(
        "pm.test('status is 200', function () { pm.expect(pm.response.status).toBe(200); });\n"
        "pm.test('body has ok', function () { pm.expect(pm.response.json().ok).toBe(false); });");
    ASSERT_TRUE(send_and_show());
    // A failed post-response test does not turn the send into a failure: the response is still
    // shown as Ready.
    ASSERT_TRUE(ready(tab()));
    EXPECT_EQ(server_.requests().at(0).header("X-From-Script"), "set-by-script");
    EXPECT_TRUE(has_toast(state(), "[Pre-request] about to send"));
    const auto& tests = tab().script_output.test_results;
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_TRUE(tests[0].passed);
    EXPECT_FALSE(tests[1].passed);
    const std::string output = ui::handlers::http_request::script_output_text(tab().script_output);
    EXPECT_NE(output.find("=== Test Results ===\n  1/2 passed\n  [PASS] status is 200\n  [FAIL] body has ok"),
              std::string::npos)
        << output;
}

TEST_F(RequestTabTest, FailingPreRequestTestStopsTheSend) {
    boot();
    run_subscriptions();
    send(tab_msg(T{T::UrlChanged{server_.url("/never")}}));
    tab().pre_request_script.set_text("pm.test('must fail', function () { pm.expect(1).toBe(2); });");
    send(tab_msg(T{T::Send{}}));
    // The toast marks the end of the script run. A request count of zero taken before it would
    // prove nothing, since the send could still have been on its way.
    ASSERT_TRUE(settle([&] { return has_toast(state(), "Pre-request script failed. See the script output for details."); }));
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab().response_state.value));
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(RequestTabTest, CancelOnASlowResponseShowsRequestCancelledAndDropsTheLateResult) {
    boot();
    run_subscriptions();
    send(tab_msg(T{T::UrlChanged{server_.url("/slow")}}));
    send(tab_msg(T{T::Send{}}));
    // No settle runs before this check: the tab has to show the send as under way as soon as the
    // message has been handled.
    ASSERT_TRUE(std::holds_alternative<app::ResponseState::Sending>(tab().response_state.value));
    // Waits until the server holds the request, so that Cancel meets a request in flight and not
    // one that has yet to go out.
    ASSERT_TRUE(settle([&] { return server_.request_count() == 1; }));
    // Copied before Cancel, which clears the tab's id; the late messages below need the old one.
    const auto old_id = *tab().active_request_id;
    send(tab_msg(T{T::Cancel{}}));
    EXPECT_TRUE(has_toast(state(), "Request cancelled"));
    EXPECT_FALSE(tab().active_request_id);
    EXPECT_TRUE(state().response_streams.empty());
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab().response_state.value));

    // A late result of the cancelled send is dropped by its request id.
    auto ok = std::make_shared<const corvane_client::AppResult<corvane_client::models::HttpResponse>>(
        corvane_client::models::HttpResponse{});
    // The outcome of a send can come by two roads: a finished result addressed by request id, and
    // stream events that carry the id themselves. Both are tried with the old id, and the state
    // and stream_status must stay untouched.
    send(ui::update::Message{ui::update::TabById{old_id, T{T::SendFinished{{}, ok}}}});
    send(ui::update::Message{ui::update::ResponseStream{old_id, {corvane_client::http_client::StreamStarted{500, {}}}}});
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab().response_state.value));
    EXPECT_FALSE(tab().stream_status);
}

// The request id finds the tab a send's result is for; the result is taken
// only with the stamp of that tab's current send (its key and generation).
TEST_F(RequestTabTest, SendResultsAreTakenOnlyWithTheStampOfTheCurrentSend) {
    boot();
    // The id and generation are set by hand, with no send behind them, so the only results that
    // arrive are the ones this test makes.
    tab().active_request_id = 5;
    tab().result_generation = 3;
    using Result = corvane_client::AppResult<corvane_client::models::HttpResponse>;
    auto failed = std::make_shared<const Result>(
        corvane_client::unexpected(corvane_client::AppError::http("connection refused")));
    // Each stamp is wrong in just one part: the first has the right key with generation 2 instead
    // of 3, the second has generation 3 with another tab's key. A check of only one of the two
    // parts would let one of them through.
    const app::ResultStamp stale[] = {{tab().tab_key, 2}, {tab().tab_key + 1, 3}};
    for (const auto& stamp : stale) {
        send(ui::update::Message{ui::update::TabById{5, T{T::SendFinished{{}, failed, {}, stamp}}}});
        // The id has to stay as well as the state: a stale result that cleared it would cut the
        // tab off from the result it is still waiting for.
        EXPECT_EQ(tab().active_request_id, std::optional<std::uint64_t>(5));
        EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab().response_state.value));
    }
    // The stamp is now taken from the tab, giving its own key and generation 3. The same failure
    // is accepted, which shows that the stamp alone made the difference above.
    send(ui::update::Message{ui::update::TabById{5, T{T::SendFinished{{}, failed, {}, app::result_stamp(tab())}}}});
    EXPECT_FALSE(tab().active_request_id);
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Failed>(tab().response_state.value));
    EXPECT_TRUE(has_toast(state(), "Request failed: HTTP error: connection refused")) << corvane_test::toasts(state());
}

TEST_F(RequestTabTest, PreRequestDelayNearTheLargestValueHoldsTheSendUntilCancelled) {
    boot();
    run_subscriptions();
    send(tab_msg(T{T::UrlChanged{server_.url("/held")}}));
    // The step list comes from the editor's text.
    corvane_client::protocols::RequestScripts held;
    // Added to a clock reading or turned into a finer unit, a delay this large overflows easily
    // and can come out short or in the past, and the request would then go out at once.
    held.pre_request.push_back(
        corvane_client::protocols::ScriptAction(corvane_client::protocols::ScriptAction::Delay{UINT64_MAX}));
    // The steps are loaded through the editor's text because a send reads them from there. Setting
    // them only in tab().scripts would not have them run.
    ui::handlers::http_request::load_scripts_into_tab(tab(), held);
    send(tab_msg(T{T::Send{}}));
    settle_for(300ms);
    EXPECT_EQ(server_.request_count(), 0u);
    send(tab_msg(T{T::Cancel{}}));
    EXPECT_TRUE(has_toast(state(), "Request cancelled"));
    // Checks again after the cancel, because ending the delay early must not be taken as the delay
    // being over.
    settle_for(100ms);
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(RequestTabTest, ASecondSendSupersedesTheFirstAndOnlyItsEventsCount) {
    boot();
    run_subscriptions();
    send(tab_msg(T{T::UrlChanged{server_.url("/slow")}}));
    send(tab_msg(T{T::Send{}}));
    // The first send goes to "/slow", so it is still running when the second begins without a
    // Cancel between them.
    const auto first = *tab().active_request_id;
    send(tab_msg(T{T::UrlChanged{server_.url("/fast")}}));
    send(tab_msg(T{T::Send{}}));
    const auto second = *tab().active_request_id;
    EXPECT_NE(first, second);
    EXPECT_EQ(tab().result_generation, 2u);  // one more with each send
    // The new send has taken the place of the old stream, and the entry at the front belongs to
    // the second id.
    ASSERT_EQ(state().response_streams.at(0).request_id, second);
    // Events of the first send's id no longer reach the tab.
    send(ui::update::Message{ui::update::ResponseStream{first, {corvane_client::http_client::StreamChunk{"xxxxx"}}}});
    // The stray chunk has five bytes. No settle runs between the second Send and this check, so
    // the count can only be above zero if that chunk was taken.
    EXPECT_EQ(tab().received_bytes, 0u);
    ASSERT_TRUE(settle([&] { return std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value); }));
    EXPECT_EQ(tab().response->url.find("/fast") != std::string::npos, true);
}

TEST_F(RequestTabTest, SaveToFileWritesTheExactBodyBytes) {
    ASSERT_TRUE(boot_and_receive("/items"));
    const fs::path target = db_file().parent_path() / "saved.json";
    // The answer for the file dialog has to be queued before the save is asked for; the dialog
    // then returns this path.
    platform.queue_answer(target);
    send(tab_msg(T{T::SaveResponseBody{}}));
    ASSERT_TRUE(settle([&] { return has_toast(state(), "Saved: " + target.string()); }));
    // Binary mode keeps line ends as they are in the file, so the comparison is byte for byte.
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected text is the compact body as the server sent it, not the text of the preview.
    EXPECT_EQ(bytes, R"({"ok":true,"items":[1,2,3]})");
    // A cancelled dialog says nothing.
    const auto toasts = state().notifications.size();
    // No answer is queued this time, so the dialog ends without a path.
    send(tab_msg(T{T::SaveResponseBody{}}));
    settle_for(200ms);
    // The number of toasts is compared, not their text, because the "Saved" toast of the first
    // save is still listed.
    EXPECT_EQ(state().notifications.size(), toasts);
}

// The save task proposes a name by the content type and writes the body as
// received (Base64 decoded) over an existing file; a body that cannot be
// decoded or a path that cannot be written is an error toast, and the file
// already there stays as it was.
TEST_F(RequestTabTest, SaveResponseBodyWritesTheBytesAsReceivedAndKeepsTheFileOnFailure) {
    boot();
    send(tab_msg(T{T::SaveResponseBody{}}));
    ASSERT_TRUE(settle([&] { return has_toast(state(), "No response"); }));
    // Without a response the save ends before it asks for a file name, so no dialog was opened.
    EXPECT_TRUE(platform.asked().empty());

    // The length is given because the bytes contain a NUL: built from the literal alone, the
    // string would end after eight of the ten bytes.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    corvane_client::models::HttpResponse r;
    r.headers = {{"Content-Type", "image/png"}};
    r.body = corvane_client::base64::encode(bytes);
    // The encoding tells the save task to decode the body first. Written as it is held, the file
    // would contain the Base64 text.
    r.body_encoding = corvane_client::models::BodyEncoding::Base64;
    tab().response = r;
    const fs::path target = db_file().parent_path() / "old.png";
    // The old content has 16 bytes and the new body 10, so a write that failed to shorten the file
    // would leave a tail that the comparison catches.
    std::ofstream(target) << "previous content";
    const auto contents = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    platform.queue_answer(target);
    send(tab_msg(T{T::SaveResponseBody{}}));
    ASSERT_TRUE(settle([&] { return has_toast(state(), "Saved: " + target.string()); }));
    ASSERT_EQ(platform.asked().size(), 1u);
    // The proposed name takes its extension from the Content-Type header, image/png.
    EXPECT_EQ(platform.asked().back().default_name, "response.png");
    EXPECT_EQ(contents(), bytes);

    // The same path is chosen again with a body that cannot be decoded. A task that opened the
    // file for writing before it had decoded the body would already have emptied it.
    tab().response->body = "not base64!";
    platform.queue_answer(target);
    send(tab_msg(T{T::SaveResponseBody{}}));
    ASSERT_TRUE(settle([&] {
        return has_toast(state(), "Serialization error: The stored response body is not valid Base64");
    })) << corvane_test::toasts(state());
    EXPECT_EQ(contents(), bytes);

    // Marked as plain text, the same body no longer needs decoding, so the failure that follows
    // can only come from the path, whose parent folders do not exist.
    tab().response->body_encoding = corvane_client::models::BodyEncoding::Text;
    platform.queue_answer(fs::path(target.string() + ".d") / "missing" / "file.txt");
    send(tab_msg(T{T::SaveResponseBody{}}));
    ASSERT_TRUE(settle([&] {
        // Only the start of the toast is compared, since the rest depends on the path and the
        // system's own error text.
        for (const auto& n : state().notifications.items())
            if (n.text.rfind("Write error: ", 0) == 0) return true;
        return false;
    })) << corvane_test::toasts(state());
    EXPECT_EQ(contents(), bytes);
}

TEST_F(RequestTabTest, PastedCurlFillsTheTabAndADataFileIsReadOnlyAfterConfirmation) {
    boot();
    // The command is pasted into the URL field: text that starts with curl and parses is spread
    // over the tab's method, headers, parameters, body and auth.
    send(tab_msg(T{T::UrlChanged{
        "curl 'https://api.example.com/v1/items?page=2' -X PUT -H 'Accept: application/json' "
        "-H 'Content-Type: application/json' --data-raw '{\"a\":1}' -u alice:wonder"}}));
    EXPECT_EQ(tab().url, "https://api.example.com/v1/items?page=2");
    EXPECT_EQ(tab().method, "PUT");
    EXPECT_EQ(tab().body.text(), "{\"a\":1}");
    ASSERT_GE(tab().headers.rows.size(), 2u);
    EXPECT_EQ(tab().headers.rows[0].key, "Accept");
    // The query stays part of the URL and also appears as a parameter row.
    ASSERT_EQ(tab().params.rows.size(), 1u);
    EXPECT_EQ(tab().params.rows[0].key, "page");
    const auto* basic = tab().auth.get<corvane_client::models::Auth::Basic>();
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->user, "alice");
    EXPECT_EQ(basic->pass, "wonder");

    // "curl" alone is a URL.
    send(tab_msg(T{T::UrlChanged{"curl"}}));
    // This value also serves as a marker for the steps below: as long as the URL reads "curl",
    // nothing has been imported.
    EXPECT_EQ(tab().url, "curl");

    const fs::path data = db_file().parent_path() / "body.json";
    std::ofstream(data) << R"({"from":"file"})";
    // With -d, an @ before the name makes curl read the data from that file, so importing this
    // command means reading a local file.
    const std::string command = "curl https://api.example.com/upload -d @" + data.string();
    send(tab_msg(T{T::UrlChanged{command}}));
    EXPECT_TRUE(tab().side_panel_open);
    EXPECT_TRUE(tab().curl_mode);
    EXPECT_EQ(tab().curl_text, command);
    EXPECT_EQ(tab().url, "curl");  // nothing imported yet
    auto panel = ui::views::http_request_view::view_curl_import_dialog(tab(), 0);
    ui::views::testing::get(panel, ui::views::testing::by_text("Read local files?"));
    // The panel has to name the file that would be read, indented by two spaces, so the user can
    // see what is being confirmed.
    EXPECT_EQ(ui::views::testing::get(panel, ui::views::testing::by_text("  " + data.string())).node().text, "  " + data.string());

    // Changing the box while the confirmed parse runs discards its result.
    send(tab_msg(T{T::ImportCurlConfirmFiles{}}));
    // One added space is enough. The result belongs to the exact text it was parsed from, and the
    // box no longer holds that text when it arrives.
    send(tab_msg(T{T::CurlTextChanged{command + " "}}));
    settle_for(300ms);
    EXPECT_EQ(tab().url, "curl");

    send(tab_msg(T{T::CurlTextChanged{command}}));
    // Putting the old text back does not revive the discarded parse, so the import is confirmed
    // again.
    send(tab_msg(T{T::ImportCurlConfirmFiles{}}));
    ASSERT_TRUE(settle([&] { return tab().url == "https://api.example.com/upload"; }));
    EXPECT_EQ(tab().body.text(), R"({"from":"file"})");
    // The command names no method; data given with -d makes it a POST.
    EXPECT_EQ(tab().method, "POST");
}

// A parse that throws still answers the tab that asked, with the failure
// as a parse error.
TEST_F(RequestTabTest, CurlImportTaskAnswersWhenItsParseThrows) {
    boot();
    // The task takes its parse as a function, so a throw can be caused here without any file or
    // disk trouble.
    auto throwing = [](std::string, std::uint64_t) -> corvane_client::AppResult<corvane_client::import_::CurlCommand> {
        throw std::runtime_error("disk gone");
    };
    // The 2 has to come back as the tab index and the 77 as the tab key. Different numbers make it
    // visible if the two were mixed up.
    auto messages = messages_of(ui::handlers::http_request::curl_import_task("curl https://a.test -d @x", 2, 77, 1024, throwing));
    ASSERT_EQ(messages.size(), 1u);
    const auto* addressed = std::get_if<ui::update::Tab>(&messages[0]);
    ASSERT_NE(addressed, nullptr);
    EXPECT_EQ(addressed->index, 2u);
    const auto* parsed = std::get_if<T::CurlImportParsed>(&addressed->message.value);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->text, "curl https://a.test -d @x");
    EXPECT_EQ(parsed->tab_key, 77u);
    // Two levels are checked: first that the message carries a result at all, then that this
    // result holds an error.
    ASSERT_TRUE(parsed->result);
    ASSERT_FALSE(*parsed->result);
    // The exception's text has to survive the wrapping: "disk gone" becomes a runtime error, and
    // that in turn the detail of the parse error.
    EXPECT_EQ(parsed->result->error().to_string(), "Parse error: cURL import task failed: Runtime error: disk gone");
}

// A history entry restored into a tab whose send still runs drops that
// send: its answer, when it comes, does not land in the restored tab.
TEST_F(RequestTabTest, RestoringHistoryIntoASendingTabDropsTheSend) {
    boot();
    run_subscriptions();
    const auto entry = persistence::insert_history_entry(state().db, "PUT", "https://restored.example/a", 201, 5,
                                                         "2024-01-01T00:00:00Z", std::nullopt, std::nullopt);
    ASSERT_TRUE(entry);
    send(tab_msg(T{T::UrlChanged{server_.url("/slow")}}));
    send(tab_msg(T{T::Send{}}));
    ASSERT_TRUE(tab().active_request_id);
    // The restore has to clear the request id in the same step. An id left in place would let the
    // answer of the slow send find the restored tab.
    send(ui::update::Message{ui::update::History{ui::app::HistoryMessage{ui::app::HistoryMessage::Restore{*entry}}}});
    EXPECT_FALSE(tab().active_request_id);
    // The server answers "/slow" after 3 s.
    settle_for(3500ms);
    EXPECT_EQ(tab().url, "https://restored.example/a");
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab().response_state.value));
    EXPECT_FALSE(tab().response);
}

TEST_F(RequestTabTest, TabMessagesChangeOnlyTheTab) {
    boot();
    send(tab_msg(T{T::UrlChanged{"https://example.com/a?x=1&token=abc#frag"}}));
    ASSERT_EQ(tab().params.rows.size(), 2u);
    // The row is marked from the parameter's name, "token", without the user having to set it.
    EXPECT_TRUE(tab().params.rows[1].secret);  // a sensitive parameter name
    // The row is addressed by its id, not its position. The edit is written back into the URL,
    // which has to keep the other parameter and the fragment, so x=1 becomes x=2 and "#frag"
    // stays.
    send(tab_msg(T{T::ParamsEdited{KV{KV::ValueChanged{tab().params.rows[0].id, "2"}}}}));
    EXPECT_EQ(tab().url, "https://example.com/a?x=2&token=abc#frag");
    send(tab_msg(T{T::TimeoutChanged{"12"}}));
    // Text that is not a number is ignored, so the 12 entered before stays in force.
    send(tab_msg(T{T::TimeoutChanged{"x"}}));
    EXPECT_EQ(tab().config.timeout.secs, 12u);
    send(tab_msg(T{T::MaxRedirectsChanged{"3"}}));
    EXPECT_EQ(tab().config.redirect_policy.limit, 3u);
    send(tab_msg(T{T::ResetSettings{}}));
    EXPECT_EQ(tab().config, corvane_client::models::default_request_config());
    send(ui::update::Message{ui::update::Tab{9, T{T::ToggleWrap{}}}});  // out of range: dropped
    // Wrapping is on by default, so a toggle that had landed on tab 0 instead of being dropped
    // would show here as false.
    EXPECT_TRUE(tab().wrap_response);
}

// ---- views ------------------------------------------------------------------------------------------

TEST(RequestTabView, UrlBarSendCancelAndWarning) {
    using ui::views::testing::by_text;
    using ui::views::testing::get;
    app::RequestTab tab = app::default_request_tab();
    tab.url = "   ";
    auto view = ui::views::view_request_tab(tab, 0, true);
    // A URL of spaces only counts as empty, and Send is disabled.
    EXPECT_FALSE(get(view, by_text("Send")).enabled());

    tab.url = "http://example.com";
    // Plain HTTP alone gives no warning; it takes credentials as well, as the next steps add.
    EXPECT_FALSE(ui::views::shows_plaintext_warning(tab));
    tab.auth = corvane_client::models::Auth::Basic{"u", "p"};
    view = ui::views::view_request_tab(tab, 0, true);
    get(view, by_text("Credentials will be sent over plaintext HTTP"));
    EXPECT_TRUE(std::holds_alternative<T::Send>(get(view, by_text("Send")).press().value));
    tab.url = "HTTP://example.com";
    EXPECT_FALSE(ui::views::shows_plaintext_warning(tab));
    tab.auth = {};
    // Credentials in the URL itself count like those of the Auth tab, which has just been emptied.
    // With https the same URL gives no warning.
    tab.url = "http://deploy:pw@example.com/";
    EXPECT_TRUE(ui::views::shows_plaintext_warning(tab));
    tab.url = "https://deploy:pw@example.com/";
    EXPECT_FALSE(ui::views::shows_plaintext_warning(tab));

    tab.response_state.value = app::ResponseState::Sending{std::chrono::steady_clock::now()};
    view = ui::views::view_request_tab(tab, 0, true);
    // While a send is under way the bar offers Cancel. Pressing a control in these tests yields
    // the message it would send, so the wiring is checked without a running app.
    EXPECT_TRUE(std::holds_alternative<T::Cancel>(get(view, by_text("Cancel")).press().value));
}

// The Headers tab says when the Auth tab's header takes the place of a row.
TEST(RequestTabView, HeadersTabNamesTheRowTheAuthReplaces) {
    using corvane_client::models::Auth;
    using corvane_client::models::ApiKeyLocation;
    app::RequestTab tab = app::default_request_tab();
    tab.editor_tab = app::RequestEditorTab::Headers;
    // The row's name is in lower case on purpose, and the API key case uses "x-key" against the
    // row "X-Key": header names are compared without regard to case.
    tab.headers.rows = {{"authorization", "Bearer row", 1, false}, {"X-Key", "k", 2, false}};
    struct Case { Auth auth; std::optional<std::string> note; };
    const std::string replaced = "The Auth tab sends Authorization, in place of the header row of that name.";
    // No auth, an empty bearer token and an API key sent in the query add no header, so they
    // replace no row. A token that is only a placeholder counts as set. Digest has its own wording
    // because its header answers the server's challenge.
    const Case cases[] = {
        {Auth{}, std::nullopt},
        {Auth::BearerToken{""}, std::nullopt},
        {Auth::Basic{"u", "p"}, replaced},
        {Auth::BearerToken{"{{tok}}"}, replaced},
        {Auth::ApiKey{"x-key", "v", ApiKeyLocation::Header}, "The Auth tab sends x-key, in place of the header row of that name."},
        {Auth::ApiKey{"x-key", "v", ApiKeyLocation::Query}, std::nullopt},
        {Auth::Digest{"u", "p"}, "Digest auth answers the server's challenge with its own Authorization header, in place "
                                 "of the header row of that name."},
    };
    for (const auto& c : cases) {
        tab.auth = c.auth;
        EXPECT_EQ(ui::views::http_request_view::auth_header_row_note(tab.auth, tab.headers), c.note) << static_cast<int>(c.auth.kind());
    }
    tab.auth = Auth::Basic{"u", "p"};
    ui::views::testing::get(ui::views::view_request_tab(tab, 0, true), ui::views::testing::by_text(replaced));
    // With the row renamed, no row has the name that Basic auth sends, so the note goes away
    // although the auth is unchanged.
    tab.headers.rows[0].key = "X-Other";
    EXPECT_FALSE(ui::views::http_request_view::auth_header_row_note(tab.auth, tab.headers));
}

TEST(RequestTabView, ResponseHeaderPanelAndTexts) {
    using ui::views::testing::by_id;
    using ui::views::testing::by_text;
    using ui::views::testing::get;
    EXPECT_EQ(ui::views::http_request_view::format_response_size(1023), "1023 B");
    EXPECT_EQ(ui::views::http_request_view::format_response_size(1024), "1.0 KB");
    // Kilobytes are the largest unit used here: 5,242,880 / 1024 is 5120, and it is not turned
    // into megabytes.
    EXPECT_EQ(ui::views::http_request_view::format_response_size(5'242'880), "5120.0 KB");
    // The pair is seconds and nanoseconds: 1 s and 250,000,000 ns make 1.25 s.
    EXPECT_EQ(ui::views::http_request_view::format_response_duration({1, 250'000'000}), "1.25s");
    // Half a millisecond is too short for the timeline to show as a duration.
    EXPECT_EQ(ui::views::http_request_view::timeline_duration({0, 500'000}), "N/A");
    // 1025 / 1024 is about 1.001, which two decimals show as 1.00; format_response_size uses one
    // decimal.
    EXPECT_EQ(ui::views::http_request_view::timeline_size(1025), "1.00 KB");
    // The "+json" ending is enough for the label, and parameters after the semicolon do not count.
    // An unknown type is shown as it is, also without its parameters.
    EXPECT_EQ(ui::views::http_request_view::content_kind_label("application/problem+json; charset=utf-8"), "JSON");
    EXPECT_EQ(ui::views::http_request_view::content_kind_label("application/x-custom; a=b"), "application/x-custom");
    EXPECT_EQ(ui::views::http_request_view::preview_syntax("application/xhtml+xml"), "html");

    app::RequestTab tab = app::default_request_tab();
    corvane_client::models::HttpResponse r;
    r.status = 418;
    r.url = "http://x/";
    r.headers = {{"Set-Cookie", "a=b"}, {"X-Other", "1"}};
    tab.response = r;
    tab.response_state.value = app::ResponseState::Ready{};
    auto view = ui::views::view_request_tab(tab, 0, false);
    EXPECT_EQ(get(view, by_id("response-status")).node().text, "418");
    tab.response->status = 200;
    // A view is built from the tab as it is at that moment, so it has to be made again after each
    // change to the tab.
    view = ui::views::view_request_tab(tab, 0, false);
    EXPECT_EQ(get(view, by_id("response-status")).node().text, "200 OK");

    tab.response_tab = app::ResponseTab::Headers;
    // The Set-Cookie header is counted twice over: as one of the two headers and as the one
    // cookie.
    EXPECT_EQ(get(ui::views::http_request_view::view_response_panel(tab, 0), by_id("header-count")).node().text, "2 headers (1 cookies)");
    // The find bar only shows over the body.
    tab.find.open = true;
    EXPECT_FALSE(ui::views::testing::find(ui::views::http_request_view::view_response_panel(tab, 0), by_id("response-search")));
    tab.response_tab = app::ResponseTab::Body;
    auto search = get(ui::views::http_request_view::view_response_panel(tab, 0), by_id("response-search")).input("abc");
    EXPECT_EQ(std::get<T::SearchTextChanged>(search.value).text, "abc");

    corvane_client::protocols::ScriptOutput out;
    EXPECT_EQ(ui::handlers::http_request::script_output_text(out), "No script output yet. Send a request to see results.");
    out.extracted_vars.push_back({"v", std::string(100, 'a')});
    // The value has 100 characters. The line break right after the 80th shows that it was cut
    // there and not just that it begins with 80 of them.
    EXPECT_NE(ui::handlers::http_request::script_output_text(out).find("  v = " + std::string(80, 'a') + "\n"), std::string::npos);
}

// The script editors, the Code panel's snippet and the response preview
// are coloured by their syntax, and an editor keeps its highlighter while
// its text and colours stay the same.
TEST(RequestTabView, EditorsAreHighlightedBySyntax) {
    using ui::views::testing::by_id;
    using ui::views::testing::get;
    // Returns the highlighter attached to the control of that id. The comparisons below are about
    // identity: equal means the same object was used again, not one that colours alike.
    auto highlighter = [](const ui::toolkit::Element<T>& view, std::string id) { return get(view, by_id(std::move(id))).node().highlighter; };
    app::RequestTab tab = app::default_request_tab();
    tab.editor_tab = app::RequestEditorTab::Scripts;
    tab.pre_request_script.set_text("const id = pm.environment.get('id'); // kept");
    const auto script = highlighter(ui::views::view_request_tab(tab, 0, false), "pre-request-script");
    ASSERT_NE(script, nullptr);
    std::vector<ui::toolkit::HighlightSpan> spans;
    script->highlight_line(0, tab.pre_request_script.text(), spans);
    ASSERT_FALSE(spans.empty());
    EXPECT_TRUE(spans.back().italic);  // the comment
    EXPECT_EQ(highlighter(ui::views::view_request_tab(tab, 0, false), "pre-request-script"), script);
    EXPECT_NE(highlighter(ui::views::view_request_tab(tab, 2, false), "pre-request-script"), script);  // another theme
    tab.pre_request_script.paste("x");
    // The paste changed the text while the theme stayed, so a highlighter kept from before would
    // colour by text that is gone.
    EXPECT_NE(highlighter(ui::views::view_request_tab(tab, 0, false), "pre-request-script"), script);
    tab.scripts_tab = app::ScriptsTab::PostResponse;
    // The post-response editor is still empty here, and it has a highlighter all the same.
    EXPECT_NE(highlighter(ui::views::view_request_tab(tab, 0, false), "post-response-script"), nullptr);

    tab.side_panel_open = true;
    tab.snippet_viewer.set_text("x = 1");
    for (auto language : corvane_client::kSnippetLanguageOptions) {
        tab.snippet_language = language;
        EXPECT_NE(highlighter(ui::views::http_request_view::view_curl_import_dialog(tab, 0), "snippet"), nullptr) << label(language);
    }

    tab.response = corvane_client::models::HttpResponse{};
    tab.response_state.value = app::ResponseState::Ready{};
    tab.response_viewer.set_text("a: 1");
    for (const char* type : {"text/css", "application/javascript", "application/x-yaml", "text/markdown", "text/html"}) {
        tab.response_content_type = type;
        EXPECT_NE(highlighter(ui::views::http_request_view::view_response_panel(tab, 0), "response-preview"), nullptr) << type;
    }
    tab.response_content_type = "text/plain";
    // Plain text has no syntax to colour, so the preview goes without a highlighter.
    EXPECT_EQ(highlighter(ui::views::http_request_view::view_response_panel(tab, 0), "response-preview"), nullptr);
}

TEST(RequestTabView, SaveFileOnlyForBinaryKindsOfBody) {
    const std::pair<const char*, bool> cases[] = {
        {"image/png", true},        {"application/octet-stream", true}, {"application/pdf", true},
        {"application/zip", true},  {"application/gzip", true},         {"audio/ogg", true},
        {"video/mp4", true},        {"application/json", false},        {"text/html; charset=utf-8", false},
        {"application/x-gzip-ish", false},
    };
    // The last case shows that a name which merely begins like a known one,
    // "application/x-gzip-ish", is not taken for a binary type.
    for (const auto& [type, offered] : cases) EXPECT_EQ(ui::views::http_request_view::offers_save_file(type), offered) << type;
    app::RequestTab tab = app::default_request_tab();
    tab.response = corvane_client::models::HttpResponse{};
    tab.response_state.value = app::ResponseState::Ready{};
    tab.response_content_type = "application/json";
    // The absent button is looked up with find, whose result can be tested for being empty.
    EXPECT_FALSE(ui::views::testing::find(ui::views::view_request_tab(tab, 0, false), ui::views::testing::by_text("Save File")));
    tab.response_content_type = "application/pdf";
    EXPECT_TRUE(std::holds_alternative<T::SaveResponseBody>(
        ui::views::testing::get(ui::views::view_request_tab(tab, 0, false), ui::views::testing::by_text("Save File")).press().value));
}

TEST(RequestTabView, CookieFlagsAreColouredBadges) {
    using Badges = std::vector<std::pair<std::string, std::uint8_t>>;
    app::CookieRow row{"sid", "v", "a.test", "/", "Strict", std::nullopt, true, true};
    // Each badge is a short text with the number of its colour: Secure gives S with 0, HttpOnly H
    // with 1, and SameSite Strict St with 2, in that order.
    EXPECT_EQ(ui::views::http_request_view::cookie_flag_badges(row), (Badges{{"S", 0}, {"H", 1}, {"St", 2}}));
    row.secure = row.http_only = false;
    // Only the exact spellings "Strict" and "None" have badges of their own. An empty value and
    // the lower-case "strict" are shown as Lax, L with 3.
    for (auto [same_site, badge] : {std::pair{"None", Badges{{"N", 4}}}, {"Lax", Badges{{"L", 3}}}, {"", Badges{{"L", 3}}},
                                    {"strict", Badges{{"L", 3}}}}) {
        row.same_site = same_site;
        EXPECT_EQ(ui::views::http_request_view::cookie_flag_badges(row), badge) << same_site;
    }
    EXPECT_EQ(ui::views::http_request_view::cookie_flag_color(0), ui::theme::Color::rgb(0.2f, 0.6f, 0.2f));
    EXPECT_EQ(ui::views::http_request_view::cookie_flag_color(4), ui::theme::Color::rgb(0.8f, 0.5f, 0.2f));
    // A number without a colour of its own falls back to the colour of 0.
    EXPECT_EQ(ui::views::http_request_view::cookie_flag_color(9), ui::views::http_request_view::cookie_flag_color(0));
    // White text at size 10 on the kind's colour, the same in both themes.
    const auto badge = ui::views::http_request_view::cookie_flag_badge("H", 1);
    // The style is held as a function of the theme, so it has to be called with each theme to
    // compare what it yields.
    const auto& look = std::get<ui::theme::ContainerStyleFn>(badge.node()->style);
    for (const auto* theme : {&ui::theme::Theme::dark(), &ui::theme::Theme::light()})
        EXPECT_EQ(look(*theme), (ui::theme::ContainerStyle{ui::theme::Color::rgb(1, 1, 1), ui::theme::Color::rgb(0.3f, 0.3f, 0.7f),
                                                    ui::theme::Border{ui::theme::Color::rgb(0.3f, 0.3f, 0.7f), 0, 4}}));
    EXPECT_EQ(badge.node()->padding, ui::toolkit::Padding(2, 4));

    // The Cookies tab draws them in each row of the selected domain.
    app::RequestTab tab = app::default_request_tab();
    row.same_site = "Strict";
    tab.cookie_rows = {row};
    // The tab lists only the cookies of the selected domain, so without this the row and its badge
    // would not be drawn.
    tab.cookie_panel.selected_domain = "a.test";
    EXPECT_EQ(ui::views::testing::get(ui::views::http_request_view::view_tab_cookies(tab), ui::views::testing::by_text("St")).node().text_size, 10);
}

TEST(RequestTabView, KeyValueEditorLayout) {
    using ui::views::testing::by_text;
    using ui::views::testing::get;
    // The editor is used for more than headers, so the caller says how an editor message becomes a
    // message of the tab.
    auto wrap = [](KV m) { return T{T::HeadersEdited{std::move(m)}}; };
    app::RequestTab tab = app::default_request_tab();
    // Makes the row's toggle read "Stop treating as secret", the text it is looked up by below.
    tab.headers.rows[0].secret = true;
    const auto editor = ui::views::view_kv_editor_rows<T>(tab.headers, "header", wrap);
    const auto& outer = *editor.node();
    EXPECT_EQ(outer.spacing, 10);
    ASSERT_EQ(outer.children.size(), 2u);  // the rows, then the add button
    EXPECT_EQ(outer.children[0]->spacing, 8);
    EXPECT_EQ(outer.children[0]->children[0]->spacing, 8);
    // Style functions cannot be compared with each other, so their results are, for both themes
    // and three button states. Equal results in all six cases count as the same look.
    auto button_look = [](const ui::toolkit::Node& n, const ui::theme::ButtonStyleFn& expected) {
        const auto& fn = std::get<ui::theme::ButtonStyleFn>(n.style);
        for (const auto* theme : {&ui::theme::Theme::dark(), &ui::theme::Theme::light()})
            for (auto status : {ui::theme::ButtonStatus::Active, ui::theme::ButtonStatus::Hovered, ui::theme::ButtonStatus::Pressed})
                if (!(fn(*theme, status) == expected(*theme, status))) return false;
        return true;
    };
    const auto toggle = get(editor, by_text("Stop treating as secret"));
    EXPECT_TRUE(button_look(toggle.node(), ui::theme::chip_button_style(true)));
    EXPECT_EQ(toggle.node().padding, ui::toolkit::Padding(7));
    const auto remove = get(editor, by_text("Remove row"));
    EXPECT_TRUE(button_look(remove.node(), ui::theme::plain_button_style));
    EXPECT_EQ(remove.node().padding, ui::toolkit::Padding(7));
    const auto add = get(editor, by_text("Add Header"));
    EXPECT_TRUE(button_look(add.node(), ui::theme::plain_button_style));
    EXPECT_EQ(add.node().padding, ui::toolkit::Padding(5, 10));
    // The message is unwrapped in two steps, which also shows that wrap was applied: first
    // HeadersEdited, then the editor's own AddRow.
    EXPECT_TRUE(std::holds_alternative<KV::AddRow>(std::get<T::HeadersEdited>(add.press().value).message.value));
    const auto key = get(editor, ui::views::testing::by_id("header-key-0"));
    EXPECT_EQ(key.node().padding, ui::toolkit::Padding(7, 8));
    EXPECT_FLOAT_EQ(key.node().line_height, 1.3f);
    EXPECT_EQ(key.node().text_size, 13);
}

// A send resolves the variables of the collection the tab's saved request
// belongs to, else of what the sidebar has selected.
TEST_F(RequestTabTest, SendUsesTheVariablesOfTheSavedRequestsOrTheSelectedCollection) {
    boot();
    run_subscriptions();
    auto a = persistence::insert_collection(state().db, "A", std::nullopt);
    auto b = persistence::insert_collection(state().db, "B", std::nullopt);
    ASSERT_TRUE(a && b);
    // Both collections define the same name with different values, so the target alone tells which
    // one was used. The values are set after the insert, on the copies given to the sidebar's
    // list, so they are not in the stored rows.
    a->variables = {{"seg", "from-a"}};
    b->variables = {{"seg", "from-b"}};
    ui::app::set_collections_view_list(state().collections_view, {*a, *b});
    auto saved = save_seg_request(b->id);
    ASSERT_TRUE(saved);

    auto target_of_send = [&] {
        // The count is taken first and has to grow by exactly one. Otherwise a send that never
        // reached the server would return the target of the send before it.
        const auto before = server_.requests().size();
        if (!send_and_show() || server_.requests().size() != before + 1) return std::string("<no request>");
        return server_.requests().back().target;
    };
    // Position 0 in the list is collection A. The tab has no saved request yet, so the sidebar's
    // choice decides.
    state().collections_view.selection.value = ui::app::TreeSelection::Collection{0};
    EXPECT_EQ(target_of_send(), "/from-a");
    // A selected request leads to its collection through its entry in this list, so the list has
    // to hold the request before it is selected.
    state().collections_view.requests = {
        ui::app::TreeRequest{saved->id, saved->method, saved->name, saved->url, saved->folder_id, saved->collection_id,
                             saved->sort_order}};
    state().collections_view.selection.value = ui::app::TreeSelection::Request{saved->id};
    EXPECT_EQ(target_of_send(), "/from-b");
    // A tab opened from a saved request uses that request's collection,
    // whatever the sidebar has selected.
    state().collections_view.selection.value = ui::app::TreeSelection::Collection{0};
    // The sidebar is back on A while the tab is linked to a request of B, so "/from-b" can only
    // come from the link.
    tab().saved_request_id = saved->id;
    EXPECT_EQ(target_of_send(), "/from-b");
}

// For a tab linked to a saved request, the row that names its collection is
// read by a job on a connection of its own: Send hands the read over and
// returns with the tab showing the send under way, and the request goes out
// as the editors held it at Send, with that collection's variables. A Cancel
// while the read runs sends nothing.
TEST_F(RequestTabTest, TheSavedRequestIsLookedUpOffTheWindowsThread) {
    boot();
    run_subscriptions();
    auto b = persistence::insert_collection(state().db, "B", std::nullopt);
    ASSERT_TRUE(b);
    b->variables = {{"seg", "from-b"}};
    ui::app::set_collections_view_list(state().collections_view, {*b});
    auto saved = save_seg_request(b->id);
    ASSERT_TRUE(saved);
    tab().saved_request_id = saved->id;

    send(tab_msg(T{T::Send{}}));
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Sending>(tab().response_state.value));
    // No settle has run since Send, so the lookup has not answered: the tab shows the send, but
    // there is no stream and no prepared request yet.
    EXPECT_TRUE(state().response_streams.empty());
    EXPECT_FALSE(tab().pending_request_json);
    // Typed while the lookup runs. The request goes out with the values held at Send, so this path
    // must not reach the server.
    send(tab_msg(T{T::UrlChanged{server_.url("/typed-after-send")}}));
    ASSERT_TRUE(settle([&] { return std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value); }))
        << corvane_test::toasts(state());
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests().back().target, "/from-b");

    send(tab_msg(T{T::Send{}}));
    // Cancel is handled before the lookup's answer can be. The answer then has to find the send
    // gone and start nothing, so the count stays at 1.
    send(tab_msg(T{T::Cancel{}}));
    settle_for(300ms);
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab().response_state.value));
    EXPECT_TRUE(has_toast(state(), "Request cancelled"));
}

// A secret environment value resolved into the sent URL reaches the server
// but no text the window shows beside the body: the toast and the Timeline
// read the URL as history stores it.
TEST_F(RequestTabTest, SecretValuesOfTheSentUrlStayOutOfToastsAndTheTimeline) {
    boot();
    run_subscriptions();
    // The last field lists the names of the secret variables. "token" is among them, which is what
    // marks its value for redaction.
    state().selected_environment =
        persistence::Environment{1, "dev", {{"token", "s3cr3t-env"}}, std::nullopt, {"token"}};
    send(tab_msg(T{T::UrlChanged{server_.url("/echo?t={{token}}")}}));
    ASSERT_TRUE(send_and_show() && ready(tab()));
    EXPECT_EQ(server_.requests().back().target, "/echo?t=s3cr3t-env");

    // The secret's place in the URL is taken by a fixed word, while the rest of the URL stays
    // readable.
    const std::string shown = server_.url("/echo?t=__redacted__");
    const std::string toast = corvane_test::toasts(state());
    EXPECT_NE(toast.find("200 " + shown + " - "), std::string::npos) << toast;
    EXPECT_EQ(toast.find("s3cr3t"), std::string::npos) << toast;
    tab().response_tab = app::ResponseTab::Timeline;
    // Collects the text of the whole panel, so the secret would be found in any line of it and not
    // just in the URL's.
    const std::string timeline = ui::toolkit::visible_text(*ui::views::http_request_view::view_response_panel(tab(), 0).node());
    EXPECT_NE(timeline.find(shown), std::string::npos) << timeline;
    EXPECT_EQ(timeline.find("s3cr3t"), std::string::npos) << timeline;
    // The entry may be written after the response is shown, so the check waits for the row before
    // it reads its URL.
    ASSERT_TRUE(settle([&] {
        auto rows = persistence::list_history_entries(state().db, "", "", 10);
        return rows && rows->size() == 1;
    }));
    EXPECT_EQ(persistence::list_history_entries(state().db, "", "", 10)->front().url, shown);
}

// The Code panel shows the request as typed: no variable is resolved into
// it, so a secret environment value never reaches the snippet's text.
TEST_F(RequestTabTest, SnippetKeepsPlaceholdersAndNoSecretValue) {
    boot();
    state().selected_environment =
        persistence::Environment{1, "dev", {{"token", "env-secret-4711"}}, std::nullopt, {"token"}};
    send(tab_msg(T{T::UrlChanged{"https://api.example.test/items?key={{token}}"}}));
    // The code is made from the tab's fields alone, with no request sent, so this test needs
    // neither the server nor the response streams.
    send(tab_msg(T{T::ShowCode{}}));
    const std::string snippet = tab().snippet_viewer.text();
    EXPECT_NE(snippet.find("{{token}}"), std::string::npos) << snippet;
    EXPECT_EQ(snippet.find("env-secret-4711"), std::string::npos) << snippet;
}

// Every dialect of the Code panel carries the auth header of the tab's
// auth as typed, beside the tab's own headers.
TEST_F(RequestTabTest, SnippetCarriesTheAuthHeaderAsTyped) {
    boot();
    send(tab_msg(T{T::UrlChanged{"https://api.example.test/items"}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::KeyChanged{0, "X-Demo"}}}}));
    send(tab_msg(T{T::HeadersEdited{KV{KV::ValueChanged{0, "1"}}}}));
    // The kind of auth has to be chosen first, since the token edit that follows applies to the
    // bearer fields.
    send(tab_msg(T{T::AuthTypeSelected{corvane_client::AuthKind::Bearer}}));
    send(tab_msg(T{T::AuthEdited{app::AuthEdit{app::AuthEdit::Token{"typed-{{token}}"}}}}));
    send(tab_msg(T{T::ShowCode{}}));
    for (auto language : {corvane_client::SnippetLanguage::Curl, corvane_client::SnippetLanguage::Python,
                          corvane_client::SnippetLanguage::JavaScript, corvane_client::SnippetLanguage::Rust}) {
        // Choosing a language writes the viewer's text anew, so it is read again in each round.
        send(tab_msg(T{T::SnippetLanguageSelected{language}}));
        const std::string snippet = tab().snippet_viewer.text();
        EXPECT_NE(snippet.find("X-Demo"), std::string::npos) << snippet;
        EXPECT_NE(snippet.find("Authorization"), std::string::npos) << snippet;
        EXPECT_NE(snippet.find("Bearer typed-{{token}}"), std::string::npos) << snippet;
    }
}

// The snippet viewer and the response preview are two editors: selecting in
// one leaves the other's selection, and "Copy Selection" copies the
// preview's.
TEST_F(RequestTabTest, SnippetAndPreviewKeepTheirOwnSelections) {
    using ui::views::testing::by_id;
    using ui::views::testing::by_text;
    using ui::views::testing::get;
    ASSERT_TRUE(boot_and_receive("/items"));
    const std::string preview = tab().response_viewer.text();
    auto response = ui::views::http_request_view::view_response_panel(tab(), 0);
    // The message comes from the preview's own control and not from the test, so a control tied to
    // the wrong editor would show up in the selections below.
    send(tab_msg(get(response, by_id("response-preview")).act(ui::toolkit::EditorAction::select(0, 6))));

    send(tab_msg(T{T::ShowCode{}}));
    auto panel = ui::views::http_request_view::view_curl_import_dialog(tab(), 0);
    send(tab_msg(get(panel, by_id("snippet")).act(ui::toolkit::EditorAction::select(0, 4))));
    EXPECT_EQ(tab().snippet_viewer.selection(), "curl");
    // Compared with the text saved before the snippet was made: the preview's selection has to
    // survive both the new snippet and the selection made in it.
    EXPECT_EQ(tab().response_viewer.selection(), preview.substr(0, 6));

    response = ui::views::http_request_view::view_response_panel(tab(), 0);
    auto menu = get(response, by_id("response-preview")).context_menu();
    send(tab_msg(get(menu, by_text("Copy Selection")).press()));
    // The clipboard is filled by a task after the press, so the test waits until something is
    // there.
    ASSERT_TRUE(settle([&] { return platform.read_clipboard().has_value(); }));
    EXPECT_EQ(*platform.read_clipboard(), preview.substr(0, 6));
}

// An image response is shown as the image at once; the header's toggle
// reads "Hide Image" then and switches to the text preview and back.
TEST_F(RequestTabTest, ImageResponseShowsAndTogglesTheImage) {
    using ui::views::testing::by_id;
    using ui::views::testing::by_kind;
    using ui::views::testing::by_text;
    using ui::views::testing::find;
    using ui::views::testing::get;
    ASSERT_TRUE(boot_and_receive("/image"));
    // The server sent only the beginning of an image file, yet the response is recognised as an
    // image and shown as one.
    ASSERT_TRUE(tab().response_image);
    EXPECT_TRUE(tab().show_image);

    auto view = ui::views::view_request_tab(tab(), 0, false);
    EXPECT_TRUE(find(view, by_kind(ui::toolkit::Kind::Image)));
    EXPECT_FALSE(find(view, by_id("response-preview")));
    EXPECT_FALSE(find(view, by_text("Show Image")));
    // Presses the button of the view built before the change; the view has to be built again to
    // show the effect.
    send(tab_msg(get(view, by_text("Hide Image")).press()));

    view = ui::views::view_request_tab(tab(), 0, false);
    EXPECT_FALSE(find(view, by_kind(ui::toolkit::Kind::Image)));
    get(view, by_id("response-preview"));
    send(tab_msg(get(view, by_text("Show Image")).press()));
    EXPECT_TRUE(find(ui::views::view_request_tab(tab(), 0, false), by_kind(ui::toolkit::Kind::Image)));
}

// A request's step list is shown as JSON in the script editor; what is run
// and saved is what the editor holds, not the steps it was loaded with.
TEST_F(RequestTabTest, StepListScriptsFollowTheEditor) {
    boot();
    run_subscriptions();
    send(tab_msg(T{T::UrlChanged{server_.url("/echo-header")}}));
    corvane_client::protocols::RequestScripts loaded;
    loaded.pre_request = *corvane_client::protocols::parse_script_actions(
        R"([{"action": "set_header", "key": "X-Step", "value": "old"}])");
    ui::handlers::http_request::load_scripts_into_tab(tab(), loaded);
    ASSERT_NE(tab().pre_request_script.text().find("old"), std::string::npos);
    // The echo path returns the X-Step header as the body, so the result is the value the script
    // really put on the wire.
    auto sent_step = [&] {
        if (!send_and_show() || !tab().response) return std::string("<no response>");
        return tab().response->body;
    };
    EXPECT_EQ(sent_step(), "old");

    // Edited: the new step runs, and Save stores it.
    auto set_script = [&](std::string text) {
        // typed() reads the editor's revision, so the action is made afresh at each call; one kept
        // from earlier would refer to text that has changed since.
        send(tab_msg(T{T::PreRequestScriptAction{typed(tab().pre_request_script, std::move(text))}}));
    };
    set_script(R"([{"action": "set_header", "key": "X-Step", "value": "new"}])");
    EXPECT_EQ(sent_step(), "new");
    send(tab_msg(T{T::SaveScripts{}}));
    // Save parses the editor's text into steps again, so the stored step says "new" although the
    // tab was loaded with "old".
    ASSERT_EQ(tab().scripts.pre_request.size(), 1u);
    EXPECT_EQ(std::get<corvane_client::protocols::ScriptAction::SetHeader>(tab().scripts.pre_request[0].step).value, "new");

    // Cleared: no step runs and none is stored.
    set_script("");
    // "none" is the server's answer when the header is missing, which tells an empty script apart
    // from one that still runs an old step.
    EXPECT_EQ(sent_step(), "none");
    auto scripts = ui::handlers::http_request::scripts_from_tab(tab());
    ASSERT_TRUE(scripts);
    EXPECT_TRUE(scripts->pre_request.empty());
    // JavaScript is no step list.
    set_script("pm.request.setHeader('X-Step', 'js');");
    EXPECT_EQ(sent_step(), "js");
    // The script ran, as the answer shows, but text that is not a step list yields no steps to
    // store in that field.
    EXPECT_TRUE(ui::handlers::http_request::scripts_from_tab(tab())->pre_request.empty());
}

// A failed send shows its error behind "Error: ", and nothing of the
// response before it stays.
TEST_F(RequestTabTest, FailedSendShowsTheErrorAndClearsTheResponseArea) {
    using ui::views::testing::by_id;
    using ui::views::testing::get;
    ASSERT_TRUE(boot_and_receive("/image"));
    ASSERT_TRUE(tab().response_image);
    // Kept to show that clearing the area also raises the number. A preview asked for under the
    // old number can then be told from one for the current response.
    const auto generation = tab().preview_generation;

    ui::handlers::http_request::apply_request_error_to_tab(tab(), corvane_client::AppError::runtime("connection refused"));
    const auto* failed = std::get_if<app::ResponseState::Failed>(&tab().response_state.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, "Error: " + corvane_client::AppError::runtime("connection refused").to_string());
    EXPECT_EQ(get(ui::views::http_request_view::view_response_panel(tab(), 0), by_id("response-error")).node().text, failed->error);
    EXPECT_FALSE(tab().response);
    EXPECT_FALSE(tab().response_image);
    EXPECT_FALSE(tab().show_image);
    EXPECT_FALSE(tab().response_content_type);
    EXPECT_TRUE(tab().response_viewer.text().empty());
    EXPECT_GT(tab().preview_generation, generation);

    // A real failure takes the same road.
    send(tab_msg(T{T::UrlChanged{"http://127.0.0.1:1/refused"}}));
    send(tab_msg(T{T::Send{}}));
    ASSERT_TRUE(settle([&] { return std::holds_alternative<app::ResponseState::Failed>(tab().response_state.value); }));
    EXPECT_TRUE(std::get<app::ResponseState::Failed>(tab().response_state.value).error.starts_with("Error: "));
}

// Next and Previous search first when the text has no matches listed: a
// text typed right after another is not searched at once.
TEST_F(RequestTabTest, NextAndPreviousSearchWhenNoMatchesAreListed) {
    ASSERT_TRUE(boot_and_receive("/items"));
    // The expected number comes from the same search the find bar uses. There have to be at least
    // two hits, or moving on from the first one could not be seen.
    const auto hits = ui::views::http_request_view::find_search_matches(tab().response_viewer.text(), "t").size();
    ASSERT_GT(hits, 1u);
    auto open_and_replace_text = [&] {
        // An open bar is closed first, so each round starts from a newly opened one and not from
        // the matches of the round before.
        if (tab().find.open) send(tab_msg(T{T::ToggleFind{}}));
        send(tab_msg(T{T::ToggleFind{}}));
        send(tab_msg(T{T::SearchTextChanged{"zzz"}}));
        send(tab_msg(T{T::SearchTextChanged{"t"}}));  // within 150 ms of the search of "zzz"
    };
    open_and_replace_text();
    send(tab_msg(T{T::NextMatch{}}));
    EXPECT_EQ(tab().find.matches.size(), hits);
    // The search starts at match 0 and Next moves on from there, so the result is 1 and not 0.
    EXPECT_EQ(tab().find.current, 1u);
    open_and_replace_text();
    send(tab_msg(T{T::PreviousMatch{}}));
    EXPECT_EQ(tab().find.matches.size(), hits);
    // Previous steps back from match 0 and wraps round to the last one. With two hits, in "true"
    // and "items", that is index 1.
    EXPECT_EQ(tab().find.current, hits - 1);
}

// A pasted command replaces the header rows, also by none; a paste that
// does not parse becomes the URL text and leaves the parameter rows.
TEST_F(RequestTabTest, PastedCurlHeadersAndAFailedParse) {
    boot();
    send(tab_msg(T{T::UrlChanged{"https://api.example.com/list?page=2&token=abc"}}));
    ASSERT_EQ(tab().params.rows.size(), 2u);
    // A copy, so the rows can be compared after the paste has been handled.
    const auto params = tab().params.rows;

    // The quote is never closed, so the command cannot be parsed. The text still has to end up in
    // the URL field, or the user's input would be lost.
    send(tab_msg(T{T::UrlChanged{"curl 'unclosed"}}));
    EXPECT_EQ(tab().url, "curl 'unclosed");
    ASSERT_EQ(tab().params.rows.size(), params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(tab().params.rows[i].key, params[i].key);
        EXPECT_EQ(tab().params.rows[i].value, params[i].value);
        EXPECT_EQ(tab().params.rows[i].secret, params[i].secret);
    }

    send(tab_msg(T{T::UrlChanged{"curl https://api.example.com/plain"}}));
    EXPECT_EQ(tab().url, "https://api.example.com/plain");
    // The command names no header, so the rows become empty, including the one a new tab starts
    // with.
    EXPECT_TRUE(tab().headers.rows.empty());
    // A row added afterwards is a fresh one.
    send(tab_msg(T{T::HeadersEdited{KV{KV::AddRow{}}}}));
    ASSERT_EQ(tab().headers.rows.size(), 1u);
    EXPECT_EQ(tab().headers.rows[0].key, "");
}

// Editing a cookie in the tab's Cookies panel starts from its value, so
// pressing the check mark at once keeps it; choosing another domain keeps
// the edit open.
TEST_F(RequestTabTest, CookieEditStartsFromTheValueAndSurvivesADomainChange) {
    using C = ui::app::CookieManagerMessage;
    using ui::views::testing::by_text;
    using ui::views::testing::get;
    ASSERT_TRUE(boot_and_receive("/items"));
    ASSERT_EQ(tab().cookie_rows.size(), 1u);
    // A copy, because the tab's rows may be rebuilt while the cookie is edited and saved.
    const ui::app::CookieRow row = tab().cookie_rows[0];
    ASSERT_EQ(row.value, "abc");
    auto cookies = [&](C m) { send(tab_msg(T{T::Cookies{std::move(m)}})); };
    send(tab_msg(T{T::EditorTabSelected{app::RequestEditorTab::Cookies}}));
    cookies(C{C::SelectDomain{row.domain}});
    // The edit is tied to the cookie's key and not to a position in the list, so it can outlast a
    // change of domain, when the row is not shown.
    cookies(C{C::StartCookieEdit{ui::app::cookie_row_key(row)}});
    EXPECT_EQ(get(ui::views::http_request_view::view_tab_cookies(tab()), by_text("value")).node().text, "abc");

    cookies(C{C::SelectDomain{"other.test"}});
    EXPECT_EQ(tab().cookie_panel.edit_key, ui::app::cookie_row_key(row));
    cookies(C{C::SelectDomain{row.domain}});
    // Saved without any typing in between. If the edit had started empty, or lost its text with
    // the domain change, the cookie would now be stored without its value.
    cookies(C{C::SaveCookieEdit{}});
    settle_for(100ms);
    EXPECT_FALSE(tab().cookie_panel.edit_key);
    // Read from the database and not only from the tab, so the value is known to have been stored.
    auto stored = persistence::load_cookies(state().db);
    ASSERT_TRUE(stored);
    auto domain_cookies = corvane_client::cookie::cookie_jar_domain_cookies(*stored, row.domain);
    ASSERT_EQ(domain_cookies.size(), 1u);
    EXPECT_EQ(domain_cookies[0].value, "abc");
    ASSERT_EQ(tab().cookie_rows.size(), 1u);
    EXPECT_EQ(tab().cookie_rows[0].value, "abc");

    // A cookie that is gone by then opens with an empty value.
    cookies(C{C::StartCookieEdit{{row.domain, "gone", "/"}}});
    // The key is made of domain, name and path, and no cookie matches it. The edit must not show
    // the value of the cookie edited before.
    EXPECT_EQ(tab().cookie_panel.edit_value, "");
}

// The body editor and a non-JSON response keep their highlighter from one
// view to the next while text and theme stay; a change makes a new one.
TEST(RequestTabView, HighlightersAreKeptUntilTextOrThemeChange) {
    using ui::views::testing::by_id;
    using ui::views::testing::get;
    app::RequestTab tab = app::default_request_tab();
    tab.editor_tab = app::RequestEditorTab::Body;
    tab.raw_format = corvane_client::RawBodyFormat::Json;
    tab.body.set_text(R"({"a": 1})");
    tab.response_state.value = app::ResponseState::Ready{};
    tab.response_content_type = "text/html";
    tab.response_viewer.set_text("<p class=\"x\">hi</p>");
    // Builds the whole view afresh at each call, so an equal result means the highlighter was kept
    // outside the view.
    auto highlighter_of = [&](std::string_view id, std::uint8_t theme) {
        auto view = ui::views::view_request_tab(tab, theme, false);
        return get(view, by_id(std::string(id))).node().highlighter;
    };
    for (std::string_view id : {"body-editor", "response-preview"}) {
        const auto first = highlighter_of(id, 0);
        // Both controls have to have a highlighter, or the comparisons after this would hold for
        // two missing ones.
        ASSERT_TRUE(first) << id;
        EXPECT_EQ(highlighter_of(id, 0), first) << id;
        const auto light = highlighter_of(id, 4);
        EXPECT_NE(light, first) << id;
        // The highlighter made for the second theme is kept in its turn, not made anew for each
        // view.
        EXPECT_EQ(highlighter_of(id, 4), light) << id;
    }
    const auto body = highlighter_of("body-editor", 4);
    tab.body.set_text(R"({"a": 2})");
    EXPECT_NE(highlighter_of("body-editor", 4), body);
    const auto preview = highlighter_of("response-preview", 4);
    // Text added at the end counts as a change like a full replacement does; an old highlighter
    // would not know the new part.
    ui::views::http_request_view::append_preview_text(tab.response_viewer, "<b>more</b>");
    EXPECT_NE(highlighter_of("response-preview", 4), preview);
}
