// A GraphQL query or the introspection query as an ordinary HTTP POST
// through the HTTP engine, the outcome of one run, and the display text of
// an answer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "models/request.hpp"
#include "protocols/graphql_records.hpp"
#include "protocols/graphql_schema.hpp"

namespace corvane_client::protocols::graphql {

// The success of a query: the answer as read (or the replacement answer
// for a body that is no GraphQL response) with the HTTP exchange's facts.
struct GraphQLQueryResult {
    GraphQLResponse response;
    std::uint16_t status = 0;
    models::HeaderList headers;
    models::Duration duration;
    std::uint64_t size = 0;
    bool operator==(const GraphQLQueryResult&) const = default;
};

// The outcomes of the two kinds of run, each with the used-cookie-jar
// flag (the request's cookie-store setting, on success and on failure).
struct GraphQLQueryOutcome {
    AppResult<GraphQLQueryResult> result;
    bool used_cookie_jar = false;
};
struct GraphQLIntrospectionOutcome {
    AppResult<SchemaModel> result;
    bool used_cookie_jar = false;
};
using GraphQLRunOutcome = std::variant<GraphQLQueryOutcome, GraphQLIntrospectionOutcome>;

// Sends the request once through the engine (redirects, retries, Digest,
// cookies and the body limit are its business) and reads the answer
// whatever its status. Never fails otherwise: every failure is inside the
// outcome. `introspection` picks the kind of outcome.
boost::asio::awaitable<GraphQLRunOutcome> run_graphql_request(models::HttpRequest request,
                                                              http_client::HttpClient client, cookie::SharedJar jar,
                                                              std::uint64_t max_body_size, bool introspection,
                                                              bool cookie_store);

// The reading steps of a run, on an answer already received.
// A body that is no GraphQL response becomes one error "Failed to parse
// GraphQL response: {first 200 characters of the body}".
GraphQLQueryResult graphql_query_result(const models::HttpResponse& response);
// "Failed to parse introspection response: {}" (Parse), "Introspection
// errors: {}" and "No data in introspection response" (Validation).
AppResult<SchemaModel> schema_model_from_introspection_body(std::string_view body);

// The pretty data, a blank line, then "Error N: message at line L col C,
// ... (path: a.0.b)" lines; "Empty response" when there is neither. Data
// whose pretty form passes the editor's bound (view_text) is its compact
// form's first part with the size note.
std::string format_graphql_response(const GraphQLResponse& response);

}  // namespace corvane_client::protocols::graphql
