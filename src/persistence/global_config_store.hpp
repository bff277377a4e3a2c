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

}  // namespace corvane_client::persistence
