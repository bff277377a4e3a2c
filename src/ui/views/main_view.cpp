/*
 * Builds the window's element tree from AppState and turns what the user does into Message values;
 * nothing here changes the state. view reads the clock and hands over to view_at, which picks the
 * page and lays the toasts over it. The workspace page puts its toolbar above a stack of page
 * body, runner panel and toasts, while the other pages have the toasts over their full area. Views
 * with message types of their own are lifted into Message by map. Callbacks of the responsive
 * parts hold references into the state, which must outlive the built tree.
 */
#include "ui/views/main_view.hpp"

#include <algorithm>

#include "ui/theme/palette.hpp"
#include "ui/theme/status_colors.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/mock_servers_view.hpp"
#include "ui/views/collections_view.hpp"
#include "ui/views/ai_views.hpp"
#include "ui/views/websocket_view.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/views/workspace_pages.hpp"
#include "ui/views/http_request_view/code_panel.hpp"
#include "ui/views/request_tab_view.hpp"

namespace corvane_client::ui::views {

namespace {

using w = Widgets<Message>;

AppElement rule() { return w::horizontal_rule(1).style(divider_style); }

// The area of a tool whose view comes with its own work: its name, centred.
template <class Msg>
Element<Msg> tool_area(std::string name, std::string_view glyph) {
    using W = Widgets<Msg>;
    return W::container(W::column({
                                      W::icon(glyph).size(22),
                                      W::text(std::move(name)).size(14).semibold().line_height(1.3f),
                                  })
                            .spacing(6)
                            .align_x(Align::Center))
        .width(Fill)
        .height(Fill)
        .padding(8)
        .center()
        .style(empty_state_style);
}

AppElement chip(std::string_view glyph, std::string label, bool highlighted, Message message) {
    Widgets<Message>::Children content;
    if (!glyph.empty()) content.push_back(w::icon(glyph).size(14));
    content.push_back(w::text(std::move(label)).size(13));
    return w::button(w::row(std::move(content)).spacing(6).align_y(Align::Center))
        .on_press(std::move(message))
        .style(chip_button_style(highlighted))
        .padding({7, 9});
}

// ---- toolbar -------------------------------------------------------------------------------

AppElement mode_picker(const AppState& state) {
    // Labels are pushed in the order of kWorkspaceModeOptions, so an index into the list is also
    // an index into the options. The pick callback depends on this: skipping or sorting an entry
    // here would make a pick set the wrong mode.
    std::vector<std::string> labels;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < kWorkspaceModeOptions.size(); ++i) {
        labels.push_back(kWorkspaceModeOptions[i] == WorkspaceMode::MockServers ? "Mock Server"
                                                                                 : label(kWorkspaceModeOptions[i]));
        if (kWorkspaceModeOptions[i] == state.mode) selected = i;
    }
    auto picker = w::pick_list(std::move(labels), selected, [](std::size_t i) {
                      return Message{SetMode{kWorkspaceModeOptions.at(i)}};
                  })
                      .size(13)
                      .padding({7, 10})
                      .style(pick_list_style)
                      .id("workspace-mode");
    // The AI assistant is not among the options; the field names it.
    if (!selected) picker = std::move(picker).placeholder("AI");
    return picker;
}

// names and ids grow in step, one entry per environment, so a picked index finds the id of the
// name shown. The message carries the id, which keeps two environments of the same name apart.
AppElement environment_picker(const AppState& state) {
    std::vector<std::string> names;
    std::vector<std::int32_t> ids;
    std::optional<std::size_t> selected;
    for (const auto& env : state.environments) {
        // Taken before the name is pushed, names.size() is the index this environment is about to
        // get: for the third one, two names are already in and selected becomes 2. When no id
        // matches, selected stays empty and the placeholder shows.
        if (state.selected_environment && env.id == state.selected_environment->id) selected = names.size();
        names.push_back(env.name);
        ids.push_back(env.id);
    }
    return w::pick_list(std::move(names), selected,
                        [ids = std::move(ids)](std::size_t i) { return Message{SelectEnvironment{ids.at(i)}}; })
        .placeholder("No environment")
        .width(px(150))
        .size(13)
        .padding({7, 10})
        .style(pick_list_style)
        .id("environment");
}

AppElement popover(const persistence::Environment& env) {
    std::string names;
    for (const auto& [name, value] : env.variables) names += (names.empty() ? "" : ", ") + name;
    return w::container(w::column({
                                      w::text("Use {{variable}} in the URL, headers or body.").size(12),
                                      w::text(names.empty() ? "This environment has no variables."
                                                            : "Available variables: " + names)
                                          .size(12),
                                  })
                            .spacing(4))
        .width(Fill)
        .padding({8, 14})
        .style(surface_style);
}

// ---- request tabs -------------------------------------------------------------------------------

AppElement active_tab_content(const AppState& state) {
    // The active tab must exist: the access below has no range check.
    const std::size_t index = state.active_tab;
    const RequestTab& tab = state.tabs[index];
    const std::uint8_t theme = code_theme_index(tab.highlight_theme, state.dark_mode);
    const bool ai = state.show_ai_button;
    // Tags a tab's message with the position the tab had when the view was built, so the update
    // knows which tab it is for. The index is copied, since the callbacks can run after this
    // function has returned.
    auto wrap = [index](TabMessage m) { return Message{Tab{index, std::move(m)}}; };
    // The tab keeps one place and key with or without the side panel, so
    // opening the panel keeps the tab's widgets (the URL field keeps the
    // focus and caret).
    return w::responsive([&tab, theme, ai, wrap](Size size) -> AppElement {
        // Three layouts follow from the panel flag and the width. Closed: the tab alone. Open at
        // 1000: side_panel_width gives 340, and the panel stands to the right of the tab. Open at
        // 700: no width comes back, and the panel takes the whole area in place of the tab.
        const auto panel = tab.side_panel_open ? side_panel_width(size.width) : std::nullopt;
        if (tab.side_panel_open && !panel) return http_request_view::view_curl_import_dialog(tab, theme).map(wrap);
        Widgets<Message>::Children parts{view_request_tab(tab, theme, ai).map(wrap).key("request-tab")};
        if (panel) {
            parts.push_back(w::vertical_rule(1).style(divider_style).key("side-panel-rule"));
            parts.push_back(w::container(http_request_view::view_curl_import_dialog(tab, theme).map(wrap))
                                .width(px(*panel))
                                .height(Fill)
                                .key("side-panel"));
        }
        return w::row(std::move(parts)).width(Fill).height(Fill);
    });
}

AppElement http_workspace(const AppState& state) {
    return w::column({view_request_tab_strip(state), rule(), active_tab_content(state)}).width(Fill).height(Fill);
}

// ---- pages --------------------------------------------------------------------------------------

AppElement back_button(Message message) {
    return w::button(w::row({w::icon("arrow-left").size(14), w::text("Back").size(13)}).spacing(6).align_y(Align::Center))
        .on_press(std::move(message))
        .style(secondary_button_style)
        .padding({7, 10});
}

// The first header item goes before the title and the rest follow it in order, so header_items
// must hold at least one element: front() on an empty list is undefined. The items are moved out,
// which leaves the list spent.
AppElement page_frame(std::string title, Widgets<Message>::Children header_items, float spacing, AppElement content) {
    Widgets<Message>::Children row;
    row.push_back(std::move(header_items.front()));
    row.push_back(w::text(std::move(title)).size(20).semibold());
    for (std::size_t i = 1; i < header_items.size(); ++i) row.push_back(std::move(header_items[i]));
    return w::column({
                         w::container(w::row(std::move(row)).spacing(spacing).align_y(Align::Center))
                             .width(Fill)
                             .padding({10, 16})
                             .style(header_bar_style),
                         rule(),
                         w::container(std::move(content)).width(Fill).height(Fill),
                     })
        .width(Fill)
        .height(Fill);
}

AppElement environments_page(const AppState& state) {
    return page_frame("Environments",
                      {back_button(Message{Environment{EnvironmentMessage{EnvironmentMessage::Close{}}}})}, 12,
                      w::responsive([&state](Size size) -> AppElement {
                          return view_environments(state.environment_editor, state.dark_mode, size.width)
                              .map([](EnvironmentMessage m) { return Message{Environment{std::move(m)}}; });
                      }));
}

// Save and Reset are off while a settings write runs.
std::optional<Message> settings_control(const AppState& state, SettingsMessage m) {
    // The presence of a job is what counts, not its text. An empty result goes to on_press_maybe,
    // which leaves the button without a press message.
    if (state.settings_job) return std::nullopt;
    return Message{Settings{std::move(m)}};
}

AppElement settings_page(const AppState& state) {
    // After the title come a stretching space, the text of the running job and the two buttons.
    // Back does not pass through settings_control, so it keeps its message while a write runs.
    return page_frame(
        "Settings",
        {
            back_button(Message{Settings{SettingsMessage{SettingsMessage::Back{}}}}),
            w::horizontal_space(),
            w::text(state.settings_job.value_or("")).size(12).id("settings-job"),
            w::button(w::text("Reset defaults").size(13))
                .on_press_maybe(settings_control(state, SettingsMessage::ResetDefaults{}))
                .style(secondary_button_style)
                .padding({7, 10}),
            w::button(w::row({w::icon("save").size(14), w::text("Save settings").size(13)}).spacing(6).align_y(Align::Center))
                .on_press_maybe(settings_control(state, SettingsMessage::Save{}))
                .style(primary_button_style)
                .padding({7, 11}),
        },
        9, w::responsive([&state](Size size) -> AppElement {
            return view_settings(state.settings_form, state.dark_mode, size.width).map([](SettingsMessage m) {
                return Message{Settings{std::move(m)}};
            });
        }));
}

// The manager alone, without a page frame: it draws its own header, and its
// " Close" (or the menu entry that opened it) leads back.
AppElement cookie_manager_page(const AppState& state) {
    return view_cookie_manager(state.cookie_manager, state.dark_mode).map([](CookieManagerMessage m) {
        return Message{CookieManager{std::move(m)}};
    });
}

// The toolbar, and below it the page with the toasts over its foot: a
// toast never hides the toolbar.
AppElement workspace_page(const AppState& state, AppElement notifications) {
    Widgets<Message>::Children column{
        w::container(view_toolbar(state)).width(Fill).padding({8, 12}).style(header_bar_style),
        rule(),
    };
    Widgets<Message>::Children body;
    if (state.selected_environment && state.show_env_popover) body.push_back(popover(*state.selected_environment));
    body.push_back(w::responsive([&state](Size size) -> AppElement {
        return view_collections_sidebar(state, size, [&state] {
            return w::container(view_history_panel(state.history_panel, state.dark_mode).map([](HistoryMessage m) {
                       return Message{History{std::move(m)}};
                   }))
                .width(Fill)
                .height(Fill)
                .style(surface_style)
                .id("history-panel");
        });
    }));
    // The runner's panel and the toasts lie over the page below the
    // toolbar, the toasts uppermost.
    Widgets<Message>::Children layers{w::column(std::move(body)).width(Fill).height(Fill)};
    // The panel needs a runner state to read, so the visible flag alone does not bring it up.
    if (state.runner.visible && state.runner.state)
        layers.push_back(view_runner_panel(*state.runner.state, state.dark_mode).map([](CollectionRunnerMessage m) {
            return Message{Runner{std::move(m)}};
        }));
    layers.push_back(std::move(notifications));
    column.push_back(w::stack(std::move(layers)));
    return w::column(std::move(column)).width(Fill).height(Fill);
}

}  // namespace

// An empty text counts as blank too, since the search finds no other character in it. The set is
// the six ASCII white-space characters; a no-break space counts as text.
bool text_is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::optional<float> side_panel_width(float available_width) {
    if (available_width < 820) return std::nullopt;
    // At 820 the share is 278.8, so the lower bound gives 300; at 1000 it is 340; at 1600 it is
    // 544, cut to 500. The lower bound holds up to about 882 and the upper one from about 1471.
    return std::clamp(0.34f * available_width, 300.0f, 500.0f);
}

AppElement view_toolbar(const AppState& state) {
    // Clamped so that an index past the end still finds a tab: with two tabs and active_tab 5, the
    // second one gives the logo. At least one tab must exist, because size() - 1 wraps round on an
    // empty list and at() then throws.
    const RequestTab& tab = state.tabs.at(std::min(state.active_tab, state.tabs.size() - 1));
    Widgets<Message>::Children items{
        w::row({w::image(tab.logo).width(px(24)).height(px(24)), w::text("Corvane").size(15).semibold()})
            .spacing(6)
            .align_y(Align::Center),
        mode_picker(state),
        chip("history", "History", state.show_history, Message{ToggleHistory{}}),
        chip("folder", "Collections", state.show_collections, Message{ToggleCollections{}}),
    };
    // The chip works as a switch: in the AI mode it sends Http, whichever mode was set before,
    // otherwise Ai.
    if (state.show_ai_button)
        items.push_back(chip("sparkles", "AI", state.mode == WorkspaceMode::Ai,
                             Message{SetMode{state.mode == WorkspaceMode::Ai ? WorkspaceMode::Http : WorkspaceMode::Ai}})
                            .id("ai-button"));
    // These controls form a row of their own that enters the wrapping toolbar as one item, so in a
    // narrow window they move to the next line together. The theme button shows what a press leads
    // to: a sun while the dark mode is on.
    Widgets<Message>::Children right{
        environment_picker(state),
        chip("", "Environments", false, Message{ShowPage{Page::Environments}}),
        w::tooltip(w::button(w::icon(state.dark_mode ? "sun" : "moon").size(15))
                       .on_press(Message{ToggleTheme{}})
                       .style(secondary_button_style)
                       .padding(8),
                   state.dark_mode ? "Switch to light mode" : "Switch to dark mode"),
        chip("settings", "Settings", false, Message{ShowPage{Page::Settings}}),
    };
    if (state.selected_environment)
        right.push_back(w::tooltip(w::button(w::icon("info").size(15))
                                       .on_press(Message{ToggleEnvPopover{}})
                                       .style(chip_button_style(state.show_env_popover))
                                       .padding(8),
                                   "Environment variables"));
    items.push_back(w::row(std::move(right)).spacing(6).align_y(Align::Center));
    return w::wrap_row(std::move(items)).spacing(10).align_y(Align::Center).id("toolbar");
}

// Built from tab_id and not from the position, so it stays with the tab when others are closed:
// tab_id 7 gives "request-tab-7". The strip uses it both to mark a chip and to name the one to
// keep in view, and the two must agree.
std::string request_tab_chip_id(const RequestTab& tab) { return "request-tab-" + std::to_string(tab.tab_id); }

AppElement view_request_tab_strip(const AppState& state) {
    const bool dark = state.dark_mode;
    Widgets<Message>::Children tabs;
    tabs.reserve(state.tabs.size());
    // SelectTab carries the position i, while key and id carry tab_id. After the first of three
    // tabs is closed, the others have new positions but the same keys, so their widgets are still
    // matched to the right tab.
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const RequestTab& tab = state.tabs[i];
        tabs.push_back(w::button(w::row({
                                            w::text(tab.method).size(11).semibold().color(method_badge_color(dark, tab.method)),
                                            w::text(tab_title(tab, i)).size(13),
                                        })
                                     .spacing(7)
                                     .align_y(Align::Center))
                           .on_press(Message{SelectTab{i}})
                           .style(chip_button_style(i == state.active_tab))
                           .padding({7, 10})
                           .key(std::to_string(tab.tab_id))
                           .id(request_tab_chip_id(tab)));
    }
    // The last tab cannot be closed from this strip, which keeps view_toolbar and
    // active_tab_content supplied with the tab they need.
    const bool can_close = state.tabs.size() >= 2;
    // The buttons lie outside the scrollable, so they stay in place while a long strip scrolls.
    // The range test for keep_in_view guards the lookup when active_tab is past the end.
    return w::container(
               w::row({
                          w::tooltip(w::button(w::icon("plus").size(15))
                                         .on_press(Message{NewTab{}})
                                         .style(secondary_button_style)
                                         .padding(7),
                                     "New HTTP request"),
                          w::tooltip(w::button(w::icon("x").size(15))
                                         .on_press_maybe(can_close ? std::optional<Message>(CloseTab{state.active_tab})
                                                                   : std::nullopt)
                                         .style(secondary_button_style)
                                         .padding(7),
                                     "Close active request"),
                          w::scrollable(w::row(std::move(tabs)).spacing(4))
                              .direction(ScrollDirection::Horizontal)
                              .scrollbar_width(4)
                              .width(Fill)
                              .keep_in_view(state.active_tab < state.tabs.size()
                                                ? request_tab_chip_id(state.tabs[state.active_tab])
                                                : std::string())
                              .id("request-tabs"),
                      })
                   .spacing(8)
                   .align_y(Align::Center))
        .width(Fill)
        .padding({7, 12})
        .style(header_bar_style);
}

AppElement view_workspace(const AppState& state, Size available) {
    // WebSocket takes the available height and GraphQL both width and height; the other tools
    // leave the size unused here. There is no default case, so a compiler that checks enum
    // switches can point out a mode added later. A value that matches no case ends at the HTTP
    // workspace.
    switch (state.mode) {
        case WorkspaceMode::Http: return http_workspace(state);
        case WorkspaceMode::WebSocket:
            return view_websocket(state.websocket, state.dark_mode, available.height).map([](WsViewMessage m) {
                return Message{WebSocket{std::move(m)}};
            });
        case WorkspaceMode::GraphQL:
            return graphql_view::view_graphql(state.graphql_tab, state.dark_mode, available.width, available.height)
                .map([](GraphQLMessage m) { return Message{GraphQL{std::move(m)}}; });
        case WorkspaceMode::MockServers:
            return view_mock_servers_page(state).map([](MockServerMessage m) { return Message{MockServer{std::move(m)}}; });
        case WorkspaceMode::Ai: return view_ai_panel(state);
    }
    return http_workspace(state);
}

AppElement view_notifications(const AppState& state, std::chrono::steady_clock::time_point now) {
    if (state.notifications.empty()) return w::column({});
    const bool dark = state.dark_mode;
    const float text_grey = dark ? 0.9f : 0.1f;
    const float background_grey = dark ? 0.15f : 0.95f;
    Widgets<Message>::Children toasts;
    for (const auto& n : state.notifications.items()) {
        // The toasts of one pass are dated by the same instant, the now passed in. The alpha goes
        // into both the text colour and the card style, so the two fade together.
        const float alpha = notification_alpha(n, now);
        // The cast carries the number over unchanged, so ToastKind must give its kinds the same
        // values as NotificationKind. A kind reordered in one enum alone would bring the wrong
        // colours.
        const auto kind = static_cast<ToastKind>(n.kind);
        std::string_view glyph = "info";
        switch (n.kind) {
            case NotificationKind::Success: glyph = "circle-check"; break;
            case NotificationKind::Error: glyph = "circle-x"; break;
            case NotificationKind::Warning: glyph = "triangle-alert"; break;
            case NotificationKind::Info: glyph = "info"; break;
        }
        toasts.push_back(w::container(w::row({
                                                 w::icon(glyph).size(16).color(toast_kind_color(kind)),
                                                 // Cut with "…" at the card's width; the
                                                 // whole text in its tooltip and name.
                                                 w::text(n.text).size(13).elide().color(
                                                     Color::rgba(text_grey, text_grey, text_grey, alpha)),
                                             })
                                          .spacing(8)
                                          .align_y(Align::Center))
                             .padding(12)
                             .max_width(400)
                             .style(toast_card_style(kind, Color::rgb(background_grey, background_grey, background_grey),
                                                     alpha)));
    }
    // At the foot of the page, clear of the toolbar, the tab strip and the
    // URL bar above.
    return w::container(w::column(std::move(toasts)).spacing(8).align_x(Align::End))
        .width(Fill)
        .height(Fill)
        .padding(20)
        .align_x(Align::End)
        .align_y(Align::End)
        .id("notifications");
}

AppElement view_at(const AppState& state, std::chrono::steady_clock::time_point now) {
    // The workspace is handled first because its toasts belong inside the page, under the toolbar.
    // Going on to the stack below would draw them a second time, over the toolbar.
    if (state.page == Page::Workspace) return workspace_page(state, view_notifications(state, now));
    AppElement page = [&] {
        // The Workspace case cannot be reached, as the test above has returned; it is listed to
        // keep the switch complete. A value outside the enum ends at the settings page.
        switch (state.page) {
            case Page::Environments: return environments_page(state);
            case Page::CookieManager: return cookie_manager_page(state);
            case Page::Settings: return settings_page(state);
            case Page::Workspace: break;
        }
        return settings_page(state);
    }();
    return w::stack({std::move(page), view_notifications(state, now)});
}

// steady_clock does not jump when the system time is set, so a clock change neither hides a toast
// early nor keeps it up.
AppElement view(const AppState& state) { return view_at(state, std::chrono::steady_clock::now()); }

}  // namespace corvane_client::ui::views
