#include "ui/app/boot.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/log.hpp"
#include "services/collection_ops.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_history.hpp"
#include "persistence/database_mock.hpp"
#include "persistence/database_sessions.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "persistence/window_maintenance.hpp"
#include "services/credential_journal.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/secret_migrations.hpp"
#include "services/secret_store.hpp"
#include "ui/app/cookies.hpp"

namespace corvane_client::ui::app {

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

ShellContext default_shell_context(boost::asio::any_io_executor executor) {
    return ShellContext{[] { return persistence::database_path(); }, std::move(executor),
                        services::make_secret_service_store()};
}

namespace {

void scrub_history_once(const persistence::Database& db) {
    if (persistence::get_setting(db, persistence::kHistoryRedactedFlag)) return;
    auto scrubbed = persistence::scrub_history_credentials(db);
    if (!scrubbed) {
        LOG_WARN("History credential scrub skipped: {}", scrubbed.error().to_string());
        return;
    }
    LOG_INFO("Redacted credentials from {} history rows", *scrubbed);
    (void)persistence::set_setting(db, persistence::kHistoryRedactedFlag, "true");
}

// The shared client; when it cannot be built, once more without any proxy
// (neither a configured one nor the system's), so that a broken proxy
// setting of the machine does not end the program.
http_client::HttpClient default_http_client(const ShellContext& context) {
    auto client = context.build_http_client(models::default_request_config(), http_client::SystemProxy::Use);
    if (!client) {
        models::RequestConfig direct = models::default_request_config();
        direct.proxy.reset();
        direct.proxy_url.reset();
        client = context.build_http_client(direct, http_client::SystemProxy::Ignore);
    }
    if (!client) {
        std::fputs("initialize default HTTP client\n", stderr);
        std::abort();
    }
    return std::move(*client);
}

}  // namespace

AppState boot_app(const ShellContext& context) {
    AppState state;
    state.executor = context.executor;
    state.secrets = context.secrets;
    state.pool = context.pool;
    state.browser = context.browser ? context.browser : data::oauth2::default_browser_launcher();
    services::SecretStore& secrets = *state.secrets;
    // A new run: background credential-store work goes on until it closes.
    services::set_credential_work_ending(false);

    // 1-3: the database file, or the in-memory fallback with its notice.
    auto opened = persistence::open_app_database_at(context.database_path());
    state.db = std::move(opened.db);
    if (auto cached = persistence::use_large_read_cache(state.db); !cached)
        LOG_WARN("Failed to enlarge the database read cache: {}", cached.error().to_string());
    if (opened.path) {
        auto again = context.database_path();
        if (again) state.db_path = std::move(*again);
    }
    if (!state.db_path) notify_error(state.notifications, std::string(persistence::kMemoryFallbackNotice));
    const persistence::Database& db = state.db;

    // 4: the one-time credential migrations.
    const auto migrations = services::run_credential_migrations(db, secrets);
    services::log_migration_results(migrations);
    if (!migrations.auth) notify_warning(state.notifications, migrations.auth.error().to_string());

    // 5: environments, secret values restored.
    if (auto envs = persistence::list_environments(db)) {
        state.environments = std::move(*envs);
        for (auto& env : state.environments) services::restore_environment_secret_variables(secrets, env);
    } else {
        LOG_ERROR("Failed to load environments: {}", envs.error().to_string());
    }

    // 6: the one-time history scrub.
    scrub_history_once(db);

    // 7: the newest history entries.
    if (auto history = persistence::list_history_summaries(db, "", "", kHistoryListLimit)) {
        state.history_panel.rows = std::move(*history);
    } else {
        LOG_ERROR("Failed to load history: {}", history.error().to_string());
    }

    // 8: collections.
    std::vector<models::Collection> collections;
    if (auto list = persistence::list_collections(db)) {
        collections = std::move(*list);
        for (auto& c : collections) services::restore_collection_secret_variables(secrets, c);
    } else {
        LOG_ERROR("Failed to load collections: {}", list.error().to_string());
    }
    set_collections_view_list(state.collections_view, collections);
    if (auto counts = persistence::count_collection_requests(db))
        set_stored_request_counts(state.collections_view, *counts);

    // 9: mock servers.
    std::vector<models::MockServerConfig> servers;
    if (auto list = persistence::list_mock_servers(db)) servers = std::move(*list);
    else LOG_WARN("Failed to load mock servers: {}", list.error().to_string());

    // 10: the theme; only "light" is light.
    state.dark_mode = persistence::get_setting(db, "theme") != std::optional<std::string>("light");

    // 11: the global network settings, proxy secrets restored (a store
    // that cannot be read leaves them as they are).
    state.global_config = persistence::load_global_config(db);
    state.global_proxy_password_lost =
        services::restore_global_proxy_credentials(db, secrets, state.global_config.request_config).password_lost;

    // 12: sessions.
    std::vector<persistence::Session> sessions;
    if (auto list = persistence::list_sessions(db)) sessions = std::move(*list);
    else LOG_WARN("Failed to load sessions: {}", list.error().to_string());

    // 13-14: AI provider configurations (any failure: none) and the assistant.
    state.ai = ai::make_assistant_state(persistence::load_ai_provider_configs(db));

    // 15: the first request tab.
    RequestTab first = default_request_tab();
    first.config = state.global_config.request_config;
    first.sessions = sessions;
    state.tabs.push_back(std::move(first));

    // 16: the GraphQL example.
    state.graphql_tab = default_graphql_tab(state.global_config.request_config);

    // 17: the settings form and the AI button; only "false" hides it.
    state.show_ai_button = persistence::get_setting(db, "show_ai_button") != std::optional<std::string>("false");
    fill_settings_form(state.settings_form, state.global_config);
    state.settings_form.show_ai_button = state.show_ai_button;

    // 18: the shared HTTP client.
    state.http_client = default_http_client(context);

    // 19: the cookie jar.
    if (auto jar = load_cookie_jar(db)) {
        state.cookie_jar = cookie::make_shared_jar(std::move(*jar));
    } else {
        LOG_WARN("Failed to load cookies from SQLite: {}", jar.error().to_string());
    }

    // 20-21: the environments page, the history panel, the mock server page.
    state.environment_editor = new_environment_editor(state.environments);
    state.mock_servers.rows = mock_server_rows(servers);

    sync_request_tab_cookies(state);
    return state;
}

}  // namespace corvane_client::ui::app
