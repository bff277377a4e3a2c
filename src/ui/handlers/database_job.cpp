/*
 * Gives a handler's database work a connection and turns its end into one message. With a database
 * path, a blocking job opens a second connection for the work; a failed open and a failed job both
 * go to the stopped callback. The start-up credential pass takes the same way and ends in Noop
 * even when it fails.
 */
#include "ui/handlers/database_job.hpp"

#include <utility>

#include "services/credential_journal.hpp"

namespace corvane_client::ui::handlers {

AppTask database_job(const AppState& state, std::function<Message(const persistence::Database&)> work,
                     std::function<Message(AppError)> stopped) {
    // Here the work has already run when database_job returns.
    if (!state.db_path) return AppTask::done(work(state.db));
    return AppTask::blocking(
        [path = *state.db_path, work = std::move(work), stopped]() -> Message {
            auto db = persistence::open_database(path);
            if (!db) return stopped(std::move(db).error());
            return work(*db);
        },
        [stopped](std::string what) { return stopped(AppError::runtime(std::move(what))); });
}

AppTask finish_left_over_credential_work(const AppState& state) {
    // An in-memory database is new: nothing can be left in it.
    if (!state.db_path) return AppTask::none();
    return database_job(
        state,
        [secrets = state.secrets](const persistence::Database& db) {
            services::finish_left_over_credential_work(db, *secrets);
            return Message{Noop{}};
        },
        [](AppError) { return Message{Noop{}}; });
}

}  // namespace corvane_client::ui::handlers
