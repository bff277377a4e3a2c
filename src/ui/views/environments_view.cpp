// The environments page: "New environment", "Saved environments" and the
// editor of the selected environment (name, default endpoint, variables
// with secret flags, Save, the dotenv files, Delete with confirmation).
#include "common/text.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/workspace_pages.hpp"

namespace corvane_client::ui::views {

namespace {

using M = EnvironmentMessage;
using KV = models::KeyValueEditorMessage;
using w = Widgets<M>;
using E = Element<M>;

// Frame shared by the page's two fixed cards and the editor card. The children are taken by value
// and moved into the column, so callers can pass a braced list built in place.
E card(w::Children children) {
    return w::container(w::column(std::move(children)).spacing(10)).width(Fill).padding(14).style(panel_style);
}

E heading(std::string text) { return w::text(std::move(text)).size(15).semibold(); }

E muted(std::string text, const AppPalette& p) { return w::text(std::move(text)).size(12).color(p.text_muted); }

// Puts a small caption above the input. The input is moved in, so the caller finishes its styling
// and id before handing it over.
E labelled(std::string label, E input) {
    return w::column({w::text(std::move(label)).size(12), std::move(input)}).spacing(4).width(Fill);
}

// Wraps an edit of the key/value editor in the page's own message. Every control in variable_rows
// goes through here, so the handler gets all variable edits as the one Variables message, with the
// row id inside.
M vars(KV m) { return M{M::Variables{std::move(m)}}; }

// Builds one line per variable and the add button below them. Controls name their row by its id
// and not by its position, so after row 4 is removed, the controls of row 5 still send and carry
// 5.
E variable_rows(const models::KeyValueEditor& editor) {
    w::Children rows;
    for (const auto& row : editor.rows) {
        // Copied into a local because the input callbacks run later, when the user types. They
        // capture the number by value and so keep no reference to the loop's row.
        const auto id = row.id;
        // The secret flag decides how the whole line looks: it masks the value input and picks the
        // lock glyph, the chip style and the tooltip. The toggle sends only the row id, and the
        // new state shows once the view is built again from the changed row.
        rows.push_back(w::row({
                                  w::text_input("Variable", row.key)
                                      .on_input([id](std::string t) { return vars(KV::KeyChanged{id, std::move(t)}); })
                                      .size(13)
                                      .padding({6, 8})
                                      .width(Fill)
                                      .style(text_input_style)
                                      .id("env-var-key-" + std::to_string(id)),
                                  w::text_input("Value", row.value)
                                      .on_input([id](std::string t) { return vars(KV::ValueChanged{id, std::move(t)}); })
                                      .secure(row.secret)
                                      .size(13)
                                      .padding({6, 8})
                                      .width(Fill)
                                      .style(text_input_style)
                                      .id("env-var-value-" + std::to_string(id)),
                                  w::tooltip(w::button(w::icon(row.secret ? "lock" : "lock-open").size(12))
                                                 .on_press(vars(KV::ToggleSecret{id}))
                                                 .padding({5, 8})
                                                 .style(chip_button_style(row.secret))
                                                 .id("env-var-secret-" + std::to_string(id)),
                                             row.secret ? "Secret: kept in the system keychain" : "Mark as secret"),
                                  w::tooltip(w::button(w::icon("x").size(12))
                                                 .on_press(vars(KV::RemoveRow{id}))
                                                 .padding({5, 8})
                                                 .style(danger_text_button_style),
                                             "Remove variable"),
                              })
                           .spacing(6)
                           .align_y(Align::Center)
                           .key(std::to_string(id)));
    }
    // Pushed after the loop, so the button stays last and is there for an empty editor too, where
    // it is the only child. Its text comes from the editor model.
    rows.push_back(w::button(w::row({w::icon("plus").size(12), w::text(" " + editor.add_label).size(12)}).spacing(4))
                       .on_press(vars(KV::AddRow{}))
                       .padding({5, 10})
                       .style(secondary_button_style));
    return w::column(std::move(rows)).spacing(6);
}

// What the handler stores in the background, beside a spinner.
E running_note(const std::string& text, const AppPalette& p) {
    // The id is fixed, so only one such note may be on the page. The callers keep to that:
    // new_environment_card adds it when no environment is selected, editor_card when one is.
    return w::row({w::spinner(14), w::text(text).size(12).color(p.text_secondary)})
        .spacing(6)
        .align_y(Align::Center)
        .id("environment-running");
}

E new_environment_card(const EnvironmentEditorState& editor, const AppPalette& p) {
    // One flag governs both ways to create, Enter in the field and the button, so they can't
    // disagree. It needs a name that environment_name_to_create accepts and no operation still
    // running.
    const bool can_create = environment_name_to_create(editor).has_value() && !editor.running;
    auto input = w::text_input("Environment name", editor.new_environment_name)
                     .on_input([](std::string t) { return M{M::NewEnvironmentNameChanged{std::move(t)}}; })
                     .size(13)
                     .padding({6, 8})
                     .width(Fill)
                     .style(text_input_style)
                     .id("new-environment-name");
    // The submit message is attached only when creating is allowed; otherwise Enter in the field
    // sends nothing. This has to happen before the input is moved into the row below.
    if (can_create) input = std::move(input).on_submit(M{M::CreateEnvironment{}});
    w::Children row{std::move(input), w::button(w::text("Create").size(13))
                                          .on_press_maybe(can_create ? std::optional<M>(M{M::CreateEnvironment{}}) : std::nullopt)
                                          .padding({6, 12})
                                          .style(primary_button_style)};
    // Without an environment being edited, what runs is said here.
    if (editor.running && !editor.selected) row.push_back(running_note(*editor.running, p));
    return card({
        heading("New environment"),
        w::row(std::move(row)).spacing(8).align_y(Align::Center),
    });
}

// Fills two lists in step, so names[i] and ids[i] belong to the same environment. The pick list
// reports only a position, and the ids turn it back into an environment: with ids 7, 3 and 9,
// choosing the second entry gives i = 1 and sends SelectEnvironment{3}.
E saved_card(const EnvironmentEditorState& editor) {
    std::vector<std::string> names;
    std::vector<std::int32_t> ids;
    // Stays empty when no environment is selected, and also when the selected id isn't in the
    // list.
    std::optional<std::size_t> selected;
    for (const auto& env : editor.environments) {
        // Must run before the push_back: at this point names.size() is the position this
        // environment is about to take. Ids are compared and not names, so two environments of the
        // same name are told apart.
        if (editor.selected && env.id == editor.selected->id) selected = names.size();
        names.push_back(env.name);
        ids.push_back(env.id);
    }
    // The ids are moved into the callback, which outlives this function. Skipping an environment
    // in only one of the two lists above would make the callback select the wrong one.
    return card({
        heading("Saved environments"),
        w::pick_list(std::move(names), selected,
                     [ids = std::move(ids)](std::size_t i) { return M{M::SelectEnvironment{ids.at(i)}}; })
            .placeholder("Select an environment")
            .width(Fill)
            .size(13)
            .padding({6, 10})
            .style(pick_list_style)
            .id("saved-environments"),
    });
}

// Requires a selected environment, since the optional is dereferenced without a check.
// view_environments calls this only when there is one.
E editor_card(const EnvironmentEditorState& editor, const AppPalette& p) {
    const auto& env = *editor.selected;
    // Copied for the delete messages: RequestDelete and ConfirmDelete both carry the id of the
    // environment that was shown when the button was drawn.
    const std::int32_t id = env.id;
    // The list order is the order on screen, and the spacer at the end pushes what is appended
    // later to the far side. Save has a message only when can_save_environment agrees and nothing
    // is running. The accessible names give the bare label, without the leading blank that sets
    // the text off from its glyph.
    w::Children buttons{
        w::button(w::row({w::icon("save").size(13), w::text(" Save").size(13)}).spacing(2))
            .on_press_maybe(can_save_environment(editor) && !editor.running ? std::optional<M>(M{M::SaveEnvironment{}})
                                                                            : std::nullopt)
            .padding({6, 12})
            .style(primary_button_style)
            .accessible_name("Save"),
        w::button(w::row({w::icon("upload").size(13), w::text(" Load .env").size(13)}).spacing(2))
            .on_press(M{M::LoadDotenv{}})
            .padding({6, 12})
            .style(secondary_button_style)
            .accessible_name("Load .env"),
        w::button(w::row({w::icon("download").size(13), w::text(" Export .env").size(13)}).spacing(2))
            .on_press(M{M::ExportDotenv{}})
            .padding({6, 12})
            .style(secondary_button_style)
            .accessible_name("Export .env"),
        w::horizontal_space(),
    };
    // The spacer is still the last element here, so end() - 1 puts the note between "Export .env"
    // and the spacer. Moved below the delete buttons, the same expression would put it among them.
    if (editor.running) buttons.insert(buttons.end() - 1, running_note(*editor.running, p));
    // Deleting takes two presses. The first sends RequestDelete; once delete_confirmation_shown is
    // true, the view is built with Confirm and Cancel in place of the Delete button.
    if (delete_confirmation_shown(editor)) {
        // Has no message while an operation runs, so a deletion can't be confirmed in the middle
        // of a save.
        buttons.push_back(w::button(w::text("Confirm delete").size(13))
                              .on_press_maybe(editor.running ? std::nullopt : std::optional<M>(M{M::ConfirmDelete{id}}))
                              .padding({6, 12})
                              .style(builtin_danger_button_style));
        // Keeps its message even while something runs, so the question can be dismissed at any
        // time.
        buttons.push_back(w::button(w::text("Cancel").size(13))
                              .on_press(M{M::CancelDelete{}})
                              .padding({6, 12})
                              .style(secondary_button_style));
    } else {
        // Only asks for the confirmation, so it isn't held back while an operation runs; the
        // button that deletes is.
        buttons.push_back(w::button(w::row({w::icon("trash").size(13), w::text(" Delete").size(13)}).spacing(2))
                              .on_press(M{M::RequestDelete{id}})
                              .padding({6, 12})
                              .style(danger_text_button_style)
                              .accessible_name("Delete"));
    }
    // An environment without a default endpoint shows an empty field, so unset and empty look the
    // same here. The hint about variables is a plain string and not a format string, so its double
    // braces appear as written.
    return card({
        heading("Edit environment"),
        labelled("Name", w::text_input("Environment name", env.name)
                             .on_input([](std::string t) { return M{M::NameChanged{std::move(t)}}; })
                             .size(13)
                             .padding({6, 8})
                             .style(text_input_style)
                             .width(Fill)
                             .id("environment-name")),
        labelled("Default endpoint URL", w::text_input("https://api.example.com/v1", env.default_endpoint.value_or(""))
                                             .on_input([](std::string t) { return M{M::DefaultEndpointChanged{std::move(t)}}; })
                                             .size(13)
                                             .padding({6, 8})
                                             .style(text_input_style)
                                             .width(Fill)
                                             .id("environment-endpoint")),
        w::horizontal_rule(1).style(divider_style),
        heading("Variables"),
        muted("Reference a variable with {{name}}.", p),
        variable_rows(editor.variable_rows),
        w::wrap_row(std::move(buttons)).spacing(8).align_y(Align::Center),
    });
}

E empty_card(const EnvironmentEditorState& editor, const AppPalette& p) {
    // Bound by value, so both texts can be moved into the elements below.
    auto [title, line] = environment_empty_state(editor);
    return w::container(w::column({
                                      w::icon("layers").size(32).color(p.text_muted),
                                      heading(std::move(title)),
                                      muted(std::move(line), p),
                                  })
                            .spacing(8)
                            .align_x(Align::Center))
        .width(Fill)
        .padding(28)
        .align_x(Align::Center)
        .style(panel_style);
}

}  // namespace

Element<EnvironmentMessage> view_environments(const EnvironmentEditorState& editor, bool dark, float width) {
    const AppPalette p = app_palette(dark);
    // This test is what makes the dereference in editor_card valid.
    E panel = editor.selected ? editor_card(editor, p) : empty_card(editor, p);
    // From a width of 940 the two cards stand in a 286 px column beside the panel; below that,
    // everything is stacked in one column of at most 780. At the full 1140 the panel gets 1140 -
    // 286 - 12 = 842 px. Both branches move the panel, but only one of them is evaluated.
    E content = width >= 940
                    ? w::row({w::column({new_environment_card(editor, p), saved_card(editor)}).spacing(12).width(px(286)),
                              w::container(std::move(panel)).width(Fill)})
                          .spacing(12)
                          .max_width(1140)
                    : w::column({new_environment_card(editor, p), saved_card(editor), std::move(panel)})
                          .spacing(12)
                          .max_width(780);
    // The container fills the width and centres the content, which matters once max_width keeps
    // the content narrower than the page.
    return w::scrollable(w::container(std::move(content)).width(Fill).padding(16).align_x(Align::Center))
        .width(Fill)
        .height(Fill)
        .id("environments-page");
}

}  // namespace corvane_client::ui::views
