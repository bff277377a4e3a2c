// Started mock servers and the clients that talk to them in tests: Debian's
// curl and the program's own HTTP engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/mock_server_config.hpp"
#include "models/request.hpp"
#include "protocols/mock_server.hpp"
#include "protocols/mock_server_runs.hpp"

namespace mock_test {

using namespace corvane_client;
namespace ms = corvane_client::protocols::mock_server;

models::MockEndpoint endpoint(std::string method, std::string path, std::uint16_t status = 200,
                              std::optional<std::string> body = std::nullopt, models::HeaderList headers = {},
                              std::int64_t delay_ms = 0);
models::MockServerConfig server_config(std::vector<models::MockEndpoint> endpoints, std::string host = "",
                                       std::uint16_t port = 0);

// Runs the start task on the tests' runtime and waits for its result.
ms::MockStartResult start_mock(models::MockServerConfig config, ms::MockServerLimits limits = {},
                               ms::MockStartTicket ticket = {1, 1});

// A server started for one test (the test fails when the start does) and
// stopped at its end.
class RunningMock {
public:
    explicit RunningMock(models::MockServerConfig config, ms::MockServerLimits limits = {});
    ~RunningMock();
    RunningMock(const RunningMock&) = delete;
    RunningMock& operator=(const RunningMock&) = delete;

    std::uint16_t port() const { return started_.port; }
    const ms::MockServerStarted& started() const { return started_; }
    std::string url(const std::string& path = "/") const;
    // The reports queued so far.
    std::vector<ms::MockRequestLogEntry> drain() const;
    // Stops the server now (the destructor then does nothing).
    void stop();

private:
    ms::MockServerStarted started_;
};

struct CurlReply {
    int exit_code = -1;  // curl's: 0 for an answer, 7 when nothing listens, ...
    unsigned status = 0;  // of the final answer
    models::HeaderList headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
};
// Runs /usr/bin/curl with the arguments after "-sS -i --noproxy *".
CurlReply curl(const std::vector<std::string>& args);

// Sends with the program's HTTP engine.
AppResult<models::HttpResponse> engine_send(models::HttpMethod method, std::string url,
                                            std::optional<std::string> body = std::nullopt,
                                            models::HeaderList headers = {});

}  // namespace mock_test
