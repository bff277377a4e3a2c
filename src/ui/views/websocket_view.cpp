/*
 * Turns a const app::WebSocketState into the widgets of a WebSocket panel; what the user does
 * comes back as WsViewMessage values, so nothing here changes the state. view_websocket reads the
 * clock and hands over to view_websocket_at, which stacks the connection card, the optional
 * sections, the log and the composer. The log is the intricate part: it first gives each listed
 * entry a height, then builds only the rows near the viewport and puts blank space in place of the
 * others. That works only while the heights it computes equal those the widgets really take, so
 * the layout constants, expanded_height and log_entry have to change together.
 */
#include "ui/views/websocket_view.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/view_text.hpp"
#include "common/redact.hpp"
#include "ui/app/local_time.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/notice_blocks.hpp"

namespace corvane_client::ui::views {

namespace ws = protocols::websocket;
using M = app::WebSocketMessage;
using w = Widgets<WsViewMessage>;
using Status = app::WsConnectionStatus;

namespace {

// Status colours, the same in both themes.
constexpr Color kStatusGreen = Color::rgb(0.2f, 0.7f, 0.3f);
constexpr Color kStatusRed = Color::rgb(0.8f, 0.2f, 0.2f);
// Besides the two passing states, amber marks the retry counter and the count of dropped frames.
constexpr Color kStatusAmber = Color::rgb(0.8f, 0.7f, 0.1f);
constexpr Color kStatusGrey = Color::rgb(0.5f, 0.5f, 0.5f);

// The order here is the order in the composer's pick list. A new kind needs an entry here and a
// case in composer's switch.
constexpr app::WsComposerKind kComposerKinds[] = {app::WsComposerKind::Text, app::WsComposerKind::Binary,
                                                  app::WsComposerKind::Close};
// Offered in this order by the log's filter list.
constexpr app::WsFrameFilter kFrameFilters[] = {app::WsFrameFilter::AllTypes, app::WsFrameFilter::Text,
                                                app::WsFrameFilter::Binary,   app::WsFrameFilter::Ping,
                                                app::WsFrameFilter::Pong,     app::WsFrameFilter::Close};

// Wraps one alternative of WebSocketMessage into the view's message type. The argument is taken by
// value and moved on, so callers can pass a temporary holding a long payload without another copy
// here.
WsViewMessage msg(auto variant) { return WsViewMessage{std::move(variant)}; }

bool connected(const app::WebSocketState& s) { return s.status.is<Status::Connected>(); }
// Being connected is not enough: the sender has to be there too. The composer takes this one
// answer for its field, its Ping button and its send button.
bool can_send(const app::WebSocketState& s) { return s.sender.has_value() && connected(s); }
// A URL of nothing but whitespace counts as not given, which leaves Connect without a message.
bool url_given(const app::WebSocketState& s) { return !text::is_blank(s.url); }

// The space put before the label adds to the row's spacing of 2, so the gap grows a little with
// the text size.
WsElement icon_label(std::string_view glyph, std::string label, float size = 13) {
    return w::row({w::icon(glyph).size(size), w::text(" " + std::move(label)).size(size)})
        .spacing(2)
        .align_y(Align::Center);
}

// A text input of the panel, as wide as it may be.
template <class F>
WsElement field(std::string placeholder, std::string value, F on_input, float size, Padding padding, std::string id) {
    // The input comes back still open to further settings: connection_card adds on_submit to it,
    // and headers_section adds secure and on_submit.
    return w::text_input(std::move(placeholder), std::move(value))
        .on_input(std::move(on_input))
        .style(text_input_style)
        .size(size)
        .padding(padding)
        .width(Fill)
        .id(std::move(id));
}

// ---- connection card ------------------------------------------------------------------------------

struct StatusLook {
    // The views point at string literals in status_look, so a StatusLook can be copied freely. One
    // made from a temporary string would dangle.
    std::string_view text;
    std::string_view glyph;
    Color color;
    // Picks the pill's own style, while `color` paints the glyph and the text inside it.
    ConnectionTone tone;
};

// Maps each status to one look. The last line is the fallback: whatever is neither a passing
// state, connected nor an error reads as "Disconnected", so a new status would show that way until
// it gets a line here.
StatusLook status_look(const Status& status) {
    if (status.is<Status::Connecting>()) return {"Connecting…", "loader", kStatusAmber, ConnectionTone::Warning};
    if (status.is<Status::Disconnecting>()) return {"Disconnecting…", "loader", kStatusAmber, ConnectionTone::Warning};
    if (status.is<Status::Connected>()) return {"Connected", "circle-check", kStatusGreen, ConnectionTone::Success};
    if (status.error()) return {"Connection error", "circle-alert", kStatusRed, ConnectionTone::Danger};
    return {"Disconnected", "circle-x", kStatusGrey, ConnectionTone::Neutral};
}

// Chooses glyph, label and message together from the status. `press` starts empty and stays so
// while connecting, or with a blank URL when there is no connection; the button then has no
// message to send.
WsElement connect_button(const app::WebSocketState& s) {
    std::string_view glyph = "plug";
    std::string label = "Connect";
    std::optional<WsViewMessage> press;
    if (s.status.is<Status::Connecting>()) {
        glyph = "loader";
        label = "Connecting…";
    } else if (s.status.is<Status::Disconnecting>()) {
        glyph = "unplug";
        label = "Disconnect now";
        // While a disconnect is under way the button stays live and sends the same Disconnect
        // message again, under the label "Disconnect now".
        press = msg(M::Disconnect{});
    } else if (connected(s)) {
        glyph = "unplug";
        label = "Disconnect";
        press = msg(M::Disconnect{});
    } else {
        if (s.status.error()) {
            glyph = "refresh-cw";
            label = "Reconnect";
        }
        // Connect and Reconnect send the same message; only the glyph and the label tell a failed
        // connection from one that is simply closed.
        if (url_given(s)) press = msg(M::Connect{});
    }
    auto button = w::button(icon_label(glyph, std::move(label))).on_press_maybe(std::move(press)).padding({8, 14});
    // Connected, the button steps back to the secondary style. Both returns set the same id, so
    // code that looks the button up by id finds it in either state.
    if (connected(s)) return std::move(button).style(secondary_button_style).id("ws-connect");
    return std::move(button).style(primary_button_style).id("ws-connect");
}

// The glyph and the text share the look's colour. The text is copied into a string because the
// text widget is handed an owned one here.
WsElement status_badge(const Status& status) {
    const StatusLook look = status_look(status);
    return w::container(w::row({
                                   w::icon(look.glyph).size(12).color(look.color),
                                   w::text(std::string(look.text)).size(12).semibold().color(look.color),
                               })
                            .spacing(5)
                            .align_y(Align::Center))
        .padding({4, 9})
        .style(connection_state_pill_style(look.tone))
        .id("ws-status");
}

// `active` affects only the style. The chip sends the same message whether it is on or off, so the
// receiver of the message decides the new state.
WsElement toggle_chip(std::string label, bool active, WsViewMessage message, std::string_view glyph) {
    return w::button(icon_label(glyph, std::move(label), 12))
        .on_press(std::move(message))
        .style(chip_button_style(active))
        .padding({5, 9});
}

WsElement connection_card(const app::WebSocketState& s) {
    std::optional<WsViewMessage> submit;
    // Submitting the URL field follows the rule of connect_button's last branch: it may connect
    // only when disconnected or after an error, and with a URL. In the other states it sends
    // nothing, so submitting the field cannot end a live connection even though the button beside
    // it would.
    if ((s.status.is<Status::Disconnected>() || s.status.error()) && url_given(s)) submit = msg(M::Connect{});
    auto url = field("wss://echo.websocket.org", s.url, [](std::string t) { return msg(M::UrlChanged{std::move(t)}); },
                     13, {8, 10}, "ws-url");
    if (submit) url = std::move(url).on_submit(std::move(*submit));

    // These stand on the card itself, so the header count is readable while the headers section is
    // folded.
    w::Children second{
        status_badge(s.status),
        toggle_chip(fmt::format("Headers ({})", s.headers.size()), s.show_headers, msg(M::ToggleHeaders{}), "list"),
        toggle_chip("Connection options", s.show_options, msg(M::ToggleOptions{}), "settings"),
    };
    // Shown once a retry has been counted and only with auto-reconnect on: 2 attempts of at most 5
    // read "Retry 2/5".
    if (s.auto_reconnect && s.reconnect_attempts > 0)
        second.push_back(w::text(fmt::format("Retry {}/{}", s.reconnect_attempts, s.max_retries))
                             .size(12)
                             .color(kStatusAmber));

    w::Children rows{
        w::row({std::move(url), connect_button(s)}).spacing(8).align_y(Align::Center),
        w::row(std::move(second)).spacing(6).align_y(Align::Center),
    };
    // Judged from the text in the field, whatever the status, so the banner comes and goes as the
    // URL is edited.
    if (ws_url_is_plaintext(s.url))
        rows.push_back(warning_banner<WsViewMessage>("Plaintext WebSocket. Use wss:// for an encrypted connection.")
                           .id("ws-plaintext-warning"));
    // error() gives a pointer to the cause, null when the status is not an error, so this row
    // exists only after a failure.
    if (const std::string* cause = s.status.error())
        rows.push_back(w::text(*cause).size(12).color(kStatusRed).id("ws-error"));
    return w::container(w::column(std::move(rows)).spacing(8)).width(Fill).padding(12).style(panel_style);
}

// ---- expanded sections ------------------------------------------------------------------------------

template <class F>
WsElement labeled_input(std::string label, std::string placeholder, std::string value, F on_input, std::string id) {
    // The column is 130 wide and the field inside fills it, which keeps the options in equal
    // columns.
    return w::column({
                         w::text(std::move(label)).size(11).style([](const Theme& t) {
                             // The colour is looked up when the style is applied, from the theme
                             // passed in, because no dark flag reaches this function.
                             return TextStyle{app_palette(t).text_secondary};
                         }),
                         field(std::move(placeholder), std::move(value), std::move(on_input), 12, {6, 8}, std::move(id)),
                     })
        .spacing(4)
        .width(px(130));
}

// Shows the number in decimal but reports edits as the raw text typed. No parsing happens here, so
// whoever handles the message has to cope with empty or non-numeric text.
template <class F>
WsElement labeled_number_input(std::string label, std::uint64_t value, F on_input, std::string id) {
    // Copied before the call below, since `label` is moved away there and the same words serve as
    // the placeholder.
    std::string placeholder = label;
    return labeled_input(std::move(label), std::move(placeholder), std::to_string(value), std::move(on_input),
                         std::move(id));
}

WsElement options_section(const app::WebSocketState& s) {
    w::Children inputs{
        labeled_input("Subprotocol", "Optional", s.subprotocol,
                      [](std::string t) { return msg(M::SubprotocolChanged{std::move(t)}); }, "ws-subprotocol"),
        labeled_number_input("Connect timeout (ms)", s.connect_timeout_ms,
                             [](std::string t) { return msg(M::ConnectTimeoutChanged{std::move(t)}); },
                             "ws-connect-timeout"),
        labeled_number_input("Ping interval (ms)", s.ping_interval_ms,
                             [](std::string t) { return msg(M::PingIntervalChanged{std::move(t)}); },
                             "ws-ping-interval"),
    };
    // The two retry inputs exist only with auto-reconnect on. Their values live in the state, so
    // building the section without them loses nothing.
    if (s.auto_reconnect) {
        inputs.push_back(labeled_number_input("Retry delay (ms)", s.retry_delay_ms,
                                              [](std::string t) { return msg(M::RetryDelayChanged{std::move(t)}); },
                                              "ws-retry-delay"));
        inputs.push_back(labeled_number_input("Max retries", s.max_retries,
                                              [](std::string t) { return msg(M::MaxRetriesChanged{std::move(t)}); },
                                              "ws-max-retries"));
    }
    // The checkboxes ignore the bool they are handed and send a plain toggle message. The tick
    // drawn comes from the state at the next build, so the state remains the one source of the
    // setting.
    w::Children column{
        w::row(std::move(inputs)).spacing(8),
        w::row({
                   w::checkbox("Auto-reconnect", s.auto_reconnect)
                       .on_toggle([](bool) { return msg(M::ToggleAutoReconnect{}); })
                       .size(13),
                   toggle_chip("TLS", s.show_tls, msg(M::ToggleTls{}), "lock"),
               })
            .spacing(10)
            .align_y(Align::Center),
    };
    if (s.show_tls) {
        column.push_back(w::checkbox("Skip certificate verification", s.skip_verify)
                             .on_toggle([](bool) { return msg(M::ToggleSkipVerify{}); })
                             .size(13));
        if (s.skip_verify) column.push_back(warning_banner<WsViewMessage>("Certificate verification is disabled.").id("ws-tls-warning"));
    }
    return w::column(std::move(column)).spacing(8);
}

// The lookup expects a lower-case name, so "Authorization" is passed as "authorization". Without
// the lowering, the match would depend on how the user typed the header.
bool sensitive_name(std::string_view name) {
    return redact::is_sensitive_header_lower(text::ascii_lower(name));
}

WsElement headers_section(const app::WebSocketState& s) {
    w::Children column{w::text("Handshake headers").size(13).semibold()};
    for (std::size_t i = 0; i < s.headers.size(); ++i) {
        const auto& [name, value] = s.headers[i];
        // A sensitive value is replaced by six dots whatever its length, so not even the length
        // shows. The stored header is left as it is.
        const std::string shown = sensitive_name(name) ? "••••••" : value;
        // The remove message carries the index, which is good only for the list this row was built
        // from. The key joins index and name, so two headers of one name stay distinct: "Cookie"
        // at 0 and at 1 differ in the part before the newline.
        column.push_back(w::row({
                                    w::text(fmt::format("{}: {}", name, shown)).size(12).monospace().width(Fill),
                                    w::tooltip(w::button(w::icon("x").size(12))
                                                   .on_press(msg(M::RemoveHeader{i}))
                                                   .style(danger_text_button_style)
                                                   .padding({4, 6}),
                                               "Remove header"),
                                })
                             .spacing(6)
                             .align_y(Align::Center)
                             .key(std::to_string(i) + "\n" + name));
    }
    // Only the name is required; a header with an empty value can be added.
    const bool can_add = !text::is_blank(s.new_header_name);
    auto name = field("Name", s.new_header_name,
                      [](std::string t) { return msg(M::HeaderNameChanged{std::move(t)}); }, 12, {6, 8},
                      "ws-header-name");
    // The field hides its text as soon as the name typed beside it is a sensitive one, by the same
    // test that masks the list above.
    auto value = field("Value", s.new_header_value,
                       [](std::string t) { return msg(M::HeaderValueChanged{std::move(t)}); }, 12, {6, 8},
                       "ws-header-value")
                     .secure(sensitive_name(s.new_header_name));
    // Submitting either field does what the Add button does. With a blank name neither gets a
    // handler, in step with the button, which then has no message.
    if (can_add) {
        name = std::move(name).on_submit(msg(M::AddHeader{}));
        value = std::move(value).on_submit(msg(M::AddHeader{}));
    }
    column.push_back(w::row({
                                std::move(name),
                                std::move(value),
                                w::button(icon_label("plus", "Add", 12))
                                    .on_press_maybe(can_add ? std::optional(msg(M::AddHeader{})) : std::nullopt)
                                    .style(secondary_button_style)
                                    .padding({6, 10}),
                            })
                         .spacing(6)
                         .align_y(Align::Center));
    return w::column(std::move(column)).spacing(6);
}

WsElement expanded_sections(const app::WebSocketState& s, float workspace_height) {
    w::Children sections;
    // Options come before headers when both are open. The caller builds this box only when at
    // least one of them is, so it is not drawn empty.
    if (s.show_options) sections.push_back(options_section(s));
    if (s.show_headers) sections.push_back(headers_section(s));
    // The height limit keeps many headers from pushing the log and the composer out of the panel;
    // what exceeds it is scrolled inside the box.
    return w::scrollable(w::container(w::column(std::move(sections)).spacing(10)).width(Fill).padding({10, 12}))
        .width(Fill)
        .max_height(ws_sections_max_height(workspace_height))
        .id("ws-sections");
}

// ---- composer ---------------------------------------------------------------------------------------

WsElement composer(const app::WebSocketState& s) {
    // The switch below fills these locals from the chosen kind, and one row is then built from
    // them. Each kind reads its own draft from the state (message_input, hex_input or
    // close_reason), so choosing another kind leaves the other drafts alone.
    const bool live = can_send(s);
    std::string placeholder;
    std::string value;
    // A std::function, because each case assigns a lambda of a different type. A kind without a
    // case would leave it empty, and calling an empty one throws.
    std::function<WsViewMessage(std::string)> on_edit;
    // Left empty when there is nothing to send or no way to send it; then neither the field nor
    // the button gets a message.
    std::optional<WsViewMessage> send;
    std::string label = "Send";
    std::string_view glyph = "send";
    switch (s.composer_kind) {
        case app::WsComposerKind::Text:
            placeholder = "Message";
            value = s.message_input;
            on_edit = [](std::string t) { return msg(M::MessageInputChanged{std::move(t)}); };
            // Only an empty message is held back. Spaces alone are a valid text payload and can be
            // sent.
            if (live && !s.message_input.empty()) send = msg(M::SendText{s.message_input});
            break;
        case app::WsComposerKind::Binary:
            placeholder = "Hex bytes (e.g. 48 65 6c 6c 6f)";
            value = s.hex_input;
            on_edit = [](std::string t) { return msg(M::HexInputChanged{std::move(t)}); };
            // Here blank is the test, since whitespace between hex digits stands for no bytes. The
            // text goes out as typed, and turning it into bytes is left to the receiver of the
            // message.
            if (live && !text::is_blank(s.hex_input)) send = msg(M::SendBinary{s.hex_input});
            break;
        case app::WsComposerKind::Close:
            placeholder = "Close reason (optional)";
            value = s.close_reason;
            on_edit = [](std::string t) { return msg(M::CloseReasonChanged{std::move(t)}); };
            // The reason is optional, so a live connection is all that closing needs.
            if (live) send = msg(M::SendClose{s.close_reason});
            label = "Close";
            glyph = "square";
            break;
    }
    auto input = field(std::move(placeholder), std::move(value), std::move(on_edit), 13, {8, 10}, "ws-composer");
    // Copies the message, because the send button below takes the original by move.
    if (send) input = std::move(input).on_submit(*send);
    // Ping depends only on the connection, not on the kind chosen or on what is typed.
    return w::row({
                      w::pick_list(
                          std::vector(std::begin(kComposerKinds), std::end(kComposerKinds)), std::optional(s.composer_kind),
                          [](app::WsComposerKind k) { return msg(M::ComposerKindSelected{k}); },
                          [](app::WsComposerKind k) { return std::string(app::ws_composer_kind_label(k)); })
                          .width(px(86))
                          .size(13)
                          .padding({7, 10})
                          .style(pick_list_style)
                          .id("ws-composer-kind"),
                      std::move(input),
                      w::button(icon_label("zap", "Ping"))
                          .on_press_maybe(live ? std::optional(msg(M::SendPing{})) : std::nullopt)
                          .style(secondary_button_style)
                          .padding({8, 12}),
                      w::button(icon_label(glyph, std::move(label)))
                          .on_press_maybe(std::move(send))
                          .style(primary_button_style)
                          .padding({8, 14})
                          .id("ws-send"),
                  })
        .spacing(8)
        .align_y(Align::Center);
}

// ---- message log -------------------------------------------------------------------------------------

// The list is laid out from fixed heights, so that only the entries in
// and near its viewport are built (a redraw costs what is shown, however
// long the log) and an entry keeps its height wherever it is scrolled: a
// collapsed entry has one height, an expanded one its header and a body
// box sized to its lines (up to a limit, then scrolled within).
constexpr float kEntryHeight = 52;       // a collapsed entry: its block, or its two action buttons
// Used both in the sums and as the real spacing of the entry list and of an expanded entry's
// column, so the two cannot drift apart.
constexpr float kEntrySpacing = 4;
// 52 + 4 = 56: the fixed head row and the gap between it and the body box.
constexpr float kEntryChrome = kEntryHeight + kEntrySpacing;  // an expanded entry less its body
constexpr float kBodyLineHeight = 14;    // a line of the 12-pixel monospace text
constexpr float kBodyPadding = 8;        // above and below the body's lines
constexpr float kBodySlack = 6;          // the box's border and rounding
// Reached at 22 lines: 22 × 14 + 16 + 6 = 330, cut to 320. With 21 lines the box is 316 high and
// shows them all.
constexpr float kBodyMaxHeight = 320;
constexpr float kNoteHeight = 18;        // one line of 11-pixel text
// Lets a short scroll show rows that are already built. A larger value costs more rows in each
// redraw.
constexpr float kLogOverscan = 300;      // built beyond each edge of the viewport
// Stands in for the viewport's height as long as the state holds none above zero.
constexpr float kDefaultLogViewport = 700;

// Counts newlines plus one, so empty text is one line and "a\n" is two. The body box is therefore
// at least one line high.
std::size_t line_count(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The expanded entry's body as the panel formatted it, with the size note
// under it when only a first part is shown. While a background job formats
// a large payload, its preview and a note stand in; a small body the
// panel has not formatted (a state built by hand) is formatted here.
struct ExpandedBody {
    std::string text;
    // When set, it adds a line under the box, which expanded_height has to count.
    std::optional<std::string> note;  // with its id
    std::string note_id;
};

// Finds the text for the expanded entry in order of preference: the body already formatted in the
// state, a small payload formatted on the spot, or else the short preview with a "Formatting"
// note. log_entry draws the same ExpandedBody that the height was computed from, so it has to be
// made once per build and passed along.
ExpandedBody expanded_body_of(const app::WebSocketState& s, const ws::WsMessage& entry,
                              const app::WsLogEntryKey& key) {
    // A stored body counts only if its key matches this entry. One left from an entry expanded
    // earlier is ignored rather than shown under the wrong header.
    const auto* stored = s.expanded_body && app::ws_log_entry_key_eq(s.expanded_body->key, key)
                             ? &*s.expanded_body
                             : nullptr;
    if (stored && stored->shown) return {stored->shown->text, stored->shown->note, "ws-entry-size-note"};
    // A body that is stored but not yet shown means formatting is pending, so it falls through to
    // the preview instead of being formatted here as well.
    if (!stored && view_text::formats_inline(entry.data.size())) {
        auto made = ws_entry_expanded_body(entry);
        return {std::move(made.text), std::move(made.note), "ws-entry-size-note"};
    }
    return {ws_entry_preview(entry.data), fmt::format("Formatting {}…", view_text::size_text(entry.data.size())),
            "ws-entry-formatting"};
}

// Three lines give 3 × 14 + 16 + 6 = 64. Capping the count at 1000 does not alter the result, as
// far fewer lines already reach the maximum height; it only keeps the float small for huge
// payloads.
float body_box_height(const ExpandedBody& body) {
    const float lines = static_cast<float>(std::min<std::size_t>(line_count(body.text), 1000));
    return std::min(kBodyMaxHeight, lines * kBodyLineHeight + 2 * kBodyPadding + kBodySlack);
}

// Has to equal what log_entry stacks up. For three lines and a note: 56 + 64 + 18 + 4 = 142;
// without the note, 120.
float expanded_height(const ExpandedBody& body) {
    return kEntryChrome + body_box_height(body) + (body.note ? kNoteHeight + kEntrySpacing : 0);
}

WsElement expanded_body(const ExpandedBody& body, const AppPalette& p) {
    // Lines are not wrapped: the box scrolls both ways when they do not fit.
    WsElement box = w::container(w::scrollable(w::container(w::text(body.text).size(12).monospace())
                                                   .padding({kBodyPadding, 10}))
                                     .direction(ScrollDirection::Both)
                                     .width(Fill)
                                     .height(Fill)
                                     .id("ws-entry-body"))
                        .width(Fill)
                        .height(px(body_box_height(body)))
                        .style(outlined_box_style(p.surface, p.border, 6));
    if (!body.note) return box;
    return w::column({std::move(box), w::text(*body.note).size(11).style(secondary_text_style).id(body.note_id)})
        .spacing(kEntrySpacing)
        .width(Fill);
}

// What the first pass over the log works out about an entry, kept for the second pass that builds
// the widgets.
struct LoggedEntry {
    // Not owned: it points at an entry handed out by ws_listed_entries and must not outlive the
    // build.
    const ws::WsMessage* entry = nullptr;
    bool expanded = false;
    ExpandedBody body;  // when expanded
    // The default is right for a collapsed entry; only an expanded one gets another value.
    float height = kEntryHeight;
};

// The row and the keep_in_view request of the log both take their id from here, so the request
// names the row that was built.
std::string entry_row_id(const ws::WsMessage& entry) { return "ws-entry-" + std::to_string(entry.id) + entry.direction; }

// Builds one row of exactly logged.height: the head, fixed at 52, and for an expanded entry the
// body under it. Anything added outside the head must also be counted in expanded_height, or the
// rows drift from the places computed for them.
WsElement log_entry(const app::WebSocketState& s, const LoggedEntry& logged, bool dark) {
    const ws::WsMessage& entry = *logged.entry;
    const app::WsLogEntryKey key = app::ws_log_entry_key(entry);
    const bool expanded = logged.expanded;
    const bool sent = entry.direction == ws::kWsSent;
    const AppPalette p = app_palette(dark);
    const Color direction_color = sent ? p.primary_hover : p.success;
    auto header = w::row({
                             w::icon(expanded ? "chevron-down" : "chevron-right").size(12),
                             w::text(sent ? "Sent" : "Received").size(12).semibold().color(direction_color),
                             w::container(w::text(std::string(ws::ws_message_type_name(entry.message_type))).size(11))
                                 .padding({1, 6})
                                 .style(muted_pill_style),
                             w::text(ws_entry_time(entry.timestamp)).size(11).style(secondary_text_style),
                             w::text(format_ws_size(ws_entry_shown_size(entry))).size(11).style(secondary_text_style),
                         })
                      .spacing(7)
                      .align_y(Align::Center);
    // The one-line preview is cut to the entry's width, so that its buttons stay in view.
    w::Children block{std::move(header),
                      w::text(ws_entry_preview(entry.data)).size(12).monospace().width(Fill).elide()};
    // The copy takes the whole payload, not the shortened preview drawn beside it.
    w::Children actions{
        w::tooltip(w::button(w::icon("copy").size(12))
                       .on_press(msg(M::CopyPayload{entry.data}))
                       .style(secondary_button_style)
                       .padding({5, 7}),
                   "Copy payload"),
    };
    // Offered only on text the panel itself sent, and only while connected. It resends the logged
    // payload and leaves the composer's draft alone.
    if (sent && entry.message_type == ws::WsMessageType::Text && connected(s))
        actions.push_back(w::tooltip(w::button(w::icon("rotate-ccw").size(12))
                                         .on_press(msg(M::ResendText{entry.data}))
                                         .style(secondary_button_style)
                                         .padding({5, 7}),
                                     "Resend text"));
    // The expanded body sits under the entry's button, not inside it: a
    // button holds no scrolling box, and the body's text stays readable
    // and selectable on its own.
    WsElement head = w::row({
                                w::button(w::column(std::move(block)).spacing(4).width(Fill))
                                    .on_press(msg(M::SelectEntry{key}))
                                    .style(expanded ? chip_button_style(true) : ButtonStyleFn(secondary_button_style))
                                    .padding({7, 10})
                                    .width(Fill)
                                    .height(Fill),
                                w::column(std::move(actions)).spacing(4),
                            })
                         .spacing(4)
                         .width(Fill)
                         .height(px(kEntryHeight));
    WsElement content = std::move(head);
    if (expanded)
        content = w::column({std::move(content), expanded_body(logged.body, p)}).spacing(kEntrySpacing).width(Fill);
    return w::container(std::move(content))
        .width(Fill)
        .height(px(logged.height))
        .id(entry_row_id(entry))
        // The expanded entry gets widgets of its own: a block sized for
        // its many lines, not the preview's.
        .key(std::to_string(entry.id) + entry.direction + (expanded ? "+" : ""));
}

// Called when no entry is listed. If the log holds messages all the same, the search or the frame
// filter hid them, so that case is tested before the connection.
WsElement empty_log(const app::WebSocketState& s) {
    std::string title = "No messages yet";
    std::string hint = "Connect to a WebSocket endpoint to see frames here.";
    if (!s.messages.empty()) {
        title = "No matching messages";
        hint = "Change the search or the frame type.";
    } else if (connected(s)) {
        hint = "Send a frame to start the conversation.";
    }
    return empty_state_block<WsViewMessage>("inbox", std::move(title), std::move(hint)).id("ws-log-empty");
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------------------

std::string format_ws_size(std::uint64_t bytes) { return view_text::size_text(bytes); }

// Gives at most two units, the smaller one cut off, not rounded: 59 is "59s", 60 is "1m 0s", 3725
// is "1h 2m". There is no unit above hours, so 90000 reads "25h 0m".
std::string format_ws_age(std::uint64_t s) {
    if (s <= 59) return fmt::format("{}s", s);
    if (s < 3600) return fmt::format("{}m {}s", s / 60, s % 60);
    return fmt::format("{}h {}m", s / 3600, (s % 3600) / 60);
}

std::string ws_entry_time(std::string_view timestamp) { return local_time_text(timestamp, "%H:%M:%S"); }

std::string ws_entry_preview(std::string_view data) {
    // Cut by code points, not bytes, so that a multi-byte character is not split at the end.
    const std::string_view head = text::first_code_points(data, kWsPreviewChars);
    std::string out(head);
    // Each tab or line break becomes one space, so "\r\n" leaves two. Working byte by byte is fine
    // in UTF-8, where these values do not occur inside a longer character.
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    // The head is a prefix of the data, so a smaller byte size means something was cut. Data that
    // just fits gets no ellipsis.
    if (head.size() < data.size()) out += "…";
    return out;
}

std::uint64_t ws_entry_shown_size(const ws::WsMessage& entry) {
    // A ping the panel sent logs its payload itself (the time in
    // milliseconds), not a "{n} bytes" report: its size is that text's.
    if (entry.message_type == ws::WsMessageType::Ping && entry.direction == ws::kWsSent) return entry.data.size();
    return ws::ws_message_payload_size(entry);
}

// What the panel has left after 310, held between 102 and 280: a height of 500 gives 190, anything
// up to 412 gives 102, and from 590 on it is 280.
float ws_sections_max_height(float workspace_height) { return std::clamp(workspace_height - 310.0f, 102.0f, 280.0f); }

bool ws_url_is_plaintext(std::string_view url) { return url.size() > 4 && url.starts_with("ws://"); }

// ---- views ----------------------------------------------------------------------------------------------

WsElement view_websocket_log(const app::WebSocketState& s, bool dark, std::chrono::steady_clock::time_point now) {
    // `matching` counts all entries that pass the search and the filter, while `entries` holds
    // those to list and may be fewer. The badge reads "240" when everything matches and "12/240"
    // when 12 do.
    const auto listed = app::ws_listed_entries(s);
    const std::string count = listed.matching == s.messages.size()
                                  ? std::to_string(s.messages.size())
                                  : fmt::format("{}/{}", listed.matching, s.messages.size());

    w::Children header{
        w::text("Messages").size(14).semibold(),
        w::container(w::text(count).size(11).id("ws-log-count")).padding({1, 7}).style(muted_pill_style),
        w::horizontal_space(),
    };
    // While the user reads further up the list stays put; this brings the
    // newest entries back.
    if (!s.log_follow && !listed.entries.empty())
        header.push_back(w::button(icon_label("arrow-down-to-line", "Newest", 12))
                             .on_press(msg(M::FollowNewest{}))
                             .style(secondary_button_style)
                             .padding({5, 10})
                             .id("ws-log-newest"));
    header.push_back(w::button(icon_label("trash", "Clear", 12))
                         .on_press_maybe(s.messages.empty() ? std::nullopt : std::optional(msg(M::ClearLog{})))
                         .style(secondary_button_style)
                         .padding({5, 10}));
    w::Children top{
        w::row(std::move(header)).spacing(7).align_y(Align::Center),
        w::row({
                   field("Search messages", s.search, [](std::string t) { return msg(M::SearchChanged{std::move(t)}); },
                         12, {6, 8}, "ws-log-search"),
                   w::pick_list(
                       std::vector(std::begin(kFrameFilters), std::end(kFrameFilters)), std::optional(s.frame_filter),
                       [](app::WsFrameFilter f) { return msg(M::FrameFilterSelected{f}); },
                       [](app::WsFrameFilter f) { return std::string(app::ws_frame_filter_label(f)); })
                       .width(px(100))
                       .size(12)
                       .padding({6, 8})
                       .style(pick_list_style)
                       .id("ws-log-filter"),
               })
            .spacing(8)
            .align_y(Align::Center),
    };
    // The drop count keeps this strip in view after a disconnect; the age and the traffic figures
    // belong to a live connection only.
    if (connected(s) || s.dropped_count > 0) {
        w::Children stats;
        if (connected(s)) {
            std::uint64_t age = 0;
            // With no start time, or one not before `now`, the age stays 0. Without the check a
            // negative difference would turn into a huge number in the unsigned cast.
            if (s.connected_at && now > *s.connected_at)
                age = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(now - *s.connected_at).count());
            stats.push_back(icon_label("clock", format_ws_age(age), 11));
            stats.push_back(w::text(fmt::format("Sent {} · {}", s.sent_count, format_ws_size(s.sent_bytes))).size(11));
            stats.push_back(
                w::text(fmt::format("Received {} · {}", s.received_count, format_ws_size(s.received_bytes))).size(11));
        }
        if (s.dropped_count > 0)
            stats.push_back(w::text(fmt::format("Dropped {}", s.dropped_count)).size(11).color(kStatusAmber));
        top.push_back(w::container(w::row(std::move(stats)).spacing(10).align_y(Align::Center))
                          .style(empty_state_style)
                          .id("ws-log-stats"));
    }

    WsElement list = [&]() -> WsElement {
        // Leaves before logged.back() is used further down, which needs at least one entry.
        if (listed.entries.empty()) return empty_log(s);
        // Every listed entry's place, from the heights; only those near the
        // viewport are built, the rest stand as blank space.
        std::vector<LoggedEntry> logged(listed.entries.size());
        // Adds up the column as it will be laid out, with gaps between the items but none after
        // the last. Three collapsed entries make 3 × 52 + 2 × 4 = 164, or 186 with the note above
        // them.
        float total = 0;
        const bool note = listed.matching > listed.entries.size();
        if (note) total += kNoteHeight + kEntrySpacing;
        for (std::size_t i = 0; i < logged.size(); ++i) {
            auto& l = logged[i];
            l.entry = listed.entries[i];
            const auto key = app::ws_log_entry_key(*l.entry);
            // The state holds one selected key, and only an entry matching it pays for a body and
            // a height of its own.
            l.expanded = s.selected_entry && app::ws_log_entry_key_eq(*s.selected_entry, key);
            if (l.expanded) {
                l.body = expanded_body_of(s, *l.entry, key);
                l.height = expanded_height(l.body);
            }
            total += l.height + (i + 1 < logged.size() ? kEntrySpacing : 0);
        }
        const float viewport = s.log_viewport_height > 0 ? s.log_viewport_height : kDefaultLogViewport;
        // When following, the offset is worked out from the total instead of taken from the last
        // scroll report, so an entry that has just arrived already falls in the built range. The
        // last row, which keep_in_view names below, is thus among those built. The max covers a
        // log shorter than the viewport.
        const float offset = s.log_follow ? std::max(0.0f, total - viewport) : s.log_scroll_offset;
        // With 100 collapsed entries, no note and a viewport of 700, following gives a total of
        // 5596, an offset of 4896 and a start of 4596. Entry 81 ends at 4588 and is skipped, so
        // the rows built are 82 to 99.
        const float from = offset - kLogOverscan;
        const float to = offset + viewport + kLogOverscan;

        w::Children entries;
        // The top edge of the next entry, in the same coordinates as the scroll offset. The note
        // takes up room in the list too, so it moves the first entry down by 22.
        float y = 0;
        if (note) {
            entries.push_back(
                // While the user reads further up, the entries listed end
                // where the newest was then: not the latest ones.
                w::container(w::text(s.log_follow ? fmt::format("Showing the latest {} of {} matches", kWsLogListLimit,
                                                                listed.matching)
                                                  : fmt::format("Showing {} of {} matches", listed.entries.size(),
                                                                listed.matching))
                                 .size(11)
                                 .style(secondary_text_style))
                    .height(px(kNoteHeight))
                    .key("note"));
            y += kNoteHeight + kEntrySpacing;
        }
        // Heights of the unbuilt entries before and after the built ones, each counted with its
        // gap. They keep the content as tall as if all rows existed, so the scrollbar and the
        // offsets stay true.
        float above = 0, below = 0;
        for (const auto& l : logged) {
            if (y + l.height < from) {
                above += l.height + kEntrySpacing;
            } else if (y > to) {
                below += l.height + kEntrySpacing;
            } else {
                // The space goes in just ahead of the first built row. One gap is taken off
                // because the column adds its own after it: 82 skipped entries of 56 make 4592,
                // less 4 is 4588, and row 82 then starts at 4592.
                if (above > 0) {
                    entries.push_back(w::space(Fill, px(above - kEntrySpacing)).key("above"));
                    above = 0;
                }
                entries.push_back(log_entry(s, l, dark));
            }
            // Advanced for built and skipped entries alike; otherwise the later ones would be
            // judged at the wrong place.
            y += l.height + kEntrySpacing;
        }
        // Reached with height left only when no built row followed the skipped ones, as when the
        // offset lies well past the end of a list that a search has just shortened.
        if (above > 0) entries.push_back(w::space(Fill, px(above - kEntrySpacing)).key("above"));
        if (below > 0) entries.push_back(w::space(Fill, px(below - kEntrySpacing)).key("below"));
        auto area = w::scrollable(w::container(w::column(std::move(entries)).spacing(kEntrySpacing))
                                      .width(Fill)
                                      .padding({0, 8, 0, 0}))
                        .on_scroll([](const Viewport& v) {
                            // Reports the offset with both heights, so the receiver can tell how
                            // far from the end the user has scrolled.
                            return msg(M::LogScrolled{v.offset_y, v.content_height, v.height});
                        })
                        .width(Fill)
                        .height(Fill)
                        .id("ws-log-list");
        // Following, the newest entry is kept in view as entries come.
        if (s.log_follow) area = std::move(area).keep_in_view(entry_row_id(*logged.back().entry));
        return area;
    }();

    return w::column({
                         w::column(std::move(top)).spacing(8),
                         w::horizontal_rule(1).style(divider_style),
                         std::move(list),
                     })
        .spacing(8)
        .width(Fill)
        .height(Fill);
}

// Takes the time as an argument, so the connection's age follows from what is passed in. The log
// alone fills the height left over, and the other parts keep their own, so opening a section
// shrinks the log.
WsElement view_websocket_at(const app::WebSocketState& s, bool dark, float workspace_height,
                            std::chrono::steady_clock::time_point now) {
    // Keyed: the sections coming and going keep the widgets of the log and the composer.
    w::Children column{connection_card(s).key("card")};
    if (s.show_options || s.show_headers)
        column.push_back(w::container(expanded_sections(s, workspace_height))
                             .width(Fill)
                             .padding(1)
                             .style(panel_style)
                             .key("sections"));
    column.push_back(
        w::container(view_websocket_log(s, dark, now)).width(Fill).height(Fill).padding(12).style(panel_style).key("log"));
    column.push_back(composer(s).key("composer"));
    return w::container(w::column(std::move(column)).spacing(8).width(Fill).height(Fill))
        .padding(12)
        .width(Fill)
        .height(Fill);
}

// The steady clock matches the type of the connection's start time and is not moved by changes to
// the system time, so the age does not jump.
WsElement view_websocket(const app::WebSocketState& s, bool dark, float workspace_height) {
    return view_websocket_at(s, dark, workspace_height, std::chrono::steady_clock::now());
}

}  // namespace corvane_client::ui::views
