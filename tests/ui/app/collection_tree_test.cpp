/*
 * Checks the collection tree's state and the rows drawn from it, with no window or database. A
 * test installs collections and their contents, sends messages through update_collections_view,
 * then reads the state's fields or the rows that visible_tree_rows derives. Messages such as
 * ToggleCollection and ToggleVariables name a collection by its position in the list, while
 * StartNewFolder and the contents functions take its id; folders and requests go by id. The
 * expansion flags are vectors parallel to the collection and folder lists, so whatever changes a
 * list must adjust its flags too. The tests on deletes and background reads check that late
 * results do not bring back what has left the tree.
 */
#include "ui/app/collection_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane_client::ui::app {
namespace {

using Msg = CollectionMessage;
using models::Collection;
using models::CollectionFolder;
using models::CollectionRequest;

Collection collection(std::int32_t id, std::string name) {
    Collection c;
    c.id = id;
    c.name = std::move(name);
    return c;
}

CollectionFolder folder(std::int32_t id, std::int32_t collection_id, std::optional<std::int32_t> parent,
                        std::string name, std::int32_t sort_order = 0) {
    CollectionFolder f;
    f.id = id;
    f.collection_id = collection_id;
    f.parent_folder_id = parent;
    f.name = std::move(name);
    f.sort_order = sort_order;
    return f;
}

// The method is fixed because no test here looks at it.
TreeRequest request(std::int32_t id, std::int32_t collection_id, std::optional<std::int32_t> folder_id,
                    std::string name, std::int32_t sort_order = 0) {
    TreeRequest r;
    r.id = id;
    r.collection_id = collection_id;
    r.folder_id = folder_id;
    r.name = std::move(name);
    r.method = "GET";
    r.sort_order = sort_order;
    return r;
}

// Messages run in order, each on the state the one before left, so a list can open an editor and
// then type into it.
void apply(CollectionTreeState& state, std::initializer_list<Msg> messages) {
    for (const auto& m : messages) update_collections_view(state, m);
}

// Two collections; the first holds folders A (with B, which holds C) and D
// and requests at each level; the second was never opened.
CollectionTreeState sample_tree() {
    // Everything starts closed. Request 104 names folder 99, which is not among the folders: it
    // stays in `requests` and is counted, but never gets a row.
    CollectionTreeState state;
    set_collections_view_list(state, {collection(1, "Shop"), collection(2, "Admin")});
    replace_collection_contents(
        state, 1,
        {folder(10, 1, std::nullopt, "A", 1), folder(13, 1, std::nullopt, "D", 2), folder(11, 1, 10, "B"),
         folder(12, 1, 11, "C")},
        {request(100, 1, std::nullopt, "root"), request(101, 1, 10, "in A"), request(102, 1, 11, "in B"),
         request(103, 1, 12, "in C"), request(104, 1, 99, "folder not loaded")});
    return state;
}

// "C12" for a collection header of id 12, "F10", "R101", "N1/10" (new-folder
// input under collection 1, parent 10), "V1"; with the depth after a colon.
std::vector<std::string> describe(const std::vector<TreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        std::string s;
        switch (r.kind) {
            case TreeRow::Kind::CollectionHeader: s = "C" + std::to_string(r.collection_id); break;
            // A folder row must carry its id, so it is read unchecked; a new-folder row may lack
            // one.
            case TreeRow::Kind::Folder: s = "F" + std::to_string(*r.folder_id); break;
            case TreeRow::Kind::Request: s = "R" + std::to_string(r.request_id); break;
            case TreeRow::Kind::VariablesEditor: s = "V" + std::to_string(r.collection_id); break;
            case TreeRow::Kind::NewFolderInput:
                // Here folder_id is the parent of the folder to be made. Without a parent the
                // field sits directly under the collection and reads "N1/-".
                s = "N" + std::to_string(r.collection_id) + "/" + (r.folder_id ? std::to_string(*r.folder_id) : "-");
                break;
        }
        out.push_back(s + ":" + std::to_string(r.depth));
    }
    return out;
}

TEST(CollectionTreeState, ListInstallKeepsFlagsByPosition) {
    CollectionTreeState state;
    set_collections_view_list(state, {collection(1, "a"), collection(2, "b"), collection(3, "c")});
    // The flags are now {true, false, true}. The shorter list cuts them to {true, false}, so
    // collection 5 inherits the open state of collection 1; the longer list pads with false.
    apply(state, {Msg{Msg::ToggleCollection{0}}, Msg{Msg::ToggleCollection{2}}, Msg{Msg::StartRenameCollection{2}}});
    set_collections_view_list(state, {collection(5, "x"), collection(6, "y")});
    EXPECT_EQ(state.collection_expanded, (std::vector<bool>{true, false}));
    EXPECT_EQ(state.renaming_collection, 2u);  // edit modes keep their position
    set_collections_view_list(state, {collection(5, "x"), collection(6, "y"), collection(7, "z"), collection(8, "w")});
    EXPECT_EQ(state.collection_expanded, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(state.collections[3].name, "w");
}

TEST(CollectionTreeState, GuardedVariantsIgnoreStaleTargetsButSelectionsStoreThem) {
    auto state = sample_tree();
    // Only positions 0 and 1 exist. No flag flips, yet the selection takes position 7, so code
    // that reads a selection must check that its target is there.
    apply(state, {Msg{Msg::ToggleCollection{7}}});
    EXPECT_EQ(state.collection_expanded, (std::vector<bool>{false, false}));
    EXPECT_EQ(state.selection, TreeSelection{TreeSelection::Collection{7}});

    const auto flags = state.folder_expanded;
    apply(state, {Msg{Msg::ToggleFolder{999}}});
    EXPECT_EQ(state.folder_expanded, flags);
    EXPECT_EQ(state.selection, TreeSelection{TreeSelection::Folder{999}});

    // Position 2 is one past the last collection, the nearest value that must be refused.
    apply(state, {Msg{Msg::StartRenameFolder{999}}, Msg{Msg::StartRenameCollection{2}},
                  Msg{Msg::StartRenameRequest{999}}, Msg{Msg::StartMoveRequest{999}}});
    EXPECT_FALSE(state.renaming_folder);
    EXPECT_FALSE(state.renaming_collection);
    EXPECT_FALSE(state.renaming_request);
    EXPECT_FALSE(state.moving_request);

    apply(state, {Msg{Msg::AskDeleteFolder{999}}, Msg{Msg::OpenRequest{555}}});
    // The id is stored without a lookup, so a pending confirmation may name a folder that is not
    // in the tree.
    EXPECT_EQ(state.confirm_delete_folder, 999);
    EXPECT_EQ(state.selection, TreeSelection{TreeSelection::Request{555}});
}

TEST(CollectionTreeState, EditModesStartWithTheRecordAndEndWithoutLosingTheBuffer) {
    auto state = sample_tree();
    // StartRenameCollection takes position 1, which is "Admin" with id 2, while the folder and
    // request messages take ids. Starting the collection rename fills its buffer from the record.
    apply(state, {Msg{Msg::StartRenameFolder{11}}, Msg{Msg::RenameFolderInput{"Renamed"}},
                  Msg{Msg::StartRenameCollection{1}}, Msg{Msg::StartMoveRequest{102}}});
    EXPECT_EQ(state.renaming_folder, 11);
    EXPECT_EQ(state.rename_folder_text, "Renamed");
    EXPECT_EQ(state.rename_collection_text, "Admin");
    EXPECT_EQ(state.moving_request_collection, 1);  // the request's own collection

    apply(state, {Msg{Msg::SubmitRenameFolder{}}, Msg{Msg::MoveRequestToFolder{102, std::nullopt}}});
    EXPECT_FALSE(state.renaming_folder);
    // The typed name outlives the edit mode, so it can still be read after the submit has closed
    // the editor.
    EXPECT_EQ(state.rename_folder_text, "Renamed");
    EXPECT_FALSE(state.moving_request);
    EXPECT_FALSE(state.moving_request_collection);
    EXPECT_EQ(state.renaming_collection, 1u);  // other editors stay open

    apply(state, {Msg{Msg::NewFolderNameChanged{"half typed"}}, Msg{Msg::StartNewFolder{1, 10}}});
    // Starting a new folder drops the text left in the field, so an abandoned name does not turn
    // up under another parent.
    EXPECT_EQ(state.new_folder_name, "");
    EXPECT_EQ(state.new_folder_parent, 10);
    apply(state, {Msg{Msg::CancelNewFolder{}}});
    EXPECT_FALSE(state.new_folder_collection);
    EXPECT_FALSE(state.new_folder_parent);
}

TEST(CollectionTreeState, VariablesEditorWorksOnACopyUntilSaved) {
    CollectionTreeState state;
    Collection shop = collection(1, "Shop");
    shop.variables = {{"host", "example.test"}, {"token", "s3cret"}};
    shop.secret_keys = {"token"};
    Collection other = collection(2, "Other");
    other.variables = {{"x", "1"}};
    set_collections_view_list(state, {shop, other});

    apply(state, {Msg{Msg::ToggleVariables{0}}});
    // The third field of a row comes from secret_keys: "token" is listed there, "host" is not.
    EXPECT_EQ(state.variable_rows,
              (std::vector<VariableRow>{{"host", "example.test", false}, {"token", "s3cret", true}}));
    // The second toggle closes the editor and throws its rows away, so "edited" never reaches the
    // collection.
    apply(state, {Msg{Msg::VariableValueChanged{0, 0, "edited"}}, Msg{Msg::ToggleVariables{0}}});
    EXPECT_FALSE(state.variables_collection);
    EXPECT_TRUE(state.variable_rows.empty());
    EXPECT_EQ(state.collections[0].variables[0].second, "example.test");

    // Another collection's editor replaces the rows; messages for the
    // closed one change nothing.
    apply(state, {Msg{Msg::ToggleVariables{0}}, Msg{Msg::ToggleVariables{1}},
                  Msg{Msg::VariableNameChanged{0, 0, "ignored"}}, Msg{Msg::AddVariable{0}},
                  Msg{Msg::RemoveVariable{1, 1}}});
    EXPECT_EQ(state.variables_collection, 1u);
    // RemoveVariable{1, 1} does name the open editor, but a row past its only one, so it changes
    // nothing either.
    EXPECT_EQ(state.variable_rows, (std::vector<VariableRow>{{"x", "1", false}}));

    // Builds three secret rows: "x" with value "1", one with an empty name, and a second "x" with
    // no value. Row 2 exists only after the second AddVariable, so the order matters.
    apply(state, {Msg{Msg::AddVariable{1}}, Msg{Msg::ToggleVariableSecret{1, 1}},  // empty name, secret
                  Msg{Msg::AddVariable{1}}, Msg{Msg::VariableNameChanged{1, 2, "x"}},
                  Msg{Msg::ToggleVariableSecret{1, 2}}, Msg{Msg::ToggleVariableSecret{1, 0}},
                  Msg{Msg::SaveVariables{1}}});
    EXPECT_FALSE(state.variables_collection);
    // Saving neither drops the nameless row nor merges equal names.
    EXPECT_EQ(state.collections[1].variables, (models::NamedValues{{"x", "1"}, {"", ""}, {"x", ""}}));
    // Each named secret row adds its key, so "x" is listed twice; the row with an empty name adds
    // none.
    EXPECT_EQ(state.collections[1].secret_keys, (std::vector<std::string>{"x", "x"}));

    apply(state, {Msg{Msg::ToggleVariables{5}}});  // a position without a collection opens no rows
    EXPECT_EQ(state.variables_collection, 5u);
    EXPECT_TRUE(state.variable_rows.empty());
    // Saving at a position without a collection has nothing to write to and just closes the
    // editor.
    apply(state, {Msg{Msg::SaveVariables{5}}});
    EXPECT_FALSE(state.variables_collection);
}

TEST(CollectionTreeState, ReplacingContentsSortsByTreeKeysAndKeepsFlagPositions) {
    CollectionTreeState state;
    set_collections_view_list(state, {collection(1, "a"), collection(2, "b")});
    // Collection 2 is filled first and the records of collection 1 are given out of order, so the
    // order checked below can only come from sorting.
    replace_collection_contents(state, 2, {folder(20, 2, std::nullopt, "b-top")}, {request(200, 2, std::nullopt, "b")});
    replace_collection_contents(state, 1, {folder(11, 1, 10, "sub", 0), folder(10, 1, std::nullopt, "top", 5)},
                                {request(101, 1, 10, "second", 2), request(100, 1, 10, "first", 1),
                                 request(102, 1, std::nullopt, "root", 9)});
    std::vector<std::int32_t> folder_ids, request_ids;
    for (const auto& f : state.folders) folder_ids.push_back(f.id);
    for (const auto& r : state.requests) request_ids.push_back(r.id);
    // The parent counts before sort_order: folder 10 has order 5 but no parent, so it precedes
    // folder 11 with order 0. Requests follow suit, with root request 102 of order 9 ahead of 100
    // and 101.
    EXPECT_EQ(folder_ids, (std::vector<std::int32_t>{10, 11, 20}));
    EXPECT_EQ(request_ids, (std::vector<std::int32_t>{102, 100, 101, 200}));

    state.folder_expanded = {true, false, true};
    replace_collection_contents(state, 1, {folder(10, 1, std::nullopt, "top", 5)}, {});
    // The folders go from 10, 11, 20 to 10, 20. Folder 20 was open, but now takes the second flag,
    // which belonged to 11, and so appears closed.
    EXPECT_EQ(state.folder_expanded, (std::vector<bool>{true, false}));  // by position, shortened
    EXPECT_EQ(state.requests.size(), 1u);
}

TEST(CollectionTreeRows, OpenTreeListsFoldersDepthFirstBeforeRequests) {
    auto state = sample_tree();
    apply(state, {Msg{Msg::ToggleCollection{0}}, Msg{Msg::ToggleFolder{10}}, Msg{Msg::ToggleFolder{11}},
                  Msg{Msg::ToggleFolder{12}}});
    // At each level the subfolders come first, with all they hold, then the level's own requests.
    // So R103 inside C precedes R102 of B, and R100 at the root comes after the last folder. A
    // child is one deeper than its parent.
    EXPECT_EQ(describe(visible_tree_rows(state)),
              (std::vector<std::string>{"C1:0", "F10:1", "F11:2", "F12:3", "R103:4", "R102:3", "R101:2", "F13:1",
                                        "R100:1", "C2:0"}));
    const auto rows = visible_tree_rows(state);
    EXPECT_EQ(rows[0].count, 5u);  // every loaded request, the unreachable one included
    EXPECT_EQ(rows.back().count, 0u);

    // Closing B hides C and B's requests; "New Sub-folder" on B opens it
    // again, its name field first. The variables of the closed second
    // collection open it with the editor.
    apply(state, {Msg{Msg::ToggleFolder{11}}, Msg{Msg::ToggleVariables{1}}});
    EXPECT_EQ(describe(visible_tree_rows(state)),
              (std::vector<std::string>{"C1:0", "F10:1", "F11:2", "R101:2", "F13:1", "R100:1", "C2:0", "V2:1"}));
    apply(state, {Msg{Msg::StartNewFolder{1, 11}}});
    // The first three rows are C1, F10 and F11, so the field is the first thing inside B, one
    // deeper than B's depth of 2.
    EXPECT_EQ(describe(visible_tree_rows(state))[3], "N1/11:3");

    // Only one new-folder field exists at a time: this one at the root of the collection replaces
    // the one under B.
    apply(state, {Msg{Msg::StartNewFolder{1, std::nullopt}}, Msg{Msg::ToggleVariables{0}},
                  Msg{Msg::AskDeleteRequest{101}}, Msg{Msg::StartRenameCollection{0}}});
    const auto edited = visible_tree_rows(state);
    // When both are open, the name field comes before the variables editor.
    EXPECT_EQ(describe(edited)[1], "N1/-:1");
    EXPECT_EQ(describe(edited)[2], "V1:1");
    EXPECT_TRUE(edited[0].renaming);
    // Checks the other request rows too, so a confirmation shown on more than the asked request
    // fails.
    for (const auto& row : edited)
        if (row.kind == TreeRow::Kind::Request) { EXPECT_EQ(row.confirm_delete, row.request_id == 101); }
}

// "Variables" and "New Folder" on a closed collection (or "New Sub-folder"
// on a closed folder) open the node, so that the editor or the name field
// is seen; closing the collection again hides its open editor.
TEST(CollectionTreeRows, ClosedNodesOpenForTheirEditors) {
    auto state = sample_tree();
    apply(state, {Msg{Msg::ToggleVariables{0}}});
    auto rows = describe(visible_tree_rows(state));
    // The size is asserted first because the next lines index the vector, which does no bounds
    // check.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "C1:0");
    EXPECT_EQ(rows[1], "V1:1");
    EXPECT_EQ(rows.back(), "C2:0");
    apply(state, {Msg{Msg::ToggleCollection{0}}});
    EXPECT_EQ(describe(visible_tree_rows(state)), (std::vector<std::string>{"C1:0", "C2:0"}));
    // Closing hides the editor but does not end it; its position is kept. That is why V1 is back
    // once StartNewFolder opens the collection again.
    EXPECT_EQ(state.variables_collection, 0u);
    apply(state, {Msg{Msg::StartNewFolder{1, std::nullopt}}});
    rows = describe(visible_tree_rows(state));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1], "N1/-:1");
    EXPECT_EQ(rows[2], "V1:1");
    apply(state, {Msg{Msg::StartNewFolder{1, 10}}});  // 10 is closed
    rows = describe(visible_tree_rows(state));
    // A count of 1 rules out both a missing field and one drawn twice. Its depth is 2 because
    // folder A sits at depth 1.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "N1/10:2"), 1);
}

// A collection whose delete starts leaves the tree with what named it;
// the places after it move up, and reloads leave it out until the delete
// ends.
TEST(CollectionTreeState, ADeletedCollectionLeavesTheTreeAtOnce) {
    auto state = sample_tree();
    // A third collection gives the one to be deleted a neighbour on each side, so both unchanged
    // and shifted positions are tested.
    set_collections_view_list(state, {collection(1, "Shop"), collection(2, "Admin"), collection(3, "Last")});
    replace_collection_contents(state, 2, {folder(20, 2, std::nullopt, "b-top")}, {request(200, 2, 20, "b")});
    state.collection_expanded = {true, true, true};
    state.folder_expanded.assign(state.folders.size(), true);
    // The edit modes are split on purpose: the variables editor and the move belong to the
    // collection about to go, the two renames to collections that stay.
    apply(state, {Msg{Msg::StartRenameCollection{2}}, Msg{Msg::ToggleVariables{1}}, Msg{Msg::StartMoveRequest{200}},
                  Msg{Msg::StartRenameFolder{11}}});
    state.selection.value = TreeSelection::Collection{2};
    // Takes a position: 1 is "Admin" with id 2. finish_collection_delete below is given the id
    // instead, since by then the position belongs to another collection.
    start_collection_delete(state, 1);
    EXPECT_EQ(describe(visible_tree_rows(state)).front(), "C1:0");
    EXPECT_EQ(state.collections.size(), 2u);
    EXPECT_EQ(state.collections[1].id, 3);
    EXPECT_EQ(state.collection_expanded, (std::vector<bool>{true, true}));
    EXPECT_EQ(find_tree_folder(state, 20), nullptr);
    EXPECT_EQ(find_tree_request(state, 200), nullptr);
    // The folders left keep their own flags.
    ASSERT_EQ(state.folder_expanded.size(), state.folders.size());
    // "Last" moved from position 2 to 1, and its rename and the selection move with it. The folder
    // rename goes by id and needs no change.
    EXPECT_EQ(state.renaming_collection, 1u);
    EXPECT_EQ(state.renaming_folder, 11);
    EXPECT_FALSE(state.variables_collection);
    EXPECT_FALSE(state.moving_request);
    EXPECT_EQ(state.selection, (TreeSelection{TreeSelection::Collection{1}}));
    // The request has left the tree but can still be matched to the delete in progress, until that
    // delete ends.
    EXPECT_NE(deleting_collection_of_request(state, 200), nullptr);

    install_collection_list(state, {collection(1, "Shop"), collection(2, "Admin"), collection(3, "Last")});
    EXPECT_EQ(state.collections.size(), 2u);
    // A contents read for the collection being deleted is refused, or request 201 would come back
    // without a collection to hold it.
    EXPECT_FALSE(install_collection_contents(state, CollectionContents{2, 0, {}, {request(201, 2, std::nullopt, "x")}}));
    finish_collection_delete(state, 2, true);
    // Once the delete has ended with true, its requests are recorded as gone and no longer count
    // as being deleted.
    EXPECT_TRUE(state.gone_requests.contains(200));
    EXPECT_EQ(deleting_collection_of_request(state, 200), nullptr);
}

// Contents read in the background are installed only when they are the
// collection's newest asked for.
TEST(CollectionTreeState, OnlyTheNewestContentsReadIsInstalled) {
    auto state = sample_tree();
    // What a folder's delete takes with it: its requests at every depth.
    EXPECT_EQ(requests_under_folder(state, 10), (std::vector<std::int32_t>{101, 102, 103}));
    EXPECT_EQ(requests_under_folder(state, 11), (std::vector<std::int32_t>{102, 103}));
    EXPECT_TRUE(requests_under_folder(state, 13).empty());
    // Records 7 as the newest read asked for collection 1, keyed by id. Read 6 is older and must
    // leave all five requests in place.
    state.contents_asked[1] = 7;
    EXPECT_FALSE(install_collection_contents(state, CollectionContents{1, 6, {}, {}}));
    EXPECT_EQ(state.requests.size(), 5u);
    // The contents replace what was there and are not merged: five requests become one.
    EXPECT_TRUE(install_collection_contents(state, CollectionContents{1, 7, {}, {request(100, 1, std::nullopt, "root")}}));
    EXPECT_EQ(state.requests.size(), 1u);
    // Installing uses up the number, so the same read arriving twice cannot empty the collection.
    EXPECT_FALSE(install_collection_contents(state, CollectionContents{1, 7, {}, {}}));  // taken once
}

TEST(CollectionTreeRows, DeepAndLoopingFolderChainsAreDrawnOnce) {
    CollectionTreeState state;
    set_collections_view_list(state, {collection(1, "deep")});
    std::vector<CollectionFolder> folders{folder(1, 1, std::nullopt, "f1")};
    // Deep enough that a walk using one call frame per folder could run out of stack.
    constexpr int kDepth = 20000;
    for (int i = 2; i <= kDepth; ++i) folders.push_back(folder(i, 1, i - 1, "f"));
    // A repeated id that names itself as parent.
    folders.push_back(folder(kDepth, 1, kDepth, "again"));
    replace_collection_contents(state, 1, folders, {});
    // The flags are set directly, which spares a toggle message for each of the thousands of
    // folders.
    state.collection_expanded = {true};
    state.folder_expanded.assign(state.folders.size(), true);
    const auto rows = visible_tree_rows(state);
    // One header, 20000 folders and the repeated record make 20002 rows. The repeat appears once,
    // as a child of the folder whose id it shares, and is not opened into itself.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDepth) + 2);
    // The header is row 0, so folder i is at row i with depth i.
    EXPECT_EQ(rows[kDepth].depth, static_cast<std::size_t>(kDepth));
}

TEST(CollectionTreeRows, MoveDialogListsTheCollectionsFoldersWithOneIndent) {
    auto state = sample_tree();
    EXPECT_TRUE(move_folder_choices(state).empty());
    apply(state, {Msg{Msg::StartMoveRequest{101}}});
    // The choices follow the sorted folder list, not the drawn tree, so D comes before B.
    // Indentation only tells root folders (two spaces) from nested ones (six): C lies inside B but
    // is no further in.
    EXPECT_EQ(move_folder_choices(state),
              (std::vector<MoveFolderChoice>{{"  Root (no folder)", std::nullopt},
                                             {"  A", 10},
                                             {"  D", 13},
                                             {"      B", 11},
                                             {"      C", 12}}));
    // Without a collection there are no folders to offer, but while a request is being moved the
    // root entry stays.
    state.moving_request_collection.reset();
    EXPECT_EQ(move_folder_choices(state).size(), 1u);
}

}  // namespace
}  // namespace corvane_client::ui::app
