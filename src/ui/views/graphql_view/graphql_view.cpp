#include "ui/views/graphql_view/graphql_view.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "models/http_status.hpp"
#include "protocols/graphql_explorer.hpp"
#include "services/json_tokens.hpp"
#include "ui/app/state.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/auth_form_view.hpp"
#include "ui/views/graphql_view/graphql_highlighter.hpp"
#include "ui/views/http_request_view/auth_section.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/http_request_view/response_texts.hpp"
#include "ui/views/kv_editor_view.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace {

namespace gql = protocols::graphql;
using GM = GraphQLMessage;
using w = Widgets<GraphQLMessage>;
using E = Element<GraphQLMessage>;

constexpr Color kSuccessGreen = Color::rgb(0.2f, 0.7f, 0.3f);
constexpr Color kErrorRed = Color::rgb(0.8f, 0.2f, 0.2f);
constexpr Color kWarningAmber = Color::rgb(1.0f, 0.8f, 0.0f);
constexpr Color kConnectingAmber = Color::rgb(0.8f, 0.7f, 0.1f);
constexpr Color kDroppedOrange = Color::rgb(0.95f, 0.65f, 0.15f);
constexpr Color kEventGrey = Color::rgb(0.6f, 0.6f, 0.6f);
constexpr Color kNoticeBlue = Color::rgb(0.3f, 0.6f, 0.9f);
constexpr Color kNoticeGreyBlue = Color::rgb(0.5f, 0.6f, 0.8f);
constexpr Color kLabelGrey = Color::rgb(0.5f, 0.5f, 0.5f);
constexpr Color kErrorListRed = Color::rgb(0.8f, 0.3f, 0.3f);
constexpr Color kLocationRed = Color::rgb(0.6f, 0.4f, 0.4f);
constexpr Color kPathOrange = Color::rgb(0.9f, 0.7f, 0.3f);
constexpr Color kCodeAmber = Color::rgb(0.8f, 0.6f, 0.2f);

std::string plain_decimal(double value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{:f}", value);
    return std::string(buf, end);
}

bool endpoint_ready(const GraphQLTabState& tab) { return !text::is_blank(tab.endpoint); }
bool is_sending(const GraphQLTabState& tab) {
    return std::holds_alternative<app::GraphQLRequestState::Sending>(tab.response.request_state.value);
}

ButtonStyle link_button_style(const Theme& theme, ButtonStatus status) {
    const auto p = app_palette(theme);
    return ButtonStyle{std::nullopt, status == ButtonStatus::Hovered ? p.primary_hover : p.info, {}};
}

E code_editor(const EditorContent& content, HighlighterRef highlighter, bool light) {
    auto editor = views::code_editor<GM>(content, light).line_height(1.3f);
    if (highlighter) editor = std::move(editor).highlighter(std::move(highlighter));
    return editor;
}

// ---- endpoint bar and options row ------------------------------------------------------------

E endpoint_bar(const GraphQLTabState& tab, bool dark) {
    const bool can_send = !is_sending(tab) && endpoint_ready(tab);
    auto input = w::text_input("GraphQL endpoint URL", tab.endpoint)
                     .on_input([](std::string t) { return GM{GM::EndpointChanged{std::move(t)}}; })
                     .size(13)
                     .padding({8, 10})
                     .width(Fill)
                     .style(text_input_style)
                     .id("graphql-endpoint");
    if (can_send) input = std::move(input).on_submit(GM{GM::Execute{}});
    return w::row({
                      w::text("POST").size(12).semibold().color(dark ? Color::rgb(0.468f, 0.658f, 0.924f)
                                                                     : Color::rgb(0.114f, 0.306f, 0.847f)),
                      std::move(input),
                      w::button(is_sending(tab) ? icon_label<GM>("loader", "Sending…") : icon_label<GM>("send", "Send"))
                          .on_press_maybe(can_send ? std::optional<GM>(GM{GM::Execute{}}) : std::nullopt)
                          .padding({8, 14})
                          .style(primary_button_style)
                          .id("graphql-send"),
                  })
        .spacing(8)
        .padding({10, 12})
        .align_y(Align::Center);
}

std::vector<std::string> theme_labels() {
    return {"Match appearance", "Solarized Dark", "Mocha", "Ocean", "Eighties", "Inspired GitHub"};
}

E options_row(const GraphQLTabState& tab) {
    const bool on_schema = tab.section == kGraphQLSchemaSection;
    std::vector<E> items;
    items.push_back(w::text_input("Operation name (optional)", tab.operation_name)
                        .on_input([](std::string t) { return GM{GM::OperationNameChanged{std::move(t)}}; })
                        .width(px(188))
                        .size(13)
                        .padding({6, 8})
                        .style(text_input_style)
                        .id("graphql-operation-name"));
    items.push_back(w::row({
                               w::text("Timeout (s)").size(12),
                               w::text_input("30", std::to_string(tab.config.timeout.secs))
                                   .on_input([](std::string t) { return GM{GM::TimeoutChanged{std::move(t)}}; })
                                   .width(px(46))
                                   .size(12)
                                   .padding({6, 6})
                                   .style(text_input_style)
                                   .accessible_name("Timeout (s)")
                                   .id("graphql-timeout"),
                           })
                        .spacing(6)
                        .align_y(Align::Center));
    if (!on_schema) {
        const bool can = !tab.schema.fetching_schema && endpoint_ready(tab);
        items.push_back(w::button(w::text("Introspect").size(13))
                            .on_press_maybe(can ? std::optional<GM>(GM{GM::Introspect{}}) : std::nullopt)
                            .padding({5, 10})
                            .style(secondary_button_style));
    }
    items.push_back(w::button(w::text("Save").size(13))
                        .on_press(GM{GM::ToggleSaveMenu{}})
                        .padding({5, 10})
                        .style(secondary_button_style));
    {
        std::string label = "Subscribe";
        std::optional<GM> press = GM{GM::Subscribe{}};
        std::visit(Overloaded{
                       [&](const app::GraphQLSubscriptionState::Idle&) {},
                       [&](const app::GraphQLSubscriptionState::Failed&) {},
                       [&](const app::GraphQLSubscriptionState::Connecting&) {
                           label = "Connecting…";
                           press.reset();
                       },
                       [&](const app::GraphQLSubscriptionState::Connected&) {
                           label = "Unsubscribe";
                           press = GM{GM::Unsubscribe{}};
                       },
                   },
                   tab.subscription.state.value);
        items.push_back(w::button(icon_label<GM>("radio", std::move(label)))
                            .on_press_maybe(std::move(press))
                            .padding({5, 10})
                            .style(secondary_button_style)
                            .id("graphql-subscribe"));
    }
    if (!on_schema) {
        items.push_back(w::button(w::text("Prettify").size(13))
                            .on_press(GM{GM::Prettify{}})
                            .padding({5, 10})
                            .style(secondary_button_style));
        const std::size_t selected = tab.highlight_theme == 255 ? 0 : std::size_t(tab.highlight_theme) + 1;
        items.push_back(w::pick_list(theme_labels(), selected,
                                     [](std::size_t i) {
                                         return GM{GM::HighlightThemeSelected{
                                             i == 0 ? std::uint8_t(255) : static_cast<std::uint8_t>(i - 1)}};
                                     })
                            .size(12)
                            .padding({6, 7})
                            .style(pick_list_style)
                            .id("graphql-code-theme"));
    }
    if (tab.save_menu_open) {
        items.push_back(w::row({
                                   w::button(w::text("Save to History").size(12))
                                       .on_press(GM{GM::SaveToHistory{}})
                                       .padding({5, 10})
                                       .style(secondary_button_style),
                                   w::button(w::text("Save to Collection").size(12))
                                       .on_press_maybe(tab.saving_to_collection
                                                           ? std::nullopt
                                                           : std::optional<GraphQLMessage>(
                                                                 GM{GM::SaveToCollection{std::nullopt, 0}}))
                                       .padding({5, 10})
                                       .style(secondary_button_style),
                               })
                            .spacing(6));
    }
    if (tab.validation) {
        if (tab.validation->error)
            items.push_back(w::text(tab.validation->error->to_string()).size(12).color(kErrorRed).id("graphql-validation"));
        else items.push_back(w::text("Valid").size(12).color(kSuccessGreen).id("graphql-validation"));
    }
    return w::container(w::wrap_row(std::move(items)).spacing(7).align_y(Align::Center)).padding({0, 12, 7, 12}).width(Fill);
}

// ---- sections -------------------------------------------------------------------------------------

E query_section(const GraphQLTabState& tab, CodeTheme theme, float height) {
    const bool light = theme == CodeTheme::InspiredGitHub;
    auto editor = code_editor(tab.query_editor, graphql_highlighter(theme), light)
                      .on_action([](EditorAction a) { return GM{GM::QueryEdited{std::move(a)}}; })
                      .accessible_name("Query")
                      .id("graphql-query-editor");
    std::vector<E> parts;
    parts.push_back(w::context_menu(w::container(std::move(editor)).padding(10).width(Fill).height(Fill), [] {
        return w::column({
            w::button(icon_label<GM>("copy", " Copy Query", 12)).on_press(GM{GM::CopyQueryText{}}).padding({5, 10}),
            w::button(icon_label<GM>("check", " Validate", 12)).on_press(GM{GM::ValidateQuery{}}).padding({5, 10}),
        });
    }));
    if (!tab.suggestions.empty()) {
        std::vector<E> buttons;
        for (const auto& s : tab.suggestions)
            buttons.push_back(w::button(w::text(s).size(12).line_height(1.3f))
                                  .on_press(GM{GM::ApplySuggestion{s}})
                                  .padding({5, 10})
                                  .style(secondary_button_style)
                                  .key(s));
        const float max_h = std::clamp(height * 0.15f, 55.0f, 128.0f);
        parts.push_back(w::scrollable(w::column(std::move(buttons)).spacing(2)).width(Fill).max_height(max_h).id(
            "graphql-suggestions"));
    }
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

E variables_section(const GraphQLTabState& tab, CodeTheme theme) {
    const bool light = theme == CodeTheme::InspiredGitHub;
    // Variables are short: coloured as JSON up to the highlighter's limit.
    auto highlighter = views::http_request_view::make_body_highlighter("json", tab.variables_editor.text(), theme, !light);
    return w::container(code_editor(tab.variables_editor, std::move(highlighter), light)
                            .on_action([](EditorAction a) { return GM{GM::VariablesEdited{std::move(a)}}; })
                            .placeholder("{ \"id\": 1 }")
                            .accessible_name("Variables")
                            .id("graphql-variables-editor"))
        .padding(10)
        .width(Fill)
        .height(Fill);
}

E headers_section(const GraphQLTabState& tab) {
    auto wrap = [](models::KeyValueEditorMessage m) { return GM{GM::HeadersEdited{std::move(m)}}; };
    E rows = w::scrollable(view_kv_editor_rows<GraphQLMessage>(tab.headers, "graphql-header", wrap).padding(10))
                 .width(Fill)
                 .height(Fill);
    auto note = views::http_request_view::auth_header_row_note(tab.auth, tab.headers);
    if (!note) return rows;
    return w::column({w::container(warning_banner<GraphQLMessage>(std::move(*note))).padding({10, 10, 0, 10}),
                      std::move(rows)})
        .width(Fill)
        .height(Fill);
}

E schema_section(const GraphQLTabState& tab, float width) {
    const auto& s = tab.schema;
    const bool loaded = s.schema.has_value();
    const bool can_fetch = !s.fetching_schema && endpoint_ready(tab);
    E fetch = w::button(s.fetching_schema ? icon_label<GM>("loader", "Fetching…")
                                          : icon_label<GM>("refresh-cw", loaded ? "Refresh" : "Fetch schema"))
                  .on_press_maybe(can_fetch ? std::optional<GM>(GM{GM::Introspect{}}) : std::nullopt)
                  .padding({6, 10})
                  .id("graphql-fetch-schema");
    if (loaded) fetch = std::move(fetch).style(secondary_button_style);
    else fetch = std::move(fetch).style(primary_button_style);
    std::vector<E> parts;
    parts.push_back(w::row({
                               w::text_input("Search schema types", s.schema_search)
                                   .on_input([](std::string t) { return GM{GM::SchemaSearchChanged{std::move(t)}}; })
                                   .size(13)
                                   .padding({7, 9})
                                   .width(Fill)
                                   .style(text_input_style)
                                   .id("graphql-schema-search"),
                               std::move(fetch),
                               w::toggler(tab.show_response_on_schema ? "Hide response" : "Show response",
                                          tab.show_response_on_schema)
                                   .on_toggle([](bool) { return GM{GM::ToggleResponse{}}; })
                                   .size(12)
                                   .style(toggle_style),
                           })
                        .spacing(7)
                        .align_y(Align::Center));
    if (s.schema_error)
        parts.push_back(w::container(w::text("Schema fetch failed · " + *s.schema_error).size(12))
                            .padding(10)
                            .width(Fill)
                            .style(error_box_style));
    if (loaded) {
        parts.push_back(view_schema_explorer(tab, *s.schema, width));
    } else if (s.fetching_schema) {
        parts.push_back(empty_state_block<GM>("loader", "Fetching schema", "Reading the types exposed by the endpoint."));
    } else if (s.schema_error) {
        parts.push_back(empty_state_block<GM>("circle-alert", "Schema unavailable",
                                              "Check the endpoint and its authentication, then try again."));
    } else {
        parts.push_back(empty_state_block<GM>("network", "No schema loaded",
                                              "Fetch the schema to browse types, fields, and arguments.")
                            .id("graphql-schema-empty"));
    }
    return w::column(std::move(parts)).spacing(8).padding(10).width(Fill).height(Fill);
}

// ---- auth ------------------------------------------------------------------------------------------

// The auth form's controls as the view's messages; the copy buttons send
// their text, also when it is empty.
const AuthFormMessages<GM>& graphql_auth_messages() {
    static const AuthFormMessages<GM> messages{
        .kind_selected = [](AuthKind kind) { return GM{GM::AuthTypeSelected{static_cast<std::uint8_t>(kind)}}; },
        .edited = [](AuthEdit edit) { return graphql_auth_edited(std::move(edit)); },
        .toggle_token_shown = GM{GM::ToggleBearerTokenReveal{}},
        .toggle_key_shown = GM{GM::ToggleApiKeyReveal{}},
        .get_authorization = GM{GM::StartOAuth2Authorization{}},
        .get_token = GM{GM::RefreshOAuth2Token{}},
        .start_device_authorization = GM{GM::StartDeviceAuthorization{}},
        .auto_polling = [](bool on) { return GM{GM::SetDeviceAutoPolling{on}}; },
        .cancel_authorization = std::nullopt,
        .copy = [](AuthCopy what, std::string text) -> std::optional<GM> {
            switch (what) {
                case AuthCopy::UserCode: return GM{GM::CopyUserCode{std::move(text)}};
                case AuthCopy::AccessToken: return GM{GM::CopyAccessToken{std::move(text)}};
                case AuthCopy::RefreshToken: return GM{GM::CopyRefreshToken{std::move(text)}};
            }
            return std::nullopt;
        },
    };
    return messages;
}

// ---- response pane -----------------------------------------------------------------------------------

// `compact`: a short window, where the event log keeps to two lines so that
// the response body keeps a few.
E subscription_block(const GraphQLTabState& tab, bool compact) {
    const auto& sub = tab.subscription;
    std::vector<E> status;
    std::visit(Overloaded{
                   [&](const app::GraphQLSubscriptionState::Idle&) {},
                   [&](const app::GraphQLSubscriptionState::Connecting&) {
                       status.push_back(w::text("Subscription: Connecting...").size(12).color(kConnectingAmber));
                   },
                   [&](const app::GraphQLSubscriptionState::Connected&) {
                       status.push_back(w::text("Subscription: Connected (" + std::to_string(sub.events.size()) + " events)")
                                            .size(12)
                                            .color(kSuccessGreen));
                   },
                   [&](const app::GraphQLSubscriptionState::Failed& f) {
                       status.push_back(w::text("Subscription error: " + f.text).size(12).color(kErrorRed));
                   },
               },
               sub.state.value);
    if (sub.dropped_events != 0)
        status.push_back(w::text("Dropped: " + std::to_string(sub.dropped_events)).size(11).color(kDroppedOrange));
    std::vector<E> parts;
    if (!status.empty()) parts.push_back(w::row(std::move(status)).spacing(10).id("graphql-subscription-status"));
    if (!sub.events.empty()) {
        std::vector<E> lines;
        for (auto& line : graphql_event_lines(tab)) lines.push_back(w::text(std::move(line)).size(10).color(kEventGrey));
        parts.push_back(w::scrollable(w::column(std::move(lines)).spacing(1))
                            .width(Fill)
                            .height(px(compact ? 30 : 66))
                            .id("graphql-event-log"));
    }
    if (parts.empty()) return w::none();
    return w::container(w::column(std::move(parts)).spacing(4)).padding({4, 12}).width(Fill);
}

std::shared_ptr<const LineHighlighter> response_highlighter(const GraphQLTabState& tab, const EditorContent& shown,
                                                            CodeTheme theme) {
    auto& cache = tab.response_highlight;
    const auto theme_byte = static_cast<std::uint8_t>(theme);
    if (cache.highlighter && cache.revision == shown.revision() && cache.theme == theme_byte) return cache.highlighter;
    const bool dark = theme != CodeTheme::InspiredGitHub;
    if (shown.text().size() <= views::http_request_view::kHighlightLimit) {
        cache.highlighter = views::http_request_view::make_body_highlighter("json", shown.text(), theme, dark);
    } else {
        auto tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(shown.text()));
        cache.highlighter = std::make_shared<const views::http_request_view::JsonHighlighter>(std::move(tokens), theme, dark);
    }
    cache.revision = shown.revision();
    cache.theme = theme_byte;
    return cache.highlighter;
}

E body_tab(const GraphQLTabState& tab, CodeTheme theme) {
    if (tab.wrap) {
        return w::context_menu(
            w::scrollable(w::container(w::text(tab.response_editor.text()).size(13).line_height(1.3f).monospace().id(
                                           "graphql-response-text"))
                              .padding(10)
                              .width(Fill))
                .width(Fill)
                .height(Fill),
            [] {
                return w::column({w::button(icon_label<GM>("copy", " Copy Body", 12)).on_press(GM{GM::CopyResponseText{}}).padding({5, 10})});
            });
    }
    const bool cut = tab.response.preview_cut;
    const EditorContent& shown = cut ? tab.preview_editor : tab.response_editor;
    const bool light = theme == CodeTheme::InspiredGitHub;
    auto editor = code_editor(shown, response_highlighter(tab, shown, theme), light)
                      .read_only()
                      .on_action([](EditorAction a) { return GM{GM::ResponseEditorAction{std::move(a)}}; })
                      .accessible_name("Response body")
                      .id("graphql-response-editor");
    std::vector<E> parts;
    if (cut)
        parts.push_back(w::row({w::icon("info").size(12).color(kNoticeBlue),
                                w::text(graphql_preview_notice(tab.response_editor.text().size())).size(11).color(kNoticeGreyBlue)})
                            .spacing(6)
                            .align_y(Align::Center));
    parts.push_back(w::context_menu(std::move(editor), [] {
        return w::column({
            w::button(icon_label<GM>("copy", " Copy Selection", 12)).on_press(GM{GM::CopySelection{}}).padding({5, 10}),
            w::button(icon_label<GM>("copy", " Copy Body", 12)).on_press(GM{GM::CopyResponseText{}}).padding({5, 10}),
        });
    }));
    return w::column(std::move(parts)).spacing(4).width(Fill).height(Fill);
}

std::string path_text(const std::vector<gql::GraphQLPathSegment>& path) {
    std::string out;
    for (const auto& seg : path) {
        if (!out.empty()) out += '.';
        if (seg.is_key()) out += std::get<std::string>(seg.value);
        else out += std::to_string(std::get<std::uint32_t>(seg.value));
    }
    return out;
}

E structured_tab(const GraphQLTabState& tab) {
    const auto& r = tab.response.last_response;
    if (!r) return w::container(w::text("No response data available.").size(13)).padding(10).width(Fill).height(Fill).center();
    std::vector<E> parts;
    if (tab.response.pretty_data) {
        parts.push_back(w::text("Data:").size(14).color(kLabelGrey));
        parts.push_back(w::text(*tab.response.pretty_data).size(13).monospace());
    }
    if (!r->errors.empty()) {
        parts.push_back(w::horizontal_rule(5).style(divider_style));
        parts.push_back(w::text("Errors (" + std::to_string(r->errors.size()) + "):").size(14).color(kErrorListRed));
        for (std::size_t i = 0; i < r->errors.size(); ++i) {
            const auto& e = r->errors[i];
            std::vector<E> lines{w::text(std::to_string(i + 1) + ". " + e.message).size(13).color(kErrorListRed)};
            if (!e.locations.empty()) {
                std::string at;
                for (const auto& l : e.locations) {
                    if (!at.empty()) at += ", ";
                    at += "line " + std::to_string(l.line) + " col " + std::to_string(l.column);
                }
                lines.push_back(w::text("  at " + at).size(11).color(kLocationRed));
            }
            if (!e.path.empty())
                lines.push_back(w::row({w::text("  path: ").size(11).color(kLabelGrey),
                                        w::text(path_text(e.path)).size(11).color(kPathOrange)}));
            if (e.extensions && e.extensions->is_object()) {
                auto code = e.extensions->find("code");
                if (code != e.extensions->end() && code->is_string())
                    lines.push_back(w::row({w::text("  code: ").size(11).color(kLabelGrey),
                                            w::text(code->get<std::string>()).size(11).color(kCodeAmber)}));
            }
            parts.push_back(w::container(w::column(std::move(lines)).spacing(2)).padding({4, 8}).width(Fill).key(
                "error-" + std::to_string(i)));
        }
    }
    const auto& headers = tab.response.response_headers;
    if (!headers.empty()) {
        parts.push_back(w::horizontal_rule(5).style(divider_style));
        parts.push_back(w::text("HTTP headers (" + std::to_string(headers.size()) + "):").size(14).color(kLabelGrey));
        for (std::size_t i = 0; i < headers.size(); ++i)
            parts.push_back(w::text(headers[i].first + ": " + headers[i].second)
                                .size(12)
                                .monospace()
                                .width(Fill)
                                .key("header-" + std::to_string(i)));
    }
    return w::scrollable(w::column(std::move(parts)).spacing(8).padding(10)).width(Fill).height(Fill);
}

E response_tabs(const GraphQLTabState& tab) {
    const std::size_t selected = tab.response_tab > 1 ? 0 : tab.response_tab;
    return w::tab_bar({{0, "Body", ""}, {1, "Headers", ""}}, selected,
                      [](std::size_t id) { return GM{GM::ResponseTabSelected{static_cast<std::uint8_t>(id)}}; })
        .width(px(220))
        .spacing(4)
        .size(12)
        .padding({6, 6})
        .style(tab_bar_style)
        .id("graphql-response-tabs");
}

// `compact`: the Body and Headers tabs stand in the header row, which
// leaves the body their height in a short window.
E response_pane(const GraphQLTabState& tab, CodeTheme theme, std::chrono::steady_clock::time_point now, bool compact) {
    const auto& rv = tab.response;
    const bool succeeded = std::holds_alternative<app::GraphQLRequestState::Succeeded>(rv.request_state.value);
    const bool failed = std::holds_alternative<app::GraphQLRequestState::Failed>(rv.request_state.value);
    // A failure the server answered (errors in the answer, an HTTP error
    // status): its body and headers are shown under the error, since they
    // say what went wrong.
    const bool answered = succeeded || (failed && rv.last_response.has_value());
    std::vector<E> head{w::text("Response").size(13).semibold()};
    if (rv.from_subscription)
        head.push_back(w::container(w::text(app::graphql_subscription_badge_text(tab.subscription)).size(12))
                           .padding({4, 6})
                           .style(muted_pill_style)
                           .id("graphql-subscription-badge"));
    if (rv.status)
        head.push_back(w::container(w::text(graphql_status_badge_text(*rv.status)).size(12))
                           .padding({4, 6})
                           .style(status_badge_style(*rv.status))
                           .id("graphql-status"));
    if (rv.elapsed) head.push_back(w::text(views::http_request_view::format_response_duration(*rv.elapsed)).size(12).style(secondary_text_style));
    if (rv.response_size) head.push_back(w::text(graphql_response_size_text(*rv.response_size)).size(12).style(secondary_text_style));
    if (tab.save_status) head.push_back(w::text(*tab.save_status).size(11).color(kSuccessGreen).id("graphql-save-status"));
    if (answered && compact) head.push_back(response_tabs(tab).width(Shrink));
    head.push_back(w::horizontal_space());
    if (succeeded || failed)
        head.push_back(w::button(icon_label<GM>("copy", " Copy", 12)).on_press(GM{GM::CopyResponse{}}).padding({5, 10}).style(
            secondary_button_style));
    if (answered)
        head.push_back(w::button(icon_label<GM>("wrap-text", "Wrap", 12))
                           .on_press(GM{GM::ToggleWrap{}})
                           .padding({5, 10})
                           .style(chip_button_style(tab.wrap)));
    std::vector<E> parts;
    parts.push_back(w::container(w::row(std::move(head)).spacing(8).align_y(Align::Center)).padding({7, 12}).width(Fill));
    std::visit(Overloaded{
                   [&](const app::GraphQLRequestState::Idle&) {
                       std::vector<E> idle{w::text("Send a query to see the response.").size(13)};
                       if (tab.validation && tab.validation->error)
                           idle.push_back(w::text(tab.validation->error->to_string()).size(12).color(kErrorRed));
                       parts.push_back(centered(w::column(std::move(idle)).spacing(5).align_x(Align::Center)));
                   },
                   [&](const app::GraphQLRequestState::Sending& s) {
                       parts.push_back(centered(w::row({w::spinner(24), w::text(graphql_sending_text(now - s.started)).size(13)})
                                                    .spacing(8)
                                                    .align_y(Align::Center)));
                   },
                   [&](const app::GraphQLRequestState::Failed& f) {
                       // Long texts (a transport failure names the host and
                       // the system's reason) wrap within the pane.
                       E error = w::text("Error: " + f.text).size(13).width(Fill).id("graphql-response-error");
                       if (!answered) {
                           parts.push_back(centered(w::container(std::move(error).align_x(Align::Center)).padding({0, 12})));
                           return;
                       }
                       parts.push_back(w::container(std::move(error).style(danger_text_style)).padding({0, 12}).width(Fill));
                   },
                   [&](const app::GraphQLRequestState::Succeeded&) {},
               },
               rv.request_state.value);
    if (answered) {
        E body = tab.response_tab == 1 ? structured_tab(tab) : body_tab(tab, theme);
        parts.push_back(w::container(w::column({compact ? w::none() : response_tabs(tab), std::move(body)})
                                         .spacing(6)
                                         .width(Fill)
                                         .height(Fill))
                            .padding({compact ? 0.0f : 6.0f, 12})
                            .width(Fill)
                            .height(Fill));
    }
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

// ---- schema explorer -----------------------------------------------------------------------------------

E type_link(const gql::SchemaModel& schema, const std::string& type_text) {
    const std::string_view named = gql::named_type_of(type_text);
    if (!gql::find_schema_type(schema, named)) return w::text(type_text).size(12).style(secondary_text_style);
    return w::button(w::text(type_text).size(12))
        .on_press(GM{GM::SchemaTypeSelected{std::string(named)}})
        .padding({0, 2})
        .style(link_button_style);
}

// Amber on a dark palette, the palette's warning colour on a light one.
std::optional<E> deprecation_label(bool is_deprecated, const std::optional<std::string>& reason) {
    auto text = gql::schema_deprecation_text(is_deprecated, reason);
    if (!text) return std::nullopt;
    return w::text(std::move(*text)).size(11).style(TextStyleFn([](const Theme& t) {
        const auto p = app_palette(t);
        return TextStyle{p.is_dark ? Color::rgb(0.9615f, 0.8075f, 0.3455f) : p.warning};
    }));
}

bool has_text(const std::optional<std::string>& s) { return s && !text::is_blank(*s); }

E field_row(const gql::SchemaModel& schema, const gql::SchemaInputValue& v) {
    std::vector<E> row{w::text(v.name).size(12), type_link(schema, v.type_text)};
    if (v.default_value) row.push_back(w::text("= " + *v.default_value).size(11).style(secondary_text_style));
    std::vector<E> parts{w::row(std::move(row)).spacing(5).align_y(Align::Center)};
    if (has_text(v.description)) parts.push_back(w::text(*v.description).size(12).style(secondary_text_style));
    return w::column(std::move(parts)).spacing(2);
}

E detail_pane(const gql::SchemaModel& schema, const gql::SchemaType* t) {
    if (!t)
        return empty_state_block<GM>("book-open", "Choose a type", "Select a type to see its fields and related types.",
                                     {.glyph_size = 20});
    std::vector<E> parts;
    parts.push_back(w::row({w::text(t->name).size(17).semibold(),
                            w::text(std::string(gql::graphql_type_kind_label(t->kind))).size(12).style(secondary_text_style)})
                        .spacing(8)
                        .align_y(Align::Center));
    if (has_text(t->description)) parts.push_back(w::text(*t->description).size(12).style(secondary_text_style));
    auto links = [&](std::string title, const std::vector<std::string>& names) {
        std::vector<E> items{w::text(std::move(title)).size(12)};
        for (const auto& n : names) items.push_back(type_link(schema, n));
        return w::wrap_row(std::move(items)).spacing(5).align_y(Align::Center);
    };
    if (!t->interfaces.empty()) parts.push_back(links("Implements", t->interfaces));
    if (!t->possible_types.empty()) parts.push_back(links("Possible types", t->possible_types));
    if (!t->fields.empty()) {
        parts.push_back(w::text(gql::schema_section_heading_text("Fields", t->fields.size())).size(13).semibold());
        for (const auto& f : t->fields) {
            std::vector<E> block;
            block.push_back(w::row({
                                       w::text(f.name).size(13),
                                       type_link(schema, f.type_text),
                                       w::tooltip(w::button(icon_label<GM>("plus", "Insert", 12))
                                                      .on_press(GM{GM::InsertField{f}})
                                                      .padding({3, 8})
                                                      .style(secondary_button_style),
                                                  std::string(gql::insert_field_tooltip(f))),
                                   })
                                .spacing(6)
                                .align_y(Align::Center));
            if (auto d = deprecation_label(f.is_deprecated, f.deprecation_reason)) block.push_back(std::move(*d));
            if (has_text(f.description)) block.push_back(w::text(*f.description).size(12).style(secondary_text_style));
            if (!f.args.empty()) {
                block.push_back(w::text("Arguments").size(11).style(secondary_text_style));
                for (const auto& a : f.args) block.push_back(w::container(field_row(schema, a)).padding({0, 0, 0, 12}));
            }
            parts.push_back(w::container(w::column(std::move(block)).spacing(3)).padding({4, 6}).width(Fill).style(
                panel_style).key("field-" + f.name));
        }
    }
    if (!t->input_fields.empty()) {
        parts.push_back(w::text(gql::schema_section_heading_text("Input fields", t->input_fields.size())).size(13).semibold());
        for (const auto& v : t->input_fields) parts.push_back(field_row(schema, v).key("input-" + v.name));
    }
    if (!t->enum_values.empty()) {
        parts.push_back(w::text(gql::schema_section_heading_text("Enum values", t->enum_values.size())).size(13).semibold());
        for (const auto& v : t->enum_values) {
            std::vector<E> block{w::text(v.name).size(12)};
            if (auto d = deprecation_label(v.is_deprecated, v.deprecation_reason)) block.push_back(std::move(*d));
            if (has_text(v.description)) block.push_back(w::text(*v.description).size(12).style(secondary_text_style));
            parts.push_back(w::column(std::move(block)).spacing(2).key("enum-" + v.name));
        }
    }
    return w::scrollable(w::column(std::move(parts)).spacing(8).padding(10).width(Fill))
        .width(Fill)
        .height(Fill)
        .id("graphql-schema-detail");
}

}  // namespace

// ---- public pieces -----------------------------------------------------------------------------------------

CodeTheme graphql_code_theme(std::uint8_t highlight_theme, bool dark) {
    if (highlight_theme == 255) return dark ? CodeTheme::SolarizedDark : CodeTheme::InspiredGitHub;
    return code_theme_from_byte(highlight_theme).value_or(dark ? CodeTheme::SolarizedDark : CodeTheme::InspiredGitHub);
}

std::string graphql_sending_text(std::chrono::steady_clock::duration elapsed) {
    const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    const std::string t = ms < 1000 ? std::to_string(ms) + "ms" : fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
    return "Sending request... (" + t + ")";
}

std::string graphql_response_size_text(std::uint64_t bytes) {
    if (bytes <= 1024) return std::to_string(bytes) + " B";
    return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
}

std::string graphql_preview_notice(std::size_t full_bytes) {
    return "Showing first " + plain_decimal(static_cast<double>(app::kGraphQLPreviewLimit) / 1024.0) + " KB of " +
           plain_decimal(static_cast<double>(full_bytes) / 1024.0) +
           " KB with syntax highlighting. Full response available via Copy.";
}

std::string graphql_status_badge_text(std::uint16_t status) { return fmt::format("{} {}", status, models::reason_phrase(status)); }

namespace {

// The summary is the head of the event's indented JSON: each line break with
// the indentation after it becomes one blank, so that an event takes one line.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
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

std::vector<std::string> graphql_event_lines(const GraphQLTabState& tab) {
    const auto& events = tab.subscription.events;
    const std::size_t first = events.size() > 10 ? events.size() - 10 : 0;
    std::vector<std::string> out;
    for (std::size_t i = first; i < events.size(); ++i) {
        std::size_t cut = std::min<std::size_t>(8, events[i].id.size());
        while (cut > 0 && cut < events[i].id.size() && (static_cast<unsigned char>(events[i].id[cut]) & 0xC0) == 0x80) --cut;
        out.push_back(events[i].id.substr(0, cut) + ": " + one_line(events[i].summary));
    }
    return out;
}

Element<GraphQLMessage> view_graphql_auth(const GraphQLTabState& tab) {
    // The view's controls have ids of their own, its location picker says
    // "Query", and its OAuth 2.0 buttons take the secondary style with 14 px
    // glyphs throughout.
    static const AuthFormLook look{.id_prefix = "graphql-",
                                   .query_location_label = "Query",
                                   .button_style = ButtonStyleFn(secondary_button_style),
                                   .device_glyph_size = 14};
    return view_auth_form(tab.auth, {tab.reveal_bearer_token, tab.reveal_api_key_value}, graphql_auth_messages(), look);
}

Element<GraphQLMessage> view_graphql_response_area(const GraphQLTabState& tab, bool dark,
                                                   std::chrono::steady_clock::time_point now, bool compact) {
    return w::column({subscription_block(tab, compact),
                      response_pane(tab, graphql_code_theme(tab.highlight_theme, dark), now, compact)})
        .width(Fill)
        .height(Fill);
}

Element<GraphQLMessage> view_schema_explorer(const GraphQLTabState& tab, const gql::SchemaModel& schema, float width) {
    const auto model = gql::schema_explorer_model(schema, tab.schema.schema_search, tab.schema.selected_type);
    std::vector<E> roots;
    for (const auto& r : model.roots)
        roots.push_back(w::button(w::text(r.label).size(12))
                            .on_press(GM{GM::SchemaTypeSelected{r.type_name}})
                            .padding({4, 10})
                            .style(chip_button_style(r.selected))
                            .key(r.label));
    E count = w::text(model.count_line).size(11).style(secondary_text_style).id("graphql-schema-count");
    E detail = w::container(detail_pane(schema, model.selected))
                   .width(Fill)
                   .height(Fill);
    E body = w::none();
    if (gql::schema_explorer_is_wide(width)) {
        std::vector<E> list;
        const std::size_t shown = std::min(model.matching.size(), kSchemaTypeListLimit);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto* t = model.matching[i];
            list.push_back(w::button(w::row({w::text(t->name).size(12),
                                             w::text(std::string(gql::graphql_type_kind_label(t->kind))).size(11).style(secondary_text_style)})
                                         .spacing(6)
                                         .align_y(Align::Center))
                               .on_press(GM{GM::SchemaTypeSelected{t->name}})
                               .padding({4, 8})
                               .width(Fill)
                               .style(chip_button_style(t == model.selected))
                               .key(t->name));
        }
        if (model.matching.empty()) list.push_back(w::text("No matching types").size(12).style(secondary_text_style));
        if (model.matching.size() > shown)
            list.push_back(w::text("Showing " + std::to_string(shown) + " of " + std::to_string(model.matching.size()) +
                                   " types; narrow the search to see the others.")
                               .size(11)
                               .style(secondary_text_style));
        body = w::row({
                          w::container(w::column({std::move(count),
                                                  w::scrollable(w::column(std::move(list)).spacing(2)).width(Fill).height(Fill).id(
                                                      "graphql-schema-types")})
                                           .spacing(5)
                                           .height(Fill))
                              .width(px(gql::schema_type_list_width(width)))
                              .height(Fill)
                              .padding(7)
                              .style(panel_style),
                          std::move(detail),
                      })
                   .spacing(8)
                   .height(Fill);
    } else {
        std::vector<std::string> names;
        names.reserve(model.matching.size());
        std::optional<std::size_t> selected;
        for (std::size_t i = 0; i < model.matching.size(); ++i) {
            names.push_back(model.matching[i]->name);
            if (model.matching[i] == model.selected) selected = i;
        }
        E picker = model.matching.empty()
                       ? w::text("No matching types").size(12).style(secondary_text_style)
                       : w::pick_list(names, selected,
                                      [names](std::size_t i) { return GM{GM::SchemaTypeSelected{names.at(i)}}; })
                             .placeholder("Choose a matching type")
                             .size(12)
                             .padding({6, 8})
                             .style(pick_list_style)
                             .id("graphql-schema-type-picker");
        body = w::column({w::row({std::move(picker), std::move(count)}).spacing(8).align_y(Align::Center), std::move(detail)})
                   .spacing(7)
                   .height(Fill);
    }
    return w::column({w::row(std::move(roots)).spacing(6), std::move(body)}).spacing(6).width(Fill).height(Fill);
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
    const std::size_t section = tab.section > 4 ? 0 : tab.section;
    const bool lower = !on_schema || tab.show_response_on_schema;
    // In a short window (the smallest is 660 x 520) the response takes the
    // larger share: its header, tabs and a subscription's log would leave
    // the body one line otherwise.
    const bool compact = height < kCompactGraphqlHeight;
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
    if (lower) {
        parts.push_back(w::horizontal_rule(1).style(divider_style));
        parts.push_back(w::container(view_graphql_response_area(tab, dark, std::chrono::steady_clock::now(), compact))
                            .width(Fill)
                            .height(Length::portion(lower_share)));
    }
    return w::column(std::move(parts)).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views::graphql_view
