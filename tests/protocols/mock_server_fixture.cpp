/*
 * Builds endpoint and server configurations, runs the start task to its result and holds the
 * started server until the test is done with it. Requests reach that server along two paths: a
 * curl child process, whose -i output is parsed back into status, headers and body, or the
 * program's own HTTP engine, whose result is waited for. A server that does not start, or a curl
 * that cannot be launched, is recorded as a test failure and leaves an empty object behind, so the
 * test itself runs on and must cope with default values.
 */
#include "mock_server_fixture.hpp"

#include <sys/wait.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "http_client/client.hpp"
#include "support/async.hpp"

namespace mock_test {

models::MockEndpoint endpoint(std::string method, std::string path, std::uint16_t status,
                              std::optional<std::string> body, models::HeaderList headers, std::int64_t delay_ms) {
    models::MockEndpoint e;
    e.method = std::move(method);
    e.path = std::move(path);
    e.status = status;
    e.body = std::move(body);
    e.headers = std::move(headers);
    e.delay_ms = delay_ms;
    return e;
}

models::MockServerConfig server_config(std::vector<models::MockEndpoint> endpoints, std::string host,
                                       std::uint16_t port) {
    models::MockServerConfig config;
    config.id = 7;
    config.name = "Test mock";
    config.host = std::move(host);
    config.port = port;
    config.endpoints = std::move(endpoints);
    return config;
}

ms::MockStartResult start_mock(models::MockServerConfig config, ms::MockServerLimits limits,
                               ms::MockStartTicket ticket) {
    return corvane_test::run_sync(
        ms::start_mock_server_task(corvane_test::test_executor(), ticket, std::move(config), limits));
}

RunningMock::RunningMock(models::MockServerConfig config, ms::MockServerLimits limits) {
    // The ticket's 7 equals the id that server_config sets, and tests expect that number as
    // server_id in the reports.
    auto result = start_mock(std::move(config), limits, {7, 1});
    if (auto* failed = std::get_if<ms::MockServerStartFailed>(&result)) {
        // A constructor cannot use the fatal ASSERT macros, because they return a value-less
        // statement from a void function; the failure is recorded instead and started_ keeps its
        // default state.
        ADD_FAILURE() << "the mock did not start: " << failed->error;
        return;
    }
    started_ = std::get<ms::MockServerStarted>(std::move(result));
}

RunningMock::~RunningMock() { stop(); }

void RunningMock::stop() {
    // The drop consumes the handle, and the assignment after it puts an empty one in its place, so
    // a second call, such as the destructor's after an explicit stop, finds nothing to drop. The
    // port is left alone: port() and url() still name the old address after a stop.
    if (started_.handle.valid()) ms::drop_mock_server_handle(std::move(started_.handle));
    started_.handle = {};
}

std::string RunningMock::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<ms::MockRequestLogEntry> RunningMock::drain() const {
    std::vector<ms::MockRequestLogEntry> out;
    EXPECT_TRUE(started_.handle.try_drain_log(out));
    return out;
}

std::optional<std::string> CurlReply::header(std::string_view name) const {
    // Returns the first match only; a test that cares about repeated headers has to walk the list
    // itself.
    for (const auto& [n, v] : headers)
        if (text::iequals_ascii(n, name)) return v;
    return std::nullopt;
}

namespace {

std::string shell_quote(const std::string& arg) {
    std::string out = "'";
    // popen passes the command to a shell, where only a single quote ends a single-quoted string.
    // Each one in the argument therefore closes the string, adds an escaped quote and opens it
    // again: it's becomes 'it'\''s'.
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The heads and body of curl -i output; interim 1xx heads are skipped.
void parse_curl_output(const std::string& out, CurlReply& reply) {
    std::size_t at = 0;
    for (;;) {
        const auto head_end = out.find("\r\n\r\n", at);
        // Without a complete head the reply stays as it is, so after a failed connection, which
        // prints nothing, the status remains 0.
        if (head_end == std::string::npos || out.compare(at, 5, "HTTP/") != 0) return;
        const auto line_end = out.find("\r\n", at);
        const auto status_line = out.substr(at, line_end - at);
        reply.status = static_cast<unsigned>(std::stoul(status_line.substr(status_line.find(' ') + 1, 3)));
        reply.headers.clear();
        for (auto pos = line_end + 2; pos < head_end;) {
            // The last header line ends at head_end itself, so the search finds that line break
            // and pos moves past head_end, which ends the loop.
            const auto next = out.find("\r\n", pos);
            const auto line = out.substr(pos, next - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                reply.headers.emplace_back(line.substr(0, colon), std::string(text::trim(line.substr(colon + 1))));
            }
            pos = next + 2;
        }
        at = head_end + 4;
        // An interim answer such as 100 is followed by another head, which the next round parses
        // over it. With two URLs on one command line the first final answer ends the loop and the
        // second one lands in the body.
        if (reply.status >= 200) break;
    }
    reply.body = out.substr(at);
}

}  // namespace

CurlReply curl(const std::vector<std::string>& args) {
    // A proxy set in the environment would otherwise receive the requests, and the time limit
    // turns a hung exchange into a failed test instead of a blocked one.
    std::string command = "/usr/bin/curl -sS -i --noproxy '*' --max-time 30";
    for (const auto& a : args) command += " " + shell_quote(a);
    command += " 2>/dev/null";
    CurlReply reply;
    FILE* pipe = popen(command.c_str(), "r");
    // Null means that the shell could not be launched at all; a missing curl shows up as the
    // shell's exit code 127 instead.
    if (!pipe) {
        ADD_FAILURE() << "cannot run curl";
        return reply;
    }
    std::string out;
    char buf[65536];
    // The pipe is read to its end before pclose, which would otherwise cut curl off in the middle
    // of its output. Appending by length keeps zero bytes in a body.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = pclose(pipe);
    reply.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    parse_curl_output(out, reply);
    return reply;
}

AppResult<models::HttpResponse> engine_send(models::HttpMethod method, std::string url,
                                            std::optional<std::string> body, models::HeaderList headers) {
    models::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    request.headers = std::move(headers);
    request.config.timeout = models::Duration{20, 0};
    auto client = http_client::build_http_client(request.config);
    // A client that cannot be built comes back as an error, like a failed send, and the test
    // decides whether that is a failure.
    if (!client) return err(client.error());
    return corvane_test::run_sync(http_client::send_request(request, *client, models::kDefaultMaxBodySize));
}

}  // namespace mock_test
