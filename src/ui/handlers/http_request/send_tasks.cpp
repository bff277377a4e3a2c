/*
 * Turns the stages of a send into tasks whose results travel as messages. Tasks bound to a tab
 * carry its request id and stamp into the message, so the receiver can tell which send an answer
 * belongs to. A send goes either through send_with_post_script_task, which answers with one
 * SendFinished, or through spawn_streamed_send, whose result is the last event of a stream. After
 * that, prepare_response_task makes the response showable, and write_history_task stores it with
 * texts from history_texts_of.
 */
#include "ui/handlers/http_request/send_tasks.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"
#include "persistence/database_collections.hpp"

namespace corvane_client::ui::handlers::http_request {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::http_request";

namespace asio = boost::asio;
using T = TabMessage;

namespace {

using ResponseResult = AppResult<models::HttpResponse>;

// Boxes the result as a shared const value, so copying the message does not copy the response.
Message send_finished_message(const SendJob& job, ResponseResult result, std::vector<std::string> script_lines = {}) {
    auto boxed = std::make_shared<const ResponseResult>(std::move(result));
    return Message{
        TabById{job.request_id, TabMessage{T::SendFinished{{}, std::move(boxed), std::move(script_lines), job.stamp}}}};
}

// The streamed send's coroutine: the send's events, then `Finished` with
// its result, then the end of the stream.
asio::awaitable<void> send_and_stream_result(SendJob job, http_client::ResponseStreamSender sender) {
    // Set before the route is moved into the send below, so that the send's own events and the
    // last one go into the same stream.
    job.route.stream = sender;
    // Refers to the coroutine's own copy of the job, so the secret values stay alive while the
    // send is awaited.
    services::PreparedRequest& p = job.prepared;
    auto result = co_await services::send_prepared_request(std::move(p.request), p.pre_request_delay_ms,
                                                           p.secret_values, std::move(job.route));
    auto boxed = std::make_shared<const ResponseResult>(std::move(result));
    // Success and failure both pass here: an error travels inside the boxed result, so the
    // receiver has one closing event to handle.
    http_client::ResponseStreamEvent finished{http_client::StreamFinished{std::move(boxed)}};
    // A window that stopped listening (the send was cancelled or superseded,
    // its tab closed) takes no last event.
    if (auto delivered = co_await http_client::send_stream_event(sender, std::move(finished)); !delivered)
        LOG_DEBUG("Streamed send ended after its receiver: {}", delivered.error().to_string());
    // Runs whether or not the last event was taken, and only after it, since a closed stream could
    // not carry the result.
    http_client::close_response_stream(sender);
}

}  // namespace

std::optional<std::int32_t> saved_request_collection_id(const persistence::Database& db, std::int32_t saved_request_id) {
    auto saved = persistence::get_collection_request(db, saved_request_id);
    // The outer check is a failed read, the inner one a missing row. Both give none, so a caller
    // cannot tell them apart.
    if (!saved || !*saved) return std::nullopt;
    return (*saved)->collection_id;
}

AppTask send_collection_task(std::filesystem::path database_path, std::int32_t saved_request_id,
                             std::uint64_t request_id, ResultStamp stamp, std::shared_ptr<const SendStart> start) {
    // Holds its captures by value and is copied into both callbacks, so a database that does not
    // open, a failed read and a failed job all answer with the same start and stamp.
    auto found = [request_id, stamp, start](std::optional<std::int32_t> collection_id) {
        return Message{TabById{request_id, TabMessage{T::SendCollectionFound{start, collection_id, stamp}}}};
    };
    return AppTask::blocking(
        [database_path = std::move(database_path), saved_request_id, found]() -> Message {
            auto db = persistence::open_database(database_path);
            if (!db) return found(std::nullopt);
            return found(saved_request_collection_id(*db, saved_request_id));
        },
        // A job that failed counts as a failed read: no collection.
        [found](std::string) -> Message { return found(std::nullopt); });
}

AppTask pre_request_task(services::PreparedRequest prepared, std::uint64_t request_id, ResultStamp stamp) {
    auto shared = std::make_shared<services::PreparedRequest>(std::move(prepared));
    return AppTask::blocking(
        [shared, request_id, stamp]() -> Message {
            // Moves the request out of the shared box, so the job can run only once. The failure
            // callback needs just the id and the stamp.
            auto out = std::make_shared<const services::PreparedRequest>(services::pre_request_worker(std::move(*shared)));
            return Message{TabById{request_id, TabMessage{T::PreRequestFinished{std::move(out), stamp}}}};
        },
        [request_id, stamp](std::string) -> Message {
            // A failed phase ends the whole send: the tab gets SendFinished with this error in
            // place of PreRequestFinished, and no script lines.
            auto failed = std::make_shared<const ResponseResult>(
                unexpected(AppError::runtime(std::string(services::kPreRequestWorkerStopped))));
            return Message{TabById{request_id, TabMessage{T::SendFinished{{}, std::move(failed), {}, stamp}}}};
        });
}

AppTask send_with_post_script_task(SendJob job) {
    auto shared = std::make_shared<SendJob>(std::move(job));
    return AppTask::perform([shared]() -> asio::awaitable<Message> {
        const SendJob& j = *shared;
        const services::PreparedRequest& p = j.prepared;
        // Nothing is moved out of the job here, because its scripts, variables, script output and
        // secrets are still needed after the wait.
        auto sent = co_await services::send_prepared_request(p.request, p.pre_request_delay_ms, p.secret_values, j.route);
        if (!sent) co_return send_finished_message(j, std::move(sent));
        auto work = co_await services::run_post_response_phase(*j.pool, p.scripts, *sent, p.variables);
        protocols::ScriptOutput output = p.script_output;
        // Starts with the secrets known before the send; those the script phase ends with are
        // appended. With {a} before and {a, b} after, the list is a, a, b: duplicates stay.
        std::vector<std::string> secrets = p.secret_values;
        if (work) {
            secrets.insert(secrets.end(), work->variables.secret_values.begin(), work->variables.secret_values.end());
            protocols::merge_script_output(output, work->result, secrets, false);
        } else {
            // A script phase that stopped does not cost the response: the stop is merged into the
            // output as an error, and the response is still delivered.
            AppResult<protocols::ScriptPhaseResult> stopped =
                unexpected(AppError::runtime(std::string(services::kPostResponseWorkerStopped)));
            protocols::merge_script_output(output, stopped, secrets, false);
        }
        co_return send_finished_message(j, std::move(sent), protocols::post_script_lines(output));
    });
}

AbortHandle spawn_streamed_send(const asio::any_io_executor& executor, SendJob job,
                                http_client::ResponseStreamSender sender) {
    auto abort = std::make_shared<toolkit::detail::AbortState>();
    auto strand = asio::make_strand(executor);
    auto signal = std::make_shared<asio::cancellation_signal>();
    // A cancellation_signal is not thread-safe, and an abort may come from another thread. Posting
    // the emit to the strand keeps it from running at the same time as the coroutine. Terminal is
    // the cancellation type a spawned coroutine accepts by default.
    abort->add([strand, signal] { asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); }); });
    // The completion handler ignores the outcome, but its capture keeps the signal, and with it
    // the bound slot, alive until the coroutine has ended.
    asio::co_spawn(strand, send_and_stream_result(std::move(job), std::move(sender)),
                   asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
    return AbortHandle(abort);
}

AppTask prepare_response_task(std::vector<std::string> lines, std::uint64_t request_id, ResultStamp stamp,
                              models::HttpResponse response, std::optional<std::string> request_json,
                              std::vector<std::string> secrets, bool with_history) {
    auto input = std::make_shared<models::HttpResponse>(std::move(response));
    return AppTask::blocking(
        [input, lines, request_id, stamp, secrets, request_json, with_history]() -> Message {
            // Both branches consume the boxed response, so the job can run only once. Without
            // with_history, the history texts are left for history_texts_of to make later.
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
    // A non-empty history_response_json is the sign that the texts were already made along with
    // the response; they are then copied instead of being built again.
    if (!prepared.history_response_json.empty())
        return {prepared.history_url, prepared.history_response_json, prepared.history_request_json};
    return services::prepare_history_texts(secrets, prepared.response, request_json);
}

AppTask write_history_task(services::HistoryWriteInput input, std::shared_ptr<const services::PreparedResponse> prepared,
                           std::vector<std::string> secrets, std::optional<std::string> request_json) {
    return AppTask::blocking(
        [input = std::move(input), prepared = std::move(prepared), secrets = std::move(secrets),
         request_json = std::move(request_json)]() mutable -> Message {
            // Made inside the job, so the work stays off the caller's thread, and before the input
            // is moved into the writer. The texts replace whatever URL, request and response the
            // caller left in the row.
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

}  // namespace corvane_client::ui::handlers::http_request
