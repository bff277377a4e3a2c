/*
 * Loads, changes and deletes collections, folders and saved requests, keeping the credential store
 * in step with the database rows. A secret variable's row holds an empty value or a mark; loading
 * fills it in from the store under a key made from the row. Saving variables writes the store
 * first, then the row, and drops unneeded entries last. Deleting reads the rows first, because the
 * account names of their entries are derived from them, and then hands the names and the row
 * deletion to delete_rows_then_entries. Functions here that change something and return a list
 * read that list again after the change.
 */
#include "services/collection_ops.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "common/redact.hpp"
#include "models/request_config.hpp"
#include "models/variables.hpp"
#include "persistence/collection_bulk.hpp"
#include "services/credential_journal.hpp"
#include "services/environment_service.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {


namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Fills the secret variables of (variables, secret_keys) that are empty
// (rows written before the mark) or marked as stored from the store; gives
// the first read failure. A marked one the store has no entry for keeps the
// mark: its entry is lost. When a read fails, the marks that were not
// filled go (the values stay empty, as an unreadable store leaves them).
std::optional<AppError> restore_secret_variables(SecretStore& store, persistence::NamedValues& variables,
                                                 const std::vector<std::string>& secret_keys, SecretCategory category,
                                                 const std::string& key) {
    // Without variables or secret names there is nothing to fill, so the store is not touched; the
    // same holds below when no name is wanted.
    if (variables.empty() || secret_keys.empty()) return std::nullopt;
    std::vector<std::string> wanted;
    // A secret whose value is neither empty nor the mark is not asked for.
    for (const auto& [name, value] : variables)
        if ((value.empty() || models::is_lost_secret_value(value)) && contains(secret_keys, name)) wanted.push_back(name);
    if (wanted.empty()) return std::nullopt;
    // Values and failure come back together, so what could be read is still put in place when
    // another read failed.
    auto read = read_secret_fields_noting_failure(store, category, key, wanted);
    std::vector<std::string> filled;
    // The value goes to the first variable of that name. With two variables called token, both
    // marked, and abc in the store, the first becomes abc and the loop below clears the second,
    // since token is in filled. With no entry for token and no failure, both keep the mark.
    for (auto& [field, found] : read.values) {
        auto it = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.first == field; });
        if (it != variables.end()) it->second = std::move(found);
        filled.push_back(field);
    }
    // A later variable of a filled name is no lost one.
    for (auto& [name, value] : variables)
        if (models::is_lost_secret(secret_keys, name, value) && (read.failure || contains(filled, name))) value.clear();
    // Moved out only here, because the loop above still tests it.
    return std::move(read.failure);
}

// The ids of `root` and of every folder below it.
std::set<std::int32_t> folder_subtree(const std::vector<models::CollectionFolder>& folders, std::int32_t root) {
    std::set<std::int32_t> tree{root};
    // Repeats until a pass adds nothing, so the folders may come in any order. With root 1 and the
    // list 3 (parent 2), 2 (parent 1), the first pass adds 2, the second adds 3 and the third ends
    // the loop. A cycle ends it too, because an id already in the set does not count as growth.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& f : folders)
            if (f.parent_folder_id && tree.count(*f.parent_folder_id) && tree.insert(f.id).second) grew = true;
    }
    return tree;
}

// The accounts of the entries the requests' rows name.
void append_request_accounts(const std::vector<models::CollectionRequest>& requests, std::vector<std::string>& accounts) {
    // Adds to what the list already holds; delete_collection relies on this to keep the variables'
    // accounts it put in first.
    for (const auto& r : requests)
        for (auto& account : saved_request_secret_accounts(r)) accounts.push_back(std::move(account));
}

AppResult<void> move_request(const persistence::Database& db, const persistence::RequestSummary& request, bool up) {
    // The neighbours are sought from the folder and sort order in the summary handed in, not from
    // a fresh read, so the summary has to be current.
    auto n = persistence::find_request_neighbours(db, request.collection_id, request.folder_id, request.sort_order);
    auto other = up ? n.previous : n.next;
    // At either end of the folder there is no neighbour: the call succeeds and no row changes.
    if (!other) return {};
    return persistence::swap_request_sort_order(db, request.id, *other);
}

}  // namespace

// ---- loading ----------------------------------------------------------------------

AppResult<std::vector<models::CollectionFolder>> load_folders(const persistence::Database& db, std::int32_t collection_id) {
    return persistence::list_collection_folders(db, collection_id);
}

AppResult<std::vector<models::CollectionRequest>> load_root_requests(const persistence::Database& db, std::int32_t collection_id) {
    // No folder id stands for the top level of the collection.
    return persistence::list_folder_requests(db, collection_id, std::nullopt);
}

AppResult<std::vector<models::Collection>> load_collections(const persistence::Database& db, SecretStore& store) {
    auto list = persistence::list_collections(db);
    if (!list) return list;
    // The failure this may return is dropped on purpose of the list: an unreadable store still
    // yields the collections, with the secrets it could not fill left empty.
    for (auto& c : *list) restore_collection_secret_variables(store, c);
    return list;
}

AppResult<std::vector<persistence::Environment>> load_environments(const persistence::Database& db, SecretStore& store) {
    auto list = persistence::list_environments(db);
    if (!list) return list;
    // As for collections, a failed read of the store does not fail the list.
    for (auto& e : *list) restore_environment_secret_variables(store, e);
    return list;
}

// ---- changing -------------------------------------------------------------------

AppResult<std::vector<models::Collection>> create_collection(const persistence::Database& db, std::string_view name) {
    if (auto made = persistence::insert_collection(db, name, std::nullopt); !made) return unexpected(made.error());
    // No store is at hand here, so the secret variables come as the rows hold them, not filled in
    // as load_collections does.
    return persistence::list_collections(db);
}

AppResult<void> rename_collection(const persistence::Database& db, const models::Collection& shown, std::string_view new_name) {
    // The update writes the variables and secret keys along with the name, so the collection shown
    // must carry the current ones.
    models::Collection copy = shown;
    copy.name = std::string(new_name);
    // A secret value shown is one the store has (or whose entry it lost):
    // the row keeps the mark.
    for (auto& [name, value] : copy.variables)
        if (contains(copy.secret_keys, name) && !value.empty()) value = std::string(redact::kRedacted);
    return persistence::update_collection(db, copy);
}

AppResult<std::vector<models::Collection>> delete_collection(const persistence::Database& db, SecretStore& store, std::int32_t collection_id) {
    auto stored = persistence::get_collection(db, collection_id);
    if (!stored) return unexpected(stored.error());
    // Has to be read before the delete: once the rows are gone, nothing tells which entries
    // belonged to them.
    auto requests = persistence::list_requests_without_bodies(db, collection_id);
    if (!requests) return unexpected(requests.error());
    std::vector<std::string> accounts;
    // A collection that is not in the database adds no accounts for variables, but the deletion
    // and the reload still run.
    if (*stored)
        for (const auto& name : (*stored)->secret_keys)
            accounts.push_back(secret_account(SecretCategory::Collection, collection_vars_key(**stored), name));
    append_request_accounts(*requests, accounts);
    if (auto done = delete_rows_then_entries(db, store, accounts,
                                             [&] { return persistence::delete_collection_row(db, collection_id); });
        !done)
        return unexpected(done.error());
    return load_collections(db, store);
}

AppResult<std::vector<models::CollectionFolder>> create_folder(const persistence::Database& db, std::int32_t collection_id,
                                                       std::string_view name,
                                                       std::optional<std::int32_t> parent_folder_id) {
    if (auto made = persistence::insert_collection_folder(db, collection_id, name, parent_folder_id); !made) return unexpected(made.error());
    return persistence::list_collection_folders(db, collection_id);
}

AppResult<void> rename_folder(const persistence::Database& db, std::int32_t folder_id, std::string_view new_name) {
    return persistence::rename_collection_folder(db, folder_id, new_name);
}

AppResult<std::vector<models::CollectionFolder>> delete_folder(const persistence::Database& db, SecretStore& store, std::int32_t collection_id,
                                                       std::int32_t folder_id) {
    // The cascade removes the requests of every folder below; their
    // credential-store entries go once the rows are gone.
    auto folders = persistence::list_collection_folders(db, collection_id);
    if (!folders) return unexpected(folders.error());
    auto requests = persistence::list_requests_without_bodies(db, collection_id);
    if (!requests) return unexpected(requests.error());
    // The set includes folder_id itself, so requests directly in the folder count as well as those
    // deeper down.
    const auto tree = folder_subtree(*folders, folder_id);
    std::vector<models::CollectionRequest> removed;
    // If folder 4 with its child 7 is deleted, the requests in 4 and 7 are taken; those in other
    // folders or at the top level, which have no folder id, keep their entries.
    for (auto& r : *requests)
        if (r.folder_id && tree.count(*r.folder_id)) removed.push_back(std::move(r));
    std::vector<std::string> accounts;
    append_request_accounts(removed, accounts);
    // Only this one folder row is named; the cascade takes the rest, so the account list must be
    // complete by now.
    if (auto done = delete_rows_then_entries(db, store, accounts,
                                             [&] { return persistence::delete_collection_folder_row(db, folder_id); });
        !done)
        return unexpected(done.error());
    return persistence::list_collection_folders(db, collection_id);
}

AppResult<void> rename_request(const persistence::Database& db, std::int32_t request_id, std::string_view new_name) {
    return persistence::rename_collection_request(db, request_id, new_name);
}

AppResult<std::vector<models::CollectionRequest>> delete_request(const persistence::Database& db, SecretStore& store, std::int32_t collection_id,
                                                         std::optional<std::int32_t> folder_id,
                                                         std::int32_t request_id) {
    auto stored = persistence::get_collection_request(db, request_id);
    if (!stored) return unexpected(stored.error());
    std::vector<std::string> accounts;
    // A request already gone leaves the list empty, and the call goes on to return the folder's
    // requests.
    if (*stored) accounts = saved_request_secret_accounts(**stored);
    if (auto done = delete_rows_then_entries(db, store, accounts,
                                             [&] { return persistence::delete_collection_request_row(db, request_id); });
        !done)
        return unexpected(done.error());
    // The collection and folder ids serve only this listing; the deletion goes by request_id
    // alone.
    return persistence::list_folder_requests(db, collection_id, folder_id);
}

AppResult<void> move_request_up(const persistence::Database& db, const persistence::RequestSummary& request) {
    return move_request(db, request, true);
}

AppResult<void> move_request_down(const persistence::Database& db, const persistence::RequestSummary& request) {
    return move_request(db, request, false);
}

AppResult<void> save_collection_variables(const persistence::Database& db, SecretStore& store, std::int32_t collection_id,
                                          const persistence::NamedValues& variables,
                                          const std::vector<std::string>& secret_keys) {
    // Read afresh because the save needs the stored revision for the key and the old secret names
    // for the plan.
    auto stored = persistence::get_collection(db, collection_id);
    if (!stored) return unexpected(stored.error());
    // A collection that no longer exists counts as success, and nothing is written to the store or
    // the database.
    if (!*stored) return {};
    models::Collection record = std::move(**stored);
    const std::string key = collection_vars_key(record);

    // Every secret reaches the store before the row changes; a refused one
    // ends the save with the row as it was.
    auto plan = plan_secret_variables_save(variables, secret_keys, record.secret_keys);
    for (const auto& [name, value] : plan.secrets_to_store)
        if (auto put = set_secret(store, SecretCategory::Collection, key, name, value); !put) return unexpected(put.error());
    record.variables = std::move(plan.row_variables);
    // Must stay after the plan, which compares the new secret names with the old ones still in the
    // record.
    record.secret_keys = secret_keys;
    if (auto written = persistence::update_collection(db, record); !written) return written;
    // Comes last so that a failed row update, which returns above, leaves the entries the old row
    // still refers to.
    delete_secret_fields(store, SecretCategory::Collection, key, plan.secrets_to_delete);
    return {};
}

// ---- credential-store helpers -------------------------------------------------

std::string collection_vars_key(const models::Collection& collection) {
    // The import calls this with a collection that has only its id and revision set, before the
    // row exists, so the key must not come to depend on other fields.
    return collection_vars_secret_key(collection.id, collection.keyring_revision);
}

std::optional<AppError> restore_collection_secret_variables(SecretStore& store, models::Collection& collection) {
    return restore_secret_variables(store, collection.variables, collection.secret_keys, SecretCategory::Collection,
                                    collection_vars_key(collection));
}

std::optional<AppError> restore_environment_secret_variables(SecretStore& store,
                                                             persistence::Environment& environment) {
    // An environment's key is made from its id alone, without a revision, and its entries have
    // their own category.
    return restore_secret_variables(store, environment.variables, environment.secret_keys, SecretCategory::Env,
                                    environment_secret_key(environment.id));
}

void delete_saved_request_secrets(SecretStore& store, const models::CollectionRequest& request) {
    const std::string key = saved_request_key(request);
    // A row with neither auth data nor a configuration names no auth or proxy entries, so those
    // deletions are skipped.
    if (request.auth_data || request.config_json) delete_auth_and_proxy_secrets(store, key);
    // The field ids are worked out from the headers, parameters and URL, so the request must be
    // passed as it was stored; ids of rows edited away since would not be found.
    auto ids = secret_field_ids(request.headers, request.params);
    for (auto& id : url_secret_field_ids(request.url)) ids.push_back(std::move(id));
    delete_secret_fields(store, SecretCategory::RequestField, key, ids);
}

}  // namespace corvane_client::services
