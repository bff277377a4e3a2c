/*
 * Flattens an introspection answer into plain records: type references become text, and lists the
 * answer lacks become empty vectors. schema_model_from_introspection drives the work, choosing the
 * types and handing each chosen one to schema_type_of, which relies on that choice having tested
 * the name. The input is read and copied from, not changed.
 */
#include "protocols/graphql_schema.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane_client::protocols::graphql {

namespace {

SchemaInputValue input_value_of(const InputValue& v) {
    return SchemaInputValue{v.name, format_type_ref(v.type), v.description, v.default_value};
}

std::vector<SchemaInputValue> input_values_of(const std::vector<InputValue>& values) {
    std::vector<SchemaInputValue> out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(input_value_of(v));
    return out;
}

// References without a name are dropped, so the result can be shorter than the list; wrapped
// references are not followed inwards.
std::vector<std::string> names_of(const std::optional<std::vector<TypeRef>>& refs) {
    std::vector<std::string> out;
    if (!refs) return out;
    for (const auto& r : *refs)
        if (r.name) out.push_back(*r.name);
    return out;
}

// A root that is missing and a root without a name both give no value.
std::optional<std::string> root_name(const std::optional<TypeRef>& ref) {
    if (!ref) return std::nullopt;
    return ref->name;
}

// The type must have a name: it is dereferenced here without a test.
SchemaType schema_type_of(const FullType& t) {
    SchemaType out;
    out.name = *t.name;
    out.kind = schema_type_kind_from_text(t.kind);
    out.description = t.description;
    if (t.fields) {
        out.fields.reserve(t.fields->size());
        for (const auto& f : *t.fields) {
            out.fields.push_back(SchemaField{f.name, input_values_of(f.args), format_type_ref(f.type), f.description,
                                             f.deprecation_reason, f.is_deprecated});
        }
    }
    if (t.input_fields) out.input_fields = input_values_of(*t.input_fields);
    if (t.enum_values) {
        out.enum_values.reserve(t.enum_values->size());
        for (const auto& e : *t.enum_values)
            out.enum_values.push_back(SchemaEnumValue{e.name, e.description, e.deprecation_reason, e.is_deprecated});
    }
    out.interfaces = names_of(t.interfaces);
    out.possible_types = names_of(t.possible_types);
    return out;
}

}  // namespace

SchemaTypeKind schema_type_kind_from_text(std::string_view kind) {
    static constexpr std::array<std::pair<std::string_view, SchemaTypeKind>, 8> kKinds = {{
        {"SCALAR", SchemaTypeKind::Scalar},
        {"OBJECT", SchemaTypeKind::Object},
        {"INTERFACE", SchemaTypeKind::Interface},
        {"UNION", SchemaTypeKind::Union},
        {"ENUM", SchemaTypeKind::Enum},
        {"INPUT_OBJECT", SchemaTypeKind::InputObject},
        {"NON_NULL", SchemaTypeKind::NonNull},
        {"LIST", SchemaTypeKind::List},
    }};
    for (const auto& [text, k] : kKinds)
        if (text == kind) return k;
    return SchemaTypeKind::Scalar;
}

std::string format_type_ref(const TypeRef& ref) {
    if (ref.of_type) {
        // The innermost name is found first and wrapped on the way back. NON_NULL of LIST of
        // NON_NULL of User grows from User to User!, then [User!], then [User!]!.
        std::string inner = format_type_ref(*ref.of_type);
        if (ref.kind == "LIST") return "[" + inner + "]";
        if (ref.kind == "NON_NULL") return inner + "!";
        return inner;
    }
    return ref.name.value_or("Unknown");
}

SchemaModel schema_model_from_introspection(const IntrospectionSchema& schema) {
    SchemaModel model;
    model.query_type = root_name(schema.query_type);
    model.mutation_type = root_name(schema.mutation_type);
    model.subscription_type = root_name(schema.subscription_type);
    model.types.reserve(schema.types.size());
    for (const auto& t : schema.types) {
        // The name is tested before it is read, and this skip is also what makes the dereference
        // in schema_type_of valid.
        if (!t.name || t.name->starts_with("__")) continue;
        model.types.push_back(schema_type_of(t));
    }
    // Names compare by byte, so Zoo comes before apple. Types of equal name keep the order of the
    // answer.
    std::stable_sort(model.types.begin(), model.types.end(),
                     [](const SchemaType& a, const SchemaType& b) { return a.name < b.name; });
    return model;
}

}  // namespace corvane_client::protocols::graphql
