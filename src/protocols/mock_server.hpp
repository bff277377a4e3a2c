// Running mock servers: the start task that binds a server's socket and
// launches it on the runtime, and the handle through which the application
// stops it and collects the reports of the requests it answered.
//
// A server is an acceptor and one coroutine per connection on the executor
// given to the start. It speaks HTTP/1.0 and 1.1 with keep-alive. A request
// head must arrive within `header_timeout` of the read's start (an idle
// keep-alive connection is closed after as long), a body within
// `body_timeout`, and an answer must be taken by the client within
// `write_timeout`; a connection that misses one is closed, so no slow or
// silent client holds anything for long.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "models/mock_server_config.hpp"
#include "protocols/mock_server_requests.hpp"

namespace corvane_client::protocols::mock_server {

// Reports queued per running server until the application drains them.
inline constexpr std::size_t kRequestLogCapacity = 1024;

struct MockServerLimits {
    std::chrono::milliseconds header_timeout{10'000};
    std::chrono::milliseconds body_timeout{60'000};
    std::chrono::milliseconds write_timeout{60'000};
    std::size_t header_bytes = 64 * 1024;
};

namespace detail {
struct MockStopSlot;
struct MockServerTask;
struct MockLogReceiver;
}  // namespace detail

// The application's handle of one running server. Copies share its parts;
// when the last copy goes, the server shuts down gracefully (answers in
// progress are finished, then every connection closes). An empty handle
// (default-constructed) owns nothing.
class MockServerHandle {
public:
    MockServerHandle() = default;
    bool valid() const { return stop_slot_ != nullptr; }

    // The dropped-report counter, read and set to 0 in one step.
    std::uint64_t take_dropped() const;
    // Appends the queued reports to `out` without waiting; false (nothing
    // taken) when someone else holds the receiver just now.
    bool try_drain_log(std::vector<MockRequestLogEntry>& out) const;

private:
    friend struct MockHandleParts;
    std::shared_ptr<detail::MockStopSlot> stop_slot_;
    std::shared_ptr<detail::MockServerTask> server_task_;
    std::shared_ptr<detail::MockLogReceiver> log_receiver_;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
};

// A further copy sharing the same server.
MockServerHandle clone_mock_server_handle(const MockServerHandle& handle);
// Stops the server at once: sends the stop signal (unless someone else holds
// the stop slot just now), cancels the server task, which closes the
// listening socket and every connection (a delayed answer is not sent), and
// releases this copy. Reports not yet drained are lost. Never blocks.
void drop_mock_server_handle(MockServerHandle handle);

// Which start a result belongs to: the server id and a number that tells a
// start from a later one of the same server.
struct MockStartTicket {
    std::int32_t server_id = 0;
    std::uint64_t start_id = 0;
    bool operator==(const MockStartTicket&) const = default;
};

struct MockServerStarted {
    MockStartTicket ticket;
    std::uint16_t port = 0;
    MockServerHandle handle;
    // The bound socket address ("127.0.0.1:3001", "[::1]:3001").
    std::string local_address;
    // True when the server listens on an address other hosts can reach (it
    // was given a non-loopback host); the view says so.
    bool reachable_from_network = false;
};

struct MockServerStartFailed {
    MockStartTicket ticket;
    std::string error;
};

using MockStartResult = std::variant<MockServerStarted, MockServerStartFailed>;

// Binds the server's socket and starts serving on `runtime`: the
// configuration's host (the default bind host when empty) and port,
// resolved without blocking, each resolved address tried in turn. Ends with
// the started server or the failure text ("Failed to bind to {}: {}" with
// the address text and the last error, "could not resolve to any address"
// when the resolver gave none); nothing keeps running after a failure. The
// server answers from a copy of the configuration's endpoints taken now.
boost::asio::awaitable<MockStartResult> start_mock_server_task(boost::asio::any_io_executor runtime,
                                                               MockStartTicket ticket,
                                                               models::MockServerConfig config,
                                                               MockServerLimits limits = {});

}  // namespace corvane_client::protocols::mock_server
