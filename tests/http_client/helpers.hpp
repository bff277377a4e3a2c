// Shared helpers of the HTTP engine tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http_client/client.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace http_test {

using namespace corvane_client;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using Kind = models::HttpMethod::Kind;

inline models::HttpRequest make_request(Kind method, std::string url, std::optional<std::string> body = std::nullopt) {
    models::HttpRequest r;
    r.method = models::HttpMethod(method);
    r.url = std::move(url);
    r.body = std::move(body);
    r.config.timeout = models::Duration{10, 0};
    return r;
}

inline AppResult<models::HttpResponse> send(const models::HttpRequest& request,
                                            std::uint64_t max_body_size = models::kDefaultMaxBodySize,
                                            cookie::SharedJar jar = nullptr,
                                            std::optional<http_client::ResponseStreamSender> stream = std::nullopt) {
    auto client = http_client::build_http_client(request.config);
    if (!client) return err(client.error());
    return corvane_test::run_sync(http_client::send_request(request, *client, max_body_size, stream, jar));
}

inline TestResponse redirect(unsigned status, std::string location) {
    TestResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

inline long long millis_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace http_test
