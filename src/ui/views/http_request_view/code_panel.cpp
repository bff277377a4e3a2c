/*
 * Builds the request tab's side panel from the tab's state on each call and changes nothing
 * itself: every button, list and text box only returns a message for the update code to act on.
 * The flag curl_mode picks one of two bodies, the snippet viewer or the cURL import pane, and both
 * sit in the same frame of title, divider and language row. In the import pane the pasted command
 * is parsed while the view is being built, and the result decides whether a plain Import button or
 * a confirmation box is offered. The state must therefore be updated before the view is built
 * again for a click or keystroke to show.
 */
#include "ui/views/http_request_view/code_panel.hpp"

#include <string>
#include <vector>

#include "import/curl.hpp"
#include "ui/app/code_snippets.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::http_request_view {


// The body is put together first in content and then placed in the shared frame, so the header and
// the language row stay the same in both modes. The one theme index gives both the editor's light
// flag and the highlighter's theme and dark flag, which keeps the text and its colours in step.
Element<TabMessage> view_curl_import_dialog(const RequestTab& tab, std::uint8_t theme) {
    // These labels go into the pick list in the order of kSnippetLanguageOptions, because the list
    // reports a choice only as a position in that order.
    std::vector<std::string> languages;
    for (auto l : kSnippetLanguageOptions) languages.push_back(label(l));
    E content = w::none();
    if (!tab.curl_mode) {
        content = w::column({
                                w::container(code_editor<T>(tab.snippet_viewer, light_theme(theme), 12)
                                                 .read_only()
                                                 .on_action([](EditorAction a) { return T{T::SnippetEditorAction{std::move(a)}}; })
                                                 .highlighter(tab.snippet_highlight.get(
                                                     snippet_syntax_name(tab.snippet_language), tab.snippet_viewer,
                                                     theme_of(theme), !light_theme(theme)))
                                                 .accessible_name("Code snippet")
                                                 .id("snippet"))
                                    .padding(10)
                                    .width(Fill)
                                    .height(Fill),
                                w::button(icon_label<T>("copy", " Copy code", 12))
                                    .on_press(T{T::CopyCode{}})
                                    .style(secondary_button_style)
                                    .padding({7, 9}),
                            })
                      .spacing(8)
                      .width(Fill)
                      .height(Fill);
    } else {
        // The text box shows tab.curl_text and sends each edit back as CurlTextChanged, so the
        // command lives in the tab and not in the widget.
        std::vector<E> parts{
            w::text("Import from cURL").size(14),
            w::text_input("Paste cURL command here...", tab.curl_text)
                .on_input([](std::string t) { return T{T::CurlTextChanged{std::move(t)}}; })
                .style(text_input_style)
                .width(Fill)
                .id("curl-text"),
        };
        // Stays empty when the command does not parse, as with an empty or half-typed one, and
        // also when it parses but names no files to confirm. Both cases lead to the plain Import
        // button below, so that button does not mean the command is valid.
        std::vector<std::string> files;
        if (auto parsed = import_::parse_curl_command(tab.curl_text, false)) files = import_::curl_files_to_confirm(*parsed);
        if (files.empty()) {
            parts.push_back(w::button(icon_label<T>("download", " Import", 12))
                                .on_press(T{T::ImportCurl{}})
                                .style(primary_button_style)
                                .padding({6, 10}));
        } else {
            // Here the confirming button takes the place of Import, so a command that names local
            // files can be sent on from this pane only with ImportCurlConfirmFiles, a message
            // distinct from ImportCurl.
            std::vector<E> box{
                w::row({w::icon("triangle-alert").size(13), w::text("Read local files?").size(13)}).spacing(6).align_y(Align::Center),
                w::text("This cURL command loads the content of local files into the request body. Nothing is read until "
                        "you confirm.")
                    .size(11),
            };
            // One line for each file, so the user sees exactly which paths the confirmation
            // covers.
            for (const auto& f : files) box.push_back(w::text("  " + f).size(11));
            // Cancel has no message of its own: it sets the command text to empty, after which the
            // next build finds no files and shows the plain Import button again. The pasted
            // command is lost by this.
            box.push_back(w::row({
                                     w::button(icon_label<T>("file-input", " Read files & import", 12))
                                         .on_press(T{T::ImportCurlConfirmFiles{}})
                                         .style(primary_button_style)
                                         .padding({5, 10}),
                                     w::button("Cancel")
                                         .on_press(T{T::CurlTextChanged{std::string()}})
                                         .style(secondary_button_style)
                                         .padding({5, 10}),
                                 })
                              .spacing(8));
            parts.push_back(w::container(w::column(std::move(box)).spacing(6)).padding(10).width(Fill).style(warning_box_style));
        }
        content = w::column(std::move(parts)).spacing(8).padding(10).width(Fill);
    }
    return w::container(w::column({
                                      w::row({w::text("Code").size(15), w::horizontal_space(),
                                              w::button(icon_label<T>("x", " Close", 12))
                                                  .on_press(T{T::ClosePanel{}})
                                                  .style(secondary_button_style)
                                                  .padding({6, 8})})
                                          .align_y(Align::Center),
                                      w::horizontal_rule(1).style(divider_style),
                                      w::row({w::pick_list(languages, static_cast<std::size_t>(tab.snippet_language),
                                                           [](std::size_t i) {
                                                               // The selected entry is the enum value cast to an
                                                               // index, while a choice is turned back through
                                                               // kSnippetLanguageOptions. The enum values must
                                                               // therefore run from 0 in the same order as that
                                                               // table: choosing entry 2 sends the option at 2,
                                                               // whose own value must be 2 for the list to show it
                                                               // as selected.
                                                               return T{T::SnippetLanguageSelected{kSnippetLanguageOptions.at(i)}};
                                                           })
                                                  .size(13)
                                                  .style(pick_list_style)
                                                  .id("snippet-language"),
                                              w::button(icon_label<T>("download", " Import cURL", 12))
                                                  .on_press(T{T::ToggleCurlImport{}})
                                                  .style(chip_button_style(tab.curl_mode))
                                                  .padding({5, 9})})
                                          .spacing(8),
                                      content,
                                  })
                            .spacing(10)
                            .width(Fill)
                            .height(Fill))
        .padding(10)
        .width(Fill)
        .height(Fill)
        .style(panel_style);
}

}  // namespace corvane_client::ui::views::http_request_view
