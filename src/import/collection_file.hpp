// The own portable collection file: one collection with its folders and
// saved requests as one JSON document, without credentials.
//
// Reading works on a parsed document; see `parse_collection_document`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "models/collection.hpp"

namespace corvane_client::import_ {

// The largest file an import reads (collection, OpenAPI and HAR files);
// a larger one is refused before it is read.
inline constexpr std::uint64_t kImportFileLimit = std::uint64_t{512} * 1024 * 1024;

struct CollectionFile {
    std::uint32_t format_version = 1;
    models::Collection collection;
    std::vector<models::CollectionFolder> folders;
    std::vector<models::CollectionRequest> requests;
    bool operator==(const CollectionFile&) const = default;
};

// Parses a collection file text (a leading byte-order mark is skipped). An
// own file keeps its members in the order of the text, repeats included, so
// that its record readers refuse a repeated member with "duplicate field
// `{}`". Any other document is normalised: the members of every object
// sorted by name (byte order), only the last member of each name kept, at
// every depth (see json::Document::sort_members_last_wins). Failure:
// AppError::parse("Invalid collection JSON: {}").
AppResult<json::Document> parse_collection_document(std::string_view text);

// The record readers of the own file (the value should be normalised).
json::JResult<models::Collection> read_collection_value(const json::Value& v);
// The whole "folders" array; anything else is an "invalid type" error.
json::JResult<std::vector<models::CollectionFolder>> read_collection_folder_value(const json::Value& v);
// The whole "requests" array; anything else is an "invalid type" error.
json::JResult<std::vector<models::CollectionRequest>> read_collection_request_value(const json::Value& v);

enum class CollectionFormat { Own, Postman };

// Postman: an object with "info" and "item"; own: an object with
// "collection" and "requests". Anything else: AppError::validation(
// "Unsupported collection format. Choose a Corvane export or a Postman v2 collection.").
AppResult<CollectionFormat> recognize_collection_format(const json::Value& document);

// Reads an own-format document into a CollectionFile and checks its
// version. Failures: parse "Invalid Corvane collection: {}" and validation
// "Unsupported Corvane collection version {}".
AppResult<CollectionFile> read_collection_file(const json::Value& document);

// "Collection name is empty" unless the name has a non-blank character.
std::optional<AppError> check_collection_name(std::string_view name);

// Checks the folder tree and the requests' folder references. On success
// gives the indexes of `file.folders` in the order they can be created
// (roots first, then their children, level by level, file order within a
// level), so that every parent exists before its children.
AppResult<std::vector<std::size_t>> folder_creation_order(const CollectionFile& file);

// An own file is foreign data: multipart file paths are cleared (file
// names kept), certificate and key paths are dropped from the settings, and
// requests that turn certificate checks off, use a proxy or carry scripts
// get a warning each ("{request}: ..."). Fails with validation "Invalid
// collection multipart body" or "Invalid saved request configuration".
AppResult<std::vector<std::string>> guard_foreign_collection_file(CollectionFile& file);

// The body kind of a request taken from another format's file: Json when a
// Content-Type header names JSON, Text for any other body, None without one.
models::BodyType imported_body_type(const models::NamedValues& headers, const std::optional<std::string>& body);

// The file text: pretty-printed, two spaces per level, every key written
// (absent values as null), no line break at the end.
std::string write_collection_file(const CollectionFile& file);

}  // namespace corvane_client::import_

namespace corvane_client::json {
template <> struct Codec<import_::CollectionFile> {
    static JResult<import_::CollectionFile> read(const Value& v);
    static void write(Writer& w, const import_::CollectionFile& f);
};
}  // namespace corvane_client::json
