// Postman v2.1 export of one gathered (already redacted) collection:
// folders flattened to one level, each request with name, method, headers,
// body in its own mode and the URL both as raw text and in parts, so that
// the format's runners and readers send what this program sends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "import/collection_file.hpp"

namespace corvane_client::export_ {

// A key/value entry of a header, query, form or multipart list. A query
// entry without a value ("?flag") has none; a multipart file entry has its
// path as `src`.
struct PostmanExportField {
    std::string key;
    std::optional<std::string> value;
    std::optional<std::string> type;  // "text" or "file" (multipart only)
    std::optional<std::string> src;   // file fields with a path
    bool operator==(const PostmanExportField&) const = default;
};

// "raw" (with the language that tells the runners its content type, when
// one does), "urlencoded" with decoded pairs, or "formdata".
struct PostmanExportBody {
    std::string mode = "raw";
    std::string raw;
    std::optional<std::string> language;
    std::vector<PostmanExportField> fields;
};

// The URL as the format's reader splits it: the raw text and its parts.
struct PostmanExportUrl {
    std::string raw;
    std::optional<std::string> protocol;
    std::optional<std::pair<std::string, std::string>> auth;  // user and password of the URL's user info
    std::vector<std::string> host;
    std::optional<std::string> port;
    std::optional<std::vector<std::string>> path;
    std::vector<PostmanExportField> query;
    std::optional<std::string> hash;
};

struct PostmanExportRequest {
    std::string method;
    std::vector<std::pair<std::string, std::string>> header;
    std::optional<PostmanExportBody> body;
    PostmanExportUrl url;
    // GET and the other methods whose body the runners drop unless told.
    bool keep_body = false;
};

struct PostmanExportItem {
    std::string name;
    std::vector<PostmanExportItem> item;
    std::optional<PostmanExportRequest> request;
};

inline constexpr std::string_view kPostmanSchemaUrl =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

// The stored URL with the stored query parameters that it does not already
// carry appended to its query (before any fragment), placeholders kept.
std::string url_with_stored_params(std::string_view url, const models::NamedValues& params);

// A URL text split as the format's reader splits a raw URL.
PostmanExportUrl postman_url_parts(std::string_view url);

PostmanExportItem build_postman_request(const models::CollectionRequest& request);

// The document text (pretty-printed, two spaces, no final line break).
AppResult<std::string> export_postman_collection(const import_::CollectionFile& file);

}  // namespace corvane_client::export_
