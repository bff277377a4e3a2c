// The key/value editor of header and parameter rows, for any view's
// message type: per row a "Key" and a "Value" input (the value masked for
// a secret row), the secret switch and the remove button, then the add
// button with the editor's label. Inputs get the ids "{prefix}-key-{id}"
// and "{prefix}-value-{id}".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/kv_editor.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

// `wrap` turns a KeyValueEditorMessage into the view's message. A column
// (spacing 10) of the rows (spacing 8) and the add button; the caller
// pads and scrolls it.
template <class Msg, class Wrap>
Element<Msg> view_kv_editor_rows(const models::KeyValueEditor& editor, std::string_view id_prefix, Wrap wrap) {
    using w = Widgets<Msg>;
    using M = models::KeyValueEditorMessage;
    const std::string prefix(id_prefix);
    auto field = [](std::string placeholder, std::string value) {
        return w::text_input(std::move(placeholder), std::move(value))
            .style(field_input_style)
            .size(13)
            .line_height(1.3f)
            .padding({7, 8})
            .width(Fill);
    };
    auto glyph = [](std::string_view name) { return w::icon(name).size(13).line_height(1.3f); };
    std::vector<Element<Msg>> rows;
    for (const auto& row : editor.rows) {
        const auto id = row.id;
        rows.push_back(
            w::row({
                       field("Key", row.key)
                           .on_input([wrap, id](std::string t) { return wrap(M{M::KeyChanged{id, std::move(t)}}); })
                           .id(prefix + "-key-" + std::to_string(id)),
                       field("Value", row.value)
                           .on_input([wrap, id](std::string t) { return wrap(M{M::ValueChanged{id, std::move(t)}}); })
                           .secure(row.secret)
                           .id(prefix + "-value-" + std::to_string(id)),
                       w::tooltip(w::button(glyph(row.secret ? "lock" : "lock-open"))
                                      .on_press(wrap(M{M::ToggleSecret{id}}))
                                      .style(chip_button_style(row.secret))
                                      .padding(7),
                                  row.secret ? "Stop treating as secret" : "Treat as secret"),
                       w::tooltip(w::button(glyph("x")).on_press(wrap(M{M::RemoveRow{id}})).style(plain_button_style).padding(7),
                                  "Remove row"),
                   })
                .spacing(8)
                .align_y(Align::Center)
                .key(std::to_string(id)));
    }
    return w::column({
                         w::column(std::move(rows)).spacing(8),
                         w::button(w::row({glyph("plus"), w::text(editor.add_label).size(13).line_height(1.3f)})
                                       .spacing(5)
                                       .align_y(Align::Center))
                             .on_press(wrap(M{M::AddRow{}}))
                             .style(plain_button_style)
                             .padding({5, 10}),
                     })
        .spacing(10);
}

}  // namespace corvane_client::ui::views
