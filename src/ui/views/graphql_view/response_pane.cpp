/*
 * Draws the response side of the GraphQL view: a block for the subscription, then a pane with a
 * header row, a part that depends on the request state and, once the server has answered, the Body
 * or Headers tab. view_graphql_response_area is the entry point; it settles the code theme and
 * hands it down to the body. Building the elements mostly just reads the tab, but the body's
 * highlighter is kept in a cache inside the tab state and is rebuilt there when the text's
 * revision or the theme changes.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/overloaded.hpp"
#include "services/json_tokens.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/views/graphql_view/view_parts.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/http_request_view/response_texts.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::graphql_view {

// `compact`: a short window, where the event log keeps to two lines so that
// the response body keeps a few.
E subscription_block(const GraphQLTabState& tab, bool compact) {
    const auto& sub = tab.subscription;
    std::vector<E> status;
    // The visitor has to accept every alternative of the state, or it won't compile. Idle adds
    // nothing, which leaves the status row to the dropped count below, if there is one.
    std::visit(Overloaded{
                   [&](const app::GraphQLSubscriptionState::Idle&) {},
                   [&](const app::GraphQLSubscriptionState::Connecting&) {
                       status.push_back(w::text("Subscription: Connecting...").size(12).color(kConnectingAmber));
                   },
                   [&](const app::GraphQLSubscriptionState::Connected&) {
                       status.push_back(w::text("Subscription: Connected (" + std::to_string(sub.events.size()) + " events)")
                                            .size(12)
                                            .color(kSuccessGreen));
                   },
                   [&](const app::GraphQLSubscriptionState::Failed& f) {
                       status.push_back(w::text("Subscription error: " + f.text).size(12).color(kErrorRed));
                   },
               },
               sub.state.value);
    // Kept outside the visit, so the count of lost events stays in view whatever state the
    // subscription has moved on to.
    if (sub.dropped_events != 0)
        status.push_back(w::text("Dropped: " + std::to_string(sub.dropped_events)).size(11).color(kDroppedOrange));
    std::vector<E> parts;
    if (!status.empty()) parts.push_back(w::row(std::move(status)).spacing(10).id("graphql-subscription-status"));
    // The log depends on the stored events and not on the state: events received before a failure
    // can still be read next to the error text.
    if (!sub.events.empty()) {
        std::vector<E> lines;
        for (auto& line : graphql_event_lines(tab)) lines.push_back(w::text(std::move(line)).size(10).color(kEventGrey));
        parts.push_back(w::scrollable(w::column(std::move(lines)).spacing(1))
                            .width(Fill)
                            .height(px(compact ? 30 : 66))
                            .id("graphql-event-log"));
    }
    // With no status, no dropped events and no log, the padded container is left out too, so an
    // unused subscription takes no room above the response.
    if (parts.empty()) return w::none();
    return w::container(w::column(std::move(parts)).spacing(4)).padding({4, 12}).width(Fill);
}

namespace {

// How the first error of an answer's text begins (format_graphql_response).
constexpr std::string_view kGraphQLErrorLead = "Error 1: ";

// Returns the highlighter for `shown`, or null when there is no JSON to colour. The result is
// stored in tab.response_highlight although `tab` is const, so drawing a tab can write to it.
std::shared_ptr<const LineHighlighter> response_highlighter(const GraphQLTabState& tab, const EditorContent& shown,
                                                            CodeTheme theme) {
    auto& cache = tab.response_highlight;
    const auto theme_byte = static_cast<std::uint8_t>(theme);
    // Revision and theme must both match, since a highlighter is built for one text in one set of
    // colours. A null highlighter is never a hit, so a text without JSON is looked at again on
    // each call.
    if (cache.highlighter && cache.revision == shown.revision() && cache.theme == theme_byte) return cache.highlighter;
    const bool dark = theme != CodeTheme::InspiredGitHub;
    // Only the data's JSON is coloured: the errors after it are plain
    // sentences ("Error 1: Cannot query field ..."), the lines past the
    // coloured part get no colours.
    std::string_view json = shown.text();
    // An answer with errors only leaves nothing to colour. For the text {"a":1}, a blank line and
    // "Error 1: x", the view is cut to the first 7 characters. Searching for the blank line
    // together with the lead avoids a false match inside valid JSON strings, where line breaks are
    // escaped. Without the marker the whole text is taken as JSON.
    if (json.starts_with(kGraphQLErrorLead)) json = {};
    else if (auto at = json.find(std::string("\n\n") + std::string(kGraphQLErrorLead)); at != std::string_view::npos)
        json = json.substr(0, at);
    if (json.empty()) {
        cache.highlighter = nullptr;
    } else if (json.size() <= views::http_request_view::kHighlightLimit) {
        cache.highlighter = views::http_request_view::make_body_highlighter("json", json, theme, dark);
    } else {
        // Beyond kHighlightLimit the tokens are made here and given straight to JsonHighlighter,
        // so a large body is coloured as well. The cache matters most on this path, because it
        // spares tokenizing the whole text again at every draw.
        auto tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(json));
        cache.highlighter = std::make_shared<const views::http_request_view::JsonHighlighter>(std::move(tokens), theme, dark);
    }
    // The two keys must be stored along with the new highlighter; if one were left behind, the
    // next call would rebuild needlessly or return colours that belong to another text or theme.
    cache.revision = shown.revision();
    cache.theme = theme_byte;
    return cache.highlighter;
}

// Has two forms. With wrap on, the full response text is drawn as plain scrollable text without
// colours; with wrap off, a read-only code editor shows it with highlighting, or shows the preview
// when the text was cut.
E body_tab(const GraphQLTabState& tab, CodeTheme theme) {
    if (tab.wrap) {
        return w::context_menu(
            w::scrollable(w::container(w::text(tab.response_editor.text()).size(13).line_height(1.3f).monospace().id(
                                           "graphql-response-text"))
                              .padding(10)
                              .width(Fill))
                .width(Fill)
                .height(Fill),
            [] {
                // There is no Copy Selection here, as there is no editor in this form whose
                // selection could be copied.
                return w::column({w::button(icon_label<GM>("copy", " Copy Body", 12)).on_press(GM{GM::CopyResponseText{}}).padding({5, 10})});
            });
    }
    // The same choice of editor feeds both the display and the highlighter, so the colours are
    // computed for the text that is on screen and not for the full body behind a preview.
    const bool cut = tab.response.preview_cut;
    const EditorContent& shown = cut ? tab.preview_editor : tab.response_editor;
    const bool light = theme == CodeTheme::InspiredGitHub;
    auto editor = code_editor<GM>(shown, light)
                      .line_height(1.3f)
                      .highlighter(response_highlighter(tab, shown, theme))
                      .read_only()
                      .on_action([](EditorAction a) { return GM{GM::ResponseEditorAction{std::move(a)}}; })
                      .accessible_name("Response body")
                      .id("graphql-response-editor");
    std::vector<E> parts;
    // The notice is given the size of response_editor, which is the whole body, and not that of
    // the shortened preview under it.
    if (cut)
        parts.push_back(w::row({w::icon("info").size(12).color(kNoticeBlue),
                                w::text(graphql_preview_notice(tab.response_editor.text().size())).size(11).color(kNoticeGreyBlue)})
                            .spacing(6)
                            .align_y(Align::Center));
    parts.push_back(w::context_menu(std::move(editor), [] {
        return w::column({
            w::button(icon_label<GM>("copy", " Copy Selection", 12)).on_press(GM{GM::CopySelection{}}).padding({5, 10}),
            w::button(icon_label<GM>("copy", " Copy Body", 12)).on_press(GM{GM::CopyResponseText{}}).padding({5, 10}),
        });
    }));
    return w::column(std::move(parts)).spacing(4).width(Fill).height(Fill);
}

// Joins the segments of an error path with dots, list positions as plain numbers: "user", 0,
// "name" becomes "user.0.name". A segment that isn't a key must hold a uint32, or std::get throws.
std::string path_text(const std::vector<gql::GraphQLPathSegment>& path) {
    std::string out;
    for (const auto& seg : path) {
        if (!out.empty()) out += '.';
        if (seg.is_key()) out += std::get<std::string>(seg.value);
        else out += std::to_string(std::get<std::uint32_t>(seg.value));
    }
    return out;
}

// Content of the tab labelled "Headers": the formatted data, then the errors, then the HTTP
// headers, each with its heading only when there is something to list. Without a last response the
// placeholder is returned at once, whatever the other fields hold.
E structured_tab(const GraphQLTabState& tab) {
    const auto& r = tab.response.last_response;
    if (!r) return w::container(w::text("No response data available.").size(13)).padding(10).width(Fill).height(Fill).center();
    std::vector<E> parts;
    if (tab.response.pretty_data) {
        parts.push_back(w::text("Data:").size(14).color(kLabelGrey));
        parts.push_back(w::text(*tab.response.pretty_data).size(13).monospace());
    }
    if (!r->errors.empty()) {
        parts.push_back(w::horizontal_rule(5).style(divider_style));
        parts.push_back(w::text("Errors (" + std::to_string(r->errors.size()) + "):").size(14).color(kErrorListRed));
        // The index is shown from 1 on but used from 0 in the key. Keys go by position because two
        // errors may well have the same message.
        for (std::size_t i = 0; i < r->errors.size(); ++i) {
            const auto& e = r->errors[i];
            std::vector<E> lines{w::text(std::to_string(i + 1) + ". " + e.message).size(13).color(kErrorListRed)};
            if (!e.locations.empty()) {
                std::string at;
                for (const auto& l : e.locations) {
                    if (!at.empty()) at += ", ";
                    at += "line " + std::to_string(l.line) + " col " + std::to_string(l.column);
                }
                lines.push_back(w::text("  at " + at).size(11).color(kLocationRed));
            }
            if (!e.path.empty())
                lines.push_back(w::row({w::text("  path: ").size(11).color(kLabelGrey),
                                        w::text(path_text(e.path)).size(11).color(kPathOrange)}));
            // A server may put any JSON into the extensions, so the type is checked at each step:
            // only an object is searched, and only a string is read as the code. A numeric code,
            // for example, is left out and the rest of the error still shows.
            if (e.extensions && e.extensions->is_object()) {
                auto code = e.extensions->find("code");
                if (code != e.extensions->end() && code->is_string())
                    lines.push_back(w::row({w::text("  code: ").size(11).color(kLabelGrey),
                                            w::text(code->get<std::string>()).size(11).color(kCodeAmber)}));
            }
            parts.push_back(w::container(w::column(std::move(lines)).spacing(2)).padding({4, 8}).width(Fill).key(
                "error-" + std::to_string(i)));
        }
    }
    const auto& headers = tab.response.response_headers;
    if (!headers.empty()) {
        parts.push_back(w::horizontal_rule(5).style(divider_style));
        parts.push_back(w::text("HTTP headers (" + std::to_string(headers.size()) + "):").size(14).color(kLabelGrey));
        // Header names can repeat in HTTP, as Set-Cookie does, so these keys go by position as
        // well.
        for (std::size_t i = 0; i < headers.size(); ++i)
            parts.push_back(w::text(headers[i].first + ": " + headers[i].second)
                                .size(12)
                                .monospace()
                                .width(Fill)
                                .key("header-" + std::to_string(i)));
    }
    return w::scrollable(w::column(std::move(parts)).spacing(8).padding(10)).width(Fill).height(Fill);
}

E response_tabs(const GraphQLTabState& tab) {
    // A stored tab number above 1 selects Body. response_pane agrees with this, since it shows the
    // structured view for 1 and the body for any other number.
    const std::size_t selected = tab.response_tab > 1 ? 0 : tab.response_tab;
    return w::tab_bar({{0, "Body", ""}, {1, "Headers", ""}}, selected,
                      [](std::size_t id) { return GM{GM::ResponseTabSelected{static_cast<std::uint8_t>(id)}}; })
        .width(px(220))
        .spacing(4)
        .size(12)
        .padding({6, 6})
        .style(tab_bar_style)
        .id("graphql-response-tabs");
}

}  // namespace

// `compact`: the Body and Headers tabs stand in the header row, which
// leaves the body their height in a short window.
E response_pane(const GraphQLTabState& tab, CodeTheme theme, std::chrono::steady_clock::time_point now, bool compact) {
    // The pane is put together from the top down: the header row, what the request state has to
    // say, and last the tabs with the body. `answered` decides on the last part and also shapes
    // the error text and the header row.
    const auto& rv = tab.response;
    const bool succeeded = std::holds_alternative<app::GraphQLRequestState::Succeeded>(rv.request_state.value);
    const bool failed = std::holds_alternative<app::GraphQLRequestState::Failed>(rv.request_state.value);
    // A failure the server answered (errors in the answer, an HTTP error
    // status): its body and headers are shown under the error, since they
    // say what went wrong.
    const bool answered = succeeded || (failed && rv.last_response.has_value());
    std::vector<E> head{w::text("Response").size(13).semibold()};
    if (rv.from_subscription)
        head.push_back(w::container(w::text(app::graphql_subscription_badge_text(tab.subscription)).size(12))
                           .padding({4, 6})
                           .style(muted_pill_style)
                           .id("graphql-subscription-badge"));
    // This badge and the texts after it each depend on their own optional value and not on the
    // request state, so they appear whenever the value is set.
    if (rv.status)
        head.push_back(w::container(w::text(graphql_status_badge_text(*rv.status)).size(12))
                           .padding({4, 6})
                           .style(status_badge_style(*rv.status))
                           .id("graphql-status"));
    if (rv.elapsed) head.push_back(w::text(views::http_request_view::format_response_duration(*rv.elapsed)).size(12).style(secondary_text_style));
    if (rv.response_size) head.push_back(w::text(graphql_response_size_text(*rv.response_size)).size(12).style(secondary_text_style));
    if (tab.save_status) head.push_back(w::text(*tab.save_status).size(11).color(kSuccessGreen).id("graphql-save-status"));
    // The tabs are drawn either here or above the body further down, never in both places, as both
    // would carry the same id. Shrink replaces their fixed width so that they fit among the
    // badges.
    if (answered && compact) head.push_back(response_tabs(tab).width(Shrink));
    // The free space must be added between the badges and the buttons: it takes up the rest of the
    // row and pushes the buttons to the far end.
    head.push_back(w::horizontal_space());
    // Copy is offered for a failure without an answer too, while Wrap needs a body to act on and
    // so waits for `answered`.
    if (succeeded || failed)
        head.push_back(w::button(icon_label<GM>("copy", " Copy", 12)).on_press(GM{GM::CopyResponse{}}).padding({5, 10}).style(
            secondary_button_style));
    if (answered)
        head.push_back(w::button(icon_label<GM>("wrap-text", "Wrap", 12))
                           .on_press(GM{GM::ToggleWrap{}})
                           .padding({5, 10})
                           .style(chip_button_style(tab.wrap)));
    std::vector<E> parts;
    parts.push_back(w::container(w::row(std::move(head)).spacing(8).align_y(Align::Center)).padding({7, 12}).width(Fill));
    std::visit(Overloaded{
                   [&](const app::GraphQLRequestState::Idle&) {
                       // Before anything is sent, an error from validating the query is shown here
                       // under the hint, so it can be seen without a request.
                       std::vector<E> idle{w::text("Send a query to see the response.").size(13)};
                       if (tab.validation && tab.validation->error)
                           idle.push_back(w::text(tab.validation->error->to_string()).size(12).color(kErrorRed));
                       parts.push_back(centered(w::column(std::move(idle)).spacing(5).align_x(Align::Center)));
                   },
                   [&](const app::GraphQLRequestState::Sending& s) {
                       // The waiting time is the caller's `now` minus the start, so the text only
                       // advances when the pane is built again with a later `now`.
                       parts.push_back(centered(w::row({w::spinner(24), w::text(graphql_sending_text(now - s.started)).size(13)})
                                                    .spacing(8)
                                                    .align_y(Align::Center)));
                   },
                   [&](const app::GraphQLRequestState::Failed& f) {
                       // Long texts (a transport failure names the host and
                       // the system's reason) wrap within the pane.
                       E error = w::text("Error: " + f.text).size(13).width(Fill).id("graphql-response-error");
                       // Without an answer the error is all there is to show and stands in the
                       // middle of the pane. The return leaves just this visitor; the block below
                       // is then skipped because `answered` is false. With an answer the error
                       // becomes a full-width line above the body.
                       if (!answered) {
                           parts.push_back(centered(w::container(std::move(error).align_x(Align::Center)).padding({0, 12})));
                           return;
                       }
                       parts.push_back(w::container(std::move(error).style(danger_text_style)).padding({0, 12}).width(Fill));
                   },
                   [&](const app::GraphQLRequestState::Succeeded&) {},
               },
               rv.request_state.value);
    if (answered) {
        // Only the selected tab is built, so the highlighter isn't touched while the Headers tab
        // is open.
        E body = tab.response_tab == 1 ? structured_tab(tab) : body_tab(tab, theme);
        parts.push_back(w::container(w::column({compact ? w::none() : response_tabs(tab), std::move(body)})
                                         .spacing(6)
                                         .width(Fill)
                                         .height(Fill))
                            .padding({compact ? 0.0f : 6.0f, 12})
                            .width(Fill)
                            .height(Fill));
    }
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

// Stacks the subscription block above the pane. `now` is passed in and not read from the clock
// here, which makes the result depend on the arguments alone for its timing texts.
Element<GraphQLMessage> view_graphql_response_area(const GraphQLTabState& tab, bool dark,
                                                   std::chrono::steady_clock::time_point now, bool compact) {
    return w::column({subscription_block(tab, compact),
                      response_pane(tab, graphql_code_theme(tab.highlight_theme, dark), now, compact)})
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views::graphql_view
