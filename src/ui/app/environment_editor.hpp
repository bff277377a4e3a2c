// The environments page's editor state: the editor's copy of the saved
// environments, the new-environment name, the environment being edited
// (name, default endpoint, variable rows with secret flags) and the delete
// confirmation; the page's message type; and how a message changes the
// editor. Nothing here touches the database, the credential store or files:
// the environment handler does that (see services/environment_service.hpp
// and services/dotenv.hpp) after handing the message to
// `update_environments_view`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/out_of_line.hpp"
#include "models/kv_editor.hpp"
#include "persistence/database_environments.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

inline constexpr const char* kAddVariableLabel = "Add Variable";

struct EnvironmentEditorState {
    std::vector<persistence::Environment> environments;  // the pick list's copy
    std::string new_environment_name;
    models::KeyValueEditor variable_rows;  // key, value, id, secret flag
    // The environment being edited: its name and default endpoint are edited
    // in place, its variables and secret keys replaced from the rows on Save.
    std::optional<persistence::Environment> selected;
    bool delete_pending = false;
    std::int32_t delete_pending_id = 0;
    // What the handler stores in the background ("Saving environment..."):
    // Create, Save and Delete wait until it is done.
    std::optional<std::string> running;
};

// The environments page's message; the variant's order is the tag order.
struct EnvironmentMessage {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct SelectEnvironment { std::int32_t id = 0; };
    struct NameChanged { std::string text; };
    struct DefaultEndpointChanged { std::string text; };
    struct NewEnvironmentNameChanged { std::string text; };
    struct Variables { models::KeyValueEditorMessage message; };
    struct DotenvLoaded { Pairs pairs; };
    struct CreateEnvironment {};
    struct SaveEnvironment {};
    struct RequestDelete { std::int32_t id = 0; };
    struct ConfirmDelete { std::int32_t id = 0; };
    struct CancelDelete {};
    struct LoadDotenv {};
    struct ExportDotenv {};
    struct Close {};
    // The end of a create, save or delete that the handler ran in the
    // background: the environment's id (the new one for a create), the
    // error's display text when it failed, else the environments as stored
    // now, their secret values restored.
    enum class Change : std::uint8_t { Create, Save, Delete };
    struct Stored {
        Change change = Change::Save;
        std::int32_t id = 0;
        std::optional<std::string> failure;
        std::shared_ptr<const std::vector<persistence::Environment>> loaded;
    };
    using Value = std::variant<SelectEnvironment, NameChanged, DefaultEndpointChanged, NewEnvironmentNameChanged,
                               Variables, DotenvLoaded, CreateEnvironment, SaveEnvironment, RequestDelete,
                               ConfirmDelete, CancelDelete, LoadDotenv, ExportDotenv, Close, Stored>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(EnvironmentMessage);
    CORVANE_DECLARE_COPY_MEMBERS(EnvironmentMessage);  // defined in environment_editor.cpp
};

// The editor at start: a copy of the loaded environments, nothing selected,
// no pending delete, and a variables editor with one blank row.
EnvironmentEditorState new_environment_editor(std::vector<persistence::Environment> environments);

// False for a message the handler drops whole: a ConfirmDelete that is not
// for the pending confirmation (or comes with none pending), and a create,
// save or delete while another is being stored.
bool accepts_environment_message(const EnvironmentEditorState& editor, const EnvironmentMessage& message);

// Applies the editor's part of a message. Selecting rebuilds the rows from
// the environment (ids from 0, no blank row); loaded dotenv pairs update the
// first row with the same key (keeping its secret flag) or append a row;
// Save copies the rows into the selected environment (every row's pair;
// secret keys from secret rows with a non-empty key).
void update_environments_view(EnvironmentEditorState& editor, const EnvironmentMessage& message);

// After a reload: the active environment replaced by the loaded one with
// its id (or cleared when that id is gone), the editor's copy and the
// application's list replaced by the loaded list.
void apply_loaded_environments(std::optional<persistence::Environment>& active, EnvironmentEditorState& editor,
                               std::vector<persistence::Environment>& environments,
                               std::vector<persistence::Environment> loaded);

// The trimmed new-environment name, none when it is blank (Create does
// nothing then, and the button is disabled).
std::optional<std::string> environment_name_to_create(const EnvironmentEditorState& editor);
// Whether Save is enabled: an environment is selected and its name is not
// blank.
bool can_save_environment(const EnvironmentEditorState& editor);
// Whether the selected environment shows "Confirm delete" and "Cancel".
bool delete_confirmation_shown(const EnvironmentEditorState& editor);

// The heading and line of the page without a selection: "No environment
// selected" / "Choose a saved environment to edit its endpoint and
// variables." with saved environments, "No environments yet" / "Create an
// environment to reuse variables across requests." without.
std::pair<std::string, std::string> environment_empty_state(const EnvironmentEditorState& editor);

}  // namespace corvane_client::ui::app
