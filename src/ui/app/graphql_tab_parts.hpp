// The parts of the GraphQL tab's state that need no window, and their
// updates: the last answer (with the texts the response editors show), the
// schema and its selection, the subscription with its event log, and the
// small text algorithms of the query editor (completion suggestions, the
// field inserted from the explorer, the time-out input).
//
// The window keeps these records inside its tab state next to the editors
// and copies `response_text` and `preview_text` into the response editors
// after each update that changes them (they say so).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_error.hpp"
#include "models/auth.hpp"
#include "models/request.hpp"
#include "protocols/graphql_http.hpp"
#include "protocols/graphql_records.hpp"
#include "protocols/graphql_schema.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// The protocol's records the tab's parts hold.
using protocols::graphql::GraphQLQueryResult;
using protocols::graphql::GraphQLResponse;
using protocols::graphql::SchemaField;
using protocols::graphql::SchemaModel;

enum class GraphQLSection : std::uint8_t { Query = 0, Variables = 1, Headers = 2, Auth = 3, Schema = 4 };
enum class GraphQLResponseTab : std::uint8_t { Body = 0, Headers = 1 };

// Answers of this many bytes or more are shown through a preview of the
// first 500000 bytes (cut at a character boundary).
inline constexpr std::size_t kGraphQLPreviewLimit = 500000;
inline constexpr std::size_t kGraphQLEventLogLimit = 1000;
inline constexpr std::size_t kGraphQLEventSummaryLimit = 100;
inline constexpr std::size_t kGraphQLSuggestionLimit = 20;

struct GraphQLRequestState {
    struct Idle {};
    struct Sending { std::chrono::steady_clock::time_point started; };
    struct Succeeded {};
    struct Failed { std::string text; };  // the view shows "Error: {}"
    std::variant<Idle, Sending, Succeeded, Failed> value;
};

// ---- the last answer ---------------------------------------------------------------

struct GraphQLResponseView {
    GraphQLRequestState request_state;
    std::optional<std::uint16_t> status;
    std::optional<models::Duration> elapsed;
    std::optional<std::uint64_t> response_size;
    models::HeaderList response_headers;
    std::optional<std::string> response_content_type;
    std::optional<GraphQLResponse> last_response;
    std::string response_text;  // the response editor's text
    bool preview_cut = false;
    std::string preview_text;   // the preview editor's text (when cut)
    std::optional<std::string> pretty_data;
    // The answer shown is a subscription's last event: the header shows the
    // subscription's state instead of a query's status, time and size.
    bool from_subscription = false;
};

// What the tab shows of one answer, bounded like every outside text
// (view_text): the response editor's text, the structured tab's pretty
// data and the event log's summary. Made where the answer arrives, off the
// main thread, and handed in with it; made here when it was not.
struct GraphQLAnswerTexts {
    std::string response_text;
    std::optional<std::string> pretty_data;
    std::string summary;  // events only: at most 100 characters of the pretty JSON, then "..."
};
GraphQLAnswerTexts graphql_answer_texts(const GraphQLResponse& response, bool event_summary);

// The value of the first Content-Type header (any ASCII case), else
// "application/json".
std::string content_type_or_json(const models::HeaderList& headers);

// Where a long answer's preview ends: the first character boundary at or
// after 500000 bytes; none for a text shorter than 500001 bytes.
std::optional<std::size_t> graphql_preview_cut(std::string_view text);

// Sending(now); the answer and what is derived from it cleared, both
// response texts emptied. Headers of the last answer stay.
void apply_query_started(GraphQLResponseView& view, std::chrono::steady_clock::time_point now);

// A failure: Failed(its text) and the same clearing as a start. A success:
// status, headers, texts, preview and pretty data from the answer, then
// Succeeded (2xx without errors), Failed("GraphQL returned N error(s)")
// or Failed("HTTP N").
void apply_query_completed(GraphQLResponseView& view, const AppResult<GraphQLQueryResult>& outcome,
                           const GraphQLAnswerTexts* texts = nullptr);

// ---- the schema ------------------------------------------------------------------------

struct GraphQLSchemaView {
    std::optional<SchemaModel> schema;
    std::optional<std::string> schema_error;
    bool fetching_schema = false;
    std::string schema_search;
    std::optional<std::string> selected_type;
};

// Fetching on, the error cleared; the last schema stays until the answer.
void apply_introspect(GraphQLSchemaView& view);
// Fetching off. A schema keeps the selection when it has that type, else
// selects its query root when it has one; a failure keeps schema and
// selection and stores the error's display text.
void apply_introspection_completed(GraphQLSchemaView& view, AppResult<SchemaModel> outcome);

// ---- the subscription ------------------------------------------------------------------

struct GraphQLSubscriptionState {
    struct Idle {};
    struct Connecting {};
    struct Connected {};
    struct Failed { std::string text; };
    std::variant<Idle, Connecting, Connected, Failed> value;
};

struct SubscriptionEventEntry {
    std::string id;         // "evt_{unix ms}"
    std::string summary;    // at most 100 characters of the JSON, then "..."
    std::string timestamp;  // whole Unix seconds
    nlohmann::json value;   // graphql_response_to_value of the event
};

struct GraphQLSubscriptionView {
    GraphQLSubscriptionState state;
    std::optional<std::string> subscription_id;  // "sub_{unix ms}"
    std::vector<SubscriptionEventEntry> events;  // oldest first, at most 1000
    std::uint64_t dropped_events = 0;            // saturating
};

// The response header's badge while it shows a subscription's answer:
// "Subscription: connecting", "Subscription: {n} events" while connected,
// "Subscription ended: {n} events" once it stopped, "Subscription failed:
// {n} events" after an error.
std::string graphql_subscription_badge_text(const GraphQLSubscriptionView& view);

// "sub_{}" / "evt_{}" with the Unix time in milliseconds (0 before 1970).
std::string graphql_subscription_id(std::chrono::system_clock::time_point now);
std::string graphql_event_id(std::chrono::system_clock::time_point now);

// Connecting, the log and the dropped count cleared.
void apply_subscribe(GraphQLSubscriptionView& view);
// Idle and no id (Unsubscribe, and a disconnect; a non-empty reason of a
// disconnect is logged as a warning).
void apply_unsubscribe(GraphQLSubscriptionView& view);
void apply_subscription_disconnected(GraphQLSubscriptionView& view, std::string_view reason);
void apply_subscription_connected(GraphQLSubscriptionView& view);
void apply_subscription_dropped(GraphQLSubscriptionView& view, std::uint64_t count);
// Logged; Failed(text) and no id.
void apply_subscription_error(GraphQLSubscriptionView& view, std::string text);
// A response: one log entry (the oldest dropped beyond 1000), and the
// answer becomes the last response with its pretty data, response text and
// preview. Unless a query is being sent, the pane then shows the event as
// the subscription's answer: Succeeded, from_subscription, and no status,
// time, size or headers of an earlier query. An error text is only logged.
void apply_subscription_event(GraphQLSubscriptionView& view, GraphQLResponseView& response,
                              const std::variant<GraphQLResponse, std::string>& outcome,
                              std::chrono::system_clock::time_point now, const GraphQLAnswerTexts* texts = nullptr);

// ---- the query editor -----------------------------------------------------------------

// The end of the text after its last delimiter (Unicode white space, "(",
// ":" or "{"); the whole text without one.
std::string_view query_completion_prefix(std::string_view query);
// Root query fields, root mutation fields, then every type name and its
// fields, taken when they begin with the prefix; unique, and (when more
// than one) sorted by bytes and cut to 20.
std::vector<std::string> query_suggestions(std::string_view query, const SchemaModel& schema);
// The text up to and with its last delimiter, then the suggestion.
std::string apply_query_suggestion(std::string_view query, std::string_view suggestion);

// "name", "(a: $a, b: $b)" for required arguments, " { __typename }" when
// the named type is an object, interface or union of the schema.
std::string field_insert_snippet(const SchemaModel* schema, const SchemaField& field);

// How a field goes into the query text: a blank query is replaced whole;
// otherwise the paste text goes at a position (lines and columns in code
// points from 0), the cursor moved there with no selection.
struct FieldInsertion {
    std::optional<std::string> replace_text;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string paste_text;
};
FieldInsertion field_insertion(std::string_view query, std::size_t cursor_line, std::size_t cursor_column,
                               std::string_view snippet);

// A plain decimal unsigned 64-bit number (one optional leading "+"), or none.
std::optional<std::uint64_t> parse_timeout_seconds(std::string_view text);

// The empty auth of a kind chosen in the auth section: 0 None, 1 Bearer,
// 2 Basic, 3 API key (Header), 4 Digest, 5 OAuth 2.0 (default settings).
models::Auth empty_auth_of_kind(std::uint8_t kind);

}  // namespace corvane_client::ui::app
