// The top level of an OpenAPI 3 or Swagger 2 document and its reading and
// writing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "openapi/operation.hpp"
#include "openapi/ordered_map.hpp"
#include "openapi/read_result.hpp"
#include "openapi/schema.hpp"

namespace corvane_client::openapi {

struct OpenApiInfo {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> version;
    bool operator==(const OpenApiInfo&) const = default;
};

struct OpenApiServer {
    std::string url;  // server-variable placeholders kept as written
    std::optional<std::string> description;
    bool operator==(const OpenApiServer&) const = default;
};

struct OpenApiTag {
    std::string name;
    std::optional<std::string> description;
    bool operator==(const OpenApiTag&) const = default;
};

struct OpenApiPathItem {
    std::optional<OpenApiOperation> get;
    std::optional<OpenApiOperation> post;
    std::optional<OpenApiOperation> put;
    std::optional<OpenApiOperation> patch;
    std::optional<OpenApiOperation> del;  // "delete"
    std::optional<OpenApiOperation> head;
    std::optional<OpenApiOperation> options;
    std::vector<OpenApiParameter> parameters;  // shared by every operation of the path
    bool operator==(const OpenApiPathItem&) const = default;
};

struct OpenApiComponents {
    std::optional<SchemaMap> schemas;
    bool operator==(const OpenApiComponents&) const = default;
};

struct OpenApiSpec {
    std::optional<std::string> openapi;
    std::optional<std::string> swagger;
    OpenApiInfo info;
    std::vector<OpenApiServer> servers;
    OrderedMap<OpenApiPathItem> paths;  // keyed by path template
    std::optional<OpenApiComponents> components;
    std::optional<SchemaMap> definitions;  // Swagger 2 named schemas
    std::vector<OpenApiTag> tags;
    bool operator==(const OpenApiSpec&) const = default;
};

// Read a whole document from a JSON tree. The tree is normalised in place
// first (members sorted by name, repeated names: the last one counts).
// Parameters and request bodies given as local references are resolved
// against the document; unresolvable ones are dropped with a warning.
// Extension members ("x-…") of the paths are no paths. What else the
// reading forgives is up to `options` (read_result.hpp).
ReadResult<OpenApiSpec> parse_openapi_spec(json::Document& document, const SpecReadOptions& options = {},
                                              std::vector<std::string>* warnings = nullptr);

// The document as one JSON object; paths in ascending byte order.
void write_openapi_spec(json::Writer& w, const OpenApiSpec& spec);

}  // namespace corvane_client::openapi
