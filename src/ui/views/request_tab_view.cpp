/*
 * Builds the element tree of one HTTP request page from a RequestTab, reading the tab and never
 * changing it. view_request_tab is the entry point: it derives the sending and can-send flags,
 * builds the URL bar, the optional credentials strip and the tab bar, picks one editor through a
 * switch, and puts the response header and response panel below. User actions leave as TabMessage
 * values attached to the controls, so a control without a message is how an action is disabled.
 * The tab bar and the switch both depend on the numeric values of RequestEditorTab and have to
 * agree on them.
 */
#include "ui/views/request_tab_view.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/url.hpp"
#include "models/http_status.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/auth_section.hpp"
#include "ui/views/http_request_view/body_tab.hpp"
#include "ui/views/http_request_view/cookies_tab.hpp"
#include "ui/views/http_request_view/request_settings.hpp"
#include "ui/views/http_request_view/response_panel.hpp"
#include "ui/views/http_request_view/response_texts.hpp"
#include "ui/views/http_request_view/scripts_tab.hpp"
#include "ui/views/http_request_view/view_parts.hpp"
#include "ui/views/kv_editor_view.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views {

using namespace http_request_view;

namespace {

// The vector is built once, on the first call, and then shared. Its order defines the indices of
// the method pick list, which are used both to find the selected entry and to turn a pick back
// into a method name.
const std::vector<std::string>& request_methods() {
    static const std::vector<std::string> methods{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
    return methods;
}

// The response state is a variant, so at most one of these three tests is true. In another state
// all three are false, and the response header then offers neither Copy nor Wrap.
bool is_sending(const RequestTab& tab) { return std::holds_alternative<ResponseState::Sending>(tab.response_state.value); }
bool is_ready(const RequestTab& tab) { return std::holds_alternative<ResponseState::Ready>(tab.response_state.value); }
bool is_failed(const RequestTab& tab) { return std::holds_alternative<ResponseState::Failed>(tab.response_state.value); }

// The key/value editor of the headers or the parameters, in a scroll area.
template <class Wrap>
E kv_editor(const models::KeyValueEditor& editor, std::string_view what, Wrap wrap) {
    // The padding belongs to the rows inside the scroll area, so it scrolls along with them and
    // the scrollbar stays at the edge.
    return w::scrollable(view_kv_editor_rows<TabMessage>(editor, what, wrap).padding({8, 12})).width(Fill).height(Fill);
}

// The response header line: status, timing, size and, at its right end,
// the actions on the whole response. The actions wrap onto more lines
// where the line is too narrow for all of them (beside both side panels),
// so the line never needs more width than the request area gets.
E response_header(const RequestTab& tab, bool show_ai) {
    // The left group starts with the title and grows with what the tab has to show, so the header
    // line exists even before there is a response.
    std::vector<E> items{w::text("Response").size(13).semibold()};
    const bool ready = is_ready(tab);
    // The badge needs both the ready state and a response to read the code from. With the phrase
    // "OK", status 200 shows as "200 OK"; a status for which no phrase is found shows as the bare
    // number.
    if (ready && tab.response) {
        const auto status = tab.response->status;
        const std::string_view reason = models::reason_phrase(status);
        items.push_back(w::container(w::text(reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason))
                                         .size(11)
                                         .id("response-status"))
                            .padding({3, 6})
                            .style(status_badge_style(status)));
    }
    // Time and size depend on the response alone, not on the ready state: a tab that still holds a
    // response in another state shows them without the status badge.
    if (tab.response) {
        items.push_back(w::text(format_response_duration(tab.response->duration)).size(12).style(secondary_text_style));
        items.push_back(w::text(format_response_size(tab.response->size)).size(12).style(secondary_text_style));
    }
    // The order of the pushes below is the order on screen. Each entry has its own condition, so
    // the list can be empty.
    std::vector<E> actions;
    if (show_ai && ready && tab.response)
        actions.push_back(w::button(icon_label<T>("sparkles", " Explain with AI", 12))
                            .on_press(T{T::ExplainWithAi{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    // This entry is a label, not a button. It names the content kind and appears only while the
    // Body tab of the response is selected.
    if (ready && tab.response_tab == ResponseTab::Body && tab.response_content_type)
        actions.push_back(w::container(w::text(content_kind_label(*tab.response_content_type)).size(11))
                            .padding({3, 6})
                            .style(muted_pill_style));
    // Copy is also offered after a failure, when there may be no response; the message carries no
    // text, so its handler chooses what is copied.
    if (ready || is_failed(tab))
        actions.push_back(w::button(icon_label<T>("copy", " Copy", 12))
                            .on_press(T{T::CopyResponse{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    // The content type is tested before it is dereferenced, so a response without a known type
    // gets no Save File button.
    if (ready && tab.response_content_type && offers_save_file(*tab.response_content_type)) {
        actions.push_back(w::button(icon_label<T>("download", " Save File", 12))
                            .on_press(T{T::SaveResponseBody{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    }
    // Depends only on a decoded image being present. Icon and label name what a press will do: a
    // visible image gives "eye-off" and "Hide Image".
    if (tab.response_image)
        actions.push_back(w::button(icon_label<T>(tab.show_image ? "eye-off" : "eye", tab.show_image ? " Hide Image" : " Show Image", 11))
                            .on_press(T{T::ToggleImagePreview{}})
                            .style(secondary_button_style)
                            .padding({4, 8}));
    // The label stays the same in both states; the chip style, fed with wrap_response, is what
    // shows whether wrapping is on.
    if (ready)
        actions.push_back(w::button(icon_label<T>("wrap-text", " Wrap", 12))
                            .on_press(T{T::ToggleWrap{}})
                            .style(chip_button_style(tab.wrap_response))
                            .padding({4, 8}));
    return w::row({w::row(std::move(items)).spacing(8).align_y(Align::Center), w::horizontal_space(),
                   w::wrap_row(std::move(actions)).spacing(8).align_y(Align::Center)})
        .spacing(8)
        .align_y(Align::Center);
}

}  // namespace

std::uint8_t code_theme_index(std::uint8_t tab_theme, bool dark_mode) {
    // A theme chosen for the tab is returned as it is, without a range check; dark_mode matters
    // only for kMatchAppearance.
    if (tab_theme != kMatchAppearance) return tab_theme;
    return dark_mode ? 0 : 4;
}

bool shows_plaintext_warning(const RequestTab& tab) {
    if (tab.url.size() <= 6 || tab.url.compare(0, 7, "http://") != 0) return false;
    // User information in the URL goes out as Basic credentials.
    const auto user_info = url::written_user_info(tab.url);
    // Either source of credentials is enough. User information that is present but empty does not
    // count, so without an auth such a URL gives no warning.
    return tab.auth.kind() != models::Auth::Kind::None || (user_info && !user_info->empty());
}

Element<TabMessage> view_request_tab(const RequestTab& tab, std::uint8_t theme, bool show_ai_button) {
    const auto& methods = request_methods();
    // A method that is not in the list leaves the selection empty instead of falling back to GET;
    // the tab's own method still goes to the pick list style below.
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
    // Submitting from the URL field follows the same rule as the Send button: no message is
    // attached while a request is running or the URL is blank, so a second send cannot start from
    // here.
    if (!sending && can_send) url_input = std::move(url_input).on_submit(T{T::Send{}});
    // Cancel takes the place of Send during a request and is always pressable. Both carry the id
    // "send", so a lookup by id finds the button in either state, and code that presses it must
    // expect either message.
    E send_button = sending ? w::button(icon_label<T>("x", " Cancel")).on_press(T{T::Cancel{}}).style(secondary_button_style).padding({8, 12}).id("send")
                            : w::button(icon_label<T>("send", " Send"))
                                  .on_press_maybe(can_send ? std::optional<T>(T{T::Send{}}) : std::nullopt)
                                  .style(primary_button_style)
                                  .padding({8, 12})
                                  .id("send");
    // The picked index is resolved against the same static list that filled the pick list; at()
    // would throw for an index outside it. The Code button works as a switch, sending ClosePanel
    // while the side panel is open and ShowCode otherwise.
    E url_bar = w::row({
                           w::pick_list(methods, selected,
                                        [](std::size_t i) { return T{T::MethodSelected{request_methods().at(i)}}; })
                               .style(method_pick_list_style(tab.method))
                               .size(13)
                               .padding({7, 10})
                               .id("method"),
                           std::move(url_input),
                           std::move(send_button),
                           w::button(icon_label<T>("code", " Code"))
                               .on_press(tab.side_panel_open ? T{T::ClosePanel{}} : T{T::ShowCode{}})
                               .style(secondary_button_style)
                               .padding({8, 12}),
                       })
                    .spacing(6)
                    .align_y(Align::Center);
    // Without a warning an empty element takes this place, which keeps the column below the same
    // list of children in both cases.
    E warning = shows_plaintext_warning(tab)
                    ? w::container(w::row({w::icon("triangle-alert").size(12),
                                           w::text("Credentials will be sent over plaintext HTTP").size(12)})
                                       .spacing(6)
                                       .align_y(Align::Center))
                          .padding({4, 12})
                          .width(Fill)
                          .style(warning_strip_style)
                    : w::none();
    // A count of zero is left out: three cookies give "Cookies 3", none gives "Cookies".
    const std::string cookies = tab.cookie_count ? "Cookies " + std::to_string(tab.cookie_count) : "Cookies";
    // Tab bar order: Body, Headers, Params, Auth, Scripts, Cookies, Settings.
    std::vector<TabLabel> labels{{0, "Body", ""},    {1, "Headers", ""}, {2, "Params", ""},  {3, "Auth", ""},
                                 {5, "Scripts", ""}, {4, cookies, ""},   {6, "Settings", ""}};
    // The first number of a label is its id, cast back to RequestEditorTab on selection. Ids are
    // therefore enum values, not positions: Scripts comes fifth with id 5 and Cookies sixth with
    // id 4. Reordering the bar must keep the ids.
    const auto current = static_cast<std::size_t>(tab.editor_tab);
    E editor = w::none();
    // Body is the default case, matching the tab bar, which selects id 0 for values above 6. An
    // unexpected value so shows the Body editor under the Body tab.
    switch (tab.editor_tab) {
        case RequestEditorTab::Headers:
            editor = kv_editor(tab.headers, "header", [](models::KeyValueEditorMessage m) { return T{T::HeadersEdited{std::move(m)}}; });
            // The note appears only when the auth and the header rows give a reason for one. The
            // finished editor is moved into a new column under the banner, and that column becomes
            // the editor.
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
        case RequestEditorTab::Scripts: editor = view_scripts_tab(tab, theme); break;
        case RequestEditorTab::Cookies: editor = view_tab_cookies(tab); break;
        case RequestEditorTab::Settings: editor = view_request_settings(tab); break;
        default: editor = view_body_tab(tab, theme); break;
    }
    // The two portions share the height left by the fixed rows in the ratio 2 to 3: with 500
    // pixels left, the editor gets 200 and the response panel 300.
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

}  // namespace corvane_client::ui::views
