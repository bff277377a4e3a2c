// The WebSocket panel's handler on plain state: edits, connect and
// disconnect, sends, session events, session ends and reconnects.
#include "ui/app/websocket_panel.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "protocols/websocket_frames.hpp"

namespace corvane_client::ui::app::websocket {

CORVANE_DEFINE_VALUE_MEMBERS(WebSocketMessage);

using namespace protocols::websocket;
namespace asio = boost::asio;

static constexpr std::string_view kLogTarget = "corvane_client::ui::app::websocket_panel";

namespace {

// Stands where a private key would have been written.
constexpr std::string_view kRedactedMarker = "__redacted__";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

template <class T>
void set_if_parsed(T& field, std::optional<T> parsed) {
    if (parsed) field = *parsed;
}

std::string unix_millis_text() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms < 0 ? "0" : std::to_string(ms);
}

void reset_statistics(WebSocketState& s) {
    s.sent_count = 0;
    s.received_count = 0;
    s.sent_bytes = 0;
    s.received_bytes = 0;
}

// The panel's sent frames, counted and logged the same way everywhere.
void note_sent_text(WebSocketState& s, const std::string& text) {
    s.sent_count = saturating_add(s.sent_count, 1);
    s.sent_bytes = saturating_add(s.sent_bytes, text.size());
    s.last_sent_text = text;
    push_ws_log_entry(s, ws_message_sent_text(text));
}

WsPanelEffects send_text(WebSocketState& s, const std::string& text, std::string_view operation, bool clear_input) {
    WsPanelEffects fx;
    if (!s.sender || text.empty()) return fx;
    const WsCommandSender sender = *s.sender;
    if (auto r = ws_send_text(sender, text); !r) {
        fx.error_notification = report_websocket_failure(s, operation, r.error());
        return fx;
    }
    note_sent_text(s, text);
    if (clear_input) s.message_input.clear();
    return fx;
}

WsPanelEffects send_binary(WebSocketState& s, const std::string& hex) {
    WsPanelEffects fx;
    if (!s.sender || text::is_blank(hex)) return fx;
    auto bytes = parse_hex_input(hex);
    if (!bytes) {
        fx.error_notification = bytes.error().to_string();
        return fx;
    }
    const std::uint64_t size = bytes->size();
    std::string shown = format_hex_bytes(*bytes);
    const WsCommandSender sender = *s.sender;
    if (auto r = ws_send_binary(sender, std::move(*bytes)); !r) {
        fx.error_notification = report_websocket_failure(s, "send binary", r.error());
        return fx;
    }
    s.sent_count = saturating_add(s.sent_count, 1);
    s.sent_bytes = saturating_add(s.sent_bytes, size);
    push_ws_log_entry(s, ws_message_sent_binary(std::move(shown)));
    s.hex_input.clear();
    return fx;
}

WsPanelEffects send_ping(WebSocketState& s) {
    WsPanelEffects fx;
    if (!s.sender) return fx;
    std::string payload = unix_millis_text();
    const WsCommandSender sender = *s.sender;
    if (auto r = ws_send_ping(sender, payload); !r) {
        fx.error_notification = report_websocket_failure(s, "send ping", r.error());
        return fx;
    }
    s.sent_count = saturating_add(s.sent_count, 1);
    s.sent_bytes = saturating_add(s.sent_bytes, payload.size());
    push_ws_log_entry(s, ws_message_sent_ping(std::move(payload)));
    return fx;
}

WsPanelEffects send_close(WebSocketState& s, const std::string& text) {
    WsPanelEffects fx;
    if (!s.sender) return fx;
    const std::string reason = text.empty() ? "Goodbye" : text;
    const WsCommandSender sender = *s.sender;
    if (auto r = ws_send_close(sender, reason); !r) {
        fx.error_notification = report_websocket_failure(s, "send close", r.error());
        return fx;
    }
    push_ws_log_entry(s, ws_message_sent_close("Close sent: " + reason));
    s.status.value = WsConnectionStatus::Disconnecting{};
    return fx;
}

WsPanelEffects connect(WebSocketState& s) {
    WsPanelEffects fx;
    if (s.url.empty()) {
        s.status.value = WsConnectionStatus::Error{"URL is required"};
        return fx;
    }
    fx.connect = ws_connect_options(s);
    s.status.value = WsConnectionStatus::Connecting{};
    s.reconnect_attempts = 0;
    reset_statistics(s);
    s.connected_at.reset();
    return fx;
}

void release_session(WebSocketState& s, WsConnectionSlot& slot) {
    ws_close_connection(slot);
    slot.commands.reset();
    slot.events.reset();
    s.sender.reset();
}

void disconnect(WebSocketState& s, WsConnectionSlot& slot) {
    LOG_INFO("Disconnecting WebSocket");
    release_session(s, slot);
    s.status.value = WsConnectionStatus::Disconnected{};
    s.reconnect_attempts = 0;
}

void take_and_abort(WsSlotPtr<WsTaskHandle>& task_slot) {
    if (!task_slot) return;
    std::optional<WsTaskHandle> handle;
    {
        std::lock_guard lock(task_slot->mutex);
        handle.swap(task_slot->value);
    }
    if (handle && !handle->finished()) handle->abort();
    task_slot.reset();
}

template <class T>
WsSlotPtr<T> make_slot(std::optional<T> value) {
    auto slot = std::make_shared<WsSharedSlot<T>>();
    slot->value = std::move(value);
    return slot;
}

// Expands the entry of `key` and formats its body: at once when that is
// small, else through the job returned (the view shows a placeholder
// meanwhile). An entry no longer in the log gets no body.
std::optional<WsFormatJob> expand_entry(WebSocketState& s, WsLogEntryKey key) {
    s.selected_entry = key;
    s.expanded_body.reset();
    const auto found = std::find_if(s.messages.begin(), s.messages.end(), [&](const WsMessage& entry) {
        return ws_log_entry_key_eq(ws_log_entry_key(entry), key);
    });
    if (found == s.messages.end()) return std::nullopt;
    const std::uint64_t job = ++s.format_jobs;
    s.expanded_body = WsExpandedBody{std::move(key), job, std::nullopt};
    if (view_text::formats_inline(found->data.size())) {
        s.expanded_body->shown = ws_entry_expanded_body(*found);
        return std::nullopt;
    }
    return WsFormatJob{job, *found};
}

}  // namespace

std::string_view ws_composer_kind_label(WsComposerKind kind) {
    switch (kind) {
        case WsComposerKind::Text: return "Text";
        case WsComposerKind::Binary: return "Binary";
        case WsComposerKind::Close: return "Close";
    }
    return "Text";
}

std::string_view ws_frame_filter_label(WsFrameFilter filter) {
    switch (filter) {
        case WsFrameFilter::AllTypes: return "All types";
        case WsFrameFilter::Text: return "Text";
        case WsFrameFilter::Binary: return "Binary";
        case WsFrameFilter::Ping: return "Ping";
        case WsFrameFilter::Pong: return "Pong";
        case WsFrameFilter::Close: return "Close";
    }
    return "All types";
}

bool ws_log_entry_key_eq(const WsLogEntryKey& a, const WsLogEntryKey& b) {
    return a.id == b.id && a.timestamp == b.timestamp && a.direction == b.direction;
}

WsLogEntryKey ws_log_entry_key(const WsMessage& m) { return WsLogEntryKey{m.timestamp, m.id, m.direction}; }

// ---- the slot -------------------------------------------------------------------------

WsConnectionParts ws_connection_parts(WsSession session) {
    WsConnectionParts p;
    p.commands = std::move(session.commands);
    p.events = make_slot<WsEventReceiver>(std::move(session.events));
    p.stop = std::move(session.stop);
    p.writer_task = make_slot<WsTaskHandle>(std::move(session.writer_task));
    p.reader_task = make_slot<WsTaskHandle>(std::move(session.reader_task));
    p.ping_task = make_slot<WsTaskHandle>(std::move(session.ping_task));
    return p;
}

bool ws_event_is_current(const WsConnectionSlot& slot, std::uint64_t connection_number) {
    return slot.events != nullptr && connection_number == slot.connection_number;
}

asio::awaitable<std::optional<WsEvent>> next_ws_slot_event(WsSlotPtr<WsEventReceiver> events) {
    if (!events) co_return std::nullopt;
    std::optional<WsEventReceiver> receiver;
    {
        std::lock_guard lock(events->mutex);
        receiver.swap(events->value);
    }
    if (!receiver) co_return std::nullopt;
    auto event = co_await receiver->receive();
    if (!event) co_return std::nullopt;  // ended: the receiver is released
    {
        std::lock_guard lock(events->mutex);
        events->value = std::move(receiver);
    }
    co_return event;
}

void ws_abort_session_tasks(WsConnectionSlot& slot) {
    take_and_abort(slot.writer_task);
    take_and_abort(slot.reader_task);
    take_and_abort(slot.ping_task);
}

void ws_close_connection(WsConnectionSlot& slot) {
    if (slot.stop) {
        slot.stop->send();  // nothing happens when the writer has ended
        slot.stop.reset();
    }
    ws_abort_session_tasks(slot);
}

// ---- handler ----------------------------------------------------------------------------

void push_ws_log_entry(WebSocketState& state, WsMessage message) {
    state.messages.push_back(std::move(message));
    if (state.messages.size() > state.max_log_entries) {
        const auto excess = state.messages.size() - static_cast<std::size_t>(state.max_log_entries);
        state.messages.erase(state.messages.begin(), state.messages.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

WsConnectOptions ws_connect_options(const WebSocketState& s) {
    WsConnectOptions o;
    o.url = s.url;
    o.headers = s.headers;
    if (!s.subprotocol.empty()) o.subprotocol = s.subprotocol;
    o.config.connect_timeout_ms = s.connect_timeout_ms;
    o.config.ping_interval_ms = s.ping_interval_ms;
    o.config.tls = WsTlsConfig{s.skip_verify, s.ca_cert_pem, s.client_cert_pem, s.client_key_pem};
    return o;
}

std::string report_websocket_failure(WebSocketState& state, std::string_view operation, const AppError& error) {
    const std::string cause = error.to_string();
    LOG_ERROR("WebSocket {} failed: {}", operation, cause);
    state.status.value = WsConnectionStatus::Error{cause};
    return fmt::format("WebSocket {} failed: {}", operation, cause);
}

void send_ws_composer_text(WebSocketState& state) {
    if (!state.sender || state.message_input.empty() || !state.status.is<WsConnectionStatus::Connected>()) return;
    const WsCommandSender sender = *state.sender;
    if (auto r = ws_send_text(sender, state.message_input); !r) {
        const std::string cause = r.error().to_string();
        LOG_ERROR("WebSocket send failed: {}", cause);
        state.status.value = WsConnectionStatus::Error{cause};
        return;
    }
    note_sent_text(state, state.message_input);
    state.message_input.clear();
}

WsPanelEffects handle_websocket_message(WebSocketState& s, WsConnectionSlot& slot, WebSocketMessage message) {
    using M = WebSocketMessage;
    WsPanelEffects fx;
    std::visit(
        [&](auto&& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, M::UrlChanged>) {
                s.url = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::HeaderNameChanged>) {
                s.new_header_name = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::HeaderValueChanged>) {
                s.new_header_value = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::SubprotocolChanged>) {
                s.subprotocol = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::MessageInputChanged>) {
                s.message_input = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::HexInputChanged>) {
                s.hex_input = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::CloseReasonChanged>) {
                s.close_reason = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::SearchChanged>) {
                s.search = std::move(m.text);
            } else if constexpr (std::is_same_v<T, M::FrameFilterSelected>) {
                s.frame_filter = m.filter;
            } else if constexpr (std::is_same_v<T, M::ComposerKindSelected>) {
                s.composer_kind = m.kind;
            } else if constexpr (std::is_same_v<T, M::ToggleHeaders>) {
                s.show_headers = !s.show_headers;
            } else if constexpr (std::is_same_v<T, M::ToggleOptions>) {
                s.show_options = !s.show_options;
            } else if constexpr (std::is_same_v<T, M::ToggleTls>) {
                s.show_tls = !s.show_tls;
            } else if constexpr (std::is_same_v<T, M::ToggleSkipVerify>) {
                s.skip_verify = !s.skip_verify;
            } else if constexpr (std::is_same_v<T, M::ClearLog>) {
                s.messages.clear();
                s.expanded_body.reset();
            } else if constexpr (std::is_same_v<T, M::ConnectTimeoutChanged>) {
                set_if_parsed(s.connect_timeout_ms, parse_unsigned_u64(m.text));
            } else if constexpr (std::is_same_v<T, M::PingIntervalChanged>) {
                set_if_parsed(s.ping_interval_ms, parse_unsigned_u64(m.text));
            } else if constexpr (std::is_same_v<T, M::RetryDelayChanged>) {
                set_if_parsed(s.retry_delay_ms, parse_unsigned_u64(m.text));
            } else if constexpr (std::is_same_v<T, M::MaxRetriesChanged>) {
                set_if_parsed(s.max_retries, parse_unsigned_u32(m.text));
            } else if constexpr (std::is_same_v<T, M::ToggleAutoReconnect>) {
                s.auto_reconnect = !s.auto_reconnect;
                if (s.auto_reconnect) {
                    LOG_INFO("WebSocket auto-reconnect enabled");
                } else {
                    LOG_INFO("WebSocket auto-reconnect disabled");
                }
            } else if constexpr (std::is_same_v<T, M::AddHeader>) {
                if (!s.new_header_name.empty()) {
                    s.headers.emplace_back(std::move(s.new_header_name), std::move(s.new_header_value));
                    s.new_header_name.clear();
                    s.new_header_value.clear();
                }
            } else if constexpr (std::is_same_v<T, M::RemoveHeader>) {
                if (m.index < s.headers.size()) s.headers.erase(s.headers.begin() + static_cast<std::ptrdiff_t>(m.index));
            } else if constexpr (std::is_same_v<T, M::Connect>) {
                fx = connect(s);
            } else if constexpr (std::is_same_v<T, M::Disconnect>) {
                disconnect(s, slot);
            } else if constexpr (std::is_same_v<T, M::ConnectFailed>) {
                fx = apply_websocket_session_event(s, slot, m.text);
            } else if constexpr (std::is_same_v<T, M::SendText>) {
                fx = send_text(s, m.text, "send", true);
            } else if constexpr (std::is_same_v<T, M::ResendText>) {
                if (s.status.is<WsConnectionStatus::Connected>()) fx = send_text(s, m.text, "re-send", false);
            } else if constexpr (std::is_same_v<T, M::SendBinary>) {
                fx = send_binary(s, m.text);
            } else if constexpr (std::is_same_v<T, M::SendPing>) {
                fx = send_ping(s);
            } else if constexpr (std::is_same_v<T, M::SendClose>) {
                fx = send_close(s, m.text);
            } else if constexpr (std::is_same_v<T, M::SelectEntry>) {
                if (s.selected_entry && ws_log_entry_key_eq(*s.selected_entry, m.key)) {
                    s.selected_entry.reset();
                    s.expanded_body.reset();
                } else {
                    fx.format_entry = expand_entry(s, std::move(m.key));
                }
            } else if constexpr (std::is_same_v<T, M::EntryFormatted>) {
                if (s.expanded_body && s.expanded_body->job == m.job && m.shown) s.expanded_body->shown = *m.shown;
            } else if constexpr (std::is_same_v<T, M::CopyPayload>) {
                fx.clipboard_text = std::move(m.text);
            }
        },
        message.value);
    return fx;
}

// ---- session results --------------------------------------------------------------------

void mark_websocket_connected(WebSocketState& state, WsConnectionSlot& slot, WsConnectionParts parts) {
    ws_abort_session_tasks(slot);
    state.sender = parts.commands;
    slot.commands = std::move(parts.commands);
    slot.events = std::move(parts.events);
    slot.stop = std::move(parts.stop);
    slot.writer_task = std::move(parts.writer_task);
    slot.reader_task = std::move(parts.reader_task);
    slot.ping_task = std::move(parts.ping_task);
    ++slot.connection_number;
    state.status.value = WsConnectionStatus::Connected{};
    state.reconnect_attempts = 0;
    state.connected_at = std::chrono::steady_clock::now();
    LOG_INFO("WebSocket connection established");
}

WsPanelEffects handle_websocket_event(WebSocketState& state, WsConnectionSlot& slot, std::uint64_t connection_number,
                                      WsEvent event) {
    if (!ws_event_is_current(slot, connection_number)) {
        LOG_DEBUG("Dropped an event of WebSocket connection {} (current: {})", connection_number, slot.connection_number);
        return {};
    }
    WsPanelEffects fx;
    std::visit(
        [&](auto&& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, WsEvent::Message>) {
                if (e.message.direction == kWsReceived) {
                    state.received_count = saturating_add(state.received_count, 1);
                    state.received_bytes = saturating_add(state.received_bytes, ws_message_payload_size(e.message));
                }
                push_ws_log_entry(state, std::move(e.message));
            } else if constexpr (std::is_same_v<T, WsEvent::Dropped>) {
                state.dropped_count = saturating_add(state.dropped_count, e.count);
            } else {
                fx = apply_websocket_session_event(state, slot, e.reason);
            }
        },
        event.value);
    return fx;
}

std::string ws_connection_json(const WebSocketState& s) {
    auto optional_text = [](const std::optional<std::string>& t) { return t ? nlohmann::json(*t) : nlohmann::json(); };
    nlohmann::json tls = nlohmann::json::object();
    tls["ca_cert_pem"] = optional_text(s.ca_cert_pem);
    tls["client_cert_pem"] = optional_text(s.client_cert_pem);
    // A private key is never written to the history.
    tls["client_key_pem"] = s.client_key_pem ? nlohmann::json(kRedactedMarker) : nlohmann::json();
    tls["skip_verify"] = s.skip_verify;
    nlohmann::json config = nlohmann::json::object();
    config["connect_timeout_ms"] = s.connect_timeout_ms;
    config["ping_interval_ms"] = s.ping_interval_ms;
    config["tls"] = std::move(tls);
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : s.headers) headers.push_back(nlohmann::json::array({name, value}));
    nlohmann::json j = nlohmann::json::object();
    j["config"] = std::move(config);
    j["headers"] = std::move(headers);
    j["subprotocol"] = s.subprotocol;
    j["url"] = s.url;
    return compact_json_text(j);
}

std::string ws_messages_json(const std::vector<WsMessage>& messages) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& m : messages) list.push_back(ws_message_json(m));
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

WsPanelEffects apply_websocket_session_event(WebSocketState& state, WsConnectionSlot& slot, std::string_view reason) {
    WsPanelEffects fx;
    const bool error_reason = !reason.empty() && reason != kWsConnectionClosed;
    const WsConnectionStatus at_entry = state.status;
    const bool established =
        at_entry.is<WsConnectionStatus::Connected>() || at_entry.is<WsConnectionStatus::Disconnecting>();

    if (!state.messages.empty()) {
        WsHistoryRecord record;
        record.url = state.url;
        record.status = established ? 1 : 0;
        if (state.connected_at) {
            const auto elapsed = std::chrono::steady_clock::now() - *state.connected_at;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
            record.duration_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
        }
        record.request_data = ws_connection_json(state);
        record.response_data = ws_messages_json(state.messages);
        fx.save_history = std::move(record);
    }

    release_session(state, slot);

    if (at_entry.is<WsConnectionStatus::Disconnecting>()) {
        state.status.value = WsConnectionStatus::Disconnected{};
        state.reconnect_attempts = 0;
    } else if (state.auto_reconnect && state.reconnect_attempts < state.max_retries) {
        ++state.reconnect_attempts;
        LOG_INFO("Auto-reconnect {}/{} in {}ms", state.reconnect_attempts, state.max_retries, state.retry_delay_ms);
        state.status.value = WsConnectionStatus::Connecting{};
        fx.connect = ws_connect_options(state);
        fx.connect_delay_ms = state.retry_delay_ms;
    } else if (error_reason) {
        LOG_WARN("WebSocket disconnected: {}", reason);
        state.status.value = WsConnectionStatus::Error{std::string(reason)};
    } else {
        state.status.value = WsConnectionStatus::Disconnected{};
    }
    return fx;
}

// ---- connect tasks ----------------------------------------------------------------------

asio::awaitable<WsConnectOutcome> websocket_connect_task(WsConnectOptions options, asio::any_io_executor executor) {
    auto session = co_await connect_websocket(options, executor);
    if (!session) {
        LOG_ERROR("WebSocket connection failed: {}", session.error().to_string());
        co_return unexpected(session.error().to_string());
    }
    co_return ws_connection_parts(std::move(*session));
}

asio::awaitable<WsConnectOutcome> websocket_reconnect_task(WsConnectOptions options, std::uint64_t delay_ms,
                                                           asio::any_io_executor executor) {
    asio::steady_timer timer(executor);
    constexpr std::uint64_t kMaxDelay = 100ull * 365 * 24 * 3600 * 1000;
    timer.expires_after(std::chrono::milliseconds(std::min(delay_ms, kMaxDelay)));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto session = co_await connect_websocket(options, executor);
    if (!session) {
        LOG_ERROR("WebSocket reconnection failed: {}", session.error().to_string());
        co_return unexpected(session.error().to_string());
    }
    co_return ws_connection_parts(std::move(*session));
}

// ---- the expanded body ----------------------------------------------------------------

view_text::Shown ws_entry_expanded_body(const WsMessage& entry) {
    namespace ws = protocols::websocket;
    switch (entry.message_type) {
        case ws::WsMessageType::Text: return view_text::pretty_json(entry.data);
        case ws::WsMessageType::Binary: {
            // Four bytes of text for each byte shown (three of dump, one of
            // the UTF-8 part) and room for the head line keep the body
            // within the bound.
            constexpr std::size_t kShownBytes = (view_text::kShownLimit - 64) / 4;
            std::string head;
            std::size_t total = 0;
            bool readable = true;
            std::string_view pieces = entry.data;
            while (auto b = ws::next_hex_token_byte(pieces)) {
                const auto u = *b;
                readable = readable && ((u >= 33 && u <= 126) || u == '\t' || u == '\n' || u == '\f' || u == '\r' || u == ' ');
                if (total++ < kShownBytes) head.push_back(static_cast<char>(u));
            }
            std::string dump;
            dump.reserve(head.size() * 3);
            for (std::size_t i = 0; i < head.size(); ++i) {
                if (i > 0) dump += i % 16 == 0 ? '\n' : ' ';
                dump += fmt::format("{:02X}", static_cast<unsigned char>(head[i]));
            }
            view_text::Shown out;
            out.text = fmt::format("Hex ({} bytes):\n{}{}", total, dump, readable ? "\n\nUTF-8: " + head : "");
            if (head.size() < total) out.note = view_text::size_note(head.size(), total);
            return out;
        }
        case ws::WsMessageType::Ping:
        case ws::WsMessageType::Pong:
        case ws::WsMessageType::Close: break;
    }
    return view_text::as_received(entry.data);
}

}  // namespace corvane_client::ui::app::websocket
