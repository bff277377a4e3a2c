// The session tasks: writer, reader and keep-alive pings.
#include "protocols/websocket_session.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>

namespace corvane_client::protocols::websocket {

namespace asio = boost::asio;
using boost::system::error_code;

// ---- frame helpers ----------------------------------------------------------

namespace {

// A failed try_send becomes a websocket error that starts with the caller's text, for example
// "Send error: channel closed".
AppResult<void> queue_frame(const WsCommandSender& commands, WsFrame frame, std::string_view failure) {
    if (!commands.try_send(std::move(frame))) {
        return err(AppError::websocket(std::string(failure) + ": channel closed"));
    }
    return {};
}

}  // namespace

// The text is copied into the frame because the writer takes it from the queue later, when the
// caller's view may no longer be valid.
AppResult<void> ws_send_text(const WsCommandSender& commands, std::string_view text) {
    return queue_frame(commands, WsFrame{WsFrame::Text{std::string(text)}}, "Send error");
}

AppResult<void> ws_send_binary(const WsCommandSender& commands, Bytes bytes) {
    return queue_frame(commands, WsFrame{WsFrame::Binary{std::move(bytes)}}, "Send binary error");
}

AppResult<void> ws_send_ping(const WsCommandSender& commands, Bytes bytes) {
    return queue_frame(commands, WsFrame{WsFrame::Ping{std::move(bytes)}}, "Send ping error");
}

AppResult<void> ws_send_close(const WsCommandSender& commands, std::string_view reason) {
    return queue_frame(commands, WsFrame{WsFrame::Close{WsCloseFrame{1000, std::string(reason)}}}, "Send close error");
}

// ---- task handles -------------------------------------------------------------

namespace detail {

// State shared by a task and its handles through shared_ptr, so either side may go first. `mutex`
// guards `finished`; `aborted` is atomic because a handle sets it from any thread while the task
// reads it on the strand.
struct TaskControl {
    explicit TaskControl(asio::any_io_executor s) : strand(std::move(s)) {}
    asio::any_io_executor strand;
    asio::cancellation_signal signal;  // emitted on the strand only
    std::atomic<bool> aborted{false};
    std::mutex mutex;
    std::condition_variable done_cv;
    bool finished = false;

    // The flag changes under the lock so that a waiter which has just found it false cannot miss
    // the notification before it goes to sleep.
    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done_cv.notify_all();
    }
    bool is_finished() {
        std::lock_guard lock(mutex);
        return finished;
    }
};

}  // namespace detail

// An empty handle has nothing to abort. Otherwise this returns at once and the task ends later;
// use wait_finished to wait for that.
void WsTaskHandle::abort() const {
    if (!c_) return;
    // Set before the signal is posted: if the task's operation has already completed, the signal
    // has nothing to cancel, and the task's own checks of this flag stop it instead.
    c_->aborted = true;
    // Cancels whatever the task waits for now; signals are used on the
    // strand only.
    asio::post(c_->strand, [c = c_] {
        // The posted handler holds its own reference to the control block, so it stays valid if
        // the handle is dropped meanwhile. A task that has already ended is left alone.
        if (!c->is_finished()) c->signal.emit(asio::cancellation_type::terminal);
    });
}

// An empty handle counts as finished, in line with wait_finished, which returns true for it
// without blocking.
bool WsTaskHandle::finished() const { return !c_ || c_->is_finished(); }

bool WsTaskHandle::wait_finished(std::chrono::milliseconds limit) const {
    if (!c_) return true;
    std::unique_lock lock(c_->mutex);
    // The predicate covers a task that ended before the call as well as spurious wake-ups. Do not
    // call this on the task's own strand: the task could not run there to finish, and the wait
    // would last the whole limit.
    return c_->done_cv.wait_for(lock, limit, [&] { return c_->finished; });
}

namespace {

using TaskBody = std::function<asio::awaitable<void>(std::shared_ptr<detail::TaskControl>)>;

}  // namespace

WsTaskHandle spawn_ws_task(const asio::any_io_executor& strand, TaskBody body) {
    auto control = std::make_shared<detail::TaskControl>(strand);
    // The lambda captures nothing. Body and control are parameters, so they are kept in the
    // coroutine frame until the task ends; captures would dangle as soon as spawn_ws_task
    // returned.
    auto run = [](TaskBody body, std::shared_ptr<detail::TaskControl> control) -> asio::awaitable<void> {
        // Nothing the body throws gets past this point, so a task that throws is marked finished
        // just like one that returns.
        try {
            co_await body(control);
        } catch (...) {
            // Cancelled by abort: the task ends where it stood.
        }
    };
    // The slot ties the control block's signal to this coroutine, which is how abort reaches the
    // operation being awaited. The completion handler owns a reference to the control block, so
    // the signal outlives the coroutine that uses its slot.
    asio::co_spawn(strand, run(std::move(body), control),
                   asio::bind_cancellation_slot(control->signal.slot(), [control](std::exception_ptr) { control->finish(); }));
    return WsTaskHandle(control);
}

namespace {

// Makes an awaited operation return its error code as a value instead of throwing it, so a
// cancelled timer wait can be handled by a plain check.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// End of file and a reset come from the TCP side; stream_truncated is a TLS connection that ended
// without its close notification.
bool closed_without_handshake(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated;
}

// Falls back to the category's name so that the texts built from this do not stop after the colon.
std::string describe_error(const error_code& ec) {
    std::string text = ec.message();
    return text.empty() ? ec.category().name() : text;
}

}  // namespace

// The limit in the text is computed from the constant: 64 * 1024 * 1024 / (1024 * 1024) gives "64
// MiB". The reader handles a regular close itself and calls this for its other read errors.
std::string ws_read_error_text(const error_code& ec) {
    if (ec == boost::beast::websocket::error::message_too_big) {
        return "Read error: the incoming message is larger than the read limit of " +
               std::to_string(kWsMaxMessageSize / (1024 * 1024)) + " MiB (" + describe_error(ec) + ")";
    }
    if (closed_without_handshake(ec)) {
        return "Read error: the connection was closed without a closing handshake (" + describe_error(ec) + ")";
    }
    return "Read error: " + describe_error(ec);
}

// ---- events -------------------------------------------------------------------

bool send_ws_event(const WsEventSender& events, WsSessionCounters& counters, WsEvent event) {
    // Taking the count and zeroing it in one step keeps two callers from reporting the same
    // losses.
    const std::uint64_t pending = counters.dropped.exchange(0);
    if (pending != 0) {
        if (events.try_send(WsEvent{WsEvent::Dropped{pending}}) != detail::PushResult::Ok) {
            // Puts the old losses back and adds this event: with 3 pending, 4 are added. Adding
            // instead of storing keeps losses counted by others in the meantime.
            counters.dropped.fetch_add(pending + 1);
            return false;
        }
    }
    if (events.try_send(std::move(event)) != detail::PushResult::Ok) {
        // The Dropped report went through or was not needed, so just this event is owed. With one
        // free slot and 3 pending, Dropped{3} takes the slot and the count restarts at 1.
        counters.dropped.fetch_add(1);
        return false;
    }
    return true;
}

asio::awaitable<void> send_ws_session_end(std::string reason, const WsEventSender& events, WsSessionCounters& counters) {
    // The writer and the reader may both notice the same broken connection. The exchange lets one
    // of them report it, and the other returns without waiting.
    if (counters.ended.exchange(true)) co_return;
    const std::uint64_t pending = counters.dropped.exchange(0);
    // Events are named before they are awaited: GCC 12 destroys temporaries
    // of a co_await expression twice.
    if (pending != 0) {
        WsEvent dropped{WsEvent::Dropped{pending}};
        co_await events.send(std::move(dropped));
    }
    WsEvent closed{WsEvent::Closed{std::move(reason)}};
    co_await events.send(std::move(closed));
}

// ---- the tasks ------------------------------------------------------------------

namespace {

// Each task holds a shared_ptr to this, so the connection and the counters stay alive while any
// task of the session runs.
struct SessionShared {
    std::shared_ptr<WsConnection> connection;
    WsSessionCounters counters;
};

// One generator per thread, because the strand may run on different threads of the runtime and the
// generator has no lock of its own.
bool coin_flip() {
    thread_local std::minstd_rand rng{std::random_device{}()};
    return (rng() & 1u) != 0;
}

// The writer: takes frames and the stop request in arrival order.
class Writer {
public:
    Writer(std::shared_ptr<detail::TaskControl> control, std::shared_ptr<SessionShared> shared, WsWriterInbox inbox,
           WsEventSender events)
        : control_(std::move(control)), shared_(std::move(shared)), inbox_(std::move(inbox)), events_(std::move(events)) {}

    // However the writer ends (aborted too), frames still queued are
    // discarded and later sends fail.
    ~Writer() { inbox_.commands->close(); }

    asio::awaitable<void> run() {
        co_await loop();
        events_.reset();
    }

private:
    asio::awaitable<void> loop() {
        auto& commands = *inbox_.commands;
        auto& stop = *inbox_.stop;
        for (;;) {
            // Checked on every round, since an abort may come while the writer is between two
            // waits.
            if (control_->aborted) co_return;
            const auto cmd = commands.peek();
            const auto stp = stop.peek();
            // An ended queue counts as ready; otherwise the writer would wait for senders that no
            // longer exist. For the stop queue this means that dropping the stop sender works like
            // a stop request.
            const bool cmd_ready = cmd.has_item || cmd.ended;
            const bool stop_ready = stp.has_item || stp.ended;
            if (!cmd_ready && !stop_ready) {
                // Both queues ring the same doorbell.
                co_await commands.wait_ring();
                continue;
            }
            // With both ready, the coin picks one about half the time, so a steady flow of
            // commands cannot hold back a stop for long.
            if (!stop_ready || (cmd_ready && coin_flip())) {
                auto frame = commands.try_pop();
                if (!frame) co_return;  // every command sender is gone
                if (!co_await write(std::move(*frame))) co_return;
                continue;
            }
            // Stop: what is queued goes out first, then a final Close.
            while (auto frame = commands.try_pop()) {
                if (!co_await write(std::move(*frame))) co_return;
            }
            // If the last frame written was already a Close, for example from ws_send_close, a
            // second one is not sent.
            if (!last_was_close_) {
                const WsFrame final_close{WsFrame::Close{WsCloseFrame{1000, "Client disconnected"}}};
                co_await shared_->connection->write(final_close);
            }
            co_return;
        }
    }

    // Writes one frame; false (after reporting) when that failed.
    asio::awaitable<bool> write(WsFrame frame) {
        // The connection takes the frame by reference. As a by-value parameter it lives in this
        // coroutine until the write has completed.
        last_was_close_ = frame.is_close();
        const error_code ec = co_await shared_->connection->write(frame);
        // Tested before the error: an aborted write may fail because of the abort, and an abort
        // must not be reported as a send error.
        if (control_->aborted) co_return false;
        if (ec) {
            std::string reason = "Send error: " + describe_error(ec);
            co_await send_ws_session_end(std::move(reason), events_, shared_->counters);
            co_return false;
        }
        co_return true;
    }

    std::shared_ptr<detail::TaskControl> control_;
    std::shared_ptr<SessionShared> shared_;
    WsWriterInbox inbox_;
    WsEventSender events_;
    bool last_was_close_ = false;
};

asio::awaitable<void> writer_task(std::shared_ptr<detail::TaskControl> control, std::shared_ptr<SessionShared> shared,
                                  WsWriterInbox inbox, WsEventSender events) {
    Writer writer(std::move(control), std::move(shared), std::move(inbox), std::move(events));
    co_await writer.run();
}

asio::awaitable<void> reader_task(std::shared_ptr<detail::TaskControl> control, std::shared_ptr<SessionShared> shared,
                                  WsEventSender events, WsCommandSender commands) {
    // A plain bool is enough: the callback and the loop below both run on the strand.
    bool pong_failed = false;
    shared->connection->on_control_frame([&](const WsFrame& frame) {
        if (pong_failed || control->aborted) return;
        // The result can be ignored because a lost event is already counted and gets reported
        // later. The Ping is announced before the automatic reply to it.
        send_ws_event(events, shared->counters, WsEvent{WsEvent::Message{ws_message_received(frame)}});
        if (const auto* ping = std::get_if<WsFrame::Ping>(&frame.value)) {
            // The Pong carries the Ping's payload back, as the protocol demands, and goes through
            // the command queue because the writer alone may write frames.
            if (!commands.try_send(WsFrame{WsFrame::Pong{ping->bytes}})) {
                // The writer has ended, so the session cannot go on: the
                // connection closes, which ends the read under way once this
                // callback has returned.
                pong_failed = true;
                // The handler owns the connection instead of using the reader's locals, which may
                // be gone when it runs.
                asio::post(control->strand, [connection = shared->connection] { connection->close_socket(); });
                return;
            }
            send_ws_event(events, shared->counters, WsEvent{WsEvent::Message{ws_message_auto_reply()}});
        }
    });

    // The callback refers to this frame: it goes when the reader ends,
    // aborted or not.
    struct CallbackGuard {
        // Declared after pong_failed and so destroyed before it: the callback is removed while
        // what it refers to still exists.
        WsConnection& connection;
        ~CallbackGuard() { connection.on_control_frame(nullptr); }
    } guard{*shared->connection};

    // Stays empty after an abort, and then no session end is reported.
    std::optional<std::string> end_reason;
    bool losing = false;
    for (;;) {
        WsReadResult r = co_await shared->connection->read();
        if (control->aborted) break;
        // Comes before the error check: closing the socket makes the read fail too, and that error
        // would hide the real reason.
        if (pong_failed) {
            end_reason = std::string(kWsClosedWhileSendingPong);
            break;
        }
        if (r.error) {
            end_reason = r.error == boost::beast::websocket::error::closed ? std::string(kWsConnectionClosed)
                                                                          : ws_read_error_text(r.error);
            break;
        }
        if (!r.frame) continue;
        // A burst may come faster than the owner's side takes events out:
        // the reader gives it a moment before it counts a frame as lost,
        // and none while it is losing frames already (an owner that does
        // not read).
        if (!losing) losing = !co_await events.wait_for_room(kWsRoomWait);
        WsEvent event{WsEvent::Message{ws_message_received(*r.frame)}};
        // When the owner stops reading, the first frame waits the full 200 ms and is lost, and
        // later ones are tried without a wait. The first that gets through sets `losing` to false
        // and brings the wait back.
        losing = !send_ws_event(events, shared->counters, std::move(event));
    }
    if (end_reason) co_await send_ws_session_end(std::move(*end_reason), events, shared->counters);
    commands.reset();
    events.reset();
}

asio::awaitable<void> ping_task(std::shared_ptr<detail::TaskControl> control, std::shared_ptr<SessionShared> shared,
                                std::uint64_t interval_ms, WsEventSender events, WsCommandSender commands) {
    // Far beyond any session; keeps the timer arithmetic from overflowing.
    constexpr std::uint64_t kMaxInterval = 100ull * 365 * 24 * 3600 * 1000;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // The cap is 3,153,600,000,000 ms, about 3.15e18 ns, which fits a signed 64-bit nanosecond
        // count (about 9.22e18). The first ping goes out after one full interval, not at the
        // start.
        timer.expires_after(std::chrono::milliseconds(std::min(interval_ms, kMaxInterval)));
        auto [ec] = co_await timer.async_wait(kAsTuple);
        if (ec || control->aborted) break;
        if (!send_ws_event(events, shared->counters, WsEvent{WsEvent::Message{ws_message_auto_ping()}})) break;
        // This fails when the writer has ended, and then there is no connection left to keep
        // alive.
        if (!commands.try_send(WsFrame{WsFrame::Ping{"ping"}})) break;
    }
    commands.reset();
    events.reset();
}

}  // namespace

WsSession start_ws_session(std::shared_ptr<WsConnection> connection, std::uint64_t ping_interval_ms,
                           std::size_t event_capacity) {
    // Read before the connection is moved into the shared state below. The read limit is likewise
    // set before a reader exists that could start a read.
    const auto strand = connection->strand();
    connection->set_read_limit(kWsMaxMessageSize);
    auto shared = std::make_shared<SessionShared>();
    shared->connection = std::move(connection);
    WsChannels ch = make_ws_channels(strand, event_capacity);

    WsSession s;
    // The closure keeps its own copies of the senders for as long as the task's coroutine exists,
    // so a channel has the task as a sender until then.
    s.writer_task = spawn_ws_task(strand, [shared, inbox = ch.inbox, events = ch.events](auto control) {
        return writer_task(std::move(control), shared, inbox, events);
    });
    s.reader_task = spawn_ws_task(strand, [shared, events = ch.events, commands = ch.commands](auto control) {
        return reader_task(std::move(control), shared, events, commands);
    });
    if (ping_interval_ms != 0) {
        s.ping_task = spawn_ws_task(strand, [shared, ping_interval_ms, events = ch.events, commands = ch.commands](auto control) {
            return ping_task(std::move(control), shared, ping_interval_ms, events, commands);
        });
    }
    s.events = std::move(ch.event_receiver);
    // Moved only now, because the reader and ping closures above copy it. The writer's queue ends
    // once the owner and both of those tasks have let go of their senders.
    s.commands = std::move(ch.commands);
    s.stop = std::move(ch.stop);
    // ch.events, the operation's own event sender, is released here, so the
    // event channel ends once every task has ended.
    return s;
}

}  // namespace corvane_client::protocols::websocket
