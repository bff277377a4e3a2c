// Application settings: one text value per key in `app_settings`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

// The stored value; none when the key was never written or cannot be read.
std::optional<std::string> get_setting(const Database& db, std::string_view key);
// Inserts or replaces the value of `key`.
AppResult<void> set_setting(const Database& db, std::string_view key, std::string_view value);

}  // namespace corvane_client::persistence
