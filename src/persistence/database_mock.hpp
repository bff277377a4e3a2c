// Mock server configurations: servers and their endpoints. Every write
// returns the records read back after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

struct MockEndpoint {
    std::int32_t id = 0;
    std::int32_t mock_server_id = 0;
    std::string method;
    std::string path;
    std::uint16_t status = 200;  // the stored integer's low 16 bits
    NamedValues headers;
    std::optional<std::string> body;
    std::int64_t delay_ms = 0;
    std::int32_t sort_order = 0;
    bool operator==(const MockEndpoint&) const = default;
};

struct MockServerConfig {
    std::int32_t id = 0;
    std::string name;
    std::uint16_t port = 0;  // the stored integer's low 16 bits
    std::string host;
    bool enabled = true;
    std::vector<MockEndpoint> endpoints;
    bool operator==(const MockServerConfig&) const = default;
};

// What an endpoint write stores.
struct MockEndpointFields {
    std::string method;
    std::string path;
    std::uint16_t status = 200;
    NamedValues headers;
    std::optional<std::string> body;
    std::int64_t delay_ms = 0;
};

// Every server by id, each with its endpoints.
AppResult<std::vector<MockServerConfig>> list_mock_servers(const Database& db);
// One server with its endpoints; no such server is the driver's no-rows error.
AppResult<MockServerConfig> get_mock_server(const Database& db, std::int32_t id);
// By sort_order, then id.
AppResult<std::vector<MockEndpoint>> list_mock_endpoints(const Database& db, std::int32_t server_id);
// A new server on 127.0.0.1, enabled; gives the whole list.
AppResult<std::vector<MockServerConfig>> insert_mock_server(const Database& db, std::string_view name,
                                                            std::uint16_t port);
// Removes the server's endpoints, then the server; gives the whole list.
AppResult<std::vector<MockServerConfig>> delete_mock_server(const Database& db, std::int32_t id);
// Gives the server read back with all its endpoints.
AppResult<MockServerConfig> insert_mock_endpoint(const Database& db, std::int32_t server_id,
                                                 const MockEndpointFields& endpoint);
// `server_id` only says which server to read back; an endpoint id without a
// row changes nothing.
AppResult<MockServerConfig> update_mock_endpoint(const Database& db, std::int32_t endpoint_id, std::int32_t server_id,
                                                 const MockEndpointFields& endpoint);

MockEndpoint map_mock_endpoint_row(RowReader& row);

}  // namespace corvane_client::persistence
