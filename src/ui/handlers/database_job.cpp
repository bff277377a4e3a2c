#include "ui/handlers/database_job.hpp"

#include <utility>

namespace corvane_client::ui::handlers {

AppTask database_job(const AppState& state, std::function<Message(const persistence::Database&)> work,
                     std::function<Message(AppError)> stopped) {
    if (!state.db_path) return AppTask::done(work(state.db));
    return AppTask::blocking(
        [path = *state.db_path, work = std::move(work), stopped]() -> Message {
            auto db = persistence::open_database(path);
            if (!db) return stopped(std::move(db).error());
            return work(*db);
        },
        [stopped](std::string what) { return stopped(AppError::runtime(std::move(what))); });
}

}  // namespace corvane_client::ui::handlers
