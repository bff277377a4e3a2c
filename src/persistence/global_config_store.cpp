/*
 * Keeps the network defaults as JSON in one settings row, and in a second row a note on whether a
 * proxy URL secret may exist.
 */
#include "persistence/global_config_store.hpp"

#include "persistence/application_id.hpp"
#include "persistence/database_settings.hpp"

namespace corvane_client::persistence {

models::GlobalConfig load_global_config(const Database& db) {
    auto text = get_setting(db, kGlobalConfigKey);
    if (!text) return models::GlobalConfig{};
    auto config = json::from_text<models::GlobalConfig>(*text);
    if (!config) return models::GlobalConfig{};
    return std::move(*config);
}

AppResult<void> save_global_config(const models::GlobalConfig& config, const Database& db) {
    return set_setting(db, kGlobalConfigKey, json::to_text(config));
}

bool global_proxy_url_secret_absent(const Database& db) {
    // Once written, the note decides alone, and a text other than "none" counts as possibly
    // present.
    if (auto noted = get_setting(db, kGlobalProxyUrlSecretKey)) return *noted == "none";
    auto id = application_id(db);
    // An id that cannot be obtained gives false, so the secret is then treated as possibly there.
    return id && *id == kApplicationId;
}

AppResult<void> note_global_proxy_url_secret(const Database& db, bool possible) {
    return set_setting(db, kGlobalProxyUrlSecretKey, possible ? "possible" : "none");
}

}  // namespace corvane_client::persistence
