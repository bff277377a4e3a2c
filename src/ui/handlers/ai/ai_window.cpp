// The window's side of the assistant: the assistant's handler changes its
// state and says what the window is to do (effects); this file carries
// those out as toolkit tasks and state changes, keeps the composer editor
// in step with the assistant's composer text, opens request drafts the
// user accepted as new tabs, and stores accepted mock data as an endpoint
// of a mock server.
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>

#include "ui/handlers/ai/assistant_handler.hpp"
#include "ai/chat_request.hpp"
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "persistence/database_mock.hpp"
#include "ui/app/cookies.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/update/update.hpp"

namespace corvane_client::ui::handlers {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;
namespace effect = corvane_client::ai::effect;

namespace {

// A switch without a default lets compilers that check enum coverage point out a new editor mode
// that is not mapped here. The return after it handles a value outside the listed enumerators by
// treating the body as raw text.
corvane_client::ai::AiTabBodyMode tab_body_mode(BodyEditorMode mode) {
    switch (mode) {
        case BodyEditorMode::Text: return corvane_client::ai::AiTabBodyMode::Raw;
        case BodyEditorMode::Multipart: return corvane_client::ai::AiTabBodyMode::Multipart;
        case BodyEditorMode::FormUrlEncoded: return corvane_client::ai::AiTabBodyMode::Form;
    }
    return corvane_client::ai::AiTabBodyMode::Raw;
}

// Maps a draft's detected body format to the one the request editor uses, one to one; a value
// outside the enumerators falls through to plain text.
RawBodyFormat raw_format_of(corvane_client::ai::DraftBodyFormat format) {
    switch (format) {
        case corvane_client::ai::DraftBodyFormat::Json: return RawBodyFormat::Json;
        case corvane_client::ai::DraftBodyFormat::Xml: return RawBodyFormat::Xml;
        case corvane_client::ai::DraftBodyFormat::Html: return RawBodyFormat::Html;
        case corvane_client::ai::DraftBodyFormat::Text: return RawBodyFormat::Text;
    }
    return RawBodyFormat::Text;
}

// Built anew for every call into the assistant's handler, because the modal flag and the flag for
// the assistant being on screen are computed here and go stale once the state changes. The tab
// context is a callback instead, so its copies are made only when the handler asks for them. That
// callback refers to `state`, which must outlive the environment, and `ai_http` must not be null.
corvane_client::ai::AiHandlerEnv handler_env(AppState& state) {
    return corvane_client::ai::AiHandlerEnv{
        state.db,
        state.secrets,
        *state.ai_http,
        [&state] { return ai_context_input(state); },
        modal_open(state),
        state.page == Page::Workspace && state.mode == WorkspaceMode::Ai,
        {},
        state.pool,
    };
}

// Takes the result by value so that each alternative can be moved into its message. A stream
// message keeps its generation number beside it, so the receiver can tell which stream it came
// from.
Message job_message(corvane_client::ai::AiJobResult result) {
    return std::visit(Overloaded{
                          [](corvane_client::ai::AiMessage& m) { return Message{Ai{std::move(m)}}; },
                          [](corvane_client::ai::AiStreamStarted& s) { return Message{AiStreamStarted{std::move(s)}}; },
                          [](corvane_client::ai::AiStreamMessage& s) { return Message{AiStreamEvent{s.generation, std::move(s.message)}}; },
                      },
                      result);
}

// A job of the assistant as a task on the runtime; a job with a cancel
// switch gets its task's abort bound to it.
AppTask run_job(corvane_client::ai::AiJob job) {
    // The coroutine reaches `run` through the lambda object rather than its own frame, so that
    // object has to stay alive until the awaited job has finished.
    AppTask task = AppTask::perform([run = std::move(job.run)]() -> asio::awaitable<Message> {
        corvane_client::ai::AiJobResult result = co_await run();
        Message m = job_message(std::move(result));
        co_return m;
    });
    if (!job.cancel) return task;
    auto [abortable, handle] = std::move(task).abortable();
    // The abort handle is copied into the switch before the task is handed back, so whoever holds
    // the switch can stop the job without knowing the task.
    job.cancel->bind([handle = handle] { handle.abort(); });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(abortable);
}

// Wraps an action on the platform as a window task that yields no message, for effects nobody
// waits on. The stored callable is const inside the lambda, so `op` must be callable as const.
template <class F>
AppTask on_window(F op) {
    return AppTask::window([op = std::move(op)](Platform& platform) {
        op(platform);
        return std::optional<Message>{};
    });
}

// The text goes in first because the cursor position, its size in bytes, refers to the new text;
// the cursor ends up behind the last character.
void set_composer(AppState& state, const std::string& text) {
    state.ai_panel.composer.set_text(text);
    state.ai_panel.composer.set_cursor(text.size());
}

// Goes through the effects in order. Those that concern only the state (composer text,
// notifications, the workspace mode) take hold at once, while window actions, jobs and database
// work are collected as tasks and start only after this returns. The effects are owned here, so
// their payloads can be moved into the tasks.
AppTask carry_out(AppState& state, corvane_client::ai::AiEffects effects) {
    std::vector<AppTask> tasks;
    for (auto& e : effects) {
        std::visit(Overloaded{
                       [&](effect::SnapToEnd& x) {
                           tasks.push_back(on_window([id = std::move(x.widget_id)](Platform& p) { p.scroll_to(id, 1.0f, 1.0f); }));
                       },
                       [&](effect::Focus& x) {
                           tasks.push_back(on_window([id = std::move(x.widget_id)](Platform& p) { p.focus(id); }));
                       },
                       [&](effect::MoveCursorToEnd& x) {
                           tasks.push_back(on_window([id = std::move(x.widget_id)](Platform& p) { p.move_cursor_to_end(id); }));
                       },
                       [&](effect::WriteClipboard& x) {
                           tasks.push_back(on_window([text = std::move(x.text)](Platform& p) { p.write_clipboard(text); }));
                       },
                       [&](effect::ReadClipboardForKey& x) {
                           // Unlike the other window actions this one answers with a message. The
                           // generation from the effect travels with the clipboard text, so the
                           // handler can match the paste to the request that asked for it.
                           tasks.push_back(AppTask::window([generation = x.generation](Platform& p) {
                               return std::optional<Message>(Ai{corvane_client::ai::msg::ApiKeyPasted{generation, p.read_clipboard()}});
                           }));
                       },
                       [&](effect::ReplaceComposer& x) { set_composer(state, x.text); },
                       [&](effect::Notify& x) {
                           switch (x.kind) {
                               case corvane_client::ai::NoticeKind::Success: notify_success(state.notifications, std::move(x.text)); break;
                               case corvane_client::ai::NoticeKind::Error: notify_error(state.notifications, std::move(x.text)); break;
                               case corvane_client::ai::NoticeKind::Warning: notify_warning(state.notifications, std::move(x.text)); break;
                               case corvane_client::ai::NoticeKind::Info: notify_info(state.notifications, std::move(x.text)); break;
                           }
                       },
                       [&](effect::Run& x) { tasks.push_back(run_job(std::move(x.job))); },
                       [&](effect::OpenRequest& x) { tasks.push_back(open_generated_request(state, x.draft)); },
                       [&](effect::ShowRequestTabs&) { state.mode = WorkspaceMode::Http; },
                       [&](effect::StoreJob& x) {
                           // Both outcomes come back as assistant messages: `work` makes one from
                           // the database, `stopped` makes one from the cause of the error. The
                           // closures hold only these two callables and nothing of `state`.
                           tasks.push_back(database_job(
                               state,
                               [work = std::move(x.work)](const persistence::Database& db) { return Message{Ai{work(db)}}; },
                               [stopped = std::move(x.stopped)](AppError e) { return Message{Ai{stopped(e.cause())}}; }));
                       },
                   },
                   e);
    }
    // Whatever the handler did to the composer text, the editor shows it.
    if (state.ai.composer != state.ai_panel.composer.text()) set_composer(state, state.ai.composer);
    return AppTask::batch(std::move(tasks));
}

// A path of a new endpoint: starts with "/", no white space or control
// characters.
bool is_endpoint_path(std::string_view path) {
    // The empty check has to come first, since `front()` on an empty view is undefined.
    if (path.empty() || path.front() != '/') return false;
    // Bytes are read as unsigned so that UTF-8 letters pass: "é" is 0xC3 0xA9, which a signed char
    // would make negative and so reject as below 0x20. "/a b" fails at its space, 0x20.
    for (unsigned char c : path)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// Each check that fails notifies the user and returns before anything is stored. The database is
// written first and the row in memory follows only on success, so the two stay in step.
AppTask add_mock_data_to_server(AppState& state) {
    const auto& output = state.ai.mock_output;
    if (text::is_blank(output)) {
        notify_warning(state.notifications, "Generate mock data first.");
        return AppTask::none();
    }
    // Without a chosen server the first row is taken. A chosen id that is no longer in the list
    // matches nothing and ends in the same warning as an empty list.
    MockServerRow* row = nullptr;
    for (auto& r : state.mock_servers.rows)
        if (!state.ai_panel.mock_target_server || r.config.id == *state.ai_panel.mock_target_server) {
            row = &r;
            break;
        }
    if (!row) {
        notify_warning(state.notifications, "Create a mock server first, then add the data to it.");
        return AppTask::none();
    }
    const std::string path(text::trim(state.ai_panel.mock_target_path));
    if (!is_endpoint_path(path)) {
        notify_error(state.notifications, "Enter an endpoint path that starts with / and has no spaces.");
        return AppTask::none();
    }
    // Only an exact GET match counts as a duplicate: an existing POST /users does not block GET
    // /users, and neither does GET /users/.
    for (const auto& e : row->config.endpoints)
        if (e.method == "GET" && e.path == path) {
            notify_error(state.notifications, fmt::format("{} already has an endpoint GET {}.", row->config.name, path));
            return AppTask::none();
        }
    models::MockEndpointFields fields;
    fields.method = "GET";
    fields.path = path;
    fields.status = 200;
    fields.headers = {{"Content-Type", std::string(corvane_client::ai::mock_data_content_type(state.ai.mock_output_format))}};
    fields.body = output;
    auto stored = persistence::insert_mock_endpoint(state.db, row->config.id, fields);
    if (!stored) {
        LOG_WARN("Could not add the mock endpoint: {}", stored.error().to_string());
        notify_error(state.notifications, fmt::format("Could not add the endpoint: {}", stored.error().to_string()));
        return AppTask::none();
    }
    // The row takes over the configuration the insert returned, so the new endpoint is there for
    // the duplicate check next time.
    row->config = std::move(*stored);
    const bool running = state.mock_runs.running_mock_servers.contains(row->config.id);
    notify_success(state.notifications,
                   fmt::format("Added GET {} to {}{}", path, row->config.name,
                               running ? ". Restart the server to serve it." : ""));
    return AppTask::none();
}

AppTask panel_action(AppState& state, AiPanelAction::ComposerEdit& m) {
    state.ai_panel.composer.perform(m.action);
    // Cursor moves and selections change only the editor. For an edit, the handler receives the
    // full new text, and `carry_out` resets the editor only if the handler settled on a different
    // text, so ordinary typing keeps its cursor position.
    if (!m.action.is_edit()) return AppTask::none();
    return carry_out(state, handlers::ai::handle_ai_message(state.ai, handler_env(state),
                                                  corvane_client::ai::msg::ComposerAction{state.ai_panel.composer.text()}));
}

}  // namespace

// Copies what the assistant may look at, so the result does not depend on later changes to the
// tabs. If `active_tab` is past the end, `tab` stays unset while environment and collections are
// still filled in.
corvane_client::ai::AiContextInput ai_context_input(const AppState& state) {
    corvane_client::ai::AiContextInput input;
    if (state.active_tab < state.tabs.size()) {
        const RequestTab& t = state.tabs[state.active_tab];
        corvane_client::ai::AiTabInput tab;
        tab.method = t.method;
        tab.url = t.url;
        tab.headers = t.headers.rows;
        tab.params = t.params.rows;
        tab.auth = t.auth;
        tab.body_mode = tab_body_mode(t.body_mode);
        tab.raw_body = t.body.text();
        tab.response = t.response;
        input.tab = std::move(tab);
    }
    input.environment = state.selected_environment;
    input.collections = state.collections_view.collections;
    return input;
}

AppTask open_generated_request(AppState& state, const corvane_client::ai::GeneratedRequestDraft& draft) {
    // A new tab as the New Tab message makes it.
    AppTask scroll = update::update(state, Message{NewTab{}});
    // Relies on the New Tab message appending its tab at the end. The reference holds only as long
    // as `tabs` is not resized.
    RequestTab& tab = state.tabs.back();
    tab.method = draft.method;
    // The URL goes through the tab's own update, as an edit of the field would, instead of being
    // assigned directly.
    update_request_view(tab, TabMessage{TabMessage::UrlChanged{draft.url}});
    // A draft without headers leaves the new tab's header rows and raw format as they are; a draft
    // without a body likewise leaves the body alone.
    if (draft.headers) {
        if (auto format = corvane_client::ai::draft_body_format(draft)) tab.raw_format = raw_format_of(*format);
        models::rebuild_kv_rows(tab.headers, *draft.headers);
    }
    if (draft.body) tab.body.set_text(*draft.body);
    close_modals(state);
    state.page = Page::Workspace;
    state.mode = WorkspaceMode::Http;
    sync_request_tab_cookies(state);
    notify_success(state.notifications, "Opened a new request draft");
    return scroll;
}

AppTask explain_tab_with_ai(AppState& state, std::size_t index) {
    if (index >= state.tabs.size()) return AppTask::none();
    state.active_tab = index;
    state.page = Page::Workspace;
    state.mode = WorkspaceMode::Ai;
    sync_request_tab_cookies(state);
    // The tab, page and mode must be set before this call: the environment reads the page and mode
    // at once, and its context callback describes whichever tab is active. An index out of range
    // has already returned with the state untouched.
    return carry_out(state, corvane_client::ai::explain_tab_with_ai(state.ai, handler_env(state)));
}

AppTask handle_ai_message(AppState& state, AiMessage message) {
    return carry_out(state, handlers::ai::handle_ai_message(state.ai, handler_env(state), std::move(message)));
}

// An empty panel action means the message is for the assistant itself and goes to its handler; the
// others concern the panel. Choosing a server or typing a path is only remembered here, and both
// are checked when the data is added.
AppTask handle_ai_panel_message(AppState& state, Ai message) {
    return std::visit(Overloaded{
                          [&](std::monostate) { return handle_ai_message(state, std::move(message.message)); },
                          [&](AiPanelAction::ComposerEdit& m) { return panel_action(state, m); },
                          [&](AiPanelAction::MockTargetServerSelected& m) {
                              state.ai_panel.mock_target_server = m.server_id;
                              return AppTask::none();
                          },
                          [&](AiPanelAction::MockTargetPathChanged& m) {
                              state.ai_panel.mock_target_path = std::move(m.text);
                              return AppTask::none();
                          },
                          [&](AiPanelAction::AddMockDataToServer&) { return add_mock_data_to_server(state); },
                      },
                      message.panel.value);
}

}  // namespace corvane_client::ui::handlers
