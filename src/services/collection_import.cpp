#include "services/collection_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "common/json.hpp"
#include "common/log.hpp"
#include "import/collection_file.hpp"
#include "import/postman.hpp"
#include "models/request_config.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"
#include "services/collection_redact.hpp"
#include "services/import_credentials.hpp"
#include "services/request_save.hpp"
#include "common/redact.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/stored_auth.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::services::collection_import";

using FolderMap = std::map<std::int32_t, std::int32_t>;

// What both formats are brought into before anything is written.
struct ImportRecord {
    models::Collection collection;
    std::vector<models::CollectionFolder> folders;
    std::vector<models::CollectionRequest> requests;
    std::vector<std::string> warnings;
};

AppResult<CollectionImportResult> store_import_record(const persistence::Database& db, SecretStore& store,
                                                             ImportRecord record,
                                                             const std::optional<std::string>& collection_name,
                                                             const ImportCommitWatch& watch = {});

// Inserts the requests and lists the credential-store entries they take
// (under each request's fresh revision), in the order they are written.
AppResult<void> insert_imported_requests(const persistence::Database& db, std::vector<models::CollectionRequest> requests,
                                         std::int32_t collection_id, const FolderMap& folders,
                                         std::map<std::size_t, models::Auth> auth_by_position,
                                         std::map<std::size_t, SecretFieldList> fields_by_position,
                                         std::map<std::size_t, models::RequestConfig> proxy_by_position,
                                         std::vector<NewSecret>& entries) {
    for (std::size_t p = 0; p < requests.size(); ++p) {
        auto& r = requests[p];
        std::optional<std::int32_t> folder;
        if (r.folder_id) {
            auto it = folders.find(*r.folder_id);
            if (it == folders.end()) return unexpected(AppError::validation("A request refers to a missing folder"));
            folder = it->second;
        }

        models::RequestConfig config;
        if (r.config_json) {
            auto parsed = models::parse_request_config_json(*r.config_json);
            if (!parsed) return unexpected(AppError::validation("Invalid saved request configuration"));
            config = std::move(*parsed);
        } else {
            config = models::default_request_config();
            config.inherit_network_settings = true;
        }
        config.keyring_revision = persistence::new_keyring_revision();

        persistence::NewCollectionRequest n;
        n.collection_id = collection_id;
        n.folder_id = folder;
        n.name = std::move(r.name);
        n.method = std::move(r.method);
        n.url = std::move(r.url);
        n.headers = std::move(r.headers);
        n.params = std::move(r.params);
        n.body = std::move(r.body);
        n.body_type = r.body_type;
        n.auth_type = r.auth_type;
        n.auth_data = std::move(r.auth_data);
        n.config_json = json::to_text(config);
        n.scripts = std::move(r.scripts);
        auto made = persistence::insert_collection_request_at(db, std::move(n), r.sort_order);
        if (!made) return unexpected(made.error());

        const std::string key = saved_request_key(made->id, &config);
        if (auto it = auth_by_position.find(p); it != auth_by_position.end())
            for (auto& e : new_auth_secrets(key, it->second)) entries.push_back(std::move(e));
        if (auto it = proxy_by_position.find(p); it != proxy_by_position.end())
            for (auto& e : new_proxy_secrets(key, it->second)) entries.push_back(std::move(e));
        if (auto it = fields_by_position.find(p); it != fields_by_position.end())
            for (auto& [id, value] : it->second)
                entries.push_back({SecretCategory::RequestField, key, std::move(id), std::move(value)});
    }
    return {};
}

}  // namespace

AppResult<FolderMap> insert_imported_folders(const persistence::Database& db, std::int32_t collection_id,
                                             std::vector<models::CollectionFolder> folders) {
    // Groups by parent (none: the top), each in file order.
    std::map<std::optional<std::int32_t>, std::vector<const models::CollectionFolder*>> groups;
    for (const auto& f : folders) groups[f.parent_folder_id].push_back(&f);
    FolderMap map;
    std::vector<std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>>> stack{{std::nullopt, std::nullopt}};
    while (!stack.empty()) {
        auto [file_parent, new_parent] = stack.back();
        stack.pop_back();
        auto group = groups.find(file_parent);
        if (group == groups.end()) continue;
        auto members = std::move(group->second);
        groups.erase(group);
        for (const auto* f : members) {
            auto made = persistence::insert_collection_folder_at(db, collection_id, f->name, new_parent, f->sort_order);
            if (!made) return unexpected(made.error());
            if (!map.emplace(f->id, made->id).second) return unexpected(AppError::validation("Duplicate collection folder ID"));
            stack.emplace_back(f->id, made->id);
        }
    }
    if (map.size() < folders.size())
        return unexpected(AppError::validation("The collection has missing or cyclic folder references"));
    return map;
}

namespace {

// The records of a parsed file; the document goes when they are made, so
// that its strings and the records' are not both kept while they are stored.
AppResult<ImportRecord> read_import_record(json::Document doc) {
    auto format = import_::recognize_collection_format(doc);
    if (!format) return unexpected(format.error());
    if (*format == import_::CollectionFormat::Postman) {
        auto model = import_::read_postman_collection(doc);
        if (!model) return unexpected(model.error());
        doc = json::Document();  // its strings are the model's now
        auto converted = import_::import_postman_collection(*model);
        if (!converted) return unexpected(converted.error());
        auto& file = converted->file;
        return ImportRecord{std::move(file.collection), std::move(file.folders), std::move(file.requests),
                            std::move(converted->warnings)};
    }
    auto file = import_::read_collection_file(doc);
    if (!file) return unexpected(file.error());
    // An own file is foreign data too: local paths and risky settings are
    // dropped or flagged before anything is stored.
    auto warnings = import_::guard_foreign_collection_file(*file);
    if (!warnings) return unexpected(warnings.error());
    return ImportRecord{std::move(file->collection), std::move(file->folders), std::move(file->requests),
                        std::move(*warnings)};
}

AppResult<CollectionImportResult> import_document(const persistence::Database& db, SecretStore& store,
                                                  AppResult<json::Document> doc,
                                                  const std::optional<std::string>& collection_name,
                                                  const ImportCommitWatch& watch = {}) {
    if (!doc) return unexpected(doc.error());
    auto record = read_import_record(std::move(*doc));
    if (!record) return unexpected(record.error());
    return store_import_record(db, store, std::move(*record), collection_name, watch);
}

}  // namespace

AppResult<CollectionImportResult> import_collection_json(const persistence::Database& db, SecretStore& store,
                                                         std::string_view json_text,
                                                         const std::optional<std::string>& collection_name) {
    return import_document(db, store, import_::parse_collection_document(json_text), collection_name);
}

AppResult<CollectionImportResult> import_collection_text(const persistence::Database& db, SecretStore& store,
                                                         std::string json_text,
                                                         const std::optional<std::string>& collection_name,
                                                         const ImportCommitWatch& watch) {
    auto doc = import_::parse_collection_document(json_text);
    // The document keeps its strings itself: the text is not needed again.
    std::string().swap(json_text);
    return import_document(db, store, std::move(doc), collection_name, watch);
}

AppResult<CollectionImportResult> import_collection_records(const persistence::Database& db, SecretStore& store,
                                                            import_::CollectionFile file,
                                                            std::vector<std::string> warnings) {
    ImportRecord record{std::move(file.collection), std::move(file.folders), std::move(file.requests),
                        std::move(warnings)};
    return store_import_record(db, store, std::move(record), std::nullopt);
}

namespace {

AppResult<CollectionImportResult> store_import_record(const persistence::Database& db, SecretStore& store,
                                                      ImportRecord record,
                                                      const std::optional<std::string>& collection_name,
                                                      const ImportCommitWatch& watch) {
    if (collection_name) record.collection.name = *collection_name;
    if (auto bad = import_::check_collection_name(record.collection.name)) return unexpected(std::move(*bad));

    // Credentials in URLs: user information becomes Basic auth (the place
    // the request editor gives it), a query credential a secret placeholder
    // where its value stands, so that the URL is sent as written.
    std::vector<SecretFieldList> url_fields(record.requests.size());
    std::vector<std::string> url_secrets;
    for (std::size_t p = 0; p < record.requests.size(); ++p) {
        take_url_user_info(record.requests[p]);
        keep_url_query_credentials(record.requests[p], url_fields[p], url_secrets);
    }

    mark_secret_collection_variables(record.collection, record.requests);

    // Whatever the format, the credentials the file still holds move to the
    // store before the redaction takes them out of the record: the values of
    // secret variables (listed, used as a credential, or named like one),
    // auth secrets, credential rows and URL passwords. Values an export
    // replaced by the marker are named for the user to enter again.
    persistence::NamedValues secret_variables;
    std::map<std::size_t, models::Auth> auth_by_position;
    const auto& keys = record.collection.secret_keys;
    for (const auto& [name, value] : record.collection.variables) {
        const bool secret = std::find(keys.begin(), keys.end(), name) != keys.end() || redact::is_sensitive_param_name(name);
        if (secret && is_takeable_secret(value) &&
            std::none_of(secret_variables.begin(), secret_variables.end(), [&](const auto& s) { return s.first == name; }))
            secret_variables.emplace_back(name, value);
    }
    std::vector<std::vector<SecretRow>> rows_by_position(record.requests.size());
    std::vector<bool> auth_redacted(record.requests.size(), false);
    for (std::size_t p = 0; p < record.requests.size(); ++p) {
        const auto& r = record.requests[p];
        rows_by_position[p] = secret_rows_to_keep(r);
        auto auth = persistence::parse_stored_auth(r.auth_type, r.auth_data);
        if (!auth) continue;
        auto values = auth_secret_values(*auth);
        auth_redacted[p] = std::find(values.begin(), values.end(), redact::kRedacted) != values.end();
        if (std::any_of(values.begin(), values.end(), [](const auto& v) { return is_takeable_secret(v); }))
            auth_by_position.emplace(p, std::move(*auth));
    }

    // A proxy's password and the credentials in its URL go the same way.
    std::map<std::size_t, models::RequestConfig> proxy_by_position;
    for (std::size_t p = 0; p < record.requests.size(); ++p) {
        const auto& text = record.requests[p].config_json;
        if (!text) continue;
        auto config = models::parse_request_config_json(*text);
        if (config && !config->inherit_network_settings && has_proxy_secrets(*config)) proxy_by_position.emplace(p, std::move(*config));
    }

    auto secrets = redact_collection_file({record.collection, record.folders, record.requests}, nullptr,
                                          std::move(url_secrets));
    if (!secrets) return unexpected(secrets.error());

    // The kept rows get their placeholders; every place still holding the
    // marker is named in one warning per request.
    std::map<std::size_t, SecretFieldList> fields_by_position;
    for (std::size_t p = 0; p < record.requests.size(); ++p) {
        auto& r = record.requests[p];
        auto fields = put_secret_placeholders(r, rows_by_position[p]);
        fields.insert(fields.end(), std::make_move_iterator(url_fields[p].begin()),
                      std::make_move_iterator(url_fields[p].end()));
        if (!fields.empty()) fields_by_position.emplace(p, std::move(fields));
        if (auto warning = enter_again_warning(r.name, fields_to_enter_again(r, auth_redacted[p])))
            record.warnings.push_back(std::move(*warning));
    }
    for (auto& w : record.warnings) w = scrub_secret_pieces(w, *secrets);

    // The rows go in first, in one short transaction: a second program that
    // writes to the database waits for these writes only, never for the
    // credential store. The entries all have keys made for this import (the
    // new ids and fresh revisions), so they are written as new ones, in one
    // batch once the rows are in.
    const std::size_t count = record.requests.size();
    std::vector<NewSecret> entries;
    std::int32_t collection_id = 0;
    std::string stored_name;
    {
        auto tx = persistence::Transaction::begin(db);
        if (!tx) return unexpected(tx.error());
        auto made = persistence::insert_collection(db, record.collection.name, record.collection.description);
        if (!made) return unexpected(made.error());
        models::Collection stored = std::move(*made);
        stored.variables = record.collection.variables;
        stored.secret_keys = record.collection.secret_keys;
        if (auto done = persistence::update_collection(db, stored); !done) return unexpected(done.error());
        auto folders = insert_imported_folders(db, stored.id, std::move(record.folders));
        if (!folders) return unexpected(folders.error());
        const std::string collection_key = collection_vars_key(stored);
        for (auto& [name, value] : secret_variables)
            entries.push_back({SecretCategory::Collection, collection_key, std::move(name), std::move(value)});
        if (auto items = insert_imported_requests(db, std::move(record.requests), stored.id, *folders,
                                                  std::move(auth_by_position), std::move(fields_by_position),
                                                  std::move(proxy_by_position), entries);
            !items)
            return unexpected(items.error());
        if (auto committed = tx->commit(); !committed) return unexpected(committed.error());
        collection_id = stored.id;
        stored_name = std::move(stored.name);
    }
    if (watch.committed) watch.committed(stored_name, count, entries.size());

    if (auto written = store_new_secrets(store, entries); !written) {
        // The import is undone: its entries, then its rows.
        if (watch.undoing) watch.undoing();
        delete_new_secrets(store, entries);
        if (auto removed = persistence::delete_collection_row(db, collection_id); !removed)
            LOG_WARN("Could not remove the collection of a failed import: {}", removed.error().to_string());
        auto failure = std::move(written).error();
        if (entries[failure.position].category == SecretCategory::Proxy)
            return unexpected(AppError::io(std::string(kProxySecretsNotSaved)));
        return unexpected(std::move(failure.error));
    }
    return CollectionImportResult{std::move(stored_name), std::move(record.warnings), count};
}

}  // namespace

}  // namespace corvane_client::services
