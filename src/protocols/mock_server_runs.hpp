// What the application knows of its mock servers' runs: the run state per
// server id, the handles of the running ones, and the request log drained
// from them once a second. Everything here is touched on the main thread
// only and never waits on a server.
//
// Every start is numbered: a start result that is not the one awaited for
// its server (Stop was pressed meanwhile, or a later start superseded it)
// changes nothing, and a server it started is stopped at once, so no server
// keeps running unseen.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "protocols/mock_server.hpp"

namespace corvane_client::protocols::mock_server {

// Log entries kept after each drain, newest last.
inline constexpr std::size_t kKeptLogEntries = 500;

struct MockServerStatus {
    struct Stopped {
        bool operator==(const Stopped&) const = default;
    };
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    struct Running {
        std::uint16_t port = 0;
        bool operator==(const Running&) const = default;
    };
    struct Error {
        std::string text;
        bool operator==(const Error&) const = default;
    };
    std::variant<Stopped, Starting, Running, Error> value;

    template <class S>
    MockServerStatus(S s) : value(std::move(s)) {}
    MockServerStatus() : value(Stopped{}) {}
    bool operator==(const MockServerStatus&) const = default;
    template <class S>
    bool is() const { return std::holds_alternative<S>(value); }
};

// Where a running server listens, as its panel shows it.
struct MockBoundAddress {
    std::string text;  // "127.0.0.1:3001", "[::1]:3001"
    bool reachable_from_network = false;
    bool operator==(const MockBoundAddress&) const = default;
};

struct MockServerRuns {
    std::map<std::int32_t, MockServerStatus> mock_server_status;
    // Of each running server.
    std::map<std::int32_t, MockBoundAddress> bound_addresses;
    std::map<std::int32_t, MockServerHandle> running_mock_servers;
    std::vector<MockRequestLogEntry> mock_request_log;  // oldest first
    // Reports the servers could not queue, summed; held at the largest value.
    std::uint64_t mock_logs_dropped = 0;
    // The start awaited per server id.
    std::map<std::int32_t, std::uint64_t> pending_starts;
    std::uint64_t next_start_id = 1;
};

// A server id without a status entry is stopped.
MockServerStatus mock_server_status_of(const MockServerRuns& runs, std::int32_t server_id);
// Where the server listens while it runs; none otherwise.
const MockBoundAddress* mock_bound_address(const MockServerRuns& runs, std::int32_t server_id);

// Marks the server Starting and gives the ticket its start task carries.
MockStartTicket begin_mock_server_start(MockServerRuns& runs, std::int32_t server_id);

enum class StartOutcome {
    Running,        // stored and marked Running: tell the user
    StoppedAtOnce,  // not the awaited start: its server was stopped, nothing changed
};
// A start that succeeded. The awaited one stores its handle (a handle
// already stored under the id is released, not stopped) and marks the
// server Running on its port.
StartOutcome apply_mock_server_started(MockServerRuns& runs, MockServerStarted started);
// A start that failed: the awaited one marks the server Error with the
// text and gives true; any other gives false and changes nothing.
bool apply_mock_server_start_failed(MockServerRuns& runs, const MockServerStartFailed& failed);

// Stops the server if it runs, forgets an awaited start, marks it Stopped.
void stop_mock_server(MockServerRuns& runs, std::int32_t server_id);
// The same for a server that is being deleted: no status entry is left.
void forget_mock_server(MockServerRuns& runs, std::int32_t server_id);
// At shutdown: stops every running server and logs each.
void stop_all_mock_servers(MockServerRuns& runs);

// The one-second drain: collects every running server's dropped count and
// queued reports (a server whose receiver is busy is skipped this time),
// then keeps the newest `kKeptLogEntries` entries.
void drain_mock_request_logs(MockServerRuns& runs);
// The drain timer runs only while some server runs.
bool mock_tick_needed(const MockServerRuns& runs);

}  // namespace corvane_client::protocols::mock_server
