/*
 * Keeps text values by key in `app_settings`, where a write replaces the old value and a read
 * folds failure into absence.
 */
#include "persistence/database_settings.hpp"

namespace corvane_client::persistence {

std::optional<std::string> get_setting(const Database& db, std::string_view key) {
    auto value = query_optional(db, "SELECT value FROM app_settings WHERE key = ?1",
                                [](RowReader& r) { return r.text(0); }, key);
    // A caller sees the same empty result for a failed read as for a missing key, so it needs a
    // default that suits both.
    if (!value) return std::nullopt;
    return std::move(*value);
}

AppResult<void> set_setting(const Database& db, std::string_view key, std::string_view value) {
    return as_void(db.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)", key, value));
}

}  // namespace corvane_client::persistence
