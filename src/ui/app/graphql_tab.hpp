// The window's one GraphQL tab: its state (the request as edited, the last
// answer with the editors that show it, the schema, the subscription and
// the view's selections), its 52 messages, and `update_graphql_view`, which
// applies a message to the tab alone. The handler (`handle_graphql_message`)
// acts on the sends, saves, subscriptions and OAuth 2.0 variants and passes
// the others here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/request_config.hpp"
#include "protocols/graphql_draft.hpp"
#include "protocols/graphql_http.hpp"
#include "protocols/graphql_schema.hpp"
#include "services/saved_request.hpp"
#include "ui/app/graphql_tab_parts.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/app/namespaces.hpp"
#include "common/out_of_line.hpp"

namespace corvane_client::ui::app {

struct AuthEdit;  // ui/app/state.hpp

inline constexpr std::string_view kGraphqlExampleEndpoint = "https://countries.trevorblades.com/";
inline constexpr std::string_view kGraphqlExampleQuery = "{\n  countries {\n    code\n    name\n    emoji\n  }\n}";

// The result of the last query check: valid, or the check's error.
struct GraphQLValidation {
    std::optional<AppError> error;
};

// Highlighters the view made for the tab, kept so that the renderer sees
// the same object while neither the text nor the colours change.
struct GraphQLHighlightCache {
    std::uint64_t revision = 0;
    std::uint8_t theme = 0;
    std::shared_ptr<const LineHighlighter> highlighter;
};

struct GraphQLTabState {
    // The request as edited.
    std::string endpoint;
    EditorContent query_editor;
    EditorContent variables_editor;
    std::string operation_name;
    models::KeyValueEditor headers = models::new_kv_editor("Add Header");
    models::RequestConfig config;
    models::Auth auth;
    // The auth's credentials that the store did not have when the saved
    // request was opened, and its name: sends refuse while one is unfilled.
    std::vector<services::MissingCredential> missing_credentials;
    std::string saved_request_name;

    // The last answer (its texts are those of the two response editors).
    GraphQLResponseView response;
    EditorContent response_editor;
    EditorContent preview_editor;
    std::optional<GraphQLValidation> validation;
    std::optional<std::string> save_status;
    std::vector<std::string> suggestions;

    // The schema and the subscription.
    GraphQLSchemaView schema;
    GraphQLSubscriptionView subscription;

    // View selections.
    std::uint8_t section = 0;       // views::testing::Query 0, Variables 1, Headers 2, Auth 3, Schema 4
    std::uint8_t response_tab = 0;  // Body 0, Headers 1
    bool wrap = false;
    bool show_response_on_schema = false;
    bool save_menu_open = false;
    // A save to a collection runs (its row and its auth secrets are being
    // written): "Save to Collection" is off meanwhile.
    bool saving_to_collection = false;
    std::uint8_t highlight_theme = 255;  // 255: follow the appearance
    bool reveal_bearer_token = false;
    bool reveal_api_key_value = false;

    mutable GraphQLHighlightCache response_highlight;
};

inline constexpr std::uint8_t kGraphQLSchemaSection = 4;

// The example tab: the public demo endpoint and query, these network
// settings.
GraphQLTabState default_graphql_tab(const models::RequestConfig& config);

// The request as the tab holds it, for building what is sent: the texts of
// the editors, the operation name, headers, settings and auth. Resolving
// placeholders in it never changes what the user typed.
protocols::graphql::GraphQLDraft snapshot_graphql_tab(const GraphQLTabState& tab);

// ---- messages -----------------------------------------------------------------------------

using GraphQLSaveResult = std::optional<AppError>;  // none: saved

struct GraphQLMessage {
    struct EndpointChanged { std::string text; };                                   // 0
    struct QueryEdited { EditorAction action; };                                    // 1
    struct VariablesEdited { EditorAction action; };                                // 2
    struct OperationNameChanged { std::string text; };                              // 3
    struct SectionSelected { std::uint8_t section = 0; };                           // 4
    struct ResponseTabSelected { std::uint8_t tab = 0; };                           // 5
    struct HeadersEdited { models::KeyValueEditorMessage message; };                // 6
    struct AuthTypeSelected { std::uint8_t kind = 0; };                             // 7
    struct AuthEdited { std::shared_ptr<const AuthEdit> edit; };                    // 8
    struct Execute {};                                                              // 9
    struct QueryStarted {};                                                         // 10
    // `texts`: what the tab shows of the answer, made off the main thread
    // (none: made when the message is applied).
    struct QueryCompleted {                                                         // 11
        protocols::graphql::GraphQLQueryOutcome outcome;
        std::shared_ptr<const GraphQLAnswerTexts> texts = {};
    };
    struct CopyResponse {};                                                         // 12
    struct CopyResponseHeaders {};                                                  // 13
    struct CopyResponseText {};                                                     // 14
    struct CopyQueryText {};                                                        // 15
    struct CopySelection {};                                                        // 16
    struct ResponseEditorAction { EditorAction action; };                           // 17
    struct ToggleWrap {};                                                           // 18
    struct ValidateQuery {};                                                        // 19
    struct QueryValidated { GraphQLValidation result; };                            // 20
    struct Introspect {};                                                           // 21
    struct IntrospectionCompleted {                                                 // 22
        std::shared_ptr<protocols::graphql::GraphQLIntrospectionOutcome> outcome;
    };
    struct SchemaSearchChanged { std::string text; };                               // 23
    struct SchemaTypeSelected { std::string name; };                                // 24
    struct InsertField { protocols::graphql::SchemaField field; };                  // 25
    struct ToggleResponse {};                                                       // 26
    struct SaveToHistory {};                                                        // 27
    struct SavedToHistory { GraphQLSaveResult result; };                            // 28
    struct SaveToCollection { std::optional<std::int32_t> folder_id; std::int32_t collection_id = 0; };  // 29
    struct SavedToCollection { GraphQLSaveResult result; };                         // 30
    struct ToggleSaveMenu {};                                                       // 31
    struct ApplySuggestion { std::string text; };                                   // 32
    struct TimeoutChanged { std::string text; };                                    // 33
    struct HighlightThemeSelected { std::uint8_t theme = 255; };                    // 34
    struct Prettify {};                                                             // 35
    struct ToggleBearerTokenReveal {};                                              // 36
    struct ToggleApiKeyReveal {};                                                   // 37
    struct StartOAuth2Authorization {};                                             // 38
    struct RefreshOAuth2Token {};                                                   // 39
    struct StartDeviceAuthorization {};                                             // 40
    struct CopyUserCode { std::string text; };                                      // 41
    struct CopyAccessToken { std::string text; };                                   // 42
    struct CopyRefreshToken { std::string text; };                                  // 43
    struct SetDeviceAutoPolling { bool on = false; };                               // 44
    struct Subscribe {};                                                            // 45
    struct Unsubscribe {};                                                          // 46
    // The subscription stream's messages carry the generation of the
    // subscription they came from; the handler drops those of a stopped or
    // replaced one.
    struct SubscriptionConnected { std::uint64_t generation = 0; };                 // 47
    struct SubscriptionDisconnected { std::string reason; std::uint64_t generation = 0; };  // 48
    struct SubscriptionEvent {                                                      // 49
        std::variant<protocols::graphql::GraphQLResponse, std::string> outcome;
        std::uint64_t generation = 0;
        std::shared_ptr<const GraphQLAnswerTexts> texts = {};  // as for QueryCompleted
    };
    struct SubscriptionDropped { std::uint64_t count = 0; std::uint64_t generation = 0; };  // 50
    struct SubscriptionError { std::string text; std::uint64_t generation = 0; };  // 51
    // A save to a collection written off the window's thread: the result
    // `SavedToCollection` shows (none: nothing was written, the failure is
    // logged) and whether the collections changed (a row or a collection
    // was written).
    struct CollectionSaveEnded { std::optional<GraphQLSaveResult> saved; bool changed = false; };  // 52

    using Value = std::variant<EndpointChanged, QueryEdited, VariablesEdited, OperationNameChanged, SectionSelected,
                 ResponseTabSelected, HeadersEdited, AuthTypeSelected, AuthEdited, Execute, QueryStarted,
                 QueryCompleted, CopyResponse, CopyResponseHeaders, CopyResponseText, CopyQueryText, CopySelection,
                 ResponseEditorAction, ToggleWrap, ValidateQuery, QueryValidated, Introspect, IntrospectionCompleted,
                 SchemaSearchChanged, SchemaTypeSelected, InsertField, ToggleResponse, SaveToHistory, SavedToHistory,
                 SaveToCollection, SavedToCollection, ToggleSaveMenu, ApplySuggestion, TimeoutChanged,
                 HighlightThemeSelected, Prettify, ToggleBearerTokenReveal, ToggleApiKeyReveal,
                 StartOAuth2Authorization, RefreshOAuth2Token, StartDeviceAuthorization, CopyUserCode,
                 CopyAccessToken, CopyRefreshToken, SetDeviceAutoPolling, Subscribe, Unsubscribe,
                 SubscriptionConnected, SubscriptionDisconnected, SubscriptionEvent, SubscriptionDropped,
                 SubscriptionError, CollectionSaveEnded>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(GraphQLMessage);
    CORVANE_DECLARE_VALUE_MEMBERS(GraphQLMessage);  // defined in graphql_tab.cpp
};

static_assert(std::variant_size_v<GraphQLMessage::Value> == 53);

// An auth edit as the GraphQL message carries it.
GraphQLMessage graphql_auth_edited(AuthEdit edit);

// ---- the view-state update -------------------------------------------------------------------

// What an update asks of the window beyond the tab: a text for the
// clipboard.
struct GraphQLViewEffects {
    std::optional<std::string> clipboard;
};

// Applies one message to the tab (the handler's own variants 9, 38, 39, 40
// and 44 change nothing).
GraphQLViewEffects update_graphql_view(GraphQLTabState& tab, GraphQLMessage message);

// Recomputes the completions from the query text and the schema (nothing
// without a schema).
void refresh_query_suggestions(GraphQLTabState& tab);

}  // namespace corvane_client::ui::app
