/*
 * Turns query results, schema results and subscription events into changes of plain view records,
 * and computes the query editor's text edits without touching an editor. A query goes through
 * apply_query_started and then apply_query_completed; a subscription goes through subscribe,
 * connected, events, and an end or an error. Both paths write the same GraphQLResponseView, so
 * request_state and from_subscription decide whose answer the pane shows. Display texts may arrive
 * ready made or be built on the spot by graphql_answer_texts. Time is passed in by the caller, so
 * no function here reads a clock.
 */
#include "ui/app/graphql_tab_parts.hpp"

#include <charconv>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "common/view_text.hpp"
#include "models/lookups.hpp"
#include "protocols/graphql_explorer.hpp"

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

namespace corvane_client::ui::app {

using namespace protocols::graphql;

namespace {


// What the header row shows of an HTTP answer.
void clear_answer_facts(GraphQLResponseView& view) {
    view.status.reset();
    view.response_content_type.reset();
    view.elapsed.reset();
    view.response_size.reset();
}

// Leaves request_state and response_headers alone: callers set the state themselves, and the
// headers outlast a new start or a failure.
void clear_answer(GraphQLResponseView& view) {
    view.last_response.reset();
    view.pretty_data.reset();
    clear_answer_facts(view);
    view.response_text.clear();
    view.preview_cut = false;
    view.preview_text.clear();
    view.from_subscription = false;
}

// The response editor's text, and the preview of a text past the limit.
void set_response_text(GraphQLResponseView& view, std::string text) {
    view.response_text = std::move(text);
    // Measured on the stored string, because the parameter has been moved from by now.
    if (auto cut = graphql_preview_cut(view.response_text)) {
        view.preview_text = view.response_text.substr(0, *cut);
        view.preview_cut = true;
    } else {
        view.preview_text.clear();
        view.preview_cut = false;
    }
}

// A clock set before 1970 gives a negative count, which becomes 0 so that ids and timestamps carry
// no minus sign.
std::int64_t unix_millis(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace

// ---- the last answer ---------------------------------------------------------------

GraphQLAnswerTexts graphql_answer_texts(const GraphQLResponse& response, bool event_summary) {
    GraphQLAnswerTexts out;
    out.response_text = format_graphql_response(response);
    if (response.data) out.pretty_data = view_text::with_note(view_text::pretty_json_value(*response.data));
    // Query answers stop here with an empty summary; the event log is what reads that field.
    if (!event_summary) return out;
    // Only the head of the pretty JSON is written: the summary needs no more.
    constexpr std::size_t kHeadBytes = 4 * kGraphQLEventSummaryLimit + 4;
    // 100 code points take at most 400 bytes in UTF-8, and the 4 spare bytes leave room for one
    // more. A longer text therefore makes the head longer than its first 100 code points, which is
    // how the next lines know to add "...".
    const std::string head = view_text::json_head(graphql_response_to_value(response), 2, kHeadBytes);
    const std::string_view first = text::first_code_points(head, kGraphQLEventSummaryLimit);
    out.summary = first.size() < head.size() ? std::string(first) + "..." : head;
    return out;
}

std::string content_type_or_json(const models::HeaderList& headers) {
    const auto* pair = models::find_content_type_pair(headers);
    return pair ? pair->second : "application/json";
}

std::optional<std::size_t> graphql_preview_cut(std::string_view text) {
    if (text.size() <= kGraphQLPreviewLimit) return std::nullopt;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves forward past them. A
    // 3-byte character starting at byte 499999 also fills 500000 and 500001, and the cut lands on
    // 500002. Moving forward keeps that character whole in the preview.
    std::size_t cut = kGraphQLPreviewLimit;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    return cut;
}

void apply_query_started(GraphQLResponseView& view, std::chrono::steady_clock::time_point now) {
    view.request_state.value = GraphQLRequestState::Sending{now};
    clear_answer(view);
}

void apply_query_completed(GraphQLResponseView& view, const AppResult<GraphQLQueryResult>& outcome,
                           const GraphQLAnswerTexts* texts) {
    if (!outcome) {
        view.request_state.value = GraphQLRequestState::Failed{outcome.error().to_string()};
        clear_answer(view);
        return;
    }
    const GraphQLQueryResult& r = *outcome;
    // The success path does not call clear_answer; it assigns each field that function resets. A
    // field added there needs an assignment here too, or the previous answer's value would show
    // beside the new one.
    view.status = r.status;
    view.elapsed = r.duration;
    view.response_size = r.size;
    view.response_headers = r.headers;
    view.response_content_type = content_type_or_json(r.headers);
    std::optional<GraphQLAnswerTexts> made;
    // The built texts live in an optional declared outside this statement, so the pointer stays
    // valid for the reads below.
    if (!texts) texts = &made.emplace(graphql_answer_texts(r.response, false));
    set_response_text(view, texts->response_text);
    view.from_subscription = false;
    view.pretty_data = texts->pretty_data;
    view.last_response = r.response;
    // The HTTP status outranks GraphQL errors: a 200 with two errors gives "GraphQL returned 2
    // error(s)", while a 500 with two errors gives "HTTP 500". The answer's texts are stored in
    // either case, so a failed state can still have a body to show.
    const bool success_status = r.status >= 200 && r.status <= 299;
    if (success_status && r.response.errors.empty()) {
        view.request_state.value = GraphQLRequestState::Succeeded{};
    } else if (success_status) {
        view.request_state.value =
            GraphQLRequestState::Failed{fmt::format("GraphQL returned {} error(s)", r.response.errors.size())};
    } else {
        view.request_state.value = GraphQLRequestState::Failed{fmt::format("HTTP {}", r.status)};
    }
}

// ---- the schema ------------------------------------------------------------------------

void apply_introspect(GraphQLSchemaView& view) {
    view.fetching_schema = true;
    view.schema_error.reset();
}

void apply_introspection_completed(GraphQLSchemaView& view, AppResult<SchemaModel> outcome) {
    view.fetching_schema = false;
    if (!outcome) {
        view.schema_error = outcome.error().to_string();
        return;
    }
    SchemaModel& schema = *outcome;
    // The selection is checked against the new schema before that schema is moved into the view,
    // since the local reference must not be read after the move. A remembered type that has gone
    // falls back to the query root, and to no selection when the root is not among the types.
    if (!view.selected_type || !find_schema_type(schema, *view.selected_type)) {
        if (schema.query_type && find_schema_type(schema, *schema.query_type)) {
            view.selected_type = schema.query_type;
        } else {
            view.selected_type.reset();
        }
    }
    view.schema = std::move(schema);
    view.schema_error.reset();
}

// ---- the subscription ------------------------------------------------------------------

std::string graphql_subscription_id(std::chrono::system_clock::time_point now) {
    return fmt::format("sub_{}", unix_millis(now));
}

std::string graphql_event_id(std::chrono::system_clock::time_point now) {
    return fmt::format("evt_{}", unix_millis(now));
}

void apply_subscribe(GraphQLSubscriptionView& view) {
    view.state.value = GraphQLSubscriptionState::Connecting{};
    view.events.clear();
    view.dropped_events = 0;
}

// The event log and dropped count stay, so the badge can still report how many events an ended
// subscription had; apply_subscribe is what empties them.
void apply_unsubscribe(GraphQLSubscriptionView& view) {
    view.state.value = GraphQLSubscriptionState::Idle{};
    view.subscription_id.reset();
}

void apply_subscription_disconnected(GraphQLSubscriptionView& view, std::string_view reason) {
    if (!reason.empty()) LOG_WARN("GraphQL subscription disconnected: {}", reason);
    apply_unsubscribe(view);
}

void apply_subscription_connected(GraphQLSubscriptionView& view) {
    view.state.value = GraphQLSubscriptionState::Connected{};
}

void apply_subscription_dropped(GraphQLSubscriptionView& view, std::uint64_t count) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Compares with the room left instead of adding first, because an unsigned sum would wrap to a
    // small number. With 2 left below the maximum and a count of 5, the result is the maximum.
    view.dropped_events = count > kMax - view.dropped_events ? kMax : view.dropped_events + count;
}

void apply_subscription_error(GraphQLSubscriptionView& view, std::string text) {
    // Logged before the next line moves the text into the state.
    LOG_ERROR("GraphQL subscription error: {}", text);
    view.state.value = GraphQLSubscriptionState::Failed{std::move(text)};
    view.subscription_id.reset();
}

void apply_subscription_event(GraphQLSubscriptionView& view, GraphQLResponseView& response,
                              const std::variant<GraphQLResponse, std::string>& outcome,
                              std::chrono::system_clock::time_point now, const GraphQLAnswerTexts* texts) {
    // An error outcome leaves the subscription state, the log and the response pane as they were;
    // apply_subscription_error is the path that ends in Failed.
    if (const auto* failure = std::get_if<std::string>(&outcome)) {
        LOG_ERROR("GraphQL subscription error: {}", *failure);
        return;
    }
    const auto& r = std::get<GraphQLResponse>(outcome);
    std::optional<GraphQLAnswerTexts> made;
    // Texts handed in must have been made with event_summary true, as here, or the log entry gets
    // an empty summary.
    if (!texts) texts = &made.emplace(graphql_answer_texts(r, true));
    SubscriptionEventEntry entry;
    entry.value = graphql_response_to_value(r);
    entry.summary = texts->summary;
    entry.id = graphql_event_id(now);
    entry.timestamp = std::to_string(unix_millis(now) / 1000);
    view.events.push_back(std::move(entry));
    // Trims from the front, where the oldest entries are: 1001 entries lose one. The badge counts
    // what remains, so it stops at 1000.
    if (view.events.size() > kGraphQLEventLogLimit) {
        view.events.erase(view.events.begin(),
                          view.events.begin() + static_cast<std::ptrdiff_t>(view.events.size() - kGraphQLEventLogLimit));
    }
    response.last_response = r;
    response.pretty_data = texts->pretty_data;
    set_response_text(response, texts->response_text);
    // While a query is in flight its Sending state and start time must survive, so the event
    // changes the body texts but does not claim the pane. The query's own completion then
    // overwrites those texts.
    if (std::holds_alternative<GraphQLRequestState::Sending>(response.request_state.value)) return;
    // The pane is the subscription's now: nothing of an earlier query's
    // answer stays in its header.
    response.request_state.value = GraphQLRequestState::Succeeded{};
    clear_answer_facts(response);
    response.response_headers.clear();
    response.from_subscription = true;
}

std::string graphql_subscription_badge_text(const GraphQLSubscriptionView& view) {
    const std::string events = std::to_string(view.events.size()) + " events";
    // std::visit needs one return type from all the lambdas, hence the explicit std::string in the
    // first. Connecting shows no count because apply_subscribe has just emptied the log.
    return std::visit(Overloaded{
                          [](const GraphQLSubscriptionState::Connecting&) { return std::string("Subscription: connecting"); },
                          [&](const GraphQLSubscriptionState::Connected&) { return "Subscription: " + events; },
                          [&](const GraphQLSubscriptionState::Idle&) { return "Subscription ended: " + events; },
                          [&](const GraphQLSubscriptionState::Failed&) { return "Subscription failed: " + events; },
                      },
                      view.state.value);
}

// ---- the query editor -----------------------------------------------------------------

namespace {

bool is_delimiter(char32_t c) { return c == U'(' || c == U':' || c == U'{' || text::is_white_space(c); }

// The byte index just after the last delimiter (0 without one).
std::size_t after_last_delimiter(std::string_view query) {
    std::size_t after = 0;
    for (std::size_t i = 0; i < query.size();) {
        // next_code_point advances i, so the stored index lies past the whole delimiter even when
        // it is a multi-byte space. For "{\n  cou" the result is 4, leaving "cou" as the prefix.
        if (is_delimiter(text::next_code_point(query, i))) after = i;
    }
    return after;
}

}  // namespace

// Returns a view into the argument, so the query's storage must outlive the result.
std::string_view query_completion_prefix(std::string_view query) { return query.substr(after_last_delimiter(query)); }

std::vector<std::string> query_suggestions(std::string_view query, const SchemaModel& schema) {
    const std::string_view prefix = query_completion_prefix(query);
    std::vector<std::string> out;
    // Holds views of names owned by the schema, not of the strings in out, which move when that
    // vector grows.
    std::unordered_set<std::string_view> seen;
    const auto take = [&](const std::string& name) {
        // Right after a delimiter the prefix is empty and each name matches. The prefix test is
        // case-sensitive.
        if (name.starts_with(prefix) && seen.insert(name).second) out.push_back(name);
    };
    for (const auto& root : {schema.query_type, schema.mutation_type}) {
        if (!root) continue;
        if (const SchemaType* t = find_schema_type(schema, *root))
            for (const auto& f : t->fields) take(f.name);
    }
    for (const auto& t : schema.types) {
        take(t.name);
        for (const auto& f : t.fields) take(f.name);
    }
    if (out.size() > 1) {
        // Sorting comes before the cut, so the 20 kept are the first in byte order, whatever order
        // they were collected in.
        std::sort(out.begin(), out.end());
        if (out.size() > kGraphQLSuggestionLimit) out.resize(kGraphQLSuggestionLimit);
    }
    return out;
}

std::string apply_query_suggestion(std::string_view query, std::string_view suggestion) {
    // Works on the end of the text, not on a cursor: "{ cou" with "countries" becomes "{
    // countries".
    return std::string(query.substr(0, after_last_delimiter(query))) + std::string(suggestion);
}

// A field country with the required argument code, returning an object type, gives "country(code:
// $code) { __typename }". Optional arguments are left out.
std::string field_insert_snippet(const SchemaModel* schema, const SchemaField& field) {
    std::string out = field.name;
    std::string args;
    for (const auto& a : field.args) {
        if (!is_required_argument(a)) continue;
        if (!args.empty()) args += ", ";
        args += fmt::format("{}: ${}", a.name, a.name);
    }
    if (!args.empty()) out += "(" + args + ")";
    if (schema) {
        if (const SchemaType* t = find_schema_type(*schema, named_type_of(field.type_text))) {
            // GraphQL demands a non-empty selection set on these three kinds and forbids one on
            // scalars and enums; __typename can be selected on each of the three. Without a
            // schema, or with an unknown type, no selection is added.
            if (t->kind == SchemaTypeKind::Object || t->kind == SchemaTypeKind::Interface ||
                t->kind == SchemaTypeKind::Union)
                out += " { __typename }";
        }
    }
    return out;
}

FieldInsertion field_insertion(std::string_view query, std::size_t cursor_line, std::size_t cursor_column,
                               std::string_view snippet) {
    FieldInsertion out;
    // Callers must look at replace_text first: in this case the position stays 0 and paste_text
    // stays empty.
    if (text::is_blank(query)) {
        out.replace_text = "{\n  " + std::string(snippet) + "\n}";
        return out;
    }
    out.line = cursor_line;
    out.column = cursor_column;
    // At the very start the snippet would land before the opening brace, so the position moves
    // just inside it. For a first line "  {" the indentation is 2 code points and the column
    // becomes 3.
    if (cursor_line == 0 && cursor_column == 0) {
        const std::string_view first_line = query.substr(0, query.find('\n'));
        const std::string_view rest = text::trim_start(first_line);
        if (rest.starts_with('{')) {
            out.column = text::code_point_count(first_line.substr(0, first_line.size() - rest.size())) + 1;
        }
    }
    out.paste_text = "\n  " + std::string(snippet) + "\n";
    return out;
}

std::optional<std::uint64_t> parse_timeout_seconds(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    // Also catches a lone "+", which is empty once the sign is removed.
    if (t.empty()) return std::nullopt;
    // Rejects signs, spaces and decimal points up front, so "++5" and "1.5" give none.
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars reports a value above 18446744073709551615 as out of range, so an overflowing
    // input gives none instead of a wrapped number.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

models::Auth empty_auth_of_kind(std::uint8_t kind) {
    using models::Auth;
    switch (kind) {
        case 1: return Auth::BearerToken{};
        case 2: return Auth::Basic{};
        case 3: return Auth::ApiKey{};
        case 4: return Auth::Digest{};
        case 5: return Auth::OAuth2{};
        // Kind 0 and numbers above 5 both end as None.
        default: return Auth::None{};
    }
}

}  // namespace corvane_client::ui::app
