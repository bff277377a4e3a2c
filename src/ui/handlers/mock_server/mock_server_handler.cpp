// The mock server handler: creating and deleting servers, starting and
// stopping them, the endpoint editor with its saves and deletes, the
// endpoint search, the request log and the AI proposal of a mock body.
#include <algorithm>
#include <utility>

#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "ai/answers.hpp"
#include "ai/provider_config.hpp"
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "persistence/database_mock.hpp"
#include "ui/app/mock_server_forms.hpp"
#include "protocols/mock_server_runs.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::handlers {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;
namespace mock = protocols::mock_server;
using M = MockServerMessage;

// Shown when the provider did reply but its text, after strip_code_fence, does not parse as JSON.
constexpr std::string_view kInvalidAiMock =
    "The provider returned an invalid JSON mock. Try a more specific description.";

// Returns a pointer into page.rows, or null for an unknown id. It dangles as soon as the rows are
// replaced, as creating, deleting and reloading do, so callers copy what they need before that.
const MockServerRow* find_server(const MockServersPage& page, std::int32_t id) {
    for (const auto& row : page.rows)
        if (row.config.id == id) return &row;
    return nullptr;
}

// The list read back from the database; empty when that read fails.
void reload_servers(AppState& state) {
    auto list = persistence::list_mock_servers(state.db);
    if (!list) LOG_ERROR("Failed to load mock servers: {}", list.error().to_string());
    // Replaces the whole vector, which ends the life of every row pointer and reference taken
    // before.
    state.mock_servers.rows = list ? mock_server_rows(*list) : std::vector<MockServerRow>{};
}

// Does not stop a task under way. It only clears the awaited id, so that ai_mock_generated finds
// no match and drops the late reply.
void forget_ai_answer(MockServersPage& page) {
    page.ai_request.reset();
    page.ai_generating = false;
}

MockEndpointEditorState editor_state(app::MockEndpointEditor form) {
    MockEndpointEditorState editor{std::move(form), EditorContent{}};
    // While the editor is open the body lives only in the EditorContent; form.body is emptied so
    // that there are no two versions of it. save_endpoint puts the text back into its copy of the
    // form.
    editor.body.set_text(std::exchange(editor.form.body, {}));
    return editor;
}

void create_server(AppState& state, const std::string& typed) {
    // Without a usable name nothing happens: no port is looked for, and the form stays as it is.
    const auto name = app::new_mock_server_name(typed);
    if (!name) return;
    const auto port = app::find_free_mock_port();
    if (!port) {
        notify_error(state.notifications, "Could not find a free port. Try again.");
        return;
    }
    // The insert hands back the full server list, so the page is refreshed from it without a
    // second read.
    auto list = persistence::insert_mock_server(state.db, *name, *port);
    if (!list) {
        LOG_ERROR("Error creating mock server: {}", list.error().to_string());
        notify_error(state.notifications, "Failed to create: " + list.error().to_string());
        return;
    }
    auto& page = state.mock_servers;
    page.rows = mock_server_rows(*list);
    // The typed name is cleared and the form closed only after the insert succeeded; after a
    // failure the user can try again with the same text.
    page.new_server_name.clear();
    page.show_new_server_form = false;
    notify_success(state.notifications, "Created '" + *name + "' on port " + std::to_string(*port));
}

void delete_server(AppState& state, std::int32_t id) {
    // Stops it when it runs, and a start under way stops its server on arrival.
    mock::forget_mock_server(state.mock_runs, id);
    auto list = persistence::delete_mock_server(state.db, id);
    if (!list) {
        LOG_ERROR("Error deleting mock server: {}", list.error().to_string());
        return;
    }
    auto& page = state.mock_servers;
    page.rows = mock_server_rows(*list);
    // Selection and editor are dropped only when they belong to the deleted server. With server 3
    // selected, deleting server 5 leaves the selection in place.
    if (page.selected == id) page.selected.reset();
    if (page.endpoint_editor && page.endpoint_editor->form.server_id == id) page.endpoint_editor.reset();
    notify_success(state.notifications, "Mock server deleted");
}

// Starts a server from the page's row; an unknown id gives an empty task. The outcome arrives
// later as MockServerStarted or MockServerFailed.
AppTask start_server(AppState& state, std::int32_t id) {
    const auto* row = find_server(state.mock_servers, id);
    if (!row) return AppTask::none();
    // A start already under way is superseded: its result stops its server.
    models::MockServerConfig config = row->config;
    LOG_INFO("[Mock] Starting server '{}' on port {}", config.name, config.port);
    // Taken here, before the task runs, so the order of tickets follows the order of the start
    // requests and not the order in which tasks get going.
    const auto ticket = mock::begin_mock_server_start(state.mock_runs, id);
    // Captures the ticket, the config and the executor by value and not the state: the rows may be
    // replaced while the start is awaited.
    return AppTask::perform([ticket, config = std::move(config), executor = state.executor]() -> asio::awaitable<Message> {
        mock::MockStartResult result = co_await mock::start_mock_server_task(executor, ticket, config);
        // The result holds one of two alternatives. When it is not a started server, std::get
        // takes out the failure.
        if (auto* started = std::get_if<mock::MockServerStarted>(&result)) {
            Message m{MockServerStarted{std::move(*started)}};
            co_return m;
        }
        Message m{MockServerFailed{std::get<mock::MockServerStartFailed>(std::move(result))}};
        co_return m;
    });
}

void stop_server(AppState& state, std::int32_t id) {
    mock::stop_mock_server(state.mock_runs, id);
    notify_info(state.notifications, "Mock server stopped");
}

void edit_endpoint(AppState& state, std::int32_t endpoint_id) {
    auto& page = state.mock_servers;
    // With nothing selected, id 0 is looked up; unless a row has that id, the function ends at the
    // check below.
    const std::int32_t server_id = page.selected.value_or(0);
    const auto* row = find_server(page, server_id);
    if (!row) return;
    const auto& endpoints = row->config.endpoints;
    auto it = std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& e) { return e.id == endpoint_id; });
    if (it == endpoints.end()) return;
    // Replaces an editor that is already open, together with its unsaved text.
    page.endpoint_editor = editor_state(app::mock_endpoint_editor_for(*it, server_id));
}

// A form whose texts cannot be stored stays open with an error naming the
// field, so nothing typed is lost; so does one the database refuses.
void save_endpoint(AppState& state) {
    auto& page = state.mock_servers;
    if (!page.endpoint_editor) return;
    // Works on a copy, so the open editor is unchanged on each early return below, and
    // form.server_id can still be read after the editor is closed.
    auto form = page.endpoint_editor->form;
    // Needed because editor_state emptied form.body; without this line the endpoint would be
    // stored with an empty body.
    form.body = page.endpoint_editor->body.text();
    auto fields = app::mock_endpoint_fields(form);
    if (!fields) {
        notify_error(state.notifications, "Failed to save: " + fields.error().to_string());
        return;
    }
    // An endpoint id means the form was opened for a stored endpoint, which is updated. A form
    // without one is a new endpoint and is inserted.
    auto saved = form.endpoint_id ? persistence::update_mock_endpoint(state.db, *form.endpoint_id, form.server_id, *fields)
                                  : persistence::insert_mock_endpoint(state.db, form.server_id, *fields);
    if (!saved) {
        LOG_ERROR("Error saving endpoint: {}", saved.error().to_string());
        notify_error(state.notifications, "Failed to save: " + saved.error().to_string());
        return;
    }
    page.endpoint_editor.reset();
    reload_servers(state);
    // A server is started with a copy of its config, so the saved change does not reach one that
    // is running; the message then asks for a restart.
    if (mock::mock_server_status_of(state.mock_runs, form.server_id).is<mock::MockServerStatus::Running>())
        notify_warning(state.notifications, "Endpoint saved. Restart this mock server to apply the change.");
    else
        notify_success(state.notifications, "Endpoint saved");
}

void delete_endpoint(AppState& state, std::int32_t endpoint_id, std::int32_t server_id) {
    auto deleted = persistence::delete_mock_endpoint(state.db, endpoint_id);
    if (deleted) {
        if (auto back = persistence::get_mock_server(state.db, server_id); !back) deleted = err(std::move(back).error());
    }
    if (!deleted) {
        LOG_ERROR("Error deleting endpoint: {}", deleted.error().to_string());
        return;
    }
    auto& editor = state.mock_servers.endpoint_editor;
    // The editor closes only when it shows the deleted endpoint. A new, unsaved endpoint has no
    // id, so it never compares equal and stays open.
    if (editor && editor->form.endpoint_id == endpoint_id) editor.reset();
    reload_servers(state);
    if (state.mock_runs.running_mock_servers.contains(server_id))
        notify_warning(state.notifications, "Endpoint deleted. Restart this mock server to apply the change.");
    else
        notify_success(state.notifications, "Endpoint deleted");
}

// The proposal's client is made first, its key read off the main thread;
// a client that cannot be made ends the task with its error.
AppTask mock_ai_body_task(corvane_client::ai::ProviderClientSource source, std::string prompt, std::uint64_t request_id) {
    // The whole request is built before the task starts, while source is still intact; source is
    // moved into the task afterwards.
    corvane_client::ai::providers::ChatRequest request;
    request.model = source.config.model;
    request.messages.push_back(corvane_client::ai::providers::ChatMessage{corvane_client::ai::providers::ChatRole::User, std::move(prompt)});
    request.max_tokens = source.config.max_tokens;
    request.temperature = source.config.temperature;
    return AppTask::perform([source = std::move(source), request = std::move(request),
                             request_id]() mutable -> asio::awaitable<Message> {
        auto client = co_await corvane_client::ai::open_provider_client(source);
        // Starts out as the invalid-mock error, and each branch below replaces it only when it
        // knows better. A reply that is not JSON changes nothing, so this text is what the user
        // sees.
        Result<std::string, std::string> result = unexpected(std::string(kInvalidAiMock));
        // The reply is asked for only when the client could be made, since the else branch
        // initializes it from the client.
        if (!client) {
            result = unexpected(std::move(client).error());
        } else if (auto reply = co_await (*client)->chat(std::move(request)); !reply) {
            result = unexpected(reply.error().display());
        } else {
            std::string body = corvane_client::ai::strip_code_fence(reply->text);
            // Any valid JSON passes, not just objects: both {"ok":true} and 42 are accepted. Prose
            // around the JSON, as in "Here it is: {}", or an empty reply is refused.
            if (nlohmann::json::accept(body)) result = std::move(body);
        }
        Message m{MockServer{M{M::AiMockGenerated{request_id, std::move(result)}}}};
        co_return m;
    });
}

AppTask generate_ai_mock(AppState& state, const std::string& description) {
    // Checked before any state changes: without a usable provider the error is shown, and neither
    // the awaited id nor the generating flag is touched.
    auto config = corvane_client::ai::selected_provider_config(state.ai);
    if (!config) {
        notify_error(state.notifications, config.error());
        return AppTask::none();
    }
    // Each proposal gets an id of its own, and the newest one is awaited. If request 7 is still
    // under way when 8 is made, the reply to 7 no longer matches and is dropped.
    const std::uint64_t request_id = state.next_request_id++;
    state.mock_servers.ai_request = request_id;
    state.mock_servers.ai_generating = true;
    // The HTTP client is passed as a bare pointer. It stays owned by the state, which must keep it
    // for as long as the task uses it.
    corvane_client::ai::ProviderClientSource source{std::move(*config), state.secrets, state.pool, state.ai_http.get()};
    return mock_ai_body_task(std::move(source), app::mock_ai_prompt(description), request_id);
}

void ai_mock_generated(AppState& state, M::AiMockGenerated& generated) {
    auto& page = state.mock_servers;
    // An empty ai_request also compares unequal to any id, so this one test drops both superseded
    // replies and those given up through forget_ai_answer.
    if (page.ai_request != generated.request_id) return;
    // Comes before the result is looked at, so the generating flag ends on failure as well as on
    // success.
    forget_ai_answer(page);
    if (!generated.result) {
        notify_error(state.notifications, std::move(generated.result).error());
        return;
    }
    // The editor can be gone by now, since a successful save closes it without forgetting the
    // awaited reply. The proposal is then dropped without a message.
    if (!page.endpoint_editor) return;
    // Replaces the text in the editor only; nothing reaches the database until the endpoint is
    // saved.
    page.endpoint_editor->body.set_text(std::move(generated.result).value());
    notify_success(state.notifications, "Mock proposal is ready to review");
}

// Applies f to the open endpoint editor. A field change that arrives when none is open is ignored.
template <class F>
void with_editor(MockServersPage& page, F f) {
    if (page.endpoint_editor) f(*page.endpoint_editor);
}

}  // namespace

// Takes the message by value so that the branches can move its texts into the page. Only
// StartServer and GenerateAiMock can return real work; the other branches finish at once and
// return an empty task.
AppTask handle_mock_server_message(AppState& state, MockServerMessage message) {
    auto& page = state.mock_servers;
    // These make an awaited AI proposal stale.
    if (std::holds_alternative<M::SelectServer>(message.value) || std::holds_alternative<M::DeleteServer>(message.value) ||
        std::holds_alternative<M::EditEndpoint>(message.value) ||
        std::holds_alternative<M::EndpointBodyEdited>(message.value) ||
        std::holds_alternative<M::CancelEndpointEdit>(message.value))
        forget_ai_answer(page);

    // The visitor needs a branch for each message kind: adding one without a branch here fails to
    // compile.
    return std::visit(
        Overloaded{
            [&](M::CreateServer& m) {
                create_server(state, m.name);
                return AppTask::none();
            },
            [&](M::NewServerNameChanged& m) {
                page.new_server_name = std::move(m.text);
                return AppTask::none();
            },
            [&](M::SelectServer& m) {
                // The open editor is closed with the change of server, since its form is tied to a
                // server id of its own.
                page.selected = m.server_id;
                page.endpoint_editor.reset();
                return AppTask::none();
            },
            [&](M::DeleteServer& m) {
                delete_server(state, m.server_id);
                return AppTask::none();
            },
            [&](M::StartServer& m) { return start_server(state, m.server_id); },
            [&](M::StopServer& m) {
                stop_server(state, m.server_id);
                return AppTask::none();
            },
            [&](M::ToggleNewServerForm&) {
                page.show_new_server_form = !page.show_new_server_form;
                // Hiding the form discards the typed name, so it opens empty the next time.
                if (!page.show_new_server_form) page.new_server_name.clear();
                return AppTask::none();
            },
            [&](M::AddEndpoint& m) {
                // The server comes from the message and not from the page's selection, and an
                // editor already open is replaced.
                page.endpoint_editor = editor_state(app::new_mock_endpoint_editor(m.server_id));
                return AppTask::none();
            },
            [&](M::EditEndpoint& m) {
                edit_endpoint(state, m.endpoint_id);
                return AppTask::none();
            },
            [&](M::EndpointMethodChanged& m) {
                with_editor(page, [&](auto& e) { e.form.method = std::move(m.text); });
                return AppTask::none();
            },
            [&](M::EndpointPathChanged& m) {
                with_editor(page, [&](auto& e) { e.form.path = std::move(m.text); });
                return AppTask::none();
            },
            [&](M::EndpointStatusChanged& m) {
                // Kept as typed, so a half-entered number is no error while editing; save_endpoint
                // has the form's texts checked by mock_endpoint_fields.
                with_editor(page, [&](auto& e) { e.form.status = std::move(m.text); });
                return AppTask::none();
            },
            [&](M::EndpointBodyEdited& m) {
                // Edits go to the EditorContent and not to form.body, which stays empty until the
                // save.
                with_editor(page, [&](auto& e) { e.body.perform(m.action); });
                return AppTask::none();
            },
            [&](M::EndpointDelayChanged& m) {
                with_editor(page, [&](auto& e) { e.form.delay = std::move(m.text); });
                return AppTask::none();
            },
            [&](M::EndpointHeaders& m) {
                with_editor(page, [&](auto& e) { models::update_kv_editor(e.form.headers, std::move(m.message)); });
                return AppTask::none();
            },
            [&](M::SaveEndpoint&) {
                save_endpoint(state);
                return AppTask::none();
            },
            [&](M::CancelEndpointEdit&) {
                page.endpoint_editor.reset();
                return AppTask::none();
            },
            [&](M::DeleteEndpoint& m) {
                delete_endpoint(state, m.endpoint_id, m.server_id);
                return AppTask::none();
            },
            [&](M::EndpointSearchChanged& m) {
                page.endpoint_search = std::move(m.text);
                return AppTask::none();
            },
            [&](M::ClearRequestLog&) {
                state.mock_runs.mock_request_log.clear();
                return AppTask::none();
            },
            [&](M::AiDescriptionChanged& m) {
                page.ai_description = std::move(m.text);
                return AppTask::none();
            },
            [&](M::GenerateAiMock& m) { return generate_ai_mock(state, m.description); },
            [&](M::AiMockGenerated& m) {
                // This message is not among those that call forget_ai_answer above: clearing the
                // awaited id first would make every reply look stale.
                ai_mock_generated(state, m);
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers
