// The single gateway between the program and the operating system's
// credential store.
//
// Every credential the program keeps outside its database lives in one
// entry of the store, under the service "com.corvane.client" and the account
// "{category}:{key}:{field}" (joined by single colons, nothing escaped).
// Single operations (get/set/delete) return the store's failures as
// `AppError::Io`; "no such entry" is not a failure. Bulk operations over
// lists of fields log each failure as a warning and carry on.
//
// Every operation works on the store it is given: in the program the one of
// the application context, the Secret Service (through libsecret; on a
// desktop the login keyring of gnome-keyring or KWallet); in tests an
// in-memory store of the test support. The program never falls back to
// keeping secrets anywhere else: when no Secret Service is reachable, the
// operations fail.
//
// Every call to the Secret Service waits a bounded time (a locked keyring
// may show an unlock prompt that nobody answers) and then fails.
//
// The sections below are implemented in secret_keys.cpp (names, keys,
// identifiers), secret_store.cpp (the store's fallback batches, entry
// operations), secret_snapshot.cpp, secret_service_store.cpp (the Secret
// Service), secret_batches.cpp (batches and bulk operations) and
// secret_store_auth.cpp (auth and proxy secrets).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "common/result.hpp"
#include "models/auth.hpp"
#include "models/request_config.hpp"

namespace corvane_client::services {

// The service name of every entry the program writes.
inline constexpr std::string_view kSecretServiceName = "com.corvane.client";

// The first part of an entry's account.
enum class SecretCategory : std::uint8_t { Auth, Proxy, RequestField, Collection, Env, OAuth2, Ai };

// "auth", "proxy", "request_field", "collection", "env", "oauth2", "ai".
std::string_view secret_category_name(SecretCategory category);
// "{category}:{key}:{field}".
std::string secret_account(SecretCategory category, std::string_view key, std::string_view field);

// ---- key forms ------------------------------------------------------------

// A saved request: "req_{id}", or "req_{id}_{revision}" with a revision.
std::string request_secret_key(std::int64_t request_id, const std::optional<std::string>& keyring_revision);
// A request session: "sess_{id}".
std::string session_secret_key(std::string_view session_id);
// The application-wide network settings (category proxy).
inline constexpr std::string_view kGlobalConfigSecretKey = "global_config";
// A collection's variables: "col_vars_{id}", or "col_vars_{id}_{revision}".
std::string collection_vars_secret_key(std::int64_t collection_id, const std::optional<std::string>& keyring_revision);
// An environment's variables: "env_{id}".
std::string environment_secret_key(std::int64_t environment_id);
// Older OAuth 2.0 entries: "col_{collection id}_{request id}" and "hist_{id}".
std::string legacy_oauth2_request_key(std::int64_t collection_id, std::int64_t request_id);
std::string legacy_oauth2_history_key(std::int64_t history_id);
// An AI provider's API key: "provider-{id}-{kind label}"; older data used
// "{kind label}_{provider name}".
std::string ai_provider_secret_key(std::int64_t provider_id, std::string_view kind_label);
std::string legacy_ai_provider_secret_key(std::string_view kind_label, std::string_view provider_name);

// ---- revisions and secret placeholders ------------------------------------

// 32 lower-case hexadecimal digits of a fresh random 128-bit number (from
// the operating system's secure generator), leading zeros kept. The form of
// keyring revisions and of secret placeholder identifiers.
std::string new_secret_id();
inline std::string new_keyring_revision() { return new_secret_id(); }

// The pairs (identifier, value) that a save collects for the entries of its
// secret placeholders.
using SecretFieldList = std::vector<std::pair<std::string, std::string>>;
// Draws a new identifier, appends (identifier, value) to `pending` and
// returns "__corvane_secret_field_" followed by the identifier (55 chars).
std::string make_secret_placeholder(std::string_view value, SecretFieldList& pending);

// Iterator over the placeholder identifiers of a saved request: all header
// rows first, then all parameter rows; for each value longer than 22 bytes
// that begins with the placeholder prefix, the text after the prefix.
class SecretFieldIds {
public:
    using Rows = std::span<const std::pair<std::string, std::string>>;
    SecretFieldIds(Rows headers, Rows params) : headers_(headers), params_(params) {}
    std::optional<std::string> next();

private:
    Rows headers_, params_;
    std::size_t pos_ = 0;
};
inline std::optional<std::string> next_secret_field_id(SecretFieldIds& it) { return it.next(); }
// All identifiers of the iterator, in order.
std::vector<std::string> secret_field_ids(SecretFieldIds::Rows headers, SecretFieldIds::Rows params);

// A secret placeholder that stands inside a URL's query, in place of the
// spelling of a value that the credential store keeps: where it starts and
// its identifier.
struct UrlSecretField {
    std::size_t at = 0;
    std::string id;
};
// The placeholders of a URL text, in order: each prefix followed by 32
// lower-case hexadecimal digits.
std::vector<UrlSecretField> url_secret_fields(std::string_view url);
// Their identifiers.
std::vector<std::string> url_secret_field_ids(std::string_view url);

// ---- the platform store ---------------------------------------------------

// Entries of one service read at once: account -> secret.
using SecretEntries = std::map<std::string, std::string, std::less<>>;

// One entry to write: its account and its secret.
struct SecretEntryWrite {
    std::string account;
    std::string secret;
};

// Why a batch of writes stopped: the position of the entry that failed (in
// the batch's order) and the store's text.
struct SecretBatchFailure {
    std::size_t position = 0;
    std::string message;
};

// What the program needs of a credential store. Failures are the store's
// own error texts; a missing entry is not a failure.
//
// Besides the single-entry operations a store may offer batches, which a
// real store answers in far fewer round trips; the defaults fall back to
// the single operations.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Whether (service, account) can address an entry of this store.
    virtual Result<void, std::string> open_entry(std::string_view service, std::string_view account) = 0;
    // The entry's secret, none when there is no such entry.
    virtual Result<std::optional<std::string>, std::string> read(std::string_view service,
                                                                std::string_view account) = 0;
    // Creates or overwrites the entry.
    virtual Result<void, std::string> write(std::string_view service, std::string_view account,
                                            std::string_view secret) = 0;
    // True when an entry was deleted, false when none existed.
    virtual Result<bool, std::string> remove(std::string_view service, std::string_view account) = 0;

    // The entries of these accounts that exist, with their secrets, read at
    // once: the store is asked about all of them together, in far fewer
    // round trips than one read each. Fails as a whole.
    virtual Result<SecretEntries, std::string> read_many(std::string_view service,
                                                         std::span<const std::string> accounts);
    // Creates entries whose accounts hold none yet (their keys are new), so
    // that the store need not look for an entry to replace. Stops at the
    // first failure; entries other than the failed one may have been
    // written, before or after it (remove_all of the batch undoes it).
    virtual Result<void, SecretBatchFailure> write_new(std::string_view service,
                                                       std::span<const SecretEntryWrite> entries);
    // Deletes the entries of these accounts; missing ones are no failure.
    // Goes on after a failure and returns the first.
    virtual Result<void, std::string> remove_all(std::string_view service, std::span<const std::string> accounts);
};

// A store for one command or one load of many saved records: the entries
// they need are asked for together (`prefetch`), and reads of them are then
// answered from what came back, a missing entry included. Other reads go to
// the inner store as they come. Writes and deletes go to the inner store and
// are kept in step. An entry that another program writes meanwhile is not
// seen. When the prefetch fails, reads of its accounts fail with its text
// (the store is not asked about them again). Safe to use from several
// threads.
class SecretSnapshot final : public SecretStore {
public:
    explicit SecretSnapshot(SecretStore& inner) : inner_(inner) {}

    // Reads the entries of these accounts (of kSecretServiceName) that are
    // not known yet, all at once.
    void prefetch(std::span<const std::string> accounts);

    Result<void, std::string> open_entry(std::string_view service, std::string_view account) override;
    Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override;
    Result<void, std::string> write(std::string_view service, std::string_view account,
                                    std::string_view secret) override;
    Result<bool, std::string> remove(std::string_view service, std::string_view account) override;
    Result<SecretEntries, std::string> read_many(std::string_view service,
                                                 std::span<const std::string> accounts) override;
    Result<void, SecretBatchFailure> write_new(std::string_view service,
                                               std::span<const SecretEntryWrite> entries) override;
    Result<void, std::string> remove_all(std::string_view service, std::span<const std::string> accounts) override;

private:
    // What is known of one account: its secret, none when it has no entry,
    // or the failure of the prefetch that asked for it.
    struct Known {
        std::optional<std::string> secret;
        std::optional<std::string> failure;
    };
    using Address = std::pair<std::string, std::string>;  // service, account
    void note(std::string_view service, std::string_view account, std::optional<std::string_view> secret);
    void forget(std::string_view service, std::span<const std::string> accounts);

    SecretStore& inner_;
    std::mutex mutex_;
    std::map<Address, Known, std::less<>> known_;
};

// How long one call to the Secret Service may take before it fails.
inline constexpr std::chrono::milliseconds kSecretServiceTimeout{20'000};

// The Secret Service (freedesktop.org) on the session bus, through
// libsecret: entries carry the attributes "service" and "account" of a
// schema of the program's own, in the default collection; secrets are
// stored as bytes, so no value is cut at a NUL byte. Each call waits at
// most `timeout`; a call left unanswered (for example a locked keyring whose
// unlock prompt nobody answers) is cancelled and fails.
std::shared_ptr<SecretStore> make_secret_service_store(std::chrono::milliseconds timeout = kSecretServiceTimeout);

// ---- entry operations -----------------------------------------------------

// The stored text (also an empty one), none when no entry exists.
AppResult<std::optional<std::string>> get_secret(SecretStore& store, SecretCategory category, std::string_view key,
                                                 std::string_view field);
// Creates or overwrites the entry.
AppResult<void> set_secret(SecretStore& store, SecretCategory category, std::string_view key, std::string_view field,
                           std::string_view value);
// True when an entry was deleted, false when none existed.
AppResult<bool> delete_secret(SecretStore& store, SecretCategory category, std::string_view key,
                              std::string_view field);

// ---- batches under fresh keys ------------------------------------------------

// One entry of a batch: category, key, field and value.
struct NewSecret {
    SecretCategory category;
    std::string key;
    std::string field;
    std::string value;
};

// The entry of a batch that could not be written, and the error of
// set_secret for it ("Failed to store secret in keyring '{}': {}").
struct NewSecretsFailure {
    std::size_t position = 0;
    AppError error;
};
// Writes the entries of keys that hold none yet (a fresh revision), in as
// few round trips as the store allows. After a failure other entries of the
// batch may have been written (delete_new_secrets removes them).
Result<void, NewSecretsFailure> store_new_secrets(SecretStore& store, const std::vector<NewSecret>& entries);
// Deletes the entries of a batch (failures are logged).
void delete_new_secrets(SecretStore& store, const std::vector<NewSecret>& entries);

// ---- bulk operations (log failures, never fail) ------------------------------

// (field, value) for each field with a non-empty stored value, in list order.
std::vector<std::pair<std::string, std::string>> read_secret_fields(SecretStore& store, SecretCategory category,
                                                                    std::string_view key,
                                                                    const std::vector<std::string>& fields);
// The same, with the first failure (each one is logged, and the other
// fields are read all the same).
struct SecretFieldsRead {
    std::vector<std::pair<std::string, std::string>> values;
    std::optional<AppError> failure;
};
SecretFieldsRead read_secret_fields_noting_failure(SecretStore& store, SecretCategory category, std::string_view key,
                                                   const std::vector<std::string>& fields);
// Stores every pair with a non-empty value; returns how many failed.
std::size_t store_secret_fields(SecretStore& store, SecretCategory category, std::string_view key,
                                const std::vector<std::pair<std::string, std::string>>& pairs);
// Deletes each field's entry; missing entries are no failure.
void delete_secret_fields(SecretStore& store, SecretCategory category, std::string_view key,
                          const std::vector<std::string>& fields);

// ---- auth and proxy secrets -------------------------------------------------

// Writes the secret fields of an auth under category auth: BearerToken
// "token", Basic and Digest "pass", ApiKey "value", OAuth2 "access_token",
// "refresh_token" and "client_secret". Empty values, "{{name}}"
// placeholders and "__redacted__" are skipped. Stops at the first failure.
AppResult<void> store_auth_secrets(SecretStore& store, std::string_view key, const models::Auth& auth);
// Fills each empty secret field of the auth from its entry (category given
// by the caller); fields holding anything are never looked up. Stops at the
// first read failure; fields filled before it keep their values.
AppResult<void> restore_auth_secrets(SecretStore& store, SecretCategory category, std::string_view key,
                                     models::Auth& auth);
// The entries store_auth_secrets writes for the auth under the key, in its
// order (for a batch under a fresh key).
std::vector<NewSecret> new_auth_secrets(std::string_view key, const models::Auth& auth);
// The store fields restore_auth_secrets reads for the auth: those of its
// secret fields that are empty.
std::vector<std::string_view> auth_fields_to_restore(const models::Auth& auth);
// Deletes the auth fields and the proxy fields under the key (failures are
// logged).
void delete_auth_and_proxy_secrets(SecretStore& store, std::string_view key);
// The auth as its compact JSON text with every secret emptied unless it is
// a "{{name}}" placeholder; for OAuth2 also the PKCE verifier and device-flow
// codes removed, the endpoint URLs redacted (placeholders kept) and the
// status reset to Idle. The writer cannot fail.
std::string serialize_auth_without_secrets(const models::Auth& auth);
// The auth as a saved row keeps it: as serialize_auth_without_secrets, but
// a Basic or Digest password that store_auth_secrets writes (or that is the
// marker already) stays as "__redacted__", so that a row whose entry is lost
// can be told from one with an empty password (rows written before keep an
// empty password, which stays an empty password).
std::string serialize_saved_auth(const models::Auth& auth);
// Empties a Basic or Digest password that is that mark, for
// restore_auth_secrets to fill; gives whether it was one.
bool clear_stored_password_mark(models::Auth& auth);
// The secret texts of an auth, for scrubbing: BearerToken the token; Basic
// the password and, unless it is empty or a placeholder, the Base64 of
// "user:password"; ApiKey the value; Digest the password; OAuth2 the access
// token, refresh token and client secret (empty ones included).
std::vector<std::string> auth_secret_values(const models::Auth& auth);

// Moves the proxy password and the proxy URLs that carry credentials into
// category proxy under the key, strips them from the config and deletes
// entries that no longer have a value. Returns the number of values that
// could not be stored (each logged).
std::uint32_t store_proxy_secrets(SecretStore& store, std::string_view key, models::RequestConfig& config);
// The same for settings that are then saved: a password they held (the
// marker too) leaves "__redacted__" in its place, the mark that it is
// stored, which tells a lost entry from an empty password (settings written
// before the mark hold an empty one).
std::uint32_t store_proxy_secrets_marked(SecretStore& store, std::string_view key, models::RequestConfig& config);
// The entries store_proxy_secrets writes for the config under a fresh key
// (nothing to delete there), stripping the config the same way.
std::vector<NewSecret> new_proxy_secrets(std::string_view key, models::RequestConfig& config);
// Whether a saved request's own settings have a place for proxy secrets (a
// proxy, or a proxy_url): only then can any be stored for it.
bool has_proxy_secret_fields(const models::RequestConfig& config);
// The store fields restore_proxy_secrets reads for the settings: "pass"
// when the proxy has auth, "url" when there is a proxy, and "proxy_url".
std::vector<std::string_view> proxy_fields_to_restore(const models::RequestConfig& config);
// Puts the stored proxy password and proxy URLs back. Each failure is
// logged and the rest go on; the first is returned (a request that is to
// be sent must not go without them).
std::optional<AppError> restore_proxy_secrets(SecretStore& store, std::string_view key, models::RequestConfig& config);
// The stored URL of field "url" or "proxy_url", none when missing or
// unreadable (logged).
std::optional<std::string> restore_proxy_url_secret(SecretStore& store, std::string_view key, std::string_view field);
// Whether the proxy's URL, or else proxy_url, carries a user name or password.
bool proxy_url_has_credentials(const models::RequestConfig& config);
// Whether the config holds a proxy password or a proxy URL with credentials.
bool has_proxy_secrets(const models::RequestConfig& config);
// Strips the credentials from the proxy's URL and from proxy_url; returns
// ("url" / "proxy_url", the URL as it was) for each that had some.
std::vector<std::pair<std::string, std::string>> list_proxy_url_credentials(models::RequestConfig& config);
// Removes user name and password from a URL text (which becomes the URL's
// normal form); returns the text as it was, or none (text untouched) when it
// does not parse or carries no credentials.
std::optional<std::string> strip_proxy_url_credentials(std::string& url_text);

}  // namespace corvane_client::services
