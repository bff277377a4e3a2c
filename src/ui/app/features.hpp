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
#include "common/out_of_line.hpp"
#include "common/result.hpp"
#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/mock_server_config.hpp"
#include "models/request_config.hpp"
#include "ui/app/mock_server_forms.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_history.hpp"
#include "services/collection_runner.hpp"
#include "ui/app/graphql_tab.hpp"
#include "ui/app/collection_tree.hpp"
#include "ui/app/cookie_manager.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/app/environment_editor.hpp"
#include "ui/app/history_panel.hpp"
#include "ui/app/settings_form.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// ---- collections sidebar -------------------------------------------------------------

// Logs "Failed to refresh collections: {}" and gives the empty list.
std::vector<models::Collection> empty_collections_after_error(const AppError& error);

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

// The tab's state and messages are in ui/app/graphql_tab.hpp.

// ---- mock servers page -------------------------------------------------------------------------------------

struct MockServerRow {
    models::MockServerConfig config;
};

// The endpoint being created or edited: the form's texts and the body
// editor's content (the form's own `body` is filled from it on save).
struct MockEndpointEditorState {
    MockEndpointEditor form;
    EditorContent body;
};

struct MockServersPage {
    std::vector<MockServerRow> rows;  // every stored server, by id
    std::optional<std::int32_t> selected;
    std::string new_server_name;
    bool show_new_server_form = false;
    std::optional<MockEndpointEditorState> endpoint_editor;
    std::string endpoint_search;
    std::string ai_description;
    // The request id of the AI mock body awaited, if any.
    std::optional<std::uint64_t> ai_request;
    bool ai_generating = false;
};

// One row per stored server.
std::vector<MockServerRow> mock_server_rows(const std::vector<models::MockServerConfig>& servers);

struct MockServerMessage {
    struct CreateServer { std::string name; };
    struct NewServerNameChanged { std::string text; };
    struct SelectServer { std::optional<std::int32_t> server_id; };
    struct DeleteServer { std::int32_t server_id = 0; };
    struct StartServer { std::int32_t server_id = 0; };
    struct StopServer { std::int32_t server_id = 0; };
    struct ToggleNewServerForm {};
    struct AddEndpoint { std::int32_t server_id = 0; };
    struct EditEndpoint { std::int32_t endpoint_id = 0; };
    struct EndpointMethodChanged { std::string text; };
    struct EndpointPathChanged { std::string text; };
    struct EndpointStatusChanged { std::string text; };
    struct EndpointBodyEdited { EditorAction action; };
    struct EndpointDelayChanged { std::string text; };
    struct EndpointHeaders { models::KeyValueEditorMessage message; };
    struct SaveEndpoint {};
    struct CancelEndpointEdit {};
    struct DeleteEndpoint { std::int32_t endpoint_id = 0; std::int32_t server_id = 0; };
    struct EndpointSearchChanged { std::string text; };
    struct ClearRequestLog {};
    struct AiDescriptionChanged { std::string text; };
    struct GenerateAiMock { std::string description; };
    // The body text, or the error to show.
    struct AiMockGenerated { std::uint64_t request_id = 0; Result<std::string, std::string> result; };
    using Value = std::variant<CreateServer, NewServerNameChanged, SelectServer, DeleteServer, StartServer, StopServer,
                               ToggleNewServerForm, AddEndpoint, EditEndpoint, EndpointMethodChanged,
                               EndpointPathChanged, EndpointStatusChanged, EndpointBodyEdited, EndpointDelayChanged,
                               EndpointHeaders, SaveEndpoint, CancelEndpointEdit, DeleteEndpoint, EndpointSearchChanged,
                               ClearRequestLog, AiDescriptionChanged, GenerateAiMock, AiMockGenerated>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(MockServerMessage);
    CORVANE_DECLARE_COPY_MEMBERS(MockServerMessage);  // defined in features.cpp
};

// ---- AI assistant ---------------------------------------------------------------------------------------------

// The assistant's state and messages are the assistant core's.
using ai::AiAssistantState;
using ai::AiMessage;

}  // namespace corvane_client::ui::app
