// The collection runner's handler: Start prepares every request (drafts,
// secrets from the credential store) in a job on the blocking pool while
// the panel says so; once `Prepared` comes back for the active run, the run
// takes the variables of the collection and the active environment and is
// handed to the runner subscription. A Stop, Close or new Start meanwhile
// leaves the preparation without a run to start. Results and the end of a
// run are accepted only from the active run; Stop and Close end it.
#include "services/collection_runner.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::handlers {

namespace {

using RM = CollectionRunnerMessage;

AppTask prepare_run(AppState& state, std::uint64_t run_id, const std::vector<persistence::CollectionRequest>& requests) {
    return AppTask::blocking(
        [secrets = state.secrets, requests, global = state.global_config.request_config, run_id,
         proxy_lost = state.global_proxy_password_lost] {
            auto drafts = services::prepare_run_requests(*secrets, requests, global);
            // One on the global settings, whose proxy password the store
            // lost, fails as on the command line.
            for (std::size_t i = 0; i < drafts.size(); ++i)
                if (drafts[i] && !drafts[i]->own_network_settings &&
                    services::proxy_password_lost(drafts[i]->draft.config, proxy_lost))
                    drafts[i] = services::PreparedRunRequest(unexpected(
                        services::missing_credential_error("global proxy password", requests[i].name).to_string()));
            auto prepared = std::make_shared<const std::vector<services::PreparedRunRequest>>(std::move(drafts));
            return Message{Runner{RM{RM::Prepared{run_id, std::move(prepared)}}}};
        },
        // A job that failed prepares nothing: every request fails with why.
        [run_id, count = requests.size()](std::string why) {
            auto failed = std::make_shared<const std::vector<services::PreparedRunRequest>>(
                count, services::PreparedRunRequest(unexpected(std::move(why))));
            return Message{Runner{RM{RM::Prepared{run_id, std::move(failed)}}}};
        });
}

void start_prepared_run(AppState& state, const RM::Prepared& m) {
    if (!m.requests || !state.runner.state) return;
    auto job = std::make_shared<CollectionRunJob>();
    job->run_id = m.run_id;
    job->requests = state.runner.state->requests;
    job->prepared = *m.requests;
    job->variables = services::run_variable_context(state.collections_view.collections,
                                                    state.runner.state->collection_id, state.selected_environment);
    job->settings = state.runner.settings;
    job->max_body_size = state.global_config.max_body_size;
    state.runner_job = std::move(job);
}

}  // namespace

AppTask handle_runner_message(AppState& state, CollectionRunnerMessage message) {
    // Whether this is the preparation of the run still wanted.
    const auto* prepared = std::get_if<RM::Prepared>(&message.value);
    const bool wanted = prepared && state.runner.active_run_id == prepared->run_id && !state.runner_job;
    const auto outcome = services::update_collection_runner(state.runner, message, state.next_request_id);
    if (outcome.task != services::RunnerUpdate::Task::Keep) state.runner_job.reset();
    if (wanted) start_prepared_run(state, *prepared);
    const auto* start = std::get_if<RM::Start>(&message.value);
    if (!start || !outcome.start_run_id) return AppTask::none();
    return prepare_run(state, *outcome.start_run_id, start->requests);
}

}  // namespace corvane_client::ui::handlers
