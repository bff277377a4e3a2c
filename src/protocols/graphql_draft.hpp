// The GraphQL tab's request as plain texts (what its editors and inputs
// hold), the placeholder substitution over it, and the requests built from
// it: the GraphQL operation, the HTTP POST that carries it or the
// introspection query, and the operation as history and collections store
// it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/request.hpp"
#include "protocols/graphql_records.hpp"

namespace corvane_client::protocols::graphql {

struct GraphQLDraft {
    std::string endpoint;
    std::string query;
    std::string variables;       // JSON text; blank means none
    std::string operation_name;  // blank means none
    std::vector<models::KeyValueEditorRow> headers;
    models::RequestConfig config;
    models::Auth auth;
};

// For each (name, value) pair in order, every "{{name}}" is replaced in the
// endpoint, query, variables, operation name, header values (not keys) and
// the texts of the auth. A value holding a placeholder is resolved only by
// a later pair.
void substitute_graphql_placeholders(GraphQLDraft& draft,
                                     const std::vector<std::pair<std::string, std::string>>& variables);

// The first of `lost` (names of secret variables the credential store lost)
// that the draft would use once `variables` are substituted as above, so a
// use through another variable counts; their values in `variables` are not
// looked at.
std::optional<std::string> lost_variable_in_graphql_draft(GraphQLDraft draft,
                                                          std::vector<std::pair<std::string, std::string>> variables,
                                                          const std::vector<std::string>& lost);

// The query checked (validate_graphql_query) and sent as typed, the
// variables parsed when not blank, the operation name when not blank.
AppResult<GraphQLRequest> build_graphql_request(const GraphQLDraft& draft);

// The POST of a query: header rows with a key, then the JSON content type
// unless a row sets one, then the auth's header (or the API key in the
// query); the body is the pretty JSON of the operation.
AppResult<models::HttpRequest> build_graphql_http_request(const GraphQLDraft& draft);
// The same POST carrying the introspection query alone; the query, the
// variables and the operation name of the draft play no part.
models::HttpRequest build_graphql_introspection_request(const GraphQLDraft& draft);

// The operation as a history row and a saved request store it: the query
// as typed (unchecked), the variables only when they parse, the operation
// name when not blank.
GraphQLRequest graphql_request_for_saving(const GraphQLDraft& draft);

}  // namespace corvane_client::protocols::graphql
