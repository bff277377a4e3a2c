/*
 * Keeps the environments page's edits in memory, away from the saved list.
 * accepts_environment_message tells whether a message may go through, and update_environments_view
 * hands it to the EditorUpdate overload for its type. Selecting copies an environment out of the
 * list and spreads its variables into rows; edits stay in that copy and those rows, and saving
 * folds the rows back into the copy. The list itself changes through apply_loaded_environments, so
 * an edit shows there after a reload.
 */
#include "ui/app/environment_editor.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_COPY_MEMBERS(EnvironmentMessage);

namespace {

using Msg = EnvironmentMessage;

bool is_secret(const persistence::Environment& env, const std::string& name) {
    return std::find(env.secret_keys.begin(), env.secret_keys.end(), name) != env.secret_keys.end();
}

// Takes the row's id from next_id and moves the counter on, so ids stay distinct until a new
// selection resets both rows and counter.
void append_row(models::KeyValueEditor& rows, std::string key, std::string value, bool secret) {
    rows.rows.push_back(models::KeyValueEditorRow{std::move(key), std::move(value), rows.next_id++, secret});
}

struct EditorUpdate {
    EnvironmentEditorState& e;

    void operator()(const Msg::SelectEnvironment& m) const {
        e.selected.reset();
        for (const auto& env : e.environments) {
            if (env.id == m.id) {
                e.selected = env;
                break;
            }
        }
        e.delete_pending = false;
        e.variable_rows.rows.clear();
        e.variable_rows.next_id = 0;
        // An id that is not in the list ends here with nothing selected and no rows.
        if (!e.selected) return;
        for (const auto& [name, value] : e.selected->variables)
            append_row(e.variable_rows, name, value, is_secret(*e.selected, name));
    }
    void operator()(const Msg::NameChanged& m) const {
        if (e.selected) e.selected->name = m.text;
    }
    void operator()(const Msg::DefaultEndpointChanged& m) const {
        if (e.selected) e.selected->default_endpoint = m.text;
    }
    void operator()(const Msg::NewEnvironmentNameChanged& m) const { e.new_environment_name = m.text; }
    void operator()(const Msg::Variables& m) const { models::update_kv_editor(e.variable_rows, m.message); }
    void operator()(const Msg::DotenvLoaded& m) const {
        // A key repeated in the pairs finds the row its first pair made, so the last value wins.
        // With rows A=1 (secret) and A=2, a pair A=9 changes the first row to 9, still secret, and
        // leaves the second at 2.
        for (const auto& [name, value] : m.pairs) {
            auto& rows = e.variable_rows.rows;
            auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.key == name; });
            if (it != rows.end()) it->value = value;
            else append_row(e.variable_rows, name, value, false);
        }
    }
    void operator()(const Msg::SaveEnvironment&) const {
        if (!e.selected) return;
        e.selected->variables.clear();
        e.selected->secret_keys.clear();
        for (const auto& row : e.variable_rows.rows) {
            e.selected->variables.emplace_back(row.key, row.value);
            // Secrecy is kept by name, not by row: of two rows named T with one secret, is_secret
            // answers true for both from then on.
            if (row.secret && !row.key.empty()) e.selected->secret_keys.push_back(row.key);
        }
    }
    void operator()(const Msg::RequestDelete& m) const {
        e.delete_pending = true;
        // CancelDelete leaves this id behind, so it means something only while delete_pending is
        // true.
        e.delete_pending_id = m.id;
    }
    void operator()(const Msg::CancelDelete&) const { e.delete_pending = false; }
    // Create, confirm delete, the dotenv dialogs and Close: the handler's.
    template <class Other>
    void operator()(const Other&) const {}
};

}  // namespace

EnvironmentEditorState new_environment_editor(std::vector<persistence::Environment> environments) {
    EnvironmentEditorState editor;
    editor.environments = std::move(environments);
    editor.variable_rows = models::new_kv_editor(kAddVariableLabel);
    return editor;
}

bool accepts_environment_message(const EnvironmentEditorState& editor, const EnvironmentMessage& message) {
    const auto* confirm = std::get_if<Msg::ConfirmDelete>(&message.value);
    if (editor.running && (confirm || std::holds_alternative<Msg::CreateEnvironment>(message.value) ||
                           std::holds_alternative<Msg::SaveEnvironment>(message.value)))
        return false;
    // With deletion of 3 pending, a ConfirmDelete for 4 is refused, as is one for 3 after a
    // cancel.
    return !confirm || (editor.delete_pending && editor.delete_pending_id == confirm->id);
}

void update_environments_view(EnvironmentEditorState& editor, const EnvironmentMessage& message) {
    std::visit(EditorUpdate{editor}, message.value);
}

void apply_loaded_environments(std::optional<persistence::Environment>& active, EnvironmentEditorState& editor,
                               std::vector<persistence::Environment>& environments,
                               std::vector<persistence::Environment> loaded) {
    if (active) {
        auto it = std::find_if(loaded.begin(), loaded.end(), [&](const auto& env) { return env.id == active->id; });
        if (it != loaded.end()) active = *it;
        else active.reset();
    }
    // Copied first and moved second, since loaded cannot be relied on after the move. The selected
    // copy is not touched, so unsaved edits survive the reload.
    editor.environments = loaded;
    environments = std::move(loaded);
}

std::optional<std::string> environment_name_to_create(const EnvironmentEditorState& editor) {
    const auto trimmed = text::trim(editor.new_environment_name);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool can_save_environment(const EnvironmentEditorState& editor) {
    return editor.selected && !text::is_blank(editor.selected->name);
}

bool delete_confirmation_shown(const EnvironmentEditorState& editor) {
    // The ids are compared so that a pending deletion of one environment does not show under
    // another.
    return editor.selected && editor.delete_pending && editor.delete_pending_id == editor.selected->id;
}

std::pair<std::string, std::string> environment_empty_state(const EnvironmentEditorState& editor) {
    if (!editor.environments.empty())
        return {"No environment selected", "Choose a saved environment to edit its endpoint and variables."};
    return {"No environments yet", "Create an environment to reuse variables across requests."};
}

}  // namespace corvane_client::ui::app
