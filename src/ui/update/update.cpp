/*
 * Takes one `Message` at a time, changes `AppState` in place or passes the payload to the handler
 * of its area, and returns an `AppTask` for work that must go on outside this call, such as a file
 * dialog or a focus change. What such work yields comes back as another `Message`, so a dialog's
 * answer is handled in a later call than the one that opened it. Widget messages name a tab by its
 * position, while late results name it by request id or tab id and are dropped when no tab
 * matches. The helpers before `update` hold the steps too long for its visitor: opening and
 * closing tabs, routing response streams, the periodic cleanup and the cookie files.
 */
#include "ui/update/update.hpp"

#include "common/overloaded.hpp"

#include <limits>

#include "common/log.hpp"
#include "common/memory_release.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_cookies.hpp"
#include "persistence/database_sessions.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/window_maintenance.hpp"
#include "services/secret_store.hpp"
#include "ui/app/cookies.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/save_target.hpp"
#include "ui/handlers/ai/assistant_handler.hpp"
#include "ui/handlers/collection/collection_handler.hpp"

namespace corvane_client::ui::update {

static constexpr std::string_view kLogTarget = "corvane_client::ui::update";

namespace asio = boost::asio;

namespace {

// `find_in_response` focuses the find field by this id, so the field must be built with the same
// text.
inline constexpr std::string_view kResponseSearchId = "response-search";
// Counted in `Tick` messages, not in seconds: the time between two cookie saves depends on how
// often `Tick` is sent.
inline constexpr std::uint32_t kCookieSaveTicks = 300;

// ---- tabs ----------------------------------------------------------------------------

AppTask open_new_tab(AppState& state) {
    // The new tab is filled in completely before it joins `state.tabs`. Its settings start from
    // the global request settings, not from those of the tab that was active.
    RequestTab tab = default_request_tab();
    tab.config = state.global_config.request_config;
    tab.highlight_theme = state.highlight_theme;
    // A failed read of the sessions does not stop the tab from opening; it keeps the session list
    // it got from `default_request_tab`.
    auto sessions = persistence::list_sessions(state.db);
    if (sessions) tab.sessions = std::move(*sessions);
    // An environment without a default endpoint, or with an empty one, leaves the default tab's
    // address as it was.
    if (state.selected_environment && state.selected_environment->default_endpoint &&
        !state.selected_environment->default_endpoint->empty())
        tab.url = *state.selected_environment->default_endpoint;
    state.tabs.push_back(std::move(tab));
    // Must follow the push: with three tabs open the new one sits at index 3, which is `size() -
    // 1` only once it has been added.
    state.active_tab = state.tabs.size() - 1;
    sync_request_tab_cookies(state);
    return AppTask::none();
}

// Needs `i` in range and at least two tabs, which both callers check. With a single tab the list
// would be empty after the erase and `size() - 1` below would wrap round to a huge index.
void close_tab_at(AppState& state, std::size_t i) {
    // The tab is moved out before the erase because its task handles are still needed to abort the
    // work it started.
    RequestTab removed = std::move(state.tabs[i]);
    state.tabs.erase(state.tabs.begin() + static_cast<std::ptrdiff_t>(i));
    // Aborts the tab's send, its stream and its OAuth tasks, since their results would have no tab
    // to go to.
    if (removed.send_task) removed.send_task->abort();
    if (removed.stream_task) removed.stream_task->abort();
    for (const auto& oauth : removed.oauth_tasks) oauth.handle.abort();
    // `response_streams` is keyed by tab position, and positions after `i` have just moved down by
    // one. After closing tab 1, the stream of the former tab 3 is looked up under 2.
    reindex_tab_map(state.response_streams, i);
    // Closing the last of four tabs while it is active leaves index 3 with three tabs, so the
    // active index becomes 2.
    if (state.active_tab >= state.tabs.size()) state.active_tab = state.tabs.size() - 1;
    sync_request_tab_cookies(state);
}

// Does not check `index`; callers pass one below `tabs.size()`. The cookie sync comes after the
// assignment so that it sees the newly active tab.
void select_tab(AppState& state, std::size_t index) {
    state.active_tab = index;
    sync_request_tab_cookies(state);
}

// The index of the first tab whose send is `request_id`.
std::optional<std::size_t> tab_of_request(const AppState& state, std::uint64_t request_id) {
    // A tab matches only while its `active_request_id` still holds this id. Once it holds another,
    // results of the earlier send find no tab and their callers drop them.
    for (std::size_t i = 0; i < state.tabs.size(); ++i)
        if (state.tabs[i].active_request_id == request_id) return i;
    return std::nullopt;
}

// For results that may arrive long after they were asked for, as in the OAuth flows: positions
// shift when tabs close, but the id goes with the tab. None means that no open tab has it.
std::optional<std::size_t> tab_of_id(const AppState& state, std::uint64_t tab_id) {
    for (std::size_t i = 0; i < state.tabs.size(); ++i)
        if (state.tabs[i].tab_id == tab_id) return i;
    return std::nullopt;
}

AppTask route_response_stream(AppState& state, ResponseStream m) {
    // An event has to pass two checks: some tab must still be on this request, and the stream
    // entry at that tab's position must belong to the same request. Failing either, the event is
    // dropped without a word.
    const auto index = tab_of_request(state, m.request_id);
    if (!index) return AppTask::none();
    auto entry = state.response_streams.find(*index);
    if (entry == state.response_streams.end() || entry->second.request_id != m.request_id) return AppTask::none();
    if (auto* finished = std::get_if<http_client::ResponseStreamEvent::Finished>(&m.event.value)) {
        auto result = finished->outcome;
        // The entry is erased before the handler runs, so by then the tab has no stream listed. On
        // this road the `SendFinished` carries no secret values and no script lines; the stamp is
        // taken from the tab as it is now.
        state.response_streams.erase(entry);
        // The entry is that of the tab's current send.
        TabMessage::SendFinished send_finished{{}, std::move(result), {}, result_stamp(state.tabs[*index])};
        return handlers::handle_http_request_message(state, *index, TabMessage{std::move(send_finished)});
    }
    // Events before the last one only update the tab's view and start no further work.
    handlers::update_request_view(state.tabs[*index], TabMessage{TabMessage::ResponseStream{std::move(m.event)}});
    return AppTask::none();
}

AppTask submit_active(AppState& state) {
    // The submit shortcut acts on the workspace alone; on the other pages, such as the
    // environments or the cookie manager, it does nothing.
    if (state.page != Page::Workspace) return AppTask::none();
    switch (state.mode) {
        case WorkspaceMode::Http:
            return handlers::handle_http_request_message(state, state.active_tab, TabMessage{TabMessage::Send{}});
        case WorkspaceMode::WebSocket:
            // The composer's text is sent directly here rather than through a handler message, so
            // there is no task to return.
            app::send_ws_composer_text(state.websocket);
            return AppTask::none();
        case WorkspaceMode::GraphQL: return handlers::handle_graphql_message(state, GraphQLMessage{GraphQLMessage::Execute{}});
        case WorkspaceMode::MockServers: return AppTask::none();
        case WorkspaceMode::Ai:
            // Not while an overlay is open: the chat behind it is not what the user sees.
            if (modal_open(state)) return AppTask::none();
            return handlers::handle_ai_message(state, AiMessage{ai::msg::SendMessage{}});
    }
    // Each case above returns, so this is reached only when `mode` holds a value that none of them
    // names.
    return AppTask::none();
}

AppTask escape(AppState& state) {
    // One press closes one thing: the environment popover first, then the find bar, then the side
    // panel. With the popover and the find bar both open, the first press closes the popover and
    // the second the find bar.
    if (state.show_env_popover) {
        state.show_env_popover = false;
        return AppTask::none();
    }
    // Has to come before the reference below is taken, as the index may lie past the end of the
    // list.
    if (state.active_tab >= state.tabs.size()) return AppTask::none();
    const RequestTab& tab = state.tabs[state.active_tab];
    // `ToggleFind` serves as a close here because the bar is known to be open.
    if (tab.find.open) return handlers::handle_http_request_message(state, state.active_tab, TabMessage{TabMessage::ToggleFind{}});
    if (tab.side_panel_open)
        return handlers::handle_http_request_message(state, state.active_tab, TabMessage{TabMessage::ClosePanel{}});
    return AppTask::none();
}

// Ctrl+F: the find bar of the active tab's response opens over the body,
// with the cursor in its field, or closes.
AppTask find_in_response(AppState& state) {
    if (state.active_tab >= state.tabs.size()) return AppTask::none();
    RequestTab& tab = state.tabs[state.active_tab];
    // The toggle runs first and `find.open` is read afterwards, which tells whether this press
    // opened or closed the bar. Only opening goes on to switch to the body and move the cursor.
    handlers::update_request_view(tab, TabMessage{TabMessage::ToggleFind{}});
    if (!tab.find.open) return AppTask::none();
    tab.response_tab = ResponseTab::Body;
    // Focus needs the `Platform`, which `update` does not have, so it is left to a window task.
    // The empty optional means that no message follows.
    return AppTask::window([](Platform& platform) {
        platform.focus(kResponseSearchId);
        return std::optional<Message>{};
    });
}

// ---- the periodic tick ------------------------------------------------------------------

void tick(AppState& state) {
    // Runs on each tick, ahead of the counter's early return, so logged mock requests do not wait
    // for the cookie round.
    protocols::mock_server::drain_mock_request_logs(state.mock_runs);
    // The count goes up before it is compared: the 299th tick returns here and the 300th goes on
    // to the cleanup.
    if (++state.tick_count < kCookieSaveTicks) return;
    // Reset before the lock is tried, so a round given up on a poisoned lock is tried again after
    // another 300 ticks, not on the next one.
    state.tick_count = 0;
    auto guard = state.cookie_jar->lock();
    if (guard.poisoned()) return;
    cookie::cookie_jar_remove_expired(*guard);
    // The jar is copied and its lock released before the database write, so other users of the jar
    // do not wait for the disk. The copy is taken after the expired cookies are removed, so they
    // are not saved again.
    cookie::CookieJar copy = *guard;
    guard.unlock();
    // A failed save is logged without a toast; the cookies stay in the jar and the next round
    // writes them again.
    if (auto r = persistence::save_cookies(state.db, copy); !r)
        LOG_WARN("Failed to persist cookies after cleanup: {}", r.error().to_string());
}

// ---- cookie files ----------------------------------------------------------------------------

AppTask open_cookie_file_task() {
    return AppTask::on_platform([](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = FileFilter{"Cookie files", {"txt", "json", "cookie", "cookies"}};
        auto path = co_await platform.pick_open_file(std::move(options));
        CookieFileText read;
        // A cancelled dialog gives no path, so `read` stays as constructed and `CookieFileLoaded`
        // arrives with nothing to import and no error to show.
        if (path) read = read_cookie_file(*path);
        co_return Message{CookieFileLoaded{std::move(read.text), std::move(read.error)}};
    });
}

// Both values are taken by value and moved into the task, because the dialog is answered after
// this call has returned and the caller's text is gone by then. `database` lets the save dialog
// refuse a target that belongs to the window's database.
AppTask save_cookie_file_task(std::string text, std::optional<std::filesystem::path> database) {
    return AppTask::on_platform([text = std::move(text),
                                 database = std::move(database)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = FileFilter{"Cookie files", {"txt"}};
        options.default_name = "cookies.txt";
        auto target = co_await handlers::pick_save_target(platform, std::move(options), database);
        // A refusal goes out as its own message, which ends in an error toast, and leaves before
        // anything is written.
        if (target.refusal) co_return Message{FileWriteRefused{std::move(*target.refusal)}};
        std::optional<std::string> done;
        // Without a path, as after a cancelled dialog, `done` stays empty and the
        // `CookiesExported` branch shows nothing.
        if (target.path) done = write_cookie_file(*target.path, text);
        co_return Message{CookiesExported{std::move(done)}};
    });
}

AppTask export_cookies(AppState& state) {
    auto text = export_cookie_text(state);
    // When there is no text to export, no dialog is opened.
    if (!text) return AppTask::none();
    return save_cookie_file_task(std::move(*text), state.db_path);
}

AppTask cookie_manager_message(AppState& state, CookieManagerMessage message) {
    // Closing is handled here because the shown page belongs to `AppState`, which
    // `update_cookie_manager` is not given.
    if (std::holds_alternative<CookieManagerMessage::CloseCookieManager>(message.value)) {
        state.page = Page::Workspace;
        return AppTask::none();
    }
    // The panel's own state takes the message first and answers with an action when the jar or a
    // file is concerned. Without an action the list is rebuilt from the jar, so a change of the
    // panel's state shows at once.
    auto action = update_cookie_manager(state.cookie_manager, message);
    if (!action) {
        refresh_manager_from_jar(state);
        return AppTask::none();
    }
    using A = CookieManagerAction;
    // The calls below pass true as their last argument, while the messages of the same names in
    // `update` pass false; keep the two apart when adding a cookie action.
    return std::visit(Overloaded{
                          [&](A::DeleteCookie& a) {
                              delete_cookie(state, a.key.domain, a.key.name, a.key.path, true);
                              return AppTask::none();
                          },
                          [&](A::ClearDomainCookies& a) {
                              clear_domain_cookies(state, a.domain, true);
                              return AppTask::none();
                          },
                          [&](A::ClearCookies&) {
                              clear_cookies(state, true);
                              return AppTask::none();
                          },
                          [&](A::SaveCookieEdit& a) {
                              save_cookie_edit(state, a.key.domain, a.key.name, a.key.path, a.value, true);
                              return AppTask::none();
                          },
                          [&](A::ImportCookies&) { return open_cookie_file_task(); },
                          [&](A::ExportCookies&) { return export_cookies(state); },
                      },
                      action->value);
}

}  // namespace

AppTask update(AppState& state, Message message) {
    // Old toasts are removed as messages come in, before this one is handled, so a toast raised
    // below is first considered for expiry by a later message.
    expire_notifications(state.notifications, std::chrono::steady_clock::now());
    const auto none = [] { return AppTask::none(); };
    // The visitor has one overload for each variant and no catch-all, so a variant added to
    // `MessageVariant` does not compile until it is handled here. All branches must return
    // `AppTask`. `message` is this call's own, which is why they may move its payload out.
    return std::visit(
        Overloaded{
            [&](Tab& m) { return handlers::handle_http_request_message(state, m.index, std::move(m.message)); },
            [&](TabById& m) {
                // The tab may have moved since the request started, so its position is looked up
                // now instead of being carried in the message.
                const auto index = tab_of_request(state, m.request_id);
                if (!index) return none();
                return handlers::handle_http_request_message(state, *index, std::move(m.message));
            },
            [&](NewTab&) { return open_new_tab(state); },
            [&](CloseTab& m) {
                // The index may be out of date by the time the message is handled, so it is
                // checked; the second condition keeps the last tab from being closed.
                if (m.index < state.tabs.size() && state.tabs.size() >= 2) {
                    close_tab_at(state, m.index);
                    release_free_memory();  // the tab's response, however large
                }
                return none();
            },
            [&](CloseActiveTab&) {
                if (state.tabs.size() >= 2) {
                    // An active index past the end closes the last tab instead of reaching outside
                    // the list.
                    close_tab_at(state, std::min(state.active_tab, state.tabs.size() - 1));
                    release_free_memory();
                }
                return none();
            },
            [&](SelectTab& m) {
                if (m.index < state.tabs.size()) select_tab(state, m.index);
                return none();
            },
            [&](PreviousTab&) {
                const auto n = state.tabs.size();
                // Adding `n` before taking 1 keeps the unsigned index from wrapping: with four
                // tabs and tab 0 active, (0 + 4 - 1) % 4 gives 3. The check for an empty list also
                // avoids a remainder by zero.
                if (n > 0) select_tab(state, (state.active_tab + n - 1) % n);
                return none();
            },
            [&](NextTab&) {
                const auto n = state.tabs.size();
                // Wraps from the last tab to the first: with four tabs, (3 + 1) % 4 gives 0.
                if (n > 0) select_tab(state, (state.active_tab + 1) % n);
                return none();
            },
            [&](SubmitActive&) { return submit_active(state); },
            [&](ImportCurl&) {
                // The panel belongs to an HTTP tab, so the workspace and HTTP mode are brought
                // forward before it is toggled.
                state.page = Page::Workspace;
                state.mode = WorkspaceMode::Http;
                if (state.active_tab < state.tabs.size())
                    handlers::update_request_view(state.tabs[state.active_tab], TabMessage{TabMessage::ToggleCurlImport{}});
                return none();
            },
            [&](Find&) { return find_in_response(state); },
            [&](Environment& m) { return handlers::handle_environment_message(state, std::move(m.message)); },
            [&](EnvFileLoaded& m) {
                if (m.pairs)
                    app::update_environments_view(state.environment_editor,
                                                 EnvironmentMessage{EnvironmentMessage::DotenvLoaded{std::move(*m.pairs)}});
                return none();
            },
            [&](EnvFileExported& m) {
                if (m.content)
                    notify_success(state.notifications,
                                   "Exported .env file (" + std::to_string(m.content->size()) + " bytes)");
                return none();
            },
            [&](SelectEnvironment& m) {
                // Cleared before the search, so an id that is not in the list leaves no
                // environment selected.
                state.selected_environment.reset();
                for (const auto& env : state.environments)
                    if (env.id == m.id) {
                        state.selected_environment = env;
                        break;
                    }
                return none();
            },
            [&](ShowPage& m) {
                state.page = m.page;
                return none();
            },
            [&](ToggleEnvironments&) {
                // From pages other than these two the toggle does nothing.
                if (state.page == Page::Workspace) state.page = Page::Environments;
                else if (state.page == Page::Environments) state.page = Page::Workspace;
                return none();
            },
            [&](ToggleEnvPopover&) {
                state.show_env_popover = !state.show_env_popover;
                return none();
            },
            [&](History& m) { return handlers::handle_history_message(state, std::move(m.message)); },
            [&](HistoryExported& m) {
                if (!m.text) return none();
                // The message carries text alone, so its wording picks the kind of toast:
                // lower-case "failed" or "cancelled" anywhere in it gives a warning, other text a
                // success. Rewording the export texts can therefore change the toast.
                const bool failed = m.text->find("failed") != std::string::npos ||
                                    m.text->find("cancelled") != std::string::npos;
                if (failed) notify_warning(state.notifications, std::move(*m.text));
                else notify_success(state.notifications, std::move(*m.text));
                return none();
            },
            [&](HistorySaved& m) {
                // The send's work is done: what it made on the way (the
                // prepared response, the history texts) is free now.
                release_free_memory();
                if (m.result) {
                    // A hidden panel needs no update here, because `ToggleHistory` reloads the
                    // list when it opens.
                    if (state.show_history) history_list_prepend(state.history_panel, *m.result);
                } else {
                    LOG_ERROR("Failed to save history entry: {}", m.result.error());
                    notify_warning(state.notifications, "History not saved: " + m.result.error());
                }
                return none();
            },
            [&](HistorySearchDue&) { return handlers::reload_history_list(state); },
            [&](ToggleHistory&) {
                state.show_history = !state.show_history;
                // Rows written while the panel was hidden are listed when it opens.
                if (state.show_history) return handlers::reload_history_list(state);
                return none();
            },
            [&](HideSidebars&) {
                state.show_history = false;
                state.show_collections = false;
                return none();
            },
            [&](Collection& m) { return handlers::handle_collection_message(state, std::move(m.message)); },
            [&](ToggleCollections&) {
                // Read before the flip, so that opening the sidebar reloads the collections and
                // closing it does not.
                const bool was_off = !state.show_collections;
                state.show_collections = !state.show_collections;
                // The list as loaded stays shown until the reload's arrives.
                if (was_off) return handlers::collection::reload_collections(state, true);
                return none();
            },
            [&](WebSocket& m) { return handlers::handle_websocket_message(state, std::move(m.message)); },
            [&](WebSocketEvent& m) { return handlers::handle_websocket_events(state, m.connection_number, std::move(m.events)); },
            [&](WebSocketConnected& m) { return handlers::mark_websocket_connected(state, std::move(m.parts)); },
            [&](GraphQL& m) { return handlers::handle_graphql_message(state, std::move(m.message)); },
            [&](GraphQLOAuth2Authorize&) { return handlers::start_graphql_oauth2_authorization(state); },
            [&](GraphQLOAuth2Redirect& m) { return handlers::handle_graphql_oauth2_redirect_result(state, std::move(m.result), std::move(m.verifier)); },
            [&](GraphQLOAuth2Token& m) { return handlers::apply_graphql_oauth2_token_result(state, std::move(m.result)); },
            [&](GraphQLOAuth2Refresh&) { return handlers::start_graphql_oauth2_refresh(state); },
            [&](GraphQLDeviceAuthorize&) { return handlers::start_graphql_device_authorization(state); },
            [&](GraphQLDeviceAuthorization& m) { return handlers::apply_graphql_device_authorization(state, std::move(m.result)); },
            [&](GraphQLDeviceTokenPoll& m) { return handlers::apply_graphql_device_token_poll(state, std::move(m.result)); },
            [&](GraphQLDeviceAutoPolling& m) { return handlers::set_graphql_device_auto_polling(state, m.on); },
            [&](OAuth2Authorize& m) { return handlers::start_oauth2_authorization(state, m.index); },
            [&](OAuth2Redirect& m) {
                // The user may have moved or closed tabs while the authorization was under way, so
                // the tab is found by its id and the result is dropped if the tab is gone. The
                // flow id goes along to tell the handler which authorization of the tab this
                // answers.
                const auto index = tab_of_id(state, m.tab_id);
                return index ? handlers::handle_oauth2_redirect_result(state, *index, m.flow_id, std::move(m.result),
                                                             std::move(m.verifier))
                             : none();
            },
            [&](OAuth2Token& m) {
                const auto index = tab_of_id(state, m.tab_id);
                return index ? handlers::apply_oauth2_token_result(state, *index, std::move(m.result)) : none();
            },
            [&](OAuth2Refresh& m) { return handlers::start_oauth2_refresh(state, m.index); },
            [&](DeviceAuthorize& m) { return handlers::start_device_authorization(state, m.index); },
            [&](DeviceAuthorization& m) {
                const auto index = tab_of_id(state, m.tab_id);
                return index ? handlers::apply_device_authorization(state, *index, std::move(m.result)) : none();
            },
            [&](DeviceTokenPoll& m) {
                const auto index = tab_of_id(state, m.tab_id);
                return index ? handlers::apply_device_token_poll(state, *index, std::move(m.result)) : none();
            },
            [&](DeviceAutoPolling& m) { return handlers::set_device_auto_polling(state, m.index, m.on); },
            [&](MockServer& m) { return handlers::handle_mock_server_message(state, std::move(m.message)); },
            [&](MockServerStarted& m) {
                // Read before `m.started` is moved into the call below, because the toast needs
                // the port afterwards.
                const auto port = m.started.port;
                if (protocols::mock_server::apply_mock_server_started(state.mock_runs, std::move(m.started)) ==
                    protocols::mock_server::StartOutcome::Running)
                    notify_success(state.notifications, "Mock server running on port " + std::to_string(port));
                return none();
            },
            [&](MockServerFailed& m) {
                // `m.failed` is passed without a move, as its error text is still needed for the
                // toast. The toast appears only when the call reports true.
                if (protocols::mock_server::apply_mock_server_start_failed(state.mock_runs, m.failed))
                    notify_error(state.notifications, "Mock server error: " + m.failed.error);
                return none();
            },
            [&](Tick&) {
                tick(state);
                return none();
            },
            [&](Ai& m) { return handlers::handle_ai_panel_message(state, std::move(m)); },
            [&](AiStreamStarted& m) {
                handlers::ai::handle_ai_stream_started(state.ai, std::move(m.started));
                return none();
            },
            [&](AiStreamEvent& m) {
                // Events of a stopped or replaced answer are dropped; the
                // last event of an answer ends its stream.
                if (m.generation != state.ai.stream.generation) return none();
                // The generation check comes first so that an old answer cannot end the current
                // stream: with generation 5 running, a `StreamFinished` of generation 4 never gets
                // here. The type is also tested before the message is moved to the handler.
                if (std::holds_alternative<ai::msg::StreamFinished>(m.message) ||
                    std::holds_alternative<ai::msg::StreamError>(m.message))
                    ai::ai_stream_cancel(state.ai.stream);
                return handlers::handle_ai_message(state, std::move(m.message));
            },
            [&](CookieManager& m) { return cookie_manager_message(state, std::move(m.message)); },
            [&](ToggleCookieManager&) {
                if (state.page == Page::CookieManager) {
                    state.page = Page::Workspace;
                } else {
                    state.page = Page::CookieManager;
                    // The jar can change while the page is closed, so its list is rebuilt each
                    // time it is opened this way.
                    refresh_manager_from_jar(state);
                }
                return none();
            },
            [&](ClearCookies&) {
                clear_cookies(state, false);
                return none();
            },
            [&](ClearDomainCookies& m) {
                clear_domain_cookies(state, m.domain, false);
                return none();
            },
            [&](DeleteCookie& m) {
                delete_cookie(state, m.domain, m.name, m.path, false);
                return none();
            },
            [&](SaveCookieEdit& m) {
                save_cookie_edit(state, m.domain, m.name, m.path, m.value, false);
                return none();
            },
            [&](ImportCookies&) { return open_cookie_file_task(); },
            [&](CookieFileLoaded& m) {
                // An error takes precedence over text; with neither, as after a cancelled dialog,
                // nothing happens.
                if (m.error) notify_error(state.notifications, std::move(*m.error));
                else if (m.text) import_cookie_text(state, *m.text);
                return none();
            },
            [&](ExportCookies&) { return export_cookies(state); },
            [&](CookiesExported& m) {
                if (m.text) notify_success(state.notifications, std::move(*m.text));
                return none();
            },
            [&](Settings& m) { return handlers::handle_settings_message(state, std::move(m.message)); },
            [&](Runner& m) { return handlers::handle_runner_message(state, std::move(m.message)); },
            [&](ResponseStream& m) { return route_response_stream(state, std::move(m)); },
            [&](SetMode& m) {
                state.mode = m.mode;
                return none();
            },
            [&](ToggleTheme&) {
                // The new theme applies even if storing it fails, since the result of the write is
                // discarded; a failed write means the choice is not kept in the settings.
                state.dark_mode = !state.dark_mode;
                (void)persistence::set_setting(state.db, "theme", state.dark_mode ? "dark" : "light");
                return none();
            },
            [&](ClearKeychainSecrets&) { return handlers::handle_settings_message(state, SettingsMessage{SettingsMessage::ClearKeychainSecrets{}}); },
            [&](KeychainCleared& m) {
                if (m.result)
                    notify_success(state.notifications, "Cleared " + std::to_string(*m.result) + " keychain entries");
                else
                    notify_error(state.notifications, "Failed to clear keychain: " + m.result.error().to_string());
                return none();
            },
            [&](Escape&) { return escape(state); },
            [&](ToggleSidebar&) {
                // Flips the same flag as `ToggleCollections` but starts no reload, so the sidebar
                // opens with the list as last loaded.
                state.show_collections = !state.show_collections;
                return none();
            },
            [&](About&) {
                // The two literals are joined at compile time, so `CORVANE_VERSION` must expand to
                // a string literal.
                notify_info(state.notifications, "Corvane Client v" CORVANE_VERSION);
                return none();
            },
            [&](Quit&) {
                // Until `WindowOpened` has been handled there is no window id, and quitting does
                // nothing. The id is copied into the task, which runs after this call.
                if (!state.main_window) return none();
                return AppTask::window([id = *state.main_window](Platform& platform) {
                    platform.close_window(id);
                    return std::optional<Message>{};
                });
            },
            [&](WindowOpened& m) {
                // The first window to open becomes the main one; windows opened later do not
                // replace it, so `Quit` keeps closing the first.
                if (!state.main_window) state.main_window = m.window;
                return none();
            },
            [&](Noop&) { return none(); },
            [&](FileWriteRefused& m) {
                notify_error(state.notifications, std::move(m.text));
                return none();
            },
        },
        message);
}

}  // namespace corvane_client::ui::update
