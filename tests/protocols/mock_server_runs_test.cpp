// The application's side of running mock servers: start results, stop,
// the once-a-second drain of the request reports.
#include <gtest/gtest.h>

#include <limits>

#include "mock_server_fixture.hpp"

using namespace mock_test;
using ms::MockServerStatus;

namespace {

// Host and port keep the fixture's defaults, loopback and 0, so the system picks a free port and
// tests read it from the start result.
models::MockServerConfig answering(std::string body) {
    return server_config({endpoint("GET", "/", 200, std::move(body))});
}

// Starts under the caller's ticket, by which the runs later match the result to the start that
// asked for it. If the start fails, std::get throws and ends the test.
ms::MockServerStarted started_for(const ms::MockStartTicket& ticket, models::MockServerConfig config) {
    auto result = start_mock(std::move(config), {}, ticket);
    EXPECT_TRUE(std::holds_alternative<ms::MockServerStarted>(result));
    return std::get<ms::MockServerStarted>(std::move(result));
}

std::string url_of(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

TEST(MockServerRuns, StartStopAndTheStatusTable) {
    ms::MockServerRuns runs;
    // An id that was never started has no entry and reads as Stopped.
    EXPECT_EQ(ms::mock_server_status_of(runs, 1), MockServerStatus::Stopped{});
    EXPECT_FALSE(ms::mock_tick_needed(runs));

    const auto ticket = ms::begin_mock_server_start(runs, 1);
    EXPECT_EQ(ms::mock_server_status_of(runs, 1), MockServerStatus::Starting{});
    auto started = started_for(ticket, answering("one"));
    // Read before the next line moves the started server into the runs.
    const auto port = started.port;
    EXPECT_EQ(ms::apply_mock_server_started(runs, std::move(started)), ms::StartOutcome::Running);
    EXPECT_EQ(ms::mock_server_status_of(runs, 1), MockServerStatus::Running{port});
    // The periodic drain is wanted only while something runs: it is off before the start and off
    // again after the stop.
    EXPECT_TRUE(ms::mock_tick_needed(runs));
    EXPECT_EQ(curl({url_of(port)}).body, "one");

    ms::stop_mock_server(runs, 1);
    EXPECT_EQ(ms::mock_server_status_of(runs, 1), MockServerStatus::Stopped{});
    EXPECT_FALSE(ms::mock_tick_needed(runs));
    EXPECT_EQ(curl({url_of(port)}).exit_code, 7);

    // Stopping what does not run still records Stopped; deleting leaves no entry.
    ms::stop_mock_server(runs, 2);
    // Looks into the table itself, because mock_server_status_of gives Stopped for a missing entry
    // too and could not show whether one was recorded.
    EXPECT_EQ(runs.mock_server_status.at(2), MockServerStatus::Stopped{});
    ms::forget_mock_server(runs, 2);
    EXPECT_EQ(runs.mock_server_status.count(2), 0u);

    const auto failing = ms::begin_mock_server_start(runs, 3);
    // True means that the ticket was still the current one and the failure was taken over as the
    // server's status.
    EXPECT_TRUE(ms::apply_mock_server_start_failed(runs, {failing, "Failed to bind to 127.0.0.1:1: denied"}));
    EXPECT_EQ(ms::mock_server_status_of(runs, 3), MockServerStatus::Error{"Failed to bind to 127.0.0.1:1: denied"});
}

TEST(MockServerRuns, AStartThatCompletesAfterStopStopsAtOnce) {
    ms::MockServerRuns runs;
    // Start, Stop before the start task ends, then its result arrives.
    const auto ticket = ms::begin_mock_server_start(runs, 1);
    ms::stop_mock_server(runs, 1);
    // The start task knows nothing of the stop and does open a listening server; only applying its
    // result finds the ticket out of date and shuts that server down.
    auto late = started_for(ticket, answering("late"));
    const auto port = late.port;
    EXPECT_EQ(ms::apply_mock_server_started(runs, std::move(late)), ms::StartOutcome::StoppedAtOnce);
    EXPECT_EQ(ms::mock_server_status_of(runs, 1), MockServerStatus::Stopped{});
    EXPECT_TRUE(runs.running_mock_servers.empty());
    EXPECT_EQ(curl({url_of(port)}).exit_code, 7) << "the late server does not keep running";

    // Start, Stop, Start: only the second start's result counts.
    const auto first = ms::begin_mock_server_start(runs, 1);
    ms::stop_mock_server(runs, 1);
    const auto second = ms::begin_mock_server_start(runs, 1);
    // The second start has replaced the first ticket, so this failure is refused. Taking it would
    // show an error for a server that is still starting.
    EXPECT_FALSE(ms::apply_mock_server_start_failed(runs, {first, "stale"}));
    EXPECT_EQ(ms::mock_server_status_of(runs, 1), MockServerStatus::Starting{});
    auto current = started_for(second, answering("current"));
    const auto current_port = current.port;
    EXPECT_EQ(ms::apply_mock_server_started(runs, std::move(current)), ms::StartOutcome::Running);
    EXPECT_EQ(curl({url_of(current_port)}).body, "current");

    // A failure after Stop leaves Stopped.
    const auto third = ms::begin_mock_server_start(runs, 2);
    ms::stop_mock_server(runs, 2);
    // False again, now because a stop and not a newer start made the ticket stale.
    EXPECT_FALSE(ms::apply_mock_server_start_failed(runs, {third, "Failed to bind"}));
    EXPECT_EQ(ms::mock_server_status_of(runs, 2), MockServerStatus::Stopped{});

    ms::stop_all_mock_servers(runs);
    EXPECT_TRUE(runs.running_mock_servers.empty());
    EXPECT_EQ(curl({url_of(current_port)}).exit_code, 7);
}

TEST(MockServerRuns, DrainKeepsTheNewest500AndCountsWhatDidNotFit) {
    ms::MockServerRuns runs;
    const auto ticket = ms::begin_mock_server_start(runs, 1);
    auto started = started_for(ticket, answering("x"));
    const auto port = started.port;
    ASSERT_EQ(ms::apply_mock_server_started(runs, std::move(started)), ms::StartOutcome::Running);

    // More requests than the server can queue between two drains.
    const std::size_t sent = ms::kRequestLogCapacity + 76;
    const auto send_many = [&](std::size_t count) {
        // The engine is used here rather than curl, which would need a new process for each
        // request.
        for (std::size_t i = 0; i < count; ++i) {
            auto r = engine_send(models::HttpMethod::Kind::Get, url_of(port) + "?n=" + std::to_string(i));
            // A fatal assertion returns only from this lambda, which has to return void for that;
            // the test goes on behind the call.
            ASSERT_TRUE(r && r->status == 200) << i;
        }
    };
    send_many(sent);
    // An entry older than those about to be drained, standing at the front of the list, so it has
    // to be the first to go.
    runs.mock_request_log.push_back({"1", "OLD", "/kept-before", 0, 9, 200, true});
    ms::drain_mock_request_logs(runs);
    // Only reports that found no room in the server's queue are counted. Entries trimmed from the
    // kept list, such as the old one above, do not add to the number.
    EXPECT_EQ(runs.mock_logs_dropped, 76u);
    ASSERT_EQ(runs.mock_request_log.size(), ms::kKeptLogEntries);
    EXPECT_EQ(runs.mock_request_log.back().path, "/");
    EXPECT_EQ(runs.mock_request_log.front().method, "GET") << "the oldest entries went first";

    // Nothing new: the counters stay; the total never wraps.
    runs.mock_logs_dropped = std::numeric_limits<std::uint64_t>::max() - 1;
    // The queue is empty at this point, so the list has to keep its length.
    ms::drain_mock_request_logs(runs);
    EXPECT_EQ(runs.mock_request_log.size(), ms::kKeptLogEntries);
    // Two more lost reports on top of the largest value minus one would wrap the counter to 0; it
    // has to stop at the largest value.
    send_many(ms::kRequestLogCapacity + 2);
    ms::drain_mock_request_logs(runs);
    EXPECT_EQ(runs.mock_logs_dropped, std::numeric_limits<std::uint64_t>::max());

    // Stopping discards what was not drained; what was drained stays.
    ASSERT_EQ(curl({url_of(port)}).status, 200u);
    // The report of the request just sent is still in the server's queue and goes with it, so the
    // drain below has nothing to fetch.
    ms::stop_mock_server(runs, 1);
    ms::drain_mock_request_logs(runs);
    EXPECT_EQ(runs.mock_request_log.size(), ms::kKeptLogEntries);
}
