// The in-memory model of a Postman collection (format 2.0 and 2.1), read
// from a normalised parsed document (see parse_collection_document). It
// holds only what the import uses; auth details, URL host and path,
// descriptions and script lines stay raw JSON values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_error.hpp"
#include "common/json.hpp"

namespace corvane_client::import_ {

// A key/value entry: variables, query entries, headers, form fields and the
// entries of a 2.1 auth object.
struct PostmanField {
    std::optional<std::string> key;
    std::optional<std::string> id;
    nlohmann::json value;  // null when absent
    std::optional<std::string> type;
    bool disabled = false;
    nlohmann::json src;  // null when absent
    std::optional<std::string> content_type;
};

struct PostmanBody {
    std::optional<std::string> mode;
    std::optional<std::string> raw;
    std::vector<PostmanField> formdata;
    std::vector<PostmanField> urlencoded;
    std::optional<nlohmann::json> options;
    bool disabled = false;
};

struct PostmanScript {
    nlohmann::json exec;  // null when absent
};

struct PostmanEvent {
    std::string listen;
    std::optional<PostmanScript> script;
    bool disabled = false;
};

struct PostmanAuth {
    std::string type;
    std::map<std::string, nlohmann::json> details;  // every other key
};

struct UrlParts {
    std::optional<std::string> raw;
    std::optional<std::string> protocol;
    std::optional<nlohmann::json> host;
    std::optional<std::string> port;
    std::optional<nlohmann::json> path;
    std::optional<std::string> hash;
    std::optional<std::vector<PostmanField>> query;
    // The values of the path's ":name" segments. Not one of the record's
    // fields: read leniently, entries that do not read are left out, and any
    // value other than an array counts as none.
    std::vector<PostmanField> variable;
};

// Untagged: the URL text alone, or its parts.
using PostmanUrl = std::variant<std::string, UrlParts>;
// Untagged: a list of entries, or all header lines in one text.
using PostmanHeaders = std::variant<std::vector<PostmanField>, std::string>;

struct RequestDetails {
    std::string method = "GET";
    PostmanHeaders header = std::vector<PostmanField>{};
    std::optional<PostmanBody> body;
    PostmanUrl url;
    std::optional<PostmanAuth> auth;
    std::vector<PostmanEvent> event;
};

// Untagged: the URL text alone, or the request's details.
using PostmanRequest = std::variant<std::string, RequestDetails>;

struct PostmanItem {
    std::string name = "Unnamed item";
    std::optional<std::vector<PostmanItem>> item;
    std::optional<PostmanRequest> request;
    std::optional<PostmanAuth> auth;
    std::vector<PostmanEvent> event;
};

struct PostmanInfo {
    std::string name;
    std::optional<nlohmann::json> description;
    std::optional<std::string> schema;
};

struct PostmanCollection {
    PostmanInfo info;
    std::vector<PostmanItem> item;
    std::optional<PostmanAuth> auth;
    std::vector<PostmanEvent> event;
    std::vector<PostmanField> variable;
};

json::JResult<PostmanInfo> read_postman_info_value(const json::Value& v);
json::JResult<std::vector<PostmanItem>> read_postman_items_value(const json::Value& v);
json::JResult<PostmanAuth> read_postman_auth_value(const json::Value& v);
json::JResult<std::vector<PostmanEvent>> read_postman_events_value(const json::Value& v);
json::JResult<std::vector<PostmanField>> read_postman_field_list_value(const json::Value& v);
json::JResult<PostmanField> read_postman_field_value(const json::Value& v);

// Reads the root and checks the schema version. Failures: parse
// "Invalid Postman collection: {}" and validation "Only Postman collection
// versions 2.0 and 2.1 are supported".
AppResult<PostmanCollection> read_postman_collection(const json::Value& document);

// The entry as (name, value): nothing when disabled or without key and id;
// the value is the string's text, "" for null, compact JSON otherwise.
std::optional<std::pair<std::string, std::string>> postman_kv_to_pair(const PostmanField& field);
std::vector<std::pair<std::string, std::string>> next_postman_field_pair(const std::vector<PostmanField>& fields);

}  // namespace corvane_client::import_

namespace corvane_client::json {
#define CORVANE_POSTMAN_CODEC(T) \
    template <> struct Codec<import_::T> { static JResult<import_::T> read(const Value& v); };
CORVANE_POSTMAN_CODEC(PostmanField)
CORVANE_POSTMAN_CODEC(PostmanBody)
CORVANE_POSTMAN_CODEC(PostmanScript)
CORVANE_POSTMAN_CODEC(PostmanEvent)
CORVANE_POSTMAN_CODEC(PostmanAuth)
CORVANE_POSTMAN_CODEC(UrlParts)
CORVANE_POSTMAN_CODEC(RequestDetails)
CORVANE_POSTMAN_CODEC(PostmanItem)
CORVANE_POSTMAN_CODEC(PostmanInfo)
CORVANE_POSTMAN_CODEC(PostmanCollection)
#undef CORVANE_POSTMAN_CODEC
}  // namespace corvane_client::json
