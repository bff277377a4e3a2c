// What the schema explorer shows of a schema model, as plain data: the
// types matching the search, the selected type, the root type buttons, the
// count line and the texts of its rows. The view draws from this; nothing
// here keeps state between views.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/graphql_schema.hpp"

namespace corvane_client::protocols::graphql {

// The type text without its leading and trailing "[", "]" and "!".
std::string_view named_type_of(std::string_view type_text);

// The first type named exactly `name` (the model's types are sorted).
const SchemaType* find_schema_type(const SchemaModel& schema, std::string_view name);

// "Scalar", "Object", "Interface", "Union", "Enum", "Input Object",
// "NonNull", "List"; values outside the kinds read "Scalar".
std::string_view graphql_type_kind_label(SchemaTypeKind kind);

// The search as matched: trimmed of Unicode white space, A-Z lowered.
std::string schema_search_text(std::string_view search);

// Steps over the types whose ASCII-lowered name contains the search text.
class SchemaTypeSearch {
public:
    SchemaTypeSearch(const SchemaModel& schema, std::string_view search);
    const SchemaType* next();

private:
    const SchemaModel& schema_;
    std::string needle_;
    std::string lowered_;
    std::size_t index_ = 0;
};

// An argument with a "!" type and no default value.
bool is_required_argument(const SchemaInputValue& arg);
bool has_required_arguments(const SchemaField& field);

// "Insert at the query cursor and declare the required variables." or
// "Insert at the query cursor".
std::string_view insert_field_tooltip(const SchemaField& field);

// "Deprecated · {reason}", "Deprecated", or none when not deprecated.
std::optional<std::string> schema_deprecation_text(bool is_deprecated, const std::optional<std::string>& reason);

// "Fields (3)"
std::string schema_section_heading_text(std::string_view title, std::size_t count);

// Layout of the explorer for the width of the tab view.
inline constexpr float kSchemaWideLayoutWidth = 760.0f;
bool schema_explorer_is_wide(float width);
// 0.26 of the width, clamped to 190..280.
float schema_type_list_width(float width);

struct SchemaRootButton {
    std::string label;      // "Query", "Mutation", "Subscription"
    std::string type_name;  // what a press selects
    bool selected = false;
};

struct SchemaExplorerModel {
    std::vector<const SchemaType*> matching;  // in the schema's order
    const SchemaType* selected = nullptr;     // need not be matching
    bool selected_is_matching = false;
    std::vector<SchemaRootButton> roots;      // only roots the schema has
    std::string count_line;                   // "3/37 types" or "37 types"
};

// The explorer for this search and selection. The model points into
// `schema`, which must outlive it.
SchemaExplorerModel schema_explorer_model(const SchemaModel& schema, std::string_view search,
                                          const std::optional<std::string>& selected_type);

}  // namespace corvane_client::protocols::graphql
