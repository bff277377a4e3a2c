// A saved request turned back into something sendable: its network
// settings merged over the global ones, its secrets restored from the
// credential store, its body and scripts decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "models/assembly.hpp"
#include "models/request_config.hpp"
#include "persistence/database_collections.hpp"
#include "protocols/scripts_records.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// The credential-store key of a saved request: "req_{id}_{revision}" under
// the keyring revision of its own settings, "req_{id}" when they carry none
// (or there are none, or they do not read).
std::string saved_request_key(const models::CollectionRequest& request);
// The same for settings already read (null: none).
std::string saved_request_key(std::int64_t request_id, const models::RequestConfig* own);

// What restoring a saved request does with a secret it cannot have (an
// entry that is missing, or that the store cannot read).
enum class MissingSecret : std::uint8_t {
    // To be sent as it was saved (the command line, a collection run):
    // the restore fails, a missing entry with missing_credential_error,
    // and so does any part of the row that does not read.
    Fail,
    // To be edited (a request opened in the window): the row keeps
    // "__redacted__" and its name is noted; a part of the row that does not
    // read is left out, and the auth's secrets that cannot be read are
    // noted while the rest of the restore goes on.
    Redact,
};

// A credential the saved row says is in the credential store, whose entry
// the store does not have: where it goes and how the user calls it.
struct MissingCredential {
    enum class Place : std::uint8_t { Auth, Header, Param, Proxy };
    Place place = Place::Auth;
    std::string name;   // the row's name; for the auth and the proxy its store field
    // "Bearer token", "API key", "Basic auth password", "Digest auth
    // password", "proxy password", "header X-Key", "query parameter k"
    std::string label;
    bool operator==(const MissingCredential&) const = default;
};

// The credential of a header row (Place::Header, "header {name}") or a
// query parameter row (Place::Param, "query parameter {name}").
MissingCredential missing_row_credential(MissingCredential::Place place, const std::string& name);

// Validation error "The credential for {label} of '{request}' is missing
// from the credential store: enter it again or import the collection again".
AppError missing_credential_error(std::string_view label, std::string_view request_name);

// Restores the secrets of an auth as a saved row keeps it (a password
// marked as stored by serialize_saved_auth) from its entries under `key`:
// the store's failure, else the credential whose entry the store lacks, if
// any. A lost Basic or Digest password is left as "__redacted__", as a row
// shows a lost value.
AppResult<std::optional<MissingCredential>> restore_saved_auth(SecretStore& store, std::string_view key,
                                                               models::Auth& auth);
// Whether the auth, as edited since, still lacks that credential (one of
// the auth's; the others give false).
bool auth_credential_unfilled(const models::Auth& auth, const MissingCredential& missing);
// missing_credential_error for "variable {name}" when the draft uses a
// secret variable the store lost (models::lost_secret_in_draft).
std::optional<AppError> refuse_lost_secret_variable(const models::RequestDraft& draft,
                                                    const models::VariableContext& context,
                                                    std::string_view request_name);

// Whether the settings mark their proxy password as stored ("__redacted__"
// in its place), before the restore.
bool proxy_password_marked(const models::RequestConfig& config);
// Whether a restore left the proxy password that was marked empty: its
// entry is missing from the store.
bool proxy_password_lost(const models::RequestConfig& config, bool marked);

// The draft of a saved request together with its scripts.
struct SavedRequestDraft {
    models::RequestDraft draft;
    protocols::RequestScripts scripts;
    // The draft's network settings are the request's own, which do not
    // inherit the global ones.
    bool own_network_settings = false;

    // What a restore by MissingSecret::Redact could not have (always empty
    // by MissingSecret::Fail, which fails instead).
    struct Gaps {
        // The names of the header rows, then the parameter rows, left
        // "__redacted__", in order.
        std::vector<std::string> secret_rows;
        // The credentials among them (and of the auth) whose entries the
        // store does not have: a send must not go without them.
        std::vector<MissingCredential> missing_credentials;
        // Why the auth's secrets could not all be read.
        std::optional<AppError> auth;
        // The body did not read as its body type (the draft has no body).
        bool body = false;
        // The scripts did not read (the draft has none).
        bool scripts = false;
    } gaps;
};

// Reads the credential store, writes nothing. The request's body moves into
// the draft (a body may be hundreds of megabytes): pass a copy to keep it.
AppResult<SavedRequestDraft> saved_request_to_draft(SecretStore& store, models::CollectionRequest request,
                                                    const models::RequestConfig& global, MissingSecret missing);
// The accounts of the credential-store entries that sending or exporting
// the saved request may read: its auth's secret fields, its proxy fields when
// its own settings have a place for them, and its secret placeholders. A
// snapshot that prefetches them answers every read of those roads.
std::vector<std::string> saved_request_secret_accounts(const models::CollectionRequest& request);
// The same for many requests, for one prefetch.
std::vector<std::string> saved_requests_secret_accounts(std::span<const models::CollectionRequest> requests);

// The request's own settings, or the global ones under the request's
// keyring revision when it inherits them.
models::RequestConfig effective_request_config(const models::RequestConfig& own, const models::RequestConfig& global);
// A row, secret when the value is "__redacted__" or a secret placeholder.
models::KeyValueRow new_key_value_row(std::string_view key, std::string_view value);
AppError invalid_multipart_body_error(const json::Error& reader_error);

}  // namespace corvane_client::services
