// The WebSocket panel wired into the window's update, headless, against the
// Node ws peer: connect task, sends, session events of the current and of
// an older connection, clipboard, notifications, the keyboard send, the
// history row of a finished session and the save and close at shutdown.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "persistence/database_history.hpp"
#include "services/history_service.hpp"
#include "support/ws_peer.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace ws = corvane_client::protocols::websocket;
namespace wsp = corvane_client::ui::app;
namespace persistence = corvane_client::persistence;
using corvane_test::AppTest;
using M = wsp::WebSocketMessage;
using Status = wsp::WsConnectionStatus;
using namespace std::chrono_literals;

namespace {

ui::update::Message panel(auto m) { return ui::update::Message{ui::update::WebSocket{M{std::move(m)}}}; }

}  // namespace

class WebSocketHandlersTest : public AppTest {
protected:
    // Hands the session's events to update, as the subscription does, until
    // `done` holds or the time is up.
    template <class Pred>
    bool pump_events(Pred done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            auto slot = state().ws_connection.events;
            std::optional<ws::WsEvent> event;
            if (slot) {
                std::lock_guard lock(slot->mutex);
                if (slot->value) event = slot->value->try_receive();
            }
            if (event) send(ui::update::WebSocketEvent{state().ws_connection.connection_number, std::move(*event)});
            else settle_for(5ms);
        }
        return true;
    }

    bool connect(const std::string& url) {
        send(panel(M::UrlChanged{url}));
        send(panel(M::Connect{}));
        return settle([&] { return state().websocket.status.is<Status::Connected>(); });
    }
};

TEST_F(WebSocketHandlersTest, SessionRoadThroughUpdateEndsInARedactedHistoryRow) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    auto& s = boot();
    s.show_history = true;
    send(panel(M::HeaderNameChanged{"Authorization"}));
    send(panel(M::HeaderValueChanged{"Bearer s3cret"}));
    send(panel(M::AddHeader{}));
    ASSERT_TRUE(connect(peer->url("/echo?token=abc123")));
    const auto& p = s.websocket;
    ASSERT_TRUE(p.sender.has_value());

    // A text goes out, its echo comes back through the event road.
    send(panel(M::SendText{"hi"}));
    ASSERT_EQ(p.messages.size(), 1u);
    ASSERT_TRUE(pump_events([&] { return p.messages.size() == 2; }));
    EXPECT_EQ(p.messages[1].direction, "<");
    EXPECT_EQ(p.messages[1].data, "hi");
    EXPECT_EQ(p.received_count, 1u);

    // An event of an older connection changes nothing.
    send(ui::update::WebSocketEvent{s.ws_connection.connection_number - 1,
                             ws::WsEvent{ws::WsEvent::Message{ws::make_ws_message("<", ws::WsMessageType::Text, "old")}}});
    EXPECT_EQ(p.messages.size(), 2u);
    EXPECT_EQ(p.received_count, 1u);

    // Copy goes to the clipboard; bad hex raises a notification.
    send(panel(M::CopyPayload{"hi"}));
    ASSERT_TRUE(settle([&] { return platform.read_clipboard() == std::optional<std::string>("hi"); }));
    send(panel(M::SendBinary{"4"}));
    ASSERT_EQ(s.notifications.items().size(), 1u);
    EXPECT_EQ(s.notifications.items().front().text, "Validation error: Hex input must contain an even number of digits");
    EXPECT_EQ(p.messages.size(), 2u);

    // Ctrl+Enter on the WebSocket tool sends the composer text.
    s.mode = corvane_client::WorkspaceMode::WebSocket;
    send(panel(M::MessageInputChanged{"typed"}));
    send(ui::update::SubmitActive{});
    ASSERT_EQ(p.messages.size(), 3u);
    EXPECT_EQ(p.messages[2].data, "typed");
    EXPECT_TRUE(p.message_input.empty());
    ASSERT_TRUE(peer->wait_for([](const nlohmann::json& j) { return j.value("event", "") == "message" && j.value("data", "") == "typed"; }));

    // The user closes; the peer's answer ends the session: one history row,
    // URL and header value redacted in the table and in the list.
    send(panel(M::SendClose{""}));
    EXPECT_TRUE(p.status.is<Status::Disconnecting>());
    ASSERT_TRUE(pump_events([&] { return p.status.is<Status::Disconnected>(); }, 10s));
    EXPECT_FALSE(p.sender.has_value());
    ASSERT_TRUE(settle([&] { return !s.history_panel.rows.empty(); }));
    EXPECT_EQ(s.history_panel.rows.front().method, "WS");
    EXPECT_EQ(s.history_panel.rows.front().url.find("abc123"), std::string::npos) << s.history_panel.rows.front().url;
    auto row = corvane_client::services::load_history_row(s.db, s.history_panel.rows.front().id);
    ASSERT_TRUE(row) << row.error().to_string();
    EXPECT_EQ(row->method, "WS");
    EXPECT_EQ(row->status, std::optional<std::uint16_t>(1));
    EXPECT_TRUE(row->duration_ms.has_value());
    EXPECT_EQ(row->url.find("abc123"), std::string::npos) << row->url;
    ASSERT_TRUE(row->request_data);
    EXPECT_EQ(row->request_data->find("s3cret"), std::string::npos) << *row->request_data;
    ASSERT_TRUE(row->response_data);
    EXPECT_NE(row->response_data->find("Close sent: Goodbye"), std::string::npos) << *row->response_data;
    auto closed = peer->wait_event("close");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 1000);
    EXPECT_EQ((*closed)["reason"], "Goodbye");
}

TEST_F(WebSocketHandlersTest, FailedConnectShowsTheCauseAndShutdownSavesAndClosesALiveSession) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    auto& s = boot();
    // A refused handshake: the status names the answer; no toast, no row.
    send(panel(M::UrlChanged{peer->url("/refuse")}));
    send(panel(M::Connect{}));
    ASSERT_TRUE(settle([&] { return s.websocket.status.error() != nullptr; }));
    EXPECT_NE(s.websocket.status.error()->find("401"), std::string::npos) << *s.websocket.status.error();
    EXPECT_TRUE(s.notifications.empty());

    // A live session is saved and closed by the shutdown.
    ASSERT_TRUE(connect(peer->url("/echo")));
    send(panel(M::SendText{"bye"}));
    ASSERT_TRUE(pump_events([&] { return s.websocket.messages.size() == 2; }));
    // The stop signal and the aborted tasks race: the peer sees the close
    // frame (1000) or the socket going away (1006).
    app::drop_app_state(s);
    auto closed = peer->wait_event("close");
    ASSERT_TRUE(closed);
    EXPECT_TRUE((*closed)["code"] == 1000 || (*closed)["code"] == 1006) << *closed;
    EXPECT_FALSE(s.ws_connection.stop.has_value());
    settle_for(100ms);
    auto rows = persistence::list_history_summaries(s.db, "", "", 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    auto row = corvane_client::services::load_history_row(s.db, rows->front().id);
    ASSERT_TRUE(row) << row.error().to_string();
    EXPECT_EQ(row->method, "WS");
    ASSERT_TRUE(row->response_data);
    EXPECT_NE(row->response_data->find("bye"), std::string::npos) << *row->response_data;
}

// Each session's history row holds that session's frames only: a Connect
// after a Disconnect starts the next row afresh, however full the panel's
// log still is, and the window's close saves the last one.
TEST_F(WebSocketHandlersTest, EverySessionRowHoldsOnlyItsOwnFrames) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    auto& s = boot();
    const auto& p = s.websocket;
    auto stored_rows = [&] {
        auto rows = persistence::list_history_summaries(s.db, "", "", 10);
        return rows ? rows->size() : 0u;
    };
    for (const std::size_t frames : {1000u, 3u, 1u}) {
        ASSERT_TRUE(connect(peer->url("/flood?n=" + std::to_string(frames)))) << frames;
        ASSERT_TRUE(pump_events([&] { return p.received_count == frames; }, 30s)) << p.received_count;
        if (frames == 1) break;
        const std::size_t before = stored_rows();
        send(panel(M::Disconnect{}));
        ASSERT_TRUE(settle([&] { return stored_rows() == before + 1; })) << frames;
    }
    app::drop_app_state(s);

    auto rows = persistence::list_history_summaries(s.db, "", "", 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    std::vector<std::size_t> counts;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        auto row = corvane_client::services::load_history_row(s.db, it->id);
        ASSERT_TRUE(row) << row.error().to_string();
        ASSERT_TRUE(row->response_data);
        const auto frames = nlohmann::json::parse(*row->response_data);
        counts.push_back(frames.size());
        EXPECT_EQ(frames.back()["data"], "m" + std::to_string(frames.size())) << "the session's last frame";
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{1000, 3, 1}));
}
