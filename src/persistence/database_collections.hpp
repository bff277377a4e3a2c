// The collection store: collections, their folders and saved requests.
//
// One operation per statement (or small fixed group); no state between
// calls and no credential-store access. The one credential guard here is
// the insert of a saved request, which never stores a credential header
// holding a literal value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "models/collection.hpp"
#include "models/request.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {

// The records of this store (defined with the request model, which import,
// export and the OpenAPI reader share).
using models::AuthType;
using models::Collection;
using models::CollectionFolder;
using models::CollectionRequest;

// Every field of CollectionRequest except id and sort_order.
struct NewCollectionRequest {
    std::int32_t collection_id = 0;
    std::optional<std::int32_t> folder_id;
    std::string name;
    std::string method;
    std::string url;
    NamedValues headers;
    NamedValues params;
    std::optional<std::string> body;
    models::BodyType body_type = models::BodyType::None;
    AuthType auth_type = AuthType::None;
    std::optional<std::string> auth_data;
    std::optional<std::string> config_json;
    std::optional<std::string> scripts;
};

// One row of the auth-secret migration's query.
struct AuthMigrationRow {
    std::int32_t id = 0;
    std::int32_t collection_id = 0;
    std::string auth_type;  // as stored, not parsed
    std::string auth_data;
    std::optional<std::string> config_json;
    bool operator==(const AuthMigrationRow&) const = default;
};

// What a listing (the collection tree, the command line's list) shows of
// a saved request, and where it stands: no body, headers or settings.
struct RequestSummary {
    std::int32_t id = 0;
    std::string method;
    std::string name;
    std::string url;
    std::optional<std::int32_t> folder_id;
    std::int32_t collection_id = 0;
    std::int32_t sort_order = 0;
    bool operator==(const RequestSummary&) const = default;
};

struct RequestNeighbours {
    std::optional<std::int32_t> previous;
    std::optional<std::int32_t> next;
    bool operator==(const RequestNeighbours&) const = default;
};

// ---- collections ----------------------------------------------------------

// One above the highest collection id (1 for an empty table).
AppResult<std::int32_t> next_collection_id(const Database& db);
// Ordered by sort_order, then name.
AppResult<std::vector<Collection>> list_collections(const Database& db);
// How many saved requests each collection holds: (collection id, count)
// for every collection with at least one.
AppResult<std::vector<std::pair<std::int32_t, std::size_t>>> count_collection_requests(const Database& db);
AppResult<std::optional<Collection>> get_collection(const Database& db, std::int32_t id);
// A new collection with no variables and a fresh random keyring revision.
AppResult<Collection> insert_collection(const Database& db, std::string_view name,
                                        const std::optional<std::string>& description);
// Writes name, description, variables and secret_keys (not sort_order or
// the keyring revision). An id without a row changes nothing.
AppResult<void> update_collection(const Database& db, const Collection& collection);

// ---- folders ------------------------------------------------------------------

// Every folder of the collection at every depth, by sort_order then name.
AppResult<std::vector<CollectionFolder>> list_collection_folders(const Database& db, std::int32_t collection_id);
// Placed after its siblings (sort_order one above theirs).
AppResult<CollectionFolder> insert_collection_folder(const Database& db, std::int32_t collection_id,
                                                     std::string_view name, std::optional<std::int32_t> parent_folder_id);

// ---- saved requests -------------------------------------------------------------

// The requests directly in one folder (none: at the top), by sort_order.
AppResult<std::vector<CollectionRequest>> list_folder_requests(const Database& db, std::int32_t collection_id,
                                                              std::optional<std::int32_t> folder_id);
// Every request of the collection, by sort_order then id.
AppResult<std::vector<CollectionRequest>> list_collection_requests(const Database& db, std::int32_t collection_id);
// The summaries of list_collection_requests, in its order. No column
// stored after the body is read from the rows (the order comes from the
// index over the places), so that a large body is never walked through.
AppResult<std::vector<RequestSummary>> list_collection_request_summaries(const Database& db,
                                                                         std::int32_t collection_id);
AppResult<std::optional<CollectionRequest>> get_collection_request(const Database& db, std::int32_t id);
// Stores the request after every other of its collection. Credential headers
// holding a literal value are left out (see is_storable_header); the result
// carries the headers actually stored.
AppResult<CollectionRequest> insert_collection_request(const Database& db, const NewCollectionRequest& request);
// The requests just before and after `sort_order` in the same folder; a
// failed query counts as no neighbour.
RequestNeighbours find_request_neighbours(const Database& db, std::int32_t collection_id,
                                          std::optional<std::int32_t> folder_id, std::int32_t sort_order);
// Exchanges the sort orders of two requests, both or neither; nothing
// changes when either row does not exist.
AppResult<void> swap_request_sort_order(const Database& db, std::int32_t a, std::int32_t b);
// The run order of a collection: requests at the top first, then each
// top-level folder's requests followed by its sub-folders, depth first.
// Requests whose folder is not reachable from the top are left out.
AppResult<std::vector<CollectionRequest>> list_requests_in_tree_order(const Database& db, std::int32_t collection_id);

// ---- single-row changes (no cascade beyond the schema's own) -------------------------

// Each deletes one row by id; the schema's foreign keys remove what hangs
// below it (folders and requests of a collection, sub-folders and requests
// of a folder). An id without a row changes nothing.
AppResult<void> delete_collection_row(const Database& db, std::int32_t collection_id);
AppResult<void> delete_collection_folder_row(const Database& db, std::int32_t folder_id);
AppResult<void> delete_collection_request_row(const Database& db, std::int32_t request_id);
AppResult<void> rename_collection_folder(const Database& db, std::int32_t folder_id, std::string_view name);
AppResult<void> rename_collection_request(const Database& db, std::int32_t request_id, std::string_view name);
// Sets the stored sort order (imports keep the order of the file).
AppResult<void> set_collection_folder_sort_order(const Database& db, std::int32_t folder_id, std::int32_t sort_order);
AppResult<void> set_collection_request_sort_order(const Database& db, std::int32_t request_id, std::int32_t sort_order);
// Writes auth_data only while it still holds `expected` (a row changed
// meanwhile keeps its new text); gives whether the row was written.
AppResult<bool> replace_request_auth_data(const Database& db, std::int32_t request_id, std::string_view expected,
                                          std::string_view auth_data);
// (id, config_json) of every saved request with settings of its own; rows
// whose columns do not read as an id and a text are left out, and a failed
// step of the query fails the whole list.
AppResult<std::vector<std::pair<std::int32_t, std::string>>> list_request_config_rows(const Database& db);
AppResult<void> set_request_config_json(const Database& db, std::int32_t request_id, std::string_view config_json);
// The id of the first collection named exactly `name`, none without one.
AppResult<std::optional<std::int32_t>> find_collection_id_by_name(const Database& db, std::string_view name);

// ---- row readers ------------------------------------------------------------------

Collection map_collection_row(RowReader& row);
CollectionFolder map_folder_row(RowReader& row);
CollectionRequest map_collection_request_row(RowReader& row);

// The auth-secret migration's rows: the statement, its stepper and the
// whole list. The stepper reports the end at the first row that cannot be
// read and keeps that error in `error`.
inline constexpr std::string_view kAuthMigrationQuery =
    "SELECT id, collection_id, auth_type, auth_data, config_json FROM collection_requests WHERE auth_data IS NOT NULL";
std::optional<AuthMigrationRow> next_auth_migration_row(Statement& stmt, std::optional<AppError>& error);
AppResult<std::vector<AuthMigrationRow>> list_auth_migration_rows(const Database& db);

// A new keyring revision: 128 random bits as 32 lower-case hex digits.
std::string new_keyring_revision();

}  // namespace corvane_client::persistence
