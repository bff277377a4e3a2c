#include "ui/views/request_tab_view.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/labels.hpp"
#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "import/curl.hpp"
#include "models/assembly.hpp"
#include "models/http_status.hpp"
#include "ui/app/code_snippets.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/status_colors.hpp"
#include "ui/theme/styles.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/kv_editor_view.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/oauth2_auth_view.hpp"

namespace corvane_client::ui::app {

namespace {

using T = TabMessage;
using w = Widgets<TabMessage>;
using E = Element<TabMessage>;

const std::vector<std::string>& request_methods() {
    static const std::vector<std::string> methods{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
    return methods;
}

std::string fmt(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

bool is_sending(const RequestTab& tab) { return std::holds_alternative<ResponseState::Sending>(tab.response_state.value); }
bool is_ready(const RequestTab& tab) { return std::holds_alternative<ResponseState::Ready>(tab.response_state.value); }
bool is_failed(const RequestTab& tab) { return std::holds_alternative<ResponseState::Failed>(tab.response_state.value); }

CodeTheme theme_of(std::uint8_t index) { return code_theme_from_byte(index).value_or(CodeTheme::SolarizedDark); }
bool light_theme(std::uint8_t index) { return theme_of(index) == CodeTheme::InspiredGitHub; }

E icon_label(std::string_view glyph, std::string label, float size = 13) {
    return w::row({w::icon(glyph).size(size), w::text(std::move(label)).size(size)}).spacing(4).align_y(Align::Center);
}

E caption(std::string text) { return w::text(std::move(text)).size(12).style(TextStyleFn([](const Theme& t) {
    return TextStyle{app_palette(t).text_secondary};
})); }

TextStyle secondary_text(const Theme& t) { return TextStyle{app_palette(t).text_secondary}; }

// ---- the key/value editor of headers and parameters ----------------------------------------

template <class Wrap>
E kv_editor(const models::KeyValueEditor& editor, std::string_view what, Wrap wrap) {
    return w::scrollable(view_kv_editor_rows<TabMessage>(editor, what, wrap).padding({8, 12})).width(Fill).height(Fill);
}

// ---- body ----------------------------------------------------------------------------------------

template <class Rows, class Build>
E field_rows(std::string title, const Rows& rows, Build build, TabMessage add) {
    std::vector<E> out;
    for (const auto& row : rows.rows) out.push_back(build(row).key(std::to_string(row.id)));
    return w::column({
                         w::text(std::move(title)).size(16),
                         w::scrollable(w::column(std::move(out)).spacing(6)).width(Fill).height(Fill),
                         w::button(icon_label("plus", " Add Field", 12))
                             .on_press(std::move(add))
                             .style(secondary_button_style)
                             .padding({5, 10}),
                     })
        .spacing(8)
        .padding({8, 12})
        .width(Fill)
        .height(Fill);
}

E remove_button(TabMessage m) {
    return w::tooltip(w::button(w::icon("x").size(12)).on_press(std::move(m)).style(danger_text_button_style).padding({5, 8}),
                      "Remove field");
}

E body_tab(const RequestTab& tab, std::uint8_t theme) {
    std::vector<std::string> modes;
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
    E content = w::none();
    switch (tab.body_mode) {
        case BodyEditorMode::Text: {
            std::vector<std::string> formats;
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
            static const char* syntax[] = {"json", "text", "html", "xml"};
            content = w::text_editor(tab.body)
                          .placeholder("Request body")
                          .on_action([](EditorAction a) { return T{T::BodyEditorAction{std::move(a)}}; })
                          .highlighter(tab.body_highlight.get(syntax[static_cast<int>(tab.raw_format)], tab.body,
                                                           theme_of(theme), !light_theme(theme)))
                          .monospace()
                          .size(13)
                          .width(Fill)
                          .height(Fill)
                          .style(code_editor_style(light_theme(theme)))
                          .id("body-editor");
            break;
        }
        case BodyEditorMode::Multipart:
            content = field_rows(
                "Multipart/Form-Data Fields", tab.multipart,
                [](const models::MultipartRow& row) {
                    const auto id = row.id;
                    std::vector<E> cells{
                        w::pick_list(std::vector<std::string>{"Text", "File"}, std::size_t(row.is_file ? 1 : 0),
                                     [id](std::size_t i) { return T{T::MultipartFileToggled{id, i == 1}}; })
                            .width(px(80))
                            .size(12)
                            .style(pick_list_style),
                        w::text_input("Name", row.name)
                            .on_input([id](std::string t) { return T{T::MultipartNameChanged{std::move(t), id}}; })
                            .style(text_input_style)
                            .size(13)
                            .padding({6, 8})
                            .width(Fill),
                    };
                    if (!row.is_file) {
                        cells.push_back(w::text_input("Value", row.value)
                                            .on_input([id](std::string t) { return T{T::MultipartValueChanged{std::move(t), id}}; })
                                            .style(text_input_style)
                                            .size(13)
                                            .padding({6, 8})
                                            .width(Fill));
                    } else {
                        cells.push_back(w::text_input(row.filename.value_or("File path"), row.value)
                                            .on_input([id](std::string t) { return T{T::MultipartValueChanged{std::move(t), id}}; })
                                            .style(text_input_style)
                                            .size(13)
                                            .padding({6, 8})
                                            .width(Fill));
                        cells.push_back(w::button(icon_label("folder-open", " Browse", 12))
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
            content = field_rows(
                "Form URL-Encoded Fields", tab.form,
                [](const models::MultipartRow& row) {
                    const auto id = row.id;
                    return w::row({
                                      w::text_input("Key", row.name)
                                          .on_input([id](std::string t) { return T{T::FormKeyChanged{std::move(t), id}}; })
                                          .style(text_input_style)
                                          .size(13)
                                          .padding({6, 8})
                                          .width(Fill),
                                      w::text_input("Value", row.value)
                                          .on_input([id](std::string t) { return T{T::FormValueChanged{std::move(t), id}}; })
                                          .style(text_input_style)
                                          .size(13)
                                          .padding({6, 8})
                                          .width(Fill),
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

// ---- scripts ---------------------------------------------------------------------------------------

E scripts_tab(const RequestTab& tab, std::uint8_t theme) {
    auto sub = [&](std::string label_text, ScriptsTab which) {
        return w::button(w::text(std::move(label_text)).size(12))
            .on_press(T{T::ScriptsTabSelected{which}})
            .style(chip_button_style(tab.scripts_tab == which))
            .padding({5, 10});
    };
    E content = w::none();
    auto script_editor = [&](const EditorContent& content_of, auto wrap, std::string id) {
        return w::text_editor(content_of)
            .on_action(wrap)
            .highlighter(tab.script_highlight.get("javascript", content_of, theme_of(theme), !light_theme(theme)))
            .monospace()
            .size(13)
            .width(Fill)
            .height(Fill)
            .style(code_editor_style(light_theme(theme)))
            .id(std::move(id));
    };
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
            content = w::scrollable(w::text(script_output_text(tab.script_output)).size(12).monospace().id("script-output"))
                          .width(Fill)
                          .height(Fill);
            break;
    }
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
                             .style(secondary_text),
                     })
        .spacing(8)
        .padding({8, 12})
        .width(Fill)
        .height(Fill);
}

// ---- response header line ------------------------------------------------------------------------------

E response_header(const RequestTab& tab, bool show_ai) {
    std::vector<E> items{w::text("Response").size(13).semibold()};
    const bool ready = is_ready(tab);
    if (ready && tab.response) {
        const auto status = tab.response->status;
        const std::string reason(models::reason_phrase(status));
        items.push_back(w::container(w::text(reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason)
                                         .size(11)
                                         .id("response-status"))
                            .padding({3, 6})
                            .style(status_badge_style(status)));
    }
    if (tab.response) {
        items.push_back(w::text(format_response_duration(tab.response->duration)).size(12).style(secondary_text));
        items.push_back(w::text(format_response_size(tab.response->size)).size(12).style(secondary_text));
    }
    items.push_back(w::horizontal_space());
    if (show_ai && ready && tab.response)
        items.push_back(w::button(icon_label("sparkles", " Explain with AI", 12))
                            .on_press(T{T::ExplainWithAi{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    if (ready && tab.response_tab == ResponseTab::Body && tab.response_content_type)
        items.push_back(w::container(w::text(content_kind_label(*tab.response_content_type)).size(11))
                            .padding({3, 6})
                            .style(muted_pill_style));
    if (ready || is_failed(tab))
        items.push_back(w::button(icon_label("copy", " Copy", 12))
                            .on_press(T{T::CopyResponse{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    if (ready && tab.response_content_type && offers_save_file(*tab.response_content_type)) {
        items.push_back(w::button(icon_label("download", " Save File", 12))
                            .on_press(T{T::SaveResponseBody{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    }
    if (tab.response_image)
        items.push_back(w::button(icon_label(tab.show_image ? "eye-off" : "eye", tab.show_image ? " Hide Image" : " Show Image", 11))
                            .on_press(T{T::ToggleImagePreview{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    if (ready)
        items.push_back(w::button(icon_label("wrap-text", " Wrap", 12))
                            .on_press(T{T::ToggleWrap{}})
                            .style(chip_button_style(tab.wrap_response))
                            .padding({4, 8}));
    return w::row(std::move(items)).spacing(8).align_y(Align::Center);
}

// ---- response panel parts -------------------------------------------------------------------------------

E centered(E content) { return w::container(std::move(content)).width(Fill).height(Fill).center(); }

E find_bar(const RequestTab& tab) {
    const bool any = !tab.find.matches.empty();
    return w::row({
                      w::tooltip(w::button(w::icon("x").size(12)).on_press(T{T::ToggleFind{}}).padding({5, 10}), "Close search"),
                      w::text_input("Search...", tab.find.text)
                          .on_input([](std::string t) { return T{T::SearchTextChanged{std::move(t)}}; })
                          // Enter goes to the next match, Shift+Enter to the previous one.
                          .key_binding([](const KeyPress& k) -> std::optional<T> {
                              if (k.named != NamedKey::Enter) return std::nullopt;
                              if (k.modifiers.shift) return T{T::PreviousMatch{}};
                              return T{T::NextMatch{}};
                          })
                          .style(text_input_style)
                          .padding(5)
                          .width(Fill)
                          .id("response-search"),
                      any ? w::text(std::to_string(tab.find.current + 1) + "/" + std::to_string(tab.find.matches.size()))
                                .size(12)
                                .color(Color::rgb(0.3f, 0.7f, 0.3f))
                                .id("match-count")
                          : w::text("No matches").size(12).style(secondary_text).id("match-count"),
                      w::tooltip(w::button(w::icon("chevron-up").size(12)).on_press(T{T::PreviousMatch{}}).padding({5, 10}),
                                 "Previous match"),
                      w::tooltip(w::button(w::icon("chevron-down").size(12)).on_press(T{T::NextMatch{}}).padding({5, 10}),
                                 "Next match"),
                  })
        .spacing(6)
        .padding({4, 8})
        .align_y(Align::Center);
}

// The find bar's matches over the body: every one in a soft box, the
// current one in a strong one.
std::shared_ptr<const TextMarks> search_marks(const ResponseSearch& find, bool light) {
    const AppPalette& p = light ? light_palette() : dark_palette();
    auto marks = std::make_shared<TextMarks>();
    marks->ranges.reserve(find.matches.size());
    for (const auto& m : find.matches) marks->ranges.push_back({m.start, m.end});
    marks->current = find.current;
    marks->reveal = find.reveals;
    marks->color = p.warning.with_alpha(0.3f);
    marks->current_color = p.orange.with_alpha(0.75f);
    return marks;
}

E body_view(const RequestTab& tab, std::uint8_t theme) {
    if (tab.show_image) {
        if (!tab.response_image) return centered(w::text("No image available"));
        return centered(w::image(*tab.response_image));
    }
    std::vector<E> parts;
    std::string note;
    if (tab.response && tab.response->truncated) note = "This response reached the configured download limit.";
    else if (tab.preview_shortened) note = "Preview shortened. Copy or save the full response body.";
    if (!note.empty())
        parts.push_back(w::container(w::row({w::icon("info").size(13), w::text(note).size(12)}).spacing(6).align_y(Align::Center))
                            .padding({6, 10})
                            .width(Fill)
                            .style(info_note_style));
    const bool pending = tab.pending_preview.has_value();
    const char* placeholder = pending ? "Preparing preview…" : "Empty response body";
    auto editor = w::text_editor(tab.response_viewer)
                      .read_only()
                      .placeholder(placeholder)
                      // Named by what it shows: the placeholder names it only while empty.
                      .accessible_name(tab.response_viewer.text().empty() ? placeholder : "Response body")
                      .on_action([](EditorAction a) { return T{T::PreviewEditorAction{std::move(a)}}; })
                      .wrap(tab.wrap_response)
                      .monospace()
                      .size(13)
                      .line_height(1.3f)
                      .width(Fill)
                      .height(Fill)
                      .style(code_editor_style(light_theme(theme)))
                      .id("response-preview");
    if (!pending && tab.find.open && !tab.find.matches.empty())
        editor = std::move(editor).marks(search_marks(tab.find, light_theme(theme)));
    if (!pending) {
        if (tab.preview_is_json && tab.json_tokens)
            editor = std::move(editor).highlighter(
                std::make_shared<JsonHighlighter>(tab.json_tokens, theme_of(theme), !light_theme(theme)));
        else if (tab.response_content_type)
            editor = std::move(editor).highlighter(tab.response_highlight.get(
                preview_syntax(*tab.response_content_type), tab.response_viewer, theme_of(theme), !light_theme(theme)));
    }
    E shown = pending ? w::sensor(editor).on_show(T{T::PreviewChunkReady{tab.tab_id, tab.preview_generation}}) : editor;
    parts.push_back(w::context_menu(shown, [] {
        return w::column({
            w::button("Copy Selection").on_press(T{T::CopyPreviewSelection{}}).padding({5, 10}),
            w::button("Copy Body").on_press(T{T::CopyResponseBody{}}).padding({5, 10}),
        });
    }));
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

bool is_set_cookie(std::string_view name) {
    return name.size() == 10 && std::equal(name.begin(), name.end(), "set-cookie", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

E headers_view(const RequestTab& tab) {
    if (!tab.response || tab.response->headers.empty()) return centered(w::text("No headers available."));
    const auto& headers = tab.response->headers;
    const auto cookies = std::count_if(headers.begin(), headers.end(), [](const auto& h) { return is_set_cookie(h.first); });
    std::string count = std::to_string(headers.size()) + " headers";
    if (cookies > 0) count += " (" + std::to_string(cookies) + " cookies)";
    std::vector<E> rows{w::row({
                                   w::container(w::text("Name").size(11).style(secondary_text)).width(Length::portion(2)).padding({6, 8}),
                                   w::container(w::text("Value").size(11).style(secondary_text)).width(Length::portion(3)).padding({6, 8}),
                               })
                            .spacing(1)};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const auto& [name, value] = headers[i];
        const bool cookie = is_set_cookie(name);
        const Color bg = cookie ? Color::rgba(0.15f, 0.6f, 0.15f, 0.18f)
                                : (i % 2 == 0 ? Color::rgba(0.55f, 0.65f, 1.0f, 0.06f) : Color::rgba(0, 0, 0, 0));
        std::vector<E> name_cell;
        if (cookie) name_cell.push_back(w::icon("cookie").size(12));
        // Long names and values wrap within their own column.
        name_cell.push_back(w::text(name).monospace().size(12).width(Fill).style(success_or_info_text_style(cookie)));
        // The row's tint spans both cells, whichever of them wraps to more lines.
        rows.push_back(w::container(w::row({
                                               w::container(w::row(std::move(name_cell)).spacing(4).align_y(Align::Center))
                                                   .width(Length::portion(2))
                                                   .padding({5, 8}),
                                               w::container(w::text(value).monospace().size(12).width(Fill))
                                                   .width(Length::portion(3))
                                                   .padding({5, 8}),
                                           })
                                        .spacing(1))
                           .width(Fill)
                           .style(filled_box_style(bg, 0)));
    }
    return w::column({
                         w::text(count).size(11).style(secondary_text).id("header-count"),
                         w::container(w::scrollable(w::column(std::move(rows))).width(Fill).height(Fill))
                             .padding(1)
                             .width(Fill)
                             .height(Fill)
                             .style(rounded_clip_style),
                     })
        .spacing(6)
        .width(Fill)
        .height(Fill);
}

E timeline_line(std::string label_text, E value) {
    return w::row({w::text(std::move(label_text)).size(14).style(secondary_text), std::move(value)}).spacing(8);
}

E timeline_view(const RequestTab& tab) {
    if (!tab.response) return centered(w::text("No timeline available."));
    const auto& r = *tab.response;
    std::vector<E> lines{
        timeline_line("Status:", w::text(std::to_string(r.status)).size(14).style(status_text_style(r.status))),
        timeline_line("Duration:", w::text(timeline_duration(r.duration)).size(14)),
        timeline_line("Size:", w::text(timeline_size(r.size)).size(14)),
        timeline_line("URL:", w::text(r.url).size(14)),
        timeline_line("Method:", w::text(std::string(models::http_method_name(r.method)))
                                     .size(14)
                                     .style(method_text_style(std::string(models::http_method_name(r.method))))),
    };
    if (!r.redirect_chain.empty()) {
        lines.push_back(w::horizontal_rule(1).style(divider_style));
        lines.push_back(w::text("Redirect Chain (" + std::to_string(r.redirect_chain.size()) + " hops):")
                            .size(14)
                            .style(secondary_text));
        for (std::size_t i = 0; i < r.redirect_chain.size(); ++i)
            lines.push_back(w::text("  " + std::to_string(i + 1) + ". " + r.redirect_chain[i]).size(13));
    }
    return w::container(w::scrollable(w::column(std::move(lines)).spacing(8).id("timeline")).width(Fill).height(Fill))
        .padding(10)
        .width(Fill)
        .height(Fill);
}

// ---- settings, auth, cookies helpers ---------------------------------------------------------------------

E auth_input(std::string placeholder, std::string value, bool secure,
             std::function<AuthEdit(std::string)> edit, std::string id = {}) {
    auto input = w::text_input(std::move(placeholder), std::move(value))
                     .on_input([edit = std::move(edit)](std::string t) { return T{T::AuthEdited{edit(std::move(t))}}; })
                     .secure(secure)
                     .style(text_input_style)
                     .padding(10)
                     .width(Fill);
    if (!id.empty()) input = std::move(input).id(std::move(id));
    return input;
}

E show_toggle(bool shown, TabMessage m) {
    return w::toggler(shown ? "Hide" : "Show", shown).on_toggle([m](bool) { return m; }).style(toggle_style);
}

}  // namespace

// ---- small texts ---------------------------------------------------------------------------------------

std::uint8_t code_theme_index(std::uint8_t tab_theme, bool dark_mode) {
    if (tab_theme != kMatchAppearance) return tab_theme;
    return dark_mode ? 0 : 4;
}

std::string format_response_duration(const models::Duration& d) {
    const double ns = static_cast<double>(d.secs) * 1e9 + d.nanos;
    if (ns >= 1e9) return fmt("%.2fs", ns / 1e9);
    if (ns >= 1e6) return fmt("%.2fms", ns / 1e6);
    if (ns >= 1e3) return fmt("%.2fµs", ns / 1e3);
    return fmt("%.2fns", ns);
}

std::string format_response_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    return fmt("%.1f KB", static_cast<double>(bytes) / 1024.0);
}

std::string content_kind_label(std::string_view ct) {
    auto has = [&](std::string_view s) { return ct.find(s) != std::string_view::npos; };
    if (has("json")) return "JSON";
    if (has("html")) return "HTML";
    if (has("xml")) return "XML";
    if (has("image/")) return "Image";
    if (has("pdf")) return "PDF";
    if (has("octet-stream")) return "Binary";
    if (has("text/")) return "Text";
    return std::string(ct.substr(0, ct.find(';')));
}

std::string sending_status_text(const RequestTab& tab, std::chrono::steady_clock::time_point now) {
    const auto* sending = std::get_if<ResponseState::Sending>(&tab.response_state.value);
    const auto ms = sending ? std::chrono::duration_cast<std::chrono::milliseconds>(now - sending->started).count() : 0;
    const std::string elapsed = ms < 1000 ? std::to_string(ms) + "ms" : fmt("%.1fs", static_cast<double>(ms) / 1000.0);
    if (tab.preparing_response) return "Preparing response preview…";
    if (tab.received_bytes > 0)
        return "Receiving response… (" + elapsed + ", " + fmt("%.1f KB", static_cast<double>(tab.received_bytes) / 1024.0) + ")";
    return "Sending request… (" + elapsed + ")";
}

std::string timeline_duration(const models::Duration& d) {
    const double ms = static_cast<double>(d.secs) * 1000.0 + d.nanos / 1e6;
    if (ms < 1.0) return "N/A";
    if (ms >= 1000.0) return fmt("%.2fs", ms / 1000.0);
    return fmt("%.2fms", ms);
}

std::string timeline_size(std::uint64_t bytes) {
    if (bytes <= 1024) return std::to_string(bytes) + " bytes";
    return fmt("%.2f KB", static_cast<double>(bytes) / 1024.0);
}

std::string_view preview_syntax(std::string_view ct) {
    auto has = [&](std::string_view s) { return ct.find(s) != std::string_view::npos; };
    if (has("json")) return "json";
    if (has("html")) return "html";
    if (has("xml")) return "xml";
    if (has("javascript") || has("ecmascript")) return "javascript";
    if (has("css")) return "css";
    if (has("yaml") || has("yml")) return "yaml";
    if (has("markdown")) return "markdown";
    return "text";
}

bool offers_save_file(std::string_view ct) {
    for (std::string_view kind : {"image/", "application/octet-stream", "application/pdf", "application/zip",
                                  "application/gzip", "audio/", "video/"})
        if (ct.find(kind) != std::string_view::npos) return true;
    return false;
}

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
    const Color fill = cookie_flag_color(kind);
    return w::container(w::text(std::move(label_text)).size(10))
        .padding({2, 4})
        .style(ContainerStyleFn([fill](const Theme&) { return ContainerStyle{Color::rgb(1, 1, 1), fill, Border{fill, 0, 4}}; }));
}

std::vector<std::pair<std::string, std::uint8_t>> cookie_flag_badges(const CookieRow& row) {
    std::vector<std::pair<std::string, std::uint8_t>> out;
    if (row.secure) out.emplace_back("S", 0);
    if (row.http_only) out.emplace_back("H", 1);
    if (row.same_site == "None") out.emplace_back("N", 4);
    else if (row.same_site == "Strict") out.emplace_back("St", 2);
    else out.emplace_back("L", 3);
    return out;
}

bool shows_plaintext_warning(const RequestTab& tab) {
    if (tab.url.size() <= 6 || tab.url.compare(0, 7, "http://") != 0) return false;
    // User information in the URL goes out as Basic credentials.
    const auto user_info = url::written_user_info(tab.url);
    return tab.auth.kind() != models::Auth::Kind::None || (user_info && !user_info->empty());
}

std::optional<std::string> auth_header_row_note(const models::Auth& auth, const models::KeyValueEditor& headers) {
    const bool digest = auth.get<models::Auth::Digest>() != nullptr;
    const auto header = models::auth_header(auth);
    const std::string name = header ? header->first : digest ? "Authorization" : "";
    if (name.empty()) return std::nullopt;
    const bool named = std::any_of(headers.rows.begin(), headers.rows.end(),
                                   [&](const auto& row) { return text::iequals_ascii(row.key, name); });
    if (!named) return std::nullopt;
    if (digest)
        return "Digest auth answers the server's challenge with its own Authorization header, in place of the "
               "header row of that name.";
    return "The Auth tab sends " + name + ", in place of the header row of that name.";
}

// ---- the views ------------------------------------------------------------------------------------------

Element<TabMessage> view_response_panel(const RequestTab& tab, std::uint8_t theme) {
    return std::visit(
        Overloaded{
            [&](const ResponseState::Idle&) -> E {
                return empty_state_block<TabMessage>("inbox", "No response yet",
                                                     text_is_blank(tab.url) ? "Enter a URL or paste a cURL command above."
                                                                            : "Send the request to see the result here.",
                                                     {.glyph_size = 23, .title_size = 16, .spacing = 7, .padding = 12});
            },
            [&](const ResponseState::Sending&) -> E {
                return centered(w::row({w::spinner(32),
                                        w::text(sending_status_text(tab, std::chrono::steady_clock::now())).size(14).id("sending-status")})
                                    .spacing(8)
                                    .align_y(Align::Center));
            },
            [&](const ResponseState::Failed& f) -> E {
                return w::container(w::column({
                                                  w::text("Request Failed").size(16).style(danger_text_style),
                                                  // Wrapped within the panel, however long the
                                                  // reason the system gave.
                                                  w::scrollable(w::text(f.error)
                                                                    .size(13)
                                                                    .width(Fill)
                                                                    .align_x(Align::Center)
                                                                    .id("response-error"))
                                                      .width(Fill),
                                                  w::row({
                                                             w::button(icon_label("copy", " Copy Error", 12))
                                                                 .on_press(T{T::CopyText{f.error}})
                                                                 .style(secondary_button_style)
                                                                 .padding({5, 10}),
                                                             w::button(icon_label("refresh-cw", " Retry", 12))
                                                                 .on_press(T{T::Send{}})
                                                                 .style(primary_button_style)
                                                                 .padding({5, 10}),
                                                         })
                                                      .spacing(8),
                                              })
                                        .spacing(12)
                                        .align_x(Align::Center))
                    .padding(16)
                    .width(Fill)
                    .height(Fill)
                    .center();
            },
            [&](const ResponseState::Ready&) -> E {
                std::vector<E> parts;
                if (tab.find.open && tab.response_tab == ResponseTab::Body) parts.push_back(find_bar(tab));
                const std::size_t selected = static_cast<std::size_t>(tab.response_tab);
                parts.push_back(w::tab_bar({{0, "Body", ""}, {1, "Headers", ""}, {2, "Timeline", ""}},
                                           selected > 2 ? 0 : selected,
                                           [](std::size_t id) { return T{T::ResponseTabSelected{static_cast<ResponseTab>(id)}}; })
                                    .width(px(300))
                                    .spacing(4)
                                    .size(12)
                                    .padding({7, 6})
                                    .style(tab_bar_style)
                                    .id("response-tabs"));
                switch (tab.response_tab) {
                    case ResponseTab::Headers: parts.push_back(headers_view(tab)); break;
                    case ResponseTab::Timeline: parts.push_back(timeline_view(tab)); break;
                    default: parts.push_back(body_view(tab, theme)); break;
                }
                return w::container(w::column(std::move(parts)).spacing(6).width(Fill).height(Fill))
                    .padding({6, 12})
                    .width(Fill)
                    .height(Fill);
            },
        },
        tab.response_state.value);
}

Element<TabMessage> view_auth_section(const RequestTab& tab) {
    using A = models::Auth;
    std::vector<std::string> kinds;
    for (auto k : kAuthKindOptions) kinds.push_back(label(k));
    std::vector<E> form;
    std::visit(Overloaded{
                   [&](const A::None&) { form.push_back(w::text("No authentication required.").size(14)); },
                   [&](const A::BearerToken& b) {
                       form.push_back(w::row({auth_input("Bearer Token", b.token, !tab.show_auth_secret,
                                                         [](std::string t) { return AuthEdit{AuthEdit::Token{std::move(t)}}; },
                                                         "bearer-token"),
                                              show_toggle(tab.show_auth_secret, T{T::ToggleAuthSecretVisible{}})})
                                          .spacing(8)
                                          .align_y(Align::Center));
                   },
                   [&](const A::Basic& b) {
                       form.push_back(auth_input("Username", b.user, false,
                                                 [](std::string t) { return AuthEdit{AuthEdit::BasicUser{std::move(t)}}; },
                                                 "basic-user"));
                       form.push_back(auth_input("Password", b.pass, true,
                                                 [](std::string t) { return AuthEdit{AuthEdit::BasicPass{std::move(t)}}; },
                                                 "basic-pass"));
                   },
                   [&](const A::ApiKey& k) {
                       form.push_back(auth_input("Key Name", k.key, false,
                                                 [](std::string t) { return AuthEdit{AuthEdit::ApiKeyName{std::move(t)}}; }));
                       form.push_back(w::row({auth_input("Value", k.value, !tab.show_api_key,
                                                         [](std::string t) { return AuthEdit{AuthEdit::ApiKeyValue{std::move(t)}}; }),
                                              show_toggle(tab.show_api_key, T{T::ToggleApiKeyVisible{}})})
                                          .spacing(8)
                                          .align_y(Align::Center));
                       form.push_back(w::pick_list(std::vector<std::string>{"Header", "Query Parameter"},
                                                   std::size_t(k.location == models::ApiKeyLocation::Query ? 1 : 0),
                                                   [](std::size_t i) {
                                                       return T{T::AuthEdited{AuthEdit{AuthEdit::ApiKeyLocation{
                                                           i == 1 ? models::ApiKeyLocation::Query : models::ApiKeyLocation::Header}}}};
                                                   })
                                          .padding(10)
                                          .style(pick_list_style));
                   },
                   [&](const A::Digest& d) {
                       form.push_back(w::text("Digest Authentication").size(14));
                       form.push_back(auth_input("Username", d.user, false,
                                                 [](std::string t) { return AuthEdit{AuthEdit::DigestUser{std::move(t)}}; }));
                       form.push_back(auth_input("Password", d.pass, true,
                                                 [](std::string t) { return AuthEdit{AuthEdit::DigestPass{std::move(t)}}; }));
                   },
                   [&](const A::OAuth2& o) { form.push_back(view_oauth2_panel(*o.config, !tab.oauth_tasks.empty())); },
               },
               tab.auth.value);
    return w::scrollable(w::column({
                                       w::text("Authentication Type").size(16),
                                       w::pick_list(kinds, static_cast<std::size_t>(tab.auth.kind()),
                                                    [](std::size_t i) { return T{T::AuthTypeSelected{kAuthKindOptions.at(i)}}; })
                                           .padding(10)
                                           .style(pick_list_style)
                                           .id("auth-kind"),
                                       w::column(std::move(form)).spacing(10),
                                   })
                             .spacing(15)
                             .padding(20))
        .width(Fill)
        .height(Fill);
}

namespace {

E settings_input(std::string placeholder, std::string value, std::function<TabMessage(std::string)> on_input,
                 std::string id, bool secure = false) {
    return w::text_input(std::move(placeholder), std::move(value))
        .on_input(std::move(on_input))
        .secure(secure)
        .style(text_input_style)
        .size(13)
        .padding(10)
        .width(Fill)
        .id(std::move(id));
}

E number_row(std::string label_text, std::string placeholder, std::string value,
             std::function<TabMessage(std::string)> on_input, std::string id, std::optional<std::string> unit = {}) {
    std::vector<E> cells{w::text(std::move(label_text)).size(13),
                         w::text_input(std::move(placeholder), std::move(value))
                             .on_input(std::move(on_input))
                             .style(text_input_style)
                             .size(13)
                             .padding(10)
                             .width(px(200))
                             .id(std::move(id))};
    if (unit) cells.push_back(w::text(std::move(*unit)).size(13));
    return w::row(std::move(cells)).spacing(10).align_y(Align::Center);
}

E divider() { return w::horizontal_rule(1).style(divider_style); }

E session_list(const RequestTab& tab) {
    std::vector<E> rows;
    if (tab.sessions.empty()) {
        rows.push_back(w::text("No sessions saved yet").size(13).style(TextStyleFn([](const Theme&) {
            return TextStyle{Color::rgb(0.5f, 0.5f, 0.5f)};
        })));
    }
    for (const auto& session : tab.sessions) {
        const std::string id = session.id;
        std::vector<E> cells;
        if (tab.renaming_session == id) {
            cells = {w::text_input("Rename...", tab.rename_session_text)
                         .on_input([](std::string t) { return T{T::RenameSessionTextChanged{std::move(t)}}; })
                         .on_submit(T{T::ConfirmRenameSession{}})
                         .style(text_input_style)
                         .size(13)
                         .padding(4)
                         .width(Fill)
                         .id("session-rename"),
                     w::button(w::text("\u2713").size(12)).on_press(T{T::ConfirmRenameSession{}}).padding({5, 10}),
                     w::button(w::text("\u2717").size(12)).on_press(T{T::CancelRenameSession{}}).padding({5, 10})};
        } else if (tab.pending_session_delete == id) {
            cells = {w::text("Delete \"" + session.name + "\"?").size(13),
                     w::button(w::text("Yes").size(12).style(TextStyleFn([](const Theme&) {
                                   return TextStyle{Color::rgb(0.9f, 0.3f, 0.3f)};
                               })))
                         .on_press(T{T::DeleteSession{id}})
                         .padding({5, 10}),
                     w::button(w::text("No").size(12)).on_press(T{T::CancelDeleteSession{}}).padding({5, 10})};
        } else {
            cells = {w::tooltip(w::button(w::text(session.name).size(13)).on_press(T{T::LoadSession{id}}).padding({5, 10}),
                                tab.current_session == id ? "Loaded in this tab" : "Load session"),
                     w::tooltip(w::button(w::icon("pencil").size(11)).on_press(T{T::StartRenameSession{id}}).padding({5, 10}),
                                "Rename session"),
                     w::tooltip(w::button(w::icon("trash").size(11)).on_press(T{T::ConfirmDeleteSession{id}}).padding({5, 10}),
                                "Delete session")};
        }
        rows.push_back(w::row(std::move(cells)).spacing(4).align_y(Align::Center).key(id));
    }
    std::optional<TabMessage> save;
    if (!text::is_blank(tab.new_session_name)) save = T{T::SaveSession{tab.new_session_name}};
    return w::column({
                         w::row({w::text_input("New session name...", tab.new_session_name)
                                     .on_input([](std::string t) { return T{T::SessionNameChanged{std::move(t)}}; })
                                     .style(text_input_style)
                                     .size(13)
                                     .padding(8)
                                     .width(Fill)
                                     .id("session-name"),
                                 w::button(w::row({w::icon("save").size(12), w::text(" Save").size(12)}).spacing(4))
                                     .on_press_maybe(std::move(save))
                                     .padding({5, 10})
                                     .id("session-save")})
                             .spacing(8)
                             .align_y(Align::Center),
                         w::column(std::move(rows)).spacing(4),
                     })
        .spacing(8);
}

}  // namespace

Element<TabMessage> view_request_settings(const RequestTab& tab) {
    const auto& c = tab.config;
    using K = models::RedirectPolicy::Kind;
    const bool follow = c.redirect_policy.kind != K::NoFollow;
    const bool verify = c.tls.verify_ssl;
    const models::ProxyAuth* proxy_auth = c.proxy && c.proxy->auth ? &*c.proxy->auth : nullptr;
    auto heading = [](std::string t) { return w::text(std::move(t)).size(16); };
    E banner = w::none();
    if (!verify) {
        banner = w::container(w::row({w::glyph(0xE193).size(14),
                                      w::text(" SSL verification disabled. Requests may be intercepted.").size(12)})
                                  .spacing(6)
                                  .align_y(Align::Center))
                     .padding(8)
                     .width(Fill)
                     .style(danger_banner_style);
    }
    return w::scrollable(
               w::column({
                             w::text("Request settings").size(16).semibold(),
                             w::text("Per-request overrides for network behavior.").size(12).style(TextStyleFn([](const Theme&) {
                                 return TextStyle{Color::rgb(0.5f, 0.5f, 0.5f)};
                             })),
                             divider(),
                             heading("Timeout & Redirects"),
                             w::row({w::text("Timeout (s)").size(13),
                                     w::text_input("Timeout (secs)", std::to_string(c.timeout.secs))
                                         .on_input([](std::string t) { return T{T::TimeoutChanged{std::move(t)}}; })
                                         .style(text_input_style)
                                         .size(13)
                                         .padding(10)
                                         .width(px(200))
                                         .id("timeout")})
                                 .spacing(10)
                                 .align_y(Align::Center),
                             w::row({w::button(w::text(follow ? "Follow Redirects: ON" : "Follow Redirects: OFF").size(13))
                                         .on_press(T{T::FollowRedirectsToggled{!follow}})
                                         .style(chip_button_style(follow))
                                         .padding({5, 10})}),
                             number_row("Max Redirects:", "Max Redirects",
                                        c.redirect_policy.kind == K::Limited ? std::to_string(c.redirect_policy.limit) : "10",
                                        [](std::string t) { return T{T::MaxRedirectsChanged{std::move(t)}}; },
                                        "max-redirects"),
                             divider(),
                             heading("Retry"),
                             number_row("Retries:", "Retries", std::to_string(c.retry.max_retries),
                                        [](std::string t) { return T{T::RetriesChanged{std::move(t)}}; }, "retries"),
                             number_row("Backoff:", "Backoff (ms)", std::to_string(c.retry.backoff_ms),
                                        [](std::string t) { return T{T::BackoffChanged{std::move(t)}}; }, "backoff", "ms"),
                             w::checkbox("Allow retries for non-idempotent methods (POST, PATCH)", c.retry.allow_non_idempotent)
                                 .on_toggle([](bool on) { return T{T::RetryNonIdempotentToggled{on}}; }),
                             w::text("A retry can repeat a write the server already processed.").size(12),
                             divider(),
                             heading("Network"),
                             settings_input("Proxy URL (e.g. http://proxy:8080)", c.proxy_url.value_or(""),
                                            [](std::string t) { return T{T::ProxyUrlChanged{std::move(t)}}; }, "proxy-url"),
                             w::row({settings_input("Proxy Username", proxy_auth ? proxy_auth->username : "",
                                                    [](std::string t) { return T{T::ProxyUsernameChanged{std::move(t)}}; },
                                                    "proxy-username"),
                                     settings_input("Proxy Password", proxy_auth ? proxy_auth->password : "",
                                                    [](std::string t) { return T{T::ProxyPasswordChanged{std::move(t)}}; },
                                                    "proxy-password", true)})
                                 .spacing(10),
                             divider(),
                             heading("TLS / mTLS"),
                             w::row({w::button(w::text(verify ? "Verify SSL: ON" : "Verify SSL: OFF (insecure)").size(13))
                                         .on_press(T{T::VerifySslToggled{!verify}})
                                         .style(chip_button_style(verify))
                                         .padding({5, 10})}),
                             std::move(banner),
                             settings_input("CA Certificate Path (optional)", c.tls.ca_cert_path.value_or(""),
                                            [](std::string t) { return T{T::CaCertPathChanged{std::move(t)}}; }, "ca-cert"),
                             settings_input("Client Certificate Path (mTLS)", c.tls.client_cert_path.value_or(""),
                                            [](std::string t) { return T{T::ClientCertPathChanged{std::move(t)}}; },
                                            "client-cert"),
                             settings_input("Client Key Path (mTLS)", c.tls.client_key_path.value_or(""),
                                            [](std::string t) { return T{T::ClientKeyPathChanged{std::move(t)}}; },
                                            "client-key"),
                             divider(),
                             heading("Sessions"),
                             session_list(tab),
                             divider(),
                             w::button(w::row({w::glyph(0xE14C).size(14), w::text(" Reset to Defaults")}).spacing(4))
                                 .on_press(T{T::ResetSettings{}})
                                 .padding({5, 10}),
                         })
                   .spacing(15)
                   .padding(20))
        .width(Fill)
        .height(Fill);
}

Element<TabMessage> view_tab_cookies(const RequestTab& tab) {
    using C = CookieManagerMessage;
    auto wrap = [](C m) { return T{T::Cookies{std::move(m)}}; };
    std::vector<E> domains;
    for (const auto& [domain, count] : tab.cookie_domains) {
        const bool selected = tab.cookie_panel.selected_domain == domain;
        domains.push_back(w::row({
                                     w::button(icon_label("globe", " " + domain + " (" + std::to_string(count) + ")", 12))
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
                           w::button(icon_label("trash", " Clear All", 12))
                               .on_press(wrap(C{C::ClearCookies{}}))
                               .style(secondary_button_style)
                               .padding({5, 10}),
                       })
                 .spacing(8)
                 .padding(10)
                 .width(Length::portion(1))
                 .height(Fill);
    E right = w::none();
    if (!tab.cookie_panel.selected_domain) {
        right = w::container(w::text("Select a domain to view cookies").size(14)).width(Length::portion(3)).height(Fill).center();
    } else {
        const std::string search = tab.cookie_panel.cookie_search_text;
        std::string needle = search;
        for (char& ch : needle) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto contains = [&](std::string s) {
            for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s.find(needle) != std::string::npos;
        };
        std::vector<E> rows{w::row({caption("Name").width(Fill), caption("Value").width(Fill), caption("Path").width(Fill),
                                    caption("Flags").width(Fill), w::space(px(60), Shrink)})};
        std::size_t shown = 0;
        for (const auto& c : tab.cookie_rows) {
            if (c.domain != *tab.cookie_panel.selected_domain) continue;
            if (!needle.empty() && !contains(c.name) && !contains(c.value) && !contains(c.path)) continue;
            ++shown;
            const auto& edit = tab.cookie_panel.edit_key;
            const bool editing = edit && edit->domain == c.domain && edit->name == c.name && edit->path == c.path;
            std::vector<E> flags;
            for (const auto& [label_text, kind] : cookie_flag_badges(c)) flags.push_back(cookie_flag_badge(label_text, kind));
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
        if (shown == 0) rows.push_back(w::text("No cookies found").size(14));
        right = w::column({
                              w::row({w::text_input("Search cookies...", search)
                                          .on_input([wrap](std::string t) { return wrap(C{C::CookieSearchChanged{std::move(t)}}); })
                                          .style(text_input_style)
                                          .size(12)
                                          .width(Fill),
                                      w::button(icon_label("upload", " Import", 12)).on_press(wrap(C{C::ImportCookies{}})).style(secondary_button_style),
                                      w::button(icon_label("download", " Export", 12)).on_press(wrap(C{C::ExportCookies{}})).style(secondary_button_style)})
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
    return w::row({std::move(left), std::move(right)}).width(Fill).height(Fill);
}

Element<TabMessage> view_curl_import_dialog(const RequestTab& tab, std::uint8_t theme) {
    std::vector<std::string> languages;
    for (auto l : kSnippetLanguageOptions) languages.push_back(label(l));
    E content = w::none();
    if (!tab.curl_mode) {
        content = w::column({
                                w::container(w::text_editor(tab.snippet_viewer)
                                                 .read_only()
                                                 .on_action([](EditorAction a) { return T{T::SnippetEditorAction{std::move(a)}}; })
                                                 .highlighter(tab.snippet_highlight.get(
                                                     snippet_syntax_name(tab.snippet_language), tab.snippet_viewer,
                                                     theme_of(theme), !light_theme(theme)))
                                                 .monospace()
                                                 .size(12)
                                                 .width(Fill)
                                                 .height(Fill)
                                                 .style(code_editor_style(light_theme(theme)))
                                                 .accessible_name("Code snippet")
                                                 .id("snippet"))
                                    .padding(10)
                                    .width(Fill)
                                    .height(Fill),
                                w::button(icon_label("copy", " Copy code", 12))
                                    .on_press(T{T::CopyCode{}})
                                    .style(secondary_button_style)
                                    .padding({7, 9}),
                            })
                      .spacing(8)
                      .width(Fill)
                      .height(Fill);
    } else {
        std::vector<E> parts{
            w::text("Import from cURL").size(14),
            w::text_input("Paste cURL command here...", tab.curl_text)
                .on_input([](std::string t) { return T{T::CurlTextChanged{std::move(t)}}; })
                .style(text_input_style)
                .width(Fill)
                .id("curl-text"),
        };
        std::vector<std::string> files;
        if (auto parsed = import_::parse_curl_command(tab.curl_text, false)) files = import_::curl_files_to_confirm(*parsed);
        if (files.empty()) {
            parts.push_back(w::button(icon_label("download", " Import", 12))
                                .on_press(T{T::ImportCurl{}})
                                .style(primary_button_style)
                                .padding({6, 10}));
        } else {
            std::vector<E> box{
                w::row({w::icon("triangle-alert").size(13), w::text("Read local files?").size(13)}).spacing(6).align_y(Align::Center),
                w::text("This cURL command loads the content of local files into the request body. Nothing is read until "
                        "you confirm.")
                    .size(11),
            };
            for (const auto& f : files) box.push_back(w::text("  " + f).size(11));
            box.push_back(w::row({
                                     w::button(icon_label("file-input", " Read files & import", 12))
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
                                              w::button(icon_label("x", " Close", 12))
                                                  .on_press(T{T::ClosePanel{}})
                                                  .style(secondary_button_style)
                                                  .padding({6, 8})})
                                          .align_y(Align::Center),
                                      w::horizontal_rule(1).style(divider_style),
                                      w::row({w::pick_list(languages, static_cast<std::size_t>(tab.snippet_language),
                                                           [](std::size_t i) {
                                                               return T{T::SnippetLanguageSelected{kSnippetLanguageOptions.at(i)}};
                                                           })
                                                  .size(13)
                                                  .style(pick_list_style)
                                                  .id("snippet-language"),
                                              w::button(icon_label("download", " Import cURL", 12))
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

Element<TabMessage> view_request_tab(const RequestTab& tab, std::uint8_t theme, bool show_ai_button) {
    const auto& methods = request_methods();
    const auto it = std::find(methods.begin(), methods.end(), tab.method);
    const std::optional<std::size_t> selected =
        it == methods.end() ? std::nullopt : std::optional<std::size_t>(it - methods.begin());
    const bool sending = is_sending(tab);
    const bool can_send = !text_is_blank(tab.url);
    auto url_input = w::text_input("Enter a URL or paste cURL", tab.url)
                         .on_input([](std::string url) { return T{T::UrlChanged{std::move(url)}}; })
                         .style(text_input_style)
                         .size(13)
                         .padding({7, 10})
                         .width(Fill)
                         .id("url");
    if (!sending && can_send) url_input = std::move(url_input).on_submit(T{T::Send{}});
    E send_button = sending ? w::button(icon_label("x", " Cancel")).on_press(T{T::Cancel{}}).style(secondary_button_style).padding({8, 12}).id("send")
                            : w::button(icon_label("send", " Send"))
                                  .on_press_maybe(can_send ? std::optional<T>(T{T::Send{}}) : std::nullopt)
                                  .style(primary_button_style)
                                  .padding({8, 12})
                                  .id("send");
    E url_bar = w::row({
                           w::pick_list(methods, selected,
                                        [](std::size_t i) { return T{T::MethodSelected{request_methods().at(i)}}; })
                               .style(method_pick_list_style(tab.method))
                               .size(13)
                               .padding({7, 10})
                               .id("method"),
                           std::move(url_input),
                           std::move(send_button),
                           w::button(icon_label("code", " Code"))
                               .on_press(tab.side_panel_open ? T{T::ClosePanel{}} : T{T::ShowCode{}})
                               .style(secondary_button_style)
                               .padding({8, 12}),
                       })
                    .spacing(6)
                    .align_y(Align::Center);
    E warning = shows_plaintext_warning(tab)
                    ? w::container(w::row({w::icon("triangle-alert").size(12),
                                           w::text("Credentials will be sent over plaintext HTTP").size(12)})
                                       .spacing(6)
                                       .align_y(Align::Center))
                          .padding({4, 12})
                          .width(Fill)
                          .style(warning_strip_style)
                    : w::none();
    const std::string cookies = tab.cookie_count ? "Cookies " + std::to_string(tab.cookie_count) : "Cookies";
    // Tab bar order: Body, Headers, Params, Auth, Scripts, Cookies, Settings.
    std::vector<TabLabel> labels{{0, "Body", ""},    {1, "Headers", ""}, {2, "Params", ""},  {3, "Auth", ""},
                                 {5, "Scripts", ""}, {4, cookies, ""},   {6, "Settings", ""}};
    const auto current = static_cast<std::size_t>(tab.editor_tab);
    E editor = w::none();
    switch (tab.editor_tab) {
        case RequestEditorTab::Headers:
            editor = kv_editor(tab.headers, "header", [](models::KeyValueEditorMessage m) { return T{T::HeadersEdited{std::move(m)}}; });
            if (auto note = auth_header_row_note(tab.auth, tab.headers))
                editor = w::column({w::container(warning_banner<TabMessage>(std::move(*note))).padding({8, 12, 0, 12}),
                                    std::move(editor)})
                             .width(Fill)
                             .height(Fill);
            break;
        case RequestEditorTab::Params:
            editor = kv_editor(tab.params, "param", [](models::KeyValueEditorMessage m) { return T{T::ParamsEdited{std::move(m)}}; });
            break;
        case RequestEditorTab::Auth: editor = view_auth_section(tab); break;
        case RequestEditorTab::Scripts: editor = scripts_tab(tab, theme); break;
        case RequestEditorTab::Cookies: editor = view_tab_cookies(tab); break;
        case RequestEditorTab::Settings: editor = view_request_settings(tab); break;
        default: editor = body_tab(tab, theme); break;
    }
    return w::column({
                         w::container(url_bar).width(Fill).padding({10, 12}),
                         std::move(warning),
                         w::container(w::tab_bar(std::move(labels), current <= 6 ? current : 0,
                                                 [](std::size_t id) { return T{T::EditorTabSelected{static_cast<RequestEditorTab>(id)}}; })
                                          .size(12)
                                          .padding({6, 10})
                                          .style(tab_bar_style)
                                          .id("editor-tabs"))
                             .padding({0, 12}),
                         w::container(std::move(editor)).width(Fill).height(Length::portion(2)),
                         w::horizontal_rule(1).style(divider_style),
                         w::container(response_header(tab, show_ai_button)).width(Fill).padding({7, 12}),
                         w::container(view_response_panel(tab, theme)).width(Fill).height(Length::portion(3)),
                     })
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::app
