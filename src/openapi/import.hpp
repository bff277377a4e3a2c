// Reading an OpenAPI 3 or Swagger 2 document (JSON or YAML) into the
// reduced form that the collection generator works from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "openapi/body_text.hpp"
#include "openapi/document.hpp"

namespace corvane_client::openapi {

using ParameterValue = std::pair<std::string, std::optional<std::string>>;

struct ParsedOperation {
    std::string path;    // the path template, placeholders in braces
    std::string method;  // "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD" or "OPTIONS"
    std::vector<std::string> tags;
    std::optional<std::string> operation_id;
    std::optional<std::string> summary;
    std::vector<ParameterValue> query_parameters;
    std::vector<ParameterValue> header_parameters;
    BodyText body;
    bool operator==(const ParsedOperation&) const = default;
};

struct ParsedApi {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> base_url;
    std::vector<ParsedOperation> operations;
    // What the import left out or cut short, one sentence each.
    std::vector<std::string> warnings;
};

// The text of a document in either form: JSON when its first character
// after leading white space (and a byte-order mark) is "{", YAML otherwise.
AppResult<ParsedApi> load_openapi_spec(std::string_view text);
AppResult<ParsedApi> load_openapi_spec_json(std::string_view text);
AppResult<ParsedApi> load_openapi_spec_yaml(std::string_view text);

// A parsed document already known to be an object with an "openapi",
// respectively a "swagger" member. The tree is normalised in place.
AppResult<ParsedApi> parse_openapi3_api(json::Document& document);
AppResult<ParsedApi> parse_swagger2_api(json::Document& document);

struct MethodOperation {
    std::string_view method;
    const OpenApiOperation* operation;
};
// The present operations in the order GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS.
std::vector<MethodOperation> path_item_operations(const OpenApiPathItem& item);

// One operation reduced for request generation. `warnings` (optional)
// receives a note when an example had to be cut short.
ParsedOperation reduce_openapi_operation(const std::string& path, std::string_view method,
                                         const OpenApiOperation& operation, const SchemaMap* named_schemas,
                                         const std::vector<OpenApiParameter>& shared_parameters,
                                         std::vector<std::string>* warnings = nullptr);

}  // namespace corvane_client::openapi
