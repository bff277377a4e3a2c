// The states and messages of the window's features whose views and
// handlers come with their own work: collections, history, environments,
// settings, the cookie manager, the collection runner, GraphQL, the mock
// server page and the AI assistant. Each is a small record holding what
// the shell itself fills or reads; the features grow them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/mock_server.hpp"
#include "models/request_config.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_history.hpp"
#include "ui/editor.hpp"

namespace corvane_client::cookie {
struct CookieJar;
}

namespace corvane_client::ui::app {

// ---- collections sidebar -------------------------------------------------------------

struct CollectionTreeState {
    std::vector<persistence::Collection> collections;
    std::vector<bool> expanded;  // one per collection
    std::optional<std::int32_t> selected_request;
    std::vector<persistence::CollectionFolder> folders;
    std::vector<persistence::CollectionRequest> requests;
};

// Copies of the collections; new entries collapsed.
void set_collections_view_list(CollectionTreeState& view, const std::vector<persistence::Collection>& collections);
// Logs "Failed to refresh collections: {}" and gives the empty list.
std::vector<persistence::Collection> empty_collections_after_error(const AppError& error);

struct CollectionMessage {
    struct Save {};
    struct OpenCollectionFile {};
    struct ImportOpenApi {};
    struct ImportHar {};
    std::variant<Save, OpenCollectionFile, ImportOpenApi, ImportHar> value;
};

// ---- history sidebar ---------------------------------------------------------------------

inline constexpr std::size_t kHistoryListLimit = 200;

struct HistoryPanelState {
    std::vector<persistence::HistorySummary> rows;
    std::string search;
    std::string method_filter;
    std::optional<std::int32_t> selected;
};

// The entry first, at most 200 rows kept.
void history_list_prepend(HistoryPanelState& panel, const persistence::HistoryEntry& entry);

struct HistoryMessage {
    struct SearchChanged { std::string text; };
    struct Open { std::int32_t id = 0; };
    struct Delete { std::int32_t id = 0; };
    std::variant<SearchChanged, Open, Delete> value;
};

// ---- environments page ---------------------------------------------------------------------

struct EnvironmentEditorState {
    std::vector<persistence::Environment> environments;
    std::optional<std::int32_t> selected;
    std::string name;
    models::KeyValueEditor variables = models::new_kv_editor("Add Variable");
};

// Each pair sets the value of the row with that name or is appended as a
// new, non-secret row.
void merge_env_file_pairs(EnvironmentEditorState& editor, const std::vector<std::pair<std::string, std::string>>& pairs);

struct EnvironmentMessage {
    struct CloseEnvironmentsPage {};
    struct NameChanged { std::string text; };
    std::variant<CloseEnvironmentsPage, NameChanged> value;
};

// ---- settings page ------------------------------------------------------------------------------

struct SettingsForm {
    std::string timeout;
    bool follow_redirects = true;
    std::string max_redirects;
    std::string retry_count;
    std::string backoff;
    std::string proxy_url;
    std::string proxy_username;
    std::string proxy_password;
    bool verify_tls = true;
    bool cookie_store = true;
    std::string ca_cert_path;
    std::string client_cert_path;
    std::string client_key_path;
    std::string user_agent;
    std::string max_body_size_mb;
    bool dark_mode = true;
    bool show_ai_button = true;
};

void fill_settings_form(SettingsForm& form, const models::GlobalConfig& config, bool dark_mode);

struct SettingsMessage {
    struct Back {};
    struct ResetDefaults {};
    struct Save {};
    std::variant<Back, ResetDefaults, Save> value;
};

// ---- cookie manager ------------------------------------------------------------------------------

struct CookieManagerRow {
    std::string name;
    std::string value;
    std::string path;
};

struct CookieManagerState {
    std::vector<std::pair<std::string, std::size_t>> domains;  // with their cookie counts
    std::optional<std::string> selected_domain;
    std::vector<CookieManagerRow> cookies;  // of the selected domain
    std::string search;
    struct EditTarget {
        std::string domain, name, path;
    };
    std::optional<EditTarget> editing;
    std::string edit_text;
};

struct CookieManagerMessage {
    struct SelectDomain { std::string domain; };
    struct SearchChanged { std::string text; };
    struct DeleteCookie { std::string domain, name, path; };
    struct ClearDomain { std::string domain; };
    struct ClearAll {};
    struct StartEdit { std::string domain, name, path; };
    struct EditTextChanged { std::string text; };
    struct SaveEdit {};
    struct CancelEdit {};
    struct Import {};
    struct Refresh {};
    struct Export {};
    std::variant<SelectDomain, SearchChanged, DeleteCookie, ClearDomain, ClearAll, StartEdit, EditTextChanged, SaveEdit,
                 CancelEdit, Import, Refresh, Export>
        value;
};

// What a cookie-manager message asks of the jar.
struct CookieManagerAction {
    struct Delete { std::string domain, name, path; };
    struct ClearDomain { std::string domain; };
    struct ClearAll {};
    struct SaveEdit { std::string domain, name, path, value; };
    struct Import {};
    struct Export {};
    std::variant<Delete, ClearDomain, ClearAll, SaveEdit, Import, Export> value;
};

std::optional<CookieManagerAction> update_cookie_manager(CookieManagerState& state, CookieManagerMessage message);
// Rebuilds the domain rows (and the selected domain's cookies) from the jar.
void refresh_cookie_manager(CookieManagerState& state, const cookie::CookieJar& jar);

// ---- collection runner ---------------------------------------------------------------------------------

struct CollectionRunState {
    std::string collection_name;
    std::size_t current_index = 0;
    std::size_t total = 0;
    bool running = false;
};

struct CollectionRunnerMessage {
    struct SetDelay { std::string text; };
    struct SetStopOnFailure { bool on = false; };
    struct Stop {};
    struct Close {};
    std::variant<SetDelay, SetStopOnFailure, Stop, Close> value;
};

// ---- GraphQL ----------------------------------------------------------------------------------------------

inline constexpr std::string_view kGraphqlExampleQuery = "{\n  countries {\n    code\n    name\n    emoji\n  }\n}";

struct GraphQLViewState {
    std::string endpoint;
    EditorContent query;
    EditorContent variables;
    models::KeyValueEditor headers = models::new_kv_editor("Add Header");
    models::RequestConfig config;
    models::Auth auth;
};

// The example endpoint and query, with these network settings.
GraphQLViewState graphql_example(const models::RequestConfig& config);

struct GraphQLMessage {
    struct EndpointChanged { std::string text; };
    struct ExecuteQuery {};
    std::variant<EndpointChanged, ExecuteQuery> value;
};

// ---- mock servers page -------------------------------------------------------------------------------------

struct MockServerRow {
    models::MockServerConfig config;
};

struct MockServersPage {
    std::vector<MockServerRow> rows;
    std::optional<std::int32_t> selected;
    std::string new_server_name;
};

// One row per stored server.
std::vector<MockServerRow> mock_server_rows(const std::vector<models::MockServerConfig>& servers);

struct MockServerMessage {
    struct NewServerNameChanged { std::string text; };
    struct Start { std::int32_t server_id = 0; };
    struct Stop { std::int32_t server_id = 0; };
    std::variant<NewServerNameChanged, Start, Stop> value;
};

// ---- AI assistant ---------------------------------------------------------------------------------------------

inline constexpr std::string_view kAiModelChoices[] = {
    "gpt-4.1-mini", "gpt-6.1-sol", "gpt-6-astra", "gpt-6-sol", "gpt-6-luna", "gpt-5.6-sol", "gpt-5.6-terra",
    "gpt-5.6-luna", "gpt-5.4",     "gpt-5.2",     "gpt-4.1",   "gpt-4o",     "gpt-4o-mini"};

struct AiProviderForm {
    std::string name = "OpenAI";
    std::string base_url = "https://api.openai.com/v1";
    std::string model = "gpt-4.1-mini";
    std::string max_tokens = "8192";
    std::string temperature = "0.7";
};

struct AiPanelState {
    std::vector<persistence::AiProviderConfig> providers;
    std::optional<std::size_t> selected_provider;
    AiProviderForm form;
    std::vector<std::string> models{std::begin(kAiModelChoices), std::end(kAiModelChoices)};
    std::string mock_record_count = "5";
    std::vector<std::pair<std::string, std::string>> chat;  // role, text
    bool request_running = false;
};

// The provider list with the first default selected (0 when none is).
AiPanelState ai_panel_with(std::vector<persistence::AiProviderConfig> providers);

struct AiMessage {
    struct SendChat {};
    struct StreamDelta { std::string text; };
    struct StreamUsage { std::uint64_t input_tokens = 0, output_tokens = 0; };
    struct StreamError { std::string text; };
    struct StreamFinished {};
    std::variant<SendChat, StreamDelta, StreamUsage, StreamError, StreamFinished> value;
    // Finished and error end the answer's stream.
    bool ends_stream() const {
        return std::holds_alternative<StreamError>(value) || std::holds_alternative<StreamFinished>(value);
    }
};

}  // namespace corvane_client::ui::app
