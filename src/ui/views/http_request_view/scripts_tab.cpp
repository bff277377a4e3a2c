/*
 * Builds the scripts tab anew from the tab's state: a row of sub-tab and action buttons, the
 * content of the chosen sub-tab, and a fixed API text. Nothing is changed here; presses and edits
 * leave as messages for the tab's update code, which holds the scripts and the choice of sub-tab.
 * The next build then shows the result.
 */
#include "ui/views/http_request_view/scripts_tab.hpp"

#include <string>

#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::http_request_view {


// The tab is taken by const reference, and the helpers below capture it by reference; they are
// called only while the view is being built.
Element<TabMessage> view_scripts_tab(const RequestTab& tab, std::uint8_t theme) {
    // Makes one sub-tab button. Comparing its own value with the tab's choice marks it as chosen,
    // so the highlight follows the state and needs no flag of its own.
    auto sub = [&](std::string label_text, ScriptsTab which) {
        return w::button(w::text(std::move(label_text)).size(12))
            .on_press(T{T::ScriptsTabSelected{which}})
            .style(chip_button_style(tab.scripts_tab == which))
            .padding({5, 10});
    };
    // Starts as an empty element, so the column below has something to place even if no case
    // assigns it.
    E content = w::none();
    // Shared by both script editors. The caller's wrap decides which message an edit becomes, and
    // so which script it reaches; its type is left open because each caller passes a different
    // lambda. The ids differ too, which keeps the two editors apart.
    auto script_editor = [&](const EditorContent& content_of, auto wrap, std::string id) {
        return code_editor<T>(content_of, light_theme(theme))
            .on_action(wrap)
            .highlighter(tab.script_highlight.get("javascript", content_of, theme_of(theme), !light_theme(theme)))
            .id(std::move(id));
    };
    // Just the chosen sub-tab gets its content built; the other script stays in the tab's state.
    switch (tab.scripts_tab) {
        case ScriptsTab::PreRequest:
            content = script_editor(tab.pre_request_script,
                                    [](EditorAction a) { return T{T::PreRequestScriptAction{std::move(a)}}; },
                                    "pre-request-script");
            break;
        case ScriptsTab::PostResponse:
            content = script_editor(tab.post_response_script,
                                    [](EditorAction a) { return T{T::PostResponseScriptAction{std::move(a)}}; },
                                    "post-response-script");
            break;
        case ScriptsTab::Output:
            // The output is plain text in a scroller, with no edit message attached.
            content = w::scrollable(w::text(handlers::http_request::script_output_text(tab.script_output)).size(12).monospace().id("script-output"))
                          .width(Fill)
                          .height(Fill);
            break;
    }
    // The space between the sub-tab buttons and the action buttons takes up the free width and
    // pushes the latter to the right edge.
    return w::column({
                         w::row({sub("Pre-request", ScriptsTab::PreRequest), sub("Post-response", ScriptsTab::PostResponse),
                                 sub("Output", ScriptsTab::Output), w::horizontal_space(),
                                 w::button(w::text("Copy scripts").size(12))
                                     .on_press(T{T::CopyScripts{}})
                                     .style(secondary_button_style)
                                     .padding({5, 10}),
                                 w::button(w::text("Paste scripts").size(12))
                                     .on_press(T{T::PasteScripts{}})
                                     .style(secondary_button_style)
                                     .padding({5, 10}),
                                 w::button(w::text("Save").size(12))
                                     .on_press(T{T::SaveScripts{}})
                                     .style(secondary_button_style)
                                     .padding({5, 10})})
                             .spacing(6)
                             .align_y(Align::Center),
                         content,
                         caption("API reference"),
                         w::text("JavaScript API: pm.environment.get/set(name, value), pm.request.getUrl/setUrl/setMethod/"
                                 "setBody/setHeader/getHeader/removeHeader, pm.response.status/body/headers/json/url/method/"
                                 "responseTime/size, pm.log(...), pm.test(name, fn), pm.expect(value).toBe/toBeTruthy/"
                                 "toContain/toBeGreaterThan/toBeLessThan/toHaveLength. Tokens: Date.now(), Math.*, JSON.*, "
                                 "String.*, Array methods.")
                             .size(11)
                             .style(secondary_text_style),
                     })
        .spacing(8)
        .padding({8, 12})
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views::http_request_view
