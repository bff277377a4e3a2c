/*
 * Builds the collections side panel as widget trees computed from the app state; every control
 * only emits a message, so nothing here changes data. view_collections_sidebar decides whether the
 * panels stand beside the workspace or replace it, then view_collections_panel draws header, jobs,
 * save controls, move dialog and tree, wrapping each CollectionMessage into the app's Message. The
 * tree is a flat list of TreeRow values from which just those near the viewport are built. That
 * works because tree_row_height gives the height of each row before it is drawn, so heights there
 * and layouts in the row builders must change together.
 */
#include "ui/views/collections_view.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "ui/theme/panel_styles.hpp"
#include "ui/theme/status_colors.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/main_view.hpp"

namespace corvane_client::ui::views {

namespace {

using t = Widgets<CollectionMessage>;
using w = Widgets<Message>;
using CM = CollectionMessage;

// Rows built above and below the viewport.
constexpr float kOverscan = 600;
// Assumed before the tree has reported its size.
constexpr float kDefaultViewport = 900;
// Used both as the column's real spacing and in the offset sums of view_collection_tree; the two
// have to stay equal or the rows drift from their computed places.
constexpr float kTreeSpacing = 1;

// ---- looks ------------------------------------------------------------------------------------------

// The row the user last picked (where Save As writes) is tinted and
// outlined in the accent colour.
ButtonStyleFn header_button_style(const AppPalette& p, bool selected = false) {
    // The colours are picked now and copied into the closure, so the style does not refer to the
    // palette after this call returns. The button status is ignored: hovering or pressing changes
    // nothing in the look.
    return [bg = selected ? p.tinted_surface : p.surface, border = selected ? p.accent : p.border](const Theme&, ButtonStatus) {
        return ButtonStyle{bg, kBlack, Border{border, 1, 6}};
    };
}

// The look of folder and request rows. Unlike the collection header, an unselected row has no
// outline at all (width 0, transparent), and selecting it brings in both the accent colour and a
// width of 1.
ButtonStyleFn flat_row_button_style(const AppPalette& p, bool selected = false) {
    return [bg = selected ? p.tinted_surface : p.surface, border = selected ? p.accent : kTransparent,
            width = selected ? 1.0f : 0.0f](const Theme&, ButtonStatus) {
        return ButtonStyle{bg, kBlack, Border{border, width, 4}};
    };
}

// Four fixed values captured by copy. The status is ignored, so a caller that wants a disabled
// look has to pass the dimmed text colour itself, as import_button and the Save button do.
ButtonStyleFn boxed_button_style(Color background, Color text, Color border, float radius) {
    return [=](const Theme&, ButtonStatus) { return ButtonStyle{background, text, Border{border, 1, radius}}; };
}

// Holds a copy of the whole palette, since the style is evaluated after this function has
// returned. Both focused states count as focused, so the accent border does not vanish when the
// pointer moves over a field being edited.
TextInputStyleFn tree_input_style(const AppPalette& p) {
    return [p](const Theme&, InputStatus status) {
        const bool focused = status == InputStatus::Focused || status == InputStatus::FocusedHovered;
        return TextInputStyle{p.background, Border{focused ? p.accent : p.border, 1, 4}, p.text_secondary,
                              p.text_disabled, p.text, p.primary_soft};
    };
}

// These colours are literals and not palette entries, so the button looks the same in the dark and
// the light theme. A status other than hovered or pressed keeps the base colour.
ButtonStyleFn new_button_style() {
    return [](const Theme&, ButtonStatus status) {
        Color bg = Color::rgb(0.37f, 0.27f, 0.76f);
        if (status == ButtonStatus::Hovered) bg = Color::rgb(0.45f, 0.33f, 0.84f);
        if (status == ButtonStatus::Pressed) bg = Color::rgb(0.30f, 0.21f, 0.67f);
        return ButtonStyle{bg, kWhite, Border{kTransparent, 0, 6}};
    };
}

// Unlike the other boxed buttons, this one reacts to hover and press, which is why it captures the
// palette and picks the background on each call.
ButtonStyleFn back_button_style(const AppPalette& p) {
    return [p](const Theme&, ButtonStatus status) {
        Color bg = p.surface;
        if (status == ButtonStatus::Hovered) bg = p.surface_hover;
        if (status == ButtonStatus::Pressed) bg = p.surface_active;
        return ButtonStyle{bg, p.text, Border{p.border, 1, 6}};
    };
}

// No text colour is set (nullopt) and the border is the default one; only the background is
// replaced.
ContainerStyleFn fill_style(Color background) {
    return [background](const Theme&) { return ContainerStyle{std::nullopt, background, Border{}}; };
}

// Indents a row by 16 pixels per tree level, so depth 2 gives 32. At depth 0 it is still an
// element of width 0, so the spacing of the row around it applies after it too.
TreeElement spacer(std::size_t depth) { return t::text("").width(px(16.0f * static_cast<float>(depth))); }

// A one-glyph button in the row-action look, named for assistive
// technology; without a message it is disabled.
TreeElement icon_button(std::string_view glyph, Color color, std::optional<CollectionMessage> message, std::string name) {
    return t::tooltip(t::button(t::icon(glyph).size(10).color(color))
                          .on_press_maybe(std::move(message))
                          .style(row_action_button_style(color))
                          .padding({4, 6})
                          .accessible_name(name),
                      std::move(name));
}

// The second step of a deletion: it takes the place of the usual row actions once the row's
// confirm_delete is set, and its message is the one that really asks for the delete.
TreeElement confirm_button(std::string label, float size, Color danger, CollectionMessage message) {
    return t::button(t::text(std::move(label)).size(size).color(danger))
        .on_press(std::move(message))
        .style(row_action_button_style(danger))
        .padding({4, 6});
}

// The shared base of the tree's text fields. The shown value comes from the state on each build,
// so an edit becomes visible once its input message has updated that state. Name fields take the
// focus as they appear; the variable editor passes false for autofocus, because its many fields
// would compete for it.
template <class F>
TreeElement tree_input(std::string placeholder, std::string value, float size, Padding padding, const AppPalette& p,
                       F on_input, std::string id, bool autofocus = true) {
    return t::text_input(std::move(placeholder), std::move(value))
        .autofocus(autofocus)
        .on_input(std::move(on_input))
        .size(size)
        .padding(padding)
        .style(tree_input_style(p))
        .width(Fill)
        .id(std::move(id));
}

// A name field of the tree: Enter submits it as its check button does.
template <class F>
TreeElement name_input(std::string placeholder, std::string value, float size, Padding padding, const AppPalette& p,
                       F on_input, std::string id, CollectionMessage submit) {
    return tree_input(std::move(placeholder), std::move(value), size, padding, p, std::move(on_input), std::move(id))
        .on_submit(std::move(submit));
}

// The message while `offered`, else none (a disabled control).
std::optional<CM> offered(bool offered, CM message) {
    if (!offered) return std::nullopt;
    return message;
}

// ---- context menus ---------------------------------------------------------------------------------

TreeElement menu_item(std::string label, const AppPalette& p) {
    // Carries no message: each caller chains on_press, or on_press_maybe for an entry that can be
    // disabled.
    return t::button(t::text(std::move(label)).size(12).color(p.text))
        .style(boxed_button_style(p.surface_raised, p.text, p.border, 4))
        .padding({6, 10})
        .width(Fill);
}

// Callers attach an AskDelete message, not the delete itself, so choosing this entry leads to the
// same confirmation in the row as the trash button.
TreeElement delete_menu_item(const AppPalette& p) {
    return t::button(t::text("Delete").size(12).color(p.danger))
        .style(danger_menu_item_style(p.surface_raised, p.border, p.danger))
        .padding({6, 10})
        .width(Fill);
}

// The width is fixed by the caller; entries fill it, so all of them are equally wide whatever
// their labels.
TreeElement menu_panel(float width, t::Children entries, const AppPalette& p) {
    return t::container(t::column(std::move(entries)).spacing(2).padding(4))
        .width(px(width))
        .style(outlined_box_style(p.surface, p.border, 8));
}

// ---- rows -------------------------------------------------------------------------------------------------

TreeElement collection_header(const CollectionTreeState& s, const TreeRow& row, const AppPalette& p) {
    // The row's position is an index into the collections of this same state. A row list made from
    // an earlier state must not be passed in, since a collection added or removed in between
    // shifts the positions.
    const auto& c = s.collections[row.position];
    if (row.renaming) {
        // The edited text and the submit and cancel messages carry no position, so which
        // collection is being renamed has to be known from the state. That allows one rename at a
        // time, with rename_collection_text as its single buffer.
        return t::row({spacer(0),
                       name_input("Rename...", s.rename_collection_text, 12, {4, 6}, p,
                                  [](std::string v) { return CM{CM::RenameCollectionInput{std::move(v)}}; },
                                  "rename-collection", CM{CM::SubmitRenameCollection{}}),
                       icon_button("check", p.success, CM{CM::SubmitRenameCollection{}}, "Save name"),
                       icon_button("x", p.text_secondary, CM{CM::CancelRenameCollection{}}, "Cancel rename")})
            .spacing(4)
            .align_y(Align::Center)
            .width(Fill);
    }
    // Deleting takes two presses: the trash button sends AskDeleteCollection, and once the row
    // comes back with confirm_delete set, "Delete?" sends DeleteCollection. The other actions are
    // left out meanwhile, so the row offers just confirm and cancel.
    t::Children actions;
    if (row.confirm_delete) {
        actions.push_back(confirm_button("Delete?", 10, p.danger, CM{CM::DeleteCollection{row.position}}));
        actions.push_back(icon_button("x", p.text_secondary, CM{CM::CancelDeleteCollection{}}, "Cancel delete"));
    } else {
        actions.push_back(icon_button("pencil", p.text_secondary, CM{CM::StartRenameCollection{row.position}},
                                      "Rename " + c.name));
        actions.push_back(icon_button("braces", p.violet, CM{CM::ToggleVariables{row.position}}, "Variables of " + c.name));
        // Disabled while an import or export runs, by the same test that disables the import
        // buttons and the export entries of the context menu.
        actions.push_back(icon_button("download", p.text_secondary,
                                      offered(!collection_transfer_running(s), CM{CM::ExportPostman{row.position}}),
                                      "Export " + c.name + " as Postman"));
        actions.push_back(icon_button("trash", p.danger, CM{CM::AskDeleteCollection{row.position}}, "Delete " + c.name));
    }
    // The action buttons lie inside the header button here, pushed to the right by the flexible
    // space, so the tint and outline cover the whole line. Folder and request rows put their
    // actions beside the button instead.
    auto header = t::button(t::row({t::row({t::icon(row.open ? "chevron-down" : "chevron-right").size(12).color(p.text_secondary),
                                             t::icon("folder").size(13).color(p.warning),
                                             t::text(c.name).size(12).semibold().color(p.text).elide(),
                                             t::text(" (" + std::to_string(row.count) + ")").size(10).color(p.text_disabled)})
                                         .spacing(5)
                                         .align_y(Align::Center),
                                     t::horizontal_space(),
                                     t::row(std::move(actions)).spacing(3).align_y(Align::Center)})
                                .spacing(4)
                                .align_y(Align::Center))
                      .on_press(CM{CM::ToggleCollection{row.position}})
                      .style(header_button_style(p, s.selection == TreeSelection{TreeSelection::Collection{row.position}}))
                      .padding({6, 8})
                      .width(Fill)
                      .accessible_name(c.name);
    // The menu builder captures copies of what it needs rather than the row, the collection or the
    // state, so it does not depend on how long those live. The position and the transfer flag are
    // therefore those of the moment this row was built.
    return t::context_menu(std::move(header), [position = row.position, id = c.id, p,
                                               transfers = !collection_transfer_running(s)] {
        return collection_context_menu(position, id, p, transfers);
    });
}

// Shown as a row of its own where the new folder will appear. A folder id on the row means the
// parent is a folder, none means the collection's root; the id picks only the placeholder here, as
// CreateFolder names no parent and relies on the state for it.
TreeElement new_folder_row(const CollectionTreeState& s, const TreeRow& row, const AppPalette& p) {
    return t::row({spacer(row.depth),
                   name_input(row.folder_id ? "Sub-folder name..." : "Folder name...", s.new_folder_name, 12, {4, 6}, p,
                              [](std::string v) { return CM{CM::NewFolderNameChanged{std::move(v)}}; }, "new-folder-name",
                              CM{CM::CreateFolder{}}),
                   icon_button("check", p.success, CM{CM::CreateFolder{}}, "Create folder"),
                   icon_button("x", p.text_secondary, CM{CM::CancelNewFolder{}}, "Cancel new folder")})
        .spacing(4)
        .align_y(Align::Center)
        .width(Fill);
}

// Draws a heading line, one line per variable and a footer, spaced by 4. tree_row_height counts
// exactly these lines, so an extra line or another spacing needs the same change there, or the
// editor no longer fits the box it is given. The lines come from the state's variable_rows, a
// single working list, not from the collection itself.
TreeElement variables_editor(const CollectionTreeState& s, const TreeRow& row, const AppPalette& p) {
    const std::size_t position = row.position;
    t::Children lines;
    lines.push_back(t::row({spacer(1), t::icon("braces").size(11).color(p.violet),
                            t::text("Variables").size(11).color(p.text_secondary)})
                        .spacing(4)
                        .align_y(Align::Center));
    for (std::size_t k = 0; k < s.variable_rows.size(); ++k) {
        const auto& v = s.variable_rows[k];
        // Name and value share the free width 1 to 2; these widths replace the Fill that
        // tree_input sets. The value field is masked while the variable is marked secret, and the
        // lock button beside it toggles that mark.
        lines.push_back(
            t::row({spacer(2),
                    tree_input("key", v.name, 11, {3, 5}, p,
                               [position, k](std::string text) { return CM{CM::VariableNameChanged{position, k, std::move(text)}}; },
                               "variable-name-" + std::to_string(k), false)
                        .width(Length::portion(1)),
                    t::text("=").size(11).color(p.text_disabled),
                    tree_input("value", v.value, 11, {3, 5}, p,
                               [position, k](std::string text) {
                                   // Position and index are captured by value, because the loop
                                   // variable is gone by the time the user types.
                                   return CM{CM::VariableValueChanged{position, k, std::move(text)}};
                               },
                               "variable-value-" + std::to_string(k), false)
                        .secure(v.secret)
                        .width(Length::portion(2)),
                    icon_button(v.secret ? "lock" : "lock-open", v.secret ? p.success : p.text_secondary,
                                CM{CM::ToggleVariableSecret{position, k}},
                                v.secret ? "Secret variable " + std::to_string(k + 1) : "Mark variable " + std::to_string(k + 1) + " secret"),
                    icon_button("trash", p.danger, CM{CM::RemoveVariable{position, k}}, "Remove variable " + std::to_string(k + 1))})
                .spacing(4)
                .align_y(Align::Center)
                .key("var" + std::to_string(k)));
    }
    // Captures by reference, which is fine because it is called only within this function; the
    // styles it creates copy their colours.
    auto footer_button = [&](std::string_view glyph, std::string label, Color bg, Color fg, Color border, CM message) {
        return t::button(t::row({t::icon(glyph).size(10).color(fg), t::text(std::move(label)).size(10).color(fg)})
                             .spacing(2)
                             .align_y(Align::Center))
            .on_press(std::move(message))
            .style(boxed_button_style(bg, fg, border, 4))
            .padding({3, 6});
    };
    // Cancel sends ToggleVariables, the same message as the braces button of the header and the
    // "Variables" menu entry, so it closes the editor by the path that opened it. Add and Save go
    // out as messages of their own.
    lines.push_back(t::row({spacer(2),
                            footer_button("plus", " Add", p.surface_raised, p.accent, p.accent, CM{CM::AddVariable{position}}),
                            footer_button("check", " Save", p.success_soft, p.success, p.success, CM{CM::SaveVariables{position}}),
                            footer_button("x", " Cancel", p.surface_raised, p.text_secondary, p.border,
                                          CM{CM::ToggleVariables{position}})})
                        .spacing(6)
                        .align_y(Align::Center));
    return t::column(std::move(lines)).spacing(4).width(Fill);
}

TreeElement folder_row(const CollectionTreeState& s, const TreeRow& row, const AppPalette& p) {
    // Only this lookup uses the position, which must index the folders of the same state. The
    // messages below carry the folder's id, so they keep their target even if the list is
    // reordered before they are handled.
    const auto& f = s.folders[row.position];
    // As with collections, the submit and cancel messages name no folder: one rename runs at a
    // time, and the state knows its target.
    if (row.renaming) {
        return t::row({spacer(row.depth),
                       name_input("Rename...", s.rename_folder_text, 12, {4, 6}, p,
                                  [](std::string v) { return CM{CM::RenameFolderInput{std::move(v)}}; }, "rename-folder",
                                  CM{CM::SubmitRenameFolder{}}),
                       icon_button("check", p.success, CM{CM::SubmitRenameFolder{}}, "Save name"),
                       icon_button("x", p.text_secondary, CM{CM::CancelRenameFolder{}}, "Cancel rename")})
            .spacing(4)
            .align_y(Align::Center)
            .width(Fill);
    }
    // The same two-step deletion as in collection_header, with the pencil and trash buttons giving
    // way to the confirmation.
    t::Children actions;
    if (row.confirm_delete) {
        actions.push_back(confirm_button("Delete?", 10, p.danger, CM{CM::DeleteFolder{f.id}}));
        actions.push_back(icon_button("x", p.text_secondary, CM{CM::CancelDeleteFolder{}}, "Cancel delete"));
    } else {
        actions.push_back(icon_button("pencil", p.text_secondary, CM{CM::StartRenameFolder{f.id}}, "Rename " + f.name));
        actions.push_back(icon_button("trash", p.danger, CM{CM::AskDeleteFolder{f.id}}, "Delete " + f.name));
    }
    // The indent is inside the button, so the selection tint starts at the left edge and the
    // indented part can be clicked too. The action buttons stand outside it, as its siblings.
    auto line = t::row({t::button(t::row({spacer(row.depth),
                                          t::icon(row.open ? "chevron-down" : "chevron-right").size(11).color(p.text_secondary),
                                          t::icon("folder-open").size(12).color(p.warning),
                                          t::text(f.name).size(12).color(p.text).elide()})
                                      .spacing(3)
                                      .align_y(Align::Center))
                            .on_press(CM{CM::ToggleFolder{f.id}})
                            .style(flat_row_button_style(p, s.selection == TreeSelection{TreeSelection::Folder{f.id}}))
                            .padding({4, 6})
                            .width(Fill)
                            .accessible_name(f.name),
                        t::row(std::move(actions)).spacing(2).align_y(Align::Center)})
                    .spacing(4)
                    .align_y(Align::Center)
                    .width(Fill);
    // Copies the two ids out of the folder instead of keeping a reference to it, so the builder
    // stays valid when the state's folder list changes.
    return t::context_menu(std::move(line), [collection = f.collection_id, id = f.id, p] {
        return folder_context_menu(collection, id, p);
    });
}

TreeElement request_row(const CollectionTreeState& s, const TreeRow& row, const AppPalette& p) {
    // Requests are looked up by id, not by position. If the request is no longer found, the row
    // draws nothing, yet view_collection_tree still gives it its full height, so the rows below
    // keep their computed places.
    const auto* r = find_tree_request(s, row.request_id);
    if (!r) return t::none();
    if (row.renaming) {
        return t::row({spacer(row.depth),
                       name_input("Rename...", s.rename_request_text, 11, {3, 5}, p,
                                  [](std::string v) { return CM{CM::RenameRequestInput{std::move(v)}}; }, "rename-request",
                                  CM{CM::SubmitRenameRequest{}}),
                       icon_button("check", p.success, CM{CM::SubmitRenameRequest{}}, "Save name"),
                       icon_button("x", p.text_secondary, CM{CM::CancelRenameRequest{}}, "Cancel rename")})
            .spacing(4)
            .align_y(Align::Center)
            .width(Fill);
    }
    // Same two-step deletion as the other rows, with a shorter label and a smaller size to suit
    // the smaller text of a request row.
    t::Children actions;
    if (row.confirm_delete) {
        actions.push_back(confirm_button("Del?", 9, p.danger, CM{CM::DeleteRequest{r->id}}));
        actions.push_back(icon_button("x", p.text_secondary, CM{CM::CancelDeleteRequest{}}, "Cancel delete"));
    } else {
        actions.push_back(icon_button("pencil", p.text_secondary, CM{CM::StartRenameRequest{r->id}}, "Rename " + r->name));
        actions.push_back(icon_button("trash", p.danger, CM{CM::AskDeleteRequest{r->id}}, "Delete " + r->name));
    }
    // One colour serves both the badge's text and its outline; it depends on the theme's darkness
    // as well as on the method, so the badge has to be rebuilt when the theme changes.
    const Color method_color = method_badge_color(p.is_dark, r->method);
    auto badge = t::container(t::text(r->method).size(9).bold().color(method_color))
                     .padding({2, 5})
                     .style(outlined_box_style(method_badge_background(p, r->method), method_color, 3));
    auto line = t::row({t::button(t::row({spacer(row.depth), std::move(badge), t::text(r->name).size(11).color(p.text).elide()})
                                      .spacing(4)
                                      .align_y(Align::Center))
                            .on_press(CM{CM::OpenRequest{r->id}})
                            .style(flat_row_button_style(p, s.selection == TreeSelection{TreeSelection::Request{r->id}}))
                            .padding({5, 6})
                            .width(Fill)
                            .accessible_name(r->method + " " + r->name),
                        t::row(std::move(actions)).spacing(2).align_y(Align::Center)})
                    .spacing(4)
                    .align_y(Align::Center)
                    .width(Fill);
    // Captures the id rather than the pointer r, which points into the state and may not outlive
    // it.
    return t::context_menu(std::move(line), [id = r->id, p] { return request_context_menu(id, p); });
}

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a kind is added. Such a kind also needs a key in row_key and, if it is not 30 high, a case
// in tree_row_height.
TreeElement tree_row_element(const CollectionTreeState& s, const TreeRow& row, const AppPalette& p) {
    switch (row.kind) {
        case TreeRow::Kind::CollectionHeader: return collection_header(s, row, p);
        case TreeRow::Kind::NewFolderInput: return new_folder_row(s, row, p);
        case TreeRow::Kind::VariablesEditor: return variables_editor(s, row, p);
        case TreeRow::Kind::Folder: return folder_row(s, row, p);
        case TreeRow::Kind::Request: return request_row(s, row, p);
    }
    return t::none();
}

// Gives a row a stable identity, so its widgets survive rows being inserted or scrolled out above
// it. The letter keeps the kinds apart, as ids of different kinds may coincide: collection 5 is
// "c5" and folder 5 is "f5". The folder input and the variable editor use their collection's id,
// which is unique as long as a collection shows one of each.
std::string row_key(const TreeRow& row) {
    switch (row.kind) {
        case TreeRow::Kind::CollectionHeader: return "c" + std::to_string(row.collection_id);
        case TreeRow::Kind::NewFolderInput: return "n" + std::to_string(row.collection_id);
        case TreeRow::Kind::VariablesEditor: return "v" + std::to_string(row.collection_id);
        case TreeRow::Kind::Folder: return "f" + std::to_string(row.folder_id.value_or(0));
        case TreeRow::Kind::Request: return "r" + std::to_string(row.request_id);
    }
    return {};
}

TreeElement empty_state(const AppPalette& p) {
    return t::container(t::column({t::icon("folder").size(32).color(p.text_disabled),
                                   t::text("No collections yet").size(13).color(p.text_secondary),
                                   t::text("Create a collection to organize your requests").size(11).color(p.text_muted)})
                            .spacing(6)
                            .align_x(Align::Center))
        .width(Fill)
        .padding({20, 0})
        .center();
}

// ---- the panel ---------------------------------------------------------------------------------------------

TreeElement labelled_button(std::string_view glyph, std::string label, Color color) {
    // Returns a bare button: callers add the message, style and padding, since these differ
    // between importing and saving.
    return t::button(t::row({t::icon(glyph).size(12).color(color), t::text(std::move(label)).size(11).color(color)})
                         .spacing(4)
                         .align_y(Align::Center));
}

// May be called only while moving_request is set, as it is dereferenced unchecked;
// collections_panel tests it first. The request id is copied, so the messages below hold their own
// value.
TreeElement move_dialog(const CollectionTreeState& s, const AppPalette& p) {
    const std::int32_t request = *s.moving_request;
    t::Children entries;
    // The list of choices is a temporary owned by this loop, so moving the label out of an entry
    // changes nothing in the state. A choice without a folder id stands for the root of the
    // collection.
    for (auto& choice : move_folder_choices(s)) {
        const auto* folder = choice.folder_id ? find_tree_folder(s, *choice.folder_id) : nullptr;
        std::string name = folder ? "Move to " + folder->name : "Move to the root";
        entries.push_back(menu_item(std::move(choice.label), p)
                              .on_press(CM{CM::MoveRequestToFolder{request, choice.folder_id}})
                              .accessible_name(std::move(name)));
    }
    // Added to the same list as the choices, so it scrolls with them and comes last in the 200
    // pixel high area.
    entries.push_back(t::button(t::text("Cancel").size(11).color(p.text_secondary))
                          .on_press(CM{CM::CancelMoveRequest{}})
                          .style(boxed_button_style(p.surface_raised, p.text_secondary, p.border, 4))
                          .padding({6, 10})
                          .width(Fill));
    return t::container(t::column({t::text("Move to folder:").size(12).color(p.text_secondary),
                                   t::scrollable(t::column(std::move(entries)).spacing(2).width(Fill))
                                       .width(Fill)
                                       .height(px(200))})
                            .spacing(6)
                            .padding(8))
        .width(Fill)
        .style(outlined_box_style(p.surface, p.border, 8))
        .id("move-to-folder");
}

// The names from the collection down to the folder of a place.
std::string place_path(const CollectionTreeState& s, const TreePlace& place) {
    // Stays empty if no collection has the place's id.
    std::string out;
    for (const auto& c : s.collections)
        if (c.id == place.collection_id) out = c.name;
    std::vector<std::string> folders;
    std::optional<std::int32_t> folder = place.folder_id;
    // Follows the parents upwards from the innermost folder. The count of steps is capped at the
    // number of folders, so even parent links that form a loop end the walk; a parent that cannot
    // be found ends it as well, leaving the part collected so far.
    for (std::size_t depth = 0; folder && depth < s.folders.size(); ++depth) {
        const auto* f = find_tree_folder(s, *folder);
        if (!f) break;
        folders.push_back(f->name);
        folder = f->parent_folder_id;
    }
    // The names were gathered from the inside out, so they are joined in reverse: folders "Admin",
    // "Users" under the collection "API" give "API / Users / Admin".
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) out += " / " + *it;
    return out;
}

}  // namespace

// Describes where the next save goes. A request linked to the active tab takes precedence over the
// tree's selection, because Save then updates that request; the selection matters only when
// nothing is linked.
std::string save_target_text(const CollectionTreeState& s, std::optional<std::int32_t> linked_request) {
    if (linked_request) {
        // Save refuses once the linked row is gone: only Save As saves.
        if (s.gone_requests.contains(*linked_request) || deleting_collection_of_request(s, *linked_request))
            return "The saved request was deleted: use Save As";
        // The linked request may be missing from the tree without being counted as deleted; the
        // text then falls back to a wording without the name.
        if (const auto* r = find_tree_request(s, *linked_request)) return "Save updates " + r->name;
        return "Save updates the saved request";
    }
    // No selection and a selection without a place are told apart: the first asks the user to
    // choose, the second announces a new collection.
    if (s.selection.is_none()) return "Select a collection or folder to save into";
    if (auto place = selected_place(s)) return "Saves to " + place_path(s, *place);
    return "Saves to a new collection";
}

namespace {

// An import button of the panel's header; disabled while an import or an
// export runs.
TreeElement import_button(std::string_view glyph, std::string label, CM message, bool offered_now, const AppPalette& p) {
    // The custom style ignores the disabled status, so the dimmed colour is chosen here and used
    // for glyph, label and text alike.
    const Color text = offered_now ? p.text : p.text_disabled;
    return labelled_button(glyph, std::move(label), text)
        .on_press_maybe(offered(offered_now, std::move(message)))
        .style(boxed_button_style(p.surface_raised, text, p.border, 4))
        .padding({4, 8});
}

// Stacks the parts from top to bottom. The tree is added last with Fill height and takes what the
// others leave, so job lines or the move dialog shorten the tree rather than lengthen the panel.
TreeElement collections_panel(const CollectionTreeState& s, const AppPalette& p, std::optional<std::int32_t> linked_request) {
    const bool transfers = !collection_transfer_running(s);
    t::Children column;
    column.push_back(t::column({t::row({t::text("Collections").size(15).semibold().color(p.text), t::horizontal_space(),
                                        t::button(t::row({t::icon("plus").size(12).color(kWhite), t::text(" New").size(11).color(kWhite)})
                                                      .spacing(3)
                                                      .align_y(Align::Center))
                                            .on_press(CM{CM::CreateCollection{}})
                                            .style(new_button_style())
                                            .padding({4, 10})})
                                   .spacing(8)
                                   .align_y(Align::Center),
                               t::row({import_button("upload", " Collection", CM{CM::ImportCollectionFile{}}, transfers, p),
                                       import_button("download", " HAR", CM{CM::ImportHar{}}, transfers, p),
                                       import_button("file-code", " OpenAPI", CM{CM::ImportOpenApi{}}, transfers, p)})
                                   .spacing(4)})
                         .spacing(6));
    // Each job the panel says runs (quick edits say nothing).
    for (const auto& job : s.jobs)
        if (!job.label.empty())
            column.push_back(t::row({t::spinner(14), t::text(job.label).size(11).color(p.text_secondary).elide()})
                             .spacing(6)
                             .align_y(Align::Center)
                             .key("job-" + std::to_string(job.id)));
    // Enter sends the same CreateCollection as the " New" button. That message carries no name, so
    // the name is the one kept in the state by the input message.
    column.push_back(t::text_input("  New collection...", s.new_collection_name)
                         .on_input([](std::string v) { return CM{CM::NewCollectionNameChanged{std::move(v)}}; })
                         .on_submit(CM{CM::CreateCollection{}})
                         .size(12)
                         .padding({6, 8})
                         .style(tree_input_style(p))
                         .width(Fill)
                         .id("new-collection-name"));
    // While a save writes, neither button takes another.
    const bool saving = collection_save_running(s);
    // Save needs at least one collection, while Save As needs a selection; a running save disables
    // both, and the label then reads " Saving...".
    const bool can_save = !s.collections.empty() && !saving;
    const Color save_text = can_save ? p.text_secondary : p.text_disabled;
    column.push_back(t::row({labelled_button("save", saving ? " Saving..." : " Save", save_text)
                                 .on_press_maybe(can_save ? std::optional<CM>(CM{CM::SaveRequest{}}) : std::nullopt)
                                 .style(boxed_button_style(p.surface_raised, save_text, p.border, 4))
                                 .padding({5, 10})
                                 .accessible_name("Save request"),
                             t::button(t::text("Save As").size(11))
                                 .on_press_maybe(s.selection.is_none() || saving ? std::nullopt
                                                                                : std::optional<CM>(CM{CM::SaveRequestAs{}}))
                                 .padding({5, 10})
                                 .accessible_name("Save request as"),
                             t::text(save_target_text(s, linked_request))
                                 .size(11)
                                 .color(p.text_secondary)
                                 .elide()
                                 .id("save-target")})
                         .spacing(6)
                         .align_y(Align::Center));
    // This test is what makes the unchecked dereference in move_dialog valid.
    if (s.moving_request) column.push_back(move_dialog(s, p));
    // Each scroll reports the offset and the visible height. view_collection_tree picks its rows
    // from scroll_offset and viewport_height in the state, so a scroll must lead to a rebuild for
    // the rows further down to appear.
    column.push_back(t::scrollable(view_collection_tree(s, p))
                         .on_scroll([](const Viewport& v) { return CM{CM::TreeScrolled{v.offset_y, v.height}}; })
                         .width(Fill)
                         .height(Fill)
                         .arrow_keys()
                         .id("collection-tree"));
    return t::container(t::column(std::move(column)).spacing(6).padding(8).width(Fill).height(Fill))
        .width(Fill)
        .height(Fill)
        .style(theme_background_style);
}

}  // namespace

// The exact height of the box that view_collection_tree puts a row in, and the basis of its
// offsets. The variable editor has n + 2 lines of 28 and n + 1 gaps of 4: three variables give 140
// + 16 = 156, none gives 56 + 4 = 60. The default covers folders, requests and the new folder
// input.
float tree_row_height(const TreeRow& row, const CollectionTreeState& state) {
    switch (row.kind) {
        case TreeRow::Kind::CollectionHeader: return 34;
        case TreeRow::Kind::VariablesEditor:
            return 28.0f * static_cast<float>(state.variable_rows.size() + 2) +
                   4.0f * static_cast<float>(state.variable_rows.size() + 1);
        default: return 30;
    }
}

// Builds just the rows near the viewport and replaces the rest by two spacers of equal height, so
// the total height, and with it the scroll position, does not depend on what was built. With
// all_rows set, nothing is skipped.
TreeElement view_collection_tree(const CollectionTreeState& s, const AppPalette& p, bool all_rows) {
    if (s.collections.empty()) return t::column({empty_state(p)}).spacing(kTreeSpacing).width(Fill);
    const auto rows = visible_tree_rows(s);
    // A height of 0 means no size has been reported yet. With an offset of 1000 and the default of
    // 900, the range runs from 1000 - 600 = 400 to 1000 + 900 + 600 = 2500. Near the top the lower
    // end is held at 0.
    const float viewport = s.viewport_height > 0 ? s.viewport_height : kDefaultViewport;
    const float from = all_rows ? 0 : std::max(0.0f, s.scroll_offset - kOverscan);
    // An infinite end makes the test for rows below fail for every row, just as a start of 0 does
    // for the rows above.
    const float to = all_rows ? std::numeric_limits<float>::infinity() : s.scroll_offset + viewport + kOverscan;
    t::Children out;
    float y = 0, above = 0, below = 0;
    for (const auto& row : rows) {
        const float h = tree_row_height(row, s);
        // Both tests are strict, so a row that merely touches the range is built. With a range
        // from 400, a row of height 30 at 369 ends at 399 and is skipped, while one at 370 ends at
        // 400 and is kept.
        if (y + h < from) {
            above += h + kTreeSpacing;
        } else if (y > to) {
            below += h + kTreeSpacing;
        } else {
            // The fixed height forces the row to the value used for the offsets, whatever its
            // content would measure.
            out.push_back(t::container(tree_row_element(s, row, p)).width(Fill).height(px(h)).align_y(Align::Center).key(row_key(row)));
        }
        // Advances for skipped rows as well, so y is the row's place in the complete tree.
        y += h + kTreeSpacing;
    }
    t::Children column;
    // The column adds its own spacing next to the spacer, so one is taken off here. Three skipped
    // rows of 30 add up to 93; a spacer of 92 plus the spacing of 1 puts the next row at 93, where
    // it would be in the full tree.
    if (above > 0) column.push_back(t::space(Fill, px(above - kTreeSpacing)).key("above"));
    for (auto& e : out) column.push_back(std::move(e));
    if (below > 0) column.push_back(t::space(Fill, px(below - kTreeSpacing)).key("below"));
    return t::column(std::move(column)).spacing(kTreeSpacing).width(Fill);
}

// Needs both ways of naming the collection: a new folder is started by collection id, the other
// entries go by position. The position must still be current when an entry is chosen. With
// transfers false the three exports are disabled and the rest stays usable.
TreeElement collection_context_menu(std::size_t position, std::int32_t collection_id, const AppPalette& p,
                                    bool transfers) {
    return menu_panel(180,
                      {menu_item("New Folder", p).on_press(CM{CM::StartNewFolder{collection_id, std::nullopt}}),
                       menu_item("Variables", p).on_press(CM{CM::ToggleVariables{position}}),
                       menu_item("Rename", p).on_press(CM{CM::StartRenameCollection{position}}),
                       menu_item("Export as Postman", p).on_press_maybe(offered(transfers, CM{CM::ExportPostman{position}})),
                       menu_item("Export as HAR", p).on_press_maybe(offered(transfers, CM{CM::ExportHar{position}})),
                       menu_item("Export as OpenAPI", p).on_press_maybe(offered(transfers, CM{CM::ExportOpenApi{position}})),
                       menu_item("Run Collection", p).on_press(CM{CM::RunCollection{position}}),
                       delete_menu_item(p).on_press(CM{CM::AskDeleteCollection{position}})},
                      p);
}

// The collection id is needed only for the new sub-folder, whose message names both the collection
// and the parent folder; the other entries need just the folder's id.
TreeElement folder_context_menu(std::int32_t collection_id, std::int32_t folder_id, const AppPalette& p) {
    return menu_panel(170,
                      {menu_item("New Sub-folder", p).on_press(CM{CM::StartNewFolder{collection_id, folder_id}}),
                       menu_item("Rename", p).on_press(CM{CM::StartRenameFolder{folder_id}}),
                       delete_menu_item(p).on_press(CM{CM::AskDeleteFolder{folder_id}})},
                      p);
}

// "Move to Folder..." moves nothing yet: it starts the choice that move_dialog shows, and the
// entry chosen there sends the actual move.
TreeElement request_context_menu(std::int32_t request_id, const AppPalette& p) {
    return menu_panel(170,
                      {menu_item("Move Up", p).on_press(CM{CM::MoveRequestUp{request_id}}),
                       menu_item("Move Down", p).on_press(CM{CM::MoveRequestDown{request_id}}),
                       menu_item("Move to Folder...", p).on_press(CM{CM::StartMoveRequest{request_id}}),
                       menu_item("Rename", p).on_press(CM{CM::StartRenameRequest{request_id}}),
                       delete_menu_item(p).on_press(CM{CM::AskDeleteRequest{request_id}})},
                      p);
}

Element<Message> view_collections_panel(const AppState& state) {
    std::optional<std::int32_t> linked;
    // The active tab's index may lie outside the list, for example when no tab is open; linked
    // then stays empty and the save text follows the tree's selection.
    if (state.active_tab < state.tabs.size()) linked = state.tabs[state.active_tab].saved_request_id;
    return collections_panel(state.collections_view, app_palette(state.dark_mode), linked).map([](CollectionMessage m) {
        return Message{Collection{std::move(m)}};
    });
}

// A panel takes 30% of the width, held between 300 and 360, and the 1 subtracted is the rule
// beside the workspace. At 1100 a panel is 330: one leaves 769, which is wide, but two leave 439,
// below the 500 the workspace needs, so the layout is narrow. The remaining width can even be
// negative in a small window, so check wide before using it.
SidebarLayout sidebar_layout(float width, std::size_t shown_panels) {
    const float p = std::min(std::max(0.3f * width, 300.0f), 360.0f);
    const float total = p * static_cast<float>(shown_panels);
    const float rest = width - total - 1;
    return SidebarLayout{rest >= 500, total, rest};
}

// Chooses between three layouts: the workspace alone, panels beside it, or panels in its place.
// The history panel comes in as a function so that it is built only when it is shown.
Element<Message> view_collections_sidebar(const AppState& state, Size available,
                                          const std::function<Element<Message>()>& history_panel) {
    const std::size_t shown = (state.show_history ? 1 : 0) + (state.show_collections ? 1 : 0);
    // The workspace keeps one place and key whether panels are shown or
    // not, so opening one keeps its widgets (and the focus and caret in
    // them) instead of building them again.
    if (shown == 0)
        return w::row({w::container(view_workspace(state, available)).width(Fill).height(Fill).id("workspace").key("workspace")})
            .width(Fill)
            .height(Fill);
    const AppPalette p = app_palette(state.dark_mode);
    // Keyed: opening one panel keeps the widgets of the other.
    w::Children panels;
    // History stands left of the collections, and the divider is added only if both are there.
    // Both fill the width, so two panels share it equally.
    if (state.show_history) panels.push_back(w::container(history_panel()).width(Fill).height(Fill).key("history"));
    if (state.show_history && state.show_collections)
        panels.push_back(w::vertical_rule(1).style(divider_style).key("panels-divider"));
    if (state.show_collections)
        panels.push_back(
            w::container(view_collections_panel(state)).width(Fill).height(Fill).id("collections-panel").key("collections"));
    // Computed from the number of panels, so opening the second one can switch a window from the
    // wide to the narrow layout.
    const SidebarLayout layout = sidebar_layout(available.width, shown);
    if (layout.wide) {
        // The workspace is told the width left over after the panels and the rule, not the full
        // one, so that it lays itself out for the space it really gets.
        return w::row({w::row(std::move(panels)).width(px(layout.panels_width)).height(Fill).key("panels"),
                       w::vertical_rule(1).style(divider_style).key("panels-rule"),
                       w::container(view_workspace(state, Size{layout.workspace_width, available.height}))
                           .width(Fill)
                           .height(Fill)
                           .id("workspace")
                           .key("workspace")})
            .width(Fill)
            .height(Fill);
    }
    // Too narrow for both: the workspace is not built at all in this branch, and the panels take
    // the full width below a bar whose button sends HideSidebars.
    auto back = w::button(w::row({w::icon("arrow-left").size(14), w::text("Back to workspace").size(13)})
                              .spacing(6)
                              .align_y(Align::Center))
                    .on_press(Message{HideSidebars{}})
                    .style(back_button_style(p))
                    .padding({6, 9});
    return w::column({w::container(back).width(Fill).padding({8, 12}).style(fill_style(p.background)),
                      w::horizontal_rule(1).style(divider_style),
                      w::row(std::move(panels)).width(Fill).height(Fill)})
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views
