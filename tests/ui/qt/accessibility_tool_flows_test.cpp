// The window's tools beside the request tab, used only through the
// accessibility interfaces as a screen-reader or voice-control user does:
// a WebSocket session, a GraphQL query and subscription, a mock server
// asked by curl, the assistant against a loopback chat provider and an
// OAuth 2.0 code flow against a loopback authorization server. Each flow
// checks what the peer saw, what the database (or the credential store)
// holds and what the window shows; screenshots go to
// build/screenshots/a11y-*.png.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accessible_window.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_history.hpp"
#include "persistence/database_mock.hpp"
#include "services/history_service.hpp"
#include "support/fake_chat_provider.hpp"
#include "support/oauth2_server.hpp"
#include "support/test_server.hpp"
#include "support/ws_peer.hpp"

namespace persistence = corvane_client::persistence;
using corvane_client::data::oauth2::testing::FakeAuthorizationServer;
using corvane_client::data::oauth2::testing::FollowingBrowser;
using corvane_test::a11y::Control;
using namespace std::chrono_literals;

namespace {

// Network round trips on a loaded machine.
constexpr auto kNetwork = 20s;

bool connect_websocket(corvane_test::a11y::Driver& ui, const corvane_test::WsPeer& peer, const std::string& path);

class AccessibleToolsTest : public corvane_test::AccessibleWindow {
protected:
    // The window opened on the WebSocket tool.
    bool open_websocket_tool() {
        open();
        return switch_to("WebSocket");
    }
    // ... and connected to the peer at `path`.
    bool open_connected(const corvane_test::WsPeer& peer, const std::string& path) {
        return open_websocket_tool() && connect_websocket(ui_, peer, path);
    }

    // The workspace mode, picked as a user does in the toolbar.
    bool switch_to(std::string_view mode) {
        std::optional<Control> picker;
        ui_.wait_until([&] {
            for (const char* name : {"HTTP", "WebSocket", "GraphQL", "Mock Server", "AI"})
                if ((picker = ui_.find(name, {QAccessible::ComboBox}))) return true;
            return false;
        });
        if (!picker) {
            ADD_FAILURE() << "no workspace mode picker\n" << ui_.tree();
            return false;
        }
        return ui_.choose(*picker, mode) &&
               ui_.wait_until([&] { return ui_.find(mode, {QAccessible::ComboBox}).has_value(); });
    }

    // Runs `check` at the window's smallest size in the dark and the light
    // theme, with a screenshot "<name>-660x520-<theme>" of each, then gives
    // the window back its size and the dark theme.
    template <class Check>
    void at_smallest_size(const std::string& name, Check check) {
        for (bool dark : {true, false}) {
            if (state().dark_mode != dark) {
                EXPECT_TRUE(ui_.press(ui_.button(dark ? "Switch to dark mode" : "Switch to light mode")));
            }
            window()->resize(660, 520);
            EXPECT_TRUE(ui_.wait_until([&] { return window()->size() == QSize(660, 520); }));
            ui_.settle();
            check();
            shoot(name + "-660x520-" + (dark ? "dark" : "light"));
        }
        EXPECT_TRUE(ui_.press(ui_.button("Switch to dark mode")));
        window()->resize(1280, 860);
    }

    // The first visible control of these roles whose name holds every part.
    std::optional<Control> holding(std::initializer_list<std::string_view> parts,
                                   std::vector<QAccessible::Role> roles = {}) const {
        for (const auto& node : ui_.nodes()) {
            if (!roles.empty() && std::find(roles.begin(), roles.end(), node.control.role) == roles.end()) continue;
            bool all = true;
            for (auto part : parts) all = all && node.control.name.find(part) != std::string::npos;
            if (all) return node.control;
        }
        return std::nullopt;
    }
};

// Runs curl with these arguments and gives what it printed.
std::string curl(const std::string& arguments) {
    std::string out;
    FILE* pipe = ::popen(("curl -s -S -i --max-time 15 " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return "curl did not start";
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace

// Connect is found, the URL typed (the panel redraws), the same Connect
// pressed; a text message goes out, its echo is read in the log, and the
// session ends with Disconnect and a history row.
TEST_F(AccessibleToolsTest, WebSocketSendsATextAndReadsItsEcho) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    open();
    ASSERT_TRUE(switch_to("WebSocket"));
    const auto connect = ui_.button("Connect");
    ASSERT_TRUE(connect);
    ASSERT_TRUE(ui_.set_text(ui_.input("wss://echo.websocket.org"), peer->url("/echo")));
    ASSERT_TRUE(
        ui_.wait_until([&] { return ui_.shows("Plaintext WebSocket. Use wss:// for an encrypted connection."); }))
        << "the panel redrew for the new URL";
    ASSERT_TRUE(connect) << "the Connect found before the redraw is gone\n" << ui_.tree();
    ASSERT_EQ(ui_.find_all("Connect", {QAccessible::Button}).size(), 1u) << ui_.tree();
    EXPECT_EQ(ui_.find("Connect", {QAccessible::Button})->id, connect.id);
    ASSERT_TRUE(ui_.press(connect));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Connected"); }, kNetwork)) << ui_.tree();
    ASSERT_TRUE(peer->wait_event("open"));

    const std::string text = "hello from a screen reader";
    ASSERT_TRUE(ui_.set_text(ui_.input("Message"), text));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(
        ui_.wait_until([&] { return holding({"Received", text}, {QAccessible::Button}).has_value(); }, kNetwork))
        << ui_.tree();
    EXPECT_TRUE(holding({"Sent", text}, {QAccessible::Button}));
    const auto seen = peer->wait_event("message");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["data"], text);
    shoot("websocket");

    // A Close frame ends the session: the peer answers it and the session
    // goes to the history.
    ASSERT_TRUE(ui_.choose(ui_.pick_list("Text"), "Close"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Close reason (optional)"), "done reading"));
    ASSERT_TRUE(ui_.press(ui_.button("Close")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Disconnected"); }, kNetwork)) << ui_.tree();
    const auto closed = peer->wait_event("close");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 1000);
    EXPECT_EQ((*closed)["reason"], "done reading");
    ASSERT_TRUE(ui_.wait_until([&] {
        auto rows = persistence::list_history_summaries(state().db, "", "WS", 10);
        return rows && rows->size() == 1 && rows->front().url == peer->url("/echo");
    })) << "the session is in the history";

    // Connected again, the session is ended with Disconnect.
    ASSERT_TRUE(ui_.press(ui_.button("Connect")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Connected"); }, kNetwork)) << ui_.tree();
    ASSERT_TRUE(ui_.press(ui_.button("Disconnect")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Disconnected"); }, kNetwork)) << ui_.tree();
    EXPECT_TRUE(peer->wait_event("close", 2));
}

namespace {

// Connects to the peer at `path` from the WebSocket tool, as a user does;
// true once the panel says "Connected".
bool connect_websocket(corvane_test::a11y::Driver& ui, const corvane_test::WsPeer& peer, const std::string& path) {
    if (!ui.set_text(ui.input("wss://echo.websocket.org"), peer.url(path))) return false;
    if (!ui.wait_until([&] { return ui.find("Connect", {QAccessible::Button}) && ui.enabled(ui.button("Connect")); }))
        return false;
    return ui.press(ui.button("Connect")) && ui.wait_until([&] { return ui.shows("Connected"); }, kNetwork);
}

// Types a text into the composer and sends it.
bool send_websocket_text(corvane_test::a11y::Driver& ui, const std::string& text) {
    return ui.set_text(ui.input("Message"), text) && ui.press(ui.button("Send"));
}

// The message log's entry received with exactly this text (its button's
// name ends with the preview).
std::optional<Control> received_entry(const corvane_test::a11y::Driver& ui, std::string_view text) {
    for (const auto& node : ui.nodes())
        if (node.control.role == QAccessible::Button && node.control.name.starts_with("Received Text") &&
            node.control.name.ends_with(" " + std::string(text)))
            return node.control;
    return std::nullopt;
}

// The vertical scroll bar beside a control (the list's that holds it).
std::optional<Control> scroll_bar_beside(const corvane_test::a11y::Driver& ui, const Control& control) {
    const QRect at = ui.extent(control);
    for (const auto& node : ui.nodes()) {
        if (node.control.role != QAccessible::ScrollBar) continue;
        const QRect bar = ui.extent(node.control);
        if (bar.height() > bar.width() && bar.left() >= at.right() && bar.top() <= at.center().y() &&
            bar.bottom() >= at.center().y())
            return node.control;
    }
    return std::nullopt;
}

// Whether the control is on screen within the list beside that scroll bar.
bool within_list(const corvane_test::a11y::Driver& ui, const Control& bar, const Control& control) {
    const QRect list = ui.extent(bar);
    const QRect at = ui.extent(control);
    return at.top() >= list.top() && at.bottom() <= list.bottom();
}

}  // namespace

// A peer answers one message with 1,000 small frames: every one is counted,
// none is dropped, and the log shows the newest at its foot. Scrolled up,
// the log stays where the user reads while more frames come, an expanded
// entry keeping its place and its height; "Newest" brings the foot back.
TEST_F(AccessibleToolsTest, ABurstOfWebSocketMessagesIsCountedInFullAndTheLogFollowsIt) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open_connected(*peer, "/burst?n=1000")) << ui_.tree();
    ASSERT_TRUE(send_websocket_text(ui_, "b"));
    ASSERT_TRUE(ui_.wait_until([&] { return holding({"Received 1000 ·"}, {QAccessible::StaticText}).has_value(); }, kNetwork))
        << "received " << state().websocket.received_count << ", dropped " << state().websocket.dropped_count;
    EXPECT_FALSE(holding({"Dropped"}, {QAccessible::StaticText})) << ui_.tree();
    EXPECT_TRUE(ui_.shows("1000")) << "the log's count";
    std::optional<Control> newest;
    ASSERT_TRUE(ui_.wait_until([&] { return (newest = received_entry(ui_, "b1000")).has_value(); })) << ui_.tree();
    auto bar = scroll_bar_beside(ui_, *newest);
    ASSERT_TRUE(bar) << ui_.tree();
    EXPECT_TRUE(within_list(ui_, *bar, *newest)) << "the newest entry is at the list's foot";
    shoot("websocket-burst");

    // A second session whose bursts are smaller than the log.
    ASSERT_TRUE(ui_.press(ui_.button("Disconnect")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Disconnected"); }));
    ASSERT_TRUE(connect_websocket(ui_, *peer, "/burst?n=300")) << ui_.tree();
    ASSERT_TRUE(send_websocket_text(ui_, "a"));
    ASSERT_TRUE(ui_.wait_until([&] { return received_entry(ui_, "a300").has_value(); }, kNetwork)) << ui_.tree();
    ASSERT_TRUE(bar = scroll_bar_beside(ui_, *received_entry(ui_, "a300")));

    // The user scrolls to the top of the list and expands the entry there.
    ASSERT_TRUE(ui_.set_value(*bar, 0));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("Newest", {QAccessible::Button}).has_value(); })) << ui_.tree();
    std::optional<Control> top;
    for (const auto& node : ui_.nodes())
        if (!top && node.control.role == QAccessible::Button && node.control.name.starts_with("Received Text") &&
            within_list(ui_, *bar, node.control))
            top = node.control;
    ASSERT_TRUE(top) << ui_.tree();
    const std::string top_text = top->name.substr(top->name.rfind(' ') + 1);
    ASSERT_TRUE(ui_.press(*top));
    std::optional<Control> body;
    ASSERT_TRUE(ui_.wait_until([&] { return (body = ui_.find(top_text, {QAccessible::StaticText})).has_value(); }))
        << ui_.tree();
    top = received_entry(ui_, top_text);
    ASSERT_TRUE(top);
    const QRect head_before = ui_.extent(*top);
    const QRect body_before = ui_.extent(*body);

    // More frames come: the list stays put and the expanded entry with it.
    ASSERT_TRUE(send_websocket_text(ui_, "c"));
    ASSERT_TRUE(ui_.wait_until([&] { return holding({"Received 600 ·"}, {QAccessible::StaticText}).has_value(); }, kNetwork))
        << ui_.tree();
    ui_.settle();
    EXPECT_FALSE(received_entry(ui_, "c300")) << "the list did not jump to the newest entry";
    top = received_entry(ui_, top_text);
    ASSERT_TRUE(top) << ui_.tree();
    EXPECT_EQ(ui_.extent(*top), head_before);
    body = ui_.find(top_text, {QAccessible::StaticText});
    ASSERT_TRUE(body) << ui_.tree();
    EXPECT_EQ(ui_.extent(*body), body_before) << "the expanded entry keeps its place and height";
    shoot("websocket-burst-scrolled-up");
    at_smallest_size("websocket-burst", [&] {
        EXPECT_TRUE(ui_.find("Newest", {QAccessible::Button}));
        EXPECT_TRUE(ui_.find(top_text, {QAccessible::StaticText}));
    });

    // "Newest" brings the foot of the log back, and the log follows again.
    ASSERT_TRUE(ui_.press(ui_.button("Newest")));
    std::optional<Control> foot;
    ASSERT_TRUE(ui_.wait_until([&] {
        return (foot = received_entry(ui_, "c300")) && (bar = scroll_bar_beside(ui_, *foot)) && within_list(ui_, *bar, *foot);
    })) << ui_.tree();
    EXPECT_FALSE(ui_.find("Newest", {QAccessible::Button}));
}

namespace {

// The WebSocket rows of the history, oldest first.
std::vector<persistence::HistoryEntry> websocket_rows(const persistence::Database& db) {
    std::vector<persistence::HistoryEntry> out;
    auto rows = persistence::list_history_summaries(db, "", "WS", 50);
    if (!rows) return out;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it)
        if (auto row = corvane_client::services::load_history_row(db, it->id)) out.push_back(std::move(*row));
    return out;
}

}  // namespace

// A handshake header carries a token and the server's welcome message
// echoes it: the session in the history keeps neither the header's value
// nor the token in the message, in the table or on the screen.
TEST_F(AccessibleToolsTest, AWebSocketSessionInTheHistoryKeepsNoHandshakeSecret) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open_websocket_tool());
    ASSERT_TRUE(ui_.press(ui_.button("Headers (0)")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Name"), "Authorization"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Value"), "Bearer WSSECRET77"));
    ASSERT_TRUE(ui_.press(ui_.button("Add")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("Headers (1)", {QAccessible::Button}).has_value(); }));
    ASSERT_TRUE(connect_websocket(ui_, *peer, "/welcome?header=authorization")) << ui_.tree();
    ASSERT_TRUE(ui_.wait_until([&] { return holding({"Received Text", "token_seen"}, {QAccessible::Button}).has_value(); },
                               kNetwork))
        << ui_.tree();
    EXPECT_TRUE(holding({"Bearer WSSECRET77"}, {QAccessible::Button})) << "the log shows what came";

    // The session ends with a Close frame from the composer.
    ASSERT_TRUE(ui_.choose(ui_.pick_list("Text"), "Close"));
    ASSERT_TRUE(ui_.press(ui_.button("Close")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Disconnected"); }, kNetwork)) << ui_.tree();
    std::vector<persistence::HistoryEntry> rows;
    ASSERT_TRUE(ui_.wait_until([&] { return (rows = websocket_rows(state().db)).size() == 1; }));
    ASSERT_TRUE(rows[0].response_data && rows[0].request_data);
    EXPECT_EQ(rows[0].response_data->find("WSSECRET77"), std::string::npos) << *rows[0].response_data;
    EXPECT_NE(rows[0].response_data->find(R"(\"token_seen\":\"__redacted__\")"), std::string::npos)
        << *rows[0].response_data;
    EXPECT_EQ(rows[0].request_data->find("WSSECRET77"), std::string::npos) << *rows[0].request_data;
    EXPECT_EQ(database_bytes().find("WSSECRET77"), std::string::npos);

    // The history shows the stored messages.
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    const auto row = ui_.button("WS " + peer->url("/welcome?header=authorization"));
    ASSERT_TRUE(ui_.open_context_menu(row));
    ASSERT_TRUE(ui_.press(ui_.menu_item("View")));
    const auto stored = ui_.editor("Response data");
    ASSERT_TRUE(stored) << ui_.tree();
    EXPECT_NE(ui_.text(stored).find(R"(\"token_seen\":\"__redacted__\")"), std::string::npos) << ui_.text(stored);
    EXPECT_EQ(ui_.text(stored).find("WSSECRET77"), std::string::npos) << ui_.text(stored);
    shoot("websocket-history");
    at_smallest_size("websocket-history", [&] { EXPECT_TRUE(ui_.find("Response data", {QAccessible::EditableText})); });
}

// A session ended by Disconnect and one still open when the window closes
// are both in the history, each once.
TEST_F(AccessibleToolsTest, EveryWebSocketSessionIsSavedOnceHoweverItEnds) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(open_connected(*peer, "/echo")) << ui_.tree();
    ASSERT_TRUE(send_websocket_text(ui_, "first session"));
    ASSERT_TRUE(ui_.wait_until([&] { return received_entry(ui_, "first session").has_value(); }, kNetwork)) << ui_.tree();
    ASSERT_TRUE(ui_.press(ui_.button("Disconnect")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Disconnected"); }));
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    const std::string listed = "WS " + peer->url("/echo");
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find(listed, {QAccessible::Button}).has_value(); })) << ui_.tree();
    shoot("websocket-disconnected-history");
    at_smallest_size("websocket-disconnected-history",
                     [&] { EXPECT_TRUE(ui_.find(listed, {QAccessible::Button})) << ui_.tree(); });
    ASSERT_TRUE(ui_.press(ui_.button("History")));  // closes the panel again

    // A second session, open when the window closes.
    ASSERT_TRUE(connect_websocket(ui_, *peer, "/echo")) << ui_.tree();
    ASSERT_TRUE(send_websocket_text(ui_, "second session"));
    ASSERT_TRUE(ui_.wait_until([&] { return received_entry(ui_, "second session").has_value(); }, kNetwork)) << ui_.tree();
    window()->close();
    window_.reset();
    EXPECT_TRUE(peer->wait_event("close", 2)) << "the session was closed";

    open();
    const auto rows = websocket_rows(state().db);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.status, std::optional<std::uint16_t>(1));
        EXPECT_TRUE(row.duration_ms.has_value());
    }
    ASSERT_TRUE(rows[0].response_data && rows[1].response_data);
    EXPECT_NE(rows[0].response_data->find("first session"), std::string::npos);
    EXPECT_EQ(rows[0].response_data->find("second session"), std::string::npos);
    EXPECT_NE(rows[1].response_data->find("second session"), std::string::npos);
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    EXPECT_EQ(ui_.find_all(listed, {QAccessible::Button}).size(), 2u) << ui_.tree();
}

// A query run from the Query editor and its answer read in the response
// editor; then a subscription whose events are read as they arrive, and
// its stop.
TEST_F(AccessibleToolsTest, GraphQLRunsAQueryAndFollowsASubscription) {
    corvane_test::WsPeerOptions options;
    options.script = "graphql_peer.js";
    options.packages = {"ws", "graphql", "graphql-ws"};
    auto peer = corvane_test::WsPeer::start(options);
    ASSERT_TRUE(peer);
    open();
    ASSERT_TRUE(switch_to("GraphQL"));
    ASSERT_TRUE(ui_.set_text(ui_.input("GraphQL endpoint URL"), peer->http_url("/graphql")));
    ASSERT_TRUE(ui_.set_text(ui_.editor("Query"), "{\n  hello(name: \"screen reader\")\n}"));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("200 OK"); }, kNetwork)) << ui_.tree();
    const auto answer = ui_.editor("Response body");
    EXPECT_NE(ui_.text(answer).find("Hello, screen reader!"), std::string::npos) << ui_.text(answer);
    const auto post = peer->wait_event("http");
    ASSERT_TRUE(post);
    EXPECT_NE((*post)["body"].get<std::string>().find("hello(name: \\\"screen reader\\\")"), std::string::npos)
        << (*post)["body"];

    ASSERT_TRUE(ui_.set_text(ui_.editor("Query"), "subscription {\n  tick(ms: 60)\n}"));
    ASSERT_TRUE(ui_.press(ui_.button("Subscribe")));
    ASSERT_TRUE(ui_.wait_until([&] { return holding({"\"tick\": 3"}).has_value(); }, kNetwork)) << ui_.tree();
    EXPECT_TRUE(holding({"\"tick\": 1"}));
    EXPECT_TRUE(holding({"Subscription: Connected ("}, {QAccessible::StaticText})) << ui_.tree();
    shoot("graphql");
    // At the window's smallest size, with the subscription's log shown, the
    // body still shows several lines.
    at_smallest_size("graphql", [&] {
        auto* body = qobject_cast<QWidget*>(ui_.editor("Response body").object());
        ASSERT_NE(body, nullptr);
        EXPECT_GE(body->height(), 3 * body->fontMetrics().height()) << "a body " << body->height() << " px high";
    });
    ASSERT_TRUE(ui_.press(ui_.button("Unsubscribe")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("Subscribe", {QAccessible::Button}).has_value(); }, kNetwork))
        << ui_.tree();
    EXPECT_TRUE(peer->wait_event("closed"));
    // The pane shows the subscription's last event, and its header the
    // subscription's state: nothing of the query's "200 OK" stays.
    EXPECT_TRUE(ui_.wait_until([&] { return holding({"Subscription ended: "}, {QAccessible::StaticText}).has_value(); }))
        << ui_.tree();
    EXPECT_FALSE(ui_.shows("200 OK")) << ui_.tree();
    shoot("graphql-subscription-ended");
    ASSERT_TRUE(ui_.press(ui_.button("Switch to light mode")));
    shoot("graphql-subscription-ended-light");
}

// While a send is in flight its elapsed time moves, in the GraphQL view
// and in the request tab (nothing else redraws the window meanwhile).
TEST_F(AccessibleToolsTest, TheElapsedTimeOfASendInFlightMoves) {
    corvane_test::TestServer slow([](const corvane_test::TestRequest&) {
        auto answer = corvane_test::TestResponse::text(200, R"({"data":{"hello":"late"}})", "application/json");
        answer.delay = 60s;
        return answer;
    });
    open();
    auto moves = [&](std::string_view prefix) {
        std::string first;
        const bool shown = ui_.wait_until(
            [&] {
                const auto status = holding({prefix}, {QAccessible::StaticText});
                if (status) first = status->name;
                return status.has_value();
            },
            kNetwork);
        return shown && ui_.wait_until([&] {
                   const auto status = holding({prefix}, {QAccessible::StaticText});
                   return status && status->name != first;
               });
    };
    ASSERT_TRUE(switch_to("GraphQL"));
    ASSERT_TRUE(ui_.set_text(ui_.input("GraphQL endpoint URL"), slow.url("/graphql")));
    ASSERT_TRUE(ui_.set_text(ui_.editor("Query"), "{ hello }"));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    EXPECT_TRUE(moves("Sending request... (")) << ui_.tree();
    ASSERT_TRUE(switch_to("HTTP"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Enter a URL or paste cURL"), slow.url("/slow")));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    EXPECT_TRUE(moves("Sending request\u2026 (")) << ui_.tree();
    shoot("sending");
    ASSERT_TRUE(ui_.press(ui_.button("Switch to light mode")));
    shoot("sending-light");
    ASSERT_TRUE(ui_.press(ui_.button("Cancel")));
}

// A mock server made through the window with one endpoint, started, asked
// by curl, its request read in the log on screen, then stopped.
TEST_F(AccessibleToolsTest, MockServerAnswersCurlAndLogsTheRequest) {
    open();
    ASSERT_TRUE(switch_to("Mock Server"));
    ASSERT_TRUE(ui_.press(ui_.button("New mock server")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Server name"), "Orders"));
    ASSERT_TRUE(ui_.press(ui_.button("Create")));
    // At the smallest size the list's delete button is whole.
    at_smallest_size("mock-server", [&] {
        auto* remove = qobject_cast<QWidget*>(ui_.button("Delete mock server").object());
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->visibleRegion().boundingRect().size(), remove->size()) << "the delete button is clipped";
    });
    ASSERT_TRUE(ui_.press(ui_.button("Orders")));
    ASSERT_TRUE(ui_.press(ui_.button("Add Endpoint")));
    ASSERT_TRUE(ui_.choose(ui_.pick_list("GET"), "POST"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Path"), "/api/orders"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Status Code"), "201"));
    ASSERT_TRUE(ui_.set_text(ui_.editor("Response Body"), R"({"id": 7})"));
    ASSERT_TRUE(ui_.press(ui_.button("Save")));
    ASSERT_TRUE(ui_.wait_until(
        [&] { return !ui_.find("Path", {QAccessible::EditableText}) && ui_.shows("/api/orders"); }))
        << "the editor closed and the endpoint is listed\n" << ui_.tree();
    auto servers = persistence::list_mock_servers(state().db);
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    const auto& server = servers->front();
    EXPECT_EQ(server.name, "Orders");
    ASSERT_EQ(server.endpoints.size(), 1u);
    EXPECT_EQ(server.endpoints[0].method, "POST");
    EXPECT_EQ(server.endpoints[0].path, "/api/orders");
    EXPECT_EQ(server.endpoints[0].status, 201);
    EXPECT_EQ(server.endpoints[0].body, std::optional<std::string>(R"({"id": 7})"));
    ASSERT_NE(server.port, 0);

    ASSERT_TRUE(ui_.press(ui_.button("Start")));
    const std::string address = "127.0.0.1:" + std::to_string(server.port);
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Running on " + address); }, kNetwork)) << ui_.tree();
    auto reply =
        std::async(std::launch::async, [&] { return curl("-X POST -d '{}' http://" + address + "/api/orders"); });
    ASSERT_TRUE(ui_.wait_until([&] { return reply.wait_for(0s) == std::future_status::ready; }, kNetwork));
    const std::string answer = reply.get();
    EXPECT_NE(answer.find("HTTP/1.1 201"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"({"id": 7})"), std::string::npos) << answer;
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("(1)") && ui_.shows("/api/orders"); }, kNetwork)) << ui_.tree();
    EXPECT_TRUE(ui_.shows("201"));
    shoot("mock-server");
    ASSERT_TRUE(ui_.press(ui_.button("Stop")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Stopped"); })) << ui_.tree();
    EXPECT_NE(curl("http://" + address + "/api/orders").find("curl: ("), std::string::npos) << "the port is closed";
}

// A provider configured on the settings page with its API key, a chat
// sent from the composer and the streamed answer read on screen; the key
// is in the credential store and nowhere in the database.
TEST_F(AccessibleToolsTest, AssistantStreamsAnAnswerFromAConfiguredProvider) {
    const std::string key = "sk-a11y-flow-5150";
    corvane_test::FakeChatProvider provider;
    provider.answer_with([](const nlohmann::json&) {
        corvane_test::FakeChatAnswer a;
        a.pieces = {"The endpoint ", "lists orders ", "page by page."};
        a.piece_delay = 20ms;
        return a;
    });
    open();
    ASSERT_TRUE(ui_.press(ui_.button("AI")));
    ASSERT_TRUE(ui_.press(ui_.button("Configure provider")));
    ASSERT_TRUE(ui_.choose(ui_.pick_list("OpenAI"), "Custom"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Provider name"), "Loopback"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Paste or type your API key"), key));
    ASSERT_TRUE(ui_.set_text(ui_.input("API endpoint"), provider.base_url()));
    ASSERT_TRUE(ui_.set_text(ui_.input("Model ID"), "test-model"));
    ASSERT_TRUE(ui_.press(ui_.button("Add Provider")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Start a conversation"); })) << ui_.tree();

    ASSERT_TRUE(ui_.set_text(ui_.editor("Ask about an API…"), "What does this endpoint do?"));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("The endpoint lists orders page by page."); }, kNetwork))
        << ui_.tree();
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("Copy", {QAccessible::Button}).has_value(); }))
        << "the answer is complete\n" << ui_.tree();
    // The quick actions, back after the answer, are read before the composer.
    std::vector<std::string> order;
    for (const auto& node : ui_.nodes())
        if (node.control.role == QAccessible::Button || node.control.role == QAccessible::EditableText)
            order.push_back(node.control.name);
    const auto quick = std::find(order.begin(), order.end(), "Generate Request");
    EXPECT_LT(quick - order.begin(), std::find(order.begin(), order.end(), "Ask about an API…") - order.begin())
        << ui_.tree();
    shoot("assistant");
    const auto bodies = provider.chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(corvane_test::last_user_text(bodies[0]), "What does this endpoint do?");
    EXPECT_EQ(provider.requests().back().header("Authorization"), std::optional<std::string>("Bearer " + key));

    bool stored = false;
    for (const auto& [where, value] : store_->entries()) stored = stored || value == key;
    EXPECT_TRUE(stored) << "the key is in the credential store";
    auto providers = persistence::list_ai_provider_configs(state().db);
    ASSERT_TRUE(providers);
    ASSERT_EQ(providers->size(), 1u);
    EXPECT_EQ(providers->front().base_url, provider.base_url());
    EXPECT_EQ(database_bytes().find(key), std::string::npos) << "the key is not in the database";
}

// OAuth 2.0 picked in the Auth tab and filled in; the code flow runs with
// a browser that follows the authorization server's redirect; the token
// state is read on screen and the next request carries the token.
TEST_F(AccessibleToolsTest, OAuth2CodeFlowGivesATokenThatTheRequestCarries) {
    FakeAuthorizationServer server;
    FollowingBrowser browser;
    open(browser.launcher());
    ASSERT_TRUE(ui_.press(ui_.tab("Auth")));
    ASSERT_TRUE(ui_.choose(ui_.pick_list("No Auth"), "OAuth 2.0"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Client ID"), "corvane-a11y"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Authorization URL"), server.url("/authorize")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Token URL"), server.url("/token")));
    EXPECT_TRUE(ui_.find("ON", {QAccessible::Button})) << "PKCE is on";
    ASSERT_TRUE(ui_.press(ui_.button("Get Authorization")));
    ASSERT_TRUE(browser.wait_opened(1));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("OAuth2 token received successfully"); }, kNetwork))
        << ui_.tree();
    // The token field holds the token, read out masked as a password is.
    const auto token = ui_.input("Access Token");
    ASSERT_TRUE(token);
    EXPECT_EQ(token.get()->text(QAccessible::Value).toStdString(),
              std::string(FakeAuthorizationServer::kAccessToken.size(), '*'));
    shoot("oauth2");

    ASSERT_TRUE(ui_.set_text(ui_.input("Enter a URL or paste cURL"), server.url("/api/me")));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return !server.requests_to("/api/me").empty(); }, kNetwork));
    EXPECT_EQ(server.requests_to("/api/me")[0].header("authorization"),
              "Bearer " + std::string(FakeAuthorizationServer::kAccessToken));
    EXPECT_EQ(store_->secret_of("oauth2:corvane-a11y:access_token"),
              std::optional<std::string>(FakeAuthorizationServer::kAccessToken));
}
