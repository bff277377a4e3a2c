#include "services/collection_export.hpp"

#include <fmt/format.h>

#include <optional>

#include "services/collection_redact.hpp"
#include "persistence/database_collections.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

AppResult<import_::CollectionFile> load_collection_for_export(const persistence::Database& db, SecretStore* store,
                                                              std::int32_t collection_id) {
    auto collection = persistence::get_collection(db, collection_id);
    if (!collection) return unexpected(collection.error());
    if (!*collection) return unexpected(AppError::validation(fmt::format("Collection {} not found", collection_id)));
    auto folders = persistence::list_collection_folders(db, collection_id);
    if (!folders) return unexpected(folders.error());
    auto requests = persistence::list_collection_requests(db, collection_id);
    if (!requests) return unexpected(requests.error());

    import_::CollectionFile file;
    file.format_version = 1;
    file.collection = std::move(**collection);
    file.folders = std::move(*folders);
    file.requests = std::move(*requests);
    // The credentials of all its requests are asked for together.
    std::optional<SecretSnapshot> snapshot;
    if (store) {
        snapshot.emplace(*store);
        snapshot->prefetch(saved_requests_secret_accounts(file.requests));
    }
    if (auto redacted =
            redact_collection_file({file.collection, file.folders, file.requests}, snapshot ? &*snapshot : nullptr);
        !redacted)
        return unexpected(redacted.error());
    return file;
}

}  // namespace corvane_client::services
