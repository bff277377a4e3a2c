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
// store_proxy_secrets_marked for the global settings of `db`, noting there
// first that a proxy_url entry may be written.
std::uint32_t store_global_proxy_secrets(const persistence::Database& db, SecretStore& store,
                                         models::RequestConfig& config);

}  // namespace corvane_client::services
