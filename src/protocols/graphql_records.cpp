/*
 * Maps the GraphQL request and answer records to JSON and back. The record readers name their
 * members to a RecordReader and look at the outcome once, in finish(), while the writers emit
 * members in a fixed order. The free functions are thin entries over these codecs, except
 * graphql_response_to_value, which builds a generic value by hand and has to be kept in step with
 * the response, error, location and path writers.
 */
#include "protocols/graphql_records.hpp"

namespace corvane_client::json {

using protocols::graphql::GraphQLError;
using protocols::graphql::GraphQLLocation;
using protocols::graphql::GraphQLPathSegment;
using protocols::graphql::GraphQLRequest;
using protocols::graphql::GraphQLResponse;

JResult<GraphQLRequest> Codec<GraphQLRequest>::read(const Value& v) {
    GraphQLRequest out;
    // The member calls return nothing that is looked at here; a problem shows up in finish(), so
    // out may be half filled until that has been asked.
    RecordReader r(v, "struct GraphQLRequest", {"query", "variables", "operationName"});
    r.required("query", out.query);
    r.optional("variables", out.variables);
    r.optional("operationName", out.operation_name);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<GraphQLRequest>::write(Writer& w, const GraphQLRequest& r) {
    w.begin_object();
    w.key("query").string(r.query);
    // An absent optional leaves its member out, while variables that hold a JSON null are still
    // written as null.
    if (r.variables) w.key("variables").generic(*r.variables);
    if (r.operation_name) w.key("operationName").string(*r.operation_name);
    w.end_object();
}

JResult<GraphQLLocation> Codec<GraphQLLocation>::read(const Value& v) {
    GraphQLLocation out;
    RecordReader r(v, "struct GraphQLLocation", {"line", "column"});
    r.required("line", out.line);
    r.required("column", out.column);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<GraphQLLocation>::write(Writer& w, const GraphQLLocation& l) {
    w.begin_object();
    w.key("line").uinteger(l.line);
    w.key("column").uinteger(l.column);
    w.end_object();
}

JResult<GraphQLPathSegment> Codec<GraphQLPathSegment>::read(const Value& v) {
    if (v.is_string()) return GraphQLPathSegment{std::string(v.str())};
    // The bound makes the cast lossless: 4294967295 is taken as a list position, 4294967296 falls
    // through to the mismatch.
    if (v.kind() == Kind::PosInt && v.uint() <= 0xFFFFFFFFull) return GraphQLPathSegment{static_cast<std::uint32_t>(v.uint())};
    // No position of its own: the enclosing list supplies where reading stopped.
    return fail(untagged_mismatch("GraphQLPathSegment"));
}

void Codec<GraphQLPathSegment>::write(Writer& w, const GraphQLPathSegment& s) {
    // The variant has two alternatives, so what is not a string is a list position.
    if (const auto* key = std::get_if<std::string>(&s.value)) {
        w.string(*key);
    } else {
        w.uinteger(std::get<std::uint32_t>(s.value));
    }
}

JResult<GraphQLError> Codec<GraphQLError>::read(const Value& v) {
    return protocols::graphql::detail::read_error_members<GraphQLError>(v, "struct GraphQLError");
}

void Codec<GraphQLError>::write(Writer& w, const GraphQLError& e) {
    // The four members are written without testing for content, so the shape of an error stays the
    // same whether or not it has locations, a path or extensions.
    w.begin_object();
    w.key("message").string(e.message);
    w.key("locations");
    json::write(w, e.locations);
    w.key("path");
    json::write(w, e.path);
    w.key("extensions");
    json::write(w, e.extensions);
    w.end_object();
}

JResult<GraphQLResponse> Codec<GraphQLResponse>::read(const Value& v) {
    return protocols::graphql::detail::read_response_members<GraphQLResponse>(v, "struct GraphQLResponse");
}

void Codec<GraphQLResponse>::write(Writer& w, const GraphQLResponse& r) {
    w.begin_object();
    w.key("data");
    json::write(w, r.data);
    w.key("errors");
    json::write(w, r.errors);
    w.end_object();
}

}  // namespace corvane_client::json

namespace corvane_client::protocols::graphql {

AppResult<std::string> graphql_request_to_json(const GraphQLRequest& request) { return json::to_text(request, 2); }

std::string graphql_request_to_compact_json(const GraphQLRequest& request) { return json::to_text(request); }

json::JResult<GraphQLRequest> parse_graphql_request(std::string_view text) {
    return json::from_text<GraphQLRequest>(text);
}

json::JResult<GraphQLResponse> parse_graphql_response(std::string_view text) {
    return json::from_text<GraphQLResponse>(text);
}

std::string graphql_response_to_compact_json(const GraphQLResponse& response) { return json::to_text(response); }

// Copies the answer into a generic tree without going through text; the response itself is left
// unchanged.
nlohmann::json graphql_response_to_value(const GraphQLResponse& response) {
    auto errors = nlohmann::json::array();
    for (const auto& e : response.errors) {
        auto locations = nlohmann::json::array();
        for (const auto& l : e.locations) locations.push_back({{"line", l.line}, {"column", l.column}});
        auto path = nlohmann::json::array();
        for (const auto& s : e.path) {
            if (const auto* key = std::get_if<std::string>(&s.value)) {
                path.push_back(*key);
            } else {
                path.push_back(std::get<std::uint32_t>(s.value));
            }
        }
        // The two lists are complete by now and are moved in. Absent extensions become a JSON
        // null.
        errors.push_back({{"message", e.message},
                          {"locations", std::move(locations)},
                          {"path", std::move(path)},
                          {"extensions", e.extensions.value_or(nullptr)}});
    }
    // Absent data and data holding null both come out as null and cannot be told apart afterwards.
    return {{"data", response.data.value_or(nullptr)}, {"errors", std::move(errors)}};
}

}  // namespace corvane_client::protocols::graphql
