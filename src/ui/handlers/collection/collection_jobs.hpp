// The collection handler's work that waits on the disk or on the credential
// store: imports, exports and the restore of a saved request. Each job is a
// function of its inputs alone (a database connection of its own, the
// credential store), run off the main thread, and ends in the one message
// that the handler applies; nothing here touches the window's state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "export/har.hpp"
#include "models/auth.hpp"
#include "models/request_config.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"
#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::app {

// A saved request as opening it restored it: the row as the tree had it
// loaded and the draft restored by the window's rule
// (MissingSecret::Redact). For a saved GraphQL request only the auth is
// restored (the draft's auth, which becomes the GraphQL view's). A job that
// stopped leaves the error.
struct OpenedSavedRequest {
    models::CollectionRequest row;
    AppResult<services::SavedRequestDraft> restored;
};

}  // namespace corvane_client::ui::app

namespace corvane_client::ui::handlers::collection {

// The three kinds of collection import.
enum class ImportKind : std::uint8_t { Collection, OpenApi, Har };

// Reads a file's text in its format and stores it as a new collection: the
// rows in one transaction, then their credential-store entries. The result
// holds the toasts of the outcome; failures are logged as the window logs
// them.
CollectionMessage::ImportFinished run_collection_import(const persistence::Database& db, services::SecretStore& store,
                                                        ImportKind kind, std::string text);

// What an export gathers: the collection (its id and name) and, for HAR,
// the active environment whose variables fill its URLs.
struct ExportSource {
    std::int32_t collection_id = 0;
    std::string collection_name;
    CollectionMessage::ExportFormat format = CollectionMessage::ExportFormat::Postman;
    std::optional<export_::ExportEnvironment> environment;
};
// Reads the collection with its secrets redacted and writes the document;
// a failure is logged and leaves no content.
CollectionMessage::ExportReady run_collection_export(const persistence::Database& db, services::SecretStore& store,
                                                     const ExportSource& source);

// Restores a saved request from the credential store for a new tab; a
// saved GraphQL request only its auth: the row's own when it reads, else
// `graphql_auth` (the GraphQL view's now).
std::shared_ptr<OpenedSavedRequest> restore_saved_request(services::SecretStore& store,
                                                                models::CollectionRequest row,
                                                                const models::RequestConfig& global,
                                                                models::Auth graphql_auth);

}  // namespace corvane_client::ui::handlers::collection
