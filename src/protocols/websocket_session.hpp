// A connected WebSocket session runs as up to three tasks on one strand of
// the runtime: the writer (the only task that writes frames), the reader
// (the only task that reads) and the optional keep-alive ping task. The
// owner talks to them through the command, stop and event channels.
//
// A read that waits for data never holds up a write: Beast allows one read
// and one write to be outstanding at once on the strand, and each
// operation only holds the stream for its own attempt.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "common/app_error.hpp"
#include "protocols/websocket_channels.hpp"

namespace corvane_client::protocols::websocket {

// ---- frame helpers ----------------------------------------------------------

// Each queues one frame without waiting. Success only means the frame is
// queued; the one failure is a writer that has ended ("... error: channel
// closed").
AppResult<void> ws_send_text(const WsCommandSender& commands, std::string_view text);
AppResult<void> ws_send_binary(const WsCommandSender& commands, Bytes bytes);
AppResult<void> ws_send_ping(const WsCommandSender& commands, Bytes bytes);
// A Close frame with code 1000 (normal closure) and the reason.
AppResult<void> ws_send_close(const WsCommandSender& commands, std::string_view reason);

// ---- task handles -------------------------------------------------------------

namespace detail {
struct TaskControl;
}

// The handle of a session task. Dropping it detaches the task; `abort`
// stops it at its next suspension point, without any report and without
// the writer's final Close. Any thread may call it.
class WsTaskHandle {
public:
    WsTaskHandle() = default;
    explicit WsTaskHandle(std::shared_ptr<detail::TaskControl> c) : c_(std::move(c)) {}
    void abort() const;
    bool finished() const;
    // Blocks the calling thread until the task has ended or the time is up
    // (tests and shutdown); true when it ended.
    bool wait_finished(std::chrono::milliseconds limit) const;
    explicit operator bool() const { return c_ != nullptr; }

private:
    std::shared_ptr<detail::TaskControl> c_;
};

// Starts a task on `strand` (one strand per task or session); the handle
// aborts it. The body's frame is destroyed when it ends or is aborted.
WsTaskHandle spawn_ws_task(const boost::asio::any_io_executor& strand,
                           std::function<boost::asio::awaitable<void>(std::shared_ptr<detail::TaskControl>)> body);

// ---- events -------------------------------------------------------------------

// Shared between the tasks of one session.
struct WsSessionCounters {
    std::atomic<std::uint64_t> dropped{0};  // events lost and not yet reported
    std::atomic<bool> ended{false};         // the session end has been reported
};

// How long the reader waits for room in a full event channel before it
// counts a received frame as lost.
inline constexpr std::chrono::milliseconds kWsRoomWait{200};

// Delivers without waiting; true when this event itself was queued. Losses
// are counted and reported as one Dropped event ahead of the next event
// that gets through.
bool send_ws_event(const WsEventSender& events, WsSessionCounters& counters, WsEvent event);

// Reports the end of the session once (the first caller wins), waiting for
// room: pending losses first, then Closed with the reason.
boost::asio::awaitable<void> send_ws_session_end(std::string reason, const WsEventSender& events,
                                                 WsSessionCounters& counters);

// ---- the connection the tasks share --------------------------------------------

// What a read of the connection produced.
struct WsReadResult {
    std::optional<WsFrame> frame;  // a whole Text or Binary message
    boost::system::error_code error;
};

// The live connection of a session (Beast over TCP or TLS). All of its
// operations run on the session's strand.
class WsConnection {
public:
    virtual ~WsConnection() = default;
    virtual boost::asio::any_io_executor strand() const = 0;
    // Receives the control frames (Ping, Pong, Close) while a read runs.
    virtual void on_control_frame(std::function<void(const WsFrame&)> callback) = 0;
    virtual boost::asio::awaitable<WsReadResult> read() = 0;
    virtual boost::asio::awaitable<boost::system::error_code> write(const WsFrame& frame) = 0;
    // The longest message a read accepts.
    virtual void set_read_limit(std::uint64_t bytes) = 0;
    // Closes the socket at once: every operation under way fails.
    virtual void close_socket() = 0;
};

// The read error texts of the reader ("Read error: {}").
std::string ws_read_error_text(const boost::system::error_code& ec);

// Largest message and frame the reader accepts (64 MiB and 16 MiB).
inline constexpr std::uint64_t kWsMaxMessageSize = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kWsMaxFrameSize = 16ull * 1024 * 1024;

// The running tasks of a new session, with the owner's ends of the channels.
struct WsSession {
    WsEventReceiver events;
    WsCommandSender commands;
    WsTaskHandle writer_task;
    WsTaskHandle reader_task;
    WsStopSender stop;
    std::optional<WsTaskHandle> ping_task;  // absent when the ping interval is 0
};

// Starts the writer, the reader and (interval above 0) the ping task on the
// connection's strand.
WsSession start_ws_session(std::shared_ptr<WsConnection> connection, std::uint64_t ping_interval_ms,
                           std::size_t event_capacity = kWsEventCapacity);

}  // namespace corvane_client::protocols::websocket
