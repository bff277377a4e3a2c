/*
 * Keeps the in-memory state of a tree of collections, folders and requests, and derives from it
 * the flat list of rows to draw. Messages change the state through update_collections_view, and
 * loaded data enters through the install functions, which turn away what is outdated or being
 * deleted. Deleting a collection takes two calls: start_collection_delete hides it at once,
 * finish_collection_delete settles the outcome. visible_tree_rows computes the rows afresh on each
 * call and stores nothing. Open flags belong to collections and folders by position, while folders
 * and requests are otherwise named by id.
 */
#include "ui/app/collection_tree.hpp"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/overloaded.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_COPY_MEMBERS(CollectionMessage);

namespace {

using Msg = CollectionMessage;

// The first position of `folders` whose folder has the id.
std::optional<std::size_t> folder_position(const CollectionTreeState& state, std::int32_t folder_id) {
    // A linear search, because the list is ordered by collection, parent and sort order and not by
    // id.
    for (std::size_t i = 0; i < state.folders.size(); ++i)
        if (state.folders[i].id == folder_id) return i;
    return std::nullopt;
}

// The rows are a working copy for the collection named here, so both go together; edits that were
// not saved are lost.
void close_variables_editor(CollectionTreeState& state) {
    state.variables_collection.reset();
    state.variable_rows.clear();
}

// The row of the open variables editor, when the message addresses it.
VariableRow* editor_row(CollectionTreeState& state, std::size_t position, std::size_t row) {
    // An empty optional equals no position, so a closed editor gives null, as does a message meant
    // for another collection's editor. The pointer holds until rows are added or removed.
    if (state.variables_collection != position || row >= state.variable_rows.size()) return nullptr;
    return &state.variable_rows[row];
}

void flip(std::vector<bool>& flags, std::size_t i) {
    // A position without a flag is left alone; collection_is_open and folder_is_open read it as
    // closed.
    if (i < flags.size()) flags[i] = !flags[i];
}

// std::visit picks the overload by the message's type. The struct holds a reference, so its const
// functions still change the tree, and it must not outlive the state it was made for.
struct ViewUpdate {
    CollectionTreeState& s;

    void operator()(const Msg::ToggleCollection& m) const {
        flip(s.collection_expanded, m.position);
        // A collection is selected by position, a folder or request by id. That is why
        // start_collection_delete has to move this selection when an earlier collection goes.
        s.selection.value = TreeSelection::Collection{m.position};
    }
    void operator()(const Msg::ToggleFolder& m) const {
        // An unknown folder flips nothing but is still selected; selected_place then finds no such
        // folder and returns no place.
        if (auto i = folder_position(s, m.folder_id)) flip(s.folder_expanded, *i);
        s.selection.value = TreeSelection::Folder{m.folder_id};
    }
    void operator()(const Msg::NewCollectionNameChanged& m) const { s.new_collection_name = m.text; }
    void operator()(const Msg::StartRenameCollection& m) const {
        // An unknown position changes nothing, so a rename already under way stays open.
        if (m.position >= s.collections.size()) return;
        s.renaming_collection = m.position;
        s.rename_collection_text = s.collections[m.position].name;
    }
    void operator()(const Msg::RenameCollectionInput& m) const { s.rename_collection_text = m.text; }
    // Only the field is closed here: the name in the list is unchanged and the typed text stays in
    // rename_collection_text. Code that applies the rename must read the position before this
    // runs. The same goes for the other submit and delete messages and their ids.
    void operator()(const Msg::SubmitRenameCollection&) const { s.renaming_collection.reset(); }
    void operator()(const Msg::CancelRenameCollection&) const { s.renaming_collection.reset(); }
    void operator()(const Msg::AskDeleteCollection& m) const { s.confirm_delete_collection = m.position; }
    void operator()(const Msg::DeleteCollection&) const { s.confirm_delete_collection.reset(); }
    void operator()(const Msg::CancelDeleteCollection&) const { s.confirm_delete_collection.reset(); }
    void operator()(const Msg::StartNewFolder& m) const {
        s.new_folder_collection = m.collection_id;
        s.new_folder_parent = m.parent_folder_id;
        // Text left from an earlier, unfinished folder would otherwise show up in the new field.
        s.new_folder_name.clear();
        // The node the folder goes into opens, so that its name field shows.
        for (std::size_t i = 0; i < s.collections.size() && i < s.collection_expanded.size(); ++i)
            if (s.collections[i].id == m.collection_id) s.collection_expanded[i] = true;
        if (m.parent_folder_id)
            if (auto i = folder_position(s, *m.parent_folder_id); i && *i < s.folder_expanded.size())
                s.folder_expanded[*i] = true;
    }
    void operator()(const Msg::CancelNewFolder&) const {
        s.new_folder_collection.reset();
        s.new_folder_parent.reset();
        s.new_folder_name.clear();
    }
    void operator()(const Msg::NewFolderNameChanged& m) const { s.new_folder_name = m.text; }
    void operator()(const Msg::StartRenameFolder& m) const {
        const auto* folder = find_tree_folder(s, m.folder_id);
        // The folder may have left the tree since the message was made; no name field is opened
        // for it then.
        if (!folder) return;
        s.renaming_folder = m.folder_id;
        s.rename_folder_text = folder->name;
    }
    void operator()(const Msg::RenameFolderInput& m) const { s.rename_folder_text = m.text; }
    void operator()(const Msg::SubmitRenameFolder&) const { s.renaming_folder.reset(); }
    void operator()(const Msg::CancelRenameFolder&) const { s.renaming_folder.reset(); }
    void operator()(const Msg::AskDeleteFolder& m) const { s.confirm_delete_folder = m.folder_id; }
    void operator()(const Msg::DeleteFolder&) const { s.confirm_delete_folder.reset(); }
    void operator()(const Msg::CancelDeleteFolder&) const { s.confirm_delete_folder.reset(); }
    void operator()(const Msg::StartRenameRequest& m) const {
        const auto* request = find_tree_request(s, m.request_id);
        if (!request) return;
        s.renaming_request = m.request_id;
        s.rename_request_text = request->name;
    }
    void operator()(const Msg::RenameRequestInput& m) const { s.rename_request_text = m.text; }
    void operator()(const Msg::SubmitRenameRequest&) const { s.renaming_request.reset(); }
    void operator()(const Msg::CancelRenameRequest&) const { s.renaming_request.reset(); }
    void operator()(const Msg::AskDeleteRequest& m) const { s.confirm_delete_request = m.request_id; }
    void operator()(const Msg::DeleteRequest&) const { s.confirm_delete_request.reset(); }
    void operator()(const Msg::CancelDeleteRequest&) const { s.confirm_delete_request.reset(); }
    void operator()(const Msg::OpenRequest& m) const { s.selection.value = TreeSelection::Request{m.request_id}; }
    void operator()(const Msg::StartMoveRequest& m) const {
        const auto* request = find_tree_request(s, m.request_id);
        if (!request) return;
        s.moving_request = m.request_id;
        // Kept beside the request because move_folder_choices offers folders of this one
        // collection.
        s.moving_request_collection = request->collection_id;
    }
    // Ends the choosing and nothing more: the request keeps its folder here, and the chosen target
    // is not read.
    void operator()(const Msg::MoveRequestToFolder&) const { clear_move(); }
    void operator()(const Msg::CancelMoveRequest&) const { clear_move(); }
    void operator()(const Msg::ToggleVariables& m) const {
        // A second toggle on the same collection closes the editor and drops its unsaved rows. A
        // toggle on another collection replaces the rows with that collection's own.
        if (s.variables_collection == m.position) {
            close_variables_editor(s);
            return;
        }
        if (m.position < s.collections.size()) {
            const auto& c = s.collections[m.position];
            // The rows are copies, so typing leaves the collection untouched until SaveVariables.
            s.variable_rows = variable_pairs_to_rows(c.variables, c.secret_keys);
            // The editor shows under the collection's header: a closed
            // collection opens with it.
            if (m.position < s.collection_expanded.size()) s.collection_expanded[m.position] = true;
        }
        s.variables_collection = m.position;
    }
    void operator()(const Msg::AddVariable& m) const {
        if (s.variables_collection == m.position) s.variable_rows.push_back(VariableRow{});
    }
    void operator()(const Msg::RemoveVariable& m) const {
        // editor_row serves as the range check for erase. Later rows move up by one, so after row
        // 1 is removed the old row 2 answers to 1, and row numbers in messages hold for the
        // current list only.
        if (editor_row(s, m.position, m.row))
            s.variable_rows.erase(s.variable_rows.begin() + static_cast<std::ptrdiff_t>(m.row));
    }
    void operator()(const Msg::VariableNameChanged& m) const {
        if (auto* row = editor_row(s, m.position, m.row)) row->name = m.text;
    }
    void operator()(const Msg::VariableValueChanged& m) const {
        if (auto* row = editor_row(s, m.position, m.row)) row->value = m.text;
    }
    void operator()(const Msg::ToggleVariableSecret& m) const {
        if (auto* row = editor_row(s, m.position, m.row)) row->secret = !row->secret;
    }
    void operator()(const Msg::SaveVariables& m) const {
        // Values and secret names come from the same rows in one step, so that they match. This
        // changes the collection in memory; the editor closes even when the position is out of
        // range.
        if (m.position < s.collections.size()) {
            auto& c = s.collections[m.position];
            c.variables = variable_rows_to_pairs(s.variable_rows);
            c.secret_keys = collect_secret_variable_names(s.variable_rows);
        }
        close_variables_editor(s);
    }
    void operator()(const Msg::TreeScrolled& m) const {
        s.scroll_offset = m.offset;
        s.viewport_height = m.height;
    }
    // Create, move up/down, imports, exports, run and save: the handler's.
    template <class Other>
    void operator()(const Other&) const {}

    // StartMoveRequest sets these two together, so they are cleared together; a leftover
    // collection id would belong to no move.
    void clear_move() const {
        s.moving_request.reset();
        s.moving_request_collection.reset();
    }
};

// Sort keys: a missing parent or folder counts as 0, which puts top-level entries ahead of those
// under a positive id.
std::int32_t parent_key(const models::CollectionFolder& f) { return f.parent_folder_id.value_or(0); }
std::int32_t folder_key(const TreeRequest& r) { return r.folder_id.value_or(0); }

using Index = std::unordered_map<std::int32_t, std::vector<std::size_t>>;

// The children of every node, built once per call: positions in list order.
struct TreeIndex {
    Index top_folders;     // collection id -> folders without a parent
    Index sub_folders;     // parent folder id -> folders
    Index root_requests;   // collection id -> requests without a folder
    Index folder_requests; // folder id -> requests
    std::unordered_map<std::int32_t, std::size_t> counts;  // collection id -> loaded requests

    // One pass over the folders and one over the requests, so drawing does not search both lists
    // again for each node. The entries are positions, so the index is useless once either list
    // changes.
    explicit TreeIndex(const CollectionTreeState& s) {
        for (std::size_t i = 0; i < s.folders.size(); ++i) {
            const auto& f = s.folders[i];
            if (f.parent_folder_id) sub_folders[*f.parent_folder_id].push_back(i);
            else top_folders[f.collection_id].push_back(i);
        }
        for (std::size_t i = 0; i < s.requests.size(); ++i) {
            const auto& r = s.requests[i];
            // Counts requests inside folders as well, since the header shows a total for the whole
            // collection.
            ++counts[r.collection_id];
            if (r.folder_id) folder_requests[*r.folder_id].push_back(i);
            else root_requests[r.collection_id].push_back(i);
        }
    }

    static const std::vector<std::size_t>& at(const Index& index, std::int32_t key) {
        // A shared empty list lets callers loop without a check for missing keys. It is static
        // because a reference to it is returned.
        static const std::vector<std::size_t> kNone;
        auto it = index.find(key);
        return it == index.end() ? kNone : it->second;
    }
};

TreeRow request_row(const CollectionTreeState& s, const TreeRequest& r, std::size_t depth) {
    TreeRow row;
    row.kind = TreeRow::Kind::Request;
    row.depth = depth;
    row.request_id = r.id;
    row.collection_id = r.collection_id;
    row.folder_id = r.folder_id;
    // Comparing an optional with an id is false while it is empty, so no row shows a name field or
    // a delete question unless one was asked for.
    row.renaming = s.renaming_request == r.id;
    row.confirm_delete = s.confirm_delete_request == r.id;
    return row;
}

TreeRow new_folder_row(std::int32_t collection_id, std::optional<std::int32_t> parent, std::size_t depth) {
    TreeRow row;
    row.kind = TreeRow::Kind::NewFolderInput;
    row.depth = depth;
    row.collection_id = collection_id;
    // The folder the new one goes into, not a folder of the row's own; empty means directly under
    // the collection.
    row.folder_id = parent;
    return row;
}

// Appends a top-level folder and its open subtree. Iterative, so that a
// deep chain of folders cannot exhaust the stack; each folder position is
// drawn at most once, so records that name each other as parents (only
// possible with repeated ids) cannot loop.
void append_folder_subtree(const CollectionTreeState& s, const TreeIndex& index, std::size_t top,
                           std::vector<bool>& drawn, std::vector<TreeRow>& rows) {
    // The stack holds two kinds of work because a folder's requests have to wait until its whole
    // subtree has been drawn.
    struct Work {
        bool requests_of_folder;  // false: draw the folder; true: its requests
        std::size_t position;
        std::size_t depth;
    };
    // Depth 1 is the level directly below the collection header; sub-folders, requests and the
    // name field of a folder are one level deeper than the folder.
    std::vector<Work> stack{{false, top, 1}};
    while (!stack.empty()) {
        // Taken as a copy, because pop_back would leave a reference to the top entry dangling.
        const Work work = stack.back();
        stack.pop_back();
        const auto& f = s.folders[work.position];
        if (work.requests_of_folder) {
            for (std::size_t i : TreeIndex::at(index.folder_requests, f.id))
                rows.push_back(request_row(s, s.requests[i], work.depth));
            continue;
        }
        // The marks are shared by all collections of one visible_tree_rows call, so a folder
        // reached a second time from anywhere is skipped.
        if (drawn[work.position]) continue;
        drawn[work.position] = true;

        TreeRow row;
        row.kind = TreeRow::Kind::Folder;
        row.depth = work.depth;
        row.position = work.position;
        row.folder_id = f.id;
        row.collection_id = f.collection_id;
        row.open = folder_is_open(s, work.position);
        row.renaming = s.renaming_folder == f.id;
        row.confirm_delete = s.confirm_delete_folder == f.id;
        rows.push_back(row);
        // A closed folder ends its branch here: neither its sub-folders nor its requests are put
        // on the stack.
        if (!row.open) continue;

        if (s.new_folder_collection == f.collection_id && s.new_folder_parent == f.id)
            rows.push_back(new_folder_row(f.collection_id, f.id, work.depth + 1));
        // Sub-folders (each with its subtree) come before the requests.
        stack.push_back({true, work.position, work.depth + 1});
        const auto& children = TreeIndex::at(index.sub_folders, f.id);
        // Pushed in reverse, because the last one pushed is drawn first. With A holding folders B
        // and C and request r, and open B holding request q, the stack gives A, B, q, C, r.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({false, *it, work.depth + 1});
    }
}

}  // namespace

void set_collections_view_list(CollectionTreeState& state, const std::vector<models::Collection>& collections) {
    state.collections = collections;
    // Flags of positions that remain are kept, and added positions start closed: with two flags
    // and three collections, the third is closed.
    state.collection_expanded.resize(state.collections.size(), false);
}

void set_stored_request_counts(CollectionTreeState& state,
                               const std::vector<std::pair<std::int32_t, std::size_t>>& counts) {
    // Cleared first, so that a collection absent from the new counts does not keep an old number.
    state.stored_request_counts.clear();
    for (const auto& [id, count] : counts) state.stored_request_counts[id] = count;
}

void install_collection_list(CollectionTreeState& state, const std::vector<models::Collection>& collections) {
    if (state.deleting_collections.empty()) return set_collections_view_list(state, collections);
    // A list read while a delete is under way may still contain that collection. Leaving it out
    // keeps it from coming back into the tree before finish_collection_delete.
    std::vector<models::Collection> shown;
    for (const auto& c : collections)
        if (!state.deleting_collections.contains(c.id)) shown.push_back(c);
    set_collections_view_list(state, shown);
}

bool install_collection_contents(CollectionTreeState& state, CollectionContents contents) {
    // Contents are taken only if they answer the latest question. If generation 5 was asked for
    // and 4 arrives, it is refused and the entry stays, so that 5 is still accepted.
    const auto asked = state.contents_asked.find(contents.collection_id);
    if (asked == state.contents_asked.end() || asked->second != contents.generation) return false;
    // The question is answered: the same contents arriving again would be refused.
    state.contents_asked.erase(asked);
    if (state.deleting_collections.contains(contents.collection_id)) return false;
    replace_collection_contents(state, contents.collection_id, std::move(contents.folders), std::move(contents.requests));
    return true;
}

void start_collection_delete(CollectionTreeState& state, std::size_t position) {
    if (position >= state.collections.size()) return;
    // Copied before the erase below, since the later steps still look for this id and the position
    // then names the next collection.
    const std::int32_t id = state.collections[position].id;
    // This record outlives the tree entries: deleting_collection_of_request searches its requests,
    // and finish_collection_delete needs them for the outcome.
    auto& deleting = state.deleting_collections[id];
    deleting.name = state.collections[position].name;
    // A load still under way is forgotten, so install_collection_contents refuses its result.
    state.contents_asked.erase(id);
    state.collections.erase(state.collections.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < state.collection_expanded.size())
        state.collection_expanded.erase(state.collection_expanded.begin() + static_cast<std::ptrdiff_t>(position));
    // Its folders go with their flags, so that the others keep theirs.
    std::vector<models::CollectionFolder> folders;
    std::vector<bool> flags;
    std::unordered_set<std::int32_t> folder_ids;
    for (std::size_t i = 0; i < state.folders.size(); ++i) {
        if (state.folders[i].collection_id == id) {
            // Remembered for the checks further down, where the state names folders by id and the
            // folders themselves are already gone.
            folder_ids.insert(state.folders[i].id);
            continue;
        }
        folders.push_back(std::move(state.folders[i]));
        // Reading the flag after the folder was moved away is fine, as folder_is_open looks at the
        // flags alone. A missing flag becomes a closed one, so both new lists have the same
        // length.
        flags.push_back(folder_is_open(state, i));
    }
    state.folders = std::move(folders);
    state.folder_expanded = std::move(flags);
    std::unordered_set<std::int32_t> request_ids;
    for (const auto& r : state.requests)
        if (r.collection_id == id) {
            // Gathered before the requests are erased: the set answers the lookups below, the list
            // stays in the delete record.
            request_ids.insert(r.id);
            deleting.requests.push_back(r.id);
        }
    std::erase_if(state.requests, [id](const auto& r) { return r.collection_id == id; });
    state.stored_request_counts.erase(id);

    // The places that named it are cleared, those after it move up.
    auto shift = [position](std::optional<std::size_t>& at) {
        // With position 2 deleted, a field at 2 is cleared, 5 becomes 4 and 1 stays.
        if (!at) return;
        if (*at == position) at.reset();
        else if (*at > position) --*at;
    };
    shift(state.renaming_collection);
    shift(state.confirm_delete_collection);
    // Must be read before the shift. Afterwards the deleted collection's editor is already
    // cleared, and an editor one place further down has moved onto this position and would lose
    // its rows.
    const bool editor_open = state.variables_collection == position;
    shift(state.variables_collection);
    if (editor_open) state.variable_rows.clear();
    if (state.new_folder_collection == id) {
        state.new_folder_collection.reset();
        state.new_folder_parent.reset();
        state.new_folder_name.clear();
    }
    // Fields that name a folder or request of another collection are left as they are, so a rename
    // going on elsewhere survives.
    if (state.renaming_folder && folder_ids.contains(*state.renaming_folder)) state.renaming_folder.reset();
    if (state.confirm_delete_folder && folder_ids.contains(*state.confirm_delete_folder)) state.confirm_delete_folder.reset();
    if (state.renaming_request && request_ids.contains(*state.renaming_request)) state.renaming_request.reset();
    if (state.confirm_delete_request && request_ids.contains(*state.confirm_delete_request))
        state.confirm_delete_request.reset();
    if (state.moving_request_collection == id) {
        state.moving_request.reset();
        state.moving_request_collection.reset();
    }
    // The visit only sets a flag, because resetting the selection inside it would destroy the
    // alternative being visited.
    bool clear_selection = false;
    std::visit(Overloaded{
                   [](std::monostate&) {},
                   [&](TreeSelection::Collection& c) {
                       if (c.position == position) clear_selection = true;
                       else if (c.position > position) --c.position;
                   },
                   [&](TreeSelection::Folder& f) { clear_selection = folder_ids.contains(f.id); },
                   [&](TreeSelection::Request& r) { clear_selection = request_ids.contains(r.id); },
               },
               state.selection.value);
    if (clear_selection) state.selection = TreeSelection{};
}

std::vector<std::int32_t> requests_under_folder(const CollectionTreeState& state, std::int32_t folder_id) {
    // The folder itself is in the set from the start, so its own requests are found too.
    std::unordered_set<std::int32_t> under{folder_id};
    // Sub-folders until no more join (a loop of parents ends too).
    for (bool grew = true; grew;) {
        // The list does not promise parents before children, so one pass may not be enough. With C
        // (parent B) listed before B (parent A) and A asked for, the first pass adds B, the second
        // C, and the third adds nothing and ends the loop.
        grew = false;
        for (const auto& f : state.folders)
            if (f.parent_folder_id && under.contains(*f.parent_folder_id) && under.insert(f.id).second) grew = true;
    }
    std::vector<std::int32_t> ids;
    // Covers the requests loaded in the tree, in list order.
    for (const auto& r : state.requests)
        if (r.folder_id && under.contains(*r.folder_id)) ids.push_back(r.id);
    return ids;
}

void finish_collection_delete(CollectionTreeState& state, std::int32_t collection_id, bool deleted) {
    auto it = state.deleting_collections.find(collection_id);
    if (it == state.deleting_collections.end()) return;
    // The ids are copied before the record is erased. After a failed delete they are not marked as
    // gone, and without the record install_collection_list shows the collection again with the
    // next list.
    if (deleted) state.gone_requests.insert(it->second.requests.begin(), it->second.requests.end());
    state.deleting_collections.erase(it);
}

const CollectionTreeState::Deleting* deleting_collection_of_request(const CollectionTreeState& state,
                                                                    std::int32_t request_id) {
    // The result points into the record, so it must not be used after finish_collection_delete for
    // that collection.
    for (const auto& [id, deleting] : state.deleting_collections)
        if (std::find(deleting.requests.begin(), deleting.requests.end(), request_id) != deleting.requests.end())
            return &deleting;
    return nullptr;
}

void update_collections_view(CollectionTreeState& state, const CollectionMessage& message) {
    std::visit(ViewUpdate{state}, message.value);
}

void replace_collection_contents(CollectionTreeState& state, std::int32_t collection_id,
                                 std::vector<models::CollectionFolder> folders, std::vector<TreeRequest> requests) {
    // The new contents replace the old and are not merged with them: empty lists leave the
    // collection empty. Entries of other collections are kept.
    std::erase_if(state.folders, [&](const auto& f) { return f.collection_id == collection_id; });
    for (auto& f : folders) state.folders.push_back(std::move(f));
    // Groups siblings by collection and parent, in sort order. The sort is stable, so siblings
    // with equal sort_order keep their relative order; TreeIndex relies on this list order for
    // drawing.
    std::stable_sort(state.folders.begin(), state.folders.end(), [](const auto& a, const auto& b) {
        return std::tuple(a.collection_id, parent_key(a), a.sort_order) <
               std::tuple(b.collection_id, parent_key(b), b.sort_order);
    });
    state.folder_expanded.resize(state.folders.size(), false);

    std::erase_if(state.requests, [&](const auto& r) { return r.collection_id == collection_id; });
    // Needed when the collection turns out empty: TreeIndex then has no count for it, and
    // visible_tree_rows falls back to this number, here 0, instead of an older one.
    state.stored_request_counts[collection_id] = requests.size();
    for (auto& r : requests) state.requests.push_back(std::move(r));
    std::stable_sort(state.requests.begin(), state.requests.end(), [](const auto& a, const auto& b) {
        return std::tuple(a.collection_id, folder_key(a), a.sort_order) <
               std::tuple(b.collection_id, folder_key(b), b.sort_order);
    });
}

std::vector<VariableRow> variable_pairs_to_rows(const models::NamedValues& variables,
                                                const std::vector<std::string>& secret_keys) {
    std::vector<VariableRow> rows;
    rows.reserve(variables.size());
    for (const auto& [name, value] : variables) {
        // Secrecy goes by name, so two variables of the same name are both secret. A key that
        // matches no variable marks no row and is gone after the next save.
        const bool secret = std::find(secret_keys.begin(), secret_keys.end(), name) != secret_keys.end();
        rows.push_back(VariableRow{name, value, secret});
    }
    return rows;
}

models::NamedValues variable_rows_to_pairs(const std::vector<VariableRow>& rows) {
    models::NamedValues pairs;
    pairs.reserve(rows.size());
    // Order, repeated names and rows without a name are kept as they were typed.
    for (const auto& row : rows) pairs.emplace_back(row.name, row.value);
    return pairs;
}

std::vector<std::string> collect_secret_variable_names(const std::vector<VariableRow>& rows) {
    std::vector<std::string> names;
    // A nameless row cannot be marked, since the marks are names: secret "token", secret "" and
    // plain "host" give just "token".
    for (const auto& row : rows)
        if (row.secret && !row.name.empty()) names.push_back(row.name);
    return names;
}

const models::CollectionFolder* find_tree_folder(const CollectionTreeState& state, std::int32_t folder_id) {
    auto i = folder_position(state, folder_id);
    // Points into the state's list, so it must not be kept across a change to the folders.
    return i ? &state.folders[*i] : nullptr;
}

std::optional<TreePlace> selected_place(const CollectionTreeState& t) {
    // A collection gives its own top level, a folder gives itself, and a request gives the folder
    // that holds it. A selection whose target is no longer in the tree gives no place, like no
    // selection at all.
    return std::visit(Overloaded{
                          [](const std::monostate&) -> std::optional<TreePlace> { return std::nullopt; },
                          [&](const TreeSelection::Collection& c) -> std::optional<TreePlace> {
                              if (c.position >= t.collections.size()) return std::nullopt;
                              return TreePlace{t.collections[c.position].id, std::nullopt};
                          },
                          [&](const TreeSelection::Folder& f) -> std::optional<TreePlace> {
                              const auto* folder = find_tree_folder(t, f.id);
                              if (!folder) return std::nullopt;
                              return TreePlace{folder->collection_id, folder->id};
                          },
                          [&](const TreeSelection::Request& r) -> std::optional<TreePlace> {
                              const auto* request = find_tree_request(t, r.id);
                              if (!request) return std::nullopt;
                              return TreePlace{request->collection_id, request->folder_id};
                          },
                      },
                      t.selection.value);
}

const TreeRequest* find_tree_request(const CollectionTreeState& state, std::int32_t request_id) {
    // The pointer holds until the request list changes. Null also covers a request whose
    // collection has not been loaded.
    for (const auto& r : state.requests)
        if (r.id == request_id) return &r;
    return nullptr;
}

std::size_t loaded_request_count(const CollectionTreeState& state, std::int32_t collection_id) {
    // Counts what is in memory, which can differ from stored_request_counts while a collection is
    // not loaded.
    return static_cast<std::size_t>(std::count_if(state.requests.begin(), state.requests.end(),
                                                  [&](const auto& r) { return r.collection_id == collection_id; }));
}

namespace {

bool job_of_kind_running(const CollectionTreeState& state, CollectionTreeState::JobKind kind) {
    // Several jobs may be listed at once; one of the kind is enough, and an empty list means none
    // is running.
    return std::any_of(state.jobs.begin(), state.jobs.end(), [kind](const auto& job) { return job.kind == kind; });
}

}  // namespace

bool collection_transfer_running(const CollectionTreeState& state) {
    return job_of_kind_running(state, CollectionTreeState::JobKind::Transfer);
}

bool collection_save_running(const CollectionTreeState& state) {
    return job_of_kind_running(state, CollectionTreeState::JobKind::Save);
}

bool collection_is_open(const CollectionTreeState& state, std::size_t position) {
    // The length check has to come first, since indexing past the end of the flags is undefined. A
    // collection without a flag counts as closed.
    return position < state.collection_expanded.size() && state.collection_expanded[position];
}

bool folder_is_open(const CollectionTreeState& state, std::size_t folder_position) {
    return folder_position < state.folder_expanded.size() && state.folder_expanded[folder_position];
}

std::vector<TreeRow> visible_tree_rows(const CollectionTreeState& state) {
    // Index and marks live for this call alone, so the rows reflect the state as it is now.
    const TreeIndex index(state);
    std::vector<TreeRow> rows;
    std::vector<bool> drawn(state.folders.size(), false);
    for (std::size_t p = 0; p < state.collections.size(); ++p) {
        const auto& c = state.collections[p];
        TreeRow header;
        header.kind = TreeRow::Kind::CollectionHeader;
        header.position = p;
        header.collection_id = c.id;
        header.open = collection_is_open(state, p);
        header.renaming = state.renaming_collection == p;
        header.confirm_delete = state.confirm_delete_collection == p;
        // Loaded requests win over the stored number: with 3 loaded and 10 stored the header shows
        // 3. The stored number serves collections with no loaded request.
        if (auto it = index.counts.find(c.id); it != index.counts.end()) header.count = it->second;
        else if (auto stored = state.stored_request_counts.find(c.id); stored != state.stored_request_counts.end())
            header.count = stored->second;
        rows.push_back(header);
        if (!header.open) continue;

        // Below an open header the order is fixed: the new folder's name field, the variables
        // editor, the folders with their subtrees, then requests without a folder. With a parent
        // set, append_folder_subtree draws the name field instead.
        if (state.new_folder_collection == c.id && !state.new_folder_parent)
            rows.push_back(new_folder_row(c.id, std::nullopt, 1));
        if (state.variables_collection == p) {
            TreeRow editor;
            editor.kind = TreeRow::Kind::VariablesEditor;
            editor.depth = 1;
            editor.position = p;
            editor.collection_id = c.id;
            rows.push_back(editor);
        }
        for (std::size_t i : TreeIndex::at(index.top_folders, c.id)) append_folder_subtree(state, index, i, drawn, rows);
        for (std::size_t i : TreeIndex::at(index.root_requests, c.id))
            rows.push_back(request_row(state, state.requests[i], 1));
    }
    return rows;
}

std::vector<MoveFolderChoice> move_folder_choices(const CollectionTreeState& state) {
    std::vector<MoveFolderChoice> choices;
    // Without a move under way there is nothing to choose, not even the root.
    if (!state.moving_request) return choices;
    choices.push_back({"  Root (no folder)", std::nullopt});
    const std::int32_t collection_id = state.moving_request_collection.value_or(0);
    for (const auto& f : state.folders) {
        if (f.collection_id != collection_id) continue;
        // One step of indent marks any nested folder, whatever its depth: the second and the fifth
        // level look alike. The choices follow the list order, grouped by parent, and not the
        // order of the drawn tree.
        const std::string indent = f.parent_folder_id ? "    " : "";
        choices.push_back({indent + "  " + f.name, f.id});
    }
    return choices;
}

}  // namespace corvane_client::ui::app
