// The WebSocket panel as plain state: its record with the defaults, the
// connection slot with the handles of the live session, and the handler's
// functions on them. Each function changes the records synchronously and
// returns the effects the window has to carry out (a connect task to
// start, an error notification, a clipboard text, a session to save to the
// history); nothing here needs the window.
//
// Every session stored in the slot has a connection number; events are
// handed in with the number of the session they came from, and events of
// an older session (after a reconnect or a disconnect) are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "common/out_of_line.hpp"
#include "common/view_text.hpp"
#include "protocols/websocket_connect.hpp"
#include "services/history_service.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// The protocol's records and session handles the panel is built on.
using protocols::websocket::WsCommandSender;
using protocols::websocket::WsConnectOptions;
using protocols::websocket::WsEvent;
using protocols::websocket::WsEventReceiver;
using protocols::websocket::WsMessage;
using protocols::websocket::WsSession;
using protocols::websocket::WsStopSender;
using protocols::websocket::WsTaskHandle;

// ---- state -------------------------------------------------------------------------

struct WsConnectionStatus {
    struct Disconnected {};
    struct Connecting {};
    struct Disconnecting {};
    struct Connected {};
    struct Error { std::string cause; };
    std::variant<Disconnected, Connecting, Disconnecting, Connected, Error> value;

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    const std::string* error() const {
        const auto* e = std::get_if<Error>(&value);
        return e ? &e->cause : nullptr;
    }
};

enum class WsComposerKind { Text, Binary, Close };
enum class WsFrameFilter { AllTypes, Text, Binary, Ping, Pong, Close };

// "Text", "Binary", "Close" / "All types", "Text", ...
std::string_view ws_composer_kind_label(WsComposerKind kind);
std::string_view ws_frame_filter_label(WsFrameFilter filter);

// Identifies one log entry (the one expanded in the view).
struct WsLogEntryKey {
    std::string timestamp;
    std::uint64_t id = 0;
    std::string direction;
};
bool ws_log_entry_key_eq(const WsLogEntryKey& a, const WsLogEntryKey& b);
WsLogEntryKey ws_log_entry_key(const WsMessage& message);

// The body of the expanded entry, formatted once when the entry is
// expanded: at once for a small payload, by a background job (`job`) for a
// larger one, whose result is taken only while it is still the job of the
// expanded entry.
struct WsExpandedBody {
    WsLogEntryKey key;
    std::uint64_t job = 0;
    std::optional<view_text::Shown> shown;  // none while the job runs
};

struct WebSocketState {
    // Connection form.
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string new_header_name;
    std::string new_header_value;
    std::string subprotocol;
    std::uint64_t connect_timeout_ms = 10000;
    std::uint64_t ping_interval_ms = 30000;
    bool skip_verify = false;
    std::optional<std::string> ca_cert_pem;
    std::optional<std::string> client_cert_pem;
    std::optional<std::string> client_key_pem;
    std::uint64_t retry_delay_ms = 3000;
    std::uint32_t max_retries = 5;
    bool auto_reconnect = false;

    // Session and statistics.
    WsConnectionStatus status;
    std::optional<WsCommandSender> sender;
    std::optional<std::chrono::steady_clock::time_point> connected_at;
    std::uint32_t reconnect_attempts = 0;
    std::uint64_t sent_count = 0;
    std::uint64_t received_count = 0;
    std::uint64_t sent_bytes = 0;
    std::uint64_t received_bytes = 0;
    std::uint64_t dropped_count = 0;
    std::string last_sent_text;

    // Message log and composer.
    std::vector<WsMessage> messages;
    std::uint64_t max_log_entries = 1000;
    // Where the session being recorded begins in `messages`: the entries
    // before it are those of sessions that ended before the last Connect,
    // which their own history rows hold. A reconnect the panel makes by
    // itself stays within the session.
    std::size_t session_start = 0;
    // Whether each entry of `messages` matches `search` and `frame_filter`
    // (1) or not (0), kept beside the log as entries come and go, and how
    // many match, so that a redraw does not search the whole log. A state
    // whose flags do not line up with the log (one built by hand) is
    // matched by the view itself.
    std::vector<char> log_matches;
    std::size_t log_match_count = 0;
    // The list follows the newest entry until the user scrolls away from
    // its foot; then it keeps listing the entries up to the one that was
    // newest then (`log_anchor`), so that what the user reads stays put.
    bool log_follow = true;
    std::optional<WsLogEntryKey> log_anchor;
    float log_scroll_offset = 0;    // the list's offset and height as last reported
    float log_viewport_height = 0;  // 0: not known yet
    // The secret values of the sessions this panel opened (handshake
    // header credentials, sensitive query values, the URL's password, the
    // environment's secret values), scrubbed from everything the history
    // stores of the log.
    std::vector<std::string> log_secrets;
    std::optional<WsLogEntryKey> selected_entry;
    std::optional<WsExpandedBody> expanded_body;
    std::uint64_t format_jobs = 0;  // the number of the last formatting job
    std::string search;
    WsFrameFilter frame_filter = WsFrameFilter::AllTypes;
    WsComposerKind composer_kind = WsComposerKind::Text;
    std::string message_input;
    std::string hex_input;
    std::string close_reason;

    // Which sections of the form are expanded.
    bool show_headers = false;
    bool show_options = false;
    bool show_tls = false;
};

// ---- the connection slot --------------------------------------------------------------

// A mutex-guarded optional slot, shared by reference counting.
template <class T>
struct WsSharedSlot {
    std::mutex mutex;
    std::optional<T> value;
};
template <class T>
using WsSlotPtr = std::shared_ptr<WsSharedSlot<T>>;

// The handles of a new session, as a connect task hands them over.
struct WsConnectionParts {
    WsCommandSender commands;
    WsSlotPtr<WsEventReceiver> events;
    WsStopSender stop;
    WsSlotPtr<WsTaskHandle> writer_task;
    WsSlotPtr<WsTaskHandle> reader_task;
    WsSlotPtr<WsTaskHandle> ping_task;  // its slot is empty without a ping task
};
WsConnectionParts ws_connection_parts(WsSession session);

// The live session's handles, kept beside the panel state.
struct WsConnectionSlot {
    std::optional<WsCommandSender> commands;
    WsSlotPtr<WsEventReceiver> events;
    std::optional<WsStopSender> stop;
    WsSlotPtr<WsTaskHandle> writer_task;
    WsSlotPtr<WsTaskHandle> reader_task;
    WsSlotPtr<WsTaskHandle> ping_task;
    // Advanced for every session stored; events carry the number of theirs.
    std::uint64_t connection_number = 0;
};

// True when an event of session `connection_number` belongs to the session
// the slot holds now.
bool ws_event_is_current(const WsConnectionSlot& slot, std::uint64_t connection_number);

// Stop signal, then the three tasks aborted.
void ws_close_connection(WsConnectionSlot& slot);
void ws_abort_session_tasks(WsConnectionSlot& slot);

// ---- effects --------------------------------------------------------------------------

// A session to save to the history (method "WS"), as it ended. Nothing is
// redacted yet: `ws_history_texts` makes the stored texts off the main
// thread, and the history list shows the same texts as the table.
struct WsHistoryRecord {
    std::string url;
    std::uint16_t status = 0;  // 1: the session had been established
    std::optional<std::uint64_t> duration_ms;
    std::string request_data;        // the connection JSON
    std::vector<WsMessage> messages;  // the log
    std::vector<std::string> secrets;  // scrubbed from every text
};

// The texts of a session's history row: the URL with its credentials and
// the secrets replaced; the connection JSON redacted and scrubbed as a
// request's is; every logged frame scrubbed as a response body is for the
// history (a JSON text redacted and scrubbed value by value, any other text
// in every spelling of each secret, a binary frame in its bytes), then the
// message JSON of them redacted.
struct WsHistoryTexts {
    std::string url;
    std::string request_data;
    std::string response_data;
};
WsHistoryTexts ws_history_texts(const WsHistoryRecord& record);
// The history writer's input for the record, with those texts (for the
// database at `database_path`).
services::HistoryWriteInput ws_history_write_input(const std::filesystem::path& database_path,
                                                   const WsHistoryRecord& record);

// The secret values a session opened with these options carries (header
// credentials, sensitive query values, the URL's password) with `extra`
// (the active environment's secret values), as the HTTP road collects
// them; added to the panel's `log_secrets`, each once.
void note_ws_session_secrets(WebSocketState& state, const WsConnectOptions& options,
                             const std::vector<std::string>& extra);

// Formatting the body of a large entry, off the main thread; it ends in
// `EntryFormatted` with the job's number.
struct WsFormatJob {
    std::uint64_t job = 0;
    WsMessage entry;
};

struct WsPanelEffects {
    // Start a connect task with these options after this delay (0: a plain
    // connect, otherwise an automatic reconnect).
    std::optional<WsConnectOptions> connect;
    std::uint64_t connect_delay_ms = 0;
    std::optional<std::string> error_notification;
    std::optional<std::string> clipboard_text;
    std::optional<WsHistoryRecord> save_history;
    std::optional<WsFormatJob> format_entry;
};

// ---- messages ---------------------------------------------------------------------------

struct WebSocketMessage {
    struct UrlChanged { std::string text; };
    struct HeaderNameChanged { std::string text; };
    struct HeaderValueChanged { std::string text; };
    struct AddHeader {};
    struct RemoveHeader { std::size_t index = 0; };
    struct Connect {};
    struct Disconnect {};
    struct ConnectFailed { std::string text; };
    struct SendText { std::string text; };
    struct SendBinary { std::string text; };
    struct SendPing {};
    struct SendClose { std::string text; };
    struct MessageInputChanged { std::string text; };
    struct HexInputChanged { std::string text; };
    struct CloseReasonChanged { std::string text; };
    struct FrameFilterSelected { WsFrameFilter filter; };
    struct ComposerKindSelected { WsComposerKind kind; };
    struct ToggleHeaders {};
    struct ToggleAutoReconnect {};
    struct RetryDelayChanged { std::string text; };
    struct MaxRetriesChanged { std::string text; };
    struct SearchChanged { std::string text; };
    struct SubprotocolChanged { std::string text; };
    struct ClearLog {};
    struct ConnectTimeoutChanged { std::string text; };
    struct PingIntervalChanged { std::string text; };
    struct ToggleSkipVerify {};
    struct ToggleTls {};
    struct ToggleOptions {};
    struct SelectEntry { WsLogEntryKey key; };
    struct CopyPayload { std::string text; };
    struct ResendText { std::string text; };
    // The body a formatting job made.
    struct EntryFormatted { std::uint64_t job = 0; std::shared_ptr<const view_text::Shown> shown; };
    // The message list was scrolled or resized (offset, content and
    // viewport heights), and the button that brings the newest back.
    struct LogScrolled { float offset = 0; float content_height = 0; float viewport_height = 0; };
    struct FollowNewest {};
    using Value = std::variant<UrlChanged, HeaderNameChanged, HeaderValueChanged, AddHeader, RemoveHeader, Connect,
                               Disconnect, ConnectFailed, SendText, SendBinary, SendPing, SendClose,
                               MessageInputChanged, HexInputChanged, CloseReasonChanged, FrameFilterSelected,
                               ComposerKindSelected, ToggleHeaders, ToggleAutoReconnect, RetryDelayChanged,
                               MaxRetriesChanged, SearchChanged, SubprotocolChanged, ClearLog, ConnectTimeoutChanged,
                               PingIntervalChanged, ToggleSkipVerify, ToggleTls, ToggleOptions, SelectEntry,
                               CopyPayload, ResendText, EntryFormatted, LogScrolled, FollowNewest>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(WebSocketMessage);
    CORVANE_DECLARE_VALUE_MEMBERS(WebSocketMessage);  // defined in websocket_panel.cpp
};

// ---- the handler ----------------------------------------------------------------------------

// Every action of the panel. `Connect` returns the connect options (the
// window logs "Connecting to WebSocket: {}" with the redacted URL and
// starts the connect task); `ConnectFailed` may return a reconnect.
WsPanelEffects handle_websocket_message(WebSocketState& state, WsConnectionSlot& slot, WebSocketMessage message);

// The expanded body of an entry, bounded (view_text): pretty JSON for Text
// that parses, "Hex ({n} bytes):\n" with a 16-per-line dump and a UTF-8
// part for Binary, the data itself otherwise; past the bounds the first
// part with the size note.
view_text::Shown ws_entry_expanded_body(const WsMessage& entry);

// Appends under the limit, removing the oldest entries beyond it.
void push_ws_log_entry(WebSocketState& state, WsMessage message);

// The connect options of the state, as Connect and the reconnect build them.
WsConnectOptions ws_connect_options(const WebSocketState& state);

// Status Error with the cause, the error logged; gives the notification
// text "WebSocket {} failed: {}".
std::string report_websocket_failure(WebSocketState& state, std::string_view operation, const AppError& error);

// The composer's keyboard send (Ctrl+Enter): the composer text as one text
// frame while connected; a failure only sets the error status and logs.
void send_ws_composer_text(WebSocketState& state);

// A connect or reconnect task succeeded.
void mark_websocket_connected(WebSocketState& state, WsConnectionSlot& slot, WsConnectionParts parts);

// The events of one session gathered for one update. Received frames
// beyond the newest `keep` logged entries (the log's limit) are only
// counted: they would leave the log in the same update. Losses add up;
// nothing after the end of the session is kept (the panel lets the
// session go there).
class WsEventBatch {
public:
    WsEventBatch() = default;
    WsEventBatch(WsEvent event) { add(std::move(event), std::numeric_limits<std::size_t>::max()); }  // NOLINT: one event is a batch

    void add(WsEvent event, std::size_t keep);
    // The events of a later batch after these.
    void append(WsEventBatch later, std::size_t keep);
    bool empty() const { return entries_.empty() && dropped_ == 0 && !closed_ && folded_ == 0; }
    bool ended() const { return closed_.has_value(); }

    const std::deque<WsMessage>& entries() const { return entries_; }
    std::uint64_t dropped() const { return dropped_; }
    const std::optional<std::string>& closed() const { return closed_; }
    // Received frames let go before `entries` and their payload bytes.
    std::uint64_t folded_received() const { return folded_; }
    std::uint64_t folded_received_bytes() const { return folded_bytes_; }

private:
    std::deque<WsMessage> entries_;
    std::uint64_t dropped_ = 0;
    std::optional<std::string> closed_;
    std::uint64_t folded_ = 0;
    std::uint64_t folded_bytes_ = 0;
};

// The events of session `connection_number`, in order, in one update; the
// events of another session are dropped. One event is a batch of one.
WsPanelEffects handle_websocket_events(WebSocketState& state, WsConnectionSlot& slot, std::uint64_t connection_number,
                                       WsEventBatch batch);
inline WsPanelEffects handle_websocket_event(WebSocketState& state, WsConnectionSlot& slot,
                                             std::uint64_t connection_number, WsEvent event) {
    return handle_websocket_events(state, slot, connection_number, WsEventBatch(std::move(event)));
}

// The next events of the slot's session: takes the receiver out of the
// slot, waits for the first event, takes every event already queued
// (folding beyond `keep` logged entries) and puts the receiver back. None
// once the channel has ended and nothing was queued (the receiver is then
// released), or when the slot holds no receiver.
boost::asio::awaitable<std::optional<WsEventBatch>> next_ws_slot_events(WsSlotPtr<WsEventReceiver> events,
                                                                        std::size_t keep);

// The application's event stream of one session: reads the session's
// events as they come, whatever the window is doing, and hands them to
// `deliver` in batches: all that came while the last batch was being
// delivered go together, so the session's bounded channel never waits on
// the window. Ends once the session's channel has ended and everything
// read has been delivered. Runs on a strand (its two halves share state).
boost::asio::awaitable<void> forward_ws_events(WsSlotPtr<WsEventReceiver> events, std::size_t keep,
                                               std::function<boost::asio::awaitable<void>(WsEventBatch)> deliver);

// A session that is still live ends here (Disconnect, a new Connect, the
// window closing): its history record, when it logged anything, and the
// connection closed. None when no session is live.
std::optional<WsHistoryRecord> finish_live_ws_session(WebSocketState& state, WsConnectionSlot& slot);

// The entries the list shows, oldest first: the newest 200 matching ones,
// or while the user reads further up, the 200 up to the anchored one; and
// how many entries match in all.
struct WsListedEntries {
    std::vector<const WsMessage*> entries;
    std::size_t matching = 0;
};
WsListedEntries ws_listed_entries(const WebSocketState& state);
// Most entries the list shows.
inline constexpr std::size_t kWsLogListLimit = 200;

// The search text as entries are matched against it: trimmed, then
// lower-cased (full Unicode).
std::string ws_prepare_search(std::string_view search);
// The frame filter accepts the entry's type, and the prepared search is
// empty or found in the lower-cased data or in the direction text.
bool ws_log_entry_matches(const WsMessage& entry, WsFrameFilter filter, std::string_view prepared_search);

// The end of a session, or a failed connect, with its reason.
WsPanelEffects apply_websocket_session_event(WebSocketState& state, WsConnectionSlot& slot, std::string_view reason);

// The history texts of the state: the connection JSON (compact, keys
// sorted) and the message JSON (the log in order).
std::string ws_connection_json(const WebSocketState& state);
std::string ws_messages_json(const std::vector<WsMessage>& messages);

// ---- connect tasks --------------------------------------------------------------------------

// What a connect or reconnect task ends in: the parts of the new session
// (for mark_websocket_connected), or the error's display text (for
// ConnectFailed).
using WsConnectOutcome = Result<WsConnectionParts, std::string>;

boost::asio::awaitable<WsConnectOutcome> websocket_connect_task(WsConnectOptions options,
                                                                boost::asio::any_io_executor executor);
// Waits the delay first.
boost::asio::awaitable<WsConnectOutcome> websocket_reconnect_task(WsConnectOptions options, std::uint64_t delay_ms,
                                                                  boost::asio::any_io_executor executor);

}  // namespace corvane_client::ui::app
