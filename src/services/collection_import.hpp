// Importing a collection file into the database: one collection row with
// its variables, folders and saved requests, created in one transaction
// and free of credentials.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "import/collection_file.hpp"
#include "models/auth.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

struct CollectionImportResult {
    std::string collection_name;        // as stored, not trimmed
    std::vector<std::string> warnings;  // secret values scrubbed out
    std::size_t imported_requests = 0;
};

// `collection_name`, when given, replaces the file's name. The credentials
// the file brings go to `store`, under the new collection's and requests'
// keys; a failed import leaves no row and no entry.
AppResult<CollectionImportResult> import_collection_json(const persistence::Database& db, SecretStore& store,
                                                         std::string_view json_text,
                                                         const std::optional<std::string>& collection_name);

// The moments of an import that a caller which may be stopped midway needs
// to know: the rows are committed (from here a second import of the file
// makes a second collection) while `credentials` entries are still to be
// written, and a failure of the credential store is about to take the rows
// out again. Either may be empty.
struct ImportCommitWatch {
    std::function<void(const std::string& collection_name, std::size_t requests, std::size_t credentials)> committed;
    std::function<void()> undoing;
};

// The same for a text the import may release once it is parsed (a file's
// whole content): a large file is not kept twice.
AppResult<CollectionImportResult> import_collection_text(const persistence::Database& db, SecretStore& store,
                                                         std::string json_text,
                                                         const std::optional<std::string>& collection_name,
                                                         const ImportCommitWatch& watch = {});

// A collection read from another format (HAR, OpenAPI) as a collection
// file: stored as an imported Postman collection is, credentials moved to
// `store`, everything in one transaction. `warnings` come first in the
// result's warnings.
AppResult<CollectionImportResult> import_collection_records(const persistence::Database& db, SecretStore& store,
                                                            import_::CollectionFile file,
                                                            std::vector<std::string> warnings);

// Creates the folders (parents first) inside the caller's transaction and
// gives the map from the file's folder ids to the new ones.
AppResult<std::map<std::int32_t, std::int32_t>> insert_imported_folders(const persistence::Database& db,
                                                                        std::int32_t collection_id,
                                                                        std::vector<models::CollectionFolder> folders);

}  // namespace corvane_client::services
