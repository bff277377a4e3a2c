// Postman collection import: the model of a Postman 2.0/2.1 file becomes the
// records of an own collection file, with warnings for what needs manual
// attention. No files, no database.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "import/collection_file.hpp"
#include "import/postman_model.hpp"
#include "models/auth_type.hpp"

namespace corvane_client::import_ {

using Warnings = std::vector<std::string>;

// Pre-request and post-response JavaScript collected down the item tree.
struct ScriptPair {
    std::string pre_request;
    std::string post_response;
};

struct PostmanImport {
    CollectionFile file;
    Warnings warnings;
};

// Line feed, carriage return, U+2028 and U+2029 each become one space.
std::string replace_line_breaks(std::string_view text);

// Appends the enabled, non-blank event scripts, commented out under a
// header line, with one warning each.
void postman_events_to_scripts(ScriptPair& pair, const std::vector<PostmanEvent>& events,
                               std::string_view display_name, Warnings& warnings);

struct AuthResult {
    models::AuthType type = models::AuthType::None;
    std::optional<std::string> data;  // the stored auth text
};
AppResult<AuthResult> convert_postman_auth(const PostmanAuth* auth, std::string_view display_name,
                                           Warnings& warnings);

// A URL's host or path: string as is, array segments joined by `separator`.
std::string join_postman_url_segments(const std::optional<nlohmann::json>& value, char separator);

// Header text lines "name: value" as pairs; lines without ':' are skipped.
std::vector<std::pair<std::string, std::string>> header_text_pairs(std::string_view text);

AppResult<void> convert_postman_items(const std::vector<PostmanItem>& items, std::optional<std::int32_t> parent,
                                      const PostmanAuth* auth, const ScriptPair& scripts, CollectionFile& out,
                                      Warnings& warnings);

// Reads, checks and converts a Postman document (normalised parsed value).
AppResult<PostmanImport> import_postman_collection(const json::Value& document);
// Converts a collection already read (read_postman_collection), so that the
// document can go first.
AppResult<PostmanImport> import_postman_collection(const PostmanCollection& collection);

}  // namespace corvane_client::import_
