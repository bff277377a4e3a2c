// The mock server page without the window: the handler's messages on a
// booted state with a database of its own, servers started for real and
// asked by a request tab, and the views of the list and the panel.
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app_fixture.hpp"
#include "persistence/database_mock.hpp"
#include "ui/app/local_time.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/mock_servers_view.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace t = corvane_client::ui::views::testing;
namespace mock = corvane_client::protocols::mock_server;
namespace models = corvane_client::models;
using corvane_test::AppTest;
using corvane_test::has_toast;
using M = app::MockServerMessage;
using KV = models::KeyValueEditorMessage;
using T = ui::update::TabMessage;
using namespace std::chrono_literals;

namespace {

// Returns a copy of the first notification with this prefix, in list order. It serves toasts whose
// end varies, such as one with a port or a system error.
std::optional<std::string> toast_starting_with(const app::AppState& s, std::string_view prefix) {
    for (const auto& n : s.notifications.items())
        if (n.text.starts_with(prefix)) return n.text;
    return std::nullopt;
}

// Builds an edit that replaces the whole text, from 0 to its present end. The edit carries the
// content's revision, so it should be built from the current content just before it is sent. The
// text is copied and not moved, because text.size() is read in the same call and C++ sets no order
// for evaluating arguments.
ui::toolkit::EditorAction typed(const ui::toolkit::EditorContent& content, std::string text) {
    const auto end = content.text().size();
    return ui::toolkit::EditorAction::make_edit(content.revision(), ui::toolkit::EditorEdit{0, end, text}, text.size());
}

// True when something accepts connections on 127.0.0.1:port.
bool listening(std::uint16_t port) {
    // The connect below is synchronous, so the io_context never has to run. The socket closes when
    // the function returns.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    // With an error_code argument a refused connection is reported through ec instead of being
    // thrown, and then counts as not listening.
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

// A stopped server closes its listener on its own thread, soon after the
// stop: true once nothing accepts on the port (waits up to 5 s).
bool closed_soon(std::uint16_t port) {
    // 250 tries with pauses of 20 ms make up the 5 s; the time spent connecting comes on top.
    for (int i = 0; i < 250; ++i) {
        if (!listening(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What a user would type into the endpoint form. Status and delay are texts so that a test can
// also enter something that is no number, such as "abc". Tests fill the struct by position, so the
// order of the members matters.
struct EndpointText {
    std::string method, path, status, delay, body;
    std::vector<std::pair<std::string, std::string>> headers = {};
};

class MockServersTest : public AppTest {
protected:
    // Booting in the constructor gives each test a ready state before its body runs.
    MockServersTest() { boot(); }

    // Wraps a page message the way the application receives it, so tests go through the same
    // dispatch as the window.
    void mock_msg(M m) { send(ui::update::Message{ui::update::MockServer{std::move(m)}}); }
    app::MockServersPage& page() { return state().mock_servers; }
    // The result refers into the page's rows, so copy what must outlast a message that changes
    // them. An unknown id throws, which fails the running test instead of handing back a wrong
    // row.
    const app::MockServerRow& server(std::int32_t id) {
        for (const auto& row : page().rows)
            if (row.config.id == id) return row;
        throw std::logic_error("no such server");
    }

    // Takes the id from the last row, which relies on new servers being appended. The name must
    // hold more than blanks: a blank one adds no row, and the last row would then be another
    // server or none.
    std::int32_t create(std::string name) {
        mock_msg(M::CreateServer{std::move(name)});
        return page().rows.back().config.id;
    }

    // Fills the open editor as a user types.
    void fill(const EndpointText& e) {
        mock_msg(M::EndpointMethodChanged{e.method});
        mock_msg(M::EndpointPathChanged{e.path});
        mock_msg(M::EndpointStatusChanged{e.status});
        mock_msg(M::EndpointDelayChanged{e.delay});
        // The edit is built from the body as it stands now, so its revision and range fit the
        // content it replaces.
        mock_msg(M::EndpointBodyEdited{typed(page().endpoint_editor->body, e.body)});
        // The form already has a blank row for the first header, so a row is added only from the
        // second one on. Three headers on a new form send AddRow twice and fill ids 0, 1 and 2. On
        // a form with stored headers the first pair would overwrite the last row.
        for (std::size_t i = 0; i < e.headers.size(); ++i) {
            if (i > 0) mock_msg(M::EndpointHeaders{KV{KV::AddRow{}}});
            // Header messages address a row by its id and not by its position, so the id is read
            // after the row was added.
            const auto id = page().endpoint_editor->form.headers.rows.back().id;
            mock_msg(M::EndpointHeaders{KV{KV::KeyChanged{id, e.headers[i].first}}});
            mock_msg(M::EndpointHeaders{KV{KV::ValueChanged{id, e.headers[i].second}}});
        }
    }
    // Saves an endpoint through the editor. A closed editor is the sign of success; if it is still
    // open, the failure toast is printed. The ASSERT leaves only this helper, so the calling test
    // goes on.
    void add_endpoint(std::int32_t server_id, const EndpointText& e) {
        mock_msg(M::AddEndpoint{server_id});
        fill(e);
        mock_msg(M::SaveEndpoint{});
        ASSERT_FALSE(page().endpoint_editor) << toast_starting_with(state(), "Failed").value_or("");
    }

    mock::MockServerStatus status(std::int32_t id) { return mock::mock_server_status_of(state().mock_runs, id); }
    bool running(std::int32_t id) { return status(id).is<mock::MockServerStatus::Running>(); }
    // Starting must be visible as soon as the message is handled, before the server is up; the
    // wait for Running comes after. The port is taken from the Running status, and 0 stands for a
    // server that did not come up.
    std::uint16_t start(std::int32_t id) {
        mock_msg(M::StartServer{id});
        EXPECT_TRUE(status(id).is<mock::MockServerStatus::Starting>());
        EXPECT_TRUE(settle([&] { return running(id); }));
        return running(id) ? std::get<mock::MockServerStatus::Running>(status(id).value).port : 0;
    }

    app::RequestTab& tab() { return state().tabs.at(0); }
    // Sends the first request tab and waits for its answer.
    bool send_tab(std::string method, std::string url) {
        // Address and method are set before Send, since the request is made from what the tab
        // holds at that moment.
        send(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{std::move(url)}}}});
        send(ui::update::Message{ui::update::Tab{0, T{T::MethodSelected{std::move(method)}}}});
        send(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
        // The wait ends only when the request id is gone and the tab shows an outcome. A failed
        // request counts as an answer too, so callers go on to check the status or body.
        return settle([&] {
            return !tab().active_request_id &&
                   (std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value) ||
                    std::holds_alternative<app::ResponseState::Failed>(tab().response_state.value));
        });
    }
};

// ---- the handler --------------------------------------------------------------------------------

TEST_F(MockServersTest, CreateSelectAndDeleteServers) {
    // A name of blanks is refused without a new row, and the form stays open with the typed text
    // so that the user can go on.
    mock_msg(M::ToggleNewServerForm{});
    mock_msg(M::NewServerNameChanged{"   "});
    EXPECT_TRUE(page().show_new_server_form);
    mock_msg(M::CreateServer{"   "});
    EXPECT_TRUE(page().rows.empty());
    EXPECT_EQ(page().new_server_name, "   ");

    mock_msg(M::NewServerNameChanged{"  Orders  "});
    // The message gets its own copy of the name, so the handler can empty the field while it
    // creates the server.
    mock_msg(M::CreateServer{page().new_server_name});
    ASSERT_EQ(page().rows.size(), 1u);
    const auto& orders = page().rows[0].config;
    EXPECT_EQ(orders.name, "Orders");
    // The user gives no port: creation picks one, and the toast must name the same port that the
    // row holds.
    EXPECT_NE(orders.port, 0);
    EXPECT_EQ(orders.host, "127.0.0.1");
    EXPECT_TRUE(has_toast(state(), "Created 'Orders' on port " + std::to_string(orders.port)));
    EXPECT_FALSE(page().show_new_server_form);
    EXPECT_TRUE(page().new_server_name.empty());

    // Closing the form clears the name.
    mock_msg(M::ToggleNewServerForm{});
    mock_msg(M::NewServerNameChanged{"half typed"});
    mock_msg(M::ToggleNewServerForm{});
    EXPECT_FALSE(page().show_new_server_form);
    EXPECT_TRUE(page().new_server_name.empty());

    const auto users = create("Users");
    // The id is read from the rows again because the reference orders may no longer be valid after
    // another row was added.
    const auto orders_id = page().rows[0].config.id;
    // The server to be deleted is selected and has an open editor, so both must be cleared;
    // otherwise the page would point at a server that is gone.
    mock_msg(M::SelectServer{users});
    mock_msg(M::AddEndpoint{users});
    mock_msg(M::DeleteServer{users});
    EXPECT_FALSE(page().selected);
    EXPECT_FALSE(page().endpoint_editor);
    EXPECT_TRUE(has_toast(state(), "Mock server deleted"));
    ASSERT_EQ(page().rows.size(), 1u);
    EXPECT_EQ(page().rows[0].config.id, orders_id);
    // Reading the database shows that the deletion and the trimmed name were stored, not just
    // changed on the page.
    auto stored = corvane_client::persistence::list_mock_servers(state().db);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].name, "Orders");
}

TEST_F(MockServersTest, EndpointEditorSavesWhatWasTyped) {
    const auto id = create("Shop");
    mock_msg(M::SelectServer{id});
    mock_msg(M::AddEndpoint{id});
    ASSERT_TRUE(page().endpoint_editor);
    const auto& fresh = *page().endpoint_editor;
    EXPECT_EQ(fresh.form.method, "GET");
    EXPECT_EQ(fresh.form.path, "/");
    EXPECT_EQ(fresh.form.status, "200");
    EXPECT_EQ(fresh.form.delay, "0");
    // On the page the body lives in an editor content beside the form and not in the form's own
    // text, so it is checked there.
    EXPECT_EQ(fresh.body.text(), R"({"message": "Hello, World!"})");
    EXPECT_EQ(fresh.form.headers.add_label, "Add Header");
    EXPECT_EQ(fresh.form.headers.rows.size(), 1u);
    EXPECT_FALSE(fresh.form.endpoint_id);

    // A status that cannot be stored keeps the form open and says why.
    fill({"POST", "/orders", "abc", "15", R"({"id": 7})", {{"X-Kind", "order"}, {"", "ignored"}, {"X-Two", "2"}}});
    mock_msg(M::SaveEndpoint{});
    ASSERT_TRUE(page().endpoint_editor);
    // The toast puts its own prefix before the form's error, and that error quotes the typed text;
    // finding "abc" shows the reason was passed on.
    auto error = toast_starting_with(state(), "Failed to save: ");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("abc"), std::string::npos);

    // Only the status is typed again. The other values asserted below come from the first filling,
    // so the refused save must have kept them.
    mock_msg(M::EndpointStatusChanged{"+201"});
    mock_msg(M::SaveEndpoint{});
    EXPECT_FALSE(page().endpoint_editor);
    EXPECT_TRUE(has_toast(state(), "Endpoint saved"));
    ASSERT_EQ(server(id).config.endpoints.size(), 1u);
    // A copy, because later saves change the rows while the id is still needed.
    auto saved = server(id).config.endpoints[0];
    EXPECT_EQ(saved.method, "POST");
    EXPECT_EQ(saved.path, "/orders");
    EXPECT_EQ(saved.status, 201);
    EXPECT_EQ(saved.delay_ms, 15);
    EXPECT_EQ(saved.body, R"({"id": 7})");
    EXPECT_EQ(saved.headers, (models::HeaderList{{"X-Kind", "order"}, {"X-Two", "2"}}));

    // Editing: the stored texts come back; a new header row takes the next id.
    mock_msg(M::EditEndpoint{saved.id});
    ASSERT_TRUE(page().endpoint_editor);
    EXPECT_EQ(page().endpoint_editor->form.status, "201");
    EXPECT_EQ(page().endpoint_editor->form.endpoint_id, saved.id);
    mock_msg(M::EndpointHeaders{KV{KV::AddRow{}}});
    // The two stored headers took ids 0 and 1. The new row stays blank, so the save below drops it
    // again.
    EXPECT_EQ(page().endpoint_editor->form.headers.rows.back().id, 2u);
    // Clearing the two fields has different results: an empty body is stored as none, and an empty
    // status becomes 200 again.
    mock_msg(M::EndpointBodyEdited{typed(page().endpoint_editor->body, "")});
    mock_msg(M::EndpointStatusChanged{""});
    mock_msg(M::SaveEndpoint{});
    saved = server(id).config.endpoints.at(0);
    EXPECT_EQ(saved.body, std::nullopt);
    EXPECT_EQ(saved.status, 200);

    // Cancel and the messages of a closed editor change nothing.
    mock_msg(M::EditEndpoint{saved.id});
    mock_msg(M::CancelEndpointEdit{});
    EXPECT_FALSE(page().endpoint_editor);
    mock_msg(M::EndpointPathChanged{"/x"});
    mock_msg(M::SaveEndpoint{});
    EXPECT_EQ(server(id).config.endpoints.at(0).path, "/orders");

    // The endpoint's id comes first, then the server's. Both are plain integers, so swapping them
    // would still compile.
    mock_msg(M::DeleteEndpoint{saved.id, id});
    EXPECT_TRUE(has_toast(state(), "Endpoint deleted"));
    EXPECT_TRUE(server(id).config.endpoints.empty());
}

TEST_F(MockServersTest, StartedServerAnswersARequestTabLogsItAndStops) {
    run_subscriptions();
    const auto id = create("Api");
    // The endpoints are added before the start because a server answers with the set it was
    // started with.
    add_endpoint(id, {"GET", "/users", "200", "0", R"([{"id": 1}])", {{"X-Mock", "yes"}}});
    add_endpoint(id, {"POST", "/orders", "201", "0", "created"});
    const auto port = start(id);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(has_toast(state(), "Mock server running on port " + std::to_string(port)));
    const auto base = "http://127.0.0.1:" + std::to_string(port);

    // The query must not take part in the match: "/users?page=2" is answered by "/users", and the
    // log further down holds the path without it.
    ASSERT_TRUE(send_tab("GET", base + "/users?page=2"));
    ASSERT_TRUE(tab().response);
    EXPECT_EQ(tab().response->status, 200);
    EXPECT_EQ(tab().response->body, R"([{"id": 1}])");
    ASSERT_TRUE(send_tab("POST", base + "/orders"));
    EXPECT_EQ(tab().response->status, 201);
    // A request that no endpoint matches is still answered, with 404, and is logged with matched
    // set to false.
    ASSERT_TRUE(send_tab("GET", base + "/nothing"));
    EXPECT_EQ(tab().response->status, 404);

    // The tick brings the reports in.
    ASSERT_TRUE(settle([&] {
        // A tick goes out on every poll, since the reports may come in later than the answers. The
        // wait ends at three or more, and the exact count is checked afterwards so that a surplus
        // entry fails instead of hanging the test.
        send(ui::update::Message{ui::update::Tick{}});
        return state().mock_runs.mock_request_log.size() >= 3;
    }));
    const auto& log = state().mock_runs.mock_request_log;
    ASSERT_EQ(log.size(), 3u);
    // The log is in order of arrival with the oldest first, so the indexes follow the three
    // requests above.
    EXPECT_EQ(log[0].path, "/users");
    EXPECT_TRUE(log[0].matched);
    EXPECT_EQ(log[1].status, 201);
    EXPECT_EQ(log[2].status, 404);
    EXPECT_FALSE(log[2].matched);
    EXPECT_EQ(log[2].server_id, id);

    // A change reaches the server only after a restart.
    add_endpoint(id, {"GET", "/late", "200", "0", "late"});
    EXPECT_TRUE(has_toast(state(), "Endpoint saved. Restart this mock server to apply the change."));
    // The running server still gives 404 for the path just saved, which shows that it works with
    // its earlier endpoints.
    ASSERT_TRUE(send_tab("GET", base + "/late"));
    EXPECT_EQ(tab().response->status, 404);

    mock_msg(M::StopServer{id});
    // The status changes at once while the port closes a little later, so the status is checked
    // directly and the port with a wait.
    EXPECT_TRUE(status(id).is<mock::MockServerStatus::Stopped>());
    EXPECT_TRUE(has_toast(state(), "Mock server stopped"));
    EXPECT_TRUE(closed_soon(port));
    // With nothing running and no reports left to collect, the periodic tick can rest.
    EXPECT_FALSE(mock::mock_tick_needed(state().mock_runs));

    // Stopping one that does not run says the same.
    mock_msg(M::StopServer{id});
    EXPECT_TRUE(status(id).is<mock::MockServerStatus::Stopped>());

    mock_msg(M::ClearRequestLog{});
    EXPECT_TRUE(state().mock_runs.mock_request_log.empty());

    // Restarted, it knows the new endpoint.
    const auto again = start(id);
    // The address is built from the port this start reported and not from base, so the test does
    // not depend on getting the same port again.
    ASSERT_TRUE(send_tab("GET", "http://127.0.0.1:" + std::to_string(again) + "/late"));
    EXPECT_EQ(tab().response->status, 200);
}

TEST_F(MockServersTest, AStartThatCompletesAfterStopLeavesNothingRunning) {
    const auto id = create("Quick");
    // The port is read from the configuration because this server never gets to report one as
    // Running.
    const auto port = server(id).config.port;
    // Nothing waits between the two messages, so the stop is handled while the start is still
    // under way.
    mock_msg(M::StartServer{id});
    mock_msg(M::StopServer{id});
    // The start's result arrives after the stop and stops its server.
    settle_for(500ms);
    EXPECT_TRUE(status(id).is<mock::MockServerStatus::Stopped>());
    // Besides the status, no handle to the late server may remain, and its port must close. The
    // user must not be told that it runs either.
    EXPECT_TRUE(state().mock_runs.running_mock_servers.empty());
    EXPECT_TRUE(closed_soon(port));
    EXPECT_FALSE(toast_starting_with(state(), "Mock server running"));
}

TEST_F(MockServersTest, PortInUseEndsInErrorWithTheSystemText) {
    const auto id = create("Busy");
    const auto port = server(id).config.port;
    boost::asio::io_context io;
    // The acceptor binds and listens as soon as it is constructed, and it holds the port until the
    // test ends, so the start cannot bind.
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), port});
    mock_msg(M::StartServer{id});
    ASSERT_TRUE(settle([&] { return status(id).is<mock::MockServerStatus::Error>(); }));
    const auto text = std::get<mock::MockServerStatus::Error>(status(id).value).text;
    EXPECT_TRUE(text.starts_with("Failed to bind to 127.0.0.1:" + std::to_string(port) + ": ")) << text;
    // The text after the prefix is the system's reason. Its wording differs between platforms, so
    // the test only asks that there is some.
    EXPECT_GT(text.size(), ("Failed to bind to 127.0.0.1:" + std::to_string(port) + ": ").size());
    EXPECT_TRUE(has_toast(state(), "Mock server error: " + text));
}

TEST_F(MockServersTest, DeletingAndShutdownStopEveryRunningServer) {
    const auto a = create("A");
    const auto b = create("B");
    const auto c = create("C");
    const auto port_a = start(a);
    const auto port_b = start(b);
    const auto port_c = start(c);
    // Without this check the waits below would also pass for servers that had never listened.
    ASSERT_TRUE(listening(port_a) && listening(port_b) && listening(port_c));
    mock_msg(M::DeleteServer{c});
    EXPECT_TRUE(closed_soon(port_c));
    // Deleting removes the status entry altogether, where a plain stop leaves the server shown as
    // Stopped.
    EXPECT_FALSE(state().mock_runs.mock_server_status.contains(c));
    // Two servers are still running here, and dropping the state has to stop both without a stop
    // message for either. Only the ports are examined afterwards.
    app::drop_app_state(state());
    EXPECT_TRUE(closed_soon(port_a));
    EXPECT_TRUE(closed_soon(port_b));
}

// The AI proposal, with a mock server of its own standing in for an
// OpenAI-compatible provider.
TEST_F(MockServersTest, AiProposalFillsTheBodyOnlyForTheAwaitedAnswer) {
    // With no provider set up the request ends in a hint, and the page must not be left waiting
    // for an answer.
    mock_msg(M::GenerateAiMock{"users"});
    EXPECT_TRUE(toast_starting_with(state(), "Add an AI provider"));
    EXPECT_FALSE(page().ai_generating);

    const auto provider = create("Provider");
    // The proposal arrives inside a Markdown fence, which must be removed before it reaches the
    // body. In the raw string \n and \" stay as JSON escapes and become a line break and a quote
    // only when the reply is parsed.
    const std::string reply =
        R"({"id":"x","model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"```json\n{\"users\": [1]}\n```"},"finish_reason":"stop"}]})";
    add_endpoint(provider, {"POST", "/v1/chat/completions", "200", "0", reply});
    add_endpoint(provider, {"GET", "/unused", "200", "0", "x"});
    const auto port = start(provider);
    corvane_client::persistence::AiProviderConfig config;
    config.provider = corvane_client::persistence::AiProviderKind::Custom;
    config.name = "local";
    // The base address ends in /v1 and the client adds the rest, which is why the endpoint above
    // is /v1/chat/completions.
    config.base_url = "http://127.0.0.1:" + std::to_string(port) + "/v1";
    config.model = "m";
    // The provider is put straight into the state, and selected_provider is its index in this
    // list.
    state().ai.providers = {config};
    state().ai.selected_provider = 0;

    const auto target = create("Target");
    mock_msg(M::SelectServer{target});
    // An open editor is needed, since its body is where the proposal goes.
    mock_msg(M::AddEndpoint{target});
    mock_msg(M::AiDescriptionChanged{"users"});
    mock_msg(M::GenerateAiMock{"users"});
    // The flag is set while the message is handled and cleared when the answer comes in, so the
    // wait below can watch it.
    EXPECT_TRUE(page().ai_generating);
    ASSERT_TRUE(settle([&] { return !page().ai_generating; }));
    EXPECT_EQ(page().endpoint_editor->body.text(), R"({"users": [1]})");
    EXPECT_TRUE(has_toast(state(), "Mock proposal is ready to review"));

    // A stale answer is dropped; typing in the body forgets the awaited one.
    page().ai_request = 41;
    page().ai_generating = true;
    // Answer 40 is not the awaited 41, so the page goes on waiting.
    mock_msg(M::AiMockGenerated{40, std::string("[1]")});
    EXPECT_TRUE(page().ai_generating);
    mock_msg(M::EndpointBodyEdited{typed(page().endpoint_editor->body, "mine")});
    EXPECT_FALSE(page().ai_generating);
    // Id 41 was awaited until the user typed. Now it must be ignored, or it would overwrite
    // "mine".
    mock_msg(M::AiMockGenerated{41, std::string("[1]")});
    EXPECT_EQ(page().endpoint_editor->body.text(), "mine");

    // Only the id is set this time. A failed answer that matches it shows its text as a toast and
    // ends the wait.
    page().ai_request = 42;
    mock_msg(M::AiMockGenerated{42, corvane_client::unexpected(std::string(
                                        "The provider returned an invalid JSON mock. Try a more specific description."))});
    EXPECT_TRUE(has_toast(state(), "The provider returned an invalid JSON mock. Try a more specific description."));
    EXPECT_FALSE(page().ai_request);
}

// ---- the views ----------------------------------------------------------------------------------------

TEST_F(MockServersTest, ListRowsFormAndPlacement) {
    auto& s = state();
    s.mode = corvane_client::WorkspaceMode::MockServers;
    const auto one = create("One");
    const auto two = create("Two");
    add_endpoint(one, {"GET", "/a", "200", "0", ""});
    add_endpoint(two, {"GET", "/a", "200", "0", ""});
    add_endpoint(two, {"GET", "/b", "200", "0", ""});
    auto tree = ui::views::view_mock_servers_list(s);
    // One endpoint is counted in the singular, two in the plural. Both servers have a path "/a",
    // and each counts just its own.
    EXPECT_TRUE(t::find(tree, t::by_text(":" + std::to_string(server(one).config.port) + " \u00b7 1 endpoint")));
    EXPECT_TRUE(t::find(tree, t::by_text(":" + std::to_string(server(two).config.port) + " \u00b7 2 endpoints")));
    // press() hands back the message that the element carries, so kind and content can be checked
    // without sending it. If the kind is wrong, std::get throws and the test fails.
    EXPECT_EQ(std::get<M::SelectServer>(t::get(tree, t::by_text("Two")).press().value).server_id, two);
    // The delete buttons follow the order of the rows, so the first one belongs to One.
    EXPECT_EQ(std::get<M::DeleteServer>(t::find_all(tree, t::by_text("Delete mock server"))[0].press().value).server_id,
              one);
    EXPECT_TRUE(std::holds_alternative<M::ToggleNewServerForm>(t::get(tree, t::by_text("New mock server")).press().value));
    EXPECT_FALSE(t::find(tree, t::by_id("mock-server-name")));

    page().show_new_server_form = true;
    page().new_server_name = "Three";
    // A tree shows the state at the time it was built, so it is built again after each change.
    tree = ui::views::view_mock_servers_list(s);
    // The message carries the text from the input event, "Thr", not the "Three" that the field
    // held.
    EXPECT_EQ(std::get<M::NewServerNameChanged>(t::get(tree, t::by_id("mock-server-name")).input("Thr").value).text, "Thr");
    EXPECT_EQ(std::get<M::CreateServer>(t::get(tree, t::by_text("Create")).press().value).name, "Three");
    EXPECT_TRUE(std::holds_alternative<M::ToggleNewServerForm>(t::get(tree, t::by_text("Cancel")).press().value));

    // In the window: the list and, with nothing selected, the hint.
    auto window = ui::views::view(s);
    EXPECT_TRUE(t::find(window, t::by_text("Mock Servers")));
    EXPECT_TRUE(t::find(window, t::by_text("Select a mock server")));
    // In the whole window a press gives the application's message, with the page's message wrapped
    // inside, so the outer type is checked.
    EXPECT_TRUE(std::holds_alternative<ui::update::MockServer>(t::get(window, t::by_text("One")).press()));

    // Zero takes the plural as well; only exactly one is singular.
    EXPECT_EQ(ui::views::mock_server_subtitle(models::MockServerConfig{.port = 9}), ":9 \u00b7 0 endpoints");
}

TEST_F(MockServersTest, PanelShowsRunStateAndItsButton) {
    auto& s = state();
    const auto id = create("Run");
    // Selection and run states are written straight into the state. No server is started, so the
    // port 4100 below need not be free.
    page().selected = id;
    auto& runs = s.mock_runs;
    auto tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("Stopped")));
    EXPECT_EQ(std::get<M::StartServer>(t::get(tree, t::by_text("Start")).press().value).server_id, id);

    runs.mock_server_status[id] = mock::MockServerStatus::Starting{};
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("Starting...")));
    // The button stays visible but disabled while the server starts, so a second start cannot be
    // pressed.
    EXPECT_FALSE(t::get(tree, t::by_text("Start")).enabled());

    runs.mock_server_status[id] = mock::MockServerStatus::Running{4100};
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("Running on 127.0.0.1:4100")));
    EXPECT_EQ(std::get<M::StopServer>(t::get(tree, t::by_text("Stop")).press().value).server_id, id);
    EXPECT_FALSE(t::find(tree, t::by_id("mock-server-reachable")));

    // A server the user bound to all interfaces says it can be reached.
    runs.bound_addresses[id] = mock::MockBoundAddress{"0.0.0.0:4100", true};
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("Running on 0.0.0.0:4100")));
    EXPECT_TRUE(t::find(tree, t::by_text("Reachable from the network")));

    runs.mock_server_status[id] = mock::MockServerStatus::Error{"Failed to bind to 127.0.0.1:1: denied"};
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("Error: Failed to bind to 127.0.0.1:1: denied")));
    // After an error Start is enabled again, so the user can retry.
    EXPECT_TRUE(t::get(tree, t::by_text("Start")).enabled());

    // A selection that matches no row falls back to the same hint as no selection.
    page().selected = id + 100;
    EXPECT_TRUE(t::find(ui::views::view_mock_servers(s), t::by_text("Select a mock server")));
}

TEST_F(MockServersTest, EndpointListSearchAndEditor) {
    auto& s = state();
    const auto id = create("Shop");
    // The body has 40 characters; the text looked for below is its first 30.
    add_endpoint(id, {"POST", "/a", "201", "0", "0123456789012345678901234567890123456789"});
    add_endpoint(id, {"GET", "/Posts", "200", "0", ""});
    add_endpoint(id, {"GET", "/users", "404", "0", ""});
    page().selected = id;
    auto tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("012345678901234567890123456789")));
    const auto first = server(id).config.endpoints[0].id;
    // The buttons come in the order of the endpoints, so index 0 must carry the id of the first
    // one.
    EXPECT_EQ(std::get<M::EditEndpoint>(t::find_all(tree, t::by_text("Edit endpoint"))[0].press().value).endpoint_id, first);
    auto del = std::get<M::DeleteEndpoint>(t::find_all(tree, t::by_text("Delete endpoint"))[0].press().value);
    EXPECT_EQ(del.endpoint_id, first);
    EXPECT_EQ(del.server_id, id);
    EXPECT_EQ(std::get<M::EndpointSearchChanged>(t::get(tree, t::by_id("mock-endpoint-search")).input("p").value).text, "p");

    // The search ignores case and looks at method and path: "PoSt" finds "/a" by its method POST
    // and "/Posts" by its path, while GET "/users" matches in neither.
    page().endpoint_search = "PoSt";
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("/a")));
    EXPECT_TRUE(t::find(tree, t::by_text("/Posts")));
    EXPECT_FALSE(t::find(tree, t::by_text("/users")));
    page().endpoint_search = "zzz";
    EXPECT_TRUE(t::find(ui::views::view_mock_servers(s), t::by_text("No matching endpoints")));
    // The search is emptied first, so that the next server shows the text for having no endpoints
    // and not the one for finding no match.
    page().endpoint_search.clear();
    const auto empty = create("Empty");
    page().selected = empty;
    EXPECT_TRUE(t::find(ui::views::view_mock_servers(s), t::by_text("No endpoints configured")));

    // The editor takes the list's place; the search row stays.
    page().selected = id;
    mock_msg(M::AddEndpoint{id});
    // A description of blanks counts as empty, so the button for generating must stay disabled.
    page().ai_description = "   ";
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("New Endpoint")));
    EXPECT_FALSE(t::find(tree, t::by_text("/users")));
    EXPECT_TRUE(t::find(tree, t::by_id("mock-endpoint-search")));
    EXPECT_EQ(std::get<M::AddEndpoint>(t::get(tree, t::by_text("Add Endpoint")).press().value).server_id, id);
    auto method = t::get(tree, t::by_id("mock-endpoint-method"));
    EXPECT_EQ(method.node().options, (std::vector<std::string>{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"}));
    // The selection is a position counted from 0, so 3 is PATCH, the fourth option.
    EXPECT_EQ(std::get<M::EndpointMethodChanged>(method.select(3).value).text, "PATCH");
    EXPECT_FALSE(t::get(tree, t::by_text("Generate with AI")).enabled());
    EXPECT_TRUE(std::holds_alternative<M::SaveEndpoint>(t::get(tree, t::by_text("Save")).press().value));
    EXPECT_TRUE(std::holds_alternative<M::CancelEndpointEdit>(t::get(tree, t::by_text("Cancel")).press().value));
    EXPECT_TRUE(std::holds_alternative<M::EndpointHeaders>(t::get(tree, t::by_text("Add Header")).press().value));

    page().ai_description = "user list";
    EXPECT_EQ(std::get<M::GenerateAiMock>(t::get(ui::views::view_mock_servers(s), t::by_text("Generate with AI")).press().value)
                  .description,
              "user list");
    // While an answer is awaited the button changes its label and is disabled, so a second request
    // cannot be pressed.
    page().ai_generating = true;
    EXPECT_FALSE(t::get(ui::views::view_mock_servers(s), t::by_text("Generating...")).enabled());
    // Editing a stored endpoint takes over the editor that was open for a new one, and the heading
    // changes with it.
    mock_msg(M::EditEndpoint{first});
    EXPECT_TRUE(t::find(ui::views::view_mock_servers(s), t::by_text("Edit Endpoint")));
}

TEST_F(MockServersTest, RequestLogListsTheNewest50OfThisServer) {
    auto& s = state();
    const auto id = create("Logged");
    page().selected = id;
    auto& log = s.mock_runs.mock_request_log;
    for (int i = 0; i < 80; ++i) {
        log.push_back(mock::MockRequestLogEntry{"1700000000", "GET", "/p" + std::to_string(i), 3, id, 200, true});
        // Entries of another server are mixed in after i = 0, 20, 40 and 60, so the log holds 84
        // in all and the view has to filter by server id.
        if (i % 20 == 0) log.push_back(mock::MockRequestLogEntry{"1700000000", "GET", "/other", 1, id + 1, 200, true});
    }
    s.mock_runs.mock_logs_dropped = 3;
    auto tree = ui::views::view_mock_servers(s);
    // The number counts all 80 entries of this server, not just the 50 that are listed.
    EXPECT_TRUE(t::find(tree, t::by_text("(80)")));
    EXPECT_TRUE(t::find(tree, t::by_text("3 logs dropped")));
    EXPECT_FALSE(t::find(tree, t::by_text("/other")));
    // Of /p0 to /p79 the newest 50 are /p30 to /p79, so /p30 is the last one listed and /p29 the
    // first one left out.
    EXPECT_TRUE(t::find(tree, t::by_text("/p30")));
    EXPECT_FALSE(t::find(tree, t::by_text("/p29")));
    std::vector<std::string> paths;
    // Collects the paths in the order of the tree, which shows that the newest comes first
    // although the log itself has the oldest first.
    for (const auto& c : t::find_all(tree, t::by_kind(ui::toolkit::Kind::Text)))
        if (c.node().text.starts_with("/p")) paths.push_back(c.node().text);
    // The count is asserted before front() and back(), which need a list that is not empty.
    ASSERT_EQ(paths.size(), 50u);
    EXPECT_EQ(paths.front(), "/p79");
    EXPECT_EQ(paths.back(), "/p30");
    EXPECT_TRUE(t::find(tree, t::by_text("3ms")));
    // The time is the local date and time, not the raw Unix seconds.
    EXPECT_FALSE(t::find(tree, t::by_text("1700000000")));
    // The expected text comes from the same function as the view's, so the test passes in whatever
    // time zone it runs.
    EXPECT_TRUE(t::find(tree, t::by_text(ui::app::local_time_text("1700000000", "%Y-%m-%d %H:%M:%S"))));
    // A date of 10 characters, a space and a time of 8 make 19, which also rules out that the
    // function just returned the 10 raw digits.
    EXPECT_EQ(ui::app::local_time_text("1700000000", "%Y-%m-%d %H:%M:%S").size(), 19u);
    EXPECT_TRUE(std::holds_alternative<M::ClearRequestLog>(t::get(tree, t::by_text("Clear")).press().value));

    // Clear empties the log of every server; the dropped count stays.
    mock_msg(M::ClearRequestLog{});
    tree = ui::views::view_mock_servers(s);
    EXPECT_TRUE(t::find(tree, t::by_text("No requests logged yet")));
    EXPECT_TRUE(t::find(tree, t::by_text("3 logs dropped")));
    // With no entries left there is nothing to clear, so the button is disabled.
    EXPECT_FALSE(t::get(tree, t::by_text("Clear")).enabled());
}

// The endpoint editor's fields are named by what they hold, not by their
// example placeholders, for assistive technology.
TEST_F(MockServersTest, EndpointEditorFieldsAreNamedForAssistiveTechnology) {
    const auto id = create("Shop");
    page().selected = id;
    mock_msg(M::AddEndpoint{id});
    const auto tree = ui::views::view_mock_servers(state());
    // Pairs each field's id with the name that assistive technology should announce.
    const std::pair<const char*, const char*> fields[] = {{"mock-endpoint-path", "Path"},
                                                          {"mock-endpoint-status", "Status Code"},
                                                          {"mock-endpoint-delay", "Delay (ms)"},
                                                          {"mock-endpoint-body", "Response Body"}};
    // The field's id is printed on failure, since the loop has one check for four fields.
    for (const auto& [field, name] : fields) EXPECT_EQ(t::get(tree, t::by_id(field)).name(), name) << field;
}

}  // namespace
