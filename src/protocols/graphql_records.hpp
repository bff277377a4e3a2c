// One GraphQL operation as sent and its answer, with their JSON forms.
//
// Readers follow the program's record rules (common/json.hpp): members by
// exact name, unknown members skipped, repeats refused, the array form of
// a record, the nesting limit of 128 and " at line L column C" after each
// message. Generic values (variables, data, extensions) keep their object
// members in ascending key order and are written back that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_error.hpp"
#include "common/json.hpp"

namespace corvane_client::protocols::graphql {

struct GraphQLRequest {
    std::string query;
    std::optional<nlohmann::json> variables;
    std::optional<std::string> operation_name;  // "operationName" on the wire
    bool operator==(const GraphQLRequest&) const = default;
};

struct GraphQLLocation {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool operator==(const GraphQLLocation&) const = default;
};

// One step of a response path: a field name or a list position.
struct GraphQLPathSegment {
    std::variant<std::string, std::uint32_t> value;
    bool is_key() const { return value.index() == 0; }
    bool operator==(const GraphQLPathSegment&) const = default;
};

struct GraphQLError {
    std::string message;
    std::vector<GraphQLLocation> locations;
    std::vector<GraphQLPathSegment> path;
    std::optional<nlohmann::json> extensions;
    bool operator==(const GraphQLError&) const = default;
};

struct GraphQLResponse {
    std::optional<nlohmann::json> data;
    std::vector<GraphQLError> errors;
    bool operator==(const GraphQLResponse&) const = default;
};

// The body of an HTTP POST (pretty, two spaces) and the stored form
// (compact). The writers never fail in practice (invalid UTF-8 is
// replaced); the error is the Serialization kind for the pretty form.
AppResult<std::string> graphql_request_to_json(const GraphQLRequest& request);
std::string graphql_request_to_compact_json(const GraphQLRequest& request);
json::JResult<GraphQLRequest> parse_graphql_request(std::string_view text);

json::JResult<GraphQLResponse> parse_graphql_response(std::string_view text);
// Every member always written: "data" (null when absent), "errors".
std::string graphql_response_to_compact_json(const GraphQLResponse& response);
// {"data": ..., "errors": [{"extensions", "locations", "message", "path"}]}
nlohmann::json graphql_response_to_value(const GraphQLResponse& response);

namespace detail {

// The members of an answer (data, errors) and of one error (message,
// locations, path, extensions), shared by the records that carry them.
template <class Record>
json::JResult<Record> read_response_members(const json::Value& v, std::string expected) {
    Record out;
    json::RecordReader r(v, std::move(expected), {"data", "errors"});
    r.optional("data", out.data);
    r.defaulted("errors", out.errors);
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return out;
}

template <class Record>
json::JResult<Record> read_error_members(const json::Value& v, std::string expected) {
    Record out;
    json::RecordReader r(v, std::move(expected), {"message", "locations", "path", "extensions"});
    r.required("message", out.message);
    r.defaulted("locations", out.locations);
    r.defaulted("path", out.path);
    // Absent, null, or left out of the array form: no extensions.
    r.defaulted("extensions", out.extensions);
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return out;
}

}  // namespace detail

}  // namespace corvane_client::protocols::graphql

namespace corvane_client::json {

template <> struct Codec<protocols::graphql::GraphQLRequest> {
    static JResult<protocols::graphql::GraphQLRequest> read(const Value& v);
    static void write(Writer& w, const protocols::graphql::GraphQLRequest& r);
};
template <> struct Codec<protocols::graphql::GraphQLLocation> {
    static JResult<protocols::graphql::GraphQLLocation> read(const Value& v);
    static void write(Writer& w, const protocols::graphql::GraphQLLocation& l);
};
template <> struct Codec<protocols::graphql::GraphQLPathSegment> {
    static JResult<protocols::graphql::GraphQLPathSegment> read(const Value& v);
    static void write(Writer& w, const protocols::graphql::GraphQLPathSegment& s);
};
template <> struct Codec<protocols::graphql::GraphQLError> {
    static JResult<protocols::graphql::GraphQLError> read(const Value& v);
    static void write(Writer& w, const protocols::graphql::GraphQLError& e);
};
template <> struct Codec<protocols::graphql::GraphQLResponse> {
    static JResult<protocols::graphql::GraphQLResponse> read(const Value& v);
    static void write(Writer& w, const protocols::graphql::GraphQLResponse& r);
};

}  // namespace corvane_client::json
