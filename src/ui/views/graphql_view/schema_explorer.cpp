/*
 * Lets the user browse a loaded GraphQL schema. view_schema_explorer asks for a model made from
 * the schema, the search text and the selected type, then lays out the root types, the matching
 * types and a detail pane, side by side or stacked depending on the width. Type names in the
 * detail pane are links, and links, roots and list entries all send SchemaTypeSelected, so moving
 * through the schema is a round trip through the tab state. The model refers to types by pointer,
 * so the schema must stay unchanged while the elements are built.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "protocols/graphql_explorer.hpp"
#include "ui/theme/palette.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/views/graphql_view/view_parts.hpp"
#include "ui/views/notice_blocks.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace {

// Only hovering changes the colour; a pressed or disabled link looks like one at rest.
ButtonStyle link_button_style(const Theme& theme, ButtonStatus status) {
    const auto p = app_palette(theme);
    return ButtonStyle{std::nullopt, status == ButtonStatus::Hovered ? p.primary_hover : p.info, {}};
}

// Shows a type as written and links it to the type it names: for a text like [User!]! the label
// keeps the brackets and marks, while lookup and message use the bare name. A name the schema
// doesn't contain becomes plain text, so a link never selects a type that can't be found. The name
// is turned into a std::string because the message outlives the view.
E type_link(const gql::SchemaModel& schema, const std::string& type_text) {
    const std::string_view named = gql::named_type_of(type_text);
    if (!gql::find_schema_type(schema, named)) return w::text(type_text).size(12).style(secondary_text_style);
    return w::button(w::text(type_text).size(12))
        .on_press(GM{GM::SchemaTypeSelected{std::string(named)}})
        .padding({0, 2})
        .style(link_button_style);
}

// Amber on a dark palette, the palette's warning colour on a light one.
std::optional<E> deprecation_label(bool is_deprecated, const std::optional<std::string>& reason) {
    auto text = gql::schema_deprecation_text(is_deprecated, reason);
    if (!text) return std::nullopt;
    // The colour is chosen in a callback because the theme is only known when the style is
    // applied, not while the element is built.
    return w::text(std::move(*text)).size(11).style(TextStyleFn([](const Theme& t) {
        const auto p = app_palette(t);
        return TextStyle{p.is_dark ? Color::rgb(0.9615f, 0.8075f, 0.3455f) : p.warning};
    }));
}

// Text of nothing but blanks counts as missing, which avoids empty lines in the pane. A true
// result also means the optional holds a value, and the callers dereference it on the strength of
// that.
bool has_text(const std::optional<std::string>& s) { return s && !text::is_blank(*s); }

// One row for an argument or an input field, which share this form: name, type link and, if there
// is one, the default. A default of 10 reads "= 10"; without a default the equals sign is left out
// as well.
E field_row(const gql::SchemaModel& schema, const gql::SchemaInputValue& v) {
    std::vector<E> row{w::text(v.name).size(12), type_link(schema, v.type_text)};
    if (v.default_value) row.push_back(w::text("= " + *v.default_value).size(11).style(secondary_text_style));
    std::vector<E> parts{w::row(std::move(row)).spacing(5).align_y(Align::Center)};
    if (has_text(v.description)) parts.push_back(w::text(*v.description).size(12).style(secondary_text_style));
    return w::column(std::move(parts)).spacing(2);
}

// `t` may be null, which means that no type is selected and gives the placeholder. `schema` serves
// to resolve the links. Each section is added only if its list has entries, so the same code suits
// objects, inputs, enums and the other kinds without a switch on the kind.
E detail_pane(const gql::SchemaModel& schema, const gql::SchemaType* t) {
    if (!t)
        return empty_state_block<GM>("book-open", "Choose a type", "Select a type to see its fields and related types.",
                                     {.glyph_size = 20});
    std::vector<E> parts;
    parts.push_back(w::row({w::text(t->name).size(17).semibold(),
                            w::text(std::string(gql::graphql_type_kind_label(t->kind))).size(12).style(secondary_text_style)})
                        .spacing(8)
                        .align_y(Align::Center));
    if (has_text(t->description)) parts.push_back(w::text(*t->description).size(12).style(secondary_text_style));
    // Used for interfaces and possible types alike; the row wraps, since a union or interface can
    // have many members.
    auto links = [&](std::string title, const std::vector<std::string>& names) {
        std::vector<E> items{w::text(std::move(title)).size(12)};
        for (const auto& n : names) items.push_back(type_link(schema, n));
        return w::wrap_row(std::move(items)).spacing(5).align_y(Align::Center);
    };
    if (!t->interfaces.empty()) parts.push_back(links("Implements", t->interfaces));
    if (!t->possible_types.empty()) parts.push_back(links("Possible types", t->possible_types));
    if (!t->fields.empty()) {
        parts.push_back(w::text(gql::schema_section_heading_text("Fields", t->fields.size())).size(13).semibold());
        for (const auto& f : t->fields) {
            std::vector<E> block;
            // The Insert message is given the field itself and not just its name, so its handler
            // needn't look the field up in the schema again.
            block.push_back(w::row({
                                       w::text(f.name).size(13),
                                       type_link(schema, f.type_text),
                                       w::tooltip(w::button(icon_label<GM>("plus", "Insert", 12))
                                                      .on_press(GM{GM::InsertField{f}})
                                                      .padding({3, 8})
                                                      .style(secondary_button_style),
                                                  std::string(gql::insert_field_tooltip(f))),
                                   })
                                .spacing(6)
                                .align_y(Align::Center));
            // Deprecation comes before the description, so the warning is read first; a field that
            // isn't deprecated adds no line.
            if (auto d = deprecation_label(f.is_deprecated, f.deprecation_reason)) block.push_back(std::move(*d));
            if (has_text(f.description)) block.push_back(w::text(*f.description).size(12).style(secondary_text_style));
            if (!f.args.empty()) {
                block.push_back(w::text("Arguments").size(11).style(secondary_text_style));
                for (const auto& a : f.args) block.push_back(w::container(field_row(schema, a)).padding({0, 0, 0, 12}));
            }
            parts.push_back(w::container(w::column(std::move(block)).spacing(3)).padding({4, 6}).width(Fill).style(
                panel_style).key("field-" + f.name));
        }
    }
    if (!t->input_fields.empty()) {
        parts.push_back(w::text(gql::schema_section_heading_text("Input fields", t->input_fields.size())).size(13).semibold());
        // Each section puts its own prefix on its keys, here "input-" next to "field-" and
        // "enum-", so equal names in different sections can't clash.
        for (const auto& v : t->input_fields) parts.push_back(field_row(schema, v).key("input-" + v.name));
    }
    if (!t->enum_values.empty()) {
        parts.push_back(w::text(gql::schema_section_heading_text("Enum values", t->enum_values.size())).size(13).semibold());
        for (const auto& v : t->enum_values) {
            std::vector<E> block{w::text(v.name).size(12)};
            if (auto d = deprecation_label(v.is_deprecated, v.deprecation_reason)) block.push_back(std::move(*d));
            if (has_text(v.description)) block.push_back(w::text(*v.description).size(12).style(secondary_text_style));
            parts.push_back(w::column(std::move(block)).spacing(2).key("enum-" + v.name));
        }
    }
    return w::scrollable(w::column(std::move(parts)).spacing(8).padding(10).width(Fill))
        .width(Fill)
        .height(Fill)
        .id("graphql-schema-detail");
}

}  // namespace

Element<GraphQLMessage> view_schema_explorer(const GraphQLTabState& tab, const gql::SchemaModel& schema, float width) {
    // Worked out anew at each build, so the list, the count and the selection always fit the
    // current search text.
    const auto model = gql::schema_explorer_model(schema, tab.schema.schema_search, tab.schema.selected_type);
    std::vector<E> roots;
    // Label and type name are separate: the label is what is shown and serves as key, while the
    // message selects the type by the name it has in the schema.
    for (const auto& r : model.roots)
        roots.push_back(w::button(w::text(r.label).size(12))
                            .on_press(GM{GM::SchemaTypeSelected{r.type_name}})
                            .padding({4, 10})
                            .style(chip_button_style(r.selected))
                            .key(r.label));
    // Count and detail pane are the same in both layouts, so they are built once here; whichever
    // branch runs moves them into its own tree.
    E count = w::text(model.count_line).size(11).style(secondary_text_style).id("graphql-schema-count");
    E detail = w::container(detail_pane(schema, model.selected))
                   .width(Fill)
                   .height(Fill);
    E body = w::none();
    if (gql::schema_explorer_is_wide(width)) {
        std::vector<E> list;
        // Caps the number of buttons built, since a schema can have thousands of types. Exactly
        // kSchemaTypeListLimit matches are all listed without a remark; one more and the last is
        // left out and the note below appears.
        const std::size_t shown = std::min(model.matching.size(), kSchemaTypeListLimit);
        for (std::size_t i = 0; i < shown; ++i) {
            // The selected entry is found by comparing pointers, not names, so `matching` and
            // `selected` have to point at the same type objects.
            const auto* t = model.matching[i];
            list.push_back(w::button(w::row({w::text(t->name).size(12),
                                             w::text(std::string(gql::graphql_type_kind_label(t->kind))).size(11).style(secondary_text_style)})
                                         .spacing(6)
                                         .align_y(Align::Center))
                               .on_press(GM{GM::SchemaTypeSelected{t->name}})
                               .padding({4, 8})
                               .width(Fill)
                               .style(chip_button_style(t == model.selected))
                               .key(t->name));
        }
        if (model.matching.empty()) list.push_back(w::text("No matching types").size(12).style(secondary_text_style));
        // Tells the user that the list was cut and how to reach the rest; the detail pane can
        // still show a type that lies beyond the cut.
        if (model.matching.size() > shown)
            list.push_back(w::text("Showing " + std::to_string(shown) + " of " + std::to_string(model.matching.size()) +
                                   " types; narrow the search to see the others.")
                               .size(11)
                               .style(secondary_text_style));
        body = w::row({
                          w::container(w::column({std::move(count),
                                                  w::scrollable(w::column(std::move(list)).spacing(2)).width(Fill).height(Fill).id(
                                                      "graphql-schema-types")})
                                           .spacing(5)
                                           .height(Fill))
                              .width(px(gql::schema_type_list_width(width)))
                              .height(Fill)
                              .padding(7)
                              .style(panel_style),
                          std::move(detail),
                      })
                   .spacing(8)
                   .height(Fill);
    } else {
        // In a narrow pane a pick list takes the place of the side list. It is given all matching
        // names, without the cap of the wide layout.
        std::vector<std::string> names;
        names.reserve(model.matching.size());
        // Stays empty when the selected type isn't among the matches. The picker then shows its
        // placeholder, while the detail pane goes on following model.selected.
        std::optional<std::size_t> selected;
        for (std::size_t i = 0; i < model.matching.size(); ++i) {
            names.push_back(model.matching[i]->name);
            if (model.matching[i] == model.selected) selected = i;
        }
        // The callback holds its own copy of `names`, because it runs after this function has
        // returned and the local vector is gone. The picker reports a position, and that copy, in
        // the same order, turns it back into a type name.
        E picker = model.matching.empty()
                       ? w::text("No matching types").size(12).style(secondary_text_style)
                       : w::pick_list(names, selected,
                                      [names](std::size_t i) { return GM{GM::SchemaTypeSelected{names.at(i)}}; })
                             .placeholder("Choose a matching type")
                             .size(12)
                             .padding({6, 8})
                             .style(pick_list_style)
                             .id("graphql-schema-type-picker");
        body = w::column({w::row({std::move(picker), std::move(count)}).spacing(8).align_y(Align::Center), std::move(detail)})
                   .spacing(7)
                   .height(Fill);
    }
    // The root types stay on top in both layouts, so the way back to them doesn't depend on the
    // search text.
    return w::column({w::row(std::move(roots)).spacing(6), std::move(body)}).spacing(6).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views::graphql_view
