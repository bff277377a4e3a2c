/*
 * Builds the request side of the GraphQL view: the query editor with its suggestions, the
 * variables editor, the header rows and the schema panel. Each section is a function that reads
 * the tab state through a const reference and returns a new element tree. User input leaves as GM
 * messages, so the sections keep no state of their own and show a change at the next build, once
 * the tab state holds it.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "ui/views/graphql_view/graphql_highlighter.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/views/graphql_view/view_parts.hpp"
#include "ui/views/http_request_view/auth_section.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/kv_editor_view.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::graphql_view {

// `height` only sets the limit for the suggestion list. Without suggestions that list is left out
// entirely and the editor has the section to itself.
E query_section(const GraphQLTabState& tab, CodeTheme theme, float height) {
    const bool light = theme == CodeTheme::InspiredGitHub;
    auto editor = code_editor<GM>(tab.query_editor, light)
                      .line_height(1.3f)
                      .highlighter(graphql_highlighter(theme))
                      .on_action([](EditorAction a) { return GM{GM::QueryEdited{std::move(a)}}; })
                      .accessible_name("Query")
                      .id("graphql-query-editor");
    std::vector<E> parts;
    parts.push_back(w::context_menu(w::container(std::move(editor)).padding(10).width(Fill).height(Fill), [] {
        return w::column({
            w::button(icon_label<GM>("copy", " Copy Query", 12)).on_press(GM{GM::CopyQueryText{}}).padding({5, 10}),
            w::button(icon_label<GM>("check", " Validate", 12)).on_press(GM{GM::ValidateQuery{}}).padding({5, 10}),
        });
    }));
    if (!tab.suggestions.empty()) {
        std::vector<E> buttons;
        // The suggestion text serves as label, message payload and key, so a button is matched by
        // its text and not by its place in a list that changes with the query.
        for (const auto& s : tab.suggestions)
            buttons.push_back(w::button(w::text(s).size(12).line_height(1.3f))
                                  .on_press(GM{GM::ApplySuggestion{s}})
                                  .padding({5, 10})
                                  .style(secondary_button_style)
                                  .key(s));
        // The list may take 15% of the section, held between 55 and 128 so that it neither
        // vanishes nor crowds out the editor: a height of 600 gives 90, 300 gives 45 and is raised
        // to 55, 1000 gives 150 and is cut to 128.
        const float max_h = std::clamp(height * 0.15f, 55.0f, 128.0f);
        parts.push_back(w::scrollable(w::column(std::move(buttons)).spacing(2)).width(Fill).max_height(max_h).id(
            "graphql-suggestions"));
    }
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

E variables_section(const GraphQLTabState& tab, CodeTheme theme) {
    // Light is tested against this one theme, so any other CodeTheme value counts as dark.
    const bool light = theme == CodeTheme::InspiredGitHub;
    // Variables are short: coloured as JSON up to the highlighter's limit.
    auto highlighter = views::http_request_view::make_body_highlighter("json", tab.variables_editor.text(), theme, !light);
    return w::container(code_editor<GM>(tab.variables_editor, light)
                            .line_height(1.3f)
                            .highlighter(std::move(highlighter))
                            .on_action([](EditorAction a) { return GM{GM::VariablesEdited{std::move(a)}}; })
                            .placeholder("{ \"id\": 1 }")
                            .accessible_name("Variables")
                            .id("graphql-variables-editor"))
        .padding(10)
        .width(Fill)
        .height(Fill);
}

E headers_section(const GraphQLTabState& tab) {
    // The shared row editor speaks its own message type; this wraps its messages as HeadersEdited
    // so that they can travel as GM.
    auto wrap = [](models::KeyValueEditorMessage m) { return GM{GM::HeadersEdited{std::move(m)}}; };
    E rows = w::scrollable(view_kv_editor_rows<GraphQLMessage>(tab.headers, "graphql-header", wrap).padding(10))
                 .width(Fill)
                 .height(Fill);
    auto note = views::http_request_view::auth_header_row_note(tab.auth, tab.headers);
    // The rows fill the section alone unless there is a note on how the auth settings and the
    // header rows relate; the dereference further down relies on this early return.
    if (!note) return rows;
    return w::column({w::container(warning_banner<GraphQLMessage>(std::move(*note))).padding({10, 10, 0, 10}),
                      std::move(rows)})
        .width(Fill)
        .height(Fill);
}

E schema_section(const GraphQLTabState& tab, float width) {
    const auto& s = tab.schema;
    const bool loaded = s.schema.has_value();
    // A second fetch can't be started while one is running, nor before the endpoint is ready. In
    // both cases the button gets nullopt in place of a message.
    const bool can_fetch = !s.fetching_schema && endpoint_ready(tab);
    E fetch = w::button(s.fetching_schema ? icon_label<GM>("loader", "Fetching…")
                                          : icon_label<GM>("refresh-cw", loaded ? "Refresh" : "Fetch schema"))
                  .on_press_maybe(can_fetch ? std::optional<GM>(GM{GM::Introspect{}}) : std::nullopt)
                  .padding({6, 10})
                  .id("graphql-fetch-schema");
    // Fetching is the main action only until a schema is there; after that the button steps back
    // to the secondary style.
    if (loaded) fetch = std::move(fetch).style(secondary_button_style);
    else fetch = std::move(fetch).style(primary_button_style);
    std::vector<E> parts;
    // The toggler's new value is dropped, since ToggleResponse carries none: the message means
    // "flip", and the shown position comes from show_response_on_schema alone.
    parts.push_back(w::row({
                               w::text_input("Search schema types", s.schema_search)
                                   .on_input([](std::string t) { return GM{GM::SchemaSearchChanged{std::move(t)}}; })
                                   .size(13)
                                   .padding({7, 9})
                                   .width(Fill)
                                   .style(text_input_style)
                                   .id("graphql-schema-search"),
                               std::move(fetch),
                               w::toggler(tab.show_response_on_schema ? "Hide response" : "Show response",
                                          tab.show_response_on_schema)
                                   .on_toggle([](bool) { return GM{GM::ToggleResponse{}}; })
                                   .size(12)
                                   .style(toggle_style),
                           })
                        .spacing(7)
                        .align_y(Align::Center));
    // The error box doesn't depend on the branches below: after a failed refresh it stands above
    // the schema that is still loaded.
    if (s.schema_error)
        parts.push_back(w::container(w::text("Schema fetch failed · " + *s.schema_error).size(12))
                            .padding(10)
                            .width(Fill)
                            .style(error_box_style));
    // The order of the tests matters. A loaded schema wins, so the explorer stays usable during a
    // refresh; a running fetch comes before an error, so a retry shows progress and not the
    // "Schema unavailable" block.
    if (loaded) {
        parts.push_back(view_schema_explorer(tab, *s.schema, width));
    } else if (s.fetching_schema) {
        parts.push_back(empty_state_block<GM>("loader", "Fetching schema", "Reading the types exposed by the endpoint."));
    } else if (s.schema_error) {
        parts.push_back(empty_state_block<GM>("circle-alert", "Schema unavailable",
                                              "Check the endpoint and its authentication, then try again."));
    } else {
        parts.push_back(empty_state_block<GM>("network", "No schema loaded",
                                              "Fetch the schema to browse types, fields, and arguments.")
                            .id("graphql-schema-empty"));
    }
    return w::column(std::move(parts)).spacing(8).padding(10).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views::graphql_view
