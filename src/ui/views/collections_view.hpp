// The collections sidebar: the side panels beside the request workspace
// (or in place of it in a narrow window), the collections panel with its
// header, import buttons, Save and Save As, the move-to-folder dialog and
// the tree with its rows, inline editors and context menus.
//
// The tree draws only the rows in and near its viewport (the scroll
// position is in the tree state), so a tree of thousands of requests
// costs the same per pass as a small one; spacers of the rows' fixed
// heights stand for the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "ui/app/collection_tree.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/theme/palette.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

using TreeElement = Element<CollectionMessage>;

// Panel width p = min(max(0.3 W, 300), 360) per shown panel; the workspace
// is drawn beside them when W - n p - 1 >= 500, else not at all.
struct SidebarLayout {
    bool wide = true;
    float panels_width = 0;     // n p (wide layout)
    float workspace_width = 0;  // W - n p - 1 (wide layout)
};
SidebarLayout sidebar_layout(float width, std::size_t shown_panels);

// The body of the workspace page for the available size: the workspace
// alone, or the shown side panels beside it or in its place. The history
// panel is built by `history_panel` when it is shown.
Element<Message> view_collections_sidebar(const AppState& state, Size available,
                                          const std::function<Element<Message>()>& history_panel);

// The collections panel alone (its messages wrapped into `Collection`).
Element<Message> view_collections_panel(const AppState& state);
// What Save does with the active request, said beside the Save buttons:
// the saved request it updates (`linked_request`, the tab's link), else
// the collection and folders the tree's selection names.
std::string save_target_text(const CollectionTreeState& state, std::optional<std::int32_t> linked_request);

// The tree's column of rows (all of them when `all_rows`, else only those
// near the viewport).
TreeElement view_collection_tree(const CollectionTreeState& state, const AppPalette& palette, bool all_rows = false);

// The context menus of a collection header (its exports offered only
// while `transfers`: no import or export runs), a folder row and a request row.
TreeElement collection_context_menu(std::size_t position, std::int32_t collection_id, const AppPalette& palette,
                                    bool transfers = true);
TreeElement folder_context_menu(std::int32_t collection_id, std::int32_t folder_id, const AppPalette& palette);
TreeElement request_context_menu(std::int32_t request_id, const AppPalette& palette);

// The fixed height of one drawn tree row (the variables editor's grows
// with its rows).
float tree_row_height(const TreeRow& row, const CollectionTreeState& state);

}  // namespace corvane_client::ui::views
