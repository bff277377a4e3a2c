// One JSON schema of an OpenAPI 3 or Swagger 2 document, as far as the
// example builder and the export use it, and its reading and writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "openapi/ordered_map.hpp"
#include "openapi/read_result.hpp"

namespace corvane_client::openapi {

struct OpenApiSchema;
using SchemaMap = OrderedMap<OpenApiSchema>;

// Members that most schemas lack are held through a pointer (`Box`), so a
// schema without them stays small: a large document has hundreds of
// thousands of schemas.
struct OpenApiSchema {
    // A single type name. An OpenAPI 3.1 list of types is read as its first
    // type other than "null".
    std::optional<std::string> type;
    std::optional<std::string> format;
    std::optional<std::string> title;
    std::optional<std::string> description;
    Box<SchemaMap> properties;
    Box<OpenApiSchema> items;
    std::vector<std::string> required;
    std::optional<nlohmann::json> example;  // never JSON null
    std::optional<std::string> ref;          // "$ref", not followed here
    Box<std::vector<OpenApiSchema>> all_of;
    Box<std::vector<OpenApiSchema>> one_of;
    Box<std::vector<OpenApiSchema>> any_of;
    Box<std::vector<nlohmann::json>> enum_values;  // "enum"
    // Set instead of everything else when the schema did not fit and the
    // reading went on (SpecReadOptions::keep_going): such a schema gives no
    // example. Never written.
    Box<ReadFault> fault;

    bool operator==(const OpenApiSchema&) const = default;
};

// Read a schema / a name-to-schema map from a normalised JSON value
// (see reading.hpp); a fault's pointer is relative to `v`.
ReadResult<OpenApiSchema> parse_openapi_schema(const json::Value& v);
ReadResult<SchemaMap> parse_openapi_schema_map(const json::Value& v);

void write_openapi_schema(json::Writer& w, const OpenApiSchema& schema);
void write_openapi_schema_map(json::Writer& w, const SchemaMap& map);

}  // namespace corvane_client::openapi
