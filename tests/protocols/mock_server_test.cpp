// Started mock servers answering real clients: Debian's curl and the
// program's HTTP engine, on the loopback interface.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "common/text.hpp"
#include "http_client/client.hpp"
#include "mock_server_fixture.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

using namespace mock_test;
using Kind = models::HttpMethod::Kind;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using namespace std::string_literals;

namespace {

// Measured on the steady clock, so a change of the system time cannot upset the bounds that tests
// put on it.
long long millis_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string temp_file(const std::string& name, const std::string& content) {
    return corvane_test::write_temp_file(name, content);
}

// Connects a plain socket that gives up reading after `limit`.
asio::ip::tcp::socket raw_connection(asio::io_context& io, std::uint16_t port, std::chrono::seconds limit) {
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{static_cast<time_t>(limit.count()), 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return socket;
}

// Reads until the server closes the connection; the bytes it sent.
std::string read_until_closed(asio::ip::tcp::socket& socket) {
    std::string out;
    boost::system::error_code ec;
    // With no length to stop at, the read goes on until an error ends it. End of file is the one
    // that means an orderly close; a reset connection, for example, fails the test but still
    // returns the bytes received.
    asio::read(socket, asio::dynamic_buffer(out), ec);
    EXPECT_EQ(ec, asio::error::eof) << ec.message();
    return out;
}

}  // namespace

TEST(MockServerWithCurl, AnswersByMethodPathStatusHeadersAndBody) {
    // The second /users endpoint is hidden by the first, since the method's case is ignored, and
    // its body "never" must not turn up. Status 42 cannot be sent as it is, and the 204 endpoint
    // has a body that must not be sent.
    RunningMock mock(server_config({
        endpoint("GET", "/users", 200, "  [{\"id\": 1}]", {{"X-Mock", "yes"}, {"X-Twice", "1"}, {"X-Twice", "2"}}),
        endpoint("get", "/users", 201, "never"),
        endpoint("POST", "/users", 201, "{\"created\": true}", {{"Content-Type", "text/html"}}),
        endpoint("GET", "/odd", 42, "odd status"),
        endpoint("DELETE", "/gone", 204, "dropped because 204 has no body"),
        endpoint("GET", "/empty", 200),
    }));
    const auto url = [&](const char* path) { return mock.url(path); };

    struct Case {
        std::vector<std::string> args;
        unsigned status;
        std::string body;
        std::string content_type;
    };
    const std::string no_match = R"({"error": "No mock endpoint configured for this route"})";
    // The URL comes last in each case, since the failure messages below print args.back(). curl
    // sends the method given with -X letter for letter, so "get" does arrive in lower case.
    const Case cases[] = {
        {{url("/users?page=2")}, 200, "  [{\"id\": 1}]", "application/json"},
        {{"-X", "get", url("/users")}, 200, "  [{\"id\": 1}]", "application/json"},
        {{"-X", "POST", "-d", "name=x", url("/users")}, 201, "{\"created\": true}", "text/html"},
        {{url("/users/")}, 404, no_match, "application/json"},
        {{url("/odd")}, 500, "odd status", "text/plain"},
        {{"-X", "DELETE", url("/gone")}, 204, "", "text/plain"},
        {{url("/empty")}, 200, "", "text/plain"},
        {{"-X", "PURGE", url("/users")}, 404, no_match, "application/json"},
    };
    for (const auto& c : cases) {
        const auto reply = curl(c.args);
        // Fatal, because without a completed exchange the status and body below would only be
        // default values.
        ASSERT_EQ(reply.exit_code, 0) << c.args.back();
        EXPECT_EQ(reply.status, c.status) << c.args.back();
        EXPECT_EQ(reply.body, c.body) << c.args.back();
        EXPECT_EQ(reply.header("content-type").value_or(""), c.content_type) << c.args.back();
    }

    const auto first = curl({url("/users")});
    EXPECT_EQ(first.header("X-Mock"), "yes");
    // CurlReply::header stops at the first match, so the repeated header is collected by hand;
    // both values have to arrive, in the configured order.
    std::vector<std::string> twice;
    for (const auto& [n, v] : first.headers)
        if (n == "X-Twice") twice.push_back(v);
    EXPECT_EQ(twice, (std::vector<std::string>{"1", "2"}));
    // Two leading spaces and the eleven characters of the JSON make 13; the spaces are skipped
    // only for guessing the type, not in the body.
    EXPECT_EQ(first.header("content-length"), "13");

    // One report per request, in order, with the configured status.
    const auto log = mock.drain();
    // The cases plus the single request after them. It is fatal because the loop below uses the
    // log's size to index the expected rows.
    ASSERT_EQ(log.size(), std::size(cases) + 1);
    // Reports show the request as received and the answer as configured: "get" keeps its lower
    // case, the query of /users?page=2 is gone, and /odd has 42 although curl was sent 500.
    const std::tuple<const char*, const char*, std::uint16_t, bool> expected[] = {
        {"GET", "/users", 200, true},   {"get", "/users", 200, true},    {"POST", "/users", 201, true},
        {"GET", "/users/", 404, false}, {"GET", "/odd", 42, true},       {"DELETE", "/gone", 204, true},
        {"GET", "/empty", 200, true},   {"PURGE", "/users", 404, false}, {"GET", "/users", 200, true},
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto& [method, path, status, matched] = expected[i];
        EXPECT_EQ(log[i].method, method) << i;
        EXPECT_EQ(log[i].path, path) << i;
        EXPECT_EQ(log[i].status, status) << i;
        EXPECT_EQ(log[i].matched, matched) << i;
        // The id that the fixture gives to its servers.
        EXPECT_EQ(log[i].server_id, 7);
        EXPECT_FALSE(log[i].timestamp.empty());
    }
}

TEST(MockServerWithCurl, HeadGetsTheHeadersOfTheBody) {
    RunningMock mock(server_config({endpoint("HEAD", "/h", 200, "twelve bytes")}));
    // With -I curl sends a HEAD request and does not wait for a body.
    const auto reply = curl({"-I", mock.url("/h")});
    EXPECT_EQ(reply.status, 200u);
    // The length is that of the body a GET would carry. The body itself must stay away, as its 12
    // bytes would be read as the start of the next answer on the same connection.
    EXPECT_EQ(reply.header("content-length"), "12");
    EXPECT_EQ(reply.body, "");
    // The connection stays usable after a HEAD answer: curl sends the
    // second request on it.
    const auto again = curl({"-I", mock.url("/h"), mock.url("/h")});
    EXPECT_EQ(again.exit_code, 0);
    // One request from the first curl call and two from the second.
    EXPECT_EQ(mock.drain().size(), 3u);
}

TEST(MockServerWithCurl, LoopbackServerRefusesForeignHostValues) {
    RunningMock mock(server_config({endpoint("GET", "/", 200, "ok")}, "127.0.0.1"));
    EXPECT_FALSE(mock.started().reachable_from_network);
    // The configuration asks for port 0, so the address has to show the port really bound.
    EXPECT_EQ(mock.started().local_address, "127.0.0.1:" + std::to_string(mock.port()));
    const std::string port = std::to_string(mock.port());
    const std::pair<std::string, unsigned> cases[] = {
        {"evil.example", 403},
        {"LOCALHOST", 403},
        {"localhost.evil.example:" + port, 403},
        {"localhost:" + port, 200},
        {"127.0.0.1", 200},
    };
    for (const auto& [host, status] : cases) {
        // The header replaces the Host that curl would derive from the URL, while the connection
        // still goes to 127.0.0.1.
        const auto reply = curl({"-H", "Host: " + host, mock.url("/")});
        EXPECT_EQ(reply.status, status) << host;
        if (status == 403) {
            EXPECT_EQ(reply.body, "Invalid Host header");
            EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
        }
    }
    // No Host at all (curl leaves it out when told to).
    EXPECT_EQ(curl({"-H", "Host:", mock.url("/")}).status, 403u);
    const auto log = mock.drain();
    // Two of the five cases pass. The other three and the request without Host are refused before
    // an endpoint is looked up.
    ASSERT_EQ(log.size(), 2u) << "refused requests leave no report";
}

TEST(MockServerWithCurl, ServerOnAllInterfacesAcceptsAnyHost) {
    RunningMock mock(server_config({endpoint("GET", "/", 200, "open")}, "0.0.0.0"));
    EXPECT_TRUE(mock.started().reachable_from_network);
    EXPECT_EQ(curl({"-H", "Host: anything.example", mock.url("/")}).status, 200u);
    // A missing Host is accepted here, unlike on a loopback bind, where it gives 403.
    EXPECT_EQ(curl({"-H", "Host:", mock.url("/")}).status, 200u);
}

TEST(MockServerWithCurl, Ipv6LoopbackAndLocalhostBinds) {
    // Started without RunningMock, which would turn a failed start into a test failure instead of
    // a skip. The handles therefore have to be dropped by hand.
    auto v6 = start_mock(server_config({endpoint("GET", "/", 200, "six")}, "::1"));
    // The skip returns from the whole test, so the localhost part below is left out as well.
    if (auto* failed = std::get_if<ms::MockServerStartFailed>(&v6)) GTEST_SKIP() << "no IPv6 loopback: " << failed->error;
    auto& started = std::get<ms::MockServerStarted>(v6);
    const std::string port = std::to_string(started.port);
    EXPECT_EQ(started.local_address, "[::1]:" + port);
    EXPECT_FALSE(started.reachable_from_network);
    // Without -g curl reads the square brackets in the URL as a range pattern of its own.
    const auto reply = curl({"-g", "http://[::1]:" + port + "/"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "six");
    EXPECT_EQ(curl({"-g", "-H", "Host: v6.evil.example", "http://[::1]:" + port + "/"}).status, 403u);
    ms::drop_mock_server_handle(std::move(started.handle));

    auto named = start_mock(server_config({endpoint("GET", "/", 200, "named")}, "localhost"));
    ASSERT_TRUE(std::holds_alternative<ms::MockServerStarted>(named));
    auto& local = std::get<ms::MockServerStarted>(named);
    EXPECT_FALSE(local.reachable_from_network);
    // The name is used in the URL too, because localhost may stand for the IPv4 or the IPv6
    // loopback address depending on the system.
    EXPECT_EQ(curl({"http://localhost:" + std::to_string(local.port) + "/"}).body, "named");
    ms::drop_mock_server_handle(std::move(local.handle));
}

TEST(MockServerStart, PortInUseIsReportedWithTheSystemError) {
    asio::io_context io;
    // This constructor also binds and listens, so the port stays taken for as long as holder
    // lives.
    asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = holder.local_endpoint().port();
    // The ticket has to come back unchanged in the failure, since it is what ties the failure to
    // its start.
    auto result = start_mock(server_config({}, "", port), {}, {3, 9});
    ASSERT_TRUE(std::holds_alternative<ms::MockServerStartFailed>(result));
    const auto& failed = std::get<ms::MockServerStartFailed>(result);
    EXPECT_EQ(failed.ticket, (ms::MockStartTicket{3, 9}));
    EXPECT_EQ(failed.error, "Failed to bind to 127.0.0.1:" + std::to_string(port) + ": Address already in use");
}

TEST(MockServerWithEngine, BodyDelayAndReport) {
    RunningMock mock(server_config({
        endpoint("POST", "/slow", 201, "{\"ok\": true}", {{"X-Seen", "1"}}, 400),
        endpoint("GET", "/fast", 200, "fast"),
    }));
    const auto start = Clock::now();
    auto slow = engine_send(Kind::Post, mock.url("/slow"), "{\"name\": \"x\"}", {{"Content-Type", "application/json"}});
    // Taken right after the call, before any check can add to the time.
    const auto took = millis_since(start);
    ASSERT_TRUE(slow) << slow.error().to_string();
    EXPECT_EQ(slow->status, 201);
    EXPECT_EQ(slow->body, "{\"ok\": true}");
    // A lower bound only: the 400 ms delay must have passed, but a loaded machine may take longer.
    EXPECT_GE(took, 400);
    const auto header = [&](std::string_view name) {
        for (const auto& [n, v] : slow->headers)
            if (text::iequals_ascii(n, name)) return v;
        return std::string();
    };
    EXPECT_EQ(header("x-seen"), "1");
    EXPECT_EQ(header("content-type"), "application/json");

    auto fast = engine_send(Kind::Get, mock.url("/fast?x=1"));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->body, "fast");
    auto unknown = engine_send(Kind::Get, mock.url("/nowhere"));
    // A 404 is an ordinary answer to the engine, so the result holds a value and not an error.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);

    const auto log = mock.drain();
    ASSERT_EQ(log.size(), 3u);
    // The reported duration includes the configured delay, so the slow request is told from the
    // fast one by the same 400 ms.
    EXPECT_GE(log[0].duration_ms, 400u);
    EXPECT_LT(log[1].duration_ms, 400u);
    EXPECT_EQ(log[1].path, "/fast");
    EXPECT_FALSE(log[2].matched);
}

TEST(MockServerRun, StopRestartAndTwoServersAtOnce) {
    // Chosen beforehand instead of leaving it to the system, so that the same number can be asked
    // for again after the stop.
    const auto port_a = corvane_test::free_local_port();
    // Held by pointer because a RunningMock can be neither copied nor assigned, and this one is
    // replaced later.
    auto a = std::make_unique<RunningMock>(server_config({endpoint("GET", "/", 200, "a")}, "", port_a));
    RunningMock b(server_config({endpoint("GET", "/", 200, "b")}));
    ASSERT_EQ(a->port(), port_a);
    EXPECT_NE(a->port(), b.port());
    EXPECT_EQ(curl({a->url("/")}).body, "a");
    EXPECT_EQ(curl({b.url("/")}).body, "b");

    // The stop has to come before the replacement further down: make_unique starts the new server
    // before the assignment destroys the old object, and the port must be free by then.
    a->stop();
    EXPECT_EQ(curl({"http://127.0.0.1:" + std::to_string(port_a) + "/"}).exit_code, 7) << "nothing listens any more";
    EXPECT_EQ(curl({b.url("/")}).body, "b") << "the other server goes on";

    // The same port at once again, with the configuration as it is now.
    a = std::make_unique<RunningMock>(server_config({endpoint("GET", "/", 200, "a again")}, "", port_a));
    EXPECT_EQ(curl({a->url("/")}).body, "a again");
}

TEST(MockServerRun, StopDuringADelayedAnswerEndsItAtOnce) {
    RunningMock mock(server_config({endpoint("GET", "/slow", 200, "late", {}, 5000)}));
    const auto port = mock.port();
    // The call blocks until the answer comes or the connection ends, so it needs a thread of its
    // own. The URL is captured by value and does not depend on mock.
    auto pending = std::async(std::launch::async, [url = mock.url("/slow")] { return engine_send(Kind::Get, url); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request waits in its delay
    const auto stopped_at = Clock::now();
    // stop() uses up the fixture's own handle, so a copy is kept for reading the log afterwards.
    // It also shows that a stop ends the server even while another copy exists.
    auto log_handle = ms::clone_mock_server_handle(mock.started().handle);
    mock.stop();
    // About 4.7 of the 5 seconds of delay are left at the stop, so an answer within 3 seconds of
    // waiting can only mean that the delay was cut short.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the answer was not cut off";
    EXPECT_LT(millis_since(stopped_at), 3000);
    auto result = pending.get();
    // Either outcome will do: an error from the broken connection or an answer other than the
    // configured one.
    EXPECT_TRUE(!result || result->status != 200) << "no late answer is sent";
    std::vector<ms::MockRequestLogEntry> log;
    log_handle.try_drain_log(log);
    // An answer that was cut off leaves no report.
    EXPECT_TRUE(log.empty());
    // The port is free again (the listener closes on its strand a moment
    // after the stop returns; wait for that, not longer than two seconds).
    for (int i = 0; i < 40; ++i) {
        boost::asio::io_context probe_io;
        boost::asio::ip::tcp::acceptor probe(probe_io);
        boost::system::error_code ec;
        const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), port);
        probe.open(at.protocol(), ec);
        // Lets the bind succeed although closed connections of the old server may linger on the
        // port; a socket that still listens there makes it fail all the same.
        if (!ec) probe.set_option(boost::asio::socket_base::reuse_address(true), ec);
        if (!ec) probe.bind(at, ec);
        // The probe closes as it goes out of scope, before the mock below binds. After 40 failed
        // tries, 50 ms apart, the loop just ends and the start below reports the bind error.
        if (!ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    RunningMock again(server_config({endpoint("GET", "/", 200, "back")}, "", port));
    EXPECT_EQ(curl({again.url("/")}).body, "back");
}

TEST(MockServerRun, ReleasingTheLastCopyFinishesTheAnswerInProgress) {
    auto result = start_mock(server_config({endpoint("GET", "/slow", 200, "finished", {}, 500)}));
    ASSERT_TRUE(std::holds_alternative<ms::MockServerStarted>(result));
    // Moved and not copied: a handle left behind in result would still count, and the release
    // below would not be that of the last copy.
    auto started = std::get<ms::MockServerStarted>(std::move(result));
    const std::string url = "http://127.0.0.1:" + std::to_string(started.port) + "/slow";
    // A socket of the test's own, so the request is on its way before the
    // handle goes (a client process may take longer than any fixed wait to
    // start on a loaded machine).
    asio::io_context io;
    auto socket = raw_connection(io, started.port, std::chrono::seconds(10));
    // The s suffix makes a std::string; a plain literal is a char array, and its closing zero byte
    // would be sent along with the request.
    asio::write(socket, asio::buffer("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"s));
    // Shorter than the 500 ms delay, so the request has been taken but not yet answered when the
    // handle goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        auto copy = ms::clone_mock_server_handle(started.handle);
        // Releasing this copy alone must not end anything, as the clone still lives until the
        // closing brace. Letting handles go differs from drop_mock_server_handle, which cuts
        // answers off.
        started.handle = {};
    }  // the last copy goes: graceful shutdown
    const auto reply = read_until_closed(socket);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\nfinished")) << reply;
    // The answer itself announces that the connection will not be kept, and that close is what
    // lets read_until_closed return. Lower case is used because header names may be written either
    // way.
    EXPECT_NE(text::ascii_lower(reply).find("connection: close"), std::string::npos) << reply;
    EXPECT_EQ(curl({url}).exit_code, 7) << "no new connection is taken";
}

TEST(MockServerLimits, BodiesAreCappedAndMustBeText) {
    RunningMock mock(server_config({endpoint("POST", "/up", 200, "taken")}));
    // Exactly the limit, so that a single byte more, in the second file, is the smallest body
    // refused.
    const std::string at_limit(ms::kRequestBodyLimit, 'a');
    const auto at_limit_file = temp_file("at-limit.txt", at_limit);
    const auto over_file = temp_file("over-limit.txt", at_limit + "a");
    // The bytes 0xff and 0xfe never occur in UTF-8, so this small body is refused for its content
    // and not for its size.
    const auto binary_file = temp_file("binary.bin", std::string("ok\xff\xfe", 4));

    struct Case {
        std::vector<std::string> args;
        unsigned status;
    };
    // A Content-Length shows the size before the body is read, whereas a chunked body states none
    // and has to be counted as it comes in; both are tried on each side of the limit or over it.
    // An empty "Expect:" keeps curl from asking for permission first, so the body is sent at once.
    const Case cases[] = {
        {{"--data-binary", "@" + at_limit_file, mock.url("/up")}, 200},
        {{"--data-binary", "@" + over_file, mock.url("/up")}, 413},
        {{"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + over_file, mock.url("/up")}, 413},
        {{"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + at_limit_file, mock.url("/up")}, 200},
        {{"--data-binary", "@" + binary_file, mock.url("/up")}, 400},
        {{"-H", "Expect:", "--data-binary", "@" + over_file, mock.url("/up")}, 413},
    };
    for (const auto& c : cases) {
        const auto reply = curl(c.args);
        // The last argument is the URL, the same in each case; the one before it names the file
        // and tells the cases apart.
        EXPECT_EQ(reply.status, c.status) << c.args[c.args.size() - 2];
        if (c.status == 413) {
            EXPECT_EQ(reply.body, "Request body larger than 10485760 bytes");
        }
    }
    // The two uploads of exactly the limit, one with a length and one chunked.
    EXPECT_EQ(mock.drain().size(), 2u) << "refused bodies reach no endpoint";
}

TEST(MockServerLimits, SlowAndSilentClientsAreCutOff) {
    ms::MockServerLimits limits;
    // Both limits are cut to 300 ms so that each silent client costs the test only a moment.
    limits.header_timeout = std::chrono::milliseconds(300);
    limits.body_timeout = std::chrono::milliseconds(300);
    RunningMock mock(server_config({endpoint("POST", "/", 200, "ok"), endpoint("GET", "/", 200, "ok")}), limits);
    asio::io_context io;
    const std::string pieces[] = {
        "",                                                            // says nothing
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",                       // a head that never ends
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nonly some",  // a short body
    };
    for (const auto& piece : pieces) {
        auto socket = raw_connection(io, mock.port(), std::chrono::seconds(5));
        const auto start = Clock::now();
        // Sends nothing in the first case, where the open connection alone must run into the time
        // limit.
        if (!piece.empty()) asio::write(socket, asio::buffer(piece));
        // None of the three gets an answer, not even an error status; the server simply closes.
        EXPECT_EQ(read_until_closed(socket), "") << piece;
        // The server's timer may start while raw_connection is still returning, slightly before
        // start is taken, so 250 ms is asked for instead of the full 300.
        EXPECT_GE(millis_since(start), 250) << piece;
        EXPECT_LT(millis_since(start), 3000) << piece;
    }
    // An idle keep-alive connection is closed after its answer as well.
    auto socket = raw_connection(io, mock.port(), std::chrono::seconds(5));
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    // The request does not ask for a close, so the read returns only when the server stops waiting
    // for another request on the connection.
    const auto answer = read_until_closed(socket);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nok")) << answer;
}

TEST(MockServerLimits, MalformedAndOversizedHeadsGetAnAnswer) {
    RunningMock mock(server_config({endpoint("GET", "/", 200, "ok")}));
    asio::io_context io;
    const std::pair<std::string, std::string> cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(70 * 1024, 'x') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const auto& [request, status_line] : cases) {
        auto socket = raw_connection(io, mock.port(), std::chrono::seconds(5));
        boost::system::error_code ec;
        // The server may answer and close before the 70 KiB header is fully written. The resulting
        // write error is put into ec and ignored, since the overload without it would throw and
        // the answer is what counts.
        asio::write(socket, asio::buffer(request), ec);
        const auto answer = read_until_closed(socket);
        EXPECT_TRUE(answer.starts_with(status_line)) << answer.substr(0, 80);
    }
    // Neither request got as far as an endpoint, so nothing is reported.
    EXPECT_TRUE(mock.drain().empty());
}
