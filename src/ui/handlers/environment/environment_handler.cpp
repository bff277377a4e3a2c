// The environment handler: creating, saving and deleting environments
// (secret values in the credential store), the dotenv file dialogs and the
// dotenv export text. Every message first goes to the page's editor. The
// changes run in the background and end in `Stored`; the page says what
// runs and takes no other change meanwhile.
#include <functional>

#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "persistence/database_environments.hpp"
#include "services/collection_ops.hpp"
#include "services/dotenv.hpp"
#include "services/environment_service.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/save_target.hpp"

namespace corvane_client::ui::handlers {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;

namespace {

using EM = EnvironmentMessage;
using Change = EM::Change;

// Goes straight to the editor's update, without the accepts_environment_message check that
// messages pass in handle_environment_message.
void select_in_editor(AppState& state, std::int32_t id) {
    app::update_environments_view(state.environment_editor, EnvironmentMessage{EM::SelectEnvironment{id}});
}

// Delete leaves the switch and uses the return after it, so the function has a value to give on
// every path.
std::string_view failure_prefix(Change change) {
    switch (change) {
        case Change::Create: return "Could not create environment: ";
        case Change::Save: return "Could not save environment: ";
        case Change::Delete: break;
    }
    return "Could not delete environment: ";
}

// The change runs in the background on a connection of its own (the
// credential store may take its time over every secret value): `change`
// stores it and gives the environment's id, then the list is read back with
// its secret values; the end is `Stored`.
AppTask store_in_background(AppState& state, Change what, std::string label,
                            std::function<AppResult<std::int32_t>(const persistence::Database&, services::SecretStore&)> change) {
    // Set before the job is made and reset in environment_stored, so it covers the whole time the
    // change is under way.
    state.environment_editor.running = std::move(label);
    // Shared by the work and the stopped callback, so every end of the job is a Stored message and
    // the running label gets reset.
    auto stored = [what](std::int32_t id, std::optional<std::string> failure,
                         std::shared_ptr<const std::vector<persistence::Environment>> loaded) {
        return Message{Environment{EM{EM::Stored{what, id, std::move(failure), std::move(loaded)}}}};
    };
    return database_job(
        state,
        [secrets = state.secrets, change = std::move(change), stored](const persistence::Database& db) {
            auto id = change(db, *secrets);
            // The 0 stands in for an id that does not exist. It is not looked at, because
            // environment_stored returns on a failure before it selects anything.
            if (!id) return stored(0, id.error().to_string(), nullptr);
            // Read after the change and on the same connection, so the list already holds it.
            auto loaded = services::load_environments(db, *secrets);
            if (!loaded) return stored(*id, loaded.error().to_string(), nullptr);
            return stored(*id, std::nullopt,
                          std::make_shared<const std::vector<persistence::Environment>>(std::move(*loaded)));
        },
        [stored](AppError why) { return stored(0, why.to_string(), nullptr); });
}

// The editor decides whether there is a name to create; without one no job starts and the page
// shows nothing running.
AppTask create_environment(AppState& state) {
    auto name = app::environment_name_to_create(state.environment_editor);
    if (!name) return AppTask::none();
    return store_in_background(state, Change::Create, "Creating environment...",
                               [name = std::move(*name)](const persistence::Database& db, services::SecretStore&) {
                                   return services::create_environment(db, name);
                               });
}

// With no environment selected there is nothing to save and no job starts.
AppTask save_environment(AppState& state) {
    const auto& selected = state.environment_editor.selected;
    if (!selected) return AppTask::none();
    // The job holds a copy of the selected environment, so it stores the values as they were when
    // the save was asked for.
    return store_in_background(state, Change::Save, "Saving environment...",
                               [edited = *selected](const persistence::Database& db,
                                                    services::SecretStore& store) -> AppResult<std::int32_t> {
                                   // The service reports only success or an error, while
                                   // store_in_background wants the id, so the id of the edited
                                   // copy is given back on success.
                                   if (auto saved = services::save_environment(db, store, edited); !saved)
                                       return unexpected(saved.error());
                                   return edited.id;
                               });
}

// Gives the deleted id back on success, which keeps the result in the form the other changes use;
// the list read afterwards no longer has that environment.
AppTask delete_environment(AppState& state, std::int32_t id) {
    return store_in_background(
        state, Change::Delete, "Deleting environment...",
        [id](const persistence::Database& db, services::SecretStore& store) -> AppResult<std::int32_t> {
            if (auto deleted = services::delete_environment(db, store, id); !deleted) return unexpected(deleted.error());
            return id;
        });
}

// The change is stored: the list as read back, the editor on the changed
// environment (none after a delete), and the toast; or the error toast,
// the editor keeping what was typed.
void environment_stored(AppState& state, EM::Stored& m) {
    // First, so that the page takes changes again after a failure too.
    state.environment_editor.running.reset();
    if (m.failure || !m.loaded) {
        // The fallback to an empty text covers a message that has neither a list nor a reason; the
        // prefix alone is shown then.
        notify_error(state.notifications, std::string(failure_prefix(m.change)) + m.failure.value_or(""));
        return;
    }
    // The list has to be in place before the selection below: a newly created environment, say id
    // 12, can be found by the editor only once the list holds it.
    app::apply_loaded_environments(state.selected_environment, state.environment_editor, state.environments, *m.loaded);
    // Cleared on success only, so a failed create leaves the typed name for another try.
    if (m.change == Change::Create) state.environment_editor.new_environment_name.clear();
    select_in_editor(state, m.id);
    switch (m.change) {
        case Change::Create: notify_success(state.notifications, "Environment created"); break;
        case Change::Save: notify_success(state.notifications, "Environment saved"); break;
        case Change::Delete: notify_success(state.notifications, "Environment deleted"); break;
    }
}

}  // namespace

// Ends in EnvFileLoaded in every case. A cancelled dialog and a file that cannot be read both give
// no pairs; the second also leaves a warning in the log.
AppTask pick_env_import_file_task() {
    return AppTask::on_platform([](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;  // named: g++ 12 destroys a temporary in co_await twice
        auto path = co_await platform.pick_open_file(std::move(options));
        std::optional<std::vector<std::pair<std::string, std::string>>> pairs;
        if (path) {
            auto read = services::read_dotenv_file(*path);
            if (read) pairs = std::move(*read);
            else LOG_WARN("{}", read.error().to_string());
        }
        co_return Message{EnvFileLoaded{std::move(pairs)}};
    });
}

// The text is finished before the dialog opens, so the file gets the environment as it was when
// the export was asked for, however long the dialog stays open.
AppTask pick_env_export_file_task(std::string name, std::string text, std::optional<std::filesystem::path> database) {
    return AppTask::on_platform([name = std::move(name), text = std::move(text),
                                 database = std::move(database)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = FileFilter{"Env file", {"env"}};
        options.default_name = services::dotenv_file_name(name);
        // The database's path goes along so that the choice of target can be checked against it; a
        // target that is turned down comes back as a refusal.
        auto target = co_await pick_save_target(platform, std::move(options), database);
        // A refusal ends the task with its own message before anything is written.
        if (target.refusal) co_return Message{FileWriteRefused{std::move(*target.refusal)}};
        // Holds the text only after a successful write. A cancelled dialog or a failed write sends
        // EnvFileExported without it.
        std::optional<std::string> written;
        if (const auto& path = target.path) {
            if (auto r = services::write_dotenv_file(*path, text)) written = text;
            else LOG_WARN("{}", r.error().to_string());
        }
        co_return Message{EnvFileExported{std::move(written)}};
    });
}

// A message passes three steps: the check whether the editor takes it now, the editor's own
// update, then the work below that needs the database, a dialog or another page.
AppTask handle_environment_message(AppState& state, EnvironmentMessage message) {
    auto& editor = state.environment_editor;
    // A message turned down here has no effect at all, neither on the editor nor as a task.
    if (!app::accepts_environment_message(editor, message)) return AppTask::none();
    // Has to precede the visit, because the functions called there read the editor's name and
    // selection as this update leaves them.
    app::update_environments_view(editor, message);
    // The last, generic handler catches the messages that concern the editor alone: the update
    // above has dealt with them and no task follows.
    return std::visit(Overloaded{
                          [&](EM::CreateEnvironment&) { return create_environment(state); },
                          [&](EM::SaveEnvironment&) { return save_environment(state); },
                          [&](EM::ConfirmDelete& m) { return delete_environment(state, m.id); },
                          [&](EM::Stored& m) {
                              environment_stored(state, m);
                              return AppTask::none();
                          },
                          [&](EM::LoadDotenv&) { return pick_env_import_file_task(); },
                          [&](EM::ExportDotenv&) {
                              // The selection is optional, and both the text and the file name are
                              // made from it.
                              if (!editor.selected) return AppTask::none();
                              auto text = services::environment_dotenv_text(*editor.selected);
                              // If the text cannot be made, the user is told at once and no file
                              // dialog opens.
                              if (!text) {
                                  notify_error(state.notifications,
                                               "Could not export environment: " + text.error().to_string());
                                  return AppTask::none();
                              }
                              return pick_env_export_file_task(editor.selected->name, std::move(*text), state.db_path);
                          },
                          [&](EM::Close&) {
                              state.page = Page::Workspace;
                              return AppTask::none();
                          },
                          [](auto&) { return AppTask::none(); },
                      },
                      message.value);
}

}  // namespace corvane_client::ui::handlers
