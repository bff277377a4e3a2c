/*
 * Gathers one collection with its folders and requests from the database into a single in-memory
 * export file and redacts it before the caller receives it. The first step that fails ends the
 * load with its error.
 */
#include "persistence/collection_export.hpp"

#include <fmt/format.h>

#include "persistence/collection_redact.hpp"
#include "persistence/database_collections.hpp"

namespace corvane_client::persistence {

AppResult<import_::CollectionFile> load_collection_for_export(const Database& db, bool store_access,
                                                              std::int32_t collection_id) {
    auto collection = get_collection(db, collection_id);
    if (!collection) return unexpected(collection.error());
    // The outer result reports a failed read, the inner optional an id without a row.
    if (!*collection) return unexpected(AppError::validation(fmt::format("Collection {} not found", collection_id)));
    auto folders = list_collection_folders(db, collection_id);
    if (!folders) return unexpected(folders.error());
    auto requests = list_collection_requests(db, collection_id);
    if (!requests) return unexpected(requests.error());

    import_::CollectionFile file;
    file.format_version = 1;
    file.collection = std::move(**collection);
    file.folders = std::move(*folders);
    file.requests = std::move(*requests);
    // Redaction changes the three parts of `file` in place, so it has to follow the moves above.
    if (auto redacted = redact_collection_file({file.collection, file.folders, file.requests}, store_access);
        !redacted)
        return unexpected(redacted.error());
    return file;
}

}  // namespace corvane_client::persistence
