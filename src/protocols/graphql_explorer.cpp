/*
 * Turns a schema model, a search text and a selected type name into the plain data the explorer
 * shows. schema_explorer_model joins the parts: it finds the selection by binary search, walks the
 * matches with SchemaTypeSearch, then adds root buttons and the count line. Types travel as
 * pointers into the schema's own vector, so they compare by address and must not be used after
 * that vector changes.
 */
#include "protocols/graphql_explorer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.hpp"

namespace corvane_client::protocols::graphql {

// For "[User!]!" the first other character is at 1 and the last at 4, so substr(1, 4) gives
// "User". The result views the caller's text and lives no longer than it.
std::string_view named_type_of(std::string_view type_text) {
    constexpr std::string_view kWrappers = "[]!";
    const auto first = type_text.find_first_not_of(kWrappers);
    if (first == std::string_view::npos) return {};
    const auto last = type_text.find_last_not_of(kWrappers);
    return type_text.substr(first, last - first + 1);
}

const SchemaType* find_schema_type(const SchemaModel& schema, std::string_view name) {
    // Needs the types in ascending byte order of their names; in another order the search can miss
    // a type that is there.
    const auto it = std::lower_bound(schema.types.begin(), schema.types.end(), name,
                                     [](const SchemaType& t, std::string_view n) { return t.name < n; });
    // lower_bound also returns a position for an absent name, the next greater one, hence the
    // equality test.
    return it != schema.types.end() && it->name == name ? &*it : nullptr;
}

std::string_view graphql_type_kind_label(SchemaTypeKind kind) {
    switch (kind) {
        case SchemaTypeKind::Object: return "Object";
        case SchemaTypeKind::Interface: return "Interface";
        case SchemaTypeKind::Union: return "Union";
        case SchemaTypeKind::Enum: return "Enum";
        case SchemaTypeKind::InputObject: return "Input Object";
        case SchemaTypeKind::NonNull: return "NonNull";
        case SchemaTypeKind::List: return "List";
        default: return "Scalar";
    }
}

std::string schema_search_text(std::string_view search) { return text::ascii_lower(text::trim(search)); }

SchemaTypeSearch::SchemaTypeSearch(const SchemaModel& schema, std::string_view search)
    : schema_(schema), needle_(schema_search_text(search)) {}

const SchemaType* SchemaTypeSearch::next() {
    while (index_ < schema_.types.size()) {
        // The index moves on before the test, so the next call resumes after this match; once the
        // end is reached, further calls keep returning null.
        const SchemaType& t = schema_.types[index_++];
        if (needle_.empty()) return &t;
        lowered_.assign(t.name);
        text::ascii_lower_in_place(lowered_);
        if (lowered_.find(needle_) != std::string::npos) return &t;
    }
    return nullptr;
}

bool is_required_argument(const SchemaInputValue& arg) {
    // "ID!" without a default is required, "[ID!]" is not: its outer list may be null.
    return arg.type_text.ends_with('!') && !arg.default_value.has_value();
}

bool has_required_arguments(const SchemaField& field) {
    return std::any_of(field.args.begin(), field.args.end(), is_required_argument);
}

std::string_view insert_field_tooltip(const SchemaField& field) {
    return has_required_arguments(field) ? "Insert at the query cursor and declare the required variables."
                                         : "Insert at the query cursor";
}

std::optional<std::string> schema_deprecation_text(bool is_deprecated, const std::optional<std::string>& reason) {
    if (!is_deprecated) return std::nullopt;
    if (reason && !text::is_blank(*reason)) return "Deprecated \u00B7 " + *reason;
    return "Deprecated";
}

std::string schema_section_heading_text(std::string_view title, std::size_t count) {
    return fmt::format("{} ({})", title, count);
}

bool schema_explorer_is_wide(float width) { return width >= kSchemaWideLayoutWidth; }

// A width of 600 gives 156, raised to 190; 1000 gives 260; 1200 gives 312, cut to 280.
float schema_type_list_width(float width) { return std::clamp(width * 0.26f, 190.0f, 280.0f); }

SchemaExplorerModel schema_explorer_model(const SchemaModel& schema, std::string_view search,
                                          const std::optional<std::string>& selected_type) {
    SchemaExplorerModel m;
    // Must precede the loop, which compares each match with this pointer. A name the schema lacks
    // leaves it null.
    if (selected_type) m.selected = find_schema_type(schema, *selected_type);
    SchemaTypeSearch s(schema, search);
    while (const SchemaType* t = s.next()) {
        m.matching.push_back(t);
        if (t == m.selected) m.selected_is_matching = true;
    }
    const struct {
        const char* label;
        const std::optional<std::string>& name;
    } roots[] = {{"Query", schema.query_type}, {"Mutation", schema.mutation_type}, {"Subscription", schema.subscription_type}};
    for (const auto& r : roots) {
        if (!r.name) continue;
        const SchemaType* t = find_schema_type(schema, *r.name);
        // A root named by the schema but absent from its types gets no button.
        if (t) m.roots.push_back(SchemaRootButton{r.label, *r.name, t == m.selected});
    }
    m.count_line = schema_search_text(search).empty()
                       ? fmt::format("{} types", schema.types.size())
                       : fmt::format("{}/{} types", m.matching.size(), schema.types.size());
    return m;
}

}  // namespace corvane_client::protocols::graphql
