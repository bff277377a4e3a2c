/*
 * Puts the GraphQL tab together from the sections built elsewhere and makes the short texts around
 * them. view_graphql stacks the endpoint bar, an optional warning, the options row, the tab bar
 * with the chosen section and, where it applies, the response area. The split between request and
 * response depends on the section and on the height. The text helpers work on their arguments
 * alone.
 */
#include "ui/views/graphql_view/graphql_view.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "models/http_status.hpp"
#include "ui/views/graphql_view/view_parts.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace {

std::string plain_decimal(double value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{:f}", value);
    return std::string(buf, end);
}

// The summary is the head of the event's indented JSON: each line break with
// the indentation after it becomes one blank, so that an event takes one line.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Blanks that don't follow a line break are copied as they are; only the run that starts
        // at a break shrinks.
        if (text[i] != '\n' && text[i] != '\r') {
            out += text[i++];
            continue;
        }
        while (i < text.size() && (text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == '\t')) ++i;
        out += ' ';
    }
    return out;
}

}  // namespace

CodeTheme graphql_code_theme(std::uint8_t highlight_theme, bool dark) {
    // The value 255 stands for following the appearance and is tested before the byte is read as a
    // theme. The options row sends it for its first entry.
    if (highlight_theme == 255) return dark ? CodeTheme::SolarizedDark : CodeTheme::InspiredGitHub;
    // A byte that names no theme ends in the same pair of defaults, so the result is always a
    // usable theme.
    return code_theme_from_byte(highlight_theme).value_or(dark ? CodeTheme::SolarizedDark : CodeTheme::InspiredGitHub);
}

std::string graphql_sending_text(std::chrono::steady_clock::duration elapsed) {
    // Clamped so that a negative duration shows as 0ms.
    const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    // 999 gives "999ms", 1000 gives "1.0s".
    const std::string t = ms < 1000 ? std::to_string(ms) + "ms" : fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
    return "Sending request... (" + t + ")";
}

std::string graphql_response_size_text(std::uint64_t bytes) {
    // The limit is inclusive: 1024 gives "1024 B", 1025 gives "1.0 KB".
    if (bytes <= 1024) return std::to_string(bytes) + " B";
    return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
}

std::string graphql_preview_notice(std::size_t full_bytes) {
    return "Showing first " + plain_decimal(static_cast<double>(app::kGraphQLPreviewLimit) / 1024.0) + " KB of " +
           plain_decimal(static_cast<double>(full_bytes) / 1024.0) +
           " KB with syntax highlighting. Full response available via Copy.";
}

std::string graphql_status_badge_text(std::uint16_t status) { return fmt::format("{} {}", status, models::reason_phrase(status)); }

std::vector<std::string> graphql_event_lines(const GraphQLTabState& tab) {
    const auto& events = tab.subscription.events;
    // With 13 events this starts at index 3 and shows 3 to 12. The comparison also keeps the
    // unsigned subtraction from wrapping when there are fewer than ten.
    const std::size_t first = events.size() > 10 ? events.size() - 10 : 0;
    std::vector<std::string> out;
    for (std::size_t i = first; i < events.size(); ++i) {
        // The cut moves back while it stands on a UTF-8 continuation byte, so no character is
        // split: seven ASCII letters and a two-byte character give 7 and not 8. A shorter id is
        // taken whole.
        std::size_t cut = std::min<std::size_t>(8, events[i].id.size());
        while (cut > 0 && cut < events[i].id.size() && (static_cast<unsigned char>(events[i].id[cut]) & 0xC0) == 0x80) --cut;
        out.push_back(events[i].id.substr(0, cut) + ": " + one_line(events[i].summary));
    }
    return out;
}

Element<GraphQLMessage> view_graphql(const GraphQLTabState& tab, bool dark, float width, float height) {
    const CodeTheme theme = graphql_code_theme(tab.highlight_theme, dark);
    const bool on_schema = tab.section == kGraphQLSchemaSection;
    std::vector<E> parts;
    parts.push_back(endpoint_bar(tab, dark));
    if (tab.endpoint.starts_with("http://") && tab.auth.kind() != models::Auth::Kind::None)
        parts.push_back(w::container(w::row({w::icon("triangle-alert").size(14).color(kWarningAmber),
                                             w::text("Warning: Sending credentials over plaintext HTTP").size(12).color(kWarningAmber)})
                                         .spacing(8)
                                         .align_y(Align::Center))
                            .padding(8)
                            .width(Fill)
                            .id("graphql-plaintext-warning"));
    parts.push_back(options_row(tab));

    E content = w::none();
    switch (tab.section) {
        case 1: content = variables_section(tab, theme); break;
        case 2: content = headers_section(tab); break;
        case 3:
            content = w::container(view_graphql_auth(tab)).padding(10).width(Fill).height(Fill);
            break;
        case 4: content = schema_section(tab, width); break;
        default: content = query_section(tab, theme, height); break;
    }
    // Mirrors the default branch of the switch: a section above 4 shows the query, so the tab bar
    // must mark Query too.
    const std::size_t section = tab.section > 4 ? 0 : tab.section;
    // The schema section gets the lower half only when the tab asks for it; the other sections
    // always have it.
    const bool lower = !on_schema || tab.show_response_on_schema;
    // In a short window (the smallest is 660 x 520) the response takes the
    // larger share: its header, tabs and a subscription's log would leave
    // the body one line otherwise.
    const bool compact = height < kCompactGraphqlHeight;
    // The shares are weights. Normally 5 to 6 gives the response 6/11 of the height, and 3 to 7 in
    // a short window gives it 7/10. The schema explorer keeps two thirds at any height.
    const std::uint16_t upper_share = on_schema ? 8 : compact ? 3 : 5;
    const std::uint16_t lower_share = on_schema ? 4 : compact ? 7 : 6;
    parts.push_back(w::column({
                                  w::container(w::tab_bar({{0, "Query", ""}, {1, "Variables", ""}, {2, "Headers", ""},
                                                           {3, "Auth", ""}, {4, "Schema", ""}},
                                                          section,
                                                          [](std::size_t id) {
                                                              return GM{GM::SectionSelected{static_cast<std::uint8_t>(id)}};
                                                          })
                                                   .spacing(4)
                                                   .size(12)
                                                   .padding({6, 8})
                                                   .style(tab_bar_style)
                                                   .id("graphql-sections"))
                                      .padding({0, 12}),
                                  std::move(content),
                              })
                        .width(Fill)
                        .height(lower ? Length::portion(upper_share) : Fill));
    // The clock is read on each build of the view, so times in the response area are as of this
    // redraw.
    if (lower) {
        parts.push_back(w::horizontal_rule(1).style(divider_style));
        parts.push_back(w::container(view_graphql_response_area(tab, dark, std::chrono::steady_clock::now(), compact))
                            .width(Fill)
                            .height(Length::portion(lower_share)));
    }
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views::graphql_view
