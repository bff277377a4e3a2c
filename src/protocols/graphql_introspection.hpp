// The fixed introspection query and the records of its answer. The records
// take the answer's shape member for member and live only until the answer
// has been turned into a schema model (graphql_schema.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace corvane_client::protocols::graphql {

// 1195 bytes of ASCII, opening with an empty line and ending with "}\n".
extern const std::string_view INTROSPECTION_QUERY;

// A type reference; `of_type` is the wrapped level of LIST and NON_NULL.
struct TypeRef {
    std::optional<std::string> kind;
    std::optional<std::string> name;
    std::unique_ptr<TypeRef> of_type;
};

struct InputValue {
    std::string name;
    std::optional<std::string> description;
    TypeRef type;
    std::optional<std::string> default_value;  // in GraphQL value syntax, as sent
};

struct IntrospectionField {
    std::string name;
    std::optional<std::string> description;
    std::vector<InputValue> args;
    TypeRef type;
    bool is_deprecated = false;
    std::optional<std::string> deprecation_reason;
};

struct EnumValue {
    std::string name;
    std::optional<std::string> description;
    bool is_deprecated = false;
    std::optional<std::string> deprecation_reason;
};

struct FullType {
    std::string kind;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::vector<IntrospectionField>> fields;
    std::optional<std::vector<InputValue>> input_fields;
    std::optional<std::vector<TypeRef>> interfaces;
    std::optional<std::vector<EnumValue>> enum_values;
    std::optional<std::vector<TypeRef>> possible_types;
};

struct Directive {
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> locations;
    std::vector<InputValue> args;
};

struct IntrospectionSchema {
    std::optional<TypeRef> query_type;
    std::optional<TypeRef> mutation_type;
    std::optional<TypeRef> subscription_type;
    std::vector<FullType> types;
    std::vector<Directive> directives;
};

struct IntrospectionData {
    IntrospectionSchema schema;  // "__schema"
};

struct IntrospectionError {
    std::string message;
};

struct IntrospectionResponse {
    std::optional<IntrospectionData> data;
    std::vector<IntrospectionError> errors;
};

// The records of one whole response body, or the reader's message (with
// its position) of the first failure.
json::JResult<IntrospectionResponse> parse_introspection_response(std::string_view body);

}  // namespace corvane_client::protocols::graphql

namespace corvane_client::json {

#define CORVANE_GRAPHQL_READ_ONLY_CODEC(T) \
    template <> struct Codec<protocols::graphql::T> { static JResult<protocols::graphql::T> read(const Value& v); }
CORVANE_GRAPHQL_READ_ONLY_CODEC(TypeRef);
CORVANE_GRAPHQL_READ_ONLY_CODEC(InputValue);
CORVANE_GRAPHQL_READ_ONLY_CODEC(IntrospectionField);
CORVANE_GRAPHQL_READ_ONLY_CODEC(EnumValue);
CORVANE_GRAPHQL_READ_ONLY_CODEC(FullType);
CORVANE_GRAPHQL_READ_ONLY_CODEC(Directive);
CORVANE_GRAPHQL_READ_ONLY_CODEC(IntrospectionSchema);
CORVANE_GRAPHQL_READ_ONLY_CODEC(IntrospectionData);
CORVANE_GRAPHQL_READ_ONLY_CODEC(IntrospectionError);
CORVANE_GRAPHQL_READ_ONLY_CODEC(IntrospectionResponse);
#undef CORVANE_GRAPHQL_READ_ONLY_CODEC

}  // namespace corvane_client::json
