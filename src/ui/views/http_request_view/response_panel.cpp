/*
 * Turns a tab's response state into the element shown in the panel. A visit over the state picks
 * one branch, and the ready branch stacks the find bar, the sub-tab bar and the one selected view:
 * body, headers or timeline. All of them only read the tab and answer user input with TabMessages,
 * so what they show changes when the tab does. The body has two phases: while a preview is pending
 * it asks for the next step through a message, and search marks and syntax colours are added only
 * once nothing is pending.
 */
#include "ui/views/http_request_view/response_panel.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "models/request.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/http_request_view/response_texts.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::http_request_view {


namespace {

// The previous and next buttons, like Enter in the field, send their messages even with no
// matches, so the handlers must cope with an empty list. The field shows tab.find.text, which must
// follow each SearchTextChanged.
E find_bar(const RequestTab& tab) {
    // Guards the counter below. `current` counts from zero, so index 2 of 7 matches reads "3/7";
    // without this test an empty list with index 0 would read "1/0".
    const bool any = !tab.find.matches.empty();
    return w::row({
                      w::tooltip(w::button(w::icon("x").size(12)).on_press(T{T::ToggleFind{}}).padding({5, 10}), "Close search"),
                      w::text_input("Search...", tab.find.text)
                          .on_input([](std::string t) { return T{T::SearchTextChanged{std::move(t)}}; })
                          // Enter goes to the next match, Shift+Enter to the previous one.
                          .key_binding([](const KeyPress& k) -> std::optional<T> {
                              // Other keys yield no message from this binding.
                              if (k.named != NamedKey::Enter) return std::nullopt;
                              // Shift has to be tested before the plain return, which takes Enter
                              // with any other modifier as well as Enter alone.
                              if (k.modifiers.shift) return T{T::PreviousMatch{}};
                              return T{T::NextMatch{}};
                          })
                          .style(text_input_style)
                          .padding(5)
                          .width(Fill)
                          .id("response-search"),
                      any ? w::text(std::to_string(tab.find.current + 1) + "/" + std::to_string(tab.find.matches.size()))
                                .size(12)
                                .color(Color::rgb(0.3f, 0.7f, 0.3f))
                                .id("match-count")
                          : w::text("No matches").size(12).style(secondary_text_style).id("match-count"),
                      w::tooltip(w::button(w::icon("chevron-up").size(12)).on_press(T{T::PreviousMatch{}}).padding({5, 10}),
                                 "Previous match"),
                      w::tooltip(w::button(w::icon("chevron-down").size(12)).on_press(T{T::NextMatch{}}).padding({5, 10}),
                                 "Next match"),
                  })
        .spacing(6)
        .padding({4, 8})
        .align_y(Align::Center);
}

// The find bar's matches over the body: every one in a soft box, the
// current one in a strong one.
std::shared_ptr<const TextMarks> search_marks(const ResponseSearch& find, bool light) {
    const AppPalette& p = light ? light_palette() : dark_palette();
    // The marks hold copies of the ranges, not references to the search state, and are handed out
    // as const once filled.
    auto marks = std::make_shared<TextMarks>();
    marks->ranges.reserve(find.matches.size());
    // The order of the matches must be kept, since `current` is an index into them and is copied
    // over unchanged: with `current` at 2, the third range is the one drawn in current_color.
    for (const auto& m : find.matches) marks->ranges.push_back({m.start, m.end});
    marks->current = find.current;
    marks->reveal = find.reveals;
    marks->color = p.warning.with_alpha(0.3f);
    marks->current_color = p.orange.with_alpha(0.75f);
    return marks;
}

// Shows either the image or a read-only editor over the tab's viewer, with at most one note above
// the editor. The editor's actions go out as messages, so the viewer's state stays in the tab and
// outlives this element.
E body_view(const RequestTab& tab, std::uint8_t theme) {
    // Image mode returns early, so the notes, the editor and its context menu below apply to text
    // only. A missing image gives a message instead of falling back to the text.
    if (tab.show_image) {
        if (!tab.response_image) return centered(w::text("No image available"));
        return centered(w::image(*tab.response_image));
    }
    std::vector<E> parts;
    std::string note;
    // The download limit takes precedence when both conditions hold. The other note offers the
    // full body for copying or saving, which a truncated response doesn't have.
    if (tab.response && tab.response->truncated) note = "This response reached the configured download limit.";
    else if (tab.preview_shortened) note = "Preview shortened. Copy or save the full response body.";
    if (!note.empty())
        parts.push_back(w::container(w::row({w::icon("info").size(13), w::text(note).size(12)}).spacing(6).align_y(Align::Center))
                            .padding({6, 10})
                            .width(Fill)
                            .style(info_note_style));
    // Decides four things below: the placeholder, whether marks and a highlighter are set, and
    // whether the editor is wrapped in a sensor.
    const bool pending = tab.pending_preview.has_value();
    const char* placeholder = pending ? "Preparing preview…" : "Empty response body";
    auto editor = code_editor<T>(tab.response_viewer, light_theme(theme))
                      .read_only()
                      .placeholder(placeholder)
                      // Named by what it shows: the placeholder names it only while empty.
                      .accessible_name(tab.response_viewer.text().empty() ? placeholder : "Response body")
                      .on_action([](EditorAction a) { return T{T::PreviewEditorAction{std::move(a)}}; })
                      .wrap(tab.wrap_response)
                      .line_height(1.3f)
                      .id("response-preview");
    // Marks need an open find bar as well as matches, so closing the bar removes the boxes even if
    // the matches are still stored.
    if (!pending && tab.find.open && !tab.find.matches.empty())
        editor = std::move(editor).marks(search_marks(tab.find, light_theme(theme)));
    if (!pending) {
        // JSON is coloured from tokens the tab already holds. JSON without tokens falls through to
        // the next branch, where the content type picks the syntax; with neither, the text stays
        // plain.
        if (tab.preview_is_json && tab.json_tokens)
            editor = std::move(editor).highlighter(
                std::make_shared<JsonHighlighter>(tab.json_tokens, theme_of(theme), !light_theme(theme)));
        else if (tab.response_content_type)
            editor = std::move(editor).highlighter(tab.response_highlight.get(
                preview_syntax(*tab.response_content_type), tab.response_viewer, theme_of(theme), !light_theme(theme)));
    }
    // Only a pending preview gets the sensor, so the work goes on when the editor is shown. The
    // message names the tab and the preview generation, which lets its handler recognise one that
    // belongs to a preview since replaced.
    E shown = pending ? w::sensor(editor).on_show(T{T::PreviewChunkReady{tab.tab_id, tab.preview_generation}}) : editor;
    // Both entries send messages without any text, so the handlers take the selection or body from
    // the tab at that moment, and the menu builder needs to capture nothing.
    parts.push_back(w::context_menu(shown, [] {
        return w::column({
            w::button("Copy Selection").on_press(T{T::CopyPreviewSelection{}}).padding({5, 10}),
            w::button("Copy Body").on_press(T{T::CopyResponseBody{}}).padding({5, 10}),
        });
    }));
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

// HTTP header names are case-insensitive, so "Set-Cookie" and "set-cookie" both match. The
// comparison covers the whole name, so "Cookie" doesn't.
bool is_set_cookie(std::string_view name) { return text::iequals_ascii(name, "set-cookie"); }

// A missing response and a response without headers give the same message, so the table below has
// at least one row to show.
E headers_view(const RequestTab& tab) {
    if (!tab.response || tab.response->headers.empty()) return centered(w::text("No headers available."));
    const auto& headers = tab.response->headers;
    // Each Set-Cookie header counts as one cookie. They are part of the total too: 12 headers, 2
    // of them Set-Cookie, read "12 headers (2 cookies)".
    const auto cookies = std::count_if(headers.begin(), headers.end(), [](const auto& h) { return is_set_cookie(h.first); });
    std::string count = std::to_string(headers.size()) + " headers";
    if (cookies > 0) count += " (" + std::to_string(cookies) + " cookies)";
    // The title row is the first row of the same scrolling column, so it scrolls away with the
    // rest. Its 2 to 3 width split must match the cells built in the loop, or titles and values no
    // longer line up.
    std::vector<E> rows{w::row({
                                   w::container(w::text("Name").size(11).style(secondary_text_style)).width(Length::portion(2)).padding({6, 8}),
                                   w::container(w::text("Value").size(11).style(secondary_text_style)).width(Length::portion(3)).padding({6, 8}),
                               })
                            .spacing(1)};
    // Repeated names keep a row each, in the order of the response's list. The index is needed for
    // the striping.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const auto& [name, value] = headers[i];
        const bool cookie = is_set_cookie(name);
        // The cookie tint wins over the stripes, but cookie rows still count in the index. With a
        // cookie at index 2, row 3 stays transparent and row 4 gets the blue tint, just as without
        // it.
        const Color bg = cookie ? Color::rgba(0.15f, 0.6f, 0.15f, 0.18f)
                                : (i % 2 == 0 ? Color::rgba(0.55f, 0.65f, 1.0f, 0.06f) : Color::rgba(0, 0, 0, 0));
        std::vector<E> name_cell;
        if (cookie) name_cell.push_back(w::icon("cookie").size(12));
        // Long names and values wrap within their own column.
        name_cell.push_back(w::text(name).monospace().size(12).width(Fill).style(success_or_info_text_style(cookie)));
        // The row's tint spans both cells, whichever of them wraps to more lines.
        rows.push_back(w::container(w::row({
                                               w::container(w::row(std::move(name_cell)).spacing(4).align_y(Align::Center))
                                                   .width(Length::portion(2))
                                                   .padding({5, 8}),
                                               w::container(w::text(value).monospace().size(12).width(Fill))
                                                   .width(Length::portion(3))
                                                   .padding({5, 8}),
                                           })
                                        .spacing(1))
                           .width(Fill)
                           .style(filled_box_style(bg, 0)));
    }
    // The count sits outside the scroll area, so it stays in view while the table moves.
    return w::column({
                         w::text(count).size(11).style(secondary_text_style).id("header-count"),
                         w::container(w::scrollable(w::column(std::move(rows))).width(Fill).height(Fill))
                             .padding(1)
                             .width(Fill)
                             .height(Fill)
                             .style(rounded_clip_style),
                     })
        .spacing(6)
        .width(Fill)
        .height(Fill);
}

// Takes the value as a finished element, so that the caller can style it: the status and method
// lines are coloured by their value, the others are plain text.
E timeline_line(std::string label_text, E value) {
    return w::row({w::text(std::move(label_text)).size(14).style(secondary_text_style), std::move(value)}).spacing(8);
}

E timeline_view(const RequestTab& tab) {
    if (!tab.response) return centered(w::text("No timeline available."));
    const auto& r = *tab.response;
    std::vector<E> lines{
        timeline_line("Status:", w::text(std::to_string(r.status)).size(14).style(status_text_style(r.status))),
        timeline_line("Duration:", w::text(timeline_duration(r.duration)).size(14)),
        timeline_line("Size:", w::text(timeline_size(r.size)).size(14)),
        timeline_line("URL:", w::text(r.url).size(14)),
        timeline_line("Method:", w::text(std::string(models::http_method_name(r.method)))
                                     .size(14)
                                     .style(method_text_style(std::string(models::http_method_name(r.method))))),
    };
    // Without redirects the rule and the heading are left out too, rather than showing a chain of
    // 0 hops.
    if (!r.redirect_chain.empty()) {
        lines.push_back(w::horizontal_rule(1).style(divider_style));
        lines.push_back(w::text("Redirect Chain (" + std::to_string(r.redirect_chain.size()) + " hops):")
                            .size(14)
                            .style(secondary_text_style));
        // Hops are numbered from 1 in stored order, so the last number equals the count in the
        // heading: two entries read "1." and "2." under "(2 hops)".
        for (std::size_t i = 0; i < r.redirect_chain.size(); ++i)
            lines.push_back(w::text("  " + std::to_string(i + 1) + ". " + r.redirect_chain[i]).size(13));
    }
    return w::container(w::scrollable(w::column(std::move(lines)).spacing(8).id("timeline")).width(Fill).height(Fill))
        .padding(10)
        .width(Fill)
        .height(Fill);
}

}  // namespace

// Overloaded joins the lambdas into one visitor, which must accept every alternative of the state,
// so a new state without a branch fails to compile. Each branch spells out its return type because
// std::visit needs the same one from all. Capturing by reference works since the visit runs within
// this call; the handlers kept by the widgets capture nothing.
Element<TabMessage> view_response_panel(const RequestTab& tab, std::uint8_t theme) {
    return std::visit(
        Overloaded{
            [&](const ResponseState::Idle&) -> E {
                // Only the hint depends on the URL: a blank one asks for input, any other suggests
                // sending.
                return empty_state_block<TabMessage>("inbox", "No response yet",
                                                     text_is_blank(tab.url) ? "Enter a URL or paste a cURL command above."
                                                                            : "Send the request to see the result here.",
                                                     {.glyph_size = 23, .title_size = 16, .spacing = 7, .padding = 12});
            },
            [&](const ResponseState::Sending&) -> E {
                // The clock is read when the view is built, so any elapsed time in this text moves
                // on only with a rebuild.
                return centered(w::row({w::spinner(32),
                                        w::text(sending_status_text(tab, std::chrono::steady_clock::now())).size(14).id("sending-status")})
                                    .spacing(8)
                                    .align_y(Align::Center));
            },
            [&](const ResponseState::Failed& f) -> E {
                // Copy Error carries its own copy of the reason, while Retry sends the bare Send
                // message, with nothing from the failed attempt, so its handler has to work from
                // the tab.
                return w::container(w::column({
                                                  w::text("Request Failed").size(16).style(danger_text_style),
                                                  // Wrapped within the panel, however long the
                                                  // reason the system gave.
                                                  w::scrollable(w::text(f.error)
                                                                    .size(13)
                                                                    .width(Fill)
                                                                    .align_x(Align::Center)
                                                                    .id("response-error"))
                                                      .width(Fill),
                                                  w::row({
                                                             w::button(icon_label<T>("copy", " Copy Error", 12))
                                                                 .on_press(T{T::CopyText{f.error}})
                                                                 .style(secondary_button_style)
                                                                 .padding({5, 10}),
                                                             w::button(icon_label<T>("refresh-cw", " Retry", 12))
                                                                 .on_press(T{T::Send{}})
                                                                 .style(primary_button_style)
                                                                 .padding({5, 10}),
                                                         })
                                                      .spacing(8),
                                              })
                                        .spacing(12)
                                        .align_x(Align::Center))
                    .padding(16)
                    .width(Fill)
                    .height(Fill)
                    .center();
            },
            [&](const ResponseState::Ready&) -> E {
                std::vector<E> parts;
                // The bar belongs to the body alone. Going to Headers or Timeline hides it without
                // touching find.open, so it is back on return to Body if still open.
                if (tab.find.open && tab.response_tab == ResponseTab::Body) parts.push_back(find_bar(tab));
                // The ids in the tab bar are the enum's numeric values, cast back to ResponseTab
                // on selection. Reordering the enum therefore means changing the ids 0, 1 and 2
                // below as well.
                const std::size_t selected = static_cast<std::size_t>(tab.response_tab);
                // A value beyond the three tabs, such as 3, highlights Body.
                parts.push_back(w::tab_bar({{0, "Body", ""}, {1, "Headers", ""}, {2, "Timeline", ""}},
                                           selected > 2 ? 0 : selected,
                                           [](std::size_t id) { return T{T::ResponseTabSelected{static_cast<ResponseTab>(id)}}; })
                                    .width(px(300))
                                    .spacing(4)
                                    .size(12)
                                    .padding({7, 6})
                                    .style(tab_bar_style)
                                    .id("response-tabs"));
                switch (tab.response_tab) {
                    case ResponseTab::Headers: parts.push_back(headers_view(tab)); break;
                    case ResponseTab::Timeline: parts.push_back(timeline_view(tab)); break;
                    // Takes Body and any value without its own case, in step with the tab bar's
                    // fallback, so the highlighted tab and the content agree.
                    default: parts.push_back(body_view(tab, theme)); break;
                }
                return w::container(w::column(std::move(parts)).spacing(6).width(Fill).height(Fill))
                    .padding({6, 12})
                    .width(Fill)
                    .height(Fill);
            },
        },
        tab.response_state.value);
}

}  // namespace corvane_client::ui::views::http_request_view
