// Small pieces the tab views share, for any view's message type: a glyph
// with its label (the content of most of their buttons), a box that
// centres what it holds in the space it is given, and the code editor of
// their bodies, scripts and answers.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ui/theme/styles.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

// The glyph and the label side by side, both at `size`, 4 apart.
template <class Msg>
Element<Msg> icon_label(std::string_view glyph, std::string label, float size = 13) {
    using w = Widgets<Msg>;
    return w::row({w::icon(glyph).size(size), w::text(std::move(label)).size(size)}).spacing(4).align_y(Align::Center);
}

template <class Msg>
Element<Msg> centered(Element<Msg> content) {
    return Widgets<Msg>::container(std::move(content)).width(Fill).height(Fill).center();
}

// A monospace editor of `content` filling its space, in the code colours
// of a light or a dark theme.
template <class Msg>
Element<Msg> code_editor(const EditorContent& content, bool light, float size = 13) {
    return Widgets<Msg>::text_editor(content).monospace().size(size).width(Fill).height(Fill).style(code_editor_style(light));
}

}  // namespace corvane_client::ui::views
