/*
 * Draws the cookie manager of a request tab as two panes: the domains with their counts on the
 * left and the cookies of the selected domain on the right. The selection, the search text and the
 * edit in progress are all read from tab.cookie_panel, and the controls answer with cookie
 * messages wrapped into tab messages, so the view keeps no state of its own. For each cookie
 * shown, its attributes are first turned into label and kind pairs, then each pair into a coloured
 * badge. A cookie is identified throughout by domain, name and path together.
 */
#include "ui/views/http_request_view/cookies_tab.hpp"

#include <string_view>

#include "common/text.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::http_request_view {


// The kind numbers are a private agreement with cookie_flag_badges, so the two must be changed
// together. Kind 0 has no case of its own and gets the green of the default, as would a number not
// listed here.
Color cookie_flag_color(std::uint8_t kind) {
    switch (kind) {
        case 1: return Color::rgb(0.3f, 0.3f, 0.7f);
        case 2: return Color::rgb(0.2f, 0.5f, 0.8f);
        case 3: return Color::rgb(0.5f, 0.5f, 0.5f);
        case 4: return Color::rgb(0.8f, 0.5f, 0.2f);
        default: return Color::rgb(0.2f, 0.6f, 0.2f);
    }
}

Element<TabMessage> cookie_flag_badge(std::string label_text, std::uint8_t kind) {
    // Captured by value in the style function below, which may run after this call has returned.
    const Color fill = cookie_flag_color(kind);
    return w::container(w::text(std::move(label_text)).size(10))
        .padding({2, 4})
        .style(ContainerStyleFn([fill](const Theme&) { return ContainerStyle{Color::rgb(1, 1, 1), fill, Border{fill, 0, 4}}; }));
}

// Gives one to three badges, since the same-site part always adds exactly one. A secure, HTTP-only
// cookie with "Strict" yields S/0, H/1 and St/2, while a cookie with neither flag and an empty
// same_site yields just L/3.
std::vector<std::pair<std::string, std::uint8_t>> cookie_flag_badges(const CookieRow& row) {
    std::vector<std::pair<std::string, std::uint8_t>> out;
    if (row.secure) out.emplace_back("S", 0);
    if (row.http_only) out.emplace_back("H", 1);
    // The comparison is exact, including case. Whatever is neither "None" nor "Strict", an empty
    // or unknown value included, is shown as "L".
    if (row.same_site == "None") out.emplace_back("N", 4);
    else if (row.same_site == "Strict") out.emplace_back("St", 2);
    else out.emplace_back("L", 3);
    return out;
}

Element<TabMessage> view_tab_cookies(const RequestTab& tab) {
    using C = CookieManagerMessage;
    // Captures nothing, so the input handlers below can hold their own copy of it and still work
    // after this function has returned.
    auto wrap = [](C m) { return T{T::Cookies{std::move(m)}}; };
    std::vector<E> domains;
    for (const auto& [domain, count] : tab.cookie_domains) {
        const bool selected = tab.cookie_panel.selected_domain == domain;
        // Both buttons carry the domain in their message, so a domain can be cleared without being
        // selected first. The row's key is the domain alone and leaves out the count, so it stays
        // the same when cookies are added or removed.
        domains.push_back(w::row({
                                     w::button(icon_label<T>("globe", " " + domain + " (" + std::to_string(count) + ")", 12))
                                         .on_press(wrap(C{C::SelectDomain{domain}}))
                                         .style(chip_button_style(selected))
                                         .width(Fill)
                                         .padding({4, 8}),
                                     w::tooltip(w::button(w::icon("trash").size(11))
                                                    .on_press(wrap(C{C::ClearDomainCookies{domain}}))
                                                    .style(danger_text_button_style)
                                                    .padding({4, 6}),
                                                "Clear domain"),
                                 })
                              .spacing(4)
                              .key(domain));
    }
    E left = w::column({
                           w::text("Domains").size(14),
                           w::scrollable(w::column(std::move(domains)).spacing(4)).width(Fill).height(Fill),
                           w::horizontal_rule(1).style(divider_style),
                           w::button(icon_label<T>("trash", " Clear All", 12))
                               .on_press(wrap(C{C::ClearCookies{}}))
                               .style(secondary_button_style)
                               .padding({5, 10}),
                       })
                 .spacing(8)
                 .padding(10)
                 .width(Length::portion(1))
                 .height(Fill);
    E right = w::none();
    // The selection is optional, and the branch below dereferences it, so this check has to come
    // first.
    if (!tab.cookie_panel.selected_domain) {
        right = w::container(w::text("Select a domain to view cookies").size(14)).width(Length::portion(3)).height(Fill).center();
    } else {
        const std::string search = tab.cookie_panel.cookie_search_text;
        // Needle and cookie fields are lowered alike, so case does not matter: "SID" becomes "sid"
        // and is found in "PHPSESSID".
        const std::string needle = text::ascii_lower(search);
        auto contains = [&](std::string_view s) { return text::ascii_lower(s).find(needle) != std::string::npos; };
        std::vector<E> rows{w::row({caption("Name").width(Fill), caption("Value").width(Fill), caption("Path").width(Fill),
                                    caption("Flags").width(Fill), w::space(px(60), Shrink)})};
        // Counts the cookies that pass both filters. The size of rows would not do, as the caption
        // row is already in it.
        std::size_t shown = 0;
        for (const auto& c : tab.cookie_rows) {
            if (c.domain != *tab.cookie_panel.selected_domain) continue;
            // A cookie stays if the needle occurs in any one of name, value or path; an empty
            // needle keeps every cookie of the domain.
            if (!needle.empty() && !contains(c.name) && !contains(c.value) && !contains(c.path)) continue;
            ++shown;
            const auto& edit = tab.cookie_panel.edit_key;
            // All three parts must match, because one domain can hold cookies of the same name
            // under different paths, and with the name alone several rows would turn into edit
            // boxes at once.
            const bool editing = edit && edit->domain == c.domain && edit->name == c.name && edit->path == c.path;
            std::vector<E> flags;
            for (const auto& [label_text, kind] : cookie_flag_badges(c)) flags.push_back(cookie_flag_badge(label_text, kind));
            // The row being edited shows the draft from edit_value, not the stored value, and its
            // pencil becomes a check mark. SaveCookieEdit carries neither key nor text, so
            // edit_key and edit_value must still hold the edit when it is handled, whereas
            // starting an edit and deleting name the cookie in full.
            rows.push_back(
                w::row({
                           w::text(c.name).size(12).width(Fill),
                           editing ? w::text_input("value", tab.cookie_panel.edit_value)
                                         .on_input([wrap](std::string t) { return wrap(C{C::CookieValueChanged{std::move(t)}}); })
                                         .style(text_input_style)
                                         .size(12)
                                         .width(Fill)
                                   : w::text(c.value).size(12).width(Fill),
                           w::text(c.path).size(12).width(Fill),
                           w::row(std::move(flags)).spacing(3).width(Fill),
                           w::button(w::icon(editing ? "check" : "pencil").size(11))
                               .on_press(editing ? wrap(C{C::SaveCookieEdit{}}) : wrap(C{C::StartCookieEdit{{c.domain, c.name, c.path}}}))
                               .style(transparent_button_style)
                               .padding({4, 6}),
                           w::button(w::icon("trash").size(11))
                               .on_press(wrap(C{C::DeleteCookie{{c.domain, c.name, c.path}}}))
                               .style(danger_text_button_style)
                               .padding({4, 6}),
                       })
                    .spacing(6)
                    .align_y(Align::Center)
                    .key(c.domain + "\n" + c.name + "\n" + c.path));
        }
        // Covers both a domain without cookies and a search without matches; the captions stay
        // above the text.
        if (shown == 0) rows.push_back(w::text("No cookies found").size(14));
        // The totals in this pane come from the tab and cover all domains, so neither the
        // selection nor the search changes them.
        right = w::column({
                              w::row({w::text_input("Search cookies...", search)
                                          .on_input([wrap](std::string t) { return wrap(C{C::CookieSearchChanged{std::move(t)}}); })
                                          .style(text_input_style)
                                          .size(12)
                                          .width(Fill),
                                      w::button(icon_label<T>("upload", " Import", 12)).on_press(wrap(C{C::ImportCookies{}})).style(secondary_button_style),
                                      w::button(icon_label<T>("download", " Export", 12)).on_press(wrap(C{C::ExportCookies{}})).style(secondary_button_style)})
                                  .spacing(6),
                              w::text(std::to_string(tab.cookie_count) + " cookies across " +
                                      std::to_string(tab.cookie_domain_count) + " domains")
                                  .size(12),
                              w::scrollable(w::column(std::move(rows)).spacing(4)).width(Fill).height(Fill),
                          })
                    .spacing(8)
                    .padding(10)
                    .width(Length::portion(3))
                    .height(Fill);
    }
    // The panes have width portions 1 and 3, so the domains take a quarter of the width, with or
    // without a selection.
    return w::row({std::move(left), std::move(right)}).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views::http_request_view
