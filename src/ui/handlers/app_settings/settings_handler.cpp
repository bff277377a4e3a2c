// The settings handler: the form's edits, the dark mode, code theme and AI
// button (in force at once), Save and Reset of the global network settings,
// and clearing the stored OAuth 2.0 secrets.
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "persistence/window_maintenance.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/secret_store.hpp"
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
    for (auto& tab : state.tabs)
        tab.config = keep_tab_retry_permission ? app::tab_config_after_save(tab.config, config.request_config)
                                               : config.request_config;
    state.graphql_tab.config = config.request_config;
}

// The stored form of the settings: proxy credentials moved into the
// credential store and blanked; the count of those it could not store.
std::uint32_t blank_proxy_secrets(AppState& state, models::GlobalConfig& copy) {
    return services::store_global_proxy_secrets(state.db, *state.secrets, copy.request_config);
}

void save_settings(AppState& state) {
    const auto config = app::settings_form_to_global_config(state.settings_form);
    apply_global_config(state, config, true);
    auto stored = config;
    if (const auto failed = blank_proxy_secrets(state, stored); failed > 0)
        LOG_WARN("{} global proxy credential(s) could not be stored in the keyring", failed);
    if (auto saved = persistence::save_global_config(stored, state.db); !saved) {
        notify_error(state.notifications, "Failed to save settings: " + saved.error().to_string());
        return;
    }
    (void)persistence::set_setting(state.db, "show_ai_button", state.settings_form.show_ai_button ? "true" : "false");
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

void reset_settings(AppState& state) {
    const auto defaults = app::reset_settings_form(state.settings_form);
    state.show_ai_button = true;
    (void)persistence::set_setting(state.db, "show_ai_button", "true");
    apply_global_config(state, defaults, false);
    auto stored = defaults;
    (void)blank_proxy_secrets(state, stored);
    if (auto saved = persistence::save_global_config(stored, state.db); !saved) {
        notify_error(state.notifications, "Failed to reset settings: " + saved.error().to_string());
        return;
    }
    notify_success(state.notifications, "Settings reset to defaults");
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
            [&](SM::Save&) {
                save_settings(state);
                return AppTask::none();
            },
            [&](SM::ResetDefaults&) {
                reset_settings(state);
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
