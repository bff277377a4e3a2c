// The record readers of the OpenAPI model, with the document context.
// Internal to src/openapi.
#pragma once

#include "openapi/operation.hpp"
#include "openapi/reading.hpp"

namespace corvane_client::openapi::detail {

Err read_schema(const ReadContext& ctx, const Value& v, OpenApiSchema& out);
Err read_schema_map(const ReadContext& ctx, const Value& v, SchemaMap& out);
// null gives none.
Err read_optional_schema_map(const ReadContext& ctx, const Value& v, std::optional<SchemaMap>& out);
Err read_operation(const ReadContext& ctx, const Value& v, std::optional<OpenApiOperation>& out);
Err read_parameters(const ReadContext& ctx, const Value& v, std::vector<OpenApiParameter>& out);

}  // namespace corvane_client::openapi::detail
