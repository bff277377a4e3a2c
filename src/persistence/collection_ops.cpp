/*
 * Loads and edits collections, folders, requests and environments while secret values live in the
 * credential store and not in the rows. Loading reads the rows and fills their empty secret
 * variables from the store; saving goes the other way, first the store, then the row with those
 * values blanked. Deleting reads the rows beforehand, because the store keys and field names come
 * from their contents, and clears the store entries only after the database delete has succeeded.
 * Renames and moves touch the database alone.
 */
#include "persistence/collection_ops.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "models/request_config.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::persistence {

using services::SecretCategory;

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Fills the empty secret variables of (variables, secret_keys) from the store.
void restore_secret_variables(NamedValues& variables, const std::vector<std::string>& secret_keys,
                              SecretCategory category, const std::string& key) {
    if (variables.empty() || secret_keys.empty()) return;
    std::vector<std::string> wanted;
    // Only empty values are asked for, so a value already held is never overwritten. With host =
    // "a", token = "" and secret_keys {host, token}, only token is wanted.
    for (const auto& [name, value] : variables)
        if (value.empty() && contains(secret_keys, name)) wanted.push_back(name);
    if (wanted.empty()) return;
    // A name the store returns nothing for keeps its empty value; no error is raised here.
    for (auto& [field, found] : services::read_secret_fields(category, key, wanted)) {
        auto it = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.first == field; });
        if (it != variables.end()) it->second = std::move(found);
    }
}

// The ids of `root` and of every folder below it.
std::set<std::int32_t> folder_subtree(const std::vector<CollectionFolder>& folders, std::int32_t root) {
    // Passes over the list repeat until one adds nothing, so the folders may come in any order.
    // With root 1 and the list 3 (parent 2), 2 (parent 1), the first pass adds 2, the second 3,
    // and the third ends the loop. Since only a new id counts as growth, a cycle of parents ends
    // too.
    std::set<std::int32_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& f : folders)
            if (f.parent_folder_id && tree.count(*f.parent_folder_id) && tree.insert(f.id).second) grew = true;
    }
    return tree;
}

// The neighbours are looked up from the folder and sort_order of the `request` passed in, so the
// caller must hand over its current position. At the first or last place there is no neighbour,
// and the move succeeds without a change.
AppResult<void> move_request(const Database& db, const CollectionRequest& request, bool up) {
    auto n = find_request_neighbours(db, request.collection_id, request.folder_id, request.sort_order);
    auto other = up ? n.previous : n.next;
    if (!other) return {};
    return swap_request_sort_order(db, request.id, *other);
}

}  // namespace

// ---- loading ----------------------------------------------------------------------

AppResult<std::vector<CollectionFolder>> load_folders(const Database& db, std::int32_t collection_id) {
    return list_collection_folders(db, collection_id);
}

AppResult<std::vector<CollectionRequest>> load_root_requests(const Database& db, std::int32_t collection_id) {
    // A folder id of nullopt selects the requests that lie in no folder.
    return list_folder_requests(db, collection_id, std::nullopt);
}

AppResult<std::vector<Collection>> load_collections(const Database& db) {
    auto list = list_collections(db);
    if (!list) return list;
    // Done once per collection, since each has a store key of its own.
    for (auto& c : *list) restore_collection_secret_variables(c);
    return list;
}

AppResult<std::vector<Environment>> load_environments(const Database& db) {
    auto list = list_environments(db);
    if (!list) return list;
    for (auto& e : *list) restore_environment_secret_variables(e);
    return list;
}

// ---- changing -------------------------------------------------------------------

AppResult<std::vector<Collection>> create_collection(const Database& db, std::string_view name) {
    if (auto made = insert_collection(db, name, std::nullopt); !made) return unexpected(made.error());
    // Unlike load_collections, this list comes back without the secret values filled in.
    return list_collections(db);
}

AppResult<void> rename_collection(const Database& db, const Collection& shown, std::string_view new_name) {
    // `shown` may come from load_collections and carry secret values in the clear. The whole
    // record goes to update_collection, so the secrets are blanked in a copy first; otherwise a
    // mere rename would hand them to the database. The other fields are passed on as `shown` has
    // them.
    Collection copy = shown;
    copy.name = std::string(new_name);
    for (auto& [name, value] : copy.variables)
        if (contains(copy.secret_keys, name)) value.clear();
    return update_collection(db, copy);
}

AppResult<std::vector<Collection>> delete_collection(const Database& db, std::int32_t collection_id) {
    // Both reads must precede the delete: the row holds the keyring revision and the secret names,
    // and the requests hold what their own store keys are built from.
    auto stored = get_collection(db, collection_id);
    if (!stored) return unexpected(stored.error());
    auto requests = list_requests_in_tree_order(db, collection_id);
    if (!requests) return unexpected(requests.error());
    if (auto done = db.execute("DELETE FROM collections WHERE id = ?1", collection_id); !done) return unexpected(done.error());
    // An id without a row leaves `stored` empty, and there are no collection secrets to remove.
    if (*stored) services::delete_secret_fields(SecretCategory::Collection, collection_vars_key(**stored),
                                                (*stored)->secret_keys);
    for (const auto& r : *requests) delete_saved_request_secrets(r);
    return load_collections(db);
}

AppResult<std::vector<CollectionFolder>> create_folder(const Database& db, std::int32_t collection_id,
                                                       std::string_view name,
                                                       std::optional<std::int32_t> parent_folder_id) {
    if (auto made = insert_collection_folder(db, collection_id, name, parent_folder_id); !made) return unexpected(made.error());
    return list_collection_folders(db, collection_id);
}

AppResult<void> rename_folder(const Database& db, std::int32_t folder_id, std::string_view new_name) {
    return as_void(db.execute("UPDATE collection_folders SET name = ?1 WHERE id = ?2", new_name, folder_id));
}

AppResult<std::vector<CollectionFolder>> delete_folder(const Database& db, std::int32_t collection_id,
                                                       std::int32_t folder_id) {
    // The cascade removes the requests of every folder below; their
    // credential-store entries go once the rows are gone.
    auto folders = list_collection_folders(db, collection_id);
    if (!folders) return unexpected(folders.error());
    auto requests = list_collection_requests(db, collection_id);
    if (!requests) return unexpected(requests.error());
    // Worked out while the folder rows still exist; after the delete the parent links would be
    // gone.
    const auto tree = folder_subtree(*folders, folder_id);
    std::vector<CollectionRequest> removed;
    // Requests at the root have no folder_id and are never part of a deleted folder.
    for (auto& r : *requests)
        if (r.folder_id && tree.count(*r.folder_id)) removed.push_back(std::move(r));
    if (auto done = db.execute("DELETE FROM collection_folders WHERE id = ?1", folder_id); !done) return unexpected(done.error());
    for (const auto& r : removed) delete_saved_request_secrets(r);
    return list_collection_folders(db, collection_id);
}

AppResult<void> rename_request(const Database& db, std::int32_t request_id, std::string_view new_name) {
    return as_void(db.execute("UPDATE collection_requests SET name = ?1 WHERE id = ?2", new_name, request_id));
}

AppResult<std::vector<CollectionRequest>> delete_request(const Database& db, std::int32_t collection_id,
                                                         std::optional<std::int32_t> folder_id,
                                                         std::int32_t request_id) {
    auto stored = get_collection_request(db, request_id);
    if (!stored) return unexpected(stored.error());
    if (auto done = db.execute("DELETE FROM collection_requests WHERE id = ?1", request_id); !done)
        return unexpected(done.error());
    // The copy read before the delete supplies the store key. If the request was already gone,
    // only the fresh list is returned.
    if (*stored) delete_saved_request_secrets(**stored);
    return list_folder_requests(db, collection_id, folder_id);
}

AppResult<void> move_request_up(const Database& db, const CollectionRequest& request) {
    return move_request(db, request, true);
}

AppResult<void> move_request_down(const Database& db, const CollectionRequest& request) {
    return move_request(db, request, false);
}

AppResult<void> save_collection_variables(const Database& db, std::int32_t collection_id,
                                          const NamedValues& variables,
                                          const std::vector<std::string>& secret_keys) {
    auto stored = get_collection(db, collection_id);
    if (!stored) return unexpected(stored.error());
    // A collection that no longer exists ends the save as a success, before anything is written to
    // the store.
    if (!*stored) return {};
    Collection record = std::move(**stored);
    // Built from the stored row, so the writes and the later deletes address the same entries.
    const std::string key = collection_vars_key(record);

    // Every secret reaches the store before the row changes; a refused one
    // ends the save with the row as it was.
    for (const auto& [name, value] : variables) {
        if (value.empty() || !contains(secret_keys, name)) continue;
        if (auto put = services::set_secret(SecretCategory::Collection, key, name, value); !put) return unexpected(put.error());
    }
    // Collects the names whose store entry is obsolete: those no longer marked secret, and those
    // still secret but now empty. With old keys {A, B}, new keys {B} and B = "", both A and B are
    // listed.
    std::vector<std::string> gone;
    for (const auto& name : record.secret_keys)
        if (!contains(secret_keys, name)) gone.push_back(name);
    for (const auto& [name, value] : variables)
        if (value.empty() && contains(secret_keys, name)) gone.push_back(name);

    // Variables that are not secret keep their value in the row, including one that has just
    // stopped being secret.
    record.variables = variables;
    for (auto& [name, value] : record.variables)
        if (contains(secret_keys, name)) value.clear();
    record.secret_keys = secret_keys;
    if (auto written = update_collection(db, record); !written) return written;
    // Runs only after the row was written: had the update failed, the old row would still rely on
    // these entries.
    services::delete_secret_fields(SecretCategory::Collection, key, gone);
    return {};
}

// ---- credential-store helpers -------------------------------------------------

std::string collection_vars_key(const Collection& collection) {
    return services::collection_vars_secret_key(collection.id, collection.keyring_revision);
}

// The revision is read out of the request's config JSON. Without a config, or with one that does
// not parse, the key is built from the id and no revision.
std::string saved_request_key(const CollectionRequest& request) {
    std::optional<std::string> revision;
    if (request.config_json)
        if (auto config = models::parse_request_config_json(*request.config_json)) revision = config->keyring_revision;
    return services::request_secret_key(request.id, revision);
}

void restore_collection_secret_variables(Collection& collection) {
    restore_secret_variables(collection.variables, collection.secret_keys, SecretCategory::Collection,
                             collection_vars_key(collection));
}

// The key depends on the environment's id alone; there is no revision as there is for collections.
void restore_environment_secret_variables(Environment& environment) {
    restore_secret_variables(environment.variables, environment.secret_keys, SecretCategory::Env,
                             services::environment_secret_key(environment.id));
}

// Works from the request passed in and reads no row, so it can run after the row is deleted.
void delete_saved_request_secrets(const CollectionRequest& request) {
    const std::string key = saved_request_key(request);
    if (request.auth_data || request.config_json) services::delete_auth_and_proxy_secrets(key);
    // The field names are derived from the headers and params, so callers must pass a request
    // loaded with both.
    services::delete_secret_fields(SecretCategory::RequestField, key,
                                   services::secret_field_ids(request.headers, request.params));
}

}  // namespace corvane_client::persistence
