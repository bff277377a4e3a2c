// models::Collection tree operations: loading, creating, renaming, moving and
// deleting collections, folders and saved requests, keeping the credential
// store in step with the database.
//
// Every operation that reads or writes credentials takes the store.
//
// Secret variables are stored in the database with an empty value and
// their real value lives in the credential store (category collection,
// key collection_vars_key). Deletes remove the database rows first and the
// credential-store entries after, so a failed delete loses nothing.
// Credential-store failures of reads and deletes are logged and never fail
// an operation; a secret that cannot be stored fails the save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// ---- loading ------------------------------------------------------------------

AppResult<std::vector<models::CollectionFolder>> load_folders(const persistence::Database& db, std::int32_t collection_id);
AppResult<std::vector<models::CollectionRequest>> load_root_requests(const persistence::Database& db, std::int32_t collection_id);
// Every collection, secret variables restored from the store.
AppResult<std::vector<models::Collection>> load_collections(const persistence::Database& db, SecretStore& store);
AppResult<std::vector<persistence::Environment>> load_environments(const persistence::Database& db, SecretStore& store);

// ---- changing -------------------------------------------------------------------

// The list as stored (secret values not restored).
AppResult<std::vector<models::Collection>> create_collection(const persistence::Database& db, std::string_view name);
// Writes the record under the new name; a secret variable with a value is
// written as the mark of a stored one ("__redacted__"), an empty one empty.
AppResult<void> rename_collection(const persistence::Database& db, const models::Collection& shown, std::string_view new_name);
// Deletes the collection with its folders and requests, then their
// credential-store entries; returns load_collections.
AppResult<std::vector<models::Collection>> delete_collection(const persistence::Database& db, SecretStore& store, std::int32_t collection_id);
AppResult<std::vector<models::CollectionFolder>> create_folder(const persistence::Database& db, std::int32_t collection_id,
                                                       std::string_view name,
                                                       std::optional<std::int32_t> parent_folder_id);
AppResult<void> rename_folder(const persistence::Database& db, std::int32_t folder_id, std::string_view new_name);
// Deletes the folder with its sub-folders and their requests, then the
// credential-store entries of every request removed.
AppResult<std::vector<models::CollectionFolder>> delete_folder(const persistence::Database& db, SecretStore& store, std::int32_t collection_id,
                                                       std::int32_t folder_id);
AppResult<void> rename_request(const persistence::Database& db, std::int32_t request_id, std::string_view new_name);
// Deletes the request, then its credential-store entries; returns the
// requests of that collection and folder.
AppResult<std::vector<models::CollectionRequest>> delete_request(const persistence::Database& db, SecretStore& store, std::int32_t collection_id,
                                                         std::optional<std::int32_t> folder_id,
                                                         std::int32_t request_id);
AppResult<void> move_request_up(const persistence::Database& db, const persistence::RequestSummary& request);
AppResult<void> move_request_down(const persistence::Database& db, const persistence::RequestSummary& request);
// Stores the secret values, then writes the row with them emptied. A secret
// the store refuses fails the save before anything is changed.
AppResult<void> save_collection_variables(const persistence::Database& db, SecretStore& store, std::int32_t collection_id,
                                          const persistence::NamedValues& variables,
                                          const std::vector<std::string>& secret_keys);

// ---- credential-store helpers -------------------------------------------------

// "col_vars_{id}" or "col_vars_{id}_{revision}".
std::string collection_vars_key(const models::Collection& collection);
// Fill the empty secret variables from the store. A variable that cannot
// be read stays empty (logged); the first such failure is returned.
std::optional<AppError> restore_collection_secret_variables(SecretStore& store, models::Collection& collection);
std::optional<AppError> restore_environment_secret_variables(SecretStore& store,
                                                             persistence::Environment& environment);
// Deletes the auth, proxy and secret-field entries of a saved request.
void delete_saved_request_secrets(SecretStore& store, const models::CollectionRequest& request);

}  // namespace corvane_client::services
