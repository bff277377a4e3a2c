#include "persistence/global_config_store.hpp"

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

}  // namespace corvane_client::persistence
