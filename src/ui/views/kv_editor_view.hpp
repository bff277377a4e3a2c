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
#include "ui/element.hpp"
#include "ui/styles.hpp"

namespace corvane_client::ui {

// `wrap` turns a KeyValueEditorMessage into the view's message. The column
// has spacing 6; the caller pads and scrolls it.
template <class Msg, class Wrap>
Element<Msg> view_kv_editor_rows(const models::KeyValueEditor& editor, std::string_view id_prefix, Wrap wrap) {
    using w = Widgets<Msg>;
    using M = models::KeyValueEditorMessage;
    const std::string prefix(id_prefix);
    std::vector<Element<Msg>> rows;
    for (const auto& row : editor.rows) {
        const auto id = row.id;
        rows.push_back(
            w::row({
                       w::text_input("Key", row.key)
                           .on_input([wrap, id](std::string t) { return wrap(M{M::KeyChanged{id, std::move(t)}}); })
                           .style(text_input_style)
                           .size(13)
                           .padding({6, 8})
                           .width(Fill)
                           .id(prefix + "-key-" + std::to_string(id)),
                       w::text_input("Value", row.value)
                           .on_input([wrap, id](std::string t) { return wrap(M{M::ValueChanged{id, std::move(t)}}); })
                           .secure(row.secret)
                           .style(text_input_style)
                           .size(13)
                           .padding({6, 8})
                           .width(Fill)
                           .id(prefix + "-value-" + std::to_string(id)),
                       w::tooltip(w::button(w::icon(row.secret ? "lock" : "lock-open").size(12))
                                      .on_press(wrap(M{M::ToggleSecret{id}}))
                                      .style(transparent_button_style)
                                      .padding({5, 8}),
                                  row.secret ? "Stop treating as secret" : "Treat as secret"),
                       w::tooltip(w::button(w::icon("x").size(12))
                                      .on_press(wrap(M{M::RemoveRow{id}}))
                                      .style(danger_text_button_style)
                                      .padding({5, 8}),
                                  "Remove row"),
                   })
                .spacing(6)
                .align_y(Align::Center)
                .key(std::to_string(id)));
    }
    rows.push_back(w::button(w::row({w::icon("plus").size(12), w::text(" " + editor.add_label).size(12)})
                                 .spacing(4)
                                 .align_y(Align::Center))
                       .on_press(wrap(M{M::AddRow{}}))
                       .style(secondary_button_style)
                       .padding({5, 10}));
    return w::column(std::move(rows)).spacing(6);
}

}  // namespace corvane_client::ui
