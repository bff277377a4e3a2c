// The history panel: header with " Clear" and " Export", the search field,
// the method filter row, the stored response of the selected entry and the
// list of entries (a click restores one, the context menu shows or deletes
// it).
#include <algorithm>

#include "ui/theme/palette.hpp"
#include "ui/theme/status_colors.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/workspace_pages.hpp"

namespace corvane_client::ui::views {

namespace {

using M = HistoryMessage;
using w = Widgets<M>;
using E = Element<M>;

// One colour goes to both glyph and text, so a caller that greys or reddens a label cannot leave
// its icon behind; the two sizes are separate because callers pair a 13 icon with 12 text, for
// instance.
E icon_label(std::string_view glyph, float icon_size, std::string label, float text_size, Color color, float spacing) {
    return w::row({w::icon(glyph).size(icon_size).color(color), w::text(std::move(label)).size(text_size).color(color)})
        .spacing(spacing)
        .align_y(Align::Center);
}

// Shared by Clear, Export, No and Close, so a change here restyles all four.
ButtonStyleFn header_button_style(const AppPalette& p) { return colored_button_style(p.surface_raised, p.text_secondary, p.border); }
ButtonStyleFn yes_button_style(const AppPalette& p) { return colored_button_style(p.danger_soft, p.danger, p.danger); }

// The question's two answers are passed in as ready messages, so the same pair serves both the
// clear-all question in the header and the delete question of a single row. The size also picks
// the gap: the header's 11 gives 6 between the buttons, a row's 10 gives 4.
E yes_no(const AppPalette& p, float size, float pad_x, M yes, M no) {
    return w::row({
                      w::button(icon_label("check", size, " Yes", size, p.danger, 2))
                          .on_press(std::move(yes))
                          .padding({3, pad_x})
                          .style(yes_button_style(p)),
                      w::button(icon_label("x", size, " No", size, p.text_secondary, 2))
                          .on_press(std::move(no))
                          .padding({3, pad_x})
                          .style(header_button_style(p)),
                  })
        .spacing(size >= 11 ? 6 : 4)
        .align_y(Align::Center);
}

// Draws from the panel state alone: which form the Clear control takes depends on
// confirm_clear_all, and whether Clear and Export react depends on there being rows.
E header(const HistoryPanelState& panel, const AppPalette& p) {
    // A search without results also leaves rows empty, so both buttons go grey then too, not just
    // when nothing was ever stored.
    const bool empty = panel.rows.empty();
    const Color label = empty ? p.text_disabled : p.text_secondary;
    // Clearing takes two steps. The button sends RequestClearAll, which asks but does not confirm;
    // once confirm_clear_all is set, the question stands in the button's place and ConfirmClearAll
    // comes from its Yes. With no rows on_press_maybe gets nullopt, so the button stays visible
    // without a message to send.
    E clear = panel.confirm_clear_all
                  ? w::row({w::text("Clear all?").size(12).color(p.danger),
                            yes_no(p, 11, 8, M{M::ConfirmClearAll{}}, M{M::CancelClearAll{}})})
                        .spacing(6)
                        .align_y(Align::Center)
                  : w::button(icon_label("trash", 13, " Clear", 12, label, 4))
                        .on_press_maybe(empty ? std::nullopt : std::optional<M>(M{M::RequestClearAll{}}))
                        .padding({5, 10})
                        .style(header_button_style(p))
                        .id("history-clear");
    return w::row({
                      w::text("History").size(16).color(p.text),
                      w::horizontal_space(),
                      std::move(clear),
                      w::button(icon_label("download", 13, " Export", 12, label, 4))
                          .on_press_maybe(empty ? std::nullopt : std::optional<M>(M{M::Export{}}))
                          .padding({5, 10})
                          .style(header_button_style(p))
                          .id("history-export"),
                  })
        .spacing(10)
        .align_y(Align::Center);
}

// Each button sends its own method name, and history_filter_active decides which ones are drawn as
// chosen. A chosen button is filled with the method's badge background, border included, and takes
// the normal text colour; the others keep the plain background and show the badge colour in their
// text.
E filter_row(const HistoryPanelState& panel, const AppPalette& p) {
    w::Children items{w::text("Filter").size(11).color(p.text_secondary)};
    for (std::string_view method : kHistoryFilterMethods) {
        const bool active = history_filter_active(panel, method);
        const Color badge = method_badge_color(p.is_dark, method);
        items.push_back(w::button(w::text(std::string(method)).size(10))
                            .on_press(M{M::FilterMethod{std::string(method)}})
                            .padding({3, 8})
                            .style(active ? colored_button_style(method_badge_background(p, method), p.text, method_badge_background(p, method))
                                          : colored_button_style(p.background, badge, p.border)));
    }
    const auto count = std::to_string(panel.rows.size());
    items.push_back(w::text(count + "/" + count).size(10).color(p.text_muted));
    return w::wrap_row(std::move(items)).spacing(4).align_y(Align::Center);
}

// The stored text, wrapped (long lines of compact JSON too), selectable and
// read-only; at most 200 pixels high.
E detail_text(const HistoryPanelState& panel, std::string name) {
    const std::string& text = panel.detail_text.text();
    // Estimates the height in lines: one, plus one per line break, plus one for every full 48
    // bytes to allow for wrapping. 100 bytes with one break give 1 + 1 + 2 = 4 lines, so 12 + 15 *
    // 4 = 72 pixels; from 13 lines on (207) the limit of 200 holds and the editor has to scroll.
    // It counts bytes, so text outside ASCII is estimated taller.
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1 + text.size() / 48);
    return w::text_editor(panel.detail_text)
        .on_action([](EditorAction a) { return M{M::DetailTextAction{std::move(a)}}; })
        .read_only()
        .wrap()
        .size(11)
        .width(Fill)
        .height(px(std::min(200.0f, 12.0f + 15.0f * lines)))
        .style(text_editor_style)
        .accessible_name(std::move(name))
        .id("history-detail-text");
}

// Needs panel.selected_entry to be set, since it is dereferenced without a test;
// view_history_panel checks it before calling.
E details(const HistoryPanelState& panel, const AppPalette& p) {
    const auto& entry = *panel.selected_entry;
    // An entry without a status is coloured as status 0, while its text comes from
    // history_status_text, which gets the optional itself and so can tell the two apart.
    const Color title = status_text_color(p, entry.status.value_or(0));
    w::Children column{
        w::row({
                   w::text("Response Details").size(14).color(title),
                   w::text("  " + history_status_text(entry.status) + "  ").size(12).color(p.text_secondary),
                   w::text(entry.duration_ms ? std::to_string(*entry.duration_ms) + "ms" : "N/A").size(11).color(p.text_muted),
                   w::horizontal_space(),
                   w::button(icon_label("x", 12, " Close", 11, p.text_secondary, 2))
                       .on_press(M{M::CloseDetails{}})
                       .padding({4, 10})
                       .style(header_button_style(p)),
               })
            .spacing(8)
            .align_y(Align::Center),
    };
    // Three cases: a selected_response gives headers and body; without one, stored response_data
    // is shown as raw text; without either, a single line says so. Both text cases draw
    // panel.detail_text and not the entry's or the response's own string, so that editor content
    // has to be filled to match the selection before this runs.
    if (!panel.selected_response) {
        if (!entry.response_data) {
            column.push_back(w::text("No response data stored").size(12).color(p.text_muted));
        } else {
            column.push_back(w::text("Response data (raw)").size(12).color(p.text_secondary));
            column.push_back(detail_text(panel, "Response data"));
        }
    } else {
        const auto& response = *panel.selected_response;
        // Without headers the title is left out as well, so no empty section appears. A long list
        // scrolls inside 140 pixels and leaves room for the body.
        if (!response.headers.empty()) {
            w::Children lines;
            for (const auto& [name, value] : response.headers) lines.push_back(w::text(name + ": " + value).size(11));
            column.push_back(w::text("Headers").size(12).color(p.text_secondary));
            column.push_back(w::scrollable(w::column(std::move(lines)).spacing(2)).width(Fill).max_height(140));
        }
        // Two sizes go in: the bytes of the body held here and the size recorded with the
        // response, which need not be equal.
        column.push_back(w::text("Body (" + history_stored_size_text(response.body.size(), response.size) + ")")
                             .size(12)
                             .color(p.text_secondary));
        column.push_back(detail_text(panel, "Stored body"));
    }
    return w::column({
                         w::horizontal_rule(1).style(divider_style),
                         w::container(w::column(std::move(column)).spacing(8))
                             .width(Fill)
                             .padding(12)
                             .style(outlined_box_style(p.surface, p.border, 4))
                             .id("history-details"),
                     })
        .spacing(6);
}

E pill(std::string text, Color color, Color background) {
    return w::container(w::text(std::move(text)).size(9).color(color))
        .padding({1, 4})
        .style(filled_box_style(background, 4));
}

// Builds one list entry as a button that restores it, then wraps it in one of two ways: beside a
// Yes/No pair while its deletion is pending, or in a context menu otherwise. Both ways set the
// same key from the id, so the entry keeps its identity in the list when it changes from one to
// the other.
E entry_row(const persistence::HistorySummary& row, const HistoryPanelState& panel, const AppPalette& p) {
    const std::int32_t id = row.id;
    // 0 stands for a missing status in the colour lookups only; the badge text tests the optional
    // and shows "---".
    const std::uint16_t status = row.status.value_or(0);
    w::Children flags;
    if (row.has_body) flags.push_back(pill("body", p.cyan, p.cyan_soft));
    if (row.has_auth) flags.push_back(pill("auth", p.orange, p.orange_soft));
    auto first = w::row({
                            w::container(w::text(row.method).size(10).color(method_badge_color(p.is_dark, row.method)))
                                .padding({3, 6})
                                .style(filled_box_style(method_badge_background(p, row.method), 4)),
                            w::container(w::text(row.status ? std::to_string(*row.status) : "---").size(10).color(status_text_color(p, status)))
                                .padding({3, 6})
                                .style(filled_box_style(status_badge_color(p, status), 4)),
                            w::text(history_duration_text(row.duration_ms)).size(11).color(p.text_muted),
                            w::row(std::move(flags)).spacing(3),
                            w::horizontal_space(),
                            w::text(history_time_text(row.timestamp)).size(10).color(p.text_muted),
                        })
                     .spacing(6)
                     .align_y(Align::Center);
    // The visible URL may be cut short by elide, so the accessible name carries the method and the
    // full URL.
    auto button = w::button(w::column({std::move(first), w::text(row.url).size(12).color(p.text).elide()}).spacing(5))
                      .on_press(M{M::Restore{id}})
                      .padding({8, 10})
                      .width(Fill)
                      .style(colored_button_style(p.surface, p.text, p.border))
                      .accessible_name(row.method + " " + row.url);
    // Only the row whose id is pending asks the question, and it has no context menu meanwhile.
    // ConfirmDelete carries the id, so Yes names its row by itself; CancelDelete needs none
    // because the panel holds a single pending id.
    if (panel.pending_delete == id)
        return w::row({std::move(button), yes_no(p, 10, 6, M{M::ConfirmDelete{id}}, M{M::CancelDelete{}})})
            .spacing(6)
            .align_y(Align::Center)
            .key(std::to_string(id));
    // The builder captures copies of the id and the palette, not references to row or panel, so it
    // does not depend on those still being alive when the menu is built.
    return w::context_menu(std::move(button),
                           [id, p] {
                               // Delete in the menu sends RequestDelete, not ConfirmDelete: the
                               // row then asks before anything is removed.
                               return w::container(w::column({
                                                                 w::button(icon_label("eye", 12, " View", 11, p.text, 4))
                                                                     .on_press(M{M::ShowDetails{id}})
                                                                     .width(Fill)
                                                                     .style(transparent_button_style),
                                                                 w::button(icon_label("trash", 12, " Delete", 11, p.danger, 4))
                                                                     .on_press(M{M::RequestDelete{id}})
                                                                     .width(Fill)
                                                                     .style(transparent_button_style),
                                                             })
                                                       .spacing(2))
                                   .width(px(150))
                                   .padding(4)
                                   .style(panel_style);
                           })
        .key(std::to_string(id));
}

// A search text takes precedence, so a search that finds nothing is told apart from a history with
// nothing in it and the searched words are repeated to the user.
E empty_state(const HistoryPanelState& panel, const AppPalette& p) {
    if (!panel.search_text.empty())
        return w::container(w::column({
                                          w::icon("search").size(32).color(p.text_muted),
                                          w::text("No results for \"" + panel.search_text + "\"").size(13).color(p.text_secondary),
                                      })
                                .spacing(8)
                                .align_x(Align::Center))
            .width(Fill)
            .padding(20)
            .align_x(Align::Center);
    return w::container(w::column({
                                      w::icon("history").size(40).color(p.text_disabled),
                                      w::text("No request history yet").size(15).color(p.text_secondary),
                                      w::text("Send a request to start building history").size(12).color(p.text_muted),
                                  })
                            .spacing(8)
                            .align_x(Align::Center))
        .width(Fill)
        .padding(20)
        .align_x(Align::Center);
}

}  // namespace

// Puts the panel together from top to bottom. The header, search field and filter row come first
// in both outcomes, so a search that hides every entry can still be changed or emptied.
Element<HistoryMessage> view_history_panel(const HistoryPanelState& panel, bool dark) {
    const AppPalette p = app_palette(dark);
    w::Children column{
        header(panel, p),
        w::text_input("  Search by URL, method, body...", panel.search_text)
            .on_input([](std::string text) { return M{M::SearchChanged{std::move(text)}}; })
            .padding(5)
            .size(13)
            .style(text_input_style)
            .width(Fill)
            .id("history-search"),
        filter_row(panel, p),
    };
    // Returns before the details and the list, so a selected entry's details are not drawn while
    // there are no rows.
    if (panel.rows.empty()) {
        column.push_back(empty_state(panel, p));
        return w::column(std::move(column)).padding(16).spacing(12).width(Fill).height(Fill);
    }
    // This test is what makes the dereference in details valid.
    if (panel.selected_entry) column.push_back(details(panel, p));
    w::Children rows;
    rows.reserve(panel.rows.size());
    for (const auto& row : panel.rows) rows.push_back(entry_row(row, panel, p));
    // The list fills the height that is left, so the details box above takes its space from the
    // list and the list scrolls.
    column.push_back(w::scrollable(w::column(std::move(rows)).spacing(2)).width(Fill).height(Fill).id("history-list"));
    return w::column(std::move(column)).padding(16).spacing(10).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views
