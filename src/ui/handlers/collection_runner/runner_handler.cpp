// The collection runner's handler: Start prepares every request on the main
// thread (drafts, secrets from the credential store, the variables of the
// collection and the active environment) and hands the run to the runner
// subscription; results and the end of a run are accepted only from the
// active run; Stop and Close end it.
#include "services/collection_runner.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::handlers {

AppTask handle_runner_message(AppState& state, CollectionRunnerMessage message) {
    const auto outcome = services::update_collection_runner(state.runner, message, state.next_request_id);
    if (outcome.task != services::RunnerUpdate::Task::Keep) state.runner_job.reset();
    const auto* start = std::get_if<CollectionRunnerMessage::Start>(&message.value);
    if (!start || !outcome.start_run_id) return AppTask::none();
    auto job = std::make_shared<CollectionRunJob>();
    job->run_id = *outcome.start_run_id;
    job->requests = start->requests;
    job->prepared =
        services::prepare_run_requests(*state.secrets, start->requests, state.global_config.request_config);
    job->variables = services::run_variable_context(state.collections_view.collections, start->collection_id,
                                                    state.selected_environment);
    job->settings = state.runner.settings;
    job->max_body_size = state.global_config.max_body_size;
    state.runner_job = std::move(job);
    return AppTask::none();
}

}  // namespace corvane_client::ui::handlers
