// The environment handler: creating, saving and deleting environments
// (secret values in the credential store), the dotenv file dialogs and the
// dotenv export text. Every message first goes to the page's editor.
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "persistence/database_environments.hpp"
#include "services/collection_ops.hpp"
#include "services/dotenv.hpp"
#include "services/environment_service.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/handlers.hpp"

namespace corvane_client::ui::handlers {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;

namespace {

using EM = EnvironmentMessage;

// The stored environments with their secret values restored.
AppResult<std::vector<persistence::Environment>> load_environments(AppState& state) {
    auto list = persistence::list_environments(state.db);
    if (!list) return list;
    for (auto& env : *list) services::restore_environment_secret_variables(*state.secrets, env);
    return list;
}

void select_in_editor(AppState& state, std::int32_t id) {
    app::update_environments_view(state.environment_editor, EnvironmentMessage{EM::SelectEnvironment{id}});
}

// Reloads the list after a change; false (with the notification) on failure.
bool reload_environments(AppState& state, std::string_view failure) {
    auto loaded = load_environments(state);
    if (!loaded) {
        notify_error(state.notifications, std::string(failure) + loaded.error().to_string());
        return false;
    }
    app::apply_loaded_environments(state.selected_environment, state.environment_editor, state.environments,
                                  std::move(*loaded));
    return true;
}

void create_environment(AppState& state) {
    const auto name = app::environment_name_to_create(state.environment_editor);
    if (!name) return;
    constexpr std::string_view kFailure = "Could not create environment: ";
    auto id = services::create_environment(state.db, *name);
    if (!id) {
        notify_error(state.notifications, std::string(kFailure) + id.error().to_string());
        return;
    }
    if (!reload_environments(state, kFailure)) return;
    state.environment_editor.new_environment_name.clear();
    select_in_editor(state, *id);
    notify_success(state.notifications, "Environment created");
}

void save_environment(AppState& state) {
    const auto& selected = state.environment_editor.selected;
    if (!selected) return;
    const persistence::Environment edited = *selected;
    constexpr std::string_view kFailure = "Could not save environment: ";
    if (auto saved = services::save_environment(state.db, *state.secrets, edited); !saved) {
        notify_error(state.notifications, std::string(kFailure) + saved.error().to_string());
        return;
    }
    if (!reload_environments(state, kFailure)) return;
    select_in_editor(state, edited.id);
    notify_success(state.notifications, "Environment saved");
}

void delete_environment(AppState& state, std::int32_t id) {
    constexpr std::string_view kFailure = "Could not delete environment: ";
    if (auto deleted = services::delete_environment(state.db, *state.secrets, id); !deleted) {
        notify_error(state.notifications, std::string(kFailure) + deleted.error().to_string());
        return;
    }
    if (!reload_environments(state, kFailure)) return;
    select_in_editor(state, id);
    notify_success(state.notifications, "Environment deleted");
}

}  // namespace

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

AppTask pick_env_export_file_task(std::string name, std::string text) {
    return AppTask::on_platform([name = std::move(name), text = std::move(text)](Platform& platform)
                                    -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = FileFilter{"Env file", {"env"}};
        options.default_name = services::dotenv_file_name(name);
        auto path = co_await platform.pick_save_file(std::move(options));
        std::optional<std::string> written;
        if (path) {
            if (auto r = services::write_dotenv_file(*path, text)) written = text;
            else LOG_WARN("{}", r.error().to_string());
        }
        co_return Message{EnvFileExported{std::move(written)}};
    });
}

AppTask handle_environment_message(AppState& state, EnvironmentMessage message) {
    auto& editor = state.environment_editor;
    if (!app::accepts_environment_message(editor, message)) return AppTask::none();
    app::update_environments_view(editor, message);
    return std::visit(Overloaded{
                          [&](EM::CreateEnvironment&) {
                              create_environment(state);
                              return AppTask::none();
                          },
                          [&](EM::SaveEnvironment&) {
                              save_environment(state);
                              return AppTask::none();
                          },
                          [&](EM::ConfirmDelete& m) {
                              delete_environment(state, m.id);
                              return AppTask::none();
                          },
                          [&](EM::LoadDotenv&) { return pick_env_import_file_task(); },
                          [&](EM::ExportDotenv&) {
                              if (!editor.selected) return AppTask::none();
                              auto text = services::environment_dotenv_text(*editor.selected);
                              if (!text) {
                                  notify_error(state.notifications,
                                               "Could not export environment: " + text.error().to_string());
                                  return AppTask::none();
                              }
                              return pick_env_export_file_task(editor.selected->name, std::move(*text));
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
