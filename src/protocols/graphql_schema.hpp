// The schema as the explorer shows it, made from an introspection answer:
// the types sorted by name (the introspection system's own "__" types left
// out), each with its fields, arguments, input fields, enum values and
// related type names, and type references written in GraphQL notation.
// The records own all of their texts, so copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocols/graphql_introspection.hpp"

namespace corvane_client::protocols::graphql {

enum class SchemaTypeKind : std::uint8_t { Scalar, Object, Interface, Union, Enum, InputObject, NonNull, List };

struct SchemaInputValue {
    std::string name;
    std::string type_text;
    std::optional<std::string> description;
    std::optional<std::string> default_value;
    bool operator==(const SchemaInputValue&) const = default;
};

struct SchemaField {
    std::string name;
    std::vector<SchemaInputValue> args;
    std::string type_text;  // "[User!]!"
    std::optional<std::string> description;
    std::optional<std::string> deprecation_reason;
    bool is_deprecated = false;
    bool operator==(const SchemaField&) const = default;
};

struct SchemaEnumValue {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> deprecation_reason;
    bool is_deprecated = false;
    bool operator==(const SchemaEnumValue&) const = default;
};

struct SchemaType {
    std::string name;
    std::vector<SchemaField> fields;
    std::vector<SchemaInputValue> input_fields;
    std::vector<SchemaEnumValue> enum_values;
    std::vector<std::string> interfaces;
    std::vector<std::string> possible_types;
    std::optional<std::string> description;
    SchemaTypeKind kind = SchemaTypeKind::Scalar;
    bool operator==(const SchemaType&) const = default;
};

struct SchemaModel {
    std::vector<SchemaType> types;  // ascending byte order of names, stable
    std::optional<std::string> query_type;
    std::optional<std::string> mutation_type;
    std::optional<std::string> subscription_type;
    bool operator==(const SchemaModel&) const = default;
};

// "SCALAR" ... "LIST" by exact comparison; any other text is Scalar.
SchemaTypeKind schema_type_kind_from_text(std::string_view kind);

// [Inner] for LIST, Inner! for NON_NULL, the inner text for other kinds;
// without an inner level the name, or "Unknown".
std::string format_type_ref(const TypeRef& ref);

// The model of an introspected schema; the directives are not kept.
SchemaModel schema_model_from_introspection(const IntrospectionSchema& schema);

}  // namespace corvane_client::protocols::graphql
