// Turning an imported API description into a new collection of example
// requests: one folder per tag group, "{{name}}" variables for path
// parameters, default headers, query parameters and example bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "openapi/import.hpp"
#include "models/collection.hpp"

namespace corvane_client::openapi {

struct GeneratedRequest {
    std::string name;
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> query_parameters;
    BodyText body;
    std::optional<std::int32_t> folder_id;  // none when no folders are made
    bool operator==(const GeneratedRequest&) const = default;
};

struct GeneratedCollection {
    models::Collection collection;
    std::vector<models::CollectionFolder> folders;  // ids 1, 2, … in group order
    std::vector<GeneratedRequest> requests;
};

// Never fails. Folders are made for every tag group (the first tag of an
// operation, "default" without tags, sorted by byte order), unless there is
// a single group of fewer than four operations.
GeneratedCollection generate_openapi_collection(const ParsedApi& api, std::int32_t collection_id);
// The same, moving the bodies out of `api` rather than copying them.
GeneratedCollection generate_openapi_collection(ParsedApi&& api, std::int32_t collection_id);

// The first character replaced by its full upper-case mapping ("ß" -> "SS").
std::string capitalize_first_letter(std::string_view text);

// A walk over the "/"-separated segments of a path template. Each call gives
// the next segment rewritten for a request URL ("{petId}" -> "{{petId}}"),
// none after the last one. An empty path has one empty segment.
struct PathSegmentWalk {
    std::string_view rest;
    bool done = false;
};
std::optional<std::string> next_openapi_path_segment(PathSegmentWalk& walk);

// The whole import of a document text: loading (JSON or YAML by the first
// character) and generation. The result's warnings come from the import.
struct OpenApiImportResult {
    GeneratedCollection generated;
    std::vector<std::string> warnings;
    // "Imported {} endpoints from OpenAPI spec"
    std::string summary;
};
AppResult<OpenApiImportResult> import_openapi_collection(std::string_view text, std::int32_t collection_id);
// What the window shows when an import fails: "Invalid OpenAPI spec: {}".
std::string openapi_import_failure_text(const AppError& error);

}  // namespace corvane_client::openapi
