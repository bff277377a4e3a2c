/*
 * Draws the body editor of a request tab from the tab's state and turns each change into a
 * TabMessage, without keeping state of its own. The body mode picks one of three contents under a
 * shared head row: a code editor with a format picker, multipart rows or form rows. Both kinds of
 * rows go through one generic list builder, which takes a function that builds a single row. Rows
 * are addressed by their id in messages and keys, not by position.
 */
#include "ui/views/http_request_view/body_tab.hpp"

#include <string>
#include <vector>

#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::http_request_view {


namespace {

// A title, the rows in a scroll area and " Add Field" below them.
template <class Rows, class Build>
E field_rows(std::string title, const Rows& rows, Build build, TabMessage add) {
    std::vector<E> out;
    // Keyed by the row's id, so that removing a row in the middle does not make the following rows
    // take over the identity of their neighbours.
    for (const auto& row : rows.rows) out.push_back(build(row).key(std::to_string(row.id)));
    return w::column({
                         w::text(std::move(title)).size(16),
                         w::scrollable(w::column(std::move(out)).spacing(6)).width(Fill).height(Fill),
                         w::button(icon_label<T>("plus", " Add Field", 12))
                             .on_press(std::move(add))
                             .style(secondary_button_style)
                             .padding({5, 10}),
                     })
        .spacing(8)
        .padding({8, 12})
        .width(Fill)
        .height(Fill);
}

// An input of a field row, filling the row's free width.
template <class OnInput>
E field_input(std::string placeholder, const std::string& value, OnInput on_input) {
    return w::text_input(std::move(placeholder), value)
        .on_input(std::move(on_input))
        .style(text_input_style)
        .size(13)
        .padding({6, 8})
        .width(Fill);
}

E remove_button(TabMessage m) {
    return w::tooltip(w::button(w::icon("x").size(12)).on_press(std::move(m)).style(danger_text_button_style).padding({5, 8}),
                      "Remove field");
}

}  // namespace

// The theme index matters only to the text editor here: light_theme and theme_of derive the
// editor's colours and the highlighter's from it, so both follow the same index.
Element<TabMessage> view_body_tab(const RequestTab& tab, std::uint8_t theme) {
    std::vector<std::string> modes;
    // The labels follow the order of kBodyEditorModeOptions while the selected entry is the
    // enumerator's numeric value, so the option array must list the modes in enumerator order. The
    // choice travels back as an index through at(), which throws on one outside the array.
    for (auto m : kBodyEditorModeOptions) modes.push_back(label(m));
    std::vector<E> head{
        caption("Body type"),
        w::pick_list(modes, static_cast<std::size_t>(tab.body_mode),
                     [](std::size_t i) { return T{T::BodyModeSelected{kBodyEditorModeOptions.at(i)}}; })
            .size(12)
            .padding({5, 8})
            .style(pick_list_style)
            .id("body-mode"),
    };
    // Starts as an empty element and is replaced by the case of the current mode.
    E content = w::none();
    switch (tab.body_mode) {
        case BodyEditorMode::Text: {
            std::vector<std::string> formats;
            // The same agreement between option order and enumerator values holds for the raw
            // formats.
            for (auto f : kRawBodyFormatOptions) formats.push_back(label(f));
            head.push_back(caption("Content-Type"));
            head.push_back(w::pick_list(formats, static_cast<std::size_t>(tab.raw_format),
                                        [](std::size_t i) {
                                            return T{T::RawContentTypeSelected{kRawBodyFormatOptions.at(i)}};
                                        })
                               .size(12)
                               .padding({5, 8})
                               .style(pick_list_style)
                               .id("body-format"));
            // Indexed by the numeric value of raw_format, so the order must follow the
            // enumerators: value 2 selects "html". A new format needs its entry here as well,
            // since the index is not checked.
            static const char* syntax[] = {"json", "text", "html", "xml"};
            content = code_editor<T>(tab.body, light_theme(theme))
                          .placeholder("Request body")
                          .on_action([](EditorAction a) { return T{T::BodyEditorAction{std::move(a)}}; })
                          .highlighter(tab.body_highlight.get(syntax[static_cast<int>(tab.raw_format)], tab.body,
                                                           theme_of(theme), !light_theme(theme)))
                          .id("body-editor");
            break;
        }
        case BodyEditorMode::Multipart:
            content = field_rows(
                "Multipart/Form-Data Fields", tab.multipart,
                [](const models::MultipartRow& row) {
                    // The id is copied out because the handlers capture it by value; row is just a
                    // reference into the tab's list.
                    const auto id = row.id;
                    std::vector<E> cells{
                        w::pick_list(std::vector<std::string>{"Text", "File"}, std::size_t(row.is_file ? 1 : 0),
                                     [id](std::size_t i) { return T{T::MultipartFileToggled{id, i == 1}}; })
                            .width(px(80))
                            .size(12)
                            .style(pick_list_style),
                        field_input("Name", row.name,
                                    [id](std::string t) { return T{T::MultipartNameChanged{std::move(t), id}}; }),
                    };
                    // A file row's value is its path, named by the file name when it has one.
                    cells.push_back(field_input(row.is_file ? row.filename.value_or("File path") : "Value", row.value,
                                                [id](std::string t) { return T{T::MultipartValueChanged{std::move(t), id}}; }));
                    // Only a file row gets the browse button. Its element id ends in the row id,
                    // so several file rows stay distinct.
                    if (row.is_file) {
                        cells.push_back(w::button(icon_label<T>("folder-open", " Browse", 12))
                                            .on_press(T{T::BrowseMultipartFile{id}})
                                            .style(secondary_button_style)
                                            .padding({5, 10})
                                            .id("multipart-browse-" + std::to_string(id)));
                    }
                    cells.push_back(remove_button(T{T::RemoveMultipartField{id}}));
                    return w::row(std::move(cells)).spacing(6).align_y(Align::Center);
                },
                T{T::AddMultipartField{}});
            break;
        case BodyEditorMode::FormUrlEncoded:
            // Form fields use the same row type as multipart ones, but only id, name and value are
            // read here; a file flag would have no effect on what is drawn.
            content = field_rows(
                "Form URL-Encoded Fields", tab.form,
                [](const models::MultipartRow& row) {
                    const auto id = row.id;
                    return w::row({
                                      field_input("Key", row.name,
                                                  [id](std::string t) { return T{T::FormKeyChanged{std::move(t), id}}; }),
                                      field_input("Value", row.value,
                                                  [id](std::string t) { return T{T::FormValueChanged{std::move(t), id}}; }),
                                      remove_button(T{T::RemoveFormField{id}}),
                                  })
                        .spacing(6)
                        .align_y(Align::Center);
                },
                T{T::AddFormField{}});
            break;
    }
    return w::column({w::row(std::move(head)).spacing(8).align_y(Align::Center), content})
        .spacing(8)
        .padding({8, 12})
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views::http_request_view
