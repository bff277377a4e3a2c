// The panel's handler on plain state, and its road through real sessions:
// connect, events, session end, automatic reconnect.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/app/websocket_panel.hpp"
#include "protocols/websocket_helpers.hpp"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

using namespace corvane_client;
using namespace corvane_client::protocols::websocket;
using namespace corvane_client::ui::app;
using namespace ws_test;
using M = WebSocketMessage;

namespace {

// A command channel without a writer: frames stay queued, and closing the
// writer's side makes every send fail.
struct FakeSession {
    WsChannels ch = make_ws_channels(corvane_test::test_executor());
    void attach(WebSocketState& s) {
        s.sender = ch.commands;
        s.status.value = WsConnectionStatus::Connected{};
    }
    std::vector<WsFrame> queued() {
        std::vector<WsFrame> out;
        while (auto f = ch.inbox.commands->try_pop()) out.push_back(std::move(*f));
        return out;
    }
    void end_writer() { ch.inbox.commands->close(); }
    // Marks the panel connected to this session, as a finished connect does.
    void connect(WebSocketState& s, WsConnectionSlot& slot) {
        WsConnectionParts parts;
        parts.commands = ch.commands;
        parts.events = std::make_shared<WsSharedSlot<WsEventReceiver>>();
        mark_websocket_connected(s, slot, parts);
    }
};

WsPanelEffects handle(WebSocketState& s, WsConnectionSlot& slot, M::Connect m) { return handle_websocket_message(s, slot, {m}); }

template <class T>
WsPanelEffects send(WebSocketState& s, WsConnectionSlot& slot, T m) {
    return handle_websocket_message(s, slot, WebSocketMessage{std::move(m)});
}

std::string status_text(const WebSocketState& s) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, WsConnectionStatus::Disconnected>) return "Disconnected";
            if constexpr (std::is_same_v<T, WsConnectionStatus::Connecting>) return "Connecting";
            if constexpr (std::is_same_v<T, WsConnectionStatus::Disconnecting>) return "Disconnecting";
            if constexpr (std::is_same_v<T, WsConnectionStatus::Connected>) return "Connected";
            if constexpr (std::is_same_v<T, WsConnectionStatus::Error>) return "Error(" + v.cause + ")";
        },
        s.status.value);
}

}  // namespace

TEST(WebSocketPanel, EditsAndNumericInputs) {
    WebSocketState s;
    WsConnectionSlot slot;
    send(s, slot, M::UrlChanged{" ws://x "});
    send(s, slot, M::SubprotocolChanged{"chat"});
    EXPECT_EQ(s.url, " ws://x ");
    EXPECT_EQ(s.subprotocol, "chat");

    struct Case {
        const char* text;
        std::uint64_t expected;
    };
    const Case timeouts[] = {{"", 10000}, {"-5", 10000}, {"12a", 10000}, {"18446744073709551616", 10000},
                             {"+250", 250}, {" 7", 250}, {"18446744073709551615", UINT64_MAX}};
    for (const auto& c : timeouts) {
        send(s, slot, M::ConnectTimeoutChanged{c.text});
        EXPECT_EQ(s.connect_timeout_ms, c.expected) << c.text;
    }
    send(s, slot, M::MaxRetriesChanged{"4294967296"});
    EXPECT_EQ(s.max_retries, 5u);
    send(s, slot, M::MaxRetriesChanged{"2"});
    EXPECT_EQ(s.max_retries, 2u);
    send(s, slot, M::PingIntervalChanged{"0"});
    EXPECT_EQ(s.ping_interval_ms, 0u);

    // Headers are kept as typed; an empty name adds nothing.
    send(s, slot, M::HeaderValueChanged{"v"});
    send(s, slot, M::AddHeader{});
    EXPECT_TRUE(s.headers.empty());
    EXPECT_EQ(s.new_header_value, "v");
    send(s, slot, M::HeaderNameChanged{" X-A "});
    send(s, slot, M::AddHeader{});
    send(s, slot, M::HeaderNameChanged{"B"});
    send(s, slot, M::AddHeader{});
    ASSERT_EQ(s.headers.size(), 2u);
    EXPECT_EQ(s.headers[0], (std::pair<std::string, std::string>{" X-A ", "v"}));
    EXPECT_TRUE(s.new_header_name.empty());
    EXPECT_TRUE(s.new_header_value.empty());
    send(s, slot, M::RemoveHeader{5});
    send(s, slot, M::RemoveHeader{0});
    ASSERT_EQ(s.headers.size(), 1u);
    EXPECT_EQ(s.headers[0].first, "B");

    // One expanded entry at a time; a second click collapses it.
    WsLogEntryKey key{"1", 3, ">"};
    send(s, slot, M::SelectEntry{key});
    ASSERT_TRUE(s.selected_entry);
    send(s, slot, M::SelectEntry{key});
    EXPECT_FALSE(s.selected_entry);
    EXPECT_EQ(send(s, slot, M::CopyPayload{"payload"}).clipboard_text, "payload");
}

TEST(WebSocketPanel, ConnectBuildsOptionsFromTheState) {
    WebSocketState s;
    WsConnectionSlot slot;
    auto fx = handle(s, slot, {});
    EXPECT_FALSE(fx.connect);
    EXPECT_EQ(status_text(s), "Error(URL is required)");

    s.url = "wss://h/p";
    s.headers = {{"A", "1"}};
    s.client_key_pem = "key";
    s.sent_count = s.received_bytes = 9;
    s.dropped_count = 4;
    s.reconnect_attempts = 2;
    push_ws_log_entry(s, ws_message_sent_text("kept"));
    fx = handle(s, slot, {});
    ASSERT_TRUE(fx.connect);
    EXPECT_EQ(fx.connect_delay_ms, 0u);
    EXPECT_EQ(fx.connect->url, "wss://h/p");
    EXPECT_EQ(fx.connect->headers, s.headers);
    EXPECT_FALSE(fx.connect->subprotocol);  // empty means none
    EXPECT_EQ(fx.connect->config.connect_timeout_ms, 10000u);
    EXPECT_EQ(fx.connect->config.ping_interval_ms, 30000u);
    EXPECT_EQ(fx.connect->config.tls.client_key_pem, "key");
    EXPECT_EQ(status_text(s), "Connecting");
    EXPECT_EQ(s.sent_count + s.received_bytes + s.reconnect_attempts, 0u);
    EXPECT_EQ(s.dropped_count, 4u);
    EXPECT_EQ(s.messages.size(), 1u);
}

TEST(WebSocketPanel, SendsCountLogAndReportFailures) {
    WebSocketState s;
    WsConnectionSlot slot;
    // Without a sender nothing happens.
    send(s, slot, M::SendText{"x"});
    send(s, slot, M::SendPing{});
    EXPECT_TRUE(s.messages.empty());

    FakeSession fake;
    fake.attach(s);
    s.message_input = "h\xC3\xA9!";
    send(s, slot, M::SendText{""});
    send(s, slot, M::SendText{s.message_input});
    send(s, slot, M::SendBinary{"   "});
    auto bad = send(s, slot, M::SendBinary{"abc"});
    EXPECT_EQ(bad.error_notification, "Validation error: Hex input must contain an even number of digits");
    s.hex_input = "0x48,0x69";
    send(s, slot, M::SendBinary{s.hex_input});
    send(s, slot, M::SendPing{});
    EXPECT_EQ(s.sent_count, 3u);
    EXPECT_EQ(s.sent_bytes, 4u + 2u + s.messages.back().data.size());
    EXPECT_EQ(s.last_sent_text, "h\xC3\xA9!");
    EXPECT_TRUE(s.message_input.empty());
    EXPECT_TRUE(s.hex_input.empty());
    ASSERT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(s.messages[1].data, "48 69");
    EXPECT_EQ(s.messages[2].message_type, WsMessageType::Ping);
    EXPECT_EQ(fake.queued().size(), 3u);

    // Close: "Goodbye" by default, counters unchanged, then no resend.
    send(s, slot, M::SendClose{""});
    EXPECT_EQ(s.messages.back().data, "Close sent: Goodbye");
    EXPECT_EQ(status_text(s), "Disconnecting");
    auto frames = fake.queued();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::get<WsFrame::Close>(frames[0].value).frame, (WsCloseFrame{1000, "Goodbye"}));
    send(s, slot, M::ResendText{"again"});
    EXPECT_TRUE(fake.queued().empty());
    EXPECT_EQ(s.sent_count, 3u);

    // A failed send keeps the session and the input, and says why.
    s.status.value = WsConnectionStatus::Connected{};
    fake.end_writer();
    s.message_input = "typed";
    auto fx = send(s, slot, M::SendText{"typed"});
    EXPECT_EQ(fx.error_notification, "WebSocket send failed: WebSocket error: Send error: channel closed");
    EXPECT_EQ(status_text(s), "Error(WebSocket error: Send error: channel closed)");
    EXPECT_TRUE(s.sender);
    EXPECT_EQ(s.message_input, "typed");
    s.status.value = WsConnectionStatus::Connected{};
    EXPECT_EQ(send(s, slot, M::ResendText{"x"}).error_notification,
              "WebSocket re-send failed: WebSocket error: Send error: channel closed");
}

TEST(WebSocketPanel, ComposerKeyboardSend) {
    WebSocketState s;
    FakeSession fake;
    fake.attach(s);
    s.status.value = WsConnectionStatus::Disconnecting{};
    s.message_input = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // three euro signs
    send_ws_composer_text(s);
    EXPECT_TRUE(s.messages.empty());
    s.status.value = WsConnectionStatus::Connected{};
    send_ws_composer_text(s);
    EXPECT_EQ(s.sent_bytes, 9u);
    EXPECT_TRUE(s.message_input.empty());
    ASSERT_EQ(s.messages.size(), 1u);
    fake.end_writer();
    s.message_input = "again";
    send_ws_composer_text(s);
    EXPECT_EQ(status_text(s), "Error(WebSocket error: Send error: channel closed)");
    EXPECT_EQ(s.message_input, "again");
    EXPECT_EQ(s.messages.size(), 1u);
}

TEST(WebSocketPanel, LogKeepsTheNewestEntriesUnderTheLimit) {
    WebSocketState s;
    for (int i = 0; i < 1001; ++i) push_ws_log_entry(s, ws_message_sent_text(std::to_string(i)));
    ASSERT_EQ(s.messages.size(), 1000u);
    EXPECT_EQ(s.messages.front().data, "1");
    EXPECT_EQ(s.messages.back().data, "1000");
    const auto first_id = s.messages.front().id;
    push_ws_log_entry(s, ws_message_sent_text("x"));
    EXPECT_EQ(s.messages.front().id, first_id + 1);
    s.max_log_entries = 0;
    push_ws_log_entry(s, ws_message_sent_text("y"));
    EXPECT_TRUE(s.messages.empty());
}

TEST(WebSocketPanel, SessionEndsDecideHistoryAndStatus) {
    struct Case {
        const char* name;
        WsConnectionStatus status;
        int logged;
        bool auto_reconnect;
        std::string reason;
        std::string expected_status;
        std::optional<std::uint16_t> history_status;  // none: no record
        bool duration;
        bool reconnect;
    };
    const std::string err = "WebSocket error: Connection timed out after 5ms";
    const Case cases[] = {
        {"failed connect, empty log", {WsConnectionStatus::Connecting{}}, 0, false, err, "Error(" + err + ")", {}, false, false},
        {"failed connect with a log", {WsConnectionStatus::Connecting{}}, 3, false, err, "Error(" + err + ")", 0, false, false},
        {"orderly end", {WsConnectionStatus::Connected{}}, 1, false, "Connection closed", "Disconnected", 1, true, false},
        {"user closed", {WsConnectionStatus::Disconnecting{}}, 1, true, "Connection closed", "Disconnected", 1, true, false},
        {"read error, reconnect", {WsConnectionStatus::Connected{}}, 1, true, "Read error: x", "Connecting", 1, true, true},
        {"send failed earlier", {WsConnectionStatus::Error{"e"}}, 1, false, "Send error: x", "Error(Send error: x)", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketState s;
        WsConnectionSlot slot;
        s.url = "ws://h/?token=abc";
        s.status = c.status;
        s.auto_reconnect = c.auto_reconnect;
        if (c.duration) s.connected_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
        FakeSession fake;
        s.sender = fake.ch.commands;
        for (int i = 0; i < c.logged; ++i) push_ws_log_entry(s, ws_message_sent_text("m"));
        auto fx = apply_websocket_session_event(s, slot, c.reason);
        EXPECT_EQ(status_text(s), c.expected_status);
        EXPECT_FALSE(s.sender);
        EXPECT_EQ(fx.connect.has_value(), c.reconnect);
        ASSERT_EQ(fx.save_history.has_value(), c.history_status.has_value());
        if (fx.save_history) {
            EXPECT_EQ(fx.save_history->status, *c.history_status);
            EXPECT_EQ(fx.save_history->url, s.url);
            EXPECT_EQ(fx.save_history->duration_ms.has_value(), c.duration);
            if (c.duration) { EXPECT_GE(*fx.save_history->duration_ms, 1500u); }
        }
        EXPECT_EQ(s.messages.size(), static_cast<std::size_t>(c.logged));  // the log stays
    }
}

TEST(WebSocketPanel, AutoReconnectCountsAttemptsThenGivesUp) {
    WebSocketState s;
    WsConnectionSlot slot;
    s.url = "ws://127.0.0.1:1/";
    s.auto_reconnect = true;
    s.max_retries = 2;
    s.status.value = WsConnectionStatus::Connected{};
    for (std::uint32_t attempt = 1; attempt <= 2; ++attempt) {
        auto fx = send(s, slot, M::ConnectFailed{"WebSocket error: WebSocket connection failed: refused"});
        ASSERT_TRUE(fx.connect);
        EXPECT_EQ(fx.connect_delay_ms, 3000u);
        EXPECT_EQ(s.reconnect_attempts, attempt);
        EXPECT_EQ(status_text(s), "Connecting");
    }
    auto fx = send(s, slot, M::ConnectFailed{"last"});
    EXPECT_FALSE(fx.connect);
    EXPECT_EQ(status_text(s), "Error(last)");
    // A user Disconnect resets the count.
    send(s, slot, M::Disconnect{});
    EXPECT_EQ(s.reconnect_attempts, 0u);
    EXPECT_EQ(status_text(s), "Disconnected");
}

TEST(WebSocketPanel, HistoryTexts) {
    WebSocketState s;
    s.url = "ws://h/";
    EXPECT_EQ(ws_connection_json(s),
              R"({"config":{"connect_timeout_ms":10000,"ping_interval_ms":30000,"tls":{"ca_cert_pem":null,)"
              R"("client_cert_pem":null,"client_key_pem":null,"skip_verify":false}},"headers":[],"subprotocol":"",)"
              R"("url":"ws://h/"})");
    s.headers = {{"B", "2"}, {"A", "1"}};
    s.client_cert_pem = "CERT";
    s.client_key_pem = "-----BEGIN PRIVATE KEY-----secret";
    const auto j = nlohmann::json::parse(ws_connection_json(s));
    EXPECT_EQ(j["headers"], nlohmann::json::parse(R"([["B","2"],["A","1"]])"));
    EXPECT_EQ(j["config"]["tls"]["client_cert_pem"], "CERT");
    EXPECT_EQ(j["config"]["tls"]["client_key_pem"], "__redacted__");  // never the key itself

    std::vector<WsMessage> log = {{1, ">", WsMessageType::Text, "hi", "10"}, {2, "<", WsMessageType::Close, "closed", "11"}};
    EXPECT_EQ(ws_messages_json(log),
              R"([{"id":1,"direction":">","message_type":"Text","data":"hi","timestamp":"10"},)"
              R"({"id":2,"direction":"<","message_type":"Close","data":"closed","timestamp":"11"}])");
}

TEST(WebSocketPanel, EventsCountReceivedFramesAndDropStaleOnes) {
    WebSocketState s;
    WsConnectionSlot slot;
    FakeSession fake;
    fake.connect(s, slot);
    EXPECT_EQ(status_text(s), "Connected");
    const auto number = slot.connection_number;
    EXPECT_EQ(number, 1u);

    auto msg = [](std::string dir, WsMessageType t, std::string data) {
        return WsEvent{WsEvent::Message{make_ws_message(dir, t, std::move(data))}};
    };
    handle_websocket_event(s, slot, number, msg("<", WsMessageType::Ping, "5 bytes"));
    handle_websocket_event(s, slot, number, msg("<", WsMessageType::Pong, "auto-reply"));
    handle_websocket_event(s, slot, number, msg(">", WsMessageType::Ping, "auto-ping"));
    handle_websocket_event(s, slot, number, msg("<", WsMessageType::Binary, "zz"));
    handle_websocket_event(s, slot, number, msg("<", WsMessageType::Text, "abc"));
    EXPECT_EQ(s.received_count, 4u);
    EXPECT_EQ(s.received_bytes, 5u + 10u + 0u + 3u);
    EXPECT_EQ(s.sent_count, 0u);
    EXPECT_EQ(s.messages.size(), 5u);

    handle_websocket_event(s, slot, number, WsEvent{WsEvent::Dropped{5}});
    handle_websocket_event(s, slot, number, WsEvent{WsEvent::Dropped{7}});
    EXPECT_EQ(s.dropped_count, 12u);
    handle_websocket_event(s, slot, number, WsEvent{WsEvent::Dropped{UINT64_MAX}});
    EXPECT_EQ(s.dropped_count, UINT64_MAX);

    // An event of an older connection changes nothing.
    handle_websocket_event(s, slot, number - 1, msg("<", WsMessageType::Text, "old"));
    auto fx = handle_websocket_event(s, slot, number - 1, WsEvent{WsEvent::Closed{"Read error: old"}});
    EXPECT_EQ(s.messages.size(), 5u);
    EXPECT_EQ(status_text(s), "Connected");
    EXPECT_FALSE(fx.save_history);

    // After a Disconnect even the same number is stale.
    send(s, slot, M::Disconnect{});
    handle_websocket_event(s, slot, number, msg("<", WsMessageType::Text, "late"));
    EXPECT_EQ(s.messages.size(), 5u);
    EXPECT_FALSE(ws_event_is_current(slot, number));
}

// A batch keeps the newest `keep` entries; frames it lets go are counted
// all the same, also across an appended batch.
TEST(WebSocketPanel, EventBatchesKeepTheNewestAndCountEveryFrame) {
    auto received = [](std::string data) {
        return WsEvent{WsEvent::Message{make_ws_message("<", WsMessageType::Text, std::move(data))}};
    };
    WsEventBatch batch;
    for (int i = 1; i <= 5; ++i) batch.add(received("r" + std::to_string(i)), 3);
    batch.add(WsEvent{WsEvent::Message{ws_message_sent_text("s6")}}, 3);
    batch.add(WsEvent{WsEvent::Dropped{2}}, 3);
    ASSERT_EQ(batch.entries().size(), 3u);
    EXPECT_EQ(batch.entries().front().data, "r4");
    EXPECT_EQ(batch.folded_received(), 3u);
    EXPECT_EQ(batch.folded_received_bytes(), 6u);

    WsEventBatch later;
    for (int i = 7; i <= 11; ++i) later.add(received("r" + std::to_string(i)), 3);
    batch.append(std::move(later), 3);
    ASSERT_EQ(batch.entries().size(), 3u);
    EXPECT_EQ(batch.entries().front().data, "r9");
    EXPECT_EQ(batch.folded_received(), 7u);  // r1..r5, r7, r8; not the sent s6
    EXPECT_EQ(batch.dropped(), 2u);

    // Nothing after the session's end.
    batch.add(WsEvent{WsEvent::Closed{"Connection closed"}}, 3);
    batch.add(received("late"), 3);
    EXPECT_TRUE(batch.ended());
    EXPECT_EQ(batch.entries().back().data, "r11");

    // Handled in one update: every received frame counted, the log at its
    // limit, the session ended.
    WebSocketState s;
    WsConnectionSlot slot;
    FakeSession fake;
    fake.connect(s, slot);
    s.max_log_entries = 3;
    auto fx = handle_websocket_events(s, slot, slot.connection_number, std::move(batch));
    EXPECT_EQ(s.received_count, 10u);
    EXPECT_EQ(s.received_bytes, 8u * 2 + 2 * 3);  // r1..r9 less r6, r10, r11
    EXPECT_EQ(s.dropped_count, 2u);
    ASSERT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(s.messages.back().data, "r11");
    EXPECT_EQ(status_text(s), "Disconnected");
    EXPECT_TRUE(fx.save_history);
}

// A session's record holds the frames logged since the user's Connect: the
// panel's own reconnect after a lost connection stays in the session, a
// Connect starts the next one (saving a session still live first), and the
// log's limit trims the session's start along with the log.
TEST(WebSocketPanel, SessionRecordsHoldTheFramesSinceTheirConnect) {
    WebSocketState s;
    WsConnectionSlot slot;
    s.url = "ws://h/";
    s.auto_reconnect = true;
    auto log = [&](const char* data) {
        handle_websocket_event(s, slot, slot.connection_number,
                               WsEvent{WsEvent::Message{make_ws_message("<", WsMessageType::Text, data)}});
    };
    auto datas = [](const WsPanelEffects& fx) {
        std::vector<std::string> out;
        if (fx.save_history)
            for (const auto& m : fx.save_history->messages) out.push_back(m.data);
        return out;
    };
    using Datas = std::vector<std::string>;

    ASSERT_TRUE(handle(s, slot, M::Connect{}).connect);
    FakeSession first;
    first.connect(s, slot);
    log("a");
    log("b");
    auto lost = handle_websocket_event(s, slot, slot.connection_number, WsEvent{WsEvent::Closed{"Read error: reset"}});
    EXPECT_EQ(datas(lost), (Datas{"a", "b"}));
    ASSERT_TRUE(lost.connect) << "the panel reconnects by itself";
    FakeSession again;
    again.connect(s, slot);
    log("c");
    EXPECT_EQ(datas(send(s, slot, M::Disconnect{})), (Datas{"a", "b", "c"})) << "the reconnect stays in the session";

    ASSERT_TRUE(handle(s, slot, M::Connect{}).connect);
    FakeSession second;
    second.connect(s, slot);
    log("d");
    second.end_writer();
    send(s, slot, M::SendText{"x"});
    ASSERT_EQ(status_text(s).rfind("Error(", 0), 0u) << status_text(s);
    auto next = handle(s, slot, M::Connect{});
    EXPECT_TRUE(next.connect);
    EXPECT_EQ(datas(next), (Datas{"d"})) << "the session whose send failed is saved by the next Connect";

    FakeSession third;
    third.connect(s, slot);
    s.max_log_entries = 3;
    for (const char* d : {"e", "f", "g", "h"}) log(d);
    EXPECT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(datas(send(s, slot, M::Disconnect{})), (Datas{"f", "g", "h"}));
    ASSERT_TRUE(handle(s, slot, M::Connect{}).connect);
    EXPECT_EQ(s.messages.size(), 3u) << "the panel's log stays as it was";
    FakeSession fourth;
    fourth.connect(s, slot);
    EXPECT_FALSE(send(s, slot, M::Disconnect{}).save_history) << "a session that logged nothing gives no record";
    send(s, slot, M::ClearLog{});
    ASSERT_TRUE(handle(s, slot, M::Connect{}).connect);
    FakeSession fifth;
    fifth.connect(s, slot);
    log("i");
    EXPECT_EQ(datas(send(s, slot, M::Disconnect{})), (Datas{"i"}));
}

// However a session ends, it gives one history record: Disconnect, the end
// reported after it, a second Disconnect.
TEST(WebSocketPanel, DisconnectSavesTheLiveSessionOnce) {
    WebSocketState s;
    WsConnectionSlot slot;
    FakeSession fake;
    s.url = "ws://h/";
    fake.connect(s, slot);
    const auto number = slot.connection_number;
    handle_websocket_event(s, slot, number,
                           WsEvent{WsEvent::Message{make_ws_message("<", WsMessageType::Text, "hello")}});
    auto fx = send(s, slot, M::Disconnect{});
    ASSERT_TRUE(fx.save_history);
    EXPECT_EQ(fx.save_history->status, 1);
    EXPECT_TRUE(fx.save_history->duration_ms);
    ASSERT_EQ(fx.save_history->messages.size(), 1u);
    EXPECT_EQ(fx.save_history->messages[0].data, "hello");
    EXPECT_EQ(status_text(s), "Disconnected");
    EXPECT_FALSE(handle_websocket_event(s, slot, number, WsEvent{WsEvent::Closed{"Connection closed"}}).save_history);
    EXPECT_FALSE(send(s, slot, M::Disconnect{}).save_history);
    EXPECT_FALSE(finish_live_ws_session(s, slot));

    // A live session with an empty log leaves no record, but is released.
    FakeSession other;
    other.connect(s, slot);
    s.messages.clear();
    EXPECT_FALSE(finish_live_ws_session(s, slot));
    EXPECT_FALSE(s.sender);
    EXPECT_FALSE(ws_event_is_current(slot, slot.connection_number));
}

// The session's secrets are scrubbed from every stored frame in each of
// their spellings, as from a response body; the connection JSON and the
// URL keep none either.
TEST(WebSocketPanel, HistoryTextsKeepNoSecretOfTheSession) {
    WebSocketState s;
    s.url = "ws://h/feed?token=tok3n/x";
    s.headers = {{"Authorization", "Bearer WS\"SECRET77"}, {"X-Note", "plain"}};
    note_ws_session_secrets(s, ws_connect_options(s), {"envvalue9"});
    for (const char* secret : {"WS\"SECRET77", "tok3n/x", "envvalue9"})
        EXPECT_NE(std::find(s.log_secrets.begin(), s.log_secrets.end(), secret), s.log_secrets.end()) << secret;

    WsHistoryRecord record;
    record.url = s.url;
    record.request_data = ws_connection_json(s);
    record.secrets = s.log_secrets;
    record.messages = {
        {1, "<", WsMessageType::Text, R"({"token_seen":"Bearer WS\"SECRET77","n":1})", "10"},
        {2, "<", WsMessageType::Text, R"(seen: WS\"SECRET77 and tok3n%2Fx, env envvalue9)", "11"},
        {3, "<", WsMessageType::Binary, format_hex_bytes("raw envvalue9 bytes"), "12"},
        {4, ">", WsMessageType::Text, "my password is hunter22", "13"},
    };
    const auto texts = ws_history_texts(record);
    for (const auto& text : {texts.url, texts.request_data, texts.response_data})
        for (const char* secret : {"SECRET77", "tok3n", "envvalue9"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    const auto stored = nlohmann::json::parse(texts.response_data);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(stored[0]["data"].get<std::string>()),
              nlohmann::json::parse(R"({"token_seen":"__redacted__","n":1})"));
    EXPECT_EQ(stored[1]["data"], "seen: __redacted__ and __redacted__, env __redacted__");
    auto bytes = parse_hex_input(stored[2]["data"].get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "raw __redacted__ bytes");
    EXPECT_EQ(stored[3]["data"], "my password is hunter22");  // nothing of the session's in it
    EXPECT_NE(texts.request_data.find("X-Note"), std::string::npos);
}

// The list follows the newest entry until the user scrolls away from its
// foot; then it stays on the entries it showed, as new ones come, until
// the user scrolls back down, asks for the newest or the anchor leaves.
TEST(WebSocketPanel, TheLogFollowsTheNewestUnlessTheUserScrolledUp) {
    WebSocketState s;
    for (int i = 1; i <= 300; ++i) push_ws_log_entry(s, ws_message_sent_text("m" + std::to_string(i)));
    EXPECT_TRUE(s.log_follow);
    const float content = 200 * 56;
    // Content that grows under an unmoved offset is no user's scroll.
    WsConnectionSlot slot;
    send(s, slot, M::LogScrolled{0, content, 500});
    EXPECT_TRUE(s.log_follow);
    send(s, slot, M::LogScrolled{content - 500, content, 500});
    EXPECT_TRUE(s.log_follow);
    send(s, slot, M::LogScrolled{content - 500, content + 56, 500});
    EXPECT_TRUE(s.log_follow);

    send(s, slot, M::LogScrolled{1000, content + 56, 500});
    EXPECT_FALSE(s.log_follow);
    ASSERT_TRUE(s.log_anchor);
    for (int i = 301; i <= 320; ++i) push_ws_log_entry(s, ws_message_sent_text("m" + std::to_string(i)));
    auto listed = ws_listed_entries(s);
    ASSERT_EQ(listed.entries.size(), kWsLogListLimit);
    EXPECT_EQ(listed.entries.back()->data, "m300");
    EXPECT_EQ(listed.matching, 320u);

    // Back at the foot: the newest again.
    send(s, slot, M::LogScrolled{content - 490, content, 500});
    EXPECT_TRUE(s.log_follow);
    EXPECT_EQ(ws_listed_entries(s).entries.back()->data, "m320");

    // Newest, a new search, and an anchor that left the log each follow.
    send(s, slot, M::LogScrolled{100, content, 500});
    EXPECT_FALSE(s.log_follow);
    send(s, slot, M::FollowNewest{});
    EXPECT_TRUE(s.log_follow);
    send(s, slot, M::LogScrolled{300, content, 500});
    send(s, slot, M::SearchChanged{"m3"});
    EXPECT_TRUE(s.log_follow);
    EXPECT_EQ(ws_listed_entries(s).matching, 1u + 10 + 21);  // m3, m30..m39, m300..m320
    send(s, slot, M::LogScrolled{0, 500, 400});
    send(s, slot, M::LogScrolled{20, 500, 400});
    EXPECT_FALSE(s.log_follow);
    s.max_log_entries = 1;
    push_ws_log_entry(s, ws_message_sent_text("m321"));
    EXPECT_TRUE(s.log_follow);
}

// The session's events are read as they come while the window is slow to
// take a batch: the sender never waits long and every event arrives, in
// order, in a few batches.
TEST(WebSocketPanel, ForwardingReadsOnWhileABatchIsBeingDelivered) {
    namespace asio = boost::asio;
    auto ch = make_ws_channels(corvane_test::test_executor(), 16);
    auto slot = std::make_shared<WsSharedSlot<WsEventReceiver>>();
    slot->value = std::move(ch.event_receiver);
    std::vector<std::string> got;
    std::size_t batches = 0;
    std::promise<void> done;
    auto strand = asio::make_strand(corvane_test::test_executor());
    asio::co_spawn(strand,
                   forward_ws_events(slot, 1000,
                                     [&](WsEventBatch batch) -> asio::awaitable<void> {
                                         ++batches;
                                         for (const auto& entry : batch.entries()) got.push_back(entry.data);
                                         asio::steady_timer slow(co_await asio::this_coro::executor,
                                                                 std::chrono::milliseconds(200));
                                         co_await slow.async_wait(asio::use_awaitable);
                                     }),
                   [&](std::exception_ptr) { done.set_value(); });

    const auto start = std::chrono::steady_clock::now();
    corvane_test::run_sync([](WsEventSender events) -> asio::awaitable<bool> {
        for (int i = 1; i <= 600; ++i) {
            WsEvent event{WsEvent::Message{make_ws_message("<", WsMessageType::Text, "m" + std::to_string(i))}};
            if (!co_await events.send(std::move(event))) co_return false;
        }
        co_return true;
    }(ch.events));
    // 600 events through a channel of 16 and one batch a 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ch.events.reset();
    ch.commands = {};
    ch.stop = {};
    ch.inbox = {};
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(got.size(), 600u);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], "m" + std::to_string(i + 1));
    EXPECT_LE(batches, 5u);
}

// ---- the road through real sessions -------------------------------------------------------

namespace {

class WebSocketPanelRoad : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        transport.tls = GetParam();
        transport.start();
        ASSERT_TRUE(transport.peer);
        state.url = transport.peer->url("/drop-first");
        if (transport.tls) state.ca_cert_pem = read_file(corvane_test::TestCertificates::get().ca_cert);
        state.ping_interval_ms = 0;
    }

    // Runs a connect effect the way the window does.
    void run_connect(const WsPanelEffects& fx) {
        ASSERT_TRUE(fx.connect);
        auto outcome = fx.connect_delay_ms == 0
                           ? corvane_test::run_sync(websocket_connect_task(*fx.connect, corvane_test::test_executor()))
                           : corvane_test::run_sync(websocket_reconnect_task(*fx.connect, fx.connect_delay_ms,
                                                                             corvane_test::test_executor()));
        if (outcome) {
            mark_websocket_connected(state, slot, std::move(*outcome));
        } else {
            last = handle_websocket_message(state, slot, {M::ConnectFailed{outcome.error()}});
        }
    }

    // Feeds the session's events to the handler until one returns effects
    // or the session ends.
    WsPanelEffects pump(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto number = slot.connection_number;
        auto events = slot.events;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && events) {
            std::optional<WsEvent> e;
            {
                std::lock_guard lock(events->mutex);
                if (events->value) e = events->value->try_receive();
            }
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const bool closed = std::holds_alternative<WsEvent::Closed>(e->value);
            auto fx = handle_websocket_event(state, slot, number, std::move(*e));
            if (closed || fx.connect || fx.save_history) return fx;
        }
        return {};
    }

    Transport transport;
    WebSocketState state;
    WsConnectionSlot slot;
    WsPanelEffects last;
};

}  // namespace

TEST_P(WebSocketPanelRoad, ReconnectsAfterADropAndGoesOn) {
    send(state, slot, M::ToggleAutoReconnect{});
    send(state, slot, M::RetryDelayChanged{"100"});
    run_connect(send(state, slot, M::Connect{}));
    ASSERT_EQ(status_text(state), "Connected");
    EXPECT_EQ(slot.connection_number, 1u);

    // The peer drops the first connection: a reconnect after the delay.
    auto fx = pump();
    ASSERT_TRUE(fx.connect);
    EXPECT_EQ(fx.connect_delay_ms, 100u);
    EXPECT_EQ(state.reconnect_attempts, 1u);
    EXPECT_EQ(status_text(state), "Connecting");
    const auto started = std::chrono::steady_clock::now();
    run_connect(fx);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(95));
    ASSERT_EQ(status_text(state), "Connected");
    EXPECT_EQ(state.reconnect_attempts, 0u);
    EXPECT_EQ(slot.connection_number, 2u);

    // The new session works through the panel, with its stream of events.
    send(state, slot, M::SendText{"after reconnect"});
    auto events = corvane_test::run_sync(next_ws_slot_events(slot.events, 1000));
    ASSERT_TRUE(events);
    ASSERT_EQ(events->entries().size(), 1u);
    EXPECT_EQ(describe(WsEvent{WsEvent::Message{events->entries().front()}}), "< Text after reconnect");
    handle_websocket_events(state, slot, slot.connection_number, std::move(*events));
    EXPECT_EQ(state.received_count, 1u);

    // The user closes: the peer answers, the session is saved, no reconnect.
    send(state, slot, M::SendClose{"done"});
    auto end = pump();
    EXPECT_FALSE(end.connect);
    ASSERT_TRUE(end.save_history);
    EXPECT_EQ(end.save_history->status, 1);
    EXPECT_EQ(status_text(state), "Disconnected");
    const auto log = nlohmann::json::parse(ws_messages_json(end.save_history->messages));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0]["data"], "after reconnect");
    EXPECT_EQ(log.back()["data"], "closed");
    auto closed = transport.peer->wait_event("close", 2);
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["reason"], "done");
}

TEST_P(WebSocketPanelRoad, RefusedHandshakeShowsItsStatus) {
    state.url = transport.peer->url("/refuse");
    run_connect(send(state, slot, M::Connect{}));
    EXPECT_EQ(status_text(state),
              "Error(WebSocket error: WebSocket connection failed: the server refused the WebSocket handshake with "
              "HTTP status 401 Unauthorized)");
    EXPECT_FALSE(last.connect);
}

TEST_P(WebSocketPanelRoad, ANewConnectionAbortsTheOlderSession) {
    state.url = transport.peer->url("/echo");
    run_connect(send(state, slot, M::Connect{}));
    ASSERT_EQ(status_text(state), "Connected");
    auto old_writer = slot.writer_task;
    auto old_reader = slot.reader_task;
    ASSERT_TRUE(old_writer && old_writer->value);
    const WsTaskHandle writer = *old_writer->value;
    const WsTaskHandle reader = *old_reader->value;
    run_connect(send(state, slot, M::Connect{}));
    ASSERT_EQ(status_text(state), "Connected");
    EXPECT_TRUE(writer.wait_finished(std::chrono::seconds(5)));
    EXPECT_TRUE(reader.wait_finished(std::chrono::seconds(5)));
    auto closed = transport.peer->wait_event("close", 1);
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 1006);  // aborted, not closed in order
    send(state, slot, M::Disconnect{});
    EXPECT_FALSE(slot.events);
    EXPECT_FALSE(state.sender);
}

INSTANTIATE_TEST_SUITE_P(Transports, WebSocketPanelRoad, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

// Expanding an entry formats its body once, bounded: at once when small,
// through a formatting job when large (whose late result for an entry no
// longer expanded is dropped); folding it drops the body.
TEST(WebSocketPanel, ExpandingFormatsTheBodyOnceAndLargeOnesOffTheMainThread) {
    WebSocketState s;
    WsConnectionSlot slot;
    push_ws_log_entry(s, ws_message_sent_text(R"({"b":1,"a":2})"));
    const std::string hostile = std::string(200000, '[') + std::string(200000, ']');
    push_ws_log_entry(s, ws_message_sent_text(hostile));
    const auto small_key = ws_log_entry_key(s.messages[0]);
    const auto large_key = ws_log_entry_key(s.messages[1]);

    auto fx = send(s, slot, M::SelectEntry{small_key});
    EXPECT_FALSE(fx.format_entry);
    ASSERT_TRUE(s.expanded_body && s.expanded_body->shown);
    EXPECT_EQ(s.expanded_body->shown->text, "{\n  \"a\": 2,\n  \"b\": 1\n}");

    fx = send(s, slot, M::SelectEntry{large_key});
    ASSERT_TRUE(fx.format_entry);
    ASSERT_TRUE(s.expanded_body);
    EXPECT_FALSE(s.expanded_body->shown) << "nothing formatted on the main thread";
    EXPECT_EQ(fx.format_entry->entry.data, hostile);
    const auto job = fx.format_entry->job;
    const auto body = std::make_shared<const corvane_client::view_text::Shown>(ws_entry_expanded_body(fx.format_entry->entry));
    EXPECT_EQ(body->text.size(), corvane_client::view_text::kShownLimit);
    EXPECT_EQ(body->note, "Showing the first 64.0 KB of 390.6 KB as received");

    // A result of an older job changes nothing; the current one is shown.
    send(s, slot, M::EntryFormatted{job - 1, body});
    EXPECT_FALSE(s.expanded_body->shown);
    send(s, slot, M::EntryFormatted{job, body});
    ASSERT_TRUE(s.expanded_body->shown);
    EXPECT_EQ(*s.expanded_body->shown, *body);

    // Folded, then a late result: dropped.
    send(s, slot, M::SelectEntry{large_key});
    EXPECT_FALSE(s.selected_entry || s.expanded_body);
    send(s, slot, M::EntryFormatted{job, body});
    EXPECT_FALSE(s.expanded_body);
    // Clearing the log drops the body too.
    send(s, slot, M::SelectEntry{small_key});
    send(s, slot, M::ClearLog{});
    EXPECT_FALSE(s.expanded_body);
}

// Binary bodies are bounded the same way: the head line counts every byte,
// the dump and the UTF-8 part show the first ones, the note tells the size.
TEST(WebSocketPanel, LargeBinaryBodiesShowTheirFirstBytes) {
    std::string hex;
    for (int i = 0; i < 100000; ++i) hex += i ? " 41" : "41";
    WsMessage entry = ws_message_sent_text(hex);
    entry.message_type = WsMessageType::Binary;
    const auto body = ws_entry_expanded_body(entry);
    EXPECT_TRUE(body.text.starts_with("Hex (100000 bytes):\n41 41"));
    EXPECT_LE(body.text.size(), corvane_client::view_text::kShownLimit);
    EXPECT_TRUE(body.text.ends_with("\n\nUTF-8: " + std::string(16368, 'A')));
    EXPECT_EQ(body.note, "Showing the first 16.0 KB of 97.7 KB as received");
}
