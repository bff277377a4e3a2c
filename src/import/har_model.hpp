// The records of an HTTP Archive (HAR 1.2) document as the importer reads
// them, and the strict reader that maps a document text onto them.
//
// The reader takes the keys of HAR 1.2 (plus "mime_type" for post data and
// "redirectUrl" for responses, as some producers write them), skips every
// other key, and reports the first failure in document order with its line
// and column. Each record also reads from a JSON array of its field values in
// table order (every position required).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"

namespace corvane_client::import_ {

struct HarCreator {
    std::string name;
    std::string version;
};

// Request and response headers.
struct HarNameValue {
    std::string name;
    std::string value;
};

// Query-string entries of a request.
struct HarNameValuePair {
    std::string name;
    std::string value;
};

// One field of a form or multipart body as "params" lists it: a text
// value, or a file by its name.
struct HarParam {
    std::string name;
    std::optional<std::string> value;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

struct HarPostData {
    std::string mime_type;
    std::optional<std::string> text;
    // Read leniently (object form only): a list that is no array of objects
    // with a text "name", or a member that is no text, is left out rather
    // than failing the document, as the importer used no more than "text".
    std::vector<HarParam> params;
};

struct HarRequest {
    std::string method;
    std::string url;
    std::string http_version;
    std::vector<nlohmann::json> cookies;  // kept as parsed, not interpreted
    std::vector<HarNameValue> headers;
    std::vector<HarNameValuePair> query_string;
    std::optional<HarPostData> post_data;
};

struct HarContent {
    std::uint64_t size = 0;
    std::string mime_type;
    std::optional<std::string> text;
};

struct HarResponse {
    std::uint16_t status = 0;
    std::string status_text;
    std::string http_version;
    std::vector<nlohmann::json> cookies;
    std::vector<HarNameValue> headers;
    HarContent content;
    std::string redirect_url;
};

// Milliseconds, never negative.
struct HarTimings {
    double send = 0.0;
    double wait = 0.0;
    double receive = 0.0;
};

struct HarEntry {
    std::string started_date_time;  // as written, not parsed
    double time = 0.0;              // milliseconds, never negative
    HarRequest request;
    HarResponse response;
    HarTimings timings;
};

struct HarLog {
    std::string version;
    HarCreator creator;
    std::vector<HarEntry> entries;
};

struct HarRoot {
    HarLog log;
};

// Reads a whole document text: exactly one JSON value with only blanks,
// tabs, CR and LF around it. The error's `to_string()` is the reader's
// message with " at line {} column {}".
json::JResult<HarRoot> read_har_document(std::string_view text);

}  // namespace corvane_client::import_
