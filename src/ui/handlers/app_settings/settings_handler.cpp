// The settings handler: the form's edits, the dark mode, code theme and AI
// button (in force at once), Save and Reset of the global network settings,
// and clearing the stored OAuth 2.0 secrets.
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/redact.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "persistence/window_maintenance.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::handlers {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace {

using SM = SettingsMessage;

// The global settings in force everywhere: the state, every request tab
// (keeping or not its own retry permission for non-idempotent methods) and
// the GraphQL tab.
void apply_global_config(AppState& state, const models::GlobalConfig& config, bool keep_tab_retry_permission) {
    state.global_config = config;
    for (auto& tab : state.tabs) {
        tab.config = keep_tab_retry_permission ? app::tab_config_after_save(tab.config, config.request_config)
                                               : config.request_config;
        tab.own_network_settings = false;
    }
    state.graphql_tab.config = config.request_config;
}

// Writes the settings in the background: the proxy credentials moved into
// the credential store and blanked, then the rest (and, after Save, the AI
// button's setting) into the database; ends in `Stored`.
AppTask store_settings(AppState& state, models::GlobalConfig config, bool reset) {
    state.settings_job = reset ? "Resetting settings..." : "Saving settings...";
    auto stored = [reset](std::optional<std::string> error) {
        return Message{Settings{SM{SM::Stored{reset, std::move(error)}}}};
    };
    return database_job(
        state,
        [config = std::move(config), secrets = state.secrets, reset, show_ai = state.settings_form.show_ai_button,
         stored](const persistence::Database& db) mutable {
            const auto failed = services::store_global_proxy_secrets(db, *secrets, config.request_config);
            if (failed > 0 && !reset) LOG_WARN("{} global proxy credential(s) could not be stored in the keyring", failed);
            if (auto saved = persistence::save_global_config(config, db); !saved) return stored(saved.error().to_string());
            if (!reset) (void)persistence::set_setting(db, "show_ai_button", show_ai ? "true" : "false");
            return stored(std::nullopt);
        },
        [stored](AppError why) { return stored(why.to_string()); });
}

AppTask save_settings(AppState& state) {
    if (state.settings_job) return AppTask::none();
    const auto config = app::settings_form_to_global_config(state.settings_form);
    apply_global_config(state, config, true);
    // A lost proxy password that is still not typed keeps its mark, so that
    // the next start finds it lost too.
    models::GlobalConfig stored = config;
    state.global_proxy_password_lost = services::proxy_password_lost(config.request_config, state.global_proxy_password_lost);
    if (state.global_proxy_password_lost) stored.request_config.proxy->auth->password = std::string(redact::kRedacted);
    return store_settings(state, std::move(stored), false);
}

void settings_stored(AppState& state, const SM::Stored& m) {
    state.settings_job.reset();
    if (m.error) {
        notify_error(state.notifications, (m.reset ? "Failed to reset settings: " : "Failed to save settings: ") + *m.error);
        return;
    }
    if (m.reset) {
        notify_success(state.notifications, "Settings reset to defaults");
        return;
    }
    notify_success(state.notifications, "Settings saved");
    // Fields that were not taken as typed are named, so that a mistyped
    // number does not go unnoticed.
    const auto substitutions = app::settings_form_substitutions(state.settings_form);
    if (!substitutions.empty()) {
        std::string text;
        for (const auto& s : substitutions) text += (text.empty() ? "" : "; ") + s;
        notify_warning(state.notifications, std::move(text));
    }
}

AppTask reset_settings(AppState& state) {
    if (state.settings_job) return AppTask::none();
    const auto defaults = app::reset_settings_form(state.settings_form);
    state.show_ai_button = true;
    (void)persistence::set_setting(state.db, "show_ai_button", "true");
    apply_global_config(state, defaults, false);
    state.global_proxy_password_lost = false;
    return store_settings(state, defaults, true);
}

}  // namespace

AppTask delete_oauth2_secrets_task(std::vector<std::string> keys, std::shared_ptr<services::SecretStore> secrets) {
    return AppTask::blocking([keys = std::move(keys), secrets = std::move(secrets)] {
        // Every key is tried; the first failing field ends that key's work.
        std::optional<AppError> first_failure;
        for (const auto& key : keys)
            for (std::string_view field : {"access_token", "refresh_token", "client_secret"}) {
                auto r = services::delete_secret(*secrets, services::SecretCategory::OAuth2, key, field);
                if (r) continue;
                if (!first_failure) first_failure = r.error();
                break;
            }
        if (first_failure) return Message{KeychainCleared{Result<std::uint32_t, AppError>(unexpected(*first_failure))}};
        return Message{KeychainCleared{Result<std::uint32_t, AppError>(static_cast<std::uint32_t>(keys.size()))}};
    });
}

AppTask handle_settings_message(AppState& state, SettingsMessage message) {
    return std::visit(
        Overloaded{
            [&](SM::Back&) {
                state.page = Page::Workspace;
                return AppTask::none();
            },
            [&](SM::ToggleDarkMode&) {
                state.dark_mode = !state.dark_mode;
                (void)persistence::set_setting(state.db, "theme", state.dark_mode ? "dark" : "light");
                return AppTask::none();
            },
            [&](SM::CodeThemeSelected& m) {
                app::update_settings_form(state.settings_form, message);
                state.highlight_theme = code_theme_to_byte(m.theme);
                for (auto& tab : state.tabs) tab.highlight_theme = state.highlight_theme;
                return AppTask::none();
            },
            [&](SM::ShowAiButtonToggled& m) {
                app::update_settings_form(state.settings_form, message);
                state.show_ai_button = m.on;
                (void)persistence::set_setting(state.db, "show_ai_button", m.on ? "true" : "false");
                return AppTask::none();
            },
            [&](SM::ConfigureAiProviders&) {
                state.page = Page::Workspace;
                state.mode = WorkspaceMode::Ai;
                state.ai.ai_settings_open = true;
                return AppTask::none();
            },
            [&](SM::ClearKeychainSecrets&) {
                return delete_oauth2_secrets_task(persistence::oauth2_secret_keys(state.db), state.secrets);
            },
            [&](SM::Save&) { return save_settings(state); },
            [&](SM::ResetDefaults&) { return reset_settings(state); },
            [&](SM::Stored& m) {
                settings_stored(state, m);
                return AppTask::none();
            },
            [&](auto&) {
                app::update_settings_form(state.settings_form, message);
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers
