/*
 * Keeps the books on server starts, stops and reports in a MockServerRuns passed in by the caller.
 * Beginning a start hands out a ticket, and the later result takes effect only while that ticket
 * is still awaited; a stop or a newer start withdraws it, so a late result cannot bring a server
 * back. No lock is taken here, so calls that change the same object must not overlap.
 */
#include "protocols/mock_server_runs.hpp"

#include <limits>
#include <utility>

#include "common/log.hpp"

namespace corvane_client::protocols::mock_server {

static constexpr std::string_view kLogTarget = "corvane_client::protocols::mock_server";

namespace {

// True when `ticket` is the start awaited for its server; it is no longer
// awaited afterwards.
bool take_awaited_start(MockServerRuns& runs, const MockStartTicket& ticket) {
    auto it = runs.pending_starts.find(ticket.server_id);
    // If start 7 was replaced by start 8, the result of 7 is refused and 8 stays awaited.
    if (it == runs.pending_starts.end() || it->second != ticket.start_id) return false;
    runs.pending_starts.erase(it);
    return true;
}

// Leaves the status to the caller. Erasing the pending start makes a result still under way be
// refused when it arrives.
void stop_running(MockServerRuns& runs, std::int32_t server_id) {
    runs.pending_starts.erase(server_id);
    runs.bound_addresses.erase(server_id);
    auto it = runs.running_mock_servers.find(server_id);
    if (it == runs.running_mock_servers.end()) return;
    // Moved out before the erase, since destroying the entry with its handle would merely release
    // a copy instead of cancelling the server at once.
    auto handle = std::move(it->second);
    runs.running_mock_servers.erase(it);
    drop_mock_server_handle(std::move(handle));
}

}  // namespace

MockServerStatus mock_server_status_of(const MockServerRuns& runs, std::int32_t server_id) {
    auto it = runs.mock_server_status.find(server_id);
    return it == runs.mock_server_status.end() ? MockServerStatus{} : it->second;
}

// The pointer leads into the map, so it must not be kept past a stop of that server.
const MockBoundAddress* mock_bound_address(const MockServerRuns& runs, std::int32_t server_id) {
    auto it = runs.bound_addresses.find(server_id);
    return it == runs.bound_addresses.end() ? nullptr : &it->second;
}

MockStartTicket begin_mock_server_start(MockServerRuns& runs, std::int32_t server_id) {
    // The counter is shared by all servers and advances with each start, which is what tells a
    // restart from its predecessor.
    MockStartTicket ticket{server_id, runs.next_start_id++};
    runs.pending_starts[server_id] = ticket.start_id;
    runs.mock_server_status[server_id] = MockServerStatus::Starting{};
    return ticket;
}

StartOutcome apply_mock_server_started(MockServerRuns& runs, MockServerStarted started) {
    // The server of an unwanted start is already serving, so it has to be dropped here; the status
    // stays as the stop or newer start left it.
    if (!take_awaited_start(runs, started.ticket)) {
        drop_mock_server_handle(std::move(started.handle));
        return StartOutcome::StoppedAtOnce;
    }
    // A handle stored before is only released: its server ends with its last copy.
    runs.running_mock_servers.insert_or_assign(started.ticket.server_id, std::move(started.handle));
    runs.mock_server_status[started.ticket.server_id] = MockServerStatus::Running{started.port};
    runs.bound_addresses[started.ticket.server_id] =
        MockBoundAddress{std::move(started.local_address), started.reachable_from_network};
    return StartOutcome::Running;
}

bool apply_mock_server_start_failed(MockServerRuns& runs, const MockServerStartFailed& failed) {
    // A stale failure must not overwrite the status of a newer start.
    if (!take_awaited_start(runs, failed.ticket)) return false;
    runs.mock_server_status[failed.ticket.server_id] = MockServerStatus::Error{failed.error};
    return true;
}

void stop_mock_server(MockServerRuns& runs, std::int32_t server_id) {
    // Runs even when nothing is stored for the id, so a start not yet finished is called off too.
    stop_running(runs, server_id);
    runs.mock_server_status[server_id] = MockServerStatus::Stopped{};
}

void forget_mock_server(MockServerRuns& runs, std::int32_t server_id) {
    stop_running(runs, server_id);
    runs.mock_server_status.erase(server_id);
}

void stop_all_mock_servers(MockServerRuns& runs) {
    // Empties the map first, so no handle remains reachable through it while the servers are
    // dropped.
    auto running = std::exchange(runs.running_mock_servers, {});
    runs.pending_starts.clear();
    runs.bound_addresses.clear();
    for (auto& [id, handle] : running) {
        drop_mock_server_handle(std::move(handle));
        LOG_INFO("[Mock] Stopped mock server id={}", id);
    }
}

void drain_mock_request_logs(MockServerRuns& runs) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [id, handle] : runs.running_mock_servers) {
        const auto dropped = handle.take_dropped();
        // Adds without wrapping: comparing with the room left avoids the overflow, so a total of
        // kMax - 2 plus 5 stays at kMax.
        runs.mock_logs_dropped = dropped > kMax - runs.mock_logs_dropped ? kMax : runs.mock_logs_dropped + dropped;
        // A false result can be ignored: nothing was taken, and the next drain tries again.
        handle.try_drain_log(runs.mock_request_log);
    }
    auto& log = runs.mock_request_log;
    // New reports are appended, so the front is cut: with 30 entries too many, the first 30 go.
    // The size test keeps the subtraction from reaching before the beginning.
    if (log.size() > kKeptLogEntries) log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kKeptLogEntries));
}

// Starts still pending do not count, as the drain visits only stored handles.
bool mock_tick_needed(const MockServerRuns& runs) { return !runs.running_mock_servers.empty(); }

}  // namespace corvane_client::protocols::mock_server
