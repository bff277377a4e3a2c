// The states and messages of the window's features: the records of the
// collections tree, the environments and settings pages, the cookie
// manager and the collection runner (their own modules), and small records
// for the history panel and the mock server page holding what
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
#include "services/collection_runner.hpp"
#include "ui/app/graphql_tab.hpp"
#include "ui/collection_tree.hpp"
#include "ui/cookie_manager.hpp"
#include "ui/editor.hpp"
#include "ui/environment_editor.hpp"
#include "ui/settings_form.hpp"

namespace corvane_client::ui::app {

// ---- collections sidebar -------------------------------------------------------------

using ui::CollectionMessage;
using ui::CollectionTreeState;
using ui::set_collections_view_list;

// Logs "Failed to refresh collections: {}" and gives the empty list.
std::vector<models::Collection> empty_collections_after_error(const AppError& error);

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
using services::CollectionRunState;

// ---- GraphQL ----------------------------------------------------------------------------------------------

// The tab's state and messages are in ui/app/graphql_tab.hpp.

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
