// The application-wide network defaults, kept as the JSON text of the
// settings row "global_config".
#pragma once

#include "models/request_config.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {

inline constexpr std::string_view kGlobalConfigKey = "global_config";

// The stored record, or the defaults when the row is missing, unreadable or
// incomplete (the row is left as it is). Never fails.
models::GlobalConfig load_global_config(const Database& db);
// Writes the record as compact JSON into the row.
AppResult<void> save_global_config(const models::GlobalConfig& config, const Database& db);

// Whether the credential store may hold a "proxy_url" entry of the global
// settings: the settings row "global_proxy_url_secret" is "possible" from
// before a save that may write one, and "none" once a look-up found none.
// Without the row, a file created with the program's application id has
// never had one written; an older file may have.
inline constexpr std::string_view kGlobalProxyUrlSecretKey = "global_proxy_url_secret";
bool global_proxy_url_secret_absent(const Database& db);
AppResult<void> note_global_proxy_url_secret(const Database& db, bool possible);

}  // namespace corvane_client::persistence
