// One operation of an OpenAPI 3 or Swagger 2 document with its parameters,
// request body, responses, media types and security requirements, and
// their reading and writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "openapi/ordered_map.hpp"
#include "openapi/schema.hpp"

namespace corvane_client::openapi {

struct OpenApiParameter {
    std::string name;
    std::string in;  // "query", "header", "path", "cookie", "body", "formData", … as written
    std::optional<std::string> description;
    bool required = false;
    std::optional<OpenApiSchema> schema;
    std::optional<std::string> type;  // Swagger 2 value type
    std::optional<nlohmann::json> example;
    bool operator==(const OpenApiParameter&) const = default;
};

struct OpenApiMediaType {
    std::optional<OpenApiSchema> schema;
    std::optional<nlohmann::json> example;
    bool operator==(const OpenApiMediaType&) const = default;
};

using ContentMap = OrderedMap<OpenApiMediaType>;

struct OpenApiRequestBody {
    std::optional<std::string> description;
    ContentMap content;
    bool required = false;
    bool operator==(const OpenApiRequestBody&) const = default;
};

struct OpenApiResponse {
    std::optional<std::string> description;
    ContentMap content;
    bool operator==(const OpenApiResponse&) const = default;
};

// Security scheme name -> scope names.
using SecurityRequirement = OrderedMap<std::vector<std::string>>;

struct OpenApiOperation {
    std::optional<std::string> summary;
    std::optional<std::string> description;
    std::optional<std::string> operation_id;
    std::vector<std::string> tags;
    std::vector<OpenApiParameter> parameters;
    std::optional<OpenApiRequestBody> request_body;
    OrderedMap<OpenApiResponse> responses;
    bool deprecated = false;
    std::vector<SecurityRequirement> security;
    bool operator==(const OpenApiOperation&) const = default;
};

// Readers over a normalised JSON value (reading.hpp). Parameters and request
// bodies given as local "$ref" pointers are looked up in `document` when one
// is given; a pointer that names nothing drops that parameter or body with a
// warning in `warnings`. Extension members ("x-…") of the responses are no
// responses. A fault's pointer is relative to `v`, or to `document` inside a
// reference's target.
ReadResult<std::optional<OpenApiOperation>> parse_openapi_operation(
    const json::Value& v, json::Value document = nullptr, std::vector<std::string>* warnings = nullptr);
ReadResult<std::vector<OpenApiParameter>> parse_openapi_parameters(
    const json::Value& v, json::Value document = nullptr, std::vector<std::string>* warnings = nullptr);

// Emit `key` and the operation object into the object being written.
void write_openapi_operation(json::Writer& w, std::string_view key, const OpenApiOperation& op);
// Emit the member "parameters" into the object being written.
void write_openapi_parameters(json::Writer& w, const std::vector<OpenApiParameter>& parameters);

}  // namespace corvane_client::openapi
