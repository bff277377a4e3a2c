/*
 * Exercises the environment editor's state logic without a window or a database. Selecting an
 * environment builds editable rows from its variables, further messages change those rows, and
 * SaveEnvironment copies them back into the selected environment. Separate functions answer
 * whether a save, a delete or a new name is acceptable, and apply_loaded_environments replaces the
 * lists and the active environment after a load.
 */
#include "ui/app/environment_editor.hpp"

#include <gtest/gtest.h>

namespace corvane_client::ui::app {
namespace {

using Msg = EnvironmentMessage;
using persistence::Environment;

Environment env(std::int32_t id, std::string name, persistence::NamedValues variables,
                std::vector<std::string> secret_keys = {}) {
    Environment e;
    e.id = id;
    e.name = std::move(name);
    e.variables = std::move(variables);
    e.secret_keys = std::move(secret_keys);
    return e;
}

// The row id is part of the text, so a comparison also shows whether a row was kept in place or
// made anew.
std::vector<std::string> rows(const EnvironmentEditorState& editor) {
    std::vector<std::string> out;
    for (const auto& r : editor.variable_rows.rows)
        out.push_back(r.key + "=" + r.value + (r.secret ? " (secret)" : "") + " #" + std::to_string(r.id));
    return out;
}

void apply(EnvironmentEditorState& editor, std::initializer_list<Msg> messages) {
    for (const auto& m : messages) update_environments_view(editor, m);
}

TEST(EnvironmentEditor, SelectingRebuildsRowsAndDotenvMergesIntoThem) {
    auto editor = new_environment_editor({env(1, "Dev", {{"a", "1"}, {"b", "2"}}, {"a"}), env(2, "Empty", {})});
    EXPECT_EQ(rows(editor), (std::vector<std::string>{"= #0"}));  // one blank row at start
    EXPECT_EQ(editor.variable_rows.add_label, "Add Variable");

    apply(editor, {Msg{Msg::SelectEnvironment{1}}});
    EXPECT_EQ(rows(editor), (std::vector<std::string>{"a=1 (secret) #0", "b=2 #1"}));
    // The merge goes by exact key. "a" takes the value 9 but keeps its secret mark and id 0, "b"
    // is left alone, and "c" and "A" are appended with ids 2 and 3, because case counts.
    apply(editor, {Msg{Msg::DotenvLoaded{{{"a", "9"}, {"c", "3"}, {"A", "case"}}}}});
    EXPECT_EQ(rows(editor),
              (std::vector<std::string>{"a=9 (secret) #0", "b=2 #1", "c=3 #2", "A=case #3"}));
    EXPECT_EQ(editor.selected->variables[0].second, "1");  // nothing copied before Save

    apply(editor, {Msg{Msg::SelectEnvironment{2}}});
    EXPECT_TRUE(rows(editor).empty());  // no blank row
    // An unknown id clears the selection instead of leaving the earlier environment open for
    // edits.
    apply(editor, {Msg{Msg::SelectEnvironment{42}}});
    EXPECT_FALSE(editor.selected);
    EXPECT_EQ(environment_empty_state(editor).first, "No environment selected");
    // The text depends on whether there are environments to choose from or none at all.
    EXPECT_EQ(environment_empty_state(new_environment_editor({})).first, "No environments yet");
}

TEST(EnvironmentEditor, SaveCopiesRowsAndOnlyNamedSecretRowsBecomeSecretKeys) {
    auto editor = new_environment_editor({env(1, "Dev", {{"token", "t"}}, {"token"})});
    // The token row has id 0, so the added blank row gets id 1, and that is the one ToggleSecret
    // marks. On save the blank row is kept as a variable, but its empty key stays out of
    // secret_keys. The name keeps its outer spaces, and an empty endpoint is stored as an empty
    // string, not as no value.
    apply(editor, {Msg{Msg::SelectEnvironment{1}}, Msg{Msg::Variables{models::KeyValueEditorMessage::AddRow{}}},
                   Msg{Msg::Variables{models::KeyValueEditorMessage::ToggleSecret{1}}},
                   Msg{Msg::NameChanged{"  Dev 2  "}}, Msg{Msg::DefaultEndpointChanged{""}},
                   Msg{Msg::SaveEnvironment{}}});
    ASSERT_TRUE(editor.selected);
    EXPECT_EQ(editor.selected->variables, (persistence::NamedValues{{"token", "t"}, {"", ""}}));
    EXPECT_EQ(editor.selected->secret_keys, (std::vector<std::string>{"token"}));
    EXPECT_EQ(editor.selected->name, "  Dev 2  ");
    EXPECT_EQ(editor.selected->default_endpoint, std::optional<std::string>(""));
    EXPECT_TRUE(can_save_environment(editor));
    // A name of nothing but white space blocks the save, though spaces around real text do not.
    apply(editor, {Msg{Msg::NameChanged{" \t "}}});
    EXPECT_FALSE(can_save_environment(editor));
}

TEST(EnvironmentEditor, DeleteConfirmationAndCreateName) {
    auto editor = new_environment_editor({env(1, "Dev", {}), env(2, "Prod", {})});
    apply(editor, {Msg{Msg::SelectEnvironment{1}}, Msg{Msg::RequestDelete{1}}});
    EXPECT_TRUE(delete_confirmation_shown(editor));
    // A confirmation counts only for the id whose deletion was requested.
    EXPECT_FALSE(accepts_environment_message(editor, Msg{Msg::ConfirmDelete{2}}));
    EXPECT_TRUE(accepts_environment_message(editor, Msg{Msg::ConfirmDelete{1}}));
    // Selecting another environment drops the request, so a confirmation for 1 that comes late is
    // refused.
    apply(editor, {Msg{Msg::SelectEnvironment{2}}});
    EXPECT_FALSE(editor.delete_pending);
    EXPECT_FALSE(accepts_environment_message(editor, Msg{Msg::ConfirmDelete{1}}));

    EXPECT_FALSE(environment_name_to_create(editor));
    apply(editor, {Msg{Msg::NewEnvironmentNameChanged{"   "}}});
    EXPECT_FALSE(environment_name_to_create(editor));
    // The name to create is trimmed, and a blank one gives no name.
    apply(editor, {Msg{Msg::NewEnvironmentNameChanged{"  Staging "}}});
    EXPECT_EQ(environment_name_to_create(editor), "Staging");
}

TEST(EnvironmentEditor, LoadedListReplacesTheActiveEnvironmentById) {
    auto editor = new_environment_editor({});
    std::vector<Environment> app_list;
    // The active environment is found again by id, not by name: 2 turns from "Old" into "New".
    // Once the loaded list has no id 2, the active environment is cleared.
    std::optional<Environment> active = env(2, "Old", {});
    apply_loaded_environments(active, editor, app_list, {env(1, "A", {}), env(2, "New", {{"k", "v"}})});
    ASSERT_TRUE(active);
    EXPECT_EQ(active->name, "New");
    EXPECT_EQ(editor.environments.size(), 2u);
    EXPECT_EQ(app_list, editor.environments);
    apply_loaded_environments(active, editor, app_list, {env(1, "A", {})});
    EXPECT_FALSE(active);
}

}  // namespace
}  // namespace corvane_client::ui::app
