/*
 * Runs the save as one attempt: the row is updated or inserted in a transaction, its secrets go to
 * the store under a key made of row id and revision, and the commit comes last. Any error leaves
 * the attempt early; the code after it then removes what was stored under that key.
 */
#include "services/request_save.hpp"

#include <vector>

#include "persistence/database_request_saves.hpp"

namespace corvane_client::services {

AppResult<std::int32_t> write_saved_request(const persistence::Database& db, SecretStore& store,
                                            SavedRequestWrite write) {
    // Filled inside the attempt and read after it. Still empty after a failure means that no
    // secret had been written yet, so there is nothing to delete.
    std::optional<std::string> key;
    auto attempt = [&]() -> AppResult<std::int32_t> {
        auto tx = persistence::Transaction::begin(db);
        if (!tx) return unexpected(tx.error());
        std::int32_t id = 0;
        if (write.existing_id) {
            if (auto r = persistence::update_saved_request_contents(db, *write.existing_id, write.row); !r)
                return unexpected(r.error());
            id = *write.existing_id;
        } else {
            auto made = persistence::insert_collection_request(db, write.row);
            if (!made) return unexpected(made.error());
            id = made->id;
        }
        // An inserted row has no id until now, which is why the row goes first and the secrets
        // follow.
        key = request_secret_key(id, write.revision);
        if (auto r = store_auth_secrets(store, *key, write.auth); !r) return unexpected(r.error());
        if (has_proxy_secrets(write.config)) {
            models::RequestConfig config = write.config;
            if (store_proxy_secrets(store, *key, config) != 0)
                return unexpected(AppError::io(std::string(kProxySecretsNotSaved)));
        }
        for (const auto& [field, value] : write.fields)
            if (auto r = set_secret(store, SecretCategory::RequestField, *key, field, value); !r)
                return unexpected(r.error());
        if (auto r = tx->commit(); !r) return unexpected(r.error());
        return id;
    };
    auto written = attempt();
    if (!written && key) {
        std::vector<std::string> ids;
        for (const auto& [field, value] : write.fields) ids.push_back(field);
        delete_secret_fields(store, SecretCategory::RequestField, *key, ids);
        delete_auth_and_proxy_secrets(store, *key);
    }
    return written;
}

}  // namespace corvane_client::services
