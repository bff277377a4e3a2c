/*
 * Takes a request from the tab's editors to the shown response in steps, each of which either goes
 * straight on or starts a background task whose message resumes the next. The road runs from
 * `start_send` through an optional collection lookup, assembly and an optional pre-request phase
 * to `dispatch`, then through `send_finished` and `response_prepared`. Every resuming step first
 * checks its stamp against the tab's current generation, because an aborted task may already have
 * its message on the way. The tab keeps the handles of the running work, and a new send or a
 * cancel aborts them.
 */
#include "ui/handlers/http_request/request_send.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <algorithm>

#include "common/log.hpp"
#include "common/redact.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/history_service.hpp"
#include "services/request_execution.hpp"
#include "ui/app/cookies.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/handlers/http_request/send_tasks.hpp"

namespace corvane_client::ui::handlers::http_request {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::http_request";

using T = TabMessage;

namespace {

// Aborts whichever job runs for the tab and forgets its response stream. It leaves the request id,
// the generation and the stored texts alone; the callers, `begin_send` and `drop_send`, renew or
// clear what they need to.
void stop_running(AppState& state, std::size_t index) {
    RequestTab& tab = state.tabs[index];
    if (tab.send_task) tab.send_task->abort();
    tab.send_task.reset();
    if (tab.stream_task) tab.stream_task->abort();
    tab.stream_task.reset();
    state.response_streams.erase(index);
}

// The pointer leads into `state`, so it must not be kept across a turn. Null means no environment
// is selected.
const persistence::Environment* active_environment(const AppState& state) {
    return state.selected_environment ? &*state.selected_environment : nullptr;
}

// The collection of what the sidebar has selected, for a tab that is not
// linked to a saved request.
std::optional<std::int32_t> selected_collection_id(const AppState& state) {
    if (auto place = selected_place(state.collections_view)) return place->collection_id;
    return std::nullopt;
}

// Null both for no id and for a collection that the sidebar has not loaded; the request is then
// assembled without collection variables. The pointer is valid only while the list of collections
// stays unchanged.
const models::Collection* loaded_collection(const AppState& state, std::optional<std::int32_t> id) {
    if (!id) return nullptr;
    for (const auto& c : state.collections_view.collections)
        if (c.id == *id) return &c;
    return nullptr;
}

// Declared early because `assemble_and_send` calls it when there is no pre-request phase to run.
AppTask dispatch(AppState& state, std::size_t index, services::PreparedRequest prepared);

// True while a row of this name still holds the redaction marker as its value. Typing a value or
// removing the row clears the condition; with several rows of the same name, one marked row is
// enough.
bool row_unfilled(const models::KeyValueEditor& editor, const std::string& name) {
    return std::any_of(editor.rows.begin(), editor.rows.end(),
                       [&](const auto& row) { return row.key == name && row.value == redact::kRedacted; });
}

// The first of `lost`, credentials that the store lacked when the tab was
// opened or a session loaded into it, that the editors still do not hold;
// such a request is not sent.
const services::MissingCredential* unfilled_credential(const RequestTab& tab,
                                                       const std::vector<services::MissingCredential>& lost) {
    using Place = services::MissingCredential::Place;
    for (const auto& missing : lost) {
        bool unfilled = false;
        switch (missing.place) {
            case Place::Auth: unfilled = services::auth_credential_unfilled(tab.auth, missing); break;
            case Place::Proxy:
                // A tab that inherits the network settings does not go by its own proxy password,
                // so a marked one does not hold it back. The lost global password is checked
                // separately in `begin_send`.
                unfilled = !tab.config.inherit_network_settings && services::proxy_password_marked(tab.config);
                break;
            case Place::Header: unfilled = row_unfilled(tab.headers, missing.name); break;
            case Place::Param: unfilled = row_unfilled(tab.params, missing.name); break;
        }
        if (unfilled) return &missing;
    }
    return nullptr;
}

// The request assembled with the variables of its collection (only a
// loaded one counts) and of the active environment, then its pre-request
// phase or, without one, its dispatch.
AppTask assemble_and_send(AppState& state, std::size_t index, const SendStart& start,
                          std::optional<std::int32_t> collection_id) {
    RequestTab& tab = state.tabs[index];
    models::VariableContext ctx =
        models::build_variable_context(loaded_collection(state, collection_id), active_environment(state));
    // A tab of no saved request goes by its title.
    const std::string name = tab.saved_request_id ? tab.saved_request_name : tab_title(tab, index);
    // Checked before assembly, so that a variable whose secret was lost stops the send instead of
    // being put into the request. `mark_idle` comes first so that `Failed` is the state that
    // remains.
    if (auto lost = services::refuse_lost_secret_variable(start.draft, ctx, name)) {
        mark_idle(tab);
        tab.response_state.value = ResponseState::Failed{lost->cause()};
        return AppTask::none();
    }
    auto request = models::assemble_http_request(start.draft, ctx, true);
    if (!request) {
        mark_idle(tab);
        notify_error(state.notifications, request.error().to_string());
        return AppTask::none();
    }
    // `ctx` and the request are moved away here; nothing below may use them.
    auto prepared = services::prepare_request(std::move(*request), std::move(ctx), start.scripts);
    // With such a phase the request goes to a task first and returns through
    // `pre_request_finished`. The active request id is dereferenced here, so callers must have
    // made sure that it is set: `begin_send` assigns it and `send_collection_found` tests it.
    if (services::has_pre_request_phase(prepared.scripts)) {
        reset_response(tab);
        auto [task, handle] =
            pre_request_task(std::move(prepared), *tab.active_request_id, result_stamp(tab)).abortable();
        tab.send_task = handle;
        // The explicit move is needed: a structured binding is not moved implicitly on return, so
        // the task would be copied.
        return std::move(task);
    }
    return dispatch(state, index, std::move(prepared));
}

// The start of a send: a new request id and generation, and the request
// as the editors hold it. The collection whose variables it uses is that
// of the saved request the tab came from, else that of what the sidebar
// has selected; the saved request's row is read by a job on a connection
// of its own while the tab shows the send under way (with the in-memory
// database, whose only connection is the window's, it is read at once).
AppTask begin_send(AppState& state, std::size_t index) {
    // A tab has one send at a time, so starting another first ends the one under way.
    stop_running(state, index);
    RequestTab& tab = state.tabs[index];
    const std::uint64_t request_id = state.next_request_id++;
    tab.active_request_id = request_id;
    // Makes late answers recognizable. If the old send was stamped under generation 4 and this one
    // runs under 5, a `SendFinished` of the old one no longer matches and is ignored.
    ++tab.result_generation;
    // Clears what an earlier send may have left; `dispatch` sets it again once the request's own
    // configuration is known.
    tab.uses_cookie_jar = false;
    mark_idle(tab);
    // A tab on the global settings, whose proxy password the store lost,
    // goes out once a password is typed (here or in the settings).
    if (services::proxy_password_lost(tab.config, state.global_proxy_password_lost && !tab.own_network_settings)) {
        tab.response_state.value = ResponseState::Failed{services::global_proxy_password_missing_error().cause()};
        return AppTask::none();
    }
    // The credentials of the loaded session are looked at before those of the saved request, each
    // list paired with the name its error message should give. The first one still unfilled ends
    // the send before anything leaves the machine.
    for (const auto& [lost, name] : {std::pair{&tab.session_missing_credentials, &tab.session_name},
                                     std::pair{&tab.missing_credentials, &tab.saved_request_name}})
        if (const auto* missing = unfilled_credential(tab, *lost)) {
            tab.response_state.value =
                ResponseState::Failed{services::missing_credential_error(missing->label, *name).cause()};
            return AppTask::none();
        }

    auto scripts = scripts_from_tab(tab);
    if (!scripts) {
        notify_error(state.notifications, scripts.error().to_string());
        return AppTask::none();
    }
    // A snapshot of the editors. What the user types while the collection is being looked up does
    // not change the request already started.
    SendStart start{request_draft_from_tab(tab), std::move(*scripts)};
    if (!tab.saved_request_id) return assemble_and_send(state, index, start, selected_collection_id(state));
    if (!state.db_path)
        return assemble_and_send(state, index, start, saved_request_collection_id(state.db, *tab.saved_request_id));
    // Set here because `mark_idle` above has run and the lookup may take a while before
    // `assemble_and_send` gets its turn.
    tab.response_state.value = ResponseState::Sending{std::chrono::steady_clock::now()};
    // The snapshot travels with the task and comes back in `SendCollectionFound`, so the tab does
    // not have to store it.
    auto [task, handle] = send_collection_task(*state.db_path, *tab.saved_request_id, request_id, result_stamp(tab),
                                               std::make_shared<const SendStart>(std::move(start)))
                              .abortable();
    tab.send_task = handle;
    return std::move(task);
}

// One script error or one test that did not pass is enough. Without errors and without tests the
// result is false, so a request that ran no script goes through.
bool pre_request_failed(const protocols::ScriptOutput& output) {
    return !output.pre_errors.empty() ||
           std::any_of(output.test_results.begin(), output.test_results.end(), [](const auto& t) { return !t.passed; });
}

// The last step before the network, reached with or without a pre-request phase. The checks that
// can refuse the request come first, so a refusal here does not reset the response itself; that
// happens only once a client is at hand.
AppTask dispatch(AppState& state, std::size_t index, services::PreparedRequest prepared) {
    RequestTab& tab = state.tabs[index];
    const std::uint64_t request_id = tab.active_request_id.value_or(0);
    if (pre_request_failed(prepared.script_output)) {
        notify_error(state.notifications, "Pre-request script failed. See the script output for details.");
        mark_idle(tab);
        // Stored although nothing is sent, since the notification refers the user to the script
        // output.
        tab.script_output = prepared.script_output;
        return AppTask::none();
    }
    if (auto valid = services::validate_request_before_send(prepared.request); !valid) {
        mark_idle(tab);
        notify_error(state.notifications, valid.error().cause());
        return AppTask::none();
    }
    for (const auto& line : prepared.script_output.pre_logs) notify_info(state.notifications, "[Pre-request] " + line);
    cookie::SharedJar jar = state.cookie_jar;
    // Taken from the prepared request, so it includes what the pre-request phase changed, and
    // before `prepared` is moved into the job. The text and the secret values wait in the tab
    // until `send_finished` passes them on.
    tab.pending_request_json = models::http_request_to_json(prepared.request);
    tab.send_secrets = prepared.secret_values;
    auto client = http_client::client_for_config(prepared.request.config, state.client_cache, state.http_client);
    if (!client) {
        mark_idle(tab);
        // The error is scrubbed with the request's secret values before it is shown, as its text
        // could quote one of them.
        notify_error(state.notifications, services::scrub_error_message(client.error(), prepared.secret_values).to_string());
        tab.pending_request_json.reset();
        return AppTask::none();
    }
    const std::uint64_t max_body = state.global_config.max_body_size;
    tab.uses_cookie_jar = prepared.request.config.cookie_store;
    reset_response(tab);
    // Assigned after `reset_response`, so that the reset cannot remove the output of the script
    // that has just run.
    tab.script_output = prepared.script_output;

    // Read now because `prepared` is moved into the job on the next statement.
    const bool has_post = services::has_post_response_phase(prepared.scripts);
    SendJob job{std::move(prepared), {std::move(*client), std::move(jar), max_body, std::nullopt}, request_id,
                result_stamp(tab), state.pool};
    // A post-response script leads to a single task with no stream entry, and its handle is kept
    // in `send_task`. Without such a script the response is streamed and the handle goes to
    // `stream_task`.
    if (has_post) {
        auto [task, handle] = send_with_post_script_task(std::move(job)).abortable();
        tab.send_task = handle;
        return std::move(task);
    }
    auto [sender, receiver] = http_client::make_response_stream(state.executor, 16);
    auto slot = std::make_shared<SharedSlot<http_client::ResponseStreamReceiver>>();
    slot->put(std::move(receiver));
    // Registered before the send is spawned, so that its first event already has a receiver to be
    // read from. The request id in the entry ties it to this send.
    state.response_streams[index] = ResponseStreamEntry{request_id, std::move(slot)};
    if (tab.stream_task) tab.stream_task->abort();
    // Spawned directly on the executor and not returned as a task, which is why the function ends
    // with `none`. This handle is what `stop_running` aborts.
    tab.stream_task = spawn_streamed_send(state.executor, std::move(job), std::move(sender));
    return AppTask::none();
}

}  // namespace

// Serves both a fresh send and the return from the pre-request phase. `pre_request_finished`
// stores the prepared request and calls this, which goes to `dispatch`. The exchange empties the
// slot, so the next send finds nothing there and starts over with `begin_send`. The index must be
// in range.
AppTask start_send(AppState& state, std::size_t index) {
    if (auto prepared = std::exchange(state.tabs[index].prepared_request, std::nullopt))
        return dispatch(state, index, std::move(*prepared));
    return begin_send(state, index);
}

AppTask send_collection_found(AppState& state, std::size_t index, T::SendCollectionFound m) {
    RequestTab& tab = state.tabs[index];
    // Drops an answer without a snapshot, for a tab with no active request, or from an earlier
    // send.
    if (!m.start || !tab.active_request_id || !of_current_send(tab, m.stamp)) return AppTask::none();
    // The lookup's handle is released before the next step, which may store the handle of its own
    // task in the same place.
    tab.send_task.reset();
    return assemble_and_send(state, index, *m.start, m.collection_id);
}

AppTask pre_request_finished(AppState& state, std::size_t index, T::PreRequestFinished m) {
    RequestTab& tab = state.tabs[index];
    if (!m.prepared || !tab.active_request_id || !of_current_send(tab, m.stamp)) return AppTask::none();
    tab.prepared_request = *m.prepared;
    tab.send_task.reset();
    return start_send(state, index);
}

// Sorts the outcome of the transfer: a failure goes straight to `response_prepared`, a response
// first to a task that prepares it for display and history.
AppTask send_finished(AppState& state, std::size_t index, T::SendFinished m) {
    RequestTab& tab = state.tabs[index];
    if (!of_current_send(tab, m.stamp)) return AppTask::none();
    // A null result means that the worker ended without an answer and gets an error of its own;
    // otherwise the error in the result is passed on. The same stamp is handed over, so the check
    // in `response_prepared` lets it through within this turn.
    if (!m.result || !*m.result) {
        std::shared_ptr<const AppResult<std::shared_ptr<const services::PreparedResponse>>> failed;
        failed = std::make_shared<const AppResult<std::shared_ptr<const services::PreparedResponse>>>(unexpected(
            m.result ? m.result->error() : AppError::runtime(std::string(services::kPostResponseWorkerStopped))));
        return response_prepared(state, index,
                                 T::ResponsePrepared{std::move(m.secret_values), std::move(failed),
                                                     std::move(m.script_lines), std::nullopt, m.stamp});
    }
    if (!tab.active_request_id) return AppTask::none();
    // Moved out of the tab into the task, which leaves the tab without them. They are needed again
    // in `response_prepared`, which takes them from its message.
    auto json = std::exchange(tab.pending_request_json, std::nullopt);
    auto secrets = std::exchange(tab.send_secrets, {});
    tab.preparing_response = true;
    auto [task, handle] = prepare_response_task(std::move(m.script_lines), *tab.active_request_id, m.stamp,
                                                **m.result, std::move(json), std::move(secrets), !state.db_path)
                              .abortable();
    tab.send_task = handle;
    return std::move(task);
}

// The last step for success and failure alike. It ends the send, shows the script's lines, records
// history, fills the tab and brings the cookies up to date. The returned task is the history
// write, or `none` if there is nothing left to do.
AppTask response_prepared(AppState& state, std::size_t index, T::ResponsePrepared m) {
    RequestTab& tab = state.tabs[index];
    if (!of_current_send(tab, m.stamp)) return AppTask::none();
    // Read and cleared together, so that the flag cannot carry over to a later send; the value is
    // used at the end.
    const bool cookie_flag = std::exchange(tab.uses_cookie_jar, false);
    tab.active_request_id.reset();
    tab.send_task.reset();
    tab.stream_task.reset();
    for (const auto& line : m.script_lines) {
        // A line starting with the marker carries the script output as JSON in the rest of the
        // line; other lines are shown as warnings. The length is compared first, so a shorter line
        // is ruled out at once. A marked line that cannot be parsed is skipped and leaves the
        // earlier output in place.
        if (line.size() >= protocols::kScriptOutputMarker.size() &&
            line.compare(0, protocols::kScriptOutputMarker.size(), protocols::kScriptOutputMarker) == 0) {
            if (auto parsed = protocols::parse_script_output_json(
                    std::string_view(line).substr(protocols::kScriptOutputMarker.size())))
                tab.script_output = std::move(*parsed);
            continue;
        }
        notify_warning(state.notifications, "[Post-response] " + line);
    }
    AppTask out = AppTask::none();
    // Two levels: the pointer may be null if the worker stopped, and the result behind it may hold
    // an error.
    if (m.result && *m.result) {
        const std::shared_ptr<const services::PreparedResponse>& shared = *(*m.result);
        const services::PreparedResponse& prepared = *shared;
        const auto& response = prepared.response;
        const std::string method(models::http_method_name(response.method));
        // Whole milliseconds, the rest cut off: 2 s and 345,678,901 ns give 2000 + 345 = 2345. The
        // seconds are widened before the multiplication.
        const std::int64_t duration_ms =
            static_cast<std::int64_t>(response.duration.secs) * 1000 + response.duration.nanos / 1'000'000;
        // The URL and the two texts start empty. They are filled in below for the in-memory
        // database; otherwise the writer task gets the shared response and the secret values along
        // with the row.
        services::HistoryRow row{method, {}, response.status, duration_ms, std::nullopt, std::nullopt};
        if (!state.db_path) {
            // The in-memory database has no file for a connection of the
            // writer's own: the row is written here.
            auto texts = history_texts_of(prepared, m.secret_values, m.request_json);
            row.url = std::move(texts.url);
            row.request_data = std::move(texts.request_json);
            row.response_data = std::move(texts.response_json);
            // The panel gets the entry only once it is recorded. A failed write is logged and
            // reported but does not keep the response from being shown.
            if (auto entry = services::record_history_row(state.db, std::move(row))) {
                history_list_prepend(state.history_panel, std::move(*entry));
            } else {
                LOG_ERROR("Failed to save history entry: {}", entry.error().to_string());
                notify_warning(state.notifications, "History not saved: " + entry.error().to_string());
            }
        } else {
            // The secret values are copied because `apply_response_to_tab` still needs them; the
            // request text has its last use here and is moved.
            out = write_history_task(services::HistoryWriteInput{*state.db_path, std::move(row)}, shared,
                                     m.secret_values, std::move(m.request_json));
        }
        // Must precede the next line, which dereferences `tab.response`. The notification then
        // shows the URL as the tab holds it.
        apply_response_to_tab(tab, prepared, m.secret_values);
        const std::string& shown_url = tab.response->url;
        // Redirects count as success: 302 is announced with its duration, 404 as a warning without
        // it.
        if (response.status <= 399)
            notify_success(state.notifications,
                           std::to_string(response.status) + " " + shown_url + " - " + std::to_string(duration_ms) + "ms");
        else
            notify_warning(state.notifications, std::to_string(response.status) + " " + shown_url);
    } else {
        const AppError error = m.result ? m.result->error() : AppError::runtime(std::string(kPreparationWorkerStopped));
        // A failed transfer arrives here without `send_finished` having taken these out of the
        // tab, so they are cleared now.
        tab.pending_request_json.reset();
        tab.send_secrets.clear();
        apply_request_error_to_tab(tab, error);
        notify_error(state.notifications, "Request failed: " + error.to_string());
    }
    // Runs after failures too, since a request can have changed the jar before it failed. A send
    // that did not use the jar only refreshes the tabs' view of it.
    if (cookie_flag) persist_response_cookies(state);
    else sync_request_tab_cookies(state);
    return out;
}

// Ends a send without telling the user; `cancel_send` adds the notification. Clearing
// `prepared_request` matters for the next send: if it stayed, `start_send` would dispatch the
// dropped request instead of reading the editors again. The secret values are not kept beyond the
// send either.
void drop_send(AppState& state, std::size_t index) {
    stop_running(state, index);
    RequestTab& tab = state.tabs[index];
    // Whatever the dropped send still delivers carries the old generation.
    ++tab.result_generation;
    tab.active_request_id.reset();
    tab.prepared_request.reset();
    tab.pending_request_json.reset();
    tab.send_secrets.clear();
    mark_idle(tab);
}

AppTask cancel_send(AppState& state, std::size_t index) {
    drop_send(state, index);
    notify_warning(state.notifications, "Request cancelled");
    return AppTask::none();
}

}  // namespace corvane_client::ui::handlers::http_request
