// One-time moves of plaintext credentials from older databases into the
// credential store. Each is guarded by a flag in `app_settings` and runs at
// every start until it has completed without a failure. The credentials go
// to the store given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "persistence/database.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

inline constexpr std::string_view kAuthMigrationFlag = "auth_secrets_keyring_v2";
inline constexpr std::string_view kEnvMigrationFlag = "env_secrets_keyring_v1";
inline constexpr std::string_view kGlobalProxyMigrationFlag = "proxy_secret_keyring_v1";
inline constexpr std::string_view kRequestProxyMigrationFlag = "collection_proxy_keyring_v1";

// Auth secrets of saved requests (`auth_data`): the number of rows rewritten,
// or Io "Credential migration pending for N request(s). ..." when rows failed.
AppResult<std::size_t> migrate_auth_secrets_to_keyring(const persistence::Database& db, SecretStore& store);
// Secret environment variables: the number of environments rewritten.
AppResult<std::size_t> migrate_env_secrets_to_keyring(const persistence::Database& db, SecretStore& store);
// Global proxy password and proxy URL credentials: true when moved.
AppResult<bool> migrate_global_proxy_secret_to_keyring(const persistence::Database& db, SecretStore& store);
// Proxy credentials in saved requests' `config_json`: rows rewritten.
AppResult<std::size_t> migrate_request_proxy_secrets_to_keyring(const persistence::Database& db, SecretStore& store);

struct MigrationResults {
    AppResult<std::size_t> auth = std::size_t{0};
    AppResult<std::size_t> env = std::size_t{0};
    AppResult<bool> global_proxy = false;
    AppResult<std::size_t> request_proxy = std::size_t{0};
};

// Runs the four in order (auth, environments, global proxy, request proxy)
// with secure deletion on, then checkpoints the WAL so that no plaintext
// copy of a moved value stays in the file's free pages or its log.
MigrationResults run_credential_migrations(const persistence::Database& db, SecretStore& store);

// The window's start-up lines for the results (info for moves, warn for
// errors, target corvane_client::services::secret_migrations).
void log_migration_results(const MigrationResults& results);
// What the command line prints on standard error: the auth migration's
// error text, if any (the other errors are dropped).
std::optional<std::string> command_line_migration_notice(const MigrationResults& results);

}  // namespace corvane_client::services
