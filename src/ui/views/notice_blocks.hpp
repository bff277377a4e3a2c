// Two blocks several views share, for any view's message type: the amber
// banner that warns about an insecure setting, and the placeholder that
// stands where a panel has nothing to show yet. Their colours come from
// `warning_banner_style` and `empty_state_style`.
#pragma once

#include <string>
#include <string_view>

#include "ui/toolkit/element.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

// The "triangle-alert" glyph and the message, on the warning tint.
template <class Msg>
Element<Msg> warning_banner(std::string message) {
    using w = Widgets<Msg>;
    return w::container(w::row({
                                   w::icon("triangle-alert").size(14),
                                   w::text(std::move(message)).size(12).line_height(1.3f),
                               })
                            .spacing(7)
                            .align_y(Align::Center))
        .padding({6, 8})
        .width(Fill)
        .style(warning_banner_style);
}

struct EmptyStateLook {
    float glyph_size = 22;
    float title_size = 14;
    float spacing = 6;
    float padding = 8;
};

// A glyph, a semibold title and a one-line hint (size 12), centred in the
// space the block is given.
template <class Msg>
Element<Msg> empty_state_block(std::string_view glyph, std::string title, std::string hint, EmptyStateLook look = {}) {
    using w = Widgets<Msg>;
    return w::container(w::column({
                                      w::icon(glyph).size(look.glyph_size),
                                      w::text(std::move(title)).size(look.title_size).semibold().line_height(1.3f),
                                      w::text(std::move(hint)).size(12).line_height(1.3f),
                                  })
                            .spacing(look.spacing)
                            .align_x(Align::Center))
        .padding(look.padding)
        .width(Fill)
        .height(Fill)
        .center()
        .style(empty_state_style);
}

}  // namespace corvane_client::ui::views
