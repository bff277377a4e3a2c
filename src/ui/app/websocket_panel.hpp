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

namespace corvane_client::ui::app::websocket {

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

// The next event of the slot's session for the application's event stream:
// takes the receiver out, waits, puts it back. None when the slot holds no
// receiver or the channel has ended (the receiver is then released).
boost::asio::awaitable<std::optional<WsEvent>> next_ws_slot_event(WsSlotPtr<WsEventReceiver> events);

// Stop signal, then the three tasks aborted.
void ws_close_connection(WsConnectionSlot& slot);
void ws_abort_session_tasks(WsConnectionSlot& slot);

// ---- effects --------------------------------------------------------------------------

// A session to save to the history (method "WS"). The texts are not yet
// redacted: the history writer runs the URL through the URL redaction and
// both texts through the JSON redaction, and puts the same once-redacted
// texts into the history list.
struct WsHistoryRecord {
    std::string url;
    std::uint16_t status = 0;  // 1: the session had been established
    std::optional<std::uint64_t> duration_ms;
    std::string request_data;   // the connection JSON
    std::string response_data;  // the message JSON
};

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
    using Value = std::variant<UrlChanged, HeaderNameChanged, HeaderValueChanged, AddHeader, RemoveHeader, Connect,
                               Disconnect, ConnectFailed, SendText, SendBinary, SendPing, SendClose,
                               MessageInputChanged, HexInputChanged, CloseReasonChanged, FrameFilterSelected,
                               ComposerKindSelected, ToggleHeaders, ToggleAutoReconnect, RetryDelayChanged,
                               MaxRetriesChanged, SearchChanged, SubprotocolChanged, ClearLog, ConnectTimeoutChanged,
                               PingIntervalChanged, ToggleSkipVerify, ToggleTls, ToggleOptions, SelectEntry,
                               CopyPayload, ResendText, EntryFormatted>;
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

// One event of session `connection_number`; events of another session are
// dropped.
WsPanelEffects handle_websocket_event(WebSocketState& state, WsConnectionSlot& slot, std::uint64_t connection_number,
                                      WsEvent event);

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

}  // namespace corvane_client::ui::app::websocket
