// Mock server configurations: servers and their endpoints. Every write
// returns the records read back after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/mock_server_config.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {

using models::MockEndpoint;
using models::MockEndpointFields;
using models::MockServerConfig;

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

// Removes one endpoint; an id without a row changes nothing.
AppResult<void> delete_mock_endpoint(const Database& db, std::int32_t endpoint_id);

MockEndpoint map_mock_endpoint_row(RowReader& row);

}  // namespace corvane_client::persistence
