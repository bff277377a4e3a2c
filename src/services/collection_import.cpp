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
#include "services/credential_journal.hpp"
#include "services/import_credentials.hpp"
#include "services/request_save.hpp"
#include "common/redact.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/credential_journal.hpp"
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

// Each request's settings as they are stored: its own, read again, or the
// defaults that follow the global network settings; always with a fresh
// revision, so that every entry the import writes has a key of its own.
AppResult<std::vector<models::RequestConfig>> imported_configs(const std::vector<models::CollectionRequest>& requests) {
    std::vector<models::RequestConfig> configs;
    configs.reserve(requests.size());
    for (const auto& r : requests) {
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
        configs.push_back(std::move(config));
    }
    return configs;
}

// The credentials of an import, by what they belong to; the entries'
// keys follow once the row ids are known.
struct ImportCredentials {
    persistence::NamedValues secret_variables;
    std::map<std::size_t, models::Auth> auth_by_position;
    std::map<std::size_t, SecretFieldList> fields_by_position;
    std::map<std::size_t, models::RequestConfig> proxy_by_position;

    bool empty() const {
        return secret_variables.empty() && auth_by_position.empty() && fields_by_position.empty() &&
               proxy_by_position.empty();
    }
};

// The entries of the credentials under the keys of the collection and of
// the requests (request p has the id first_request_id + p), in the order
// they are written.
std::vector<NewSecret> import_entries(const ImportCredentials& credentials, const std::string& collection_key,
                                      std::int32_t first_request_id,
                                      const std::vector<models::RequestConfig>& configs) {
    std::vector<NewSecret> entries;
    for (const auto& [name, value] : credentials.secret_variables)
        entries.push_back({SecretCategory::Collection, collection_key, name, value});
    for (std::size_t p = 0; p < configs.size(); ++p) {
        const std::string key = saved_request_key(first_request_id + static_cast<std::int32_t>(p), &configs[p]);
        if (auto it = credentials.auth_by_position.find(p); it != credentials.auth_by_position.end())
            for (auto& e : new_auth_secrets(key, it->second)) entries.push_back(std::move(e));
        if (auto it = credentials.proxy_by_position.find(p); it != credentials.proxy_by_position.end()) {
            auto config = it->second;
            for (auto& e : new_proxy_secrets(key, config)) entries.push_back(std::move(e));
        }
        if (auto it = credentials.fields_by_position.find(p); it != credentials.fields_by_position.end())
            for (const auto& [id, value] : it->second) entries.push_back({SecretCategory::RequestField, key, id, value});
    }
    return entries;
}

std::vector<std::string> entry_accounts(const std::vector<NewSecret>& entries) {
    std::vector<std::string> accounts;
    accounts.reserve(entries.size());
    for (const auto& e : entries) accounts.push_back(secret_account(e.category, e.key, e.field));
    return accounts;
}

// Inserts the requests, request p with the id first_request_id + p when
// ids were set aside.
AppResult<void> insert_imported_requests(const persistence::Database& db, std::vector<models::CollectionRequest> requests,
                                         std::int32_t collection_id, const FolderMap& folders,
                                         const std::vector<models::RequestConfig>& configs,
                                         std::optional<std::int32_t> first_request_id) {
    for (std::size_t p = 0; p < requests.size(); ++p) {
        auto& r = requests[p];
        std::optional<std::int32_t> folder;
        if (r.folder_id) {
            auto it = folders.find(*r.folder_id);
            if (it == folders.end()) return unexpected(AppError::validation("A request refers to a missing folder"));
            folder = it->second;
        }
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
        n.config_json = json::to_text(configs[p]);
        n.scripts = std::move(r.scripts);
        std::optional<std::int32_t> id;
        if (first_request_id) id = *first_request_id + static_cast<std::int32_t>(p);
        auto made = persistence::insert_collection_request_at(db, std::move(n), r.sort_order, id);
        if (!made) return unexpected(made.error());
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
                                                            std::vector<std::string> warnings,
                                                            const ImportCommitWatch& watch) {
    ImportRecord record{std::move(file.collection), std::move(file.folders), std::move(file.requests),
                        std::move(warnings)};
    return store_import_record(db, store, std::move(record), std::nullopt, watch);
}

namespace {

// Tells the stopper, whichever way the import returns.
struct FinishedOnReturn {
    ImportStopper* stopper;
    ~FinishedOnReturn() {
        if (stopper) stopper->finished();
    }
};

AppError import_stopped() { return AppError::runtime("The import was stopped; nothing of it was kept"); }

// Removes what an import wrote to the store and ends its journaled work;
// where the store cannot be reached any more the entries stay journaled,
// for the next program that opens the database.
void undo_credential_work(const persistence::Database& db, SecretStore& store, std::int64_t work_id,
                          std::span<const std::string> accounts) {
    if (auto undone = remove_journaled_entries(db, store, work_id, accounts); !undone)
        LOG_WARN("The credentials of a failed import stay listed for the next start: {}", undone.error().to_string());
}

// The database and store phase. With credentials to write, the row ids are
// set aside and the entries' accounts journaled in one committed step; the
// entries are written, a batch at a time; then the rows go in under the ids
// set aside, and the journal's work ends, in one transaction. Stopped or
// failed before that commit, the import removes its entries again. Should
// another program have taken an id meanwhile, it sets aside new ones and
// writes the entries again under their keys.
AppResult<CollectionImportResult> store_import_rows(const persistence::Database& db, SecretStore& store,
                                                    ImportRecord& record, const ImportCredentials& credentials,
                                                    const std::vector<models::RequestConfig>& configs,
                                                    const ImportCommitWatch& watch) {
    FinishedOnReturn finished{watch.stopper};
    const std::size_t count = record.requests.size();
    const std::string collection_revision = persistence::new_keyring_revision();
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::optional<persistence::ImportIds> ids;
        std::vector<std::string> accounts;
        if (!credentials.empty()) {
            if (credential_work_ending() || (watch.stopper && !watch.stopper->begin_writing()))
                return unexpected(import_stopped());
            std::vector<NewSecret> entries;
            {
                auto tx = persistence::Transaction::begin(db);
                if (!tx) return unexpected(tx.error());
                auto reserved = persistence::reserve_import_ids(db, credential_work_owner(), count);
                if (!reserved) return unexpected(reserved.error());
                models::Collection keyed;
                keyed.id = reserved->collection_id;
                keyed.keyring_revision = collection_revision;
                entries = import_entries(credentials, collection_vars_key(keyed), reserved->first_request_id, configs);
                accounts = entry_accounts(entries);
                if (auto journaled = persistence::journal_accounts(db, reserved->work_id, accounts); !journaled)
                    return unexpected(journaled.error());
                if (auto committed = tx->commit(); !committed) return unexpected(committed.error());
                ids = *reserved;
            }
            for (std::size_t at = 0; at < entries.size(); at += kJournalBatch) {
                // The program ends: the journal keeps the entries for the
                // next start, and no row is written.
                if (credential_work_ending()) return unexpected(import_stopped());
                // Only the batches written so far need to go.
                const std::span<const std::string> written(accounts.data(), at);
                if (watch.stopper && watch.stopper->stop_asked()) {
                    undo_credential_work(db, store, ids->work_id, written);
                    return unexpected(import_stopped());
                }
                const std::vector<NewSecret> batch(entries.begin() + static_cast<std::ptrdiff_t>(at),
                                                   entries.begin() + static_cast<std::ptrdiff_t>(
                                                                         std::min(entries.size(), at + kJournalBatch)));
                if (auto stored = store_new_secrets(store, batch); !stored) {
                    undo_credential_work(db, store, ids->work_id,
                                         std::span<const std::string>(accounts.data(), at + batch.size()));
                    auto failure = std::move(stored).error();
                    if (batch[failure.position].category == SecretCategory::Proxy)
                        return unexpected(AppError::io(std::string(kProxySecretsNotSaved)));
                    return unexpected(std::move(failure.error));
                }
            }
            if (credential_work_ending()) return unexpected(import_stopped());
            if (watch.stopper && watch.stopper->stop_asked()) {
                undo_credential_work(db, store, ids->work_id, accounts);
                return unexpected(import_stopped());
            }
        }

        // The rows, all at once; with the end of the journaled work when
        // there was any.
        auto rows = [&]() -> AppResult<std::optional<std::string>> {
            auto tx = persistence::Transaction::begin(db);
            if (!tx) return unexpected(tx.error());
            if (ids) {
                // Stopped while it waited for the database: the entries go.
                if (watch.stopper && watch.stopper->stop_asked()) return unexpected(import_stopped());
                auto free = persistence::import_ids_free(db, *ids, count);
                if (!free) return unexpected(free.error());
                if (!*free) return std::optional<std::string>();  // taken meanwhile: once more
            }
            auto made = persistence::insert_collection_at(db, ids ? std::optional(ids->collection_id) : std::nullopt,
                                                          record.collection.name, record.collection.description,
                                                          collection_revision);
            if (!made) return unexpected(made.error());
            models::Collection stored = std::move(*made);
            stored.variables = record.collection.variables;
            stored.secret_keys = record.collection.secret_keys;
            if (auto done = persistence::update_collection(db, stored); !done) return unexpected(done.error());
            auto folders = insert_imported_folders(db, stored.id, std::move(record.folders));
            if (!folders) return unexpected(folders.error());
            if (auto items = insert_imported_requests(db, std::move(record.requests), stored.id, *folders, configs,
                                                      ids ? std::optional(ids->first_request_id) : std::nullopt);
                !items)
                return unexpected(items.error());
            if (ids)
                if (auto ended = persistence::end_credential_work(db, ids->work_id); !ended) return unexpected(ended.error());
            if (auto committed = tx->commit(); !committed) return unexpected(committed.error());
            return std::optional<std::string>(std::move(stored.name));
        }();
        if (!rows) {
            if (ids) undo_credential_work(db, store, ids->work_id, accounts);
            return unexpected(rows.error());
        }
        if (!*rows) {
            undo_credential_work(db, store, ids->work_id, accounts);
            continue;
        }
        if (watch.committed) watch.committed(**rows, count);
        return CollectionImportResult{std::move(**rows), std::move(record.warnings), count};
    }
    return unexpected(AppError::database("Another program kept taking the ids of the imported collection; try again"));
}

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
    ImportCredentials credentials;
    auto& secret_variables = credentials.secret_variables;
    auto& auth_by_position = credentials.auth_by_position;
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
    auto& proxy_by_position = credentials.proxy_by_position;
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
    auto& fields_by_position = credentials.fields_by_position;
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

    // The rows mark the passwords and secret variables whose entries the
    // import writes.
    for (const auto& [p, auth] : auth_by_position) record.requests[p].auth_data = serialize_saved_auth(auth);
    for (auto& [name, value] : record.collection.variables)
        if (std::any_of(secret_variables.begin(), secret_variables.end(), [&](const auto& s) { return s.first == name; }))
            value = std::string(redact::kRedacted);
    auto configs = imported_configs(record.requests);
    if (!configs) return unexpected(configs.error());
    for (const auto& [p, config] : proxy_by_position) {
        auto& row = (*configs)[p];
        if (config.proxy && config.proxy->auth && !config.proxy->auth->password.empty() && row.proxy && row.proxy->auth)
            row.proxy->auth->password = std::string(redact::kRedacted);
    }
    return store_import_rows(db, store, record, credentials, *configs, watch);
}

}  // namespace

}  // namespace corvane_client::services

namespace corvane_client::services {

bool ImportStopper::stop_and_wait(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    stop_ = true;
    if (!writing_) return true;
    return changed_.wait_for(lock, wait, [this] { return done_; });
}

bool ImportStopper::begin_writing() {
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    writing_ = true;
    return true;
}

bool ImportStopper::stop_asked() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

void ImportStopper::finished() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

}  // namespace corvane_client::services
