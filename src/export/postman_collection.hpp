// Postman v2.1 export of one gathered (already redacted) collection:
// folders flattened to one level, each request with name, method, headers,
// raw body and raw URL.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "import/collection_file.hpp"

namespace corvane_client::export_ {

struct PostmanExportBody {
    std::string mode = "raw";
    std::string raw;
};

struct PostmanExportRequest {
    std::string method;
    std::vector<std::pair<std::string, std::string>> header;
    std::optional<PostmanExportBody> body;
    std::string url;
};

struct PostmanExportItem {
    std::string name;
    std::vector<PostmanExportItem> item;
    std::optional<PostmanExportRequest> request;
};

inline constexpr std::string_view kPostmanSchemaUrl =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

// The stored URL with the stored query parameters that it does not already
// carry appended to its query (before any fragment).
std::string url_with_stored_params(std::string_view url, const models::NamedValues& params);

PostmanExportItem build_postman_request(const models::CollectionRequest& request);

// The document text (pretty-printed, two spaces, no final line break).
AppResult<std::string> export_postman_collection(const import_::CollectionFile& file);

}  // namespace corvane_client::export_
