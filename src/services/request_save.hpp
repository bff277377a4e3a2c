// The write of a saved request from the window: the row and its secrets
// (auth, proxy credentials, secret header and parameter values) under a
// revision that is new at every save, in one deferred transaction. The
// credential-store writes cannot take part in the transaction, so a save
// that does not commit deletes what it put there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "models/auth.hpp"
#include "models/request_config.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

struct SavedRequestWrite {
    // The stored form: no credential in it any more (placeholders, auth
    // without secrets, settings without the proxy password).
    persistence::NewCollectionRequest row;
    // Update this row (its name and place stay), else insert a new one.
    std::optional<std::int32_t> existing_id;
    // The revision written into the row's settings.
    std::string revision;
    // Where the secrets come from: the auth and the settings as edited.
    models::Auth auth;
    models::RequestConfig config;
    // (placeholder id, real value) of every placeholder in the row.
    SecretFieldList fields;
};

inline constexpr std::string_view kProxySecretsNotSaved = "Could not save the proxy credentials to the system keyring.";

// The id of the row written. Nothing is left behind on failure: the
// transaction is rolled back and this save's entries are deleted.
AppResult<std::int32_t> write_saved_request(const persistence::Database& db, SecretStore& store,
                                            SavedRequestWrite write);

}  // namespace corvane_client::services
