// Mock server configurations as stored and as a running server copies them:
// a server on a host and port with its list of endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/request.hpp"

namespace corvane_client::models {

struct MockEndpoint {
    std::int32_t id = 0;
    std::int32_t mock_server_id = 0;
    std::string method;
    std::string path;
    std::uint16_t status = 200;  // the stored integer's low 16 bits
    HeaderList headers;
    std::optional<std::string> body;
    std::int64_t delay_ms = 0;  // a negative stored value waits nothing
    std::int32_t sort_order = 0;
    bool operator==(const MockEndpoint&) const = default;
};

struct MockServerConfig {
    std::int32_t id = 0;
    std::string name;
    std::uint16_t port = 0;  // the stored integer's low 16 bits
    std::string host;        // empty: the default bind host
    bool enabled = true;
    std::vector<MockEndpoint> endpoints;
    bool operator==(const MockServerConfig&) const = default;
};

// What an endpoint write stores.
struct MockEndpointFields {
    std::string method;
    std::string path;
    std::uint16_t status = 200;
    HeaderList headers;
    std::optional<std::string> body;
    std::int64_t delay_ms = 0;
    bool operator==(const MockEndpointFields&) const = default;
};

}  // namespace corvane_client::models
