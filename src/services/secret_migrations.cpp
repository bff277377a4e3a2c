/*
 * Moves credentials held in database rows into the credential store, in four migrations: request
 * auth, environment variables, the global proxy and request proxies. Each has its own settings
 * flag, set once its work is complete, so a later run skips finished migrations and repeats the
 * others. Secrets are stored before their row is rewritten, so that a failure in between leaves
 * the row as it was. run_credential_migrations runs the four between turning on secure deletion
 * and emptying the database log, and the last two functions turn its results into log lines and a
 * notice.
 */
#include "services/secret_migrations.hpp"

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/redact.hpp"
#include "common/json.hpp"
#include "models/auth.hpp"
#include "models/request_config.hpp"
#include "models/variables.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "persistence/parse_auth_type.hpp"
#include "persistence/stored_auth.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";

namespace {

// A flag that is absent, cannot be read or holds another text counts as not set, so in doubt a
// migration runs again.
bool flag_set(const persistence::Database& db, std::string_view key) {
    auto v = persistence::get_setting(db, key);
    return v && *v == "true";
}

// Moves one row's auth secrets; gives whether the row was rewritten.
AppResult<bool> migrate_auth_row(const persistence::Database& db, SecretStore& store,
                                 const persistence::AuthMigrationRow& row) {
    auto parsed = persistence::parse_stored_auth(persistence::parse_auth_type(row.auth_type), row.auth_data);
    // An error here leaves the row unchanged and counts as a failure in the caller, which keeps
    // the migration pending.
    if (!parsed) return err(AppError::validation("Unrecognized saved authentication"));
    models::Auth auth = std::move(*parsed);
    // Rows of before revisions: the key without one.
    const std::string key = saved_request_key(row.id, nullptr);

    // OAuth2 secrets may already be in the store, under the request's key or under the older key
    // of collection and request. Both are read into a copy before anything is written, and a
    // failed read of either ends the work on this row.
    if (auto* oauth = auth.get<models::Auth::OAuth2>()) {
        models::Auth filled = models::Auth::OAuth2{models::Box<models::OAuth2Config>(*oauth->config)};
        if (auto r = restore_auth_secrets(store, SecretCategory::Auth, key, filled); !r) return err(std::move(r).error());
        const std::string legacy = legacy_oauth2_request_key(row.collection_id, row.id);
        if (auto r = restore_auth_secrets(store, SecretCategory::OAuth2, legacy, filled); !r)
            return err(std::move(r).error());
        auth = std::move(filled);
    }

    // A password moved to the store leaves its mark in the row, as a save
    // does, so that an entry the store loses later is told from an empty one.
    const std::string json_text = serialize_saved_auth(auth);
    // Reading the new text back shows which secrets the rewritten row would still hold. What
    // differs from auth is what the row is about to lose.
    auto stripped = json::from_text<models::Auth>(json_text);
    if (!stripped) return err(AppError::parse(stripped.error().to_string()));
    // The mark only says that a password is stored. Left in, it would take part in the comparisons
    // below as if it were a password.
    clear_stored_password_mark(*stripped);

    // Equal values mean that the new text loses no secret, so the store needs no write.
    if (auth_secret_values(*stripped) != auth_secret_values(auth)) {
        if (auto r = store_auth_secrets(store, key, auth); !r) return err(std::move(r).error());
        // Starts from the stripped auth, so the secrets missing from it can only come from the
        // store. The row gives up its copy only if the result equals the original.
        models::Auth check = *stripped;
        if (auto r = restore_auth_secrets(store, SecretCategory::Auth, key, check); !r) return err(std::move(r).error());
        if (auth_secret_values(check) != auth_secret_values(auth))
            return err(AppError::io("Could not verify the saved credentials in the keyring"));
    }

    // With the text unchanged there is nothing to write, and the row is not counted as rewritten.
    if (json_text == row.auth_data) return false;
    if (auto updated = persistence::replace_request_auth_data(db, row.id, row.auth_data, json_text); !updated)
        return err(std::move(updated).error());
    return true;
}

}  // namespace

// Returns how many rows were rewritten, or an error if at least one failed. A failed row does not
// stop the ones after it.
AppResult<std::size_t> migrate_auth_secrets_to_keyring(const persistence::Database& db, SecretStore& store) {
    if (flag_set(db, kAuthMigrationFlag)) return std::size_t{0};
    auto rows = persistence::list_auth_migration_rows(db);
    if (!rows) return err(std::move(rows).error());
    std::size_t failures = 0;
    std::size_t rewritten = 0;
    for (const auto& row : *rows) {
        if (row.config_json) {
            auto config = models::parse_request_config_json(*row.config_json);
            // A keyring revision means that the request's secrets are kept under a key with that
            // revision, while migrate_auth_row works with the key without one. Settings that do
            // not parse do not exempt a row.
            if (config && config->keyring_revision) continue;
        }
        auto moved = migrate_auth_row(db, store, row);
        if (!moved) {
            LOG_WARN("Auth migration for request {} will be retried: {}", row.id, moved.error().to_string());
            ++failures;
        } else if (*moved) {
            ++rewritten;
        }
    }
    // With five rows of which one fails and four are rewritten, the four stay rewritten, but the
    // caller gets the error for one request, and the flag stays unset so that the next run tries
    // again.
    if (failures != 0)
        return err(AppError::io(fmt::format(
            "Credential migration pending for {} request(s). Unlock the system keyring and restart.", failures)));
    if (auto r = persistence::set_setting(db, kAuthMigrationFlag, "true"); !r) return err(std::move(r).error());
    return rewritten;
}

// Goes environment by environment: a failure with one leaves its row alone and holds back the
// flag, while the others are still moved. The returned count covers only the environments moved in
// this run.
AppResult<std::size_t> migrate_env_secrets_to_keyring(const persistence::Database& db, SecretStore& store) {
    if (flag_set(db, kEnvMigrationFlag)) return std::size_t{0};
    auto envs = persistence::list_environments(db);
    if (!envs) return err(std::move(envs).error());
    bool complete = true;
    std::size_t migrated = 0;
    auto is_secret = [](const persistence::Environment& env, const std::string& name) {
        for (const auto& k : env.secret_keys)
            if (k == name) return true;
        return false;
    };
    for (const auto& env : *envs) {
        std::vector<std::pair<std::string, std::string>> pairs;
        // Only variables listed in secret_keys are moved. An empty value has nothing to store, and
        // one that stands for a lost secret must not be stored as if it were the secret.
        for (const auto& [name, value] : env.variables)
            if (!value.empty() && !models::is_lost_secret_value(value) && is_secret(env, name))
                pairs.emplace_back(name, value);
        if (pairs.empty()) continue;
        // All or nothing for the row: if one of three values fails, the other two are already in
        // the store, yet all three stay in the row and are stored again next time.
        const std::size_t failed = store_secret_fields(store, SecretCategory::Env, environment_secret_key(env.id), pairs);
        if (failed != 0) {
            LOG_WARN("Keeping plaintext secrets for environment {}: {} values could not be stored in the keyring",
                     env.id, failed);
            complete = false;
            continue;
        }
        // The changes are made on a copy, since env belongs to the list being read and is_secret
        // still looks at it.
        persistence::Environment stripped = env;
        // The row marks each value moved to the store.
        for (auto& [name, value] : stripped.variables)
            if (is_secret(env, name) && !value.empty()) value = std::string(redact::kRedacted);
        // When this fails the values are both in the store and in the row, so nothing is lost and
        // the next run can repeat the work.
        if (auto r = persistence::update_environment(db, stripped); !r) {
            LOG_WARN("Failed to strip secret variables for environment {}: {}", env.id, r.error().cause());
            complete = false;
            continue;
        }
        ++migrated;
    }
    // A failure to set the flag is ignored: the next run then goes over the environments once
    // more.
    if (complete) (void)persistence::set_setting(db, kEnvMigrationFlag, "true");
    LOG_INFO("Environment secrets migration complete: {} environments migrated", migrated);
    return migrated;
}

// True only when credentials were moved in this run. False covers a flag already set, nothing to
// move, and a store that did not take every value.
AppResult<bool> migrate_global_proxy_secret_to_keyring(const persistence::Database& db, SecretStore& store) {
    if (flag_set(db, kGlobalProxyMigrationFlag)) return false;
    models::GlobalConfig config = persistence::load_global_config(db);
    bool moved = false;
    if (has_proxy_secrets(config.request_config)) {
        const std::uint32_t failed = store_global_proxy_secrets(db, store, config.request_config);
        if (failed != 0) {
            LOG_WARN("Keeping plaintext global proxy credentials: {} values could not be stored in the keyring",
                     failed);
            // Returns before the settings are saved and the flag is set, so the database keeps its
            // credentials and the next run tries again.
            return false;
        }
        // Saved only after the store has taken every value. An error here also leaves the flag
        // unset.
        if (auto r = persistence::save_global_config(config, db); !r) return err(std::move(r).error());
        moved = true;
    }
    // Reached with nothing to move as well, so an installation without proxy credentials does this
    // check only once.
    if (auto r = persistence::set_setting(db, kGlobalProxyMigrationFlag, "true"); !r)
        return err(std::move(r).error());
    return moved;
}

// Works row by row like the environment migration: a row whose values cannot be stored or whose
// update fails is passed over and holds back the flag, without stopping the rest.
AppResult<std::size_t> migrate_request_proxy_secrets_to_keyring(const persistence::Database& db, SecretStore& store) {
    if (flag_set(db, kRequestProxyMigrationFlag)) return std::size_t{0};
    auto rows = persistence::list_request_config_rows(db);
    if (!rows) return err(std::move(rows).error());
    bool complete = true;
    std::size_t migrated = 0;
    for (const auto& [id, text] : *rows) {
        auto config = models::parse_request_config_json(text);
        // Settings that do not parse are skipped like those without proxy secrets, and do not hold
        // back the flag.
        if (!config || !has_proxy_secrets(*config)) continue;
        const std::uint32_t failed = store_proxy_secrets_marked(store, saved_request_key(id, nullptr), *config);
        if (failed != 0) {
            LOG_WARN("Keeping plaintext proxy credentials for request {}: {} values could not be stored in the keyring",
                     id, failed);
            complete = false;
            continue;
        }
        // Must follow the store call, which receives the settings themselves: a text made earlier
        // would still carry the credentials.
        const std::string json_text = json::to_text(*config);
        auto updated = persistence::set_request_config_json(db, id, json_text);
        if (!updated) {
            LOG_WARN("Failed to strip proxy credentials for request {}: {}", id, updated.error().cause());
            complete = false;
            continue;
        }
        ++migrated;
    }
    if (complete) (void)persistence::set_setting(db, kRequestProxyMigrationFlag, "true");
    LOG_INFO("Collection proxy password migration complete: {} rows migrated", migrated);
    return migrated;
}

// Secure deletion has to be on before the first row is rewritten, and the log can be emptied only
// after the last. A failure of either is logged and does not stop the migrations.
MigrationResults run_credential_migrations(const persistence::Database& db, SecretStore& store) {
    // Pages that held a moved value are zeroed rather than left free.
    if (auto r = persistence::set_secure_delete(db, true); !r)
        LOG_WARN("Could not enable secure deletion: {}", r.error().to_string());
    MigrationResults results;
    // Once every migration is done a start only checks their flags (secure
    // deletion is on all the same): nothing moves, so the log holds nothing
    // to copy back.
    if (flag_set(db, kAuthMigrationFlag) && flag_set(db, kEnvMigrationFlag) &&
        flag_set(db, kGlobalProxyMigrationFlag) && flag_set(db, kRequestProxyMigrationFlag))
        return results;
    // Each outcome is kept in its own field, so an error in one migration does not keep the
    // following ones from running.
    results.auth = migrate_auth_secrets_to_keyring(db, store);
    results.env = migrate_env_secrets_to_keyring(db, store);
    results.global_proxy = migrate_global_proxy_secret_to_keyring(db, store);
    results.request_proxy = migrate_request_proxy_secrets_to_keyring(db, store);
    // Old page images in the log may still hold plaintext: copy the log back
    // into the file and empty it.
    if (auto r = persistence::checkpoint_and_truncate_log(db); !r)
        LOG_WARN("Could not checkpoint the database log: {}", r.error().to_string());
    return results;
}

// An error is logged as a warning, and a migration that moved nothing adds no line, so a start
// with nothing to do stays quiet.
void log_migration_results(const MigrationResults& results) {
    // Shadows the file's kLogTarget inside this function.
    constexpr std::string_view kLogTarget = "corvane_client::services::secret_migrations";
    if (results.auth) {
        if (*results.auth != 0) LOG_INFO("Migrated auth secrets from {} collection requests to keyring", *results.auth);
    } else {
        LOG_WARN("Collection auth migration skipped: {}", results.auth.error().to_string());
    }
    if (results.env) {
        if (*results.env != 0) LOG_INFO("Migrated secrets from {} environments to keyring", *results.env);
    } else {
        LOG_WARN("Environment secrets migration skipped: {}", results.env.error().to_string());
    }
    if (results.global_proxy) {
        if (*results.global_proxy) LOG_INFO("Migrated global proxy password to keyring");
    } else {
        LOG_WARN("Global proxy password migration skipped: {}", results.global_proxy.error().to_string());
    }
    if (results.request_proxy) {
        if (*results.request_proxy != 0)
            LOG_INFO("Migrated proxy passwords from {} requests to keyring", *results.request_proxy);
    } else {
        LOG_WARN("Collection proxy password migration skipped: {}", results.request_proxy.error().to_string());
    }
}

// Speaks up only for a failed auth migration. Errors of the other three give no notice and are
// reported by log_migration_results.
std::optional<std::string> command_line_migration_notice(const MigrationResults& results) {
    if (results.auth) return std::nullopt;
    return results.auth.error().to_string();
}

}  // namespace corvane_client::services
