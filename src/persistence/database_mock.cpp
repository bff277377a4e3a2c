/*
 * Stores mock servers and their endpoints in two tables and joins them into whole configurations
 * when reading. A read maps the server row first, then runs a second query for that server's
 * endpoints. Server writes end by reading the full list again, endpoint inserts and updates by
 * reading one server, so callers get what the tables hold. A failed step ends the call and its
 * error goes to the caller.
 */
#include "persistence/database_mock.hpp"

namespace corvane_client::persistence {

// Columns are read by position, so these indexes must match the select list in
// list_mock_endpoints.
MockEndpoint map_mock_endpoint_row(RowReader& r) {
    MockEndpoint e;
    e.id = r.i32(0);
    e.mock_server_id = r.i32(1);
    e.method = r.text(2);
    e.path = r.text(3);
    e.status = r.u16_truncated(4);
    e.headers = r.named_values(5);
    e.body = r.opt_text(6);
    e.delay_ms = r.i64(7);
    e.sort_order = r.i32(8);
    return e;
}

AppResult<std::vector<MockEndpoint>> list_mock_endpoints(const Database& db, std::int32_t server_id) {
    return query_list(db,
                      "SELECT id, mock_server_id, method, path, status, headers, body, delay_ms, sort_order "
                      "FROM mock_endpoints WHERE mock_server_id = ?1 ORDER BY sort_order ASC, id ASC",
                      map_mock_endpoint_row, server_id);
}

namespace {
// Ends before any WHERE or ORDER BY so that each query can append its own; map_mock_server_row
// depends on this column order.
constexpr std::string_view kServerColumns = "SELECT id, name, port, host, enabled FROM mock_servers";

MockServerConfig map_mock_server_row(RowReader& r) {
    MockServerConfig s;
    s.id = r.i32(0);
    s.name = r.text(1);
    s.port = r.u16_truncated(2);
    s.host = r.text(3);
    s.enabled = r.flag(4);
    return s;
}

// Needs server.id already mapped; on failure server.endpoints is left untouched.
AppResult<void> load_endpoints(const Database& db, MockServerConfig& server) {
    auto endpoints = list_mock_endpoints(db, server.id);
    if (!endpoints) return err(std::move(endpoints).error());
    server.endpoints = std::move(*endpoints);
    return {};
}
}  // namespace

AppResult<std::vector<MockServerConfig>> list_mock_servers(const Database& db) {
    auto servers = query_list(db, std::string(kServerColumns) + " ORDER BY id ASC", map_mock_server_row);
    if (!servers) return err(std::move(servers).error());
    // One endpoint query runs per server, and the first failure discards the whole list rather
    // than returning a server without its endpoints.
    for (auto& s : *servers)
        if (auto r = load_endpoints(db, s); !r) return err(std::move(r).error());
    return servers;
}

AppResult<MockServerConfig> get_mock_server(const Database& db, std::int32_t id) {
    auto server = query_one(db, std::string(kServerColumns) + " WHERE id = ?1", map_mock_server_row, id);
    if (!server) return err(std::move(server).error());
    if (auto r = load_endpoints(db, *server); !r) return err(std::move(r).error());
    return server;
}

AppResult<std::vector<MockServerConfig>> insert_mock_server(const Database& db, std::string_view name,
                                                            std::uint16_t port) {
    // host and enabled are not given, so the column defaults fill them.
    if (auto r = db.execute("INSERT INTO mock_servers (name, port) VALUES (?1, ?2)", name, port); !r)
        return err(std::move(r).error());
    // Must be read before another insert on this connection, which would replace the value.
    auto id = static_cast<std::int32_t>(db.last_insert_rowid());
    if (auto back = get_mock_server(db, id); !back) return err(std::move(back).error());
    return list_mock_servers(db);
}

AppResult<std::vector<MockServerConfig>> delete_mock_server(const Database& db, std::int32_t id) {
    // Endpoints go first, so none is left pointing at a removed server even where foreign keys are
    // off and the cascade does nothing.
    if (auto r = db.execute("DELETE FROM mock_endpoints WHERE mock_server_id = ?1", id); !r)
        return err(std::move(r).error());
    if (auto r = db.execute("DELETE FROM mock_servers WHERE id = ?1", id); !r) return err(std::move(r).error());
    return list_mock_servers(db);
}

AppResult<MockServerConfig> insert_mock_endpoint(const Database& db, std::int32_t server_id,
                                                 const MockEndpointFields& e) {
    // sort_order is not given and takes the column default 0, so new endpoints fall back to id
    // order: ids 4 and 7, both at 0, list as 4, 7.
    auto r = db.execute(
        "INSERT INTO mock_endpoints (mock_server_id, method, path, status, headers, body, delay_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        server_id, e.method, e.path, e.status, named_values_to_json(e.headers), e.body, e.delay_ms);
    if (!r) return err(std::move(r).error());
    return get_mock_server(db, server_id);
}

AppResult<MockServerConfig> update_mock_endpoint(const Database& db, std::int32_t endpoint_id, std::int32_t server_id,
                                                 const MockEndpointFields& e) {
    // Neither mock_server_id nor sort_order is set, so the endpoint keeps its server and its place
    // in the list.
    auto r = db.execute(
        "UPDATE mock_endpoints SET method = ?1, path = ?2, status = ?3, headers = ?4, body = ?5, delay_ms = ?6 "
        "WHERE id = ?7",
        e.method, e.path, e.status, named_values_to_json(e.headers), e.body, e.delay_ms, endpoint_id);
    if (!r) return err(std::move(r).error());
    return get_mock_server(db, server_id);
}

AppResult<void> delete_mock_endpoint(const Database& db, std::int32_t endpoint_id) {
    if (auto r = db.execute("DELETE FROM mock_endpoints WHERE id = ?1", endpoint_id); !r) return err(std::move(r).error());
    return {};
}

}  // namespace corvane_client::persistence
