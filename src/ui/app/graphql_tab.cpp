/*
 * Applies GraphQL tab messages to the tab's state. update_graphql_view visits the message, changes
 * the tab in place and returns what is to go to the clipboard, while sending requests is left to
 * the handler. Response texts arrive in tab.response and are then moved into the response and
 * preview editors, so each sync must follow the call that fills the record. Inserting a schema
 * field converts the cursor's byte offset to line and column, lets field_insertion choose the
 * place, and converts back. snapshot_graphql_tab gathers the edited values into a draft.
 */
#include "ui/app/graphql_tab.hpp"

#include <chrono>
#include <limits>

#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "protocols/graphql_prettify.hpp"
#include "protocols/graphql_query_check.hpp"
#include "ui/app/state.hpp"

namespace corvane_client::ui::app {

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

namespace gql = protocols::graphql;

GraphQLTabState default_graphql_tab(const models::RequestConfig& config) {
    GraphQLTabState tab;
    tab.endpoint = std::string(kGraphqlExampleEndpoint);
    tab.query_editor.set_text(std::string(kGraphqlExampleQuery));
    tab.config = config;
    return tab;
}

// Query and variables are read from the editors, where the current text lives; header rows go in
// unfiltered, blank ones included.
gql::GraphQLDraft snapshot_graphql_tab(const GraphQLTabState& tab) {
    gql::GraphQLDraft d;
    d.endpoint = tab.endpoint;
    d.query = tab.query_editor.text();
    d.variables = tab.variables_editor.text();
    d.operation_name = tab.operation_name;
    d.headers = tab.headers.rows;
    d.config = tab.config;
    d.auth = tab.auth;
    return d;
}

CORVANE_DEFINE_VALUE_MEMBERS(GraphQLMessage);

// The edit sits behind a shared pointer to const, so copies of the message share one edit and
// cannot change it.
GraphQLMessage graphql_auth_edited(AuthEdit edit) {
    return GraphQLMessage{GraphQLMessage::AuthEdited{std::make_shared<const AuthEdit>(std::move(edit))}};
}

namespace {

// The response texts the core records hold go into the editors (once: the
// records do not keep a second copy).
void sync_response_editor(GraphQLTabState& tab) {
    // The exchange leaves the record's text empty, so a second call before new text arrives would
    // blank the editor.
    tab.response_editor.set_text(std::exchange(tab.response.response_text, {}));
}
void sync_preview_editor(GraphQLTabState& tab) {
    tab.preview_editor.set_text(std::exchange(tab.response.preview_text, {}));
}

// Line and column (code points) of a byte offset, and back.
std::pair<std::size_t, std::size_t> line_column_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    std::size_t line = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return {line, text::code_point_count(before.substr(line_start))};
}

std::size_t offset_of(std::string_view text, std::size_t line, std::size_t column) {
    std::size_t pos = 0;
    for (std::size_t l = 0; l < line && pos < text.size(); ++l) {
        const auto nl = text.find('\n', pos);
        // A line past the last one maps to the end of the text.
        if (nl == std::string_view::npos) return text.size();
        pos = nl + 1;
    }
    // On the last line find gives npos, and the huge count left after subtracting pos is cut by
    // substr to what remains.
    const std::string_view rest = text.substr(pos, text.find('\n', pos) - pos);
    return pos + text::first_code_points(rest, column).size();
}

void insert_field(GraphQLTabState& tab, const gql::SchemaField& field) {
    const gql::SchemaModel* schema = tab.schema.schema ? &*tab.schema.schema : nullptr;
    const std::string snippet = field_insert_snippet(schema, field);
    const std::string& query = tab.query_editor.text();
    // The place is worked out on the text before any change, as the line, column and byte offsets
    // below fit that text only.
    const auto [line, column] = line_column_of(query, tab.query_editor.cursor());
    auto insertion = field_insertion(query, line, column, snippet);
    if (insertion.replace_text) {
        tab.query_editor.set_text(std::move(*insertion.replace_text));
    } else {
        tab.query_editor.set_cursor(offset_of(query, insertion.line, insertion.column));
        tab.query_editor.paste(insertion.paste_text);
    }
    tab.validation.reset();
    tab.suggestions.clear();
    tab.section = 0;
}

// Copying a selection and moving in the response both ask here, so they act on the same editor.
bool shown_preview(const GraphQLTabState& tab) { return tab.response.preview_cut; }

}  // namespace

void refresh_query_suggestions(GraphQLTabState& tab) {
    if (!tab.schema.schema) return;
    tab.suggestions = query_suggestions(tab.query_editor.text(), *tab.schema.schema);
}

// The message is taken by value so that the handlers can move its texts into the tab. Handlers are
// listed by type with no catch-all, so a new message kind does not compile until it has one here.
GraphQLViewEffects update_graphql_view(GraphQLTabState& tab, GraphQLMessage message) {
    using M = GraphQLMessage;
    GraphQLViewEffects fx;
    // An empty text leaves fx untouched, so copying nothing does not replace what the clipboard
    // holds.
    auto copy_if_not_empty = [&](const std::string& text) {
        if (!text.empty()) fx.clipboard = text;
    };
    std::visit(
        Overloaded{
            [&](M::EndpointChanged& m) { tab.endpoint = std::move(m.text); },
            [&](M::QueryEdited& m) {
                tab.query_editor.perform(m.action);
                refresh_query_suggestions(tab);
            },
            [&](M::VariablesEdited& m) { tab.variables_editor.perform(m.action); },
            [&](M::OperationNameChanged& m) { tab.operation_name = std::move(m.text); },
            [&](M::SectionSelected& m) { tab.section = m.section; },
            [&](M::ResponseTabSelected& m) { tab.response_tab = m.tab; },
            [&](M::HeadersEdited& m) { models::update_kv_editor(tab.headers, std::move(m.message)); },
            [&](M::AuthTypeSelected& m) {
                // Choosing a type replaces the whole auth, so values typed for the former type are
                // gone. Kind 5 starts from new_oauth2_config instead of the empty form.
                if (m.kind == 5) tab.auth = models::Auth::OAuth2{new_oauth2_config()};
                else tab.auth = empty_auth_of_kind(m.kind);
            },
            [&](M::AuthEdited& m) {
                if (m.edit) apply_auth_edit(tab.auth, *m.edit);
            },
            [&](M::QueryStarted&) {
                // A query sent while the schema section is open brings its response into view
                // there.
                if (tab.section == kGraphQLSchemaSection) tab.show_response_on_schema = true;
                // The steady clock suits measuring elapsed time, as changes to the system time do
                // not move it.
                apply_query_started(tab.response, std::chrono::steady_clock::now());
                sync_response_editor(tab);
                sync_preview_editor(tab);
            },
            [&](M::QueryCompleted& m) {
                apply_query_completed(tab.response, m.outcome.result, m.texts.get());
                sync_response_editor(tab);
                sync_preview_editor(tab);
            },
            [&](M::CopyResponse&) { copy_if_not_empty(tab.response_editor.text()); },
            [&](M::CopyResponseHeaders&) {
                if (tab.response.response_headers.empty()) return;
                std::string text;
                for (const auto& line : format_header_lines(tab.response.response_headers)) {
                    // The separator goes before each line but the first, so two lines give one
                    // newline and none trails.
                    if (!text.empty()) text += '\n';
                    text += line;
                }
                fx.clipboard = std::move(text);
            },
            [&](M::CopyResponseText&) { copy_if_not_empty(tab.response_editor.text()); },
            [&](M::CopyQueryText&) { copy_if_not_empty(tab.query_editor.text()); },
            [&](M::CopySelection&) {
                const EditorContent& shown = shown_preview(tab) ? tab.preview_editor : tab.response_editor;
                if (shown.has_selection()) fx.clipboard = std::string(shown.selection());
            },
            [&](M::ResponseEditorAction& m) {
                // The response is read-only: edits are dropped, while other actions such as
                // selecting still reach the shown editor.
                if (m.action.is_edit()) return;
                (shown_preview(tab) ? tab.preview_editor : tab.response_editor).perform(m.action);
            },
            [&](M::ToggleWrap&) { tab.wrap = !tab.wrap; },
            [&](M::ValidateQuery&) {
                auto checked = gql::validate_graphql_query(tab.query_editor.text());
                // A GraphQLValidation without an error means the query passed; an unset
                // tab.validation means there is no verdict.
                tab.validation = GraphQLValidation{checked ? std::nullopt : std::optional<AppError>(checked.error())};
            },
            [&](M::QueryValidated& m) { tab.validation = std::move(m.result); },
            [&](M::Introspect&) {
                tab.section = kGraphQLSchemaSection;
                apply_introspect(tab.schema);
            },
            [&](M::IntrospectionCompleted& m) {
                if (!m.outcome) return;
                apply_introspection_completed(tab.schema, std::move(m.outcome->result));
            },
            [&](M::SchemaSearchChanged& m) { tab.schema.schema_search = std::move(m.text); },
            [&](M::SchemaTypeSelected& m) { tab.schema.selected_type = std::move(m.name); },
            [&](M::InsertField& m) { insert_field(tab, m.field); },
            [&](M::ToggleResponse&) { tab.show_response_on_schema = !tab.show_response_on_schema; },
            [&](M::SaveToHistory&) { tab.save_menu_open = false; },
            [&](M::SavedToHistory& m) {
                // The result holds the error, so a set value means failure and an empty one
                // success.
                tab.save_status = m.result ? "Failed to save: " + m.result->to_string() : std::string("Saved to history");
            },
            [&](M::SaveToCollection&) { tab.save_menu_open = false; },
            [&](M::SavedToCollection& m) {
                tab.save_status =
                    m.result ? "Failed to save: " + m.result->to_string() : std::string("Saved to collection");
            },
            [&](M::ToggleSaveMenu&) { tab.save_menu_open = !tab.save_menu_open; },
            [&](M::ApplySuggestion& m) {
                // The text is set directly, not through QueryEdited, so no new suggestions are
                // computed and the list closes.
                tab.query_editor.set_text(apply_query_suggestion(tab.query_editor.text(), m.text));
                tab.suggestions.clear();
            },
            [&](M::TimeoutChanged& m) {
                // Text that does not parse keeps the last timeout; a parsed 30 is stored as
                // Duration{30, 0}.
                if (auto secs = parse_timeout_seconds(m.text)) tab.config.timeout = models::Duration{*secs, 0};
            },
            [&](M::HighlightThemeSelected& m) { tab.highlight_theme = m.theme; },
            [&](M::Prettify&) { tab.query_editor.set_text(gql::prettify_graphql_query(tab.query_editor.text())); },
            [&](M::ToggleBearerTokenReveal&) { tab.reveal_bearer_token = !tab.reveal_bearer_token; },
            [&](M::ToggleApiKeyReveal&) { tab.reveal_api_key_value = !tab.reveal_api_key_value; },
            [&](M::CopyUserCode& m) { fx.clipboard = std::move(m.text); },
            [&](M::CopyAccessToken& m) { fx.clipboard = std::move(m.text); },
            [&](M::CopyRefreshToken& m) { fx.clipboard = std::move(m.text); },
            [&](M::Subscribe&) { apply_subscribe(tab.subscription); },
            [&](M::Unsubscribe&) { apply_unsubscribe(tab.subscription); },
            [&](M::SubscriptionConnected&) { apply_subscription_connected(tab.subscription); },
            [&](M::SubscriptionDisconnected& m) { apply_subscription_disconnected(tab.subscription, m.reason); },
            [&](M::SubscriptionEvent& m) {
                const bool is_response = std::holds_alternative<gql::GraphQLResponse>(m.outcome);
                apply_subscription_event(tab.subscription, tab.response, m.outcome, std::chrono::system_clock::now(),
                                                  m.texts.get());
                // For other outcomes the record may still be drained from the last sync, and
                // syncing would then blank the editors.
                if (!is_response) return;
                sync_response_editor(tab);
                sync_preview_editor(tab);
            },
            [&](M::SubscriptionDropped& m) { apply_subscription_dropped(tab.subscription, m.count); },
            [&](M::SubscriptionError& m) { apply_subscription_error(tab.subscription, std::move(m.text)); },
            // The handler's own variants.
            [&](M::Execute&) {},
            [&](M::StartOAuth2Authorization&) {},
            [&](M::RefreshOAuth2Token&) {},
            [&](M::StartDeviceAuthorization&) {},
            [&](M::SetDeviceAutoPolling&) {},
            [&](M::CollectionSaveEnded&) {},
        },
        message.value);
    return fx;
}

}  // namespace corvane_client::ui::app
