// The proxy secrets of the global settings, which live in the database's
// settings row while their credentials live in the credential store.
#pragma once

#include <cstdint>
#include <optional>

#include "models/request_config.hpp"
#include "persistence/database.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// restore_proxy_secrets for the global settings of `db`, except that
// settings with no proxy at all look nothing up while the database knows
// that no proxy_url entry of them was stored
// (persistence::global_proxy_url_secret_absent); a look-up that finds none
// notes that in the database. Returns the first failure of the settings'
// own proxy secrets (see restore_proxy_secrets).
std::optional<AppError> restore_global_proxy_secrets(const persistence::Database& db, SecretStore& store,
                                                     models::RequestConfig& config);

// What a program's start makes of the global proxy secrets.
struct GlobalProxyRestore {
    // The first failure of the store (see restore_global_proxy_secrets).
    std::optional<AppError> failure;
    // The settings mark their proxy password as stored and the store has
    // no entry for it: a request that goes with the global settings is not
    // sent (global_proxy_password_missing_error).
    bool password_lost = false;
};
// restore_global_proxy_secrets, telling a lost password from an empty one.
GlobalProxyRestore restore_global_proxy_credentials(const persistence::Database& db, SecretStore& store,
                                                    models::RequestConfig& config);
// Validation error "The global proxy password is missing from the
// credential store: enter it again in the settings".
AppError global_proxy_password_missing_error();
// store_proxy_secrets_marked for the global settings of `db`, noting there
// first that a proxy_url entry may be written.
std::uint32_t store_global_proxy_secrets(const persistence::Database& db, SecretStore& store,
                                         models::RequestConfig& config);

}  // namespace corvane_client::services
