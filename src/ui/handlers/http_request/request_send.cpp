// The request tab's message handler and its send road: a fresh request id,
// the pre-request phase on the blocking pool, the streamed send through the
// bounded response stream (or one task that sends and runs the
// post-response script), the response preparation, the history row and the
// cookie save. Every call into the core of the send road is in this file.
#include <limits>
#include <fstream>
#include <set>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/base64.hpp"
#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "common/redact.hpp"
#include "persistence/database_collections.hpp"
#include "services/history_service.hpp"
#include "services/request_execution.hpp"
#include "services/response_preparation.hpp"
#include "ui/app/cookies.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/app/code_snippets.hpp"
#include "ui/handlers/http_request/request_sessions.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/views/http_request_view/response_preview.hpp"
#include "ui/views/http_request_view/tab_files.hpp"

namespace corvane_client::ui::app {

static constexpr std::string_view kLogTarget = "corvane_client::ui::views::http_request_view";

namespace asio = boost::asio;
using T = TabMessage;

namespace {

inline constexpr std::string_view kPreparationWorkerStopped = "Response preparation worker stopped";

using ResponseResult = AppResult<models::HttpResponse>;

// ---- the background work of a send -------------------------------------------------------

AppTask pre_request_task(services::PreparedRequest prepared, std::uint64_t request_id, ResultStamp stamp) {
    auto shared = std::make_shared<services::PreparedRequest>(std::move(prepared));
    return AppTask::blocking(
        [shared, request_id, stamp]() -> Message {
            auto out = std::make_shared<const services::PreparedRequest>(services::pre_request_worker(std::move(*shared)));
            return Message{TabById{request_id, TabMessage{T::PreRequestFinished{std::move(out), stamp}}}};
        },
        [request_id, stamp](std::string) -> Message {
            auto failed = std::make_shared<const ResponseResult>(
                unexpected(AppError::runtime(std::string(services::kPreRequestWorkerStopped))));
            return Message{TabById{request_id, TabMessage{T::SendFinished{{}, std::move(failed), {}, stamp}}}};
        });
}

// What the network part of a send needs, whichever way it goes.
struct SendJob {
    services::PreparedRequest prepared;
    services::SendRoute route;
    std::uint64_t request_id = 0;
    ResultStamp stamp;
    BlockingPool* pool = nullptr;  // the window's, for the post-response script
};

Message send_finished_message(const SendJob& job, ResponseResult result, std::vector<std::string> script_lines = {}) {
    auto boxed = std::make_shared<const ResponseResult>(std::move(result));
    return Message{
        TabById{job.request_id, TabMessage{T::SendFinished{{}, std::move(boxed), std::move(script_lines), job.stamp}}}};
}

// Sends, then runs the post-response script on the blocking pool.
AppTask send_with_post_script_task(SendJob job) {
    auto shared = std::make_shared<SendJob>(std::move(job));
    return AppTask::perform([shared]() -> asio::awaitable<Message> {
        const SendJob& j = *shared;
        const services::PreparedRequest& p = j.prepared;
        auto sent = co_await services::send_prepared_request(p.request, p.pre_request_delay_ms, p.secret_values, j.route);
        if (!sent) co_return send_finished_message(j, std::move(sent));
        auto work = co_await services::run_post_response_phase(*j.pool, p.scripts, *sent, p.variables);
        protocols::ScriptOutput output = p.script_output;
        std::vector<std::string> secrets = p.secret_values;
        if (work) {
            secrets.insert(secrets.end(), work->variables.secret_values.begin(), work->variables.secret_values.end());
            protocols::merge_script_output(output, work->result, secrets, false);
        } else {
            AppResult<protocols::ScriptPhaseResult> stopped =
                unexpected(AppError::runtime(std::string(services::kPostResponseWorkerStopped)));
            protocols::merge_script_output(output, stopped, secrets, false);
        }
        co_return send_finished_message(j, std::move(sent), protocols::post_script_lines(output));
    });
}

// The shown form of a response; its history texts too when `with_history`
// (no database file whose row a background task could write).
AppTask prepare_response_task(std::vector<std::string> lines, std::uint64_t request_id, ResultStamp stamp,
                              models::HttpResponse response, std::optional<std::string> request_json,
                              std::vector<std::string> secrets, bool with_history) {
    auto input = std::make_shared<models::HttpResponse>(std::move(response));
    return AppTask::blocking(
        [input, lines, request_id, stamp, secrets, request_json, with_history]() -> Message {
            std::shared_ptr<const services::PreparedResponse> prepared =
                with_history ? services::prepare_response_worker(secrets, std::move(*input), request_json)
                             : services::prepare_response_display(std::move(*input));
            auto result = std::make_shared<const AppResult<std::shared_ptr<const services::PreparedResponse>>>(
                std::move(prepared));
            return Message{TabById{
                request_id, TabMessage{T::ResponsePrepared{secrets, std::move(result), lines, request_json, stamp}}}};
        },
        [lines, request_id, stamp, secrets](std::string) -> Message {
            auto failed = std::make_shared<const AppResult<std::shared_ptr<const services::PreparedResponse>>>(
                unexpected(AppError::runtime(std::string(kPreparationWorkerStopped))));
            return Message{
                TabById{request_id, TabMessage{T::ResponsePrepared{secrets, std::move(failed), lines, {}, stamp}}}};
        });
}

services::HistoryTexts history_texts_of(const services::PreparedResponse& prepared,
                                        std::span<const std::string> secrets,
                                        const std::optional<std::string>& request_json) {
    if (!prepared.history_response_json.empty())
        return {prepared.history_url, prepared.history_response_json, prepared.history_request_json};
    return services::prepare_history_texts(secrets, prepared.response, request_json);
}

// The history texts of a shown response are made here, off the way to the
// shown body, and then written.
AppTask write_history_task(services::HistoryWriteInput input, std::shared_ptr<const services::PreparedResponse> prepared,
                           std::vector<std::string> secrets, std::optional<std::string> request_json) {
    return AppTask::blocking(
        [input = std::move(input), prepared = std::move(prepared), secrets = std::move(secrets),
         request_json = std::move(request_json)]() mutable -> Message {
            auto texts = history_texts_of(*prepared, secrets, request_json);
            input.row.url = std::move(texts.url);
            input.row.request_data = std::move(texts.request_json);
            input.row.response_data = std::move(texts.response_json);
            return Message{HistorySaved{services::write_history_worker(std::move(input))}};
        },
        [](std::string what) -> Message {
            return Message{HistorySaved{Result<persistence::HistoryEntry, std::string>(
                unexpected("history task failed: " + AppError::runtime(std::move(what)).to_string()))}};
        });
}

// The network part of a send without post-response script: its events go
// into the bounded stream; the last one carries the (scrubbed) result.
asio::awaitable<void> send_and_stream_result(SendJob job, http_client::ResponseStreamSender sender) {
    job.route.stream = sender;
    services::PreparedRequest& p = job.prepared;
    auto result = co_await services::send_prepared_request(std::move(p.request), p.pre_request_delay_ms,
                                                           p.secret_values, std::move(job.route));
    auto boxed = std::make_shared<const ResponseResult>(std::move(result));
    http_client::ResponseStreamEvent finished{http_client::StreamFinished{std::move(boxed)}};
    (void)co_await http_client::send_stream_event(sender, std::move(finished));
    http_client::close_response_stream(sender);
}

AbortHandle spawn_streamed_send(const asio::any_io_executor& executor, SendJob job,
                                http_client::ResponseStreamSender sender) {
    auto abort = std::make_shared<ui::detail::AbortState>();
    auto strand = asio::make_strand(executor);
    auto signal = std::make_shared<asio::cancellation_signal>();
    abort->add([strand, signal] { asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); }); });
    asio::co_spawn(strand, send_and_stream_result(std::move(job), std::move(sender)),
                   asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
    return AbortHandle(abort);
}

// ---- the send road -----------------------------------------------------------------------------

void stop_running(AppState& state, std::size_t index) {
    RequestTab& tab = state.tabs[index];
    if (tab.send_task) tab.send_task->abort();
    tab.send_task.reset();
    if (tab.stream_task) tab.stream_task->abort();
    tab.stream_task.reset();
    state.response_streams.erase(index);
}

const persistence::Environment* active_environment(const AppState& state) {
    return state.selected_environment ? &*state.selected_environment : nullptr;
}

// The collection whose variables a send of the tab uses: that of the saved
// request the tab came from, else that of what the sidebar has selected.
// Only loaded collections count; a failed lookup gives none.
const models::Collection* send_collection(const AppState& state, const RequestTab& tab) {
    const auto& tree = state.collections_view;
    std::optional<std::int32_t> collection_id;
    if (tab.saved_request_id) {
        if (auto saved = persistence::get_collection_request(state.db, *tab.saved_request_id); saved && *saved)
            collection_id = (*saved)->collection_id;
    } else if (auto place = selected_place(tree)) {
        collection_id = place->collection_id;
    }
    if (!collection_id) return nullptr;
    for (const auto& c : tree.collections)
        if (c.id == *collection_id) return &c;
    return nullptr;
}

AppTask dispatch(AppState& state, std::size_t index, services::PreparedRequest prepared);

AppTask start_send(AppState& state, std::size_t index) {
    stop_running(state, index);
    RequestTab& tab = state.tabs[index];
    const std::uint64_t request_id = state.next_request_id++;
    tab.active_request_id = request_id;
    ++tab.result_generation;
    tab.uses_cookie_jar = false;
    mark_idle(tab);

    const models::Collection* collection = send_collection(state, tab);
    models::RequestDraft draft = request_draft_from_tab(tab);
    auto scripts = scripts_from_tab(tab);
    if (!scripts) {
        notify_error(state.notifications, scripts.error().to_string());
        return AppTask::none();
    }
    models::VariableContext ctx = models::build_variable_context(collection, active_environment(state));
    auto request = models::assemble_http_request(draft, ctx, true);
    if (!request) {
        notify_error(state.notifications, request.error().to_string());
        return AppTask::none();
    }
    auto prepared = services::prepare_request(std::move(*request), std::move(ctx), std::move(*scripts));
    if (services::has_pre_request_phase(prepared.scripts)) {
        reset_response(tab);
        auto [task, handle] = pre_request_task(std::move(prepared), request_id, result_stamp(tab)).abortable();
        tab.send_task = handle;
        return std::move(task);
    }
    return dispatch(state, index, std::move(prepared));
}

bool pre_request_failed(const protocols::ScriptOutput& output) {
    return !output.pre_errors.empty() ||
           std::any_of(output.test_results.begin(), output.test_results.end(), [](const auto& t) { return !t.passed; });
}

AppTask dispatch(AppState& state, std::size_t index, services::PreparedRequest prepared) {
    RequestTab& tab = state.tabs[index];
    const std::uint64_t request_id = tab.active_request_id.value_or(0);
    if (pre_request_failed(prepared.script_output)) {
        notify_error(state.notifications, "Pre-request script failed. See the script output for details.");
        mark_idle(tab);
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
    tab.pending_request_json = models::http_request_to_json(prepared.request);
    tab.send_secrets = prepared.secret_values;
    auto client = http_client::client_for_config(prepared.request.config, state.client_cache, state.http_client);
    if (!client) {
        mark_idle(tab);
        notify_error(state.notifications, services::scrub_error_message(client.error(), prepared.secret_values).to_string());
        tab.pending_request_json.reset();
        return AppTask::none();
    }
    const std::uint64_t max_body = state.global_config.max_body_size;
    tab.uses_cookie_jar = prepared.request.config.cookie_store;
    reset_response(tab);
    tab.script_output = prepared.script_output;

    const bool has_post = services::has_post_response_phase(prepared.scripts);
    SendJob job{std::move(prepared), {std::move(*client), std::move(jar), max_body, std::nullopt}, request_id,
                result_stamp(tab), state.pool};
    if (has_post) {
        auto [task, handle] = send_with_post_script_task(std::move(job)).abortable();
        tab.send_task = handle;
        return std::move(task);
    }
    auto [sender, receiver] = http_client::make_response_stream(state.executor, 16);
    auto slot = std::make_shared<SharedSlot<http_client::ResponseStreamReceiver>>();
    slot->put(std::move(receiver));
    state.response_streams[index] = ResponseStreamEntry{request_id, std::move(slot)};
    if (tab.stream_task) tab.stream_task->abort();
    tab.stream_task = spawn_streamed_send(state.executor, std::move(job), std::move(sender));
    return AppTask::none();
}

AppTask send_finished(AppState& state, std::size_t index, T::SendFinished m);

AppTask response_prepared(AppState& state, std::size_t index, T::ResponsePrepared m) {
    RequestTab& tab = state.tabs[index];
    const bool cookie_flag = std::exchange(tab.uses_cookie_jar, false);
    tab.active_request_id.reset();
    tab.send_task.reset();
    tab.stream_task.reset();
    for (const auto& line : m.script_lines) {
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
    if (m.result && *m.result) {
        const std::shared_ptr<const services::PreparedResponse>& shared = *(*m.result);
        const services::PreparedResponse& prepared = *shared;
        const auto& response = prepared.response;
        const std::string method(models::http_method_name(response.method));
        const std::int64_t duration_ms =
            static_cast<std::int64_t>(response.duration.secs) * 1000 + response.duration.nanos / 1'000'000;
        services::HistoryRow row{method, {}, response.status, duration_ms, std::nullopt, std::nullopt};
        if (!state.db_path) {
            // The in-memory database has no file for a connection of the
            // writer's own: the row is written here.
            auto texts = history_texts_of(prepared, m.secret_values, m.request_json);
            row.url = std::move(texts.url);
            row.request_data = std::move(texts.request_json);
            row.response_data = std::move(texts.response_json);
            if (auto entry = services::record_history_row(state.db, std::move(row))) {
                history_list_prepend(state.history_panel, std::move(*entry));
            } else {
                LOG_ERROR("Failed to save history entry: {}", entry.error().to_string());
                notify_warning(state.notifications, "History not saved: " + entry.error().to_string());
            }
        } else {
            out = write_history_task(services::HistoryWriteInput{*state.db_path, std::move(row)}, shared,
                                     m.secret_values, std::move(m.request_json));
        }
        apply_response_to_tab(tab, prepared, m.secret_values);
        const std::string& shown_url = tab.response->url;
        if (response.status <= 399)
            notify_success(state.notifications,
                           std::to_string(response.status) + " " + shown_url + " - " + std::to_string(duration_ms) + "ms");
        else
            notify_warning(state.notifications, std::to_string(response.status) + " " + shown_url);
    } else {
        const AppError error = m.result ? m.result->error() : AppError::runtime(std::string(kPreparationWorkerStopped));
        tab.pending_request_json.reset();
        tab.send_secrets.clear();
        apply_request_error_to_tab(tab, error);
        notify_error(state.notifications, "Request failed: " + error.to_string());
    }
    if (cookie_flag) persist_response_cookies(state);
    else sync_request_tab_cookies(state);
    return out;
}

AppTask send_finished(AppState& state, std::size_t index, T::SendFinished m) {
    RequestTab& tab = state.tabs[index];
    if (!m.result || !*m.result) {
        std::shared_ptr<const AppResult<std::shared_ptr<const services::PreparedResponse>>> failed;
        failed = std::make_shared<const AppResult<std::shared_ptr<const services::PreparedResponse>>>(unexpected(
            m.result ? m.result->error() : AppError::runtime(std::string(services::kPostResponseWorkerStopped))));
        return response_prepared(state, index,
                                 T::ResponsePrepared{std::move(m.secret_values), std::move(failed),
                                                     std::move(m.script_lines), std::nullopt, m.stamp});
    }
    if (!tab.active_request_id) return AppTask::none();
    auto json = std::exchange(tab.pending_request_json, std::nullopt);
    auto secrets = std::exchange(tab.send_secrets, {});
    tab.preparing_response = true;
    auto [task, handle] = prepare_response_task(std::move(m.script_lines), *tab.active_request_id, m.stamp,
                                                **m.result, std::move(json), std::move(secrets), !state.db_path)
                              .abortable();
    tab.send_task = handle;
    return std::move(task);
}

AppTask cancel_send(AppState& state, std::size_t index) {
    stop_running(state, index);
    RequestTab& tab = state.tabs[index];
    tab.active_request_id.reset();
    tab.prepared_request.reset();
    tab.pending_request_json.reset();
    tab.send_secrets.clear();
    mark_idle(tab);
    notify_warning(state.notifications, "Request cancelled");
    return AppTask::none();
}

// ---- clipboard, files, side panel -----------------------------------------------------------------

// The search of a tab's find bar, due once the throttle after the last
// keystroke has passed.
AppTask search_due_task(std::size_t index, std::uint64_t tab_key) {
    return AppTask::perform([index, tab_key]() -> asio::awaitable<Message> {
        asio::steady_timer timer(co_await asio::this_coro::executor, kSearchThrottle);
        co_await timer.async_wait(asio::use_awaitable);
        Message m{Tab{index, TabMessage{T::SearchDue{tab_key}}}};
        co_return m;
    });
}

AppTask copy_text(std::string text) {
    return AppTask::window([text = std::move(text)](Platform& platform) -> std::optional<Message> {
        platform.write_clipboard(text);
        return std::nullopt;
    });
}

// Results of a tab's file and import jobs go back by the tab's index at
// the start; they only notify or are checked against the tab's own state.
AppTask save_response_body(const RequestTab& tab, std::size_t index) {
    if (!tab.response) return AppTask::done(Message{Tab{index, TabMessage{T::ResponseBodySaved{true, "No response"}}}});
    auto response = std::make_shared<const models::HttpResponse>(*tab.response);
    return AppTask::on_platform([response, index](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.default_name = proposed_response_file_name(*response);
        auto path = co_await platform.pick_save_file(options);
        T::ResponseBodySaved saved{true, "Cancelled"};
        if (path) {
            auto bytes = response_body_bytes(*response);
            if (!bytes) saved = {true, bytes.error().to_string()};
            else if (auto written = write_file_replacing(path->string(), *bytes); !written)
                saved = {true, written.error().cause()};
            else saved = {false, path->string()};
        }
        Message m{Tab{index, TabMessage{std::move(saved)}}};
        co_return m;
    });
}

// The open-file dialog of a multipart file row.
AppTask browse_multipart_file(std::size_t index, std::uint64_t row_id, std::uint64_t tab_key) {
    return AppTask::on_platform([index, row_id, tab_key](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;  // named: g++ 12 destroys a temporary in co_await twice
        auto path = co_await platform.pick_open_file(std::move(options));
        std::optional<std::string> text;
        if (path) text = path->string();
        Message m{Tab{index, TabMessage{T::MultipartFileChosen{std::move(text), row_id, tab_key}}}};
        co_return m;
    });
}

AppTask paste_scripts(std::size_t index, std::uint64_t tab_key) {
    return AppTask::window([index, tab_key](Platform& platform) -> std::optional<Message> {
        return Message{Tab{index, TabMessage{T::ScriptsPasted{platform.read_clipboard(), tab_key}}}};
    });
}

// The snippet shows the tab's editors and auth as typed: no environment
// or collection variables, so no value of theirs is put into its text.
void regenerate_snippet(RequestTab& tab) {
    auto request = models::assemble_http_request(request_draft_from_tab(tab), models::VariableContext{}, true);
    if (!request) return;
    tab.snippet_viewer.set_text(generate_code_snippet(*request, tab.snippet_language));
}

// ---- the view's own changes --------------------------------------------------------------------

// An unsigned decimal number, optionally with a leading "+".
template <class N>
std::optional<N> parse_number(std::string_view text) {
    auto value = text::parse_unsigned_text(text, std::numeric_limits<N>::max());
    if (!value) return std::nullopt;
    return static_cast<N>(*value);
}

void rebuild_url_from_params(RequestTab& tab) {
    std::string_view url = tab.url;
    std::optional<std::string> fragment;
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        fragment = std::string(url.substr(hash + 1));
        url = url.substr(0, hash);
    }
    std::string out(url.substr(0, url.find('?')));
    for (const auto& row : tab.params.rows)
        if (!row.key.empty()) services::append_query_param(out, row.key, row.value);
    if (fragment) out += "#" + *fragment;
    tab.url = std::move(out);
}

void url_changed(RequestTab& tab, std::string text) {
    std::set<std::string> secret_keys;
    for (const auto& row : tab.params.rows)
        if (row.secret) secret_keys.insert(row.key);
    tab.url = std::move(text);
    models::rebuild_kv_rows(tab.params, services::query_params_from_url(tab.url));
    for (auto& row : tab.params.rows)
        if (secret_keys.contains(row.key) || redact::is_sensitive_param_name(row.key)) row.secret = true;
}

template <class Rows, class F>
void with_row(Rows& list, std::uint64_t id, F f) {
    for (auto& row : list.rows)
        if (row.id == id) f(row);
}

std::optional<std::string> unless_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

models::ProxyAuth& proxy_auth(models::RequestConfig& config) {
    if (!config.proxy) config.proxy = models::ProxyConfig{config.proxy_url.value_or(""), std::nullopt};
    if (!config.proxy->auth) config.proxy->auth = models::ProxyAuth{};
    return *config.proxy->auth;
}

}  // namespace

void update_request_view(RequestTab& tab, TabMessage message) {
    std::visit(
        Overloaded{
            [&](T::UrlChanged& m) { url_changed(tab, std::move(m.text)); },
            [&](T::MethodSelected& m) { tab.method = std::move(m.method); },
            [&](T::EditorTabSelected& m) { tab.editor_tab = m.tab; },
            [&](T::ResponseTabSelected& m) { tab.response_tab = m.tab; },
            [&](T::AuthTypeSelected& m) {
                using A = models::Auth;
                switch (m.kind) {
                    case AuthKind::None: tab.auth = A::None{}; break;
                    case AuthKind::Bearer: tab.auth = A::BearerToken{}; break;
                    case AuthKind::Basic: tab.auth = A::Basic{}; break;
                    case AuthKind::ApiKey: tab.auth = A::ApiKey{}; break;
                    case AuthKind::Digest: tab.auth = A::Digest{}; break;
                    case AuthKind::OAuth2: tab.auth = A::OAuth2{new_oauth2_config()}; break;
                }
            },
            [&](T::AuthEdited& m) { apply_auth_edit(tab.auth, std::move(m.edit)); },
            [&](T::ToggleAuthSecretVisible&) { tab.show_auth_secret = !tab.show_auth_secret; },
            [&](T::ToggleApiKeyVisible&) { tab.show_api_key = !tab.show_api_key; },
            [&](T::HeadersEdited& m) { models::update_kv_editor(tab.headers, std::move(m.message)); },
            [&](T::ParamsEdited& m) {
                models::update_kv_editor(tab.params, std::move(m.message));
                rebuild_url_from_params(tab);
            },
            [&](T::BodyEditorAction& m) { tab.body.perform(m.action); },
            [&](T::BodyModeSelected& m) { tab.body_mode = m.mode; },
            [&](T::RawContentTypeSelected& m) { tab.raw_format = m.format; },
            [&](T::FormKeyChanged& m) { with_row(tab.form, m.id, [&](auto& r) { r.name = m.text; }); },
            [&](T::FormValueChanged& m) { with_row(tab.form, m.id, [&](auto& r) { r.value = m.text; }); },
            [&](T::AddFormField&) { tab.form.rows.push_back({{}, {}, std::nullopt, tab.form.next_id++, false}); },
            [&](T::RemoveFormField& m) { std::erase_if(tab.form.rows, [&](const auto& r) { return r.id == m.id; }); },
            [&](T::MultipartNameChanged& m) { with_row(tab.multipart, m.id, [&](auto& r) { r.name = m.text; }); },
            [&](T::MultipartValueChanged& m) { with_row(tab.multipart, m.id, [&](auto& r) { r.value = m.text; }); },
            [&](T::MultipartFileToggled& m) {
                with_row(tab.multipart, m.id, [&](auto& r) {
                    r.is_file = m.is_file;
                    r.filename.reset();
                    if (!m.is_file) r.value.clear();
                });
            },
            [&](T::AddMultipartField&) {
                tab.multipart.rows.push_back({{}, {}, std::nullopt, tab.multipart.next_id++, false});
            },
            [&](T::RemoveMultipartField& m) {
                std::erase_if(tab.multipart.rows, [&](const auto& r) { return r.id == m.id; });
            },
            [&](T::ResponseStream& m) {
                std::visit(Overloaded{
                               [&](http_client::StreamStarted& s) {
                                   tab.stream_status = s.status;
                                   if (auto ct = find_content_type_header(std::move(s.headers)))
                                       tab.response_content_type = std::move(ct->second);
                               },
                               [&](http_client::StreamChunk& c) { tab.received_bytes += c.bytes.size(); },
                               [&](http_client::StreamFinished&) {},
                           },
                           m.event.value);
            },
            [&](T::PreviewChunkReady& m) {
                if (m.tab_key != tab.tab_id || m.generation != tab.preview_generation || !tab.pending_preview) return;
                std::string text = std::move(*tab.pending_preview);
                tab.pending_preview.reset();
                append_preview_text(tab.response_viewer, text);
                if (tab.find.open) search_response_body(tab);
            },
            [&](T::PreviewEditorAction& m) {
                if (!m.action.is_edit()) tab.response_viewer.perform(m.action);
            },
            [&](T::ToggleWrap&) { tab.wrap_response = !tab.wrap_response; },
            [&](T::ToggleFind&) {
                toggle_search(tab.find, searched_text(tab));
                select_current_match(tab);
            },
            [&](T::SearchTextChanged& m) {
                if (search_text_changed(tab.find, std::move(m.text), std::chrono::steady_clock::now(), searched_text(tab)))
                    select_current_match(tab);
            },
            [&](T::SearchDue& m) {
                if (m.tab_key == tab.tab_key && search_due(tab.find, searched_text(tab), std::chrono::steady_clock::now()))
                    select_current_match(tab);
            },
            [&](T::NextMatch&) {
                search_next(tab.find, searched_text(tab), std::chrono::steady_clock::now());
                select_current_match(tab);
            },
            [&](T::PreviousMatch&) {
                search_previous(tab.find, searched_text(tab), std::chrono::steady_clock::now());
                select_current_match(tab);
            },
            [&](T::ToggleImagePreview&) { tab.show_image = !tab.show_image; },
            [&](T::ClosePanel&) { tab.side_panel_open = false; },
            [&](T::SnippetEditorAction& m) {
                if (!m.action.is_edit()) tab.snippet_viewer.perform(m.action);
            },
            [&](T::ToggleCurlImport&) {
                CurlImportPane pane = curl_pane_of(tab);
                toggle_curl_import(pane);
                store_curl_pane(tab, pane);
            },
            [&](T::CurlTextChanged& m) { tab.curl_text = std::move(m.text); },
            [&](T::ScriptsTabSelected& m) { tab.scripts_tab = m.tab; },
            [&](T::PreRequestScriptAction& m) { tab.pre_request_script.perform(m.action); },
            [&](T::PostResponseScriptAction& m) { tab.post_response_script.perform(m.action); },
            [&](T::ScriptOutputUpdated& m) { tab.script_output = std::move(m.output); },
            [&](T::TimeoutChanged& m) {
                if (auto n = parse_number<std::uint64_t>(m.text)) tab.config.timeout = models::Duration{*n, 0};
            },
            [&](T::FollowRedirectsToggled& m) {
                tab.config.redirect_policy.kind =
                    m.on ? models::RedirectPolicy::Kind::Follow : models::RedirectPolicy::Kind::NoFollow;
            },
            [&](T::MaxRedirectsChanged& m) {
                if (auto n = parse_number<std::uint32_t>(m.text)) {
                    tab.config.redirect_policy.kind = models::RedirectPolicy::Kind::Limited;
                    tab.config.redirect_policy.limit = *n;
                }
            },
            [&](T::RetriesChanged& m) {
                if (auto n = parse_number<std::uint32_t>(m.text)) tab.config.retry.max_retries = *n;
            },
            [&](T::VerifySslToggled& m) { tab.config.tls.verify_ssl = m.on; },
            [&](T::BackoffChanged& m) {
                if (auto n = parse_number<std::uint64_t>(m.text)) tab.config.retry.backoff_ms = *n;
            },
            [&](T::RetryNonIdempotentToggled& m) { tab.config.retry.allow_non_idempotent = m.on; },
            [&](T::ProxyUrlChanged& m) {
                // The credentials' proxy follows the URL typed here.
                if (tab.config.proxy) tab.config.proxy->url = m.text;
                tab.config.proxy_url = unless_empty(std::move(m.text));
            },
            [&](T::ProxyUsernameChanged& m) { proxy_auth(tab.config).username = std::move(m.text); },
            [&](T::ProxyPasswordChanged& m) { proxy_auth(tab.config).password = std::move(m.text); },
            [&](T::CaCertPathChanged& m) { tab.config.tls.ca_cert_path = unless_empty(std::move(m.text)); },
            [&](T::ClientCertPathChanged& m) { tab.config.tls.client_cert_path = unless_empty(std::move(m.text)); },
            [&](T::ClientKeyPathChanged& m) { tab.config.tls.client_key_path = unless_empty(std::move(m.text)); },
            [&](T::ResetSettings&) { tab.config = models::default_request_config(); },
            [&](T::MultipartFileChosen& m) {
                if (!m.path || m.tab_key != tab.tab_key) return;
                with_row(tab.multipart, m.id, [&](auto& r) {
                    r.value = *m.path;
                    r.filename.reset();
                });
            },
            [&](T::ScriptsPasted& m) {
                if (!m.text || m.tab_key != tab.tab_key) return;
                if (auto scripts = protocols::parse_request_scripts(*m.text)) load_scripts_into_tab(tab, std::move(*scripts));
            },
            [&](T::SessionNameChanged& m) { tab.new_session_name = std::move(m.text); },
            [&](T::ConfirmDeleteSession& m) { tab.pending_session_delete = std::move(m.id); },
            [&](T::CancelDeleteSession&) { tab.pending_session_delete.reset(); },
            [&](T::DeleteSession& m) {
                std::erase_if(tab.sessions, [&](const auto& s) { return s.id == m.id; });
                tab.pending_session_delete.reset();
                if (tab.current_session == m.id) tab.current_session.reset();
            },
            [&](T::StartRenameSession& m) {
                for (const auto& s : tab.sessions)
                    if (s.id == m.id) {
                        tab.renaming_session = s.id;
                        tab.rename_session_text = s.name;
                    }
            },
            [&](T::RenameSessionTextChanged& m) { tab.rename_session_text = std::move(m.text); },
            [&](T::CancelRenameSession&) {
                tab.renaming_session.reset();
                tab.rename_session_text.clear();
            },
            [&](auto&) {},
        },
        message.value);
}

AppTask handle_http_request_message(AppState& state, std::size_t index, TabMessage message) {
    if (index >= state.tabs.size()) {
        LOG_DEBUG("Dropping request-view message for out-of-range tab {}", index);
        return AppTask::none();
    }
    RequestTab& tab = state.tabs[index];
    return std::visit(
        Overloaded{
            [&](T::Send&) -> AppTask {
                if (auto prepared = std::exchange(tab.prepared_request, std::nullopt))
                    return dispatch(state, index, std::move(*prepared));
                return start_send(state, index);
            },
            [&](T::PreRequestFinished& m) -> AppTask {
                if (!m.prepared || !tab.active_request_id || !of_current_send(tab, m.stamp)) return AppTask::none();
                tab.prepared_request = *m.prepared;
                tab.send_task.reset();
                auto prepared = std::exchange(tab.prepared_request, std::nullopt);
                return dispatch(state, index, std::move(*prepared));
            },
            [&](T::SendFinished& m) -> AppTask {
                if (!of_current_send(tab, m.stamp)) return AppTask::none();
                return send_finished(state, index, std::move(m));
            },
            [&](T::ResponsePrepared& m) -> AppTask {
                if (!of_current_send(tab, m.stamp)) return AppTask::none();
                return response_prepared(state, index, std::move(m));
            },
            [&](T::Cancel&) -> AppTask { return cancel_send(state, index); },
            [&](T::UrlChanged& m) -> AppTask {
                if (looks_like_curl_command(m.text)) {
                    CurlImportPane pane = curl_pane_of(tab);
                    if (apply_curl_step(tab, pane, curl_pasted_into_url(pane, m.text))) return AppTask::none();
                    // Not a command after all: the text is the URL, the
                    // parameter rows stay as they are.
                    tab.url = std::move(m.text);
                    return AppTask::none();
                }
                update_request_view(tab, std::move(message));
                return AppTask::none();
            },
            [&](T::ImportCurl&) -> AppTask {
                CurlImportPane pane = curl_pane_of(tab);
                apply_curl_step(tab, pane, ui::import_curl(pane));
                return AppTask::none();
            },
            [&](T::ImportCurlConfirmFiles&) -> AppTask {
                const std::uint64_t tab_key = tab.tab_key;
                const std::uint64_t max_body = state.global_config.max_body_size;
                return AppTask::blocking([text = tab.curl_text, tab_key, max_body, index]() -> Message {
                    auto result = std::make_shared<const AppResult<import_::CurlCommand>>(
                        import_::parse_curl_worker(text, max_body));
                    return Message{Tab{index, TabMessage{T::CurlImportParsed{text, std::move(result), tab_key}}}};
                });
            },
            [&](T::CurlImportParsed& m) -> AppTask {
                if (m.tab_key != tab.tab_key || !m.result) return AppTask::none();
                CurlImportPane pane = curl_pane_of(tab);
                apply_curl_step(tab, pane, curl_import_parsed(pane, m.text, *m.result));
                return AppTask::none();
            },
            [&](T::ShowCode&) -> AppTask {
                tab.side_panel_open = true;
                regenerate_snippet(tab);
                return AppTask::none();
            },
            [&](T::SnippetLanguageSelected& m) -> AppTask {
                tab.snippet_language = m.language;
                regenerate_snippet(tab);
                return AppTask::none();
            },
            [&](T::CopyCode&) -> AppTask { return copy_text(tab.snippet_viewer.text()); },
            [&](T::CopyText& m) -> AppTask { return copy_text(std::move(m.text)); },
            [&](T::CopyResponse&) -> AppTask {
                if (auto* failed = std::get_if<ResponseState::Failed>(&tab.response_state.value))
                    return copy_text(failed->error);
                if (std::holds_alternative<ResponseState::Ready>(tab.response_state.value) && tab.response)
                    return copy_text(tab.response->body);
                return AppTask::none();
            },
            [&](T::CopyResponseBody&) -> AppTask {
                if (!tab.response || tab.response->body.empty()) return AppTask::none();
                return copy_text(tab.response->body);
            },
            [&](T::CopyResponseHeaders&) -> AppTask {
                if (!tab.response) return AppTask::none();
                std::string text;
                for (const auto& [name, value] : tab.response->headers)
                    text += (text.empty() ? "" : "\n") + name + ": " + value;
                return copy_text(std::move(text));
            },
            [&](T::CopyPreviewSelection&) -> AppTask {
                if (!tab.response_viewer.has_selection()) return AppTask::none();
                return copy_text(std::string(tab.response_viewer.selection()));
            },
            [&](T::Cookies& m) -> AppTask {
                // The jar is shared: changes of it go through the application's cookie messages.
                auto action = update_tab_cookie_panel(tab.cookie_panel, tab.cookie_rows, m.message);
                if (!action) return AppTask::none();
                using A = CookieManagerAction;
                return std::visit(
                    Overloaded{
                        [](A::DeleteCookie& a) {
                            return AppTask::done(Message{DeleteCookie{a.key.domain, a.key.name, a.key.path}});
                        },
                        [](A::ClearDomainCookies& a) { return AppTask::done(Message{ClearDomainCookies{a.domain}}); },
                        [](A::ClearCookies&) { return AppTask::done(Message{ClearCookies{}}); },
                        [](A::SaveCookieEdit& a) {
                            return AppTask::done(Message{SaveCookieEdit{a.key.domain, a.key.name, a.key.path, a.value}});
                        },
                        [](A::ImportCookies&) { return AppTask::done(Message{ImportCookies{}}); },
                        [](A::ExportCookies&) { return AppTask::done(Message{ExportCookies{}}); },
                        [](auto&) { return AppTask::none(); },
                    },
                    action->value);
            },
            [&](T::ExplainWithAi&) -> AppTask { return explain_tab_with_ai(state, index); },
            [&](T::SaveResponseBody&) -> AppTask { return save_response_body(tab, index); },
            [&](T::BrowseMultipartFile& m) -> AppTask { return browse_multipart_file(index, m.id, tab.tab_key); },
            [&](T::SaveScripts&) -> AppTask {
                auto scripts = scripts_from_tab(tab);
                if (!scripts) {
                    notify_error(state.notifications, "Invalid scripts: " + scripts.error().to_string());
                    return AppTask::none();
                }
                tab.scripts = std::move(*scripts);
                notify_success(state.notifications, "Scripts saved");
                return AppTask::none();
            },
            [&](T::CopyScripts&) -> AppTask {
                auto scripts = scripts_from_tab(tab);
                if (!scripts) return AppTask::none();
                auto text = protocols::request_scripts_to_json(*scripts);
                if (!text) return AppTask::none();
                return copy_text(std::move(*text));
            },
            [&](T::PasteScripts&) -> AppTask { return paste_scripts(index, tab.tab_key); },
            [&](T::SaveSession& m) -> AppTask {
                save_session(state, index, m.name);
                return AppTask::none();
            },
            [&](T::LoadSession& m) -> AppTask {
                load_session(state, index, m.id);
                return AppTask::none();
            },
            [&](T::DeleteSession& m) -> AppTask {
                delete_listed_session(state, index, m.id);
                return AppTask::none();
            },
            [&](T::ConfirmRenameSession&) -> AppTask {
                commit_session_rename(state, index);
                return AppTask::none();
            },
            // OAuth 2.0: the flows' handlers, in this turn and for this tab
            // (a message for the next turn could name another tab by then).
            [&](T::OAuthGetAuthorization&) -> AppTask { return start_oauth2_authorization(state, index); },
            [&](T::OAuthGetToken&) -> AppTask { return start_oauth2_refresh(state, index); },
            [&](T::OAuthStartDeviceAuthorization&) -> AppTask { return start_device_authorization(state, index); },
            [&](T::OAuthAutoPollingToggled& m) -> AppTask { return set_device_auto_polling(state, index, m.on); },
            [&](T::OAuthCancelAuthorization&) -> AppTask { return cancel_oauth2_authorization(state, index); },
            [&](T::SearchTextChanged& m) -> AppTask {
                update_request_view(tab, TabMessage{std::move(m)});
                // A search skipped while the user types runs once the typing
                // pauses, so that the count never stays that of a shorter text.
                if (tab.find.searched == tab.find.text) return AppTask::none();
                return search_due_task(index, tab.tab_key);
            },
            [&](T::ResponseBodySaved& m) -> AppTask {
                if (!m.failed) notify_success(state.notifications, "Saved: " + m.text);
                else if (m.text != "Cancelled") notify_error(state.notifications, m.text);
                return AppTask::none();
            },
            [&](auto&) -> AppTask {
                update_request_view(tab, std::move(message));
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::app
