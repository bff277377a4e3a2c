// Sessions against the Node ws peer on 127.0.0.1, over plain TCP and TLS.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocols/websocket_connect.hpp"
#include "websocket_helpers.hpp"

using namespace corvane_client;
using namespace corvane_client::protocols::websocket;
using namespace ws_test;
using corvane_test::WsPeer;

namespace {

// The bool parameter chooses TLS, so each test below runs once plain and once over TLS. GoogleTest
// builds a new fixture object for each run, which means `transport` is never carried from one test
// to the next.
class WebSocketSession : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The flag is set before start(). peer() dereferences the pointer without a check, so a
        // missing peer has to fail here: after a fatal failure in SetUp, GoogleTest does not run
        // the test body.
        transport.tls = GetParam();
        transport.start();
        ASSERT_TRUE(transport.peer);
    }
    WsPeer& peer() { return *transport.peer; }
    // With `custom` given, its options are copied and `path` is ignored, which is why callers then
    // pass "". A failed connect is recorded but does not stop the test; the caller gets a default
    // session, so a test that must stop has to assert on a member of it.
    WsSession open(std::string_view path, WsConnectOptions* custom = nullptr) {
        auto o = custom ? *custom : transport.options(path);
        auto s = connect(o);
        EXPECT_TRUE(s) << (s ? "" : s.error().to_string());
        return s ? std::move(*s) : WsSession{};
    }
    Transport transport;
};

// The names and values of the handshake request as the peer read them.
std::vector<std::pair<std::string, std::string>> raw_headers(const nlohmann::json& upgrade) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& raw = upgrade["rawHeaders"];
    // rawHeaders is a flat array of name, value, name, value, in the order and spelling received
    // and with duplicates kept. Four entries give two pairs; a name left over without a value
    // would be skipped.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) out.emplace_back(raw[i], raw[i + 1]);
    return out;
}

}  // namespace

TEST_P(WebSocketSession, EchoesTextAndBinaryAndStopsWithAFinalClose) {
    auto o = transport.options("/echo?x=1");
    // HOST and sec-websocket-protocol test that reserved names are matched whatever their case.
    // X-Trace and x-trace differ only in case and are set apart by other headers, so they show the
    // grouping and that "a" stays ahead of "b".
    o.headers = {{"X-Trace", "a"}, {"HOST", "evil"}, {"Authorization", "Bearer t"}, {"x-trace", "b"},
                 {"sec-websocket-protocol", "sneaky"}, {"Origin", "http://app"}};
    o.subprotocol = "chat";
    auto s = open("", &o);
    ASSERT_TRUE(s.commands);

    ASSERT_TRUE(ws_send_text(s.commands, "hello"));
    // The length of 3 is needed: the data starts with a zero byte, and a string built from the
    // bare literal would be empty.
    ASSERT_TRUE(ws_send_binary(s.commands, std::string("\x00\x01\xFF", 3)));
    EXPECT_EQ(next_event(s.events), "< Text hello");
    EXPECT_EQ(next_event(s.events), "< Binary 00 01 FF");

    // The handshake as sent: fixed headers first, the user's grouped by name
    // (reserved names left out), the subprotocol last, no User-Agent.
    auto upgrade = peer().wait_event("upgrade");
    ASSERT_TRUE(upgrade);
    EXPECT_EQ((*upgrade)["target"], "/echo?x=1");
    const auto headers = raw_headers(*upgrade);
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Connection", "Upgrade", "Sec-WebSocket-Version",
                                               "Sec-WebSocket-Key", "x-trace", "x-trace", "authorization", "Origin",
                                               "Sec-WebSocket-Protocol"}));
    // The indexes are positions in the list of names just compared: 0 is Host, 5 and 6 are the two
    // x-trace headers, 9 is the subprotocol. The peer's own address here shows that "evil" was not
    // sent.
    EXPECT_EQ(headers[0].second, "127.0.0.1:" + std::to_string(peer().port()));
    EXPECT_EQ(headers[1].second, "Upgrade");
    EXPECT_EQ(headers[5].second, "a");
    EXPECT_EQ(headers[6].second, "b");
    EXPECT_EQ(headers[9].second, "chat");
    auto opened = peer().wait_event("open");
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["protocol"], "chat");

    // Stop with frames still queued: they go out in order, then Close 1000.
    for (const char* t : {"one", "two", "three"}) ASSERT_TRUE(ws_send_text(s.commands, t));
    ASSERT_TRUE(s.stop.send());
    auto closed = peer().wait_event("close");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 1000);
    EXPECT_EQ((*closed)["reason"], "Client disconnected");
    std::vector<std::string> received;
    // The peer has already seen the Close, which follows the texts on the same connection, so the
    // list is complete. The binary frame from the start is filtered out, and "binary" is read only
    // from message events.
    for (const auto& e : peer().events()) {
        if (e.value("event", "") == "message" && !e["binary"].get<bool>()) received.push_back(e["data"]);
    }
    EXPECT_EQ(received, (std::vector<std::string>{"hello", "one", "two", "three"}));

    // The peer's answer to the Close is logged, then the orderly end.
    const auto rest = events_until_closed(s.events);
    // Echoes of the three queued texts may come before the end, so only the last two entries are
    // fixed. The check also keeps size() - 2 from wrapping around.
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(rest[rest.size() - 2], "< Close closed");
    EXPECT_EQ(rest.back(), "Closed Connection closed");
    EXPECT_TRUE(wait_tasks(s));
    EXPECT_TRUE(s.events.ended());

    // The writer has ended: every helper fails with its own text.
    EXPECT_EQ(ws_send_text(s.commands, "x").error().to_string(), "WebSocket error: Send error: channel closed");
    EXPECT_EQ(ws_send_binary(s.commands, "x").error().to_string(), "WebSocket error: Send binary error: channel closed");
    EXPECT_EQ(ws_send_ping(s.commands, "x").error().to_string(), "WebSocket error: Send ping error: channel closed");
    EXPECT_EQ(ws_send_close(s.commands, "x").error().to_string(), "WebSocket error: Send close error: channel closed");
}

TEST_P(WebSocketSession, AnswersServerPingsAndSendsKeepAlivePings) {
    auto o = transport.options("/ping-on-open?size=5");
    o.config.ping_interval_ms = 300;
    const auto started = std::chrono::steady_clock::now();
    auto s = open("", &o);
    ASSERT_TRUE(s.ping_task);
    EXPECT_EQ(next_event(s.events), "< Ping 5 bytes");
    EXPECT_EQ(next_event(s.events), "< Pong auto-reply");
    auto pong = peer().wait_event("pong");
    ASSERT_TRUE(pong);
    // 61 is the hex code of "a", so this is the five-byte payload of the peer's ping sent back
    // unchanged, as a pong requires.
    EXPECT_EQ((*pong)["data"], "6161616161");

    // The first keep-alive ping comes one interval after the start.
    EXPECT_EQ(next_event(s.events), "> Ping auto-ping");
    // The clock was started before the connect, so the time measured covers the handshake as well
    // as the 300 ms interval. The bound of 290 leaves 10 ms for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));
    auto ping = peer().wait_event("ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ((*ping)["data"], "70696e67");  // "ping"
    ASSERT_TRUE(s.stop.send());
    EXPECT_TRUE(wait_tasks(s));
}

TEST_P(WebSocketSession, AReaderThatCannotAnswerAPingEndsAfterTheWriter) {
    // The delay has to leave the writer time to fail first. If the peer's ping came sooner it
    // could still be answered, and the events would arrive in another order.
    auto s = open("/ping-on-open?size=5&delay=300");
    // A ping payload above 125 bytes cannot be written: the writer ends.
    ASSERT_TRUE(ws_send_ping(s.commands, std::string(200, 'p')));
    EXPECT_EQ(next_event(s.events), "Closed Send error: Message too long");
    // Waiting for the writer to finish makes the next check certain: the late text then meets a
    // closed channel instead of racing with the shutdown.
    EXPECT_TRUE(s.writer_task.wait_finished(std::chrono::seconds(5)));
    EXPECT_FALSE(ws_send_text(s.commands, "late"));
    // The peer's ping is still logged; its pong cannot be queued, so the
    // reader ends too, without a second Closed.
    EXPECT_EQ(next_event(s.events), "< Ping 5 bytes");
    EXPECT_TRUE(s.reader_task.wait_finished(std::chrono::seconds(5)));
    // An empty string means that no event came within the 100 ms, which is how a second Closed is
    // ruled out.
    EXPECT_EQ(next_event(s.events, std::chrono::milliseconds(100)), "");
    EXPECT_TRUE(s.events.ended());
}

TEST_P(WebSocketSession, ReportsHowTheSessionEnded) {
    struct Case {
        const char* path;
        std::vector<std::string> events;  // exact, or a prefix of the last one
        bool prefix_only;
    };
    const Case cases[] = {
        {"/close-on-open?code=4001&reason=bye", {"< Close closed", "Closed Connection closed"}, false},
        {"/drop-on-open", {"Closed Read error: the connection was closed without a closing handshake"}, true},
        {"/invalid-utf8", {"Closed Read error: "}, true},
        // Over TLS the error of the closing TLS shutdown takes the place of
        // the limit's own.
        {"/huge-frame",
         {GetParam() ? "Closed Read error: " : "Closed Read error: the incoming message is larger than the read limit of 64 MiB"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto s = open(c.path);
        const auto got = events_until_closed(s.events);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(got.size(), c.events.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The cases marked prefix_only fix just the start of the text, because the rest can
            // depend on the transport or on the library that reports the error.
            if (c.prefix_only) {
                EXPECT_TRUE(got[i].starts_with(c.events[i])) << got[i];
            } else {
                EXPECT_EQ(got[i], c.events[i]);
            }
        }
        // The reader ends; with nothing more to write the writer waits for
        // the owner, so stop it.
        EXPECT_TRUE(s.reader_task.wait_finished(std::chrono::seconds(10)));
        s.stop.send();
        EXPECT_TRUE(wait_tasks(s));
        EXPECT_TRUE(s.events.ended());
    }
    // The peer's close code came back with the client's answer.
    auto closed = peer().wait_event("close", 1);
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 4001);
}

TEST_P(WebSocketSession, ACloseFrameThenDroppingStopWritesOneClose) {
    auto s = open("/echo");
    ASSERT_TRUE(ws_send_close(s.commands, "bye"));
    // Dropping the stop handle ends the session as sending on it does. The close frame is already
    // queued, so it goes out first, and the reason "bye" instead of "Client disconnected" shows
    // that it was the one written.
    s.stop.reset();
    auto closed = peer().wait_event("close");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 1000);
    EXPECT_EQ((*closed)["reason"], "bye");
    const auto got = events_until_closed(s.events);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "Closed Connection closed");
    EXPECT_TRUE(wait_tasks(s));
    int closes = 0;
    for (const auto& e : peer().events()) closes += e.value("event", "") == "close";
    EXPECT_EQ(closes, 1);
}

TEST_P(WebSocketSession, AnOwnerThatDoesNotReadLosesCountedEvents) {
    auto s = open("/flood?n=600");
    // Let the reader take all 600 messages while nobody reads.
    auto last = peer().wait_event("open");
    ASSERT_TRUE(last);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Once the queue is full the reader has to wait for room. The deadline keeps a broken reader
    // from hanging the test.
    while (s.events.queued() < kWsEventCapacity && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This pause must outlast the reader's wait for room. Reading any earlier would free places
    // and let in messages that are meant to be lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 1; i <= 512; ++i) ASSERT_EQ(next_event(s.events), "< Text m" + std::to_string(i));
    // The echo is the next event the reader can deliver, and the loss is reported ahead of it: 600
    // messages less the 512 that were queued leaves 88.
    ASSERT_TRUE(ws_send_text(s.commands, "after"));
    EXPECT_EQ(next_event(s.events), "Dropped 88");
    EXPECT_EQ(next_event(s.events), "< Text after");
    s.stop.send();
    EXPECT_TRUE(wait_tasks(s));
}

// An owner that reads, only more slowly than a burst comes, gets every
// frame: the reader waits for room a little before it counts a loss.
TEST_P(WebSocketSession, AnOwnerThatReadsBehindABurstLosesNothing) {
    auto s = open("/flood?n=1500");
    ASSERT_TRUE(peer().wait_event("open"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.events.queued() < kWsEventCapacity && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The queue is full at this point, but 40 ms is short enough for the reader to be still
    // waiting for room. A pause as long as the one in the test above would turn the wait into
    // counted losses.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    for (int i = 1; i <= 1500; ++i) ASSERT_EQ(next_event(s.events), "< Text m" + std::to_string(i));
    s.stop.send();
    EXPECT_TRUE(wait_tasks(s));
}

TEST_P(WebSocketSession, AbortedTasksEndWithoutReportOrClose) {
    auto s = open("/echo");
    // The peer must have finished the handshake before the abort, or it would have no open
    // connection to report as closed.
    ASSERT_TRUE(peer().wait_event("open"));
    s.writer_task.abort();
    s.reader_task.abort();
    EXPECT_TRUE(wait_tasks(s));
    EXPECT_TRUE(s.events.ended());
    EXPECT_EQ(next_event(s.events, std::chrono::milliseconds(50)), "");
    auto closed = peer().wait_event("close");
    ASSERT_TRUE(closed);
    // 1006 is never sent on the wire; a WebSocket endpoint reports it itself when the connection
    // ends without a close frame.
    EXPECT_EQ((*closed)["code"], 1006);  // no close frame was written
    EXPECT_FALSE(ws_send_text(s.commands, "late"));
}

TEST_P(WebSocketSession, ConnectFailuresNameTheCause) {
    struct Case {
        std::string path;
        std::optional<std::string> subprotocol;
        std::string message;
    };
    const std::string failed = "WebSocket error: WebSocket connection failed: ";
    // The first case fails on the HTTP status. The other three fail on the subprotocol: a
    // different one chosen, none accepted, and one chosen although the client asked for none.
    const Case cases[] = {
        {"/refuse", {}, failed + "the server refused the WebSocket handshake with HTTP status 401 Unauthorized"},
        {"/echo?choose=other", "chat", failed + "the server chose the subprotocol 'other', which was not requested"},
        {"/echo?choose=", "chat", failed + "the server did not accept the requested subprotocol 'chat'"},
        {"/raw-proto?value=x", {}, failed + "the server chose the subprotocol 'x' although none was requested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto o = transport.options(c.path);
        o.subprotocol = c.subprotocol;
        // connect() is called directly because open() would record the expected error as a test
        // failure.
        auto s = connect(o);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind(), AppError::Kind::WebSocket);
        EXPECT_EQ(s.error().to_string(), c.message);
    }
    // An empty subprotocol asks for none.
    auto o = transport.options("/echo");
    o.subprotocol = "";
    auto s = connect(o);
    ASSERT_TRUE(s);
    // The peer also holds the upgrades of the failed cases above. Comparing the whole target picks
    // this one, since "/echo?choose=other" is not equal to "/echo".
    auto upgrade = peer().wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "upgrade" && j["target"] == "/echo";
    });
    ASSERT_TRUE(upgrade);
    for (const auto& [name, value] : raw_headers(*upgrade)) EXPECT_NE(name, "Sec-WebSocket-Protocol");
    s->stop.send();
}

TEST_P(WebSocketSession, ConnectTimesOutAgainstASilentServer) {
    auto o = transport.options("/silent");
    o.config.connect_timeout_ms = 300;
    const auto started = std::chrono::steady_clock::now();
    auto s = connect(o);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(), "WebSocket error: Connection timed out after 300ms");
    // The wide limit only shows that the timeout ended the attempt; the exact 300 ms is checked
    // through the message.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The generator turns the parameter into a readable suffix, so a failing run is listed under Plain
// or Tls instead of an index.
INSTANTIATE_TEST_SUITE_P(Transports, WebSocketSession, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });
