// The feature handlers that `update` hands messages to, one per feature;
// each feature's module is a folder beside this file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers {

// ---- request tabs ---------------------------------------------------------------------------------

// The messages that need the application state or background work (sends,
// sessions, OAuth 2.0); the others go to `update_request_view`.
AppTask handle_http_request_message(AppState& state, std::size_t index, TabMessage message);
// The messages that change only the tab.
void update_request_view(RequestTab& tab, TabMessage message);

// ---- OAuth 2.0 of request tabs and of the GraphQL view ----------------------------------------------

AppTask start_oauth2_authorization(AppState& state, std::size_t index);
AppTask handle_oauth2_redirect_result(AppState& state, std::size_t index, std::uint64_t flow_id,
                                      OAuth2RedirectResult result, std::optional<std::string> verifier);
AppTask apply_oauth2_token_result(AppState& state, std::size_t index, OAuth2TokenResult result);
AppTask start_oauth2_refresh(AppState& state, std::size_t index);
AppTask start_device_authorization(AppState& state, std::size_t index);
AppTask apply_device_authorization(AppState& state, std::size_t index, DeviceAuthorizationResult result);
AppTask apply_device_token_poll(AppState& state, std::size_t index, DeviceTokenPollResult result);
AppTask set_device_auto_polling(AppState& state, std::size_t index, bool on);
// Cancels the tab's authorizations waiting for the browser (the Auth tab's Cancel).
AppTask cancel_oauth2_authorization(AppState& state, std::size_t index);

AppTask start_graphql_oauth2_authorization(AppState& state);
AppTask handle_graphql_oauth2_redirect_result(AppState& state, OAuth2RedirectResult result,
                                              std::optional<std::string> verifier);
AppTask apply_graphql_oauth2_token_result(AppState& state, OAuth2TokenResult result);
AppTask start_graphql_oauth2_refresh(AppState& state);
AppTask start_graphql_device_authorization(AppState& state);
AppTask apply_graphql_device_authorization(AppState& state, DeviceAuthorizationResult result);
AppTask apply_graphql_device_token_poll(AppState& state, DeviceTokenPollResult result);
AppTask set_graphql_device_auto_polling(AppState& state, bool on);

// ---- the other features -------------------------------------------------------------------------------

AppTask handle_collection_message(AppState& state, CollectionMessage message);
AppTask handle_graphql_message(AppState& state, GraphQLMessage message);
// A subscription event as the tab's message, marked with the generation of
// the subscription it came from.
GraphQLMessage graphql_subscription_message(protocols::graphql::GraphQLSubscriptionEvent event,
                                            std::uint64_t generation);
AppTask handle_ai_message(AppState& state, AiMessage message);
// Message 50: the assistant's message, or one of the panel's own actions.
AppTask handle_ai_panel_message(AppState& state, Ai message);
// A draft the user accepted from an answer or from mock data, as a new
// active request tab (nothing is sent).
AppTask open_generated_request(AppState& state, const corvane_client::ai::GeneratedRequestDraft& draft);
// "Explain with AI" of a request tab: the tab becomes the active one and
// the assistant's chat shows its context with the explain question ready.
AppTask explain_tab_with_ai(AppState& state, std::size_t index);
// What the assistant's context capture reads: the active tab, the active
// environment and the collections.
corvane_client::ai::AiContextInput ai_context_input(const AppState& state);

// ---- history (history_handler.cpp) -----------------------------------------------------------

AppTask handle_history_message(AppState& state, HistoryMessage message);
// The list for the panel's search text and method filter, up to 500 rows
// (empty, with the error logged, when the query fails).
AppTask reload_history_list(AppState& state);
// The stored request of an entry into the active tab (URL, method, headers
// without redacted values, parameters, body, form and multipart rows, auth
// unless redacted), or into a new tab when none is active; a warning when
// credentials had been redacted. Nothing for a missing row.
void restore_history_into_tab(AppState& state, std::int32_t id);
// The save dialog (HAR, JSON or CSV) and the file; ends in HistoryExported.
// The save dialogs of the history's and an environment's export; a file of
// the window's database at `database` is refused with an error toast.
AppTask export_history_task(std::vector<persistence::HistoryEntry> entries, std::optional<std::filesystem::path> database);

// ---- environments (environment_handler.cpp) ----------------------------------------------------

AppTask handle_environment_message(AppState& state, EnvironmentMessage message);
// The open dialog for a dotenv file (EnvFileLoaded) and the save dialog for
// the export text, written readable by its owner only (EnvFileExported).
AppTask pick_env_import_file_task();
AppTask pick_env_export_file_task(std::string name, std::string text, std::optional<std::filesystem::path> database);

// ---- settings (settings_handler.cpp) ------------------------------------------------------------

AppTask handle_settings_message(AppState& state, SettingsMessage message);
// Deletes the OAuth 2.0 fields of every key; ends in KeychainCleared with
// the number of keys, or the first failure once every key was tried.
AppTask delete_oauth2_secrets_task(std::vector<std::string> keys, std::shared_ptr<services::SecretStore> secrets);

// ---- collection runner (runner_handler.cpp) -----------------------------------------------------

AppTask handle_runner_message(AppState& state, CollectionRunnerMessage message);
// ---- WebSocket and mock servers ------------------------------------------------------------------------

AppTask handle_websocket_message(AppState& state, app::WebSocketMessage message);
AppTask handle_websocket_events(AppState& state, std::uint64_t connection_number, app::WsEventBatch events);
AppTask mark_websocket_connected(AppState& state, app::WsConnectionParts parts);
AppTask handle_mock_server_message(AppState& state, MockServerMessage message);

}  // namespace corvane_client::ui::handlers
