// The records of a collection: the collection with its variables, its
// folders and its saved requests, as the database stores them and the
// collection files (own format, Postman, OpenAPI) carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "models/auth_type.hpp"
#include "models/request.hpp"

namespace corvane_client::models {

// An ordered list of (name, value) text pairs.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct Collection {
    std::int32_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::int32_t sort_order = 0;
    NamedValues variables;  // stored: a secret one "__redacted__" (in the store) or empty (older rows)
    std::vector<std::string> secret_keys;     // names of the secret variables
    std::optional<std::string> keyring_revision;  // 32 hex digits; not in the JSON form
    bool operator==(const Collection&) const = default;
};

struct CollectionFolder {
    std::int32_t id = 0;
    std::int32_t collection_id = 0;
    std::string name;
    std::optional<std::int32_t> parent_folder_id;  // none: at the top of the collection
    std::int32_t sort_order = 0;
    bool operator==(const CollectionFolder&) const = default;
};

struct CollectionRequest {
    std::int32_t id = 0;
    std::int32_t collection_id = 0;
    std::optional<std::int32_t> folder_id;
    std::string name;
    std::string method;
    std::string url;
    NamedValues headers;
    std::optional<std::string> body;
    BodyType body_type = BodyType::None;
    AuthType auth_type = AuthType::None;
    std::optional<std::string> auth_data;
    NamedValues params;
    std::optional<std::string> config_json;
    std::optional<std::string> scripts;
    std::int32_t sort_order = 0;
    bool operator==(const CollectionRequest&) const = default;
};

}  // namespace corvane_client::models

namespace corvane_client::json {
// The JSON forms of the own collection file: Collection with 6 fields
// (keyring_revision never written), CollectionFolder 5, CollectionRequest 15;
// each also readable as an array of its field values.
template <> struct Codec<models::Collection> {
    static JResult<models::Collection> read(const Value& v);
    static void write(Writer& w, const models::Collection& c);
};
template <> struct Codec<models::CollectionFolder> {
    static JResult<models::CollectionFolder> read(const Value& v);
    static void write(Writer& w, const models::CollectionFolder& f);
};
template <> struct Codec<models::CollectionRequest> {
    static JResult<models::CollectionRequest> read(const Value& v);
    static void write(Writer& w, const models::CollectionRequest& r);
};
}  // namespace corvane_client::json
