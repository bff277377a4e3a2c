/*
 * Holds the introspection query and reads its JSON answer into records.
 * parse_introspection_response starts at IntrospectionResponse, and each codec hands its nested
 * members to the codecs of their types, down to the recursive TypeRef. Every record codec works
 * alike: it fills a local record through a RecordReader and asks finish for a failure before
 * returning it, so a partly filled record does not get out. The keys read here must stay in step
 * with the fields the query asks for.
 */
#include "protocols/graphql_introspection.hpp"

namespace corvane_client::protocols::graphql {

// GraphQL has no recursive fragments, so TypeRef spells out its depth: six ofType levels below the
// first, enough for six list or non-null wrappers around a named type. A type wrapped deeper would
// arrive without its name. includeDeprecated is given because its default is false, which would
// leave deprecated fields and enum values out of the answer.
const std::string_view INTROSPECTION_QUERY = R"graphql(
query IntrospectionQuery {
  __schema {
    queryType { name }
    mutationType { name }
    subscriptionType { name }
    types {
      ...FullType
    }
    directives {
      name
      description
      locations
      args {
        ...InputValue
      }
    }
  }
}

fragment FullType on __Type {
  kind
  name
  description
  fields(includeDeprecated: true) {
    name
    description
    args {
      ...InputValue
    }
    type {
      ...TypeRef
    }
    isDeprecated
    deprecationReason
  }
  inputFields {
    ...InputValue
  }
  interfaces {
    ...TypeRef
  }
  enumValues(includeDeprecated: true) {
    name
    description
    isDeprecated
    deprecationReason
  }
  possibleTypes {
    ...TypeRef
  }
}

fragment InputValue on __InputValue {
  name
  description
  type {
    ...TypeRef
  }
  defaultValue
}

fragment TypeRef on __Type {
  kind
  name
  ofType {
    kind
    name
    ofType {
      kind
      name
      ofType {
        kind
        name
        ofType {
          kind
          name
          ofType {
            kind
            name
            ofType {
              kind
              name
            }
          }
        }
      }
    }
  }
}
)graphql";

json::JResult<IntrospectionResponse> parse_introspection_response(std::string_view body) {
    return json::from_text<IntrospectionResponse>(body);
}

}  // namespace corvane_client::protocols::graphql

namespace corvane_client::json {

namespace g = protocols::graphql;

// Calls itself through the optional inner reference, once per level. "[User!]" arrives as LIST,
// then NON_NULL, then User, and becomes three linked records, the last with a null of_type.
JResult<g::TypeRef> Codec<g::TypeRef>::read(const Value& v) {
    g::TypeRef out;
    RecordReader r(v, "struct TypeRef", {"kind", "name", "ofType"});
    r.optional("kind", out.kind);
    r.optional("name", out.name);
    std::optional<g::TypeRef> inner;
    r.optional("ofType", inner);
    // The level is read into a local first, then moved to the heap, since a struct cannot hold
    // itself by value. The pointer makes TypeRef move-only, and with it the records that contain
    // one.
    if (inner) out.of_type = std::make_unique<g::TypeRef>(std::move(*inner));
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

// Shared by field arguments, input object fields and directive arguments, which the query selects
// through the same InputValue fragment.
JResult<g::InputValue> Codec<g::InputValue>::read(const Value& v) {
    g::InputValue out;
    RecordReader r(v, "struct InputValue", {"name", "description", "type", "defaultValue"});
    r.required("name", out.name);
    r.optional("description", out.description);
    r.required("type", out.type);
    r.defaulted("defaultValue", out.default_value);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::IntrospectionField> Codec<g::IntrospectionField>::read(const Value& v) {
    g::IntrospectionField out;
    RecordReader r(v, "struct Field", {"name", "description", "args", "type", "isDeprecated", "deprecationReason"});
    r.required("name", out.name);
    r.optional("description", out.description);
    r.defaulted("args", out.args);
    r.required("type", out.type);
    r.defaulted("isDeprecated", out.is_deprecated);
    r.defaulted("deprecationReason", out.deprecation_reason);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::EnumValue> Codec<g::EnumValue>::read(const Value& v) {
    g::EnumValue out;
    RecordReader r(v, "struct EnumValue", {"name", "description", "isDeprecated", "deprecationReason"});
    r.required("name", out.name);
    r.optional("description", out.description);
    r.defaulted("isDeprecated", out.is_deprecated);
    r.defaulted("deprecationReason", out.deprecation_reason);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::FullType> Codec<g::FullType>::read(const Value& v) {
    g::FullType out;
    RecordReader r(v, "struct FullType",
                   {"kind", "name", "description", "fields", "inputFields", "interfaces", "enumValues", "possibleTypes"});
    // Only the kind is required, because the lists depend on it: an object has fields but null
    // enumValues, an enum the reverse. The optional vectors keep an absent list distinct from an
    // empty one.
    r.required("kind", out.kind);
    r.optional("name", out.name);
    r.optional("description", out.description);
    r.defaulted("fields", out.fields);
    r.defaulted("inputFields", out.input_fields);
    r.defaulted("interfaces", out.interfaces);
    r.defaulted("enumValues", out.enum_values);
    r.defaulted("possibleTypes", out.possible_types);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::Directive> Codec<g::Directive>::read(const Value& v) {
    g::Directive out;
    RecordReader r(v, "struct Directive", {"name", "description", "locations", "args"});
    r.required("name", out.name);
    r.optional("description", out.description);
    r.required("locations", out.locations);
    r.defaulted("args", out.args);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::IntrospectionSchema> Codec<g::IntrospectionSchema>::read(const Value& v) {
    g::IntrospectionSchema out;
    RecordReader r(v, "struct Schema", {"queryType", "mutationType", "subscriptionType", "types", "directives"});
    // The three root references are optional, as a schema may well have no mutations or
    // subscriptions; the types and directives lists must be there.
    r.optional("queryType", out.query_type);
    r.optional("mutationType", out.mutation_type);
    r.optional("subscriptionType", out.subscription_type);
    r.required("types", out.types);
    r.required("directives", out.directives);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::IntrospectionData> Codec<g::IntrospectionData>::read(const Value& v) {
    g::IntrospectionData out;
    RecordReader r(v, "struct IntrospectionData", {"__schema"});
    r.required("__schema", out.schema);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::IntrospectionError> Codec<g::IntrospectionError>::read(const Value& v) {
    g::IntrospectionError out;
    RecordReader r(v, "struct IntrospectionError", {"message"});
    // The message is the only part of an error taken over; schema_model_from_introspection_body
    // joins these messages into its own.
    r.required("message", out.message);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

JResult<g::IntrospectionResponse> Codec<g::IntrospectionResponse>::read(const Value& v) {
    g::IntrospectionResponse out;
    RecordReader r(v, "struct IntrospectionResponse", {"data", "errors"});
    // Data and errors are read independently, and an answer with neither, such as "{}", is left
    // for the caller to judge.
    r.optional("data", out.data);
    // Missing or null: no errors.
    r.custom("errors", false, [&](const Value& fv) -> std::optional<Error> {
        if (fv.is_null()) return std::nullopt;
        auto list = Codec<std::vector<g::IntrospectionError>>::read(fv);
        if (!list) return std::move(list).error();
        // Assigned only after the whole list has been read, so one bad entry leaves no partial
        // list behind.
        out.errors = std::move(*list);
        return std::nullopt;
    });
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

}  // namespace corvane_client::json
