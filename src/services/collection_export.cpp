/*
 * Loads a collection with its folders and requests, then strips it of secrets before handing it
 * out. Credentials are read through a snapshot built on a wrapper around the store, which
 * remembers failed reads, so the export can go on and still tell the caller. Redaction works on
 * the loaded copy, and variables that still hold a lost-secret mark are emptied after it.
 */
#include "services/collection_export.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "models/variables.hpp"
#include "services/collection_redact.hpp"
#include "persistence/database_collections.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

namespace {

// Hands every call on to the store it wraps and notes whether a read
// failed.
class ReadFailureWatch final : public SecretStore {
public:
    // Holds a reference, so the wrapped store must outlive the watch.
    explicit ReadFailureWatch(SecretStore& inner) : inner_(inner) {}

    bool failed() const { return failed_.load(); }

    Result<void, std::string> open_entry(std::string_view service, std::string_view account) override {
        return inner_.open_entry(service, account);
    }
    Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
        return noted(inner_.read(service, account));
    }
    Result<void, std::string> write(std::string_view service, std::string_view account,
                                    std::string_view secret) override {
        return inner_.write(service, account, secret);
    }
    Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
        return inner_.remove(service, account);
    }
    Result<SecretEntries, std::string> read_many(std::string_view service,
                                                 std::span<const std::string> accounts) override {
        return noted(inner_.read_many(service, accounts));
    }
    Result<void, SecretBatchFailure> write_new(std::string_view service,
                                               std::span<const SecretEntryWrite> entries) override {
        return inner_.write_new(service, entries);
    }
    Result<void, std::string> remove_all(std::string_view service, std::span<const std::string> accounts) override {
        return inner_.remove_all(service, accounts);
    }

private:
    template <typename R>
    R noted(R result) {
        // Once set, the flag stays set, so one failed read among many is enough. For a single
        // read, an entry that does not exist is a success with an empty value and is not noted.
        if (!result) failed_.store(true);
        return result;
    }

    SecretStore& inner_;
    std::atomic<bool> failed_{false};
};

}  // namespace

AppResult<import_::CollectionFile> load_collection_for_export(const persistence::Database& db, SecretStore* store,
                                                              std::int32_t collection_id, bool* store_unread) {
    auto collection = persistence::get_collection(db, collection_id);
    if (!collection) return unexpected(collection.error());
    // The outer result is the database's own failure; an empty inner value means there is no such
    // row, for example "Collection 7 not found".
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
    std::optional<ReadFailureWatch> watch;
    // Built on the watch, so it is declared after it and destroyed before it. Both stay empty
    // without a store, and redaction then gets a null snapshot.
    std::optional<SecretSnapshot> snapshot;
    if (store) {
        watch.emplace(*store);
        snapshot.emplace(*watch);
        snapshot->prefetch(saved_requests_secret_accounts(file.requests));
    }
    // A failure here ends the export, so a file that was not fully redacted is never returned.
    if (auto redacted =
            redact_collection_file({file.collection, file.folders, file.requests}, snapshot ? &*snapshot : nullptr);
        !redacted)
        return unexpected(redacted.error());
    // A secret variable whose entry is lost (or was not read) still holds
    // the row's mark: the file gets it empty, as every secret value.
    for (auto& [name, value] : file.collection.variables)
        if (models::is_lost_secret(file.collection.secret_keys, name, value)) value.clear();
    // Read last, so that failures during redaction count as well. Without a store it is set to
    // false; on the early error returns above it is left untouched.
    if (store_unread) *store_unread = watch && watch->failed();
    return file;
}

}  // namespace corvane_client::services
