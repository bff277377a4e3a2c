// The panel's handler on plain state, and its road through real sessions:
// connect, events, session end, automatic reconnect.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/app/websocket_panel.hpp"
#include "protocols/websocket_helpers.hpp"

using namespace corvane_client;
using namespace corvane_client::protocols::websocket;
using namespace corvane_client::ui::app::websocket;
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
    WsConnectionParts parts;
    parts.commands = fake.ch.commands;
    parts.events = std::make_shared<WsSharedSlot<WsEventReceiver>>();
    mark_websocket_connected(s, slot, parts);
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
    auto event = corvane_test::run_sync(next_ws_slot_event(slot.events));
    ASSERT_TRUE(event);
    EXPECT_EQ(describe(*event), "< Text after reconnect");
    handle_websocket_event(state, slot, slot.connection_number, std::move(*event));
    EXPECT_EQ(state.received_count, 1u);

    // The user closes: the peer answers, the session is saved, no reconnect.
    send(state, slot, M::SendClose{"done"});
    auto end = pump();
    EXPECT_FALSE(end.connect);
    ASSERT_TRUE(end.save_history);
    EXPECT_EQ(end.save_history->status, 1);
    EXPECT_EQ(status_text(state), "Disconnected");
    const auto log = nlohmann::json::parse(end.save_history->response_data);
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
