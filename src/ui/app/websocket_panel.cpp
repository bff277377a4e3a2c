// The WebSocket panel's handler on plain state: edits, connect and
// disconnect, sends, session events, session ends and reconnects.
#include "ui/app/websocket_panel.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "protocols/websocket_frames.hpp"
#include "services/request_execution.hpp"
#include "services/response_preparation.hpp"

namespace corvane_client::ui::app {

// Runs a WebSocket panel by changing plain state and returning effects, such as connect options, a
// notification or a history record, for the caller to carry out. A connect effect becomes options
// for a connect task, whose resulting parts are installed in the connection slot under a new
// connection number. From there the session's events are gathered into bounded batches, forwarded,
// checked against that number and applied to the log and counters. When a session ends, its
// history record is taken before the status changes, and the end may turn into a delayed
// reconnect. The log, its match flags and the match count change together, because the list view
// relies on equal positions.
CORVANE_DEFINE_VALUE_MEMBERS(WebSocketMessage);

using namespace protocols::websocket;
namespace asio = boost::asio;

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

namespace {

// Stands where a private key would have been written.
constexpr std::string_view kRedactedMarker = "__redacted__";

// Tests against max - b, which cannot wrap, before adding. With a = max - 1 and b = 3 the plain
// sum would wrap to 1; here the result stays at max, so a counter never appears to start over.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Text that does not parse, such as a half-typed or emptied number field, leaves the last good
// value in place instead of setting zero.
template <class T>
void set_if_parsed(T& field, std::optional<T> parsed) {
    if (parsed) field = *parsed;
}

std::string unix_millis_text() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // A system clock set before the epoch gives a negative count, which is sent as "0".
    return ms < 0 ? "0" : std::to_string(ms);
}

// Runs when the user connects and not on an automatic reconnect, so the counters carry on across
// retries.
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

// Does nothing, quietly, without a sender or with empty text. The caller passes clear_input as
// false for a re-send, so that a draft in the composer survives it.
WsPanelEffects send_text(WebSocketState& s, const std::string& text, std::string_view operation, bool clear_input) {
    WsPanelEffects fx;
    if (!s.sender || text.empty()) return fx;
    const WsCommandSender sender = *s.sender;
    if (auto r = ws_send_text(sender, text); !r) {
        fx.error_notification = report_websocket_failure(s, operation, r.error());
        return fx;
    }
    // Counting and logging wait until the send was accepted, so a failed send leaves the counters,
    // the log and the typed text as they were.
    note_sent_text(s, text);
    if (clear_input) s.message_input.clear();
    return fx;
}

WsPanelEffects send_binary(WebSocketState& s, const std::string& hex) {
    WsPanelEffects fx;
    if (!s.sender || text::is_blank(hex)) return fx;
    auto bytes = parse_hex_input(hex);
    // A typing mistake in the hex is not a connection failure: the status stays as it is and the
    // input is kept for correction, with the parse error going out as a notification.
    if (!bytes) {
        fx.error_notification = bytes.error().to_string();
        return fx;
    }
    // The size and the text for the log are taken now, because the send below moves the bytes
    // away.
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

// The payload is the current time in milliseconds. A ping counts among the sent frames and bytes
// but leaves last_sent_text alone, as that belongs to text frames.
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

// Asks the peer to close and leaves the session in place: the sender and the slot are released
// later, when the session's end is applied. An empty reason is sent as "Goodbye". Close frames are
// logged but not counted in the statistics.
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
    // This status is what tells apply_websocket_session_event that the end was asked for, so it
    // settles as disconnected instead of starting an automatic reconnect.
    s.status.value = WsConnectionStatus::Disconnecting{};
    return fx;
}

// Any one remaining handle is enough. The status is not consulted, because a failed send sets an
// error status while the session's handles are still held.
bool session_is_live(const WebSocketState& s, const WsConnectionSlot& slot) {
    return s.sender || slot.commands || slot.events || slot.stop;
}

// Declared ahead of its definition because connect has to save a live session.
std::optional<WsHistoryRecord> session_record(const WebSocketState& state);

// Only prepares the attempt; the returned options are what the caller connects with. The old
// session's record must be taken first, since it reads session_start, the status and connected_at,
// all of which are overwritten further down.
WsPanelEffects connect(WebSocketState& s, WsConnectionSlot& slot) {
    WsPanelEffects fx;
    if (s.url.empty()) {
        s.status.value = WsConnectionStatus::Error{"URL is required"};
        return fx;
    }
    // The new session's row holds only the frames logged from here: a
    // session still live (one whose send failed) is saved now, and left to
    // the new connection to abort.
    if (session_is_live(s, slot)) fx.save_history = session_record(s);
    // Marks the end of the present log as the new session's start. With 12 entries logged, the
    // next frame gets position 12 and the earlier ones stay visible without belonging to the new
    // session.
    s.session_start = s.messages.size();
    fx.connect = ws_connect_options(s);
    s.status.value = WsConnectionStatus::Connecting{};
    s.reconnect_attempts = 0;
    reset_statistics(s);
    s.connected_at.reset();
    return fx;
}

// Ends the connection but leaves the status, the log and the connection number to the caller.
// Clearing the events slot also makes ws_event_is_current refuse batches that were already on
// their way.
void release_session(WebSocketState& s, WsConnectionSlot& slot) {
    ws_close_connection(slot);
    slot.commands.reset();
    slot.events.reset();
    s.sender.reset();
}

WsPanelEffects disconnect(WebSocketState& s, WsConnectionSlot& slot) {
    LOG_INFO("Disconnecting WebSocket");
    WsPanelEffects fx;
    // The record has to be built before the next line, because it derives from the status whether
    // the connection was established. With no live session there is no record, and the panel
    // simply becomes disconnected.
    fx.save_history = finish_live_ws_session(s, slot);
    s.status.value = WsConnectionStatus::Disconnected{};
    s.reconnect_attempts = 0;
    return fx;
}

// Takes the handle out of the shared slot, so another holder of the same slot finds it empty. A
// null slot is skipped, which allows repeated calls.
void take_and_abort(WsSlotPtr<WsTaskHandle>& task_slot) {
    if (!task_slot) return;
    std::optional<WsTaskHandle> handle;
    {
        std::lock_guard lock(task_slot->mutex);
        // Swapping under the lock and aborting after it keeps the mutex from being held while the
        // task is stopped.
        handle.swap(task_slot->value);
    }
    if (handle && !handle->finished()) handle->abort();
    task_slot.reset();
}

// The slot is created even when the value is empty, so a non-null pointer does not prove that
// there is something inside; users check both.
template <class T>
WsSlotPtr<T> make_slot(std::optional<T> value) {
    auto slot = std::make_shared<WsSharedSlot<T>>();
    slot->value = std::move(value);
    return slot;
}

// ---- the log and its match flags ----------------------------------------------------------

bool flags_line_up(const WebSocketState& s) { return s.log_matches.size() == s.messages.size(); }

// Rebuilds the flags and their count in one full pass over the log. It is needed whenever the
// search or the filter changes, since every stored flag depends on both.
void rematch_log(WebSocketState& s) {
    const std::string search = ws_prepare_search(s.search);
    s.log_matches.assign(s.messages.size(), 0);
    s.log_match_count = 0;
    for (std::size_t i = 0; i < s.messages.size(); ++i) {
        const bool match = ws_log_entry_matches(s.messages[i], s.frame_filter, search);
        s.log_matches[i] = match ? 1 : 0;
        s.log_match_count += match ? 1 : 0;
    }
}

// Appends without trimming; `search` is the prepared search text.
void append_log_entry(WebSocketState& s, WsMessage message, std::string_view search) {
    // The flags are rebuilt before the new entry is added. Adding a flag to a list of another
    // length would attach it to the wrong message.
    if (!flags_line_up(s)) rematch_log(s);
    // Matched before the message is moved into the log.
    const bool match = ws_log_entry_matches(message, s.frame_filter, search);
    s.messages.push_back(std::move(message));
    s.log_matches.push_back(match ? 1 : 0);
    s.log_match_count += match ? 1 : 0;
}

// The oldest entries beyond the limit removed, with their flags.
void trim_log(WebSocketState& s) {
    // Appending and trimming are separate steps so that a batch can add all its entries and pay
    // for one erase at the front.
    if (s.messages.size() <= s.max_log_entries) return;
    const auto excess = static_cast<std::ptrdiff_t>(s.messages.size() - static_cast<std::size_t>(s.max_log_entries));
    // The count gives up the matches among the removed entries while their flags can still be
    // read.
    for (auto it = s.log_matches.begin(); it != s.log_matches.begin() + excess; ++it) s.log_match_count -= *it ? 1 : 0;
    s.log_matches.erase(s.log_matches.begin(), s.log_matches.begin() + excess);
    s.messages.erase(s.messages.begin(), s.messages.begin() + excess);
    // The session's start moves with the entries. With a limit of 5, 8 entries and a start of 6,
    // three are removed and the start becomes 3. A start of 2 would become 0, meaning the
    // session's own first entry is gone too.
    s.session_start -= std::min(s.session_start, static_cast<std::size_t>(excess));
}

// The list follows the newest entry again.
void follow_newest(WebSocketState& s) {
    s.log_follow = true;
    s.log_anchor.reset();
}

// An anchor whose entry left the log (or no longer matches) lets go.
void check_anchor(WebSocketState& s) {
    if (s.log_follow) return;
    if (!s.log_anchor) return follow_newest(s);
    // Searches from the newest end and compares the id first, as the cheaper test. The newest
    // entry with that id decides: if its full key differs, or its flag says it is filtered out,
    // the list goes back to following.
    for (std::size_t i = s.messages.size(); i-- > 0;) {
        if (s.messages[i].id != s.log_anchor->id) continue;
        if (ws_log_entry_key_eq(ws_log_entry_key(s.messages[i]), *s.log_anchor) &&
            (!flags_line_up(s) || s.log_matches[i]))
            return;
        break;
    }
    follow_newest(s);
}

// The list's foot counts as reached this close to it.
constexpr float kLogFootSlack = 24;

// Decides whether the list follows new entries or stays where the user scrolled. The offset and
// the viewport height are stored in either case, for the next comparison.
void log_scrolled(WebSocketState& s, const WebSocketMessage::LogScrolled& m) {
    const bool moved = m.offset != s.log_scroll_offset;
    s.log_scroll_offset = m.offset;
    s.log_viewport_height = m.viewport_height;
    // Only a move of the offset is the user's: content that grows under an
    // unmoved offset (new entries) leaves the choice as it was.
    if (!moved) return;
    // With content 1000 high and a viewport of 400, an offset of 580 gives 980, which reaches the
    // threshold of 976 and resumes following. An offset of 570 gives 970 and does not.
    if (m.offset + m.viewport_height >= m.content_height - kLogFootSlack) return follow_newest(s);
    // A list already held by an anchor keeps it while the user scrolls further, so the listed
    // entries do not shift under the scrolling.
    if (!s.log_follow) return;
    const auto listed = ws_listed_entries(s);
    if (listed.entries.empty()) return;
    s.log_follow = false;
    // The newest entry listed at this moment becomes the end of the list, so later arrivals do not
    // push away what the user is reading. The pointer is used before anything changes the log.
    s.log_anchor = ws_log_entry_key(*listed.entries.back());
}

// The session's history record, when it logged anything: the entries
// from the session's start on.
std::optional<WsHistoryRecord> session_record(const WebSocketState& state) {
    // Clamped so that a start beyond the log counts as nothing logged instead of forming an
    // invalid range.
    const std::size_t start = std::min(state.session_start, state.messages.size());
    if (start == state.messages.size()) return std::nullopt;
    // Judged by the status at the time of the call, so callers take the record before they change
    // it. Disconnecting counts as well, because that status follows a close sent on a session.
    const bool established =
        state.status.is<WsConnectionStatus::Connected>() || state.status.is<WsConnectionStatus::Disconnecting>();
    WsHistoryRecord record;
    record.url = state.url;
    record.status = established ? 1 : 0;
    // Without a connection time the duration stays unset, which differs from a session that lasted
    // zero milliseconds.
    if (state.connected_at) {
        const auto elapsed = std::chrono::steady_clock::now() - *state.connected_at;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        record.duration_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    }
    record.request_data = ws_connection_json(state);
    record.messages.assign(state.messages.begin() + static_cast<std::ptrdiff_t>(start), state.messages.end());
    // The record carries its own list of secrets, so its texts can be scrubbed later without the
    // panel's state.
    record.secrets = state.log_secrets;
    return record;
}

// A logged frame as the history keeps it: scrubbed as a response body is.
std::string history_entry_data(const WsMessage& entry, std::span<const std::string> secrets) {
    if (entry.message_type == WsMessageType::Binary) {
        // Binary frames are logged as hex text, in which a secret's characters could not be found.
        // The bytes are therefore rebuilt, passed to the scrub as base64 and turned back into hex.
        // If the scrubbed text does not decode, an empty string is stored instead of the original.
        // Hex that does not parse is scrubbed as text.
        if (auto bytes = parse_hex_input(entry.data)) {
            const std::string raw(bytes->begin(), bytes->end());
            const std::string scrubbed = services::sanitize_history_body(base64::encode(raw), true, "", secrets);
            const auto back = base64::decode(scrubbed);
            return back ? format_hex_bytes(*back) : std::string();
        }
    }
    return services::sanitize_history_body(entry.data, false, "", secrets);
}

// Expands the entry of `key` and formats its body: at once when that is
// small, else through the job returned (the view shows a placeholder
// meanwhile). An entry no longer in the log gets no body.
std::optional<WsFormatJob> expand_entry(WebSocketState& s, WsLogEntryKey key) {
    // The selection is set even when the entry has left the log; the view then has a selected key
    // without a body.
    s.selected_entry = key;
    s.expanded_body.reset();
    const auto found = std::find_if(s.messages.begin(), s.messages.end(), [&](const WsMessage& entry) {
        return ws_log_entry_key_eq(ws_log_entry_key(entry), key);
    });
    if (found == s.messages.end()) return std::nullopt;
    // Each expansion gets a new number, including those formatted at once. A result still under
    // way for an earlier entry then carries an old number and is ignored when it arrives.
    const std::uint64_t job = ++s.format_jobs;
    // The key is moved only here, after the search above has finished using it.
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
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new kind has no label.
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

// All three fields must agree; an equal id alone does not make two entries the same.
bool ws_log_entry_key_eq(const WsLogEntryKey& a, const WsLogEntryKey& b) {
    return a.id == b.id && a.timestamp == b.timestamp && a.direction == b.direction;
}

WsLogEntryKey ws_log_entry_key(const WsMessage& m) { return WsLogEntryKey{m.timestamp, m.id, m.direction}; }

// ---- the slot -------------------------------------------------------------------------

WsConnectionParts ws_connection_parts(WsSession session) {
    // The receiver and the task handles go into shared slots, because coroutines and the panel
    // hold them at the same time and either may take the value out. The command sender and the
    // stop signal are moved over directly.
    WsConnectionParts p;
    p.commands = std::move(session.commands);
    p.events = make_slot<WsEventReceiver>(std::move(session.events));
    p.stop = std::move(session.stop);
    p.writer_task = make_slot<WsTaskHandle>(std::move(session.writer_task));
    p.reader_task = make_slot<WsTaskHandle>(std::move(session.reader_task));
    p.ping_task = make_slot<WsTaskHandle>(std::move(session.ping_task));
    return p;
}

// The number alone is not enough: releasing a session leaves it unchanged, so a late batch would
// still match. The null events slot is what marks that session as gone.
bool ws_event_is_current(const WsConnectionSlot& slot, std::uint64_t connection_number) {
    return slot.events != nullptr && connection_number == slot.connection_number;
}

// Waits until at least one event is ready, then drains everything available into a single batch.
// An empty result means that the stream has ended or that there was no receiver to take.
asio::awaitable<std::optional<WsEventBatch>> next_ws_slot_events(WsSlotPtr<WsEventReceiver> events, std::size_t keep) {
    if (!events) co_return std::nullopt;
    std::optional<WsEventReceiver> receiver;
    {
        std::lock_guard lock(events->mutex);
        // The receiver leaves the slot for the whole wait, so the lock is not held across a
        // suspension. A second caller finds the slot empty in the meantime and gets nothing, which
        // leaves one reader at a time.
        receiver.swap(events->value);
    }
    if (!receiver) co_return std::nullopt;
    WsEventBatch batch;
    for (;;) {
        while (auto e = receiver->try_receive()) batch.add(std::move(*e), keep);
        // Events that came before the end are handed out first. The next call then finds an ended
        // receiver with nothing left and reports the end.
        if (!batch.empty() || receiver->ended()) break;
        co_await receiver->wait_ready();
    }
    if (batch.empty()) co_return std::nullopt;  // ended: the receiver is released
    {
        std::lock_guard lock(events->mutex);
        // Put back for the next call; without this, the following read would look like the end of
        // the stream.
        events->value = std::move(receiver);
    }
    co_return batch;
}

namespace {

// What the two halves of an event stream share, on the stream's strand.
struct WsForwarding {
    // One place in the channel is enough: a ring carries no data, and whoever wakes looks at both
    // fields again.
    explicit WsForwarding(const asio::any_io_executor& executor) : bell(executor, 1) {}
    WsEventBatch pending;
    bool ended = false;
    asio::experimental::channel<void(boost::system::error_code)> bell;  // rung when `pending` or `ended` changed
    // Does not wait. When a ring is already stored the attempt fails without harm, because that
    // earlier ring will cause the same check.
    void ring() { bell.try_send(boost::system::error_code{}); }
};

// Keeps reading while a delivery is still running. What arrives meanwhile is merged into the
// pending batch, so a slow panel gets fewer, larger batches whose entries stay within the keep
// limit.
asio::awaitable<void> collect_ws_events(WsSlotPtr<WsEventReceiver> events, std::size_t keep,
                                        std::shared_ptr<WsForwarding> shared) {
    for (;;) {
        auto batch = co_await next_ws_slot_events(events, keep);
        if (batch) shared->pending.append(std::move(*batch), keep);
        // Nothing after the session's end reaches the panel.
        if (!batch || shared->pending.ended()) {
            // Set before the ring, so that the woken half sees the end and does not go back to
            // waiting.
            shared->ended = true;
            shared->ring();
            co_return;
        }
        shared->ring();
    }
}

asio::awaitable<void> deliver_ws_events(std::shared_ptr<WsForwarding> shared,
                                        std::function<asio::awaitable<void>(WsEventBatch)> deliver) {
    for (;;) {
        // Pending events are looked at before the end flag. The last batch, which may hold the
        // close reason, is therefore delivered before this half returns.
        if (!shared->pending.empty()) {
            // Taken out before the suspension, since the collecting half may append to the pending
            // batch while the delivery runs. Those events form the next batch.
            WsEventBatch batch = std::exchange(shared->pending, WsEventBatch{});
            co_await deliver(std::move(batch));
            continue;
        }
        if (shared->ended) co_return;
        // Nothing suspends between the checks above and this wait, and a ring sent earlier stays
        // stored in the channel, so a change cannot be missed.
        co_await shared->bell.async_receive(asio::use_awaitable);
    }
}

}  // namespace

asio::awaitable<void> forward_ws_events(WsSlotPtr<WsEventReceiver> events, std::size_t keep,
                                        std::function<asio::awaitable<void>(WsEventBatch)> deliver) {
    using namespace asio::experimental::awaitable_operators;
    if (!events) co_return;
    auto shared = std::make_shared<WsForwarding>(co_await asio::this_coro::executor);
    // Completes when both halves are done; an exception in one cancels the other. The shared state
    // has no lock, so the coroutine must run on an executor that does not run two handlers at
    // once.
    co_await (collect_ws_events(events, keep, shared) && deliver_ws_events(shared, std::move(deliver)));
}

void ws_abort_session_tasks(WsConnectionSlot& slot) {
    take_and_abort(slot.writer_task);
    take_and_abort(slot.reader_task);
    take_and_abort(slot.ping_task);
}

// The stop signal goes out before the tasks are aborted, so that the writer is told to stop while
// it may still be running. Both steps clear what they used, and a repeated call finds nothing to
// do.
void ws_close_connection(WsConnectionSlot& slot) {
    if (slot.stop) {
        slot.stop->send();  // nothing happens when the writer has ended
        slot.stop.reset();
    }
    ws_abort_session_tasks(slot);
}

// ---- handler ----------------------------------------------------------------------------

void push_ws_log_entry(WebSocketState& state, WsMessage message) {
    // The order matters: trimming may remove the anchored entry, so the anchor is checked last.
    append_log_entry(state, std::move(message), ws_prepare_search(state.search));
    trim_log(state);
    check_anchor(state);
}

// A search of nothing but spaces becomes empty and then matches every entry that the filter lets
// through.
std::string ws_prepare_search(std::string_view search) { return text::to_lower(text::trim(search)); }

bool ws_log_entry_matches(const WsMessage& entry, WsFrameFilter filter, std::string_view prepared_search) {
    // Compares enum positions, so a new message type needs its filter at the same place in the
    // other enum. The first filter after AllTypes has value 1, and 1 - 1 gives the first message
    // type, 0.
    if (filter != WsFrameFilter::AllTypes) {
        // The filters after AllTypes name the message types in their order.
        if (static_cast<int>(filter) - 1 != static_cast<int>(entry.message_type)) return false;
    }
    if (prepared_search.empty()) return true;
    // The direction is compared as stored, while the data is lower-cased for each test. Binary
    // data is searched in its hex form, so "0A" becomes "0a" and finds the byte in the lower-cased
    // dump.
    if (entry.direction.find(prepared_search) != std::string::npos) return true;
    return text::to_lower(entry.data).find(prepared_search) != std::string::npos;
}

// Returns pointers into the log, which hold only until the messages change. With ten matching
// entries, the anchor at position 6 and a limit of 3, the list holds positions 4, 5 and 6, while
// the matching count is still 10.
WsListedEntries ws_listed_entries(const WebSocketState& s) {
    WsListedEntries out;
    const bool flags = flags_line_up(s);
    const std::string search = flags ? std::string() : ws_prepare_search(s.search);
    auto matches = [&](std::size_t i) {
        return flags ? s.log_matches[i] != 0 : ws_log_entry_matches(s.messages[i], s.frame_filter, search);
    };
    // The list ends at the newest entry unless an anchor is found below. An anchor that has left
    // the log has no effect here.
    std::size_t end = s.messages.size();
    if (!s.log_follow && s.log_anchor) {
        for (std::size_t i = s.messages.size(); i-- > 0;) {
            if (ws_log_entry_key_eq(ws_log_entry_key(s.messages[i]), *s.log_anchor)) {
                end = i + 1;
                break;
            }
        }
    }
    if (flags) {
        // With current flags the total is already known, so the loop can stop once the list is
        // full.
        out.matching = s.log_match_count;
        for (std::size_t i = end; i-- > 0 && out.entries.size() < kWsLogListLimit;)
            if (matches(i)) out.entries.push_back(&s.messages[i]);
    } else {
        // Without usable flags the whole log has to be tested, since the total includes matches
        // beyond the limit and past the anchor.
        for (std::size_t i = s.messages.size(); i-- > 0;) {
            if (!matches(i)) continue;
            ++out.matching;
            if (i < end && out.entries.size() < kWsLogListLimit) out.entries.push_back(&s.messages[i]);
        }
    }
    // Collected from newest to oldest so that the limit drops the oldest; turned around here for
    // display.
    std::reverse(out.entries.begin(), out.entries.end());
    return out;
}

// Adds to the list without removing anything, because frames from earlier connections may still be
// in the log. Duplicates are skipped. The order matters when one secret begins another: replacing
// "abc" first would leave "def" of "abcdef" readable.
void note_ws_session_secrets(WebSocketState& state, const WsConnectOptions& options,
                             const std::vector<std::string>& extra) {
    // The connection's address and headers are put into a request so that the collector for
    // ordinary requests can find the secrets in them.
    models::HttpRequest request{};
    request.url = options.url;
    request.headers = options.headers;
    for (auto& secret : services::collect_request_secrets(request, extra))
        if (std::find(state.log_secrets.begin(), state.log_secrets.end(), secret) == state.log_secrets.end())
            state.log_secrets.push_back(std::move(secret));
    // Longest first, as the scrub wants them.
    std::stable_sort(state.log_secrets.begin(), state.log_secrets.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// Builds the three texts from the record alone. Each frame is scrubbed on its own first, and the
// finished list then goes through a JSON redaction as well.
WsHistoryTexts ws_history_texts(const WsHistoryRecord& record) {
    WsHistoryTexts out;
    out.url = redact::redact_sent_url(record.url, record.secrets);
    out.request_data = services::history_request_json(record.request_data, record.secrets);
    std::vector<WsMessage> entries;
    entries.reserve(record.messages.size());
    for (const auto& entry : record.messages) {
        // Scrubs a copy, leaving the record's own messages unchanged.
        WsMessage stored = entry;
        stored.data = history_entry_data(entry, record.secrets);
        entries.push_back(std::move(stored));
    }
    out.response_data = redact::redact_json_text(ws_messages_json(entries));
    return out;
}

services::HistoryWriteInput ws_history_write_input(const std::filesystem::path& database_path,
                                                   const WsHistoryRecord& record) {
    auto texts = ws_history_texts(record);
    std::optional<std::int64_t> duration;
    // The stored duration is signed, so a larger unsigned value is capped at the signed maximum
    // instead of turning negative. An unset duration stays unset.
    if (record.duration_ms)
        duration = static_cast<std::int64_t>(
            std::min<std::uint64_t>(*record.duration_ms, std::numeric_limits<std::int64_t>::max()));
    return services::HistoryWriteInput{database_path,          "WS",
                                       std::move(texts.url),   record.status,
                                       duration,               std::move(texts.request_data),
                                       std::move(texts.response_data)};
}

// No record means either that no session was live or that it logged nothing; in the second case
// the session is still released. The status is left alone, so the caller sets it afterwards.
std::optional<WsHistoryRecord> finish_live_ws_session(WebSocketState& state, WsConnectionSlot& slot) {
    if (!session_is_live(state, slot)) return std::nullopt;
    auto record = session_record(state);
    release_session(state, slot);
    return record;
}

WsConnectOptions ws_connect_options(const WebSocketState& s) {
    WsConnectOptions o;
    o.url = s.url;
    o.headers = s.headers;
    // An empty field leaves the subprotocol unset, so that it does not count as a request for one
    // with an empty name.
    if (!s.subprotocol.empty()) o.subprotocol = s.subprotocol;
    o.config.connect_timeout_ms = s.connect_timeout_ms;
    o.config.ping_interval_ms = s.ping_interval_ms;
    o.config.tls = WsTlsConfig{s.skip_verify, s.ca_cert_pem, s.client_cert_pem, s.client_key_pem};
    return o;
}

// Sets the error status and returns the same cause as notification text. The sender and the slot
// stay, so the session still counts as live until a later connect, disconnect or session end deals
// with it.
std::string report_websocket_failure(WebSocketState& state, std::string_view operation, const AppError& error) {
    const std::string cause = error.to_string();
    LOG_ERROR("WebSocket {} failed: {}", operation, cause);
    state.status.value = WsConnectionStatus::Error{cause};
    return fmt::format("WebSocket {} failed: {}", operation, cause);
}

// Stricter than send_text: the status must be connected, not just a sender present. A failure
// shows in the status alone, since no effects are returned.
void send_ws_composer_text(WebSocketState& state) {
    if (!state.sender || state.message_input.empty() || !state.status.is<WsConnectionStatus::Connected>()) return;
    const WsCommandSender sender = *state.sender;
    if (auto r = ws_send_text(sender, state.message_input); !r) {
        const std::string cause = r.error().to_string();
        LOG_ERROR("WebSocket send failed: {}", cause);
        state.status.value = WsConnectionStatus::Error{cause};
        return;
    }
    // Must come before the clear, because the text is passed by reference to the input itself.
    note_sent_text(state, state.message_input);
    state.message_input.clear();
}

// Applies one message to the state. Plain edits return empty effects; branches that need work
// outside the state fill them in for the caller.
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
                rematch_log(s);
                // An anchor chosen in the old result may not be part of the new one, so the list
                // returns to its newest end.
                follow_newest(s);
            } else if constexpr (std::is_same_v<T, M::FrameFilterSelected>) {
                s.frame_filter = m.filter;
                rematch_log(s);
                follow_newest(s);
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
                // Positions start over with the empty log, so a history record taken later holds
                // only frames logged after the clearing.
                s.session_start = 0;
                s.log_matches.clear();
                s.log_match_count = 0;
                s.expanded_body.reset();
                follow_newest(s);
            } else if constexpr (std::is_same_v<T, M::LogScrolled>) {
                log_scrolled(s, m);
            } else if constexpr (std::is_same_v<T, M::FollowNewest>) {
                follow_newest(s);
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
                // A header needs a name but may have an empty value. The clears that follow give
                // the moved-from strings a definite empty content for the input fields.
                if (!s.new_header_name.empty()) {
                    s.headers.emplace_back(std::move(s.new_header_name), std::move(s.new_header_value));
                    s.new_header_name.clear();
                    s.new_header_value.clear();
                }
            } else if constexpr (std::is_same_v<T, M::RemoveHeader>) {
                // An index that no longer exists, for example from a second click on a removed
                // row, is ignored.
                if (m.index < s.headers.size()) s.headers.erase(s.headers.begin() + static_cast<std::ptrdiff_t>(m.index));
            } else if constexpr (std::is_same_v<T, M::Connect>) {
                fx = connect(s, slot);
            } else if constexpr (std::is_same_v<T, M::Disconnect>) {
                fx = disconnect(s, slot);
            } else if constexpr (std::is_same_v<T, M::ConnectFailed>) {
                // A failed attempt takes the same path as a session that ended, so it uses up one
                // automatic retry, or shows the error when none is left.
                fx = apply_websocket_session_event(s, slot, m.text);
            } else if constexpr (std::is_same_v<T, M::SendText>) {
                fx = send_text(s, m.text, "send", true);
            } else if constexpr (std::is_same_v<T, M::ResendText>) {
                // Without a connection the request is ignored without a notification.
                if (s.status.is<WsConnectionStatus::Connected>()) fx = send_text(s, m.text, "re-send", false);
            } else if constexpr (std::is_same_v<T, M::SendBinary>) {
                fx = send_binary(s, m.text);
            } else if constexpr (std::is_same_v<T, M::SendPing>) {
                fx = send_ping(s);
            } else if constexpr (std::is_same_v<T, M::SendClose>) {
                fx = send_close(s, m.text);
            } else if constexpr (std::is_same_v<T, M::SelectEntry>) {
                // Selecting the open entry again closes it.
                if (s.selected_entry && ws_log_entry_key_eq(*s.selected_entry, m.key)) {
                    s.selected_entry.reset();
                    s.expanded_body.reset();
                } else {
                    fx.format_entry = expand_entry(s, std::move(m.key));
                }
            } else if constexpr (std::is_same_v<T, M::EntryFormatted>) {
                // Accepts a result only for the expansion now open. A late one is dropped because
                // its job number differs, and one without a body leaves the present content alone.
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
    // A connect leaves a still live session running, so its tasks are stopped here, before their
    // handles are replaced.
    ws_abort_session_tasks(slot);
    // Copied before the next line moves the commands into the slot; the panel sends through this
    // copy.
    state.sender = parts.commands;
    slot.commands = std::move(parts.commands);
    slot.events = std::move(parts.events);
    slot.stop = std::move(parts.stop);
    slot.writer_task = std::move(parts.writer_task);
    slot.reader_task = std::move(parts.reader_task);
    slot.ping_task = std::move(parts.ping_task);
    // Makes batches still under way from the previous connection fail ws_event_is_current. Code
    // that tags events with the number has to read it after this step.
    ++slot.connection_number;
    state.status.value = WsConnectionStatus::Connected{};
    // A success restores the full number of retries, so max_retries limits failures in a row and
    // not over the panel's lifetime.
    state.reconnect_attempts = 0;
    state.connected_at = std::chrono::steady_clock::now();
    LOG_INFO("WebSocket connection established");
}

// Collects one event while holding at most `keep` entries. With keep at 2, a third received frame
// of 10 bytes each pushes out the first, which lives on as a folded count of 1 and 10 folded
// bytes.
void WsEventBatch::add(WsEvent event, std::size_t keep) {
    if (closed_) return;  // the session has ended: the panel lets it go there
    std::visit(
        [&](auto&& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, WsEvent::Message>) {
                entries_.push_back(std::move(e.message));
                while (entries_.size() > keep) {
                    const WsMessage& oldest = entries_.front();
                    // Only received frames are folded into the counts; other entries are let go
                    // without being counted.
                    if (oldest.direction == kWsReceived) {
                        folded_ = saturating_add(folded_, 1);
                        folded_bytes_ = saturating_add(folded_bytes_, ws_message_payload_size(oldest));
                    }
                    entries_.pop_front();
                }
            } else if constexpr (std::is_same_v<T, WsEvent::Dropped>) {
                dropped_ = saturating_add(dropped_, e.count);
            } else {
                closed_ = std::move(e.reason);
            }
        },
        event.value);
}

// Joins a later batch to this one as if its events had been added here one by one.
void WsEventBatch::append(WsEventBatch later, std::size_t keep) {
    if (closed_) return;
    // Frames the later batch let go are newer than all of these: these go too.
    if (later.folded_ > 0) {
        // Keeping these would leave a hole: with a and b here and a later batch that let c go but
        // holds d and e, the log would read a, b, d, e. Instead a and b are folded too, and if all
        // were received the folded count is 3.
        for (const WsMessage& entry : entries_) {
            if (entry.direction != kWsReceived) continue;
            folded_ = saturating_add(folded_, 1);
            folded_bytes_ = saturating_add(folded_bytes_, ws_message_payload_size(entry));
        }
        entries_.clear();
        folded_ = saturating_add(folded_, later.folded_);
        folded_bytes_ = saturating_add(folded_bytes_, later.folded_bytes_);
    }
    for (WsMessage& entry : later.entries_) add(WsEvent{WsEvent::Message{std::move(entry)}}, keep);
    dropped_ = saturating_add(dropped_, later.dropped_);
    // Taken last, because add refuses entries once a close reason is set.
    if (later.closed_) closed_ = std::move(later.closed_);
}

WsPanelEffects handle_websocket_events(WebSocketState& state, WsConnectionSlot& slot, std::uint64_t connection_number,
                                       WsEventBatch batch) {
    if (!ws_event_is_current(slot, connection_number)) {
        LOG_DEBUG("Dropped events of WebSocket connection {} (current: {})", connection_number, slot.connection_number);
        return {};
    }
    // Folded frames have no log entry but did arrive, so they still count in the statistics.
    state.received_count = saturating_add(state.received_count, batch.folded_received());
    state.received_bytes = saturating_add(state.received_bytes, batch.folded_received_bytes());
    if (!batch.entries().empty()) {
        // Prepared once for the whole batch instead of once for each entry.
        const std::string search = ws_prepare_search(state.search);
        for (const WsMessage& entry : batch.entries()) {
            if (entry.direction == kWsReceived) {
                state.received_count = saturating_add(state.received_count, 1);
                state.received_bytes = saturating_add(state.received_bytes, ws_message_payload_size(entry));
            }
            append_log_entry(state, entry, search);
        }
        // Trimmed once after all entries are in, so the log may exceed its limit for the length of
        // the loop.
        trim_log(state);
        check_anchor(state);
    }
    state.dropped_count = saturating_add(state.dropped_count, batch.dropped());
    // The end is applied last, so that the batch's final frames are in the log when the history
    // record is taken.
    if (batch.closed()) return apply_websocket_session_event(state, slot, *batch.closed());
    return {};
}

std::string ws_connection_json(const WebSocketState& s) {
    // An unset certificate is written as null, which keeps it apart from one set to empty text.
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
    // Frame data may hold bytes that are not valid UTF-8. The replace handler writes a replacement
    // character for them, where the default would throw.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Handles the end of a session as well as a failed attempt, and chooses between disconnected, a
// retry and an error. The first matching case wins, so a close the user asked for is not retried
// even with auto-reconnect on.
WsPanelEffects apply_websocket_session_event(WebSocketState& state, WsConnectionSlot& slot, std::string_view reason) {
    WsPanelEffects fx;
    const bool error_reason = !reason.empty() && reason != kWsConnectionClosed;
    const WsConnectionStatus at_entry = state.status;

    // Taken while the status still shows whether the connection was established.
    fx.save_history = session_record(state);
    release_session(state, slot);

    if (at_entry.is<WsConnectionStatus::Disconnecting>()) {
        state.status.value = WsConnectionStatus::Disconnected{};
        state.reconnect_attempts = 0;
    } else if (state.auto_reconnect && state.reconnect_attempts < state.max_retries) {
        // With max_retries at 3, the ends found at counts 0, 1 and 2 each start a retry. The next
        // finds 3 and falls through to the final states. An ordinary close by the peer is retried
        // as well, since the reason is tested later.
        ++state.reconnect_attempts;
        LOG_INFO("Auto-reconnect {}/{} in {}ms", state.reconnect_attempts, state.max_retries, state.retry_delay_ms);
        state.status.value = WsConnectionStatus::Connecting{};
        fx.connect = ws_connect_options(state);
        // Nothing waits here; the caller starts the reconnect with this delay.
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
        // The failure becomes the outcome's error text, so the caller gets a value to turn into a
        // panel message.
        co_return unexpected(session.error().to_string());
    }
    co_return ws_connection_parts(std::move(*session));
}

asio::awaitable<WsConnectOutcome> websocket_reconnect_task(WsConnectOptions options, std::uint64_t delay_ms,
                                                           asio::any_io_executor executor) {
    asio::steady_timer timer(executor);
    constexpr std::uint64_t kMaxDelay = 100ull * 365 * 24 * 3600 * 1000;
    // The cap is 3,153,600,000,000 ms, or 100 years. A huge delay would otherwise overflow when
    // the clock converts it to its finer unit and could end up in the past; a 64-bit count of
    // nanoseconds covers about 292 years.
    timer.expires_after(std::chrono::milliseconds(std::min(delay_ms, kMaxDelay)));
    // A timer error comes back as a value and is not thrown; it is not looked at, and the attempt
    // goes ahead.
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
    // Text is laid out as JSON, binary data as a hex dump with a readable part where possible, and
    // control frames as they were received.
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
            // Reads the hex one token at a time, so a large frame is never held in full as bytes.
            // The loop still runs to the end, because the total and the readable flag cover the
            // bytes that are not shown.
            while (auto b = ws::next_hex_token_byte(pieces)) {
                const auto u = *b;
                // Accepts printable ASCII and common white space. One other byte anywhere, even
                // past the part shown, leaves out the UTF-8 section.
                readable = readable && ((u >= 33 && u <= 126) || u == '\t' || u == '\n' || u == '\f' || u == '\r' || u == ' ');
                if (total++ < kShownBytes) head.push_back(static_cast<char>(u));
            }
            std::string dump;
            dump.reserve(head.size() * 3);
            for (std::size_t i = 0; i < head.size(); ++i) {
                // Sixteen bytes to a line: no separator before the first, a line break before the
                // 17th and the 33rd, and a space before the others.
                if (i > 0) dump += i % 16 == 0 ? '\n' : ' ';
                dump += fmt::format("{:02X}", static_cast<unsigned char>(head[i]));
            }
            view_text::Shown out;
            out.text = fmt::format("Hex ({} bytes):\n{}{}", total, dump, readable ? "\n\nUTF-8: " + head : "");
            // The note appears only when bytes were left out, and gives the shown and the total
            // size.
            if (head.size() < total) out.note = view_text::size_note(head.size(), total);
            return out;
        }
        case ws::WsMessageType::Ping:
        case ws::WsMessageType::Pong:
        case ws::WsMessageType::Close: break;
    }
    return view_text::as_received(entry.data);
}

}  // namespace corvane_client::ui::app
