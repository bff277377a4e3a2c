// The cookie manager page: the jar's domains with a search, the cookies of
// the selected domain with their flags, editing a value, deleting with a
// confirmation, clearing a domain or the jar, and the cookie files.
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/workspace_pages.hpp"

namespace corvane_client::ui::views {

namespace {

using M = CookieManagerMessage;
using w = Widgets<M>;
using E = Element<M>;

// The glyph is the only thing drawn on the button, so what it does is told by `tip` alone. `style`
// is a plain function pointer: it takes a named style function or a lambda without captures, not a
// style built with arguments.
E icon_button(std::string_view glyph, M message, std::string tip, ButtonStyle (*style)(const Theme&, ButtonStatus)) {
    return w::tooltip(w::button(w::icon(glyph).size(13)).on_press(std::move(message)).padding({5, 8}).style(style), std::move(tip));
}

// The label must begin with one filler character, because `substr(1)` cuts it off for the
// accessible name: " Clear All" is drawn with its leading space as a gap after the icon and named
// "Clear All". A label without the space would lose its first letter there, and an empty one would
// make `substr` throw. `label` is read twice in the chain, so it must not be moved into the text.
E labelled_button(std::string_view glyph, std::string label, M message, ButtonStyle (*style)(const Theme&, ButtonStatus)) {
    return w::button(w::row({w::icon(glyph).size(13), w::text(label).size(13)}).spacing(2).align_y(Align::Center))
        .on_press(std::move(message))
        .padding({6, 12})
        .style(style)
        .accessible_name(label.substr(1));
}

// One colour serves both parts: the text takes it in full, the box behind takes a copy with its
// alpha set to 0.15, so a badge needs no background colour of its own.
E badge(std::string text, Color color) {
    Color background = color;
    background.a = 0.15f;
    return w::container(w::text(std::move(text)).size(10).color(color)).padding({2, 6}).style(filled_box_style(background, 4));
}

// The match is exact and case-sensitive. "None", an empty value and spellings such as "lax" all
// get the muted colour.
Color same_site_color(const AppPalette& p, const std::string& same_site) {
    if (same_site == "Strict") return p.violet;
    if (same_site == "Lax") return p.orange;
    return p.text_muted;
}

// Builds the left column. The rows come from `visible_cookie_domains`, while the footer prints
// `state.total_cookies` as it stands and does not sum the counts of the rows listed.
E domain_list(const CookieManagerState& state, const AppPalette& p) {
    w::Children rows;
    for (const auto& d : visible_cookie_domains(state)) {
        // An empty `selected_domain` compares unequal to every string, so with no selection no row
        // is highlighted.
        const bool selected = state.selected_domain == d.domain;
        // The label reads like "example.com (3)", but the accessible name and the key use the
        // domain alone, so both stay the same when the count changes.
        rows.push_back(w::button(w::row({w::icon("globe").size(12), w::text(d.domain + " (" + std::to_string(d.count) + ")").size(13)})
                                     .spacing(6)
                                     .align_y(Align::Center))
                           .on_press(M{M::SelectDomain{d.domain}})
                           .width(Fill)
                           .padding({6, 8})
                           .style(selected ? highlighted_row_button_style : transparent_button_style)
                           .accessible_name(d.domain)
                           .key(d.domain));
    }
    // The placeholder goes in as an ordinary row, so the search box above and the total below keep
    // their places when there is nothing to list.
    if (rows.empty()) rows.push_back(w::text("No cookies stored").size(12).color(p.text_muted));
    // The width is fixed at 280 and the scrollable fills the height left over. The input holds no
    // text of its own: it draws `cookie_search_text`, and each change goes out as a message for
    // the update to store.
    return w::column({
                         w::row({w::icon("globe").size(14), w::text("Domains").size(14).semibold()}).spacing(6).align_y(Align::Center),
                         w::text_input("Search domains...", state.cookie_search_text)
                             .on_input([](std::string t) { return M{M::CookieSearchChanged{std::move(t)}}; })
                             .size(13)
                             .padding({6, 8})
                             .style(text_input_style)
                             .id("cookie-search"),
                         w::scrollable(w::column(std::move(rows)).spacing(2)).width(Fill).height(Fill),
                         w::text(std::to_string(state.total_cookies) + " total cookies").size(12).color(p.text_muted),
                     })
        .spacing(8)
        .width(px(280))
        .height(Fill);
}

// Draws one cookie in one of three forms, chosen afresh on each pass from the page state, so a row
// keeps no mode of its own. `key` names the cookie in the messages that start an edit, ask about a
// delete or carry it out. Save and both cancel messages have no key, so whoever handles them must
// know from the state which cookie is meant.
E cookie_line(const CookieManagerState& state, const CookieRow& row, const AppPalette& p) {
    const CookieKey key = cookie_row_key(row);
    // Editing and ConfirmDelete return from inside the switch. Normal breaks out to the code below
    // it, and so would any value without a case.
    switch (cookie_row_form(state, row)) {
        case CookieRowForm::Editing: {
            w::Children column{
                w::row({
                           w::text(row.name).size(13).semibold(),
                           w::text_input("Cookie value", state.edit_value)
                               .on_input([](std::string t) { return M{M::CookieValueChanged{std::move(t)}}; })
                               .size(13)
                               .padding({5, 8})
                               .width(Fill)
                               .style(text_input_style)
                               .id("cookie-value"),
                           icon_button("check", M{M::SaveCookieEdit{}}, "Save value", secondary_button_style),
                           icon_button("x", M{M::CancelCookieEdit{}}, "Cancel", secondary_button_style),
                       })
                    .spacing(6)
                    .align_y(Align::Center),
            };
            // The error goes under the input as a second child, so the form stays open with the
            // typed value while the message shows.
            if (state.edit_error) column.push_back(w::text(*state.edit_error).size(11).color(p.danger));
            return w::column(std::move(column)).spacing(4);
        }
        case CookieRowForm::ConfirmDelete:
            // This form stands between the trash button and the deletion: trash sends only
            // `AskDeleteCookie`, and "Yes" is the one button here that sends `DeleteCookie`.
            return w::row({
                              w::text(row.name).size(13).semibold(),
                              w::horizontal_space(),
                              w::text("Delete?").size(12).color(p.danger),
                              w::button(w::text("Yes").size(12)).on_press(M{M::DeleteCookie{key}}).padding({4, 10}).style(builtin_danger_button_style),
                              icon_button("x", M{M::CancelDeleteCookie{}}, "Keep cookie", secondary_button_style),
                          })
                .spacing(6)
                .align_y(Align::Center);
        case CookieRowForm::Normal: break;
    }
    w::Children badges;
    if (row.secure) badges.push_back(badge("Secure", p.success));
    if (row.http_only) badges.push_back(badge("HttpOnly", p.info));
    // Unlike the two flags above, this badge is drawn for every cookie, with the stored text
    // unchanged: "Lax" gives "SS:Lax" in orange, an empty value a muted "SS:".
    badges.push_back(badge("SS:" + row.same_site, same_site_color(p, row.same_site)));
    // The text column fills the width, which pushes the two icon buttons to the right edge
    // whatever the length of the value.
    return w::row({
                      w::column({
                                    w::row({w::text(row.name).size(13).semibold(), w::text(" = ").size(13).color(p.text_muted),
                                            w::text(row.value).size(13)})
                                        .align_y(Align::Center),
                                    w::row({w::row(std::move(badges)).spacing(4),
                                            w::text("Path: " + row.path).size(11).color(p.text_muted)})
                                        .spacing(8)
                                        .align_y(Align::Center),
                                })
                          .spacing(4)
                          .width(Fill),
                      icon_button("pencil", M{M::StartCookieEdit{key}}, "Edit value", secondary_button_style),
                      icon_button("trash", M{M::AskDeleteCookie{key}}, "Delete cookie", danger_text_button_style),
                  })
        .spacing(6)
        .align_y(Align::Center);
}

// Builds the right side. The early return for no selection has to stay first, since the heading
// and the clear button below dereference `selected_domain`.
E cookie_list(const CookieManagerState& state, const AppPalette& p) {
    if (!state.selected_domain)
        return w::container(w::text("Select a domain to view cookies").size(13).color(p.text_muted))
            .width(Fill)
            .height(Fill)
            .center();
    w::Children rows;
    // The cursor is stepped by `next_matching_cookie`, which ends the loop by returning null. Each
    // row is used up before the next call, so nothing here depends on the pointer lasting longer.
    auto cursor = cookie_filter(state);
    // Domain, name and path together form the row's key, so one name under two paths gives two
    // keys. The newlines keep the parts apart: without them "a.co" with "mid" and "a.com" with
    // "id" would both start "a.comid".
    while (const CookieRow* row = next_matching_cookie(cursor))
        rows.push_back(w::container(cookie_line(state, *row, p))
                           .width(Fill)
                           .padding({8, 10})
                           .style(outlined_box_style(p.surface, p.border, 6))
                           .key(row->domain + "\n" + row->name + "\n" + row->path));
    return w::column({
                         w::text(*state.selected_domain).size(14).semibold(),
                         w::scrollable(w::column(std::move(rows)).spacing(6)).width(Fill).height(Fill),
                         labelled_button("trash", " Clear domain", M{M::ClearDomainCookies{*state.selected_domain}},
                                         danger_text_button_style),
                     })
        .spacing(8)
        .width(Fill)
        .height(Fill);
}

}  // namespace

// Lays out the heading, the two lists and the file buttons. The lists meet only through the state:
// a press on the left sends `SelectDomain`, and the right side reads `selected_domain` when the
// page is next built. The middle row fills the height, which keeps the buttons at the bottom.
Element<CookieManagerMessage> view_cookie_manager(const CookieManagerState& state, bool dark) {
    const AppPalette p = app_palette(dark);
    return w::column({
                         w::row({w::icon("cookie").size(18), w::text("Cookie Manager").size(18).semibold()})
                             .spacing(8)
                             .align_y(Align::Center),
                         w::row({domain_list(state, p), w::vertical_rule(1).style(divider_style), cookie_list(state, p)})
                             .spacing(12)
                             .width(Fill)
                             .height(Fill),
                         w::row({
                                    labelled_button("trash", " Clear All", M{M::ClearCookies{}}, danger_text_button_style),
                                    w::horizontal_space(),
                                    labelled_button("upload", " Import", M{M::ImportCookies{}}, secondary_button_style),
                                    labelled_button("download", " Export", M{M::ExportCookies{}}, secondary_button_style),
                                    labelled_button("x", " Close", M{M::CloseCookieManager{}}, secondary_button_style),
                                })
                             .spacing(8)
                             .align_y(Align::Center),
                     })
        .spacing(12)
        .padding(16)
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views
