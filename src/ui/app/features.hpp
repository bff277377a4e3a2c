// The states and messages of the window's features: the records of the
// collections tree, the history panel, the environments and settings pages,
// the cookie manager and the collection runner (their own modules), and
// small records for GraphQL (around the GraphQL client's answer,
// schema and subscription records) and the mock server page holding what
// the shell itself fills or reads, until their features grow them; the
// assistant's records are the assistant core's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ai/assistant_state.hpp"
#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/mock_server.hpp"
#include "models/request_config.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_history.hpp"
#include "protocols/graphql_tab.hpp"
#include "services/collection_runner.hpp"
#include "ui/collection_tree.hpp"
#include "ui/cookie_manager.hpp"
#include "ui/editor.hpp"
#include "ui/environment_editor.hpp"
#include "ui/history_panel.hpp"
#include "ui/settings_form.hpp"

namespace corvane_client::ui::app {

// ---- collections sidebar -------------------------------------------------------------

using ui::CollectionMessage;
using ui::CollectionTreeState;
using ui::set_collections_view_list;

// Logs "Failed to refresh collections: {}" and gives the empty list.
std::vector<models::Collection> empty_collections_after_error(const AppError& error);

// ---- history sidebar ---------------------------------------------------------------------

using ui::history_list_prepend;
using ui::HistoryMessage;
using ui::HistoryPanelState;
using ui::kHistoryListLimit;

// ---- environments page ---------------------------------------------------------------------

using ui::EnvironmentEditorState;
using ui::EnvironmentMessage;

// ---- settings page ------------------------------------------------------------------------------

using ui::fill_settings_form;
using ui::SettingsForm;
using ui::SettingsMessage;

// ---- cookie manager ------------------------------------------------------------------------------

using ui::CookieKey;
using ui::CookieManagerAction;
using ui::CookieManagerMessage;
using ui::CookieManagerState;
using ui::refresh_cookie_manager;
using ui::update_cookie_manager;

// ---- collection runner ---------------------------------------------------------------------------------

using services::CollectionRunnerMessage;
using services::CollectionRunnerSlot;

// What a started run needs, prepared on the main thread: the requests with
// their drafts (or why one could not be prepared), the variables, the
// settings the panel edits and the body limit. The run itself is the
// runner subscription of this run id.
struct CollectionRunJob {
    std::uint64_t run_id = 0;
    std::vector<persistence::CollectionRequest> requests;
    std::vector<services::PreparedRunRequest> prepared;
    models::VariableContext variables;
    services::SharedRunSettings settings;
    std::uint64_t max_body_size = 0;
};
using services::CollectionRunState;

// ---- GraphQL ----------------------------------------------------------------------------------------------

inline constexpr std::string_view kGraphqlExampleQuery = "{\n  countries {\n    code\n    name\n    emoji\n  }\n}";

struct GraphQLViewState {
    std::string endpoint;
    EditorContent query;
    EditorContent variables;
    models::KeyValueEditor headers = models::new_kv_editor("Add Header");
    models::RequestConfig config;
    models::Auth auth;
    // The last answer, the schema and the subscription: the GraphQL
    // client's own records.
    protocols::graphql::GraphQLResponseView response;
    protocols::graphql::GraphQLSchemaView schema;
    protocols::graphql::GraphQLSubscriptionView subscription;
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

// The assistant's state and messages are the assistant core's.
using ai::AiAssistantState;
using ai::AiMessage;

}  // namespace corvane_client::ui::app
