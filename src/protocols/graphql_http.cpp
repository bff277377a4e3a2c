/*
 * Runs a prepared GraphQL POST through the HTTP engine and turns the answer into an outcome, then
 * into display text. run_graphql_request awaits the exchange and hands the body to one of two
 * readers, graphql_query_result or schema_model_from_introspection_body. A query's unreadable body
 * still counts as a successful result carrying an error entry, while for introspection the same
 * case is a failed result. format_graphql_response works later, on the stored response alone.
 */
#include "protocols/graphql_http.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/view_text.hpp"

namespace corvane_client::protocols::graphql {

GraphQLQueryResult graphql_query_result(const models::HttpResponse& response) {
    GraphQLQueryResult out;
    out.status = response.status;
    out.headers = response.headers;
    out.duration = response.duration;
    out.size = response.size;
    // The HTTP status is not consulted, so a GraphQL body sent with status 400 is still read as
    // one.
    if (auto parsed = parse_graphql_response(response.body)) {
        out.response = std::move(*parsed);
    } else {
        GraphQLError e;
        // Cut by code points rather than bytes, so a multi-byte character is not split at the
        // limit.
        e.message = "Failed to parse GraphQL response: " + std::string(text::first_code_points(response.body, 200));
        out.response.errors.push_back(std::move(e));
    }
    return out;
}

AppResult<SchemaModel> schema_model_from_introspection_body(std::string_view body) {
    auto parsed = parse_introspection_response(body);
    if (!parsed) return err(AppError::parse("Failed to parse introspection response: " + parsed.error().to_string()));
    // Errors are tested before data: an answer with both is refused, and no model is built from a
    // partial schema.
    if (!parsed->errors.empty()) {
        std::string joined;
        for (const auto& e : parsed->errors) {
            if (!joined.empty()) joined += ", ";
            joined += e.message;
        }
        return err(AppError::validation("Introspection errors: " + joined));
    }
    if (!parsed->data) return err(AppError::validation("No data in introspection response"));
    return schema_model_from_introspection(parsed->data->schema);
}

// The parameters are taken by value because the coroutine suspends: its frame then owns them, and
// the caller's objects may be gone when it resumes.
boost::asio::awaitable<GraphQLRunOutcome> run_graphql_request(models::HttpRequest request,
                                                              http_client::HttpClient client, cookie::SharedJar jar,
                                                              std::uint64_t max_body_size, bool introspection,
                                                              bool cookie_store) {
    auto sent = co_await http_client::send_request(std::move(request), std::move(client), max_body_size, std::nullopt,
                                                   std::move(jar));
    if (introspection) {
        // The error here only fills the result until one of the two branches below replaces it.
        GraphQLIntrospectionOutcome out{err(AppError()), cookie_store};
        if (sent) {
            out.result = schema_model_from_introspection_body(sent->body);
        } else {
            out.result = err(std::move(sent).error());
        }
        // The variant's alternative follows the flag even on failure, so the receiver can tell
        // which kind of run failed.
        co_return GraphQLRunOutcome{std::move(out)};
    }
    GraphQLQueryOutcome out{err(AppError()), cookie_store};
    if (sent) {
        out.result = graphql_query_result(*sent);
    } else {
        out.result = err(std::move(sent).error());
    }
    co_return GraphQLRunOutcome{std::move(out)};
}

std::string format_graphql_response(const GraphQLResponse& response) {
    std::string data_section;
    // The data came from outside: bounded like every text a view formats.
    if (response.data) data_section = view_text::with_note(view_text::pretty_json_value(*response.data, view_text::kEditorLimit));
    std::string error_section;
    for (std::size_t n = 0; n < response.errors.size(); ++n) {
        const auto& e = response.errors[n];
        if (n) error_section += '\n';
        error_section += fmt::format("Error {}: {}", n + 1, e.message);
        if (!e.locations.empty()) {
            error_section += " at ";
            for (std::size_t i = 0; i < e.locations.size(); ++i) {
                if (i) error_section += ", ";
                error_section += fmt::format("line {} col {}", e.locations[i].line, e.locations[i].column);
            }
        }
        if (!e.path.empty()) {
            error_section += " (path: ";
            for (std::size_t i = 0; i < e.path.size(); ++i) {
                if (i) error_section += '.';
                if (const auto* key = std::get_if<std::string>(&e.path[i].value)) {
                    error_section += *key;
                } else {
                    error_section += std::to_string(std::get<std::uint32_t>(e.path[i].value));
                }
            }
            error_section += ')';
        }
    }
    if (response.data && !response.errors.empty()) return data_section + "\n\n" + error_section;
    if (response.data) return data_section;
    if (!response.errors.empty()) return error_section;
    return "Empty response";
}

}  // namespace corvane_client::protocols::graphql
