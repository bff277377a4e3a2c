/*
 * Runs the saved requests of a collection one after another and keeps the state that is shown of
 * the run. One half applies messages to a slot and answers with a task for the caller; the other
 * is a coroutine that sends a message after each request and one at the end. A run id ties them
 * together, so that messages of an outdated run are dropped, and a locked settings cell carries
 * changes of delay and stop choice into a run already going. Variables, cookies, clients and known
 * secrets pass from one request to the next, so the order of requests matters.
 */
#include "services/collection_runner.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/helpers.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "models/assembly.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "services/request_execution.hpp"

namespace corvane_client::services {

CORVANE_DEFINE_VALUE_COPY_MEMBERS(CollectionRunnerMessage);

namespace asio = boost::asio;

namespace {

using Msg = CollectionRunnerMessage;

// Visitor with one overload for each kind of message. It only holds references to the slot and the
// id counter, so it must not outlive the call that made it.
struct SlotUpdate {
    CollectionRunnerSlot& slot;
    std::uint64_t& next_request_id;

    RunnerUpdate operator()(const Msg::Start& m) const {
        CollectionRunState state;
        state.collection_name = m.collection_name;
        state.requests = m.requests;
        state.total = m.requests.size();
        state.collection_id = m.collection_id;
        state.preparing = true;
        // Each run gets a new cell, filled from the new state so that both start with the same
        // values; later changes do not reach a run that still holds the old one. It has to be made
        // before state is moved away.
        slot.settings = std::make_shared<RunSettingsCell>(RunSettings{state.delay_text, state.stop_on_failure});
        slot.state = std::move(state);
        slot.visible = true;
        // With the counter at 7 this run gets 7 and the next one 8, so messages still on their way
        // from an earlier run no longer match.
        const std::uint64_t run_id = next_request_id++;
        slot.active_run_id = run_id;
        // Start, Stop and Close all answer with Abort; the id given here is what sets a new run
        // apart from a plain end.
        return {RunnerUpdate::Task::Abort, run_id};
    }
    RunnerUpdate operator()(const Msg::Result& m) const {
        // An empty active_run_id is unequal to any id, so results arriving after Stop or Close are
        // dropped as well.
        if (slot.active_run_id != m.run_id || !slot.state) return {};
        auto& s = *slot.state;
        // The conditional yields the counter itself, so exactly one of the two goes up for each
        // result.
        ++(m.result.passed ? s.passed : s.failed);
        s.results.push_back(m.result);
        ++s.current_index;
        return {};
    }
    RunnerUpdate operator()(const Msg::Finished& m) const {
        // An outdated end must not clear the id of the run that replaced it, nor ask for its
        // release.
        if (slot.active_run_id != m.run_id) return {};
        slot.active_run_id.reset();
        if (slot.state) slot.state->running = false;
        return {RunnerUpdate::Task::Release, std::nullopt};
    }
    // No run id is checked, so the choice can be changed whenever there is a state. The state is
    // what is shown; the cell is what the running task reads.
    RunnerUpdate operator()(const Msg::SetStopOnFailure& m) const {
        if (!slot.state) return {};
        slot.state->stop_on_failure = m.on;
        if (slot.settings) slot.settings->set_stop_on_failure(m.on);
        return {};
    }
    RunnerUpdate operator()(const Msg::SetDelay& m) const {
        if (!slot.state) return {};
        slot.state->delay_text = m.text;
        if (slot.settings) slot.settings->set_delay_text(m.text);
        return {};
    }
    // Keeps the state, so the results so far stay on view. With the id cleared, the Finished
    // message of this run will be ignored, which is why running is set to false here.
    RunnerUpdate operator()(const Msg::Stop&) const {
        slot.active_run_id.reset();
        if (slot.state) {
            slot.state->running = false;
            slot.state->stopped = true;
            slot.state->preparing = false;
        }
        return {RunnerUpdate::Task::Abort, std::nullopt};
    }
    RunnerUpdate operator()(const Msg::Prepared& m) const {
        if (slot.active_run_id != m.run_id || !slot.state) return {};
        slot.state->preparing = false;
        return {};
    }
    // Unlike Stop, this also drops the results and the slot's share of the settings; a task that
    // was given the cell still holds its own.
    RunnerUpdate operator()(const Msg::Close&) const {
        slot.active_run_id.reset();
        slot.visible = false;
        slot.state.reset();
        slot.settings.reset();
        return {RunnerUpdate::Task::Abort, std::nullopt};
    }
};

// The outcome of one request of the run.
struct Outcome {
    // Empty when no answer came. Both fields are set when an answer arrived but the work after it
    // failed.
    std::optional<std::uint16_t> status;
    std::optional<std::string> error;
};

// The error texts are scrubbed of every secret of the run so far (`secrets`,
// to which the request's own are added): a request's answer may carry those
// of the requests before it.
asio::awaitable<Outcome> run_one(BlockingPool& pool, const persistence::CollectionRequest& saved,
                                 const PreparedRunRequest& prepared, models::VariableContext& variables,
                                 http_client::ClientCache& clients, const cookie::SharedJar& jar,
                                 std::uint64_t max_body_size, RunSecrets& secrets) {
    // The list is read at the time of the call, so secrets added further down are covered too.
    const auto scrubbed = [&](const std::string& text) {
        return std::optional<std::string>(redact::scrub_secret_values(text, secrets.values()));
    };
    // A request that could not be prepared is reported here, in its turn, and not before the run.
    if (!prepared) co_return Outcome{std::nullopt, scrubbed(prepared.error())};
    if (auto lost = refuse_lost_secret_variable(prepared->draft, variables, saved.name))
        co_return Outcome{std::nullopt, scrubbed(lost->to_string())};
    auto assembled = models::assemble_http_request(prepared->draft, variables, true);
    if (!assembled) co_return Outcome{std::nullopt, scrubbed(assembled.error().to_string())};
    // Must come before the request is moved into execute_request, and before it is sent, so that
    // the error of a failed send is scrubbed of its secrets too.
    secrets.add(collect_request_secrets(*assembled, {}));
    auto executed = co_await execute_request(pool, std::move(*assembled), prepared->scripts, variables, clients, jar,
                                             max_body_size);
    if (!executed) co_return Outcome{std::nullopt, scrubbed(executed.error().to_string())};
    // Values that became known during the execution have to be listed before the failure text
    // below is scrubbed.
    secrets.add(executed->secret_values);
    if (!executed->post_response_failure) co_return Outcome{executed->response.status, std::nullopt};
    co_return Outcome{executed->response.status, scrubbed(*executed->post_response_failure)};
}

}  // namespace

// Both values are copied under one lock, so the caller works with a copy that later changes do not
// touch.
RunSettings RunSettingsCell::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void RunSettingsCell::set_delay_text(std::string text) {
    std::lock_guard lock(mutex_);
    value_.delay_text = std::move(text);
}

void RunSettingsCell::set_stop_on_failure(bool on) {
    std::lock_guard lock(mutex_);
    value_.stop_on_failure = on;
}

RunnerUpdate update_collection_runner(CollectionRunnerSlot& slot, const CollectionRunnerMessage& message,
                                      std::uint64_t& next_request_id) {
    return std::visit(SlotUpdate{slot, next_request_id}, message.value);
}

// Gives one entry per request in the same order. A failure is kept as text in its place, so that
// prepared[i] still belongs to requests[i].
std::vector<PreparedRunRequest> prepare_run_requests(SecretStore& store,
                                                     const std::vector<persistence::CollectionRequest>& requests,
                                                     const models::RequestConfig& global) {
    std::vector<PreparedRunRequest> prepared;
    prepared.reserve(requests.size());
    // The credentials of the whole run are asked for together.
    SecretSnapshot snapshot(store);
    snapshot.prefetch(saved_requests_secret_accounts(requests));
    for (const auto& request : requests) {
        auto drafted = saved_request_to_draft(snapshot, request, global, MissingSecret::Fail);
        if (drafted) prepared.emplace_back(std::move(*drafted));
        else prepared.emplace_back(unexpected(drafted.error().to_string()));
    }
    return prepared;
}

// A collection id that is not in the list passes a null collection on, and a missing environment
// is passed on as null too.
models::VariableContext run_variable_context(const std::vector<persistence::Collection>& collections,
                                             std::int32_t collection_id,
                                             const std::optional<persistence::Environment>& active_environment) {
    auto it = std::find_if(collections.begin(), collections.end(),
                           [&](const persistence::Collection& c) { return c.id == collection_id; });
    return models::build_variable_context(it == collections.end() ? nullptr : &*it,
                                          active_environment ? &*active_environment : nullptr);
}

// Milliseconds; text that does not parse as a number means no delay.
std::uint64_t parse_run_delay(std::string_view text) {
    return text::parse_unsigned_text(text, std::numeric_limits<std::uint64_t>::max()).value_or(0);
}

// A 204 passes and a 304 does not; a 200 with an error, such as a failed step after the answer,
// counts as failed too.
bool run_result_passed(const std::optional<std::uint16_t>& status, const std::optional<std::string>& error) {
    return status && *status >= 200 && *status <= 299 && !error;
}

// The lists, variables and settings are taken by value because the coroutine may go on after its
// caller's own are gone. The pool is a reference and must outlive the run.
asio::awaitable<void> run_collection_task(BlockingPool& pool, std::vector<persistence::CollectionRequest> requests,
                                          std::vector<PreparedRunRequest> prepared,
                                          models::VariableContext variables, SharedRunSettings settings,
                                          RunMessageSink sink, std::uint64_t max_body_size, std::uint64_t run_id) {
    // The clients and the cookie jar live as long as the run, so a cookie set by one request is
    // there for those after it.
    http_client::ClientCache clients;
    const auto jar = cookie::make_shared_jar();
    if (!settings) settings = std::make_shared<RunSettingsCell>();
    // The smaller size keeps both lookups by i within range if the lists differ in length.
    const std::size_t count = std::min(requests.size(), prepared.size());
    RunSecrets secrets(variables.secret_values);

    for (std::size_t i = 0; i < count; ++i) {
        const auto& saved = requests[i];
        const auto started = std::chrono::steady_clock::now();
        Outcome outcome = co_await run_one(pool, saved, prepared[i], variables, clients, jar, max_body_size, secrets);

        CollectionRunResult result;
        result.name = saved.name;
        result.method = saved.method;
        // Taken from the saved URL, not the assembled one, so variables are shown as placeholders
        // and not by value.
        result.url = redact::redact_url(saved.url, false);
        result.request_id = saved.id;
        result.status = outcome.status;
        result.error = std::move(outcome.error);
        result.passed = run_result_passed(result.status, result.error);
        result.duration_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        // Copied now because result is moved into the message on the next line.
        const bool passed = result.passed;

        Msg message{Msg::Result{std::move(result), run_id}};
        // A sink that answers false ends the loop, so no further request is sent.
        if (!co_await sink(std::move(message))) break;
        // Read anew after each request, so a change made during the run counts from here on. A
        // wait that has begun keeps its length.
        const RunSettings now = settings->get();
        if (now.stop_on_failure && !passed) break;
        const std::uint64_t delay_ms = parse_run_delay(now.delay_text);
        // No wait after the last request: with three requests, i is 2 and 3 < 3 is false.
        if (delay_ms > 0 && i + 1 < count) {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            timer.expires_after(capped_wait(delay_ms));
            // as_tuple hands back the timer's error as a value instead of throwing it.
            auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)ec;
        }
    }
    // Leaving the loop early leads here too, so the slot can end its running state after a failure
    // that stops the run.
    Msg finished{Msg::Finished{run_id}};
    co_await sink(std::move(finished));
}

RunLineStatus run_line_status(const CollectionRunState& state, std::size_t index) {
    if (index < state.results.size()) return state.results[index].passed ? RunLineStatus::Passed : RunLineStatus::Failed;
    if (index == state.current_index && state.running) return RunLineStatus::Running;
    if (state.stopped) return RunLineStatus::Skipped;
    return RunLineStatus::Pending;
}

// Pending leaves the switch and shares the last return with any value outside the enum.
std::string_view run_line_label(RunLineStatus status) {
    switch (status) {
        case RunLineStatus::Passed: return "Pass";
        case RunLineStatus::Failed: return "Fail";
        case RunLineStatus::Running: return "...";
        case RunLineStatus::Skipped: return "Skip";
        case RunLineStatus::Pending: break;
    }
    return "---";
}

std::string_view run_line_icon(RunLineStatus status) {
    switch (status) {
        case RunLineStatus::Passed: return "circle-check";
        case RunLineStatus::Failed: return "circle-x";
        case RunLineStatus::Running: return "loader";
        case RunLineStatus::Skipped: return "ban";
        case RunLineStatus::Pending: break;
    }
    return "circle";
}

std::string run_result_status_text(const CollectionRunResult& result) {
    return result.status ? std::to_string(*result.status) : std::string("ERR");
}

// An empty run gives 0 instead of dividing by zero; three results of four give 0.75.
double run_progress(const CollectionRunState& state) {
    if (state.total == 0) return 0.0;
    return std::min(1.0, static_cast<double>(state.results.size()) / static_cast<double>(state.total));
}

std::string run_progress_text(const CollectionRunState& state) {
    return std::to_string(state.results.size()) + "/" + std::to_string(state.total);
}

// Empty while the run is going. The total counts the requests and not the results, so a run of
// five stopped after two can read "Total: 5  Passed: 1  Failed: 1".
std::string run_summary_text(const CollectionRunState& state) {
    if (state.running) return {};
    return "Total: " + std::to_string(state.total) + "  Passed: " + std::to_string(state.passed) +
           "  Failed: " + std::to_string(state.failed);
}

}  // namespace corvane_client::services
