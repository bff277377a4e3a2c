#include "ui/app/features.hpp"

#include "common/overloaded.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "cookie/cookie.hpp"

namespace corvane_client::ui::app {

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

void set_collections_view_list(CollectionTreeState& view, const std::vector<persistence::Collection>& collections) {
    view.collections = collections;
    view.expanded.resize(collections.size(), false);
}

std::vector<persistence::Collection> empty_collections_after_error(const AppError& error) {
    LOG_ERROR("Failed to refresh collections: {}", error.to_string());
    return {};
}

void history_list_prepend(HistoryPanelState& panel, const persistence::HistoryEntry& entry) {
    persistence::HistorySummary row;
    row.id = entry.id;
    row.method = entry.method;
    row.url = entry.url;
    row.status = entry.status;
    row.duration_ms = entry.duration_ms;
    row.timestamp = entry.timestamp;
    panel.rows.insert(panel.rows.begin(), std::move(row));
    if (panel.rows.size() > kHistoryListLimit) panel.rows.resize(kHistoryListLimit);
}

void merge_env_file_pairs(EnvironmentEditorState& editor, const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [name, value] : pairs) {
        auto it = std::find_if(editor.variables.rows.begin(), editor.variables.rows.end(),
                               [&](const models::KeyValueEditorRow& r) { return r.key == name; });
        if (it != editor.variables.rows.end()) {
            it->value = value;
        } else {
            editor.variables.rows.push_back(models::KeyValueEditorRow{name, value, editor.variables.next_id++, false});
        }
    }
}

void fill_settings_form(SettingsForm& form, const models::GlobalConfig& config, bool dark_mode) {
    const auto& c = config.request_config;
    form.timeout = std::to_string(c.timeout.secs);
    form.follow_redirects = c.redirect_policy.kind != models::RedirectPolicy::Kind::NoFollow;
    form.max_redirects = std::to_string(c.max_redirects);
    form.retry_count = std::to_string(c.retry.max_retries);
    form.backoff = std::to_string(c.retry.backoff_ms);
    form.proxy_url = c.proxy ? c.proxy->url : c.proxy_url.value_or("");
    form.proxy_username = c.proxy && c.proxy->auth ? c.proxy->auth->username : "";
    form.proxy_password = c.proxy && c.proxy->auth ? c.proxy->auth->password : "";
    form.verify_tls = c.tls.verify_ssl;
    form.cookie_store = c.cookie_store;
    form.ca_cert_path = c.tls.ca_cert_path.value_or("");
    form.client_cert_path = c.tls.client_cert_path.value_or("");
    form.client_key_path = c.tls.client_key_path.value_or("");
    form.user_agent = c.user_agent;
    form.max_body_size_mb = std::to_string(config.max_body_size / (1024 * 1024));
    form.dark_mode = dark_mode;
}

std::optional<CookieManagerAction> update_cookie_manager(CookieManagerState& state, CookieManagerMessage message) {
    using M = CookieManagerMessage;
    using A = CookieManagerAction;
    return std::visit(
        Overloaded{
            [&](M::SelectDomain& m) -> std::optional<A> {
                state.selected_domain = std::move(m.domain);
                return std::nullopt;
            },
            [&](M::SearchChanged& m) -> std::optional<A> {
                state.search = std::move(m.text);
                return std::nullopt;
            },
            [&](M::DeleteCookie& m) -> std::optional<A> {
                return A{A::Delete{std::move(m.domain), std::move(m.name), std::move(m.path)}};
            },
            [&](M::ClearDomain& m) -> std::optional<A> { return A{A::ClearDomain{std::move(m.domain)}}; },
            [&](M::ClearAll&) -> std::optional<A> { return A{A::ClearAll{}}; },
            [&](M::StartEdit& m) -> std::optional<A> {
                state.edit_text.clear();
                for (const auto& row : state.cookies)
                    if (row.name == m.name && row.path == m.path) state.edit_text = row.value;
                state.editing = CookieManagerState::EditTarget{std::move(m.domain), std::move(m.name), std::move(m.path)};
                return std::nullopt;
            },
            [&](M::EditTextChanged& m) -> std::optional<A> {
                state.edit_text = std::move(m.text);
                return std::nullopt;
            },
            [&](M::SaveEdit&) -> std::optional<A> {
                if (!state.editing) return std::nullopt;
                auto target = std::move(*state.editing);
                state.editing.reset();
                return A{A::SaveEdit{std::move(target.domain), std::move(target.name), std::move(target.path),
                                     std::exchange(state.edit_text, {})}};
            },
            [&](M::CancelEdit&) -> std::optional<A> {
                state.editing.reset();
                state.edit_text.clear();
                return std::nullopt;
            },
            [&](M::Import&) -> std::optional<A> { return A{A::Import{}}; },
            [&](M::Refresh&) -> std::optional<A> { return std::nullopt; },
            [&](M::Export&) -> std::optional<A> { return A{A::Export{}}; },
        },
        message.value);
}

void refresh_cookie_manager(CookieManagerState& state, const cookie::CookieJar& jar) {
    state.domains = cookie::cookie_jar_domains(jar);
    state.cookies.clear();
    if (!state.selected_domain) return;
    for (const auto& c : cookie::cookie_jar_domain_cookies(jar, *state.selected_domain))
        state.cookies.push_back(CookieManagerRow{c.name, c.value, c.path});
}

GraphQLViewState graphql_example(const models::RequestConfig& config) {
    GraphQLViewState g;
    g.endpoint = "https://countries.trevorblades.com/";
    g.query.set_text(std::string(kGraphqlExampleQuery));
    g.config = config;
    return g;
}

std::vector<MockServerRow> mock_server_rows(const std::vector<models::MockServerConfig>& servers) {
    std::vector<MockServerRow> rows;
    rows.reserve(servers.size());
    for (const auto& s : servers) rows.push_back(MockServerRow{s});
    return rows;
}

AiPanelState ai_panel_with(std::vector<persistence::AiProviderConfig> providers) {
    AiPanelState panel;
    panel.providers = std::move(providers);
    if (!panel.providers.empty()) {
        panel.selected_provider = 0;
        for (std::size_t i = 0; i < panel.providers.size(); ++i) {
            if (panel.providers[i].is_default) {
                panel.selected_provider = i;
                break;
            }
        }
    }
    return panel;
}

}  // namespace corvane_client::ui::app
