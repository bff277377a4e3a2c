/*
 * Does the slow part of collection imports, exports and opening saved requests, on the database
 * connection and secret store its callers hand in. An import turns text into records, stores them
 * and comes back as one ImportFinished with either a success toast or a failure text. An export
 * loads the collection and renders it in the asked format, leaving the content empty if a step
 * fails. Opening a request joins its row with its stored credentials and notes those that could
 * not be restored. Nothing here touches the application state or fills in the job number; the
 * import and export callers add that number to the result.
 */
#include "ui/handlers/collection/collection_jobs.hpp"

#include <utility>

#include <fmt/format.h>

#include "common/log.hpp"
#include "export/openapi.hpp"
#include "export/postman_collection.hpp"
#include "import/collection_file.hpp"
#include "import/har_collection.hpp"
#include "openapi/collection_generator.hpp"
#include "services/collection_export.hpp"
#include "services/collection_import.hpp"

namespace corvane_client::ui::handlers::collection {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::collection";

using CM = CollectionMessage;

// Leaves imported unset, which marks the result as a failure for the receiver; the toast is then
// the prefix and the cause, as in "Import failed: " followed by the error.
CM::ImportFinished import_failure(std::string_view prefix, std::string_view cause) {
    CM::ImportFinished out;
    out.failure = fmt::format("{}: {}", prefix, cause);
    return out;
}

// A success may still carry warnings, which are shown apart from the toast.
CM::ImportFinished imported(std::string toast, std::vector<std::string> warnings) {
    CM::ImportFinished out;
    out.imported = std::move(toast);
    out.warnings = std::move(warnings);
    return out;
}

// The generated requests as the records to store, numbered in order, each
// body kind from its Content-Type.
import_::CollectionFile openapi_collection_file(openapi::GeneratedCollection generated) {
    import_::CollectionFile file;
    file.collection = std::move(generated.collection);
    file.folders = std::move(generated.folders);
    std::int32_t order = 0;
    for (auto& g : generated.requests) {
        models::CollectionRequest r;
        r.folder_id = g.folder_id;
        r.name = std::move(g.name);
        r.method = std::move(g.method);
        r.url = std::move(g.url);
        r.headers = std::move(g.headers);
        r.params = std::move(g.query_parameters);
        r.body = std::move(g.body).take();
        // Reads the headers and body from r and not from g, whose own were moved away just above,
        // so this line has to stay after those moves.
        r.body_type = import_::imported_body_type(r.headers, r.body);
        // Counts up before use, so three requests get 1, 2 and 3. The count runs through the whole
        // collection and does not start again for each folder.
        r.sort_order = ++order;
        file.requests.push_back(std::move(r));
    }
    return file;
}

// An OpenAPI or HAR collection, read, stored as a new collection.
AppResult<services::CollectionImportResult> store_records(const persistence::Database& db,
                                                          services::SecretStore& store, import_::CollectionFile file,
                                                          std::vector<std::string> warnings) {
    // The error is logged here and also returned, since the caller words the toast from it.
    auto stored = services::import_collection_records(db, store, std::move(file), std::move(warnings));
    if (!stored) LOG_ERROR("Error creating collection: {}", stored.error().to_string());
    return stored;
}

// The text is let go once it is read: a large file is not kept while its
// rows and entries are written.
CM::ImportFinished import_openapi(const persistence::Database& db, services::SecretStore& store, std::string text) {
    // A failed read of the next id does not stop the import: the generator is given 1 instead.
    auto next_id = persistence::next_collection_id(db);
    auto parsed = openapi::import_openapi_collection(text, next_id ? *next_id : 1);
    // Swapping with an empty temporary gives the memory back at once, where clear() may keep the
    // capacity. The parsed result is used after this, so it must not point into the text.
    std::string().swap(text);
    if (!parsed) {
        LOG_ERROR("Error parsing OpenAPI spec: {}", parsed.error().to_string());
        return import_failure("Invalid OpenAPI spec", parsed.error().to_string());
    }
    // The two arguments move different members of the parsed result, so the order in which they
    // are evaluated does not matter.
    auto stored = store_records(db, store, openapi_collection_file(std::move(parsed->generated)),
                                std::move(parsed->warnings));
    if (!stored) return import_failure("Import failed", stored.error().to_string());
    // The count is what was stored, not what was parsed, and the warnings come back from the
    // storing step, which was given the parser's own.
    return imported(fmt::format("Imported {} endpoints from OpenAPI spec", stored->imported_requests),
                    std::move(stored->warnings));
}

CM::ImportFinished import_har(const persistence::Database& db, services::SecretStore& store, std::string text) {
    auto har = import_::import_har_collection(text);
    std::string().swap(text);
    if (!har) {
        LOG_ERROR("Error parsing HAR collection: {}", har.error().to_string());
        return import_failure("Invalid HAR file", har.error().to_string());
    }
    // Taken out first because the next call moves the whole har. Moving both inside that one call
    // would depend on the order its arguments are evaluated in, which the language leaves open.
    auto warnings = std::move(har->warnings);
    auto stored = store_records(db, store, import_::har_collection_file(std::move(*har)), std::move(warnings));
    if (!stored) return import_failure("Import failed", stored.error().to_string());
    return imported(fmt::format("Imported {} requests from HAR into collection '{}'", stored->imported_requests,
                                stored->collection_name),
                    std::move(stored->warnings));
}

}  // namespace

// Chooses the importer by kind. The text is passed on by move at each step, so that an importer
// holds the only copy and can release it early.
CM::ImportFinished run_collection_import(const persistence::Database& db, services::SecretStore& store, ImportKind kind,
                                         std::string text) {
    switch (kind) {
        case ImportKind::OpenApi: return import_openapi(db, store, std::move(text));
        case ImportKind::Har: return import_har(db, store, std::move(text));
        // Leaves the switch for the code below, which handles the collection files.
        case ImportKind::Collection: break;
    }
    auto stored = services::import_collection_text(db, store, std::move(text), std::nullopt);
    if (!stored) return import_failure("Import failed", stored.error().to_string());
    return imported(fmt::format("Imported {} requests into {}", stored->imported_requests, stored->collection_name),
                    std::move(stored->warnings));
}

// The format and name are set before anything can fail, so a result without content still says
// which export it belongs to. An empty content is the only sign of failure that goes back; the
// cause is in the log.
CM::ExportReady run_collection_export(const persistence::Database& db, services::SecretStore& store,
                                      const ExportSource& source) {
    using Format = CM::ExportFormat;
    CM::ExportReady out;
    out.format = source.format;
    out.collection_name = source.collection_name;
    // Every export leaves through the same redaction as the command line's:
    // the collection with its folders and requests, credentials taken out
    // and every known secret replaced by "__redacted__".
    auto file = services::load_collection_for_export(db, &store, source.collection_id);
    if (!file) {
        if (source.format == Format::OpenApi) LOG_ERROR("Error exporting OpenAPI: {}", file.error().to_string());
        else LOG_ERROR("Error exporting collection: {}", file.error().to_string());
        return out;
    }
    switch (source.format) {
        case Format::Postman: {
            auto text = export_::export_postman_collection(*file);
            if (!text) LOG_ERROR("Error exporting collection: {}", text.error().to_string());
            else out.content = std::move(*text);
            break;
        }
        // Unlike the other two formats this one has no failure branch, so once the collection is
        // loaded a HAR export has content to save.
        case Format::Har:
            // The URLs as a send from this window makes them: the active
            // environment's variables filled in too.
            out.content = export_::export_collection_har(file->collection, file->requests,
                                                         source.environment ? &*source.environment : nullptr);
            break;
        case Format::OpenApi: {
            auto text = export_::export_collection_openapi(file->collection, file->folders, file->requests);
            if (!text) LOG_ERROR("Error exporting OpenAPI: {}", text.error().to_string());
            else out.content = std::move(*text);
            break;
        }
    }
    return out;
}

// The result is never null: a credential that cannot be restored is noted in the gaps and the
// request still opens. Requests other than GraphQL leave through the first branch; the rest
// rebuilds only the auth of the draft and passes the row along.
std::shared_ptr<OpenedSavedRequest> restore_saved_request(services::SecretStore& store,
                                                                models::CollectionRequest row,
                                                                const models::RequestConfig& global,
                                                                models::Auth graphql_auth) {
    auto out = std::make_shared<OpenedSavedRequest>();
    if (row.body_type != models::BodyType::Graphql) {
        // Works from the row before the next line moves it into the result; the two cannot be
        // swapped.
        out->restored = services::saved_request_to_draft(store, row, global, services::MissingSecret::Redact);
        out->row = std::move(row);
        return out;
    }
    // A GraphQL request keeps its auth as JSON of its own, under the key
    // of the request without revision.
    services::SavedRequestDraft restored;
    // Only an auth the row keeps can have lost a credential.
    restored.draft.auth = std::move(graphql_auth);
    // Stays empty when the row has no auth data, when the data does not start with "{", or when it
    // does not parse. The auth handed in by the caller is then kept.
    std::optional<models::Auth> saved;
    if (row.auth_data && row.auth_data->starts_with("{"))
        if (auto auth = models::parse_auth_json(*row.auth_data)) saved = std::move(*auth);
    if (saved) restored.draft.auth = std::move(*saved);
    // Made from row.id while the row is still here; it is moved into the result at the end.
    const std::string key = services::saved_request_key(row.id, nullptr);
    // Auth read from the row can report a missing credential by name as well as an error, and
    // these go to different gaps. The caller's auth goes the other way, where only an error is
    // noted and no credential is listed as missing.
    if (saved) {
        auto r = services::restore_saved_auth(store, key, restored.draft.auth);
        if (!r) restored.gaps.auth = r.error();
        else if (*r) restored.gaps.missing_credentials.push_back(std::move(**r));
    } else if (auto r = services::restore_auth_secrets(store, services::SecretCategory::Auth, key, restored.draft.auth);
               !r) {
        restored.gaps.auth = r.error();
    }
    out->restored = std::move(restored);
    out->row = std::move(row);
    return out;
}

}  // namespace corvane_client::ui::handlers::collection
