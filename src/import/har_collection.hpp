// HAR import: the recorded exchanges of an HTTP Archive become requests of a
// new collection, one folder per server host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "import/collection_file.hpp"
#include "models/request.hpp"

namespace corvane_client::import_ {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

struct ImportedRequest {
    std::string name;    // "{method} {path}"
    std::string method;  // as written in the archive
    std::string url;     // as written, query and fragment included
    NameValueList headers;
    NameValueList query_params;  // the URL's query pairs, decoded
    std::optional<std::string> body;
    // The post data's "mimeType": the body's type when no Content-Type
    // header names one.
    std::string body_media_type;
    // Set when the body was rebuilt from the post data's "params" (a form
    // or multipart body recorded without "text").
    std::optional<models::BodyType> body_type;
};

struct ImportedFolder {
    std::string name;  // the host
    std::vector<ImportedRequest> requests;
};

struct ImportedCollection {
    std::string name;
    std::string description;
    std::vector<ImportedFolder> folders;
    std::vector<ImportedRequest> requests;  // those without a host
    // What a user should know before sending: each multipart field that
    // reads a file by its recorded name from the working folder, "{request}:
    // multipart field {field} sends the file {name} from the working folder".
    std::vector<std::string> warnings;
};

// Reads the archive and groups its requests by host (folders in the order of
// each host's first entry). Fails only when the text does not read as a
// HAR document: AppError::parse("Invalid HAR JSON: {reader message}").
AppResult<ImportedCollection> import_har_collection(std::string_view text);

// The records to store: one folder per host, in order, and the requests
// numbered in order, their body kind from their Content-Type or, without
// one, from the post data's media type (a type no body kind stands for
// becomes their Content-Type header).
CollectionFile har_collection_file(ImportedCollection har);

}  // namespace corvane_client::import_
