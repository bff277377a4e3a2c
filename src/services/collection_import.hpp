// Importing a collection file into the database: one collection row with
// its variables, folders and saved requests, created in one transaction
// and free of credentials.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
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
// keys, before the rows are committed: the collection is there with every
// credential or not at all. A failed import leaves no row and no entry (or,
// where the store could not be reached any more, the entries in the
// credential journal for the next start to remove).
AppResult<CollectionImportResult> import_collection_json(const persistence::Database& db, SecretStore& store,
                                                         std::string_view json_text,
                                                         const std::optional<std::string>& collection_name);

// Lets another thread stop an import where it stands (a signal, the
// window closing). An import that has begun writing credentials removes
// them again before it returns; one that has committed is whole. Either way
// nothing is left half-done, and what a process that ends meanwhile leaves
// is in the credential journal for the next start.
class ImportStopper {
public:
    // Asks the import to stop and waits at most `wait` until it no longer
    // touches the store. True when it had begun nothing there or is done.
    bool stop_and_wait(std::chrono::milliseconds wait);

    // The import's side: false once a stop was asked for, else the import
    // may begin its credential work.
    bool begin_writing();
    bool stop_asked() const;
    // The import has returned.
    void finished();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool writing_ = false;
    bool done_ = false;
};

// What a caller that may be stopped midway needs of an import: the moment
// the whole collection is committed (from here a second import of the file
// makes a second collection), and a way to stop it. Either may be empty.
struct ImportCommitWatch {
    std::function<void(const std::string& collection_name, std::size_t requests)> committed;
    ImportStopper* stopper = nullptr;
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
                                                            std::vector<std::string> warnings,
                                                            const ImportCommitWatch& watch = {});

// Creates the folders (parents first) inside the caller's transaction and
// gives the map from the file's folder ids to the new ones.
AppResult<std::map<std::int32_t, std::int32_t>> insert_imported_folders(const persistence::Database& db,
                                                                        std::int32_t collection_id,
                                                                        std::vector<models::CollectionFolder> folders);

}  // namespace corvane_client::services
