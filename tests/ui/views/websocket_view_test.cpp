// The WebSocket panel's view: the connection card by status, warnings,
// the option and header sections, the composer's enabling rules, the
// message log (matching, the 200-entry window, empty states, actions,
// statistics) and its formatting helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app/websocket_panel.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/testing.hpp"
#include "ui/views/websocket_view.hpp"

namespace {

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace ws = corvane_client::protocols::websocket;
namespace wsp = corvane_client::ui::app;
using ui::views::testing::by_id;
using ui::views::testing::by_text;
using M = wsp::WebSocketMessage;
using Status = wsp::WsConnectionStatus;

// Unwraps one kind of message. std::get throws std::bad_variant_access when the control sent
// another kind, so a wrong message fails the test instead of being misread. The result refers into
// m: with a temporary message it lasts until the end of the full expression, so copy whatever is
// needed later.
template <class T>
const T& as(const M& m) {
    return std::get<T>(m.value);
}

// Pins the arguments most tests don't care about. Tests that compare ages go to view_websocket_at
// instead, which also takes the current time.
ui::views::WsElement view(const wsp::WebSocketState& s, float height = 700) { return ui::views::view_websocket(s, true, height); }

// An absent text gives false rather than an error, so the same helper serves EXPECT_TRUE and
// EXPECT_FALSE. Where a test needs the control itself it uses get or find_all.
bool shows(const ui::views::WsElement& tree, const std::string& text) {
    return ui::views::testing::find(tree, by_text(text)).has_value();
}

// Builds one log entry. The direction is ">" for a sent entry and "<" for a received one. Binary
// payloads are given as spaced hex text, not raw bytes.
ws::WsMessage entry(std::uint64_t id, std::string_view direction, ws::WsMessageType type, std::string data,
                    std::string timestamp = "1700000000") {
    return ws::WsMessage{id, std::string(direction), type, std::move(data), std::move(timestamp)};
}

// A state with a live-looking session: a command sender and Connected.
wsp::WebSocketState connected_state() {
    wsp::WebSocketState s;
    s.url = "wss://example.test/socket";
    // The queue has no connection behind it. What counts for the view is that a sender is present:
    // the composer test resets it and expects the same disabled controls as for a status other
    // than Connected.
    s.sender = ws::WsCommandSender(std::make_shared<ws::detail::Queue<ws::WsFrame>>(
        1000, std::make_shared<ws::detail::Doorbell>(boost::asio::system_executor()), nullptr));
    s.status.value = Status::Connected{};
    return s;
}

TEST(WebSocketView, ConnectionCardFollowsTheStatus) {
    struct Case {
        Status status;
        const char* status_text;
        const char* button;
        bool enabled;
    };
    // Each row gives a status, the text and button label it must produce, and whether the button
    // can be pressed. Disconnecting keeps an enabled button, "Disconnect now", so a slow close can
    // still be cut short; Connecting is the one disabled row.
    const Case cases[] = {
        {{Status::Disconnected{}}, "Disconnected", "Connect", true},
        {{Status::Connecting{}}, "Connecting…", "Connecting…", false},
        {{Status::Disconnecting{}}, "Disconnecting…", "Disconnect now", true},
        {{Status::Connected{}}, "Connected", "Disconnect", true},
        {{Status::Error{"Read error: boom"}}, "Connection error", "Reconnect", true},
    };
    for (const auto& c : cases) {
        // The labels differ from row to row, so the label in a failure's trace identifies the
        // case.
        SCOPED_TRACE(c.button);
        wsp::WebSocketState s;
        s.url = "wss://example.test";
        s.status = c.status;
        auto tree = view(s);
        EXPECT_TRUE(shows(tree, c.status_text));
        auto button = ui::views::testing::get(tree, by_id("ws-connect"));
        EXPECT_EQ(button.name(), c.button);
        EXPECT_EQ(button.enabled(), c.enabled);
        auto url = ui::views::testing::get(tree, by_id("ws-url"));
        // Whether the button should connect is derived from the expected label. The conversion to
        // std::string makes this a comparison of characters; two const char* would compare
        // addresses.
        const bool offers_connect = std::string(c.button) == "Connect" || std::string(c.button) == "Reconnect";
        if (offers_connect) {
            EXPECT_TRUE(std::holds_alternative<M::Connect>(button.press().value));
            EXPECT_TRUE(std::holds_alternative<M::Connect>(url.submit().value));
        } else if (c.enabled) {
            // Reached for Disconnecting and Connected. Connecting takes neither branch, since its
            // button is disabled and has no message to check.
            EXPECT_TRUE(std::holds_alternative<M::Disconnect>(button.press().value));
            // In these tests, submit() on an input that has no submit action throws
            // std::logic_error, so a throw here means that Enter does nothing.
            EXPECT_THROW(url.submit(), std::logic_error) << "Enter connects only where the button does";
        }
        // Checked for every status: the URL stays editable even while a connection is open or
        // being closed.
        EXPECT_EQ(as<M::UrlChanged>(url.input("wss://other")).text, "wss://other");
    }
    // The error's cause is shown under the rows.
    wsp::WebSocketState failed;
    failed.status.value = Status::Error{"URL is required"};
    EXPECT_TRUE(shows(view(failed), "URL is required"));

    // No URL, or only spaces: Connect is disabled and Enter does nothing.
    for (const char* url : {"", "   "}) {
        wsp::WebSocketState s;
        s.url = url;
        auto tree = view(s);
        // The status is the default, Disconnected, so it is the blank URL alone that disables the
        // button. The three-space case shows that the URL is trimmed before it is tested for
        // emptiness.
        EXPECT_FALSE(ui::views::testing::get(tree, by_text("Connect")).enabled());
        EXPECT_THROW(ui::views::testing::get(tree, by_id("ws-url")).submit(), std::logic_error);
    }
}

TEST(WebSocketView, PlaintextWarningOnlyForALowerCaseWsScheme) {
    const std::string warning = "Plaintext WebSocket. Use wss:// for an encrypted connection.";
    const std::pair<const char*, bool> cases[] = {
        {"ws://", true}, {"ws://127.0.0.1/x", true}, {"WS://host", false},
        {" ws://host", false}, {"ws:/", false}, {"wss://host", false},
    };
    for (const auto& [url, warned] : cases) {
        wsp::WebSocketState s;
        s.url = url;
        EXPECT_EQ(shows(view(s), warning), warned) << url;
    }
    // Both warnings are amber banners.
    wsp::WebSocketState s;
    s.url = "ws://127.0.0.1/x";
    // The URL brings up the first banner, and the open options with verification skipped bring up
    // the second, so one tree holds both.
    s.show_options = s.show_tls = s.skip_verify = true;
    const auto tree = view(s);
    for (const char* id : {"ws-plaintext-warning", "ws-tls-warning"})
        EXPECT_TRUE(ui::views::testing::styled_like(ui::views::testing::get(tree, by_id(id)).node(), ui::theme::warning_banner_style)) << id;
}

TEST(WebSocketView, OptionsRetriesTlsAndHeaders) {
    wsp::WebSocketState s;
    s.show_options = true;
    // The attempt count is set while auto-reconnect is still off, so the missing "Retry 2/5" below
    // proves that the switch hides it and not a count of zero.
    s.reconnect_attempts = 2;
    // Auto-reconnect off: no retry inputs, no retry count.
    auto tree = view(s);
    EXPECT_FALSE(ui::views::testing::find(tree, by_id("ws-retry-delay")));
    EXPECT_FALSE(shows(tree, "Retry 2/5"));
    auto timeout = ui::views::testing::get(tree, by_id("ws-connect-timeout"));
    // The number fields hold text, and the default of 10000 is shown as such. What is typed
    // travels unparsed in the message, as the "250" below does.
    EXPECT_EQ(timeout.node().text, "10000");
    EXPECT_EQ(timeout.node().placeholder, "Connect timeout (ms)");
    EXPECT_EQ(as<M::ConnectTimeoutChanged>(timeout.input("250")).text, "250");
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-subprotocol")).node().placeholder, "Optional");
    EXPECT_TRUE(std::holds_alternative<M::ToggleAutoReconnect>(
        ui::views::testing::get(tree, by_text("Auto-reconnect")).toggle(true).value));
    // The options are open but the TLS part is not, so its toggle must be absent.
    EXPECT_FALSE(shows(tree, "Skip certificate verification"));

    s.auto_reconnect = true;
    s.show_tls = true;
    s.skip_verify = true;
    // A tree is a picture of the state it was built from, so it has to be rebuilt after the fields
    // change; the old one would still show no retry inputs.
    tree = view(s);
    // The 2 is the attempt count set above and the 5 is the default maximum, which the
    // ws-max-retries field shows as well.
    EXPECT_TRUE(shows(tree, "Retry 2/5"));
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-retry-delay")).node().text, "3000");
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-max-retries")).node().text, "5");
    EXPECT_TRUE(std::holds_alternative<M::ToggleSkipVerify>(
        ui::views::testing::get(tree, by_text("Skip certificate verification")).toggle(false).value));
    EXPECT_TRUE(shows(tree, "Certificate verification is disabled."));

    // Headers: a sensitive value is masked, also while it is being typed.
    wsp::WebSocketState h;
    h.show_headers = true;
    // One sensitive name is stored in capitals and the same name is typed below in lower case, so
    // both checks depend on the match ignoring case.
    h.headers = {{"AUTHORIZATION", "Bearer secret"}, {"X-Trace", "abc"}};
    h.new_header_name = "authorization";
    h.new_header_value = "Basic xyz";
    tree = view(h);
    EXPECT_TRUE(shows(tree, "Headers (2)"));
    EXPECT_TRUE(shows(tree, "Handshake headers"));
    // Six bullets stand for a 13-character value, so the mask does not show the value's length.
    EXPECT_TRUE(shows(tree, "AUTHORIZATION: ••••••"));
    EXPECT_TRUE(shows(tree, "X-Trace: abc"));
    EXPECT_FALSE(shows(tree, "AUTHORIZATION: Bearer secret"));
    // The value field turns secure because of the name typed beside it. With a blank name, further
    // down, the same value is shown in clear.
    EXPECT_TRUE(ui::views::testing::get(tree, by_id("ws-header-value")).node().secure);
    auto removes = ui::views::testing::find_all(tree, by_text("Remove header"));
    // An ASSERT, because the next line indexes the second element and must not run on a shorter
    // list.
    ASSERT_EQ(removes.size(), 2u);
    // The index is the header's position in the list, counted from 0, so the second button removes
    // X-Trace.
    EXPECT_EQ(as<M::RemoveHeader>(removes[1].press()).index, 1u);
    EXPECT_TRUE(std::holds_alternative<M::AddHeader>(ui::views::testing::get(tree, by_text("Add")).press().value));
    EXPECT_TRUE(std::holds_alternative<M::AddHeader>(ui::views::testing::get(tree, by_id("ws-header-name")).submit().value));
    // A blank name offers no Add.
    h.new_header_name = "  ";
    tree = view(h);
    EXPECT_FALSE(ui::views::testing::get(tree, by_text("Add")).enabled());
    EXPECT_FALSE(ui::views::testing::get(tree, by_id("ws-header-value")).node().secure);
    // A blank name blocks Enter in the value field as well as the Add button, although a value has
    // been typed.
    EXPECT_THROW(ui::views::testing::get(tree, by_id("ws-header-value")).submit(), std::logic_error);

    // The sections' height: the workspace height less 310, within 102..280.
    const std::pair<float, float> heights[] = {{1000, 280}, {590, 280}, {500, 190}, {412, 102}, {200, 102}};
    // Worked through: 1000 - 310 = 690 is cut to 280, 590 gives exactly 280, 500 gives 190, 412
    // gives exactly 102, and 200 would give -110 and is raised to 102. The comparison is exact
    // because these whole numbers have exact float values.
    for (const auto& [given, expected] : heights) EXPECT_EQ(ui::views::ws_sections_max_height(given), expected) << given;
    // Checks that the view applies the helper: a workspace height of 500 reaches the section
    // container as a maximum of 190.
    EXPECT_EQ(ui::views::testing::get(view(h, 500), by_id("ws-sections")).node().max_height, 190);
}

TEST(WebSocketView, ComposerSendsOnlyWhileConnected) {
    auto s = connected_state();
    auto tree = view(s);
    // Text: nothing to send while the input is empty.
    EXPECT_FALSE(ui::views::testing::get(tree, by_id("ws-send")).enabled());
    // Ping does not depend on the composer, so it can be pressed while the text input is still
    // empty.
    EXPECT_TRUE(std::holds_alternative<M::SendPing>(ui::views::testing::get(tree, by_text("Ping")).press().value));
    s.message_input = "hello";
    tree = view(s);
    // The message carries the text to send, so the handler gets what this tree was built with. The
    // button and Enter must produce the same message.
    EXPECT_EQ(as<M::SendText>(ui::views::testing::get(tree, by_id("ws-send")).press()).text, "hello");
    EXPECT_EQ(as<M::SendText>(ui::views::testing::get(tree, by_id("ws-composer")).submit()).text, "hello");
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-composer")).node().placeholder, "Message");
    // Options are selected by position from 0, so this also fixes Binary as the second kind in the
    // list.
    EXPECT_EQ(as<M::ComposerKindSelected>(ui::views::testing::get(tree, by_id("ws-composer-kind")).select(1)).kind,
              wsp::WsComposerKind::Binary);

    // Binary: spaces only send nothing.
    s.composer_kind = wsp::WsComposerKind::Binary;
    // message_input still holds "hello" here. Send must be disabled all the same, which shows that
    // Binary mode looks at the hex input and not at the text one.
    s.hex_input = "   ";
    tree = view(s);
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-composer")).node().placeholder, "Hex bytes (e.g. 48 65 6c 6c 6f)");
    EXPECT_FALSE(ui::views::testing::get(tree, by_id("ws-send")).enabled());
    s.hex_input = "48 65";
    // The hex goes out as typed, spaces included; the view does not turn it into bytes.
    EXPECT_EQ(as<M::SendBinary>(ui::views::testing::get(view(s), by_id("ws-send")).press()).text, "48 65");

    // Close: an empty reason is fine.
    s.composer_kind = wsp::WsComposerKind::Close;
    tree = view(s);
    auto close = ui::views::testing::get(tree, by_id("ws-send"));
    // The same button id serves all three kinds and only its name changes, so tests find it by id.
    // The text and hex inputs are still filled, but the close reason has its own field and stays
    // empty.
    EXPECT_EQ(close.name(), "Close");
    EXPECT_EQ(as<M::SendClose>(close.press()).text, "");

    // Not connected (or no sender): every sending control is off, the
    // inputs stay editable.
    for (int i = 0; i < 2; ++i) {
        // A fresh state for each pass keeps the two causes apart: the first pass has a sender but
        // is Disconnecting, the second is Connected but has no sender. Either one alone must
        // switch sending off.
        auto off = connected_state();
        off.message_input = "hello";
        if (i == 0) off.status.value = Status::Disconnecting{};
        else off.sender.reset();
        tree = view(off);
        EXPECT_FALSE(ui::views::testing::get(tree, by_id("ws-send")).enabled());
        EXPECT_FALSE(ui::views::testing::get(tree, by_text("Ping")).enabled());
        EXPECT_THROW(ui::views::testing::get(tree, by_id("ws-composer")).submit(), std::logic_error);
        EXPECT_TRUE(ui::views::testing::get(tree, by_id("ws-composer")).enabled());
    }
}

TEST(WebSocketView, LogListsTheNewestMatchesWithCountsAndActions) {
    auto s = connected_state();
    // Ids run from 1, odd ones sent and even ones received, which makes 125 of each. Several
    // counts below rest on this.
    for (std::uint64_t i = 1; i <= 250; ++i)
        s.messages.push_back(entry(i, i % 2 ? ">" : "<", ws::WsMessageType::Text, "message " + std::to_string(i)));
    auto tree = view(s);
    // Without a search or a frame filter the count is a single number; once one is active it
    // becomes matches over total, such as "2/250".
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-log-count")).node().text, "250");
    EXPECT_TRUE(shows(tree, "Showing the latest 200 of 250 matches"));
    // Following the newest, the list's end is built.
    EXPECT_TRUE(shows(tree, "message 250"));
    // A row's id joins the entry's id and its direction. Entry 250 is even, hence received, hence
    // the "<" at the end.
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-log-list")).node().keep_in_view, "ws-entry-250<");
    EXPECT_FALSE(ui::views::testing::find(tree, by_id("ws-log-newest")));
    // Read from the top, its start: the oldest of the newest 200.
    s.log_follow = false;
    s.log_scroll_offset = 0;
    tree = view(s);
    EXPECT_TRUE(shows(tree, "Showing 200 of 250 matches"));
    // The window holds the newest 200 of 250, so it starts at 250 - 200 + 1 = 51. Entry 50 is not
    // listed at all, whereas entry 250 is listed but lies too far below the viewport to be built.
    EXPECT_FALSE(shows(tree, "message 50"));
    EXPECT_TRUE(shows(tree, "message 51"));
    EXPECT_FALSE(shows(tree, "message 250"));
    EXPECT_TRUE(ui::views::testing::get(tree, by_id("ws-log-list")).node().keep_in_view.empty());
    EXPECT_TRUE(std::holds_alternative<M::FollowNewest>(ui::views::testing::get(tree, by_id("ws-log-newest")).press().value));
    // Resend only for sent texts while connected.
    const auto built = ui::views::testing::find_all(tree, by_text("Copy payload")).size();
    EXPECT_EQ(ui::views::testing::find_all(tree, by_text("Resend text")).size(), built / 2);
    EXPECT_TRUE(std::holds_alternative<M::ClearLog>(ui::views::testing::get(tree, by_text("Clear")).press().value));
    s.log_follow = true;

    // Search: trimmed and case-folded; ">" lists the sent entries.
    s.search = "  MESSAGE 25 ";
    tree = view(s);
    // Entry 25 is older than the newest 200, yet it is counted: the search runs over the whole
    // log, and the window is cut from its matches afterwards.
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-log-count")).node().text, "2/250");  // 25 and 250
    s.search = ">";
    EXPECT_EQ(ui::views::testing::get(view(s), by_id("ws-log-count")).node().text, "125/250");
    // Pong filter with a search only a Text entry matches.
    s.search = "message 7";
    // The search and the frame filter must both match. "message 7" alone would find text entries,
    // but none of them is a Pong.
    s.frame_filter = wsp::WsFrameFilter::Pong;
    tree = view(s);
    EXPECT_TRUE(shows(tree, "No matching messages"));
    EXPECT_TRUE(shows(tree, "Change the search or the frame type."));

    // Entries and their actions.
    auto small = connected_state();
    // The tab tells payload from preview: copying and resending must give it back unchanged, while
    // the row shows a space in its place.
    small.messages = {entry(7, ">", ws::WsMessageType::Text, "sent\ttext"),
                      entry(8, "<", ws::WsMessageType::Text, "got"),
                      entry(9, ">", ws::WsMessageType::Binary, "48 69")};
    tree = view(small);
    auto copies = ui::views::testing::find_all(tree, by_text("Copy payload"));
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(as<M::CopyPayload>(copies[0].press()).text, "sent\ttext");
    auto resend = ui::views::testing::find_all(tree, by_text("Resend text"));
    // Entry 7 alone qualifies. Entry 8 is text but was received, and entry 9 was sent but is
    // binary.
    ASSERT_EQ(resend.size(), 1u);
    EXPECT_EQ(as<M::ResendText>(resend[0].press()).text, "sent\ttext");
    EXPECT_TRUE(shows(tree, "sent text"));  // the preview's tab is a space
    EXPECT_EQ(ui::views::testing::find_all(tree, by_text("Sent")).size(), 2u);
    EXPECT_EQ(ui::views::testing::find_all(tree, by_text("Received")).size(), 1u);
    std::vector<ui::views::testing::Control<M>> blocks;
    // The row's button is looked up by kind and by the start of its name, because the name
    // continues after "Received Text" with details this test does not fix.
    for (auto& b : ui::views::testing::find_all(tree, ui::views::testing::by_kind(ui::toolkit::Kind::Button)))
        if (b.name().starts_with("Received Text")) blocks.push_back(b);
    ASSERT_EQ(blocks.size(), 1u);
    // The plain auto copies the key out of the message. A reference would dangle, since the
    // message is a temporary that ends with this statement.
    const auto key = as<M::SelectEntry>(blocks[0].press()).key;
    EXPECT_EQ(key.id, 8u);
    EXPECT_EQ(key.direction, "<");
    small.status.value = Status::Disconnecting{};
    // The sender is still present; leaving the Connected status is enough to take Resend away.
    EXPECT_TRUE(ui::views::testing::find_all(view(small), by_text("Resend text")).empty());
}

TEST(WebSocketView, EmptyStatesAndStatistics) {
    wsp::WebSocketState s;
    auto tree = view(s);
    EXPECT_TRUE(shows(tree, "No messages yet"));
    EXPECT_TRUE(shows(tree, "Connect to a WebSocket endpoint to see frames here."));
    EXPECT_EQ(ui::views::testing::get(tree, by_id("ws-log-count")).node().text, "0");
    EXPECT_FALSE(ui::views::testing::get(tree, by_text("Clear")).enabled());
    EXPECT_FALSE(ui::views::testing::find(tree, by_id("ws-log-stats")));
    // The search text is passed on with its spaces. Trimming belongs to the matching, so the field
    // keeps showing what was typed.
    EXPECT_EQ(as<M::SearchChanged>(ui::views::testing::get(tree, by_id("ws-log-search")).input(" A ")).text, " A ");
    // Position 4, counted from 0, must be Pong; reordering the filter's options breaks this check.
    EXPECT_EQ(as<M::FrameFilterSelected>(ui::views::testing::get(tree, by_id("ws-log-filter")).select(4)).filter,
              wsp::WsFrameFilter::Pong);

    // Disconnected with dropped events: only the dropped count.
    s.dropped_count = 3;
    tree = view(s);
    EXPECT_TRUE(shows(tree, "Dropped 3"));
    // While disconnected with nothing transferred, the zero counters are left out instead of being
    // shown as "Sent 0".
    EXPECT_FALSE(shows(tree, "Sent 0 · 0 B"));

    // Connected: age, sent and received.
    auto c = connected_state();
    // One time point is used both to set connected_at and to build the view, so the age is exactly
    // 75 seconds, "1m 15s", however slowly the test runs.
    const auto now = std::chrono::steady_clock::now();
    c.connected_at = now - std::chrono::seconds(75);
    c.sent_count = 2;
    // 1536 / 1024 = 1.5, shown in KB, while 1023 is one short of a kilobyte and stays in bytes.
    c.sent_bytes = 1536;
    c.received_count = 1;
    c.received_bytes = 1023;
    tree = ui::views::view_websocket_at(c, false, 700, now);
    EXPECT_TRUE(shows(tree, "No messages yet"));
    EXPECT_TRUE(shows(tree, "Send a frame to start the conversation."));
    EXPECT_TRUE(shows(tree, "1m 15s"));
    EXPECT_TRUE(shows(tree, "Sent 2 · 1.5 KB"));
    EXPECT_TRUE(shows(tree, "Received 1 · 1023 B"));
    EXPECT_FALSE(shows(tree, "Dropped 0"));

    // Every empty state is the inbox placeholder block.
    auto s2 = connected_state();
    // Both passes use the same state. The first sees an empty log, the second one entry that the
    // search rejects, so the two ways to an empty list must give the same block.
    for (bool filtered : {false, true}) {
        if (filtered) {
            s2.messages.push_back(ws::WsMessage{});
            s2.search = "no such text";
        }
        const auto log = ui::views::view_websocket_at(s2, false, 700, now);
        const auto& block = ui::views::testing::get(log, by_id("ws-log-empty")).node();
        EXPECT_TRUE(ui::views::testing::styled_like(block, ui::theme::empty_state_style));
        EXPECT_EQ(block.padding, ui::toolkit::Padding(8));
        EXPECT_EQ(block.children[0]->spacing, 6);
        // The expected glyph comes from the toolkit's own icon function, so the test does not
        // hard-code a character of the icon font.
        EXPECT_EQ(block.children[0]->children[0]->text, ui::toolkit::Widgets<wsp::WebSocketMessage>::icon("inbox").node()->text);
    }
}

TEST(WebSocketView, Formatting) {
    EXPECT_EQ(ui::views::format_ws_size(1023), "1023 B");
    EXPECT_EQ(ui::views::format_ws_size(1536), "1.5 KB");
    EXPECT_EQ(ui::views::format_ws_size(1048576), "1.0 MB");
    EXPECT_EQ(ui::views::format_ws_age(59), "59s");
    EXPECT_EQ(ui::views::format_ws_age(60), "1m 0s");
    EXPECT_EQ(ui::views::format_ws_age(3599), "59m 59s");
    // 3725 s is 1 h, 2 min and 5 s. From an hour upwards the seconds are dropped, whereas 60 s
    // still shows "1m 0s".
    EXPECT_EQ(ui::views::format_ws_age(3725), "1h 2m");

    // Time of day of a timestamp; anything else as stored.
    EXPECT_EQ(ui::views::ws_entry_time("not a time"), "not a time");
    // The leading digits must not be taken as a time: the whole string has to be a number,
    // otherwise it is shown as it is.
    EXPECT_EQ(ui::views::ws_entry_time("12ab"), "12ab");
    EXPECT_EQ(ui::views::ws_entry_time(""), "");
    for (const char* t : {"1700000000", "+1700000000", "-5"}) {
        const std::string shown = ui::views::ws_entry_time(t);
        // Checks the shape HH:MM:SS and not the hour, so the result does not depend on the
        // machine's time zone. ASSERT, because the lines below index into the string.
        ASSERT_EQ(shown.size(), 8u) << t;
        EXPECT_EQ(shown[2], ':');
        EXPECT_EQ(shown[5], ':');
    }

    // Previews.
    const std::string text140(140, 'x');
    EXPECT_EQ(ui::views::ws_entry_preview(text140), text140);
    // The limit is 140 characters: exactly 140 pass unchanged, and the 141st is replaced by an
    // ellipsis.
    EXPECT_EQ(ui::views::ws_entry_preview(text140 + "y"), text140 + "…");
    // Every control character becomes a space of its own, so "\r\t" gives two and runs are not
    // collapsed.
    EXPECT_EQ(ui::views::ws_entry_preview("a\nb\r\tc"), "a b  c");
    std::string e_acute;
    for (int i = 0; i < 141; ++i) e_acute += "\xC3\xA9";
    // Each é takes two bytes, so 141 of them are 282 bytes and the cut falls at byte 280, after
    // 140 characters. A limit counted in bytes would have kept only 70.
    EXPECT_EQ(ui::views::ws_entry_preview(e_acute), e_acute.substr(0, 280) + "…");

    // Expanded bodies.
    auto body = [](ws::WsMessageType t, std::string data) { return app::ws_entry_expanded_body(entry(1, "<", t, data)).text; };
    // Valid JSON is indented by two spaces and its keys come out sorted, "a" before "b"; text that
    // does not parse is returned unchanged.
    EXPECT_EQ(body(ws::WsMessageType::Text, R"({"b":1,"a":2})"), "{\n  \"a\": 2,\n  \"b\": 1\n}");
    EXPECT_EQ(body(ws::WsMessageType::Text, "not {json"), "not {json");
    EXPECT_EQ(body(ws::WsMessageType::Binary, "48 65 6c 6c 6f"), "Hex (5 bytes):\n48 65 6C 6C 6F\n\nUTF-8: Hello");
    // Two bytes with a zero among them get no UTF-8 part, although 00 41 is valid UTF-8.
    EXPECT_EQ(body(ws::WsMessageType::Binary, "00 41"), "Hex (2 bytes):\n00 41");
    EXPECT_EQ(body(ws::WsMessageType::Binary, ""), "Hex (0 bytes):\n\n\nUTF-8: ");
    std::string seventeen;
    // Joins 17 bytes with single spaces. A hex line holds 16, so the 17th starts a second line;
    // 0x41 is "A", which gives 17 of them in the text part.
    for (int i = 0; i < 17; ++i) seventeen += (i ? " " : "") + std::string("41");
    EXPECT_EQ(body(ws::WsMessageType::Binary, seventeen),
              "Hex (17 bytes):\n41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41\n41\n\nUTF-8: " + std::string(17, 'A'));
    EXPECT_EQ(body(ws::WsMessageType::Close, "closed"), "closed");

    // Sizes shown in the entry header: a ping the panel sent counts its
    // own payload text, a received ping its reported length.
    EXPECT_EQ(ui::views::ws_entry_shown_size(entry(1, ">", ws::WsMessageType::Ping, "1797347505694")), 13u);
    EXPECT_EQ(ui::views::ws_entry_shown_size(entry(1, "<", ws::WsMessageType::Ping, "7 bytes")), 7u);
    // Binary data counts the bytes it stands for: "48 69" is two bytes, not five characters.
    EXPECT_EQ(ui::views::ws_entry_shown_size(entry(1, ">", ws::WsMessageType::Binary, "48 69")), 2u);
}

}  // namespace

namespace {

// The expanded entry shows the body the panel formatted, with the size
// note under it; while a job formats a large body, the preview and a
// placeholder stand in, and nothing is formatted by the view.
TEST(WebSocketView, ExpandedEntryShowsTheBoundedBodyAndItsNote) {
    // Well-formed JSON, but nested 200,000 levels deep and 400,000 bytes long. 400000 / 1024 =
    // 390.6, the size in the texts below. The body has to come back cut and as received, not
    // indented.
    const std::string hostile = std::string(200000, '[') + std::string(200000, ']');
    wsp::WebSocketState s;
    s.messages.push_back(entry(1, "<", ws::WsMessageType::Text, hostile));
    const auto key = wsp::ws_log_entry_key(s.messages[0]);
    s.selected_entry = key;
    // An expanded body with the entry's key but no shown value is the state while the formatting
    // is still running.
    s.expanded_body = wsp::WsExpandedBody{key, 1, std::nullopt};
    EXPECT_TRUE(shows(view(s), "Formatting 390.6 KB…"));
    EXPECT_TRUE(shows(view(s), ui::views::ws_entry_preview(hostile)));

    // The test does the panel's part by hand here: it formats the body and stores it, after which
    // the view has only to display it.
    s.expanded_body->shown = wsp::ws_entry_expanded_body(s.messages[0]);
    const auto tree = view(s);
    // 64 KB is 65536 bytes, and the first 200,000 bytes are all "[", so the part shown consists of
    // that character alone.
    EXPECT_TRUE(shows(tree, std::string(65536, '[')));
    EXPECT_TRUE(shows(tree, "Showing the first 64.0 KB of 390.6 KB as received"));
    EXPECT_FALSE(shows(tree, "Formatting 390.6 KB…"));

    // A small entry expanded without a stored body is formatted in place.
    s.messages.push_back(entry(2, "<", ws::WsMessageType::Text, R"({"b":1,"a":2})"));
    // The stored body still has the first entry's key. Since it does not match the new selection
    // it must not be shown, and the view formats this short text itself.
    s.selected_entry = wsp::ws_log_entry_key(s.messages[1]);
    EXPECT_TRUE(shows(view(s), "{\n  \"a\": 2,\n  \"b\": 1\n}"));
}

// Only the entries in and near the viewport are built, however long the
// log; each entry has a fixed height, an expanded one too, so that it keeps
// its place and size while the list scrolls.
TEST(WebSocketView, LogBuildsTheEntriesNearItsViewportAtFixedHeights) {
    auto s = connected_state();
    for (std::uint64_t i = 1; i <= 1000; ++i)
        s.messages.push_back(entry(i, "<", ws::WsMessageType::Text, "line one\nline two " + std::to_string(i)));
    s.log_viewport_height = 300;
    auto tree = view(s);
    const auto built = ui::views::testing::find_all(tree, by_text("Copy payload")).size();
    // The bounds are loose on purpose, so that a modest change of row height does not break the
    // test. They still tell a viewport's worth of rows from the 200 that are listed.
    EXPECT_GT(built, 5u);
    EXPECT_LT(built, 40u);
    auto height_of = [](const ui::views::WsElement& t, const std::string& id) {
        auto row = ui::views::testing::find(t, by_id(id));
        // An empty result means that the row was not built, which the checks below must tell apart
        // from any height.
        return row ? std::optional(row->node().height) : std::nullopt;
    };
    const auto collapsed = height_of(tree, "ws-entry-1000<");
    ASSERT_TRUE(collapsed);
    EXPECT_EQ(collapsed->mode, ui::toolkit::Length::Mode::Fixed);

    // Expanded: taller, and the same height wherever the list is scrolled.
    s.selected_entry = wsp::ws_log_entry_key(s.messages[995]);
    tree = view(s);
    const auto expanded = height_of(tree, "ws-entry-996<");
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->mode, ui::toolkit::Length::Mode::Fixed);
    EXPECT_GT(expanded->value, collapsed->value);
    EXPECT_TRUE(ui::views::testing::find(tree, by_id("ws-entry-body")));
    s.log_follow = false;
    // At an offset where the row lies outside the built range there is no height to compare, so
    // the check is conditional; wherever the row is built, its height must equal the first one
    // measured.
    for (float offset : {0.0f, 2000.0f, 10500.0f}) {
        s.log_scroll_offset = offset;
        tree = view(s);
        EXPECT_LT(ui::views::testing::find_all(tree, by_text("Copy payload")).size(), 40u) << offset;
        if (auto h = height_of(tree, "ws-entry-996<")) {
            EXPECT_EQ(*h, *expanded) << offset;
        }
    }
    // Near the top only the oldest listed are built.
    s.log_scroll_offset = 0;
    tree = view(s);
    // The newest 200 of 1000 entries start at 1000 - 200 + 1 = 801, so that is the first row at
    // offset 0.
    EXPECT_TRUE(height_of(tree, "ws-entry-801<"));
    EXPECT_FALSE(height_of(tree, "ws-entry-996<"));
}

}  // namespace
