// The collections sidebar's views, headless: the side-panel layout, the
// panel's header, Save buttons, empty state and move dialog, the tree rows
// with their inline editors and context menus, and the rows drawn only
// near the viewport.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "ui/views/collections_view.hpp"
#include "ui/views/main_view.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
namespace uit = corvane_client::ui::views::testing;
using CM = corvane_client::ui::app::CollectionMessage;
using corvane_test::AppTest;

namespace {

// Returns a pointer into the message passed in, or null when it holds another alternative. The
// pointer is valid only as long as that message: a temporary from press() lasts to the end of the
// full expression, which is enough to read one field inside an EXPECT.
template <class V>
const V* as(const CM& m) {
    return std::get_if<V>(&m.value);
}
// The same check for messages of the whole app, which carry a collection message inside a
// Collection alternative. It unwraps that layer first, so any other app message gives null just as
// a different collection message does.
template <class V>
const V* as(const ui::update::Message& m) {
    const auto* c = std::get_if<ui::update::Collection>(&m);
    return c ? std::get_if<V>(&c->message.value) : nullptr;
}

// Two collections; the first holds a folder with a sub-folder at depth 2 and
// one at depth 3, and requests at the root and in the folders.
ui::app::CollectionTreeState sample_tree() {
    ui::app::CollectionTreeState s;
    // Positions in this list and ids differ: "API" is position 0 with id 1. Messages use one or
    // the other, so the tests below check which of the two arrives.
    ui::app::set_collections_view_list(s, {models::Collection{1, "API"}, models::Collection{2, "Other"}});
    // Each folder names its parent by id: Users (10) sits at the root, Admins (11) inside it and
    // Deep (12) inside Admins. This gives the three depths the tree and the move dialog are tested
    // with.
    ui::app::replace_collection_contents(s, 1,
                                    {{10, 1, "Users", std::nullopt, 1}, {11, 1, "Admins", 10, 1}, {12, 1, "Deep", 11, 1}},
                                    {});
    std::vector<ui::app::TreeRequest> requests;
    // Adds a request to collection 1, with no folder meaning the collection's root. The id doubles
    // as the sort order, so requests sort in the order they are added.
    auto add = [&](std::int32_t id, std::optional<std::int32_t> folder, std::string name, std::string method) {
        ui::app::TreeRequest r;
        r.id = id;
        r.collection_id = 1;
        r.folder_id = folder;
        r.name = std::move(name);
        r.method = std::move(method);
        r.sort_order = id;
        requests.push_back(std::move(r));
    };
    add(100, std::nullopt, "Health", "GET");
    add(101, 10, "Create user", "POST");
    add(102, 12, "Deep one", "DELETE");
    ui::app::replace_collection_contents(s, 1, s.folders, requests);
    // One flag per collection, by position: "API" is open and "Other" closed.
    s.collection_expanded = {true, false};
    // Sized from the folder list, so it has to follow the calls that fill that list. Every folder
    // is open, otherwise the rows nested in it would not be there to find.
    s.folder_expanded.assign(s.folders.size(), true);
    return s;
}

ui::toolkit::Element<CM> tree(const ui::app::CollectionTreeState& s) {
    return ui::views::view_collection_tree(s, ui::theme::app_palette(true), true);
}

}  // namespace

TEST(CollectionsSidebar, LayoutKeepsTheWorkspaceOnlyWithRoomForIt) {
    // The workspace gets what the panels leave, less 1. One panel at 801 leaves 500 and still
    // counts as wide; one at 700, or two at 1000, leaves 399 and does not. The 1400 case shows
    // that a single panel also grows, from 300 to 360.
    struct Case {
        float width;
        std::size_t panels;
        bool wide;
        float panels_width;
    } cases[] = {
        {1000, 1, true, 300},  {1000, 2, false, 600}, {1400, 1, true, 360},
        {801, 1, true, 300},   {900, 1, true, 300},   {700, 1, false, 300},
    };
    for (const auto& c : cases) {
        const auto layout = ui::views::sidebar_layout(c.width, c.panels);
        EXPECT_EQ(layout.wide, c.wide) << c.width << " / " << c.panels;
        EXPECT_FLOAT_EQ(layout.panels_width, c.panels_width) << c.width;
        // Checked for the narrow cases too: the workspace width is computed by the same formula
        // even when the layout is not wide.
        EXPECT_FLOAT_EQ(layout.workspace_width, c.width - c.panels_width - 1) << c.width;
    }
}

TEST(CollectionTreeRows, RowsEditorsAndButtonsSendTheirMessages) {
    auto s = sample_tree();
    auto view = tree(s);
    // Sub-folders come before requests, at every depth; the closed collection shows its header only.
    for (std::string name : {"API", "Users", "Admins", "Deep", "DELETE Deep one", "POST Create user", "GET Health", "Other"})
        EXPECT_TRUE(uit::find(view, uit::by_text(name))) << name;
    // The count takes in requests at any depth: Health at the root, Create user in Users and Deep
    // one in Deep.
    EXPECT_TRUE(uit::find(view, uit::by_text(" (3)")));
    EXPECT_TRUE(uit::find(view, uit::by_text(" (0)"))) << "the unloaded collection counts none";

    EXPECT_TRUE(as<CM::ToggleCollection>(uit::get(view, uit::by_text("API")).press()));
    EXPECT_EQ(as<CM::OpenRequest>(uit::get(view, uit::by_text("GET Health")).press())->request_id, 100);
    EXPECT_EQ(as<CM::ToggleFolder>(uit::get(view, uit::by_text("Admins")).press())->folder_id, 11);
    // Row buttons are found by a label that includes the row's name, which tells apart the same
    // action on different rows.
    EXPECT_EQ(as<CM::AskDeleteRequest>(uit::get(view, uit::by_text("Delete Deep one")).press())->request_id, 102);
    EXPECT_EQ(as<CM::StartRenameFolder>(uit::get(view, uit::by_text("Rename Users")).press())->folder_id, 10);
    // Export names the collection by its position, 0, while New Folder below carries its id, 1.
    EXPECT_EQ(as<CM::ExportPostman>(uit::get(view, uit::by_text("Export API as Postman")).press())->position, 0u);

    // Context menus: every entry is offered and sends its message.
    auto collection_menu = uit::get(view, uit::by_text("API")).context_menu();
    EXPECT_EQ(as<CM::StartNewFolder>(uit::get(collection_menu, uit::by_text("New Folder")).press())->collection_id, 1);
    EXPECT_TRUE(as<CM::ExportHar>(uit::get(collection_menu, uit::by_text("Export as HAR")).press()));
    EXPECT_TRUE(as<CM::ExportOpenApi>(uit::get(collection_menu, uit::by_text("Export as OpenAPI")).press()));
    EXPECT_TRUE(as<CM::RunCollection>(uit::get(collection_menu, uit::by_text("Run Collection")).press()));
    EXPECT_TRUE(as<CM::AskDeleteCollection>(uit::get(collection_menu, uit::by_text("Delete")).press()));
    auto folder_menu = uit::get(view, uit::by_text("Admins")).context_menu();
    // From a folder's menu the new folder gets that folder as its parent, here Admins.
    EXPECT_EQ(as<CM::StartNewFolder>(uit::get(folder_menu, uit::by_text("New Sub-folder")).press())->parent_folder_id, 11);
    auto request_menu = uit::get(view, uit::by_text("GET Health")).context_menu();
    for (std::string entry : {"Move Up", "Move Down", "Move to Folder...", "Rename", "Delete"})
        EXPECT_TRUE(uit::find(request_menu, uit::by_text(entry))) << entry;
    EXPECT_EQ(as<CM::StartMoveRequest>(uit::get(request_menu, uit::by_text("Move to Folder...")).press())->request_id, 100);

    // Edit modes at once: a collection renamed and a request asking "Del?".
    ui::app::update_collections_view(s, CM{CM::StartRenameCollection{0}});
    ui::app::update_collections_view(s, CM{CM::AskDeleteRequest{101}});
    // The second value is the parent folder, Admins, which is why the field below asks for a
    // sub-folder name.
    ui::app::update_collections_view(s, CM{CM::StartNewFolder{1, 11}});
    // The view is built from the state at the time of the call, so it must be rebuilt after the
    // updates to show the editors.
    view = tree(s);
    auto rename = uit::get(view, uit::by_id("rename-collection"));
    EXPECT_EQ(rename.node().text, "API");
    // input() only hands back the message for the typed text. It is not applied to the state here,
    // so the collection is still called "API" in the steps that follow.
    EXPECT_EQ(as<CM::RenameCollectionInput>(rename.input("APIs"))->text, "APIs");
    EXPECT_FALSE(uit::find(view, uit::by_text("Export API as Postman"))) << "no header actions while renaming";
    // Deleting takes two presses: the first sends AskDeleteRequest and turns the button into
    // "Del?", and only the second sends DeleteRequest.
    EXPECT_EQ(as<CM::DeleteRequest>(uit::get(view, uit::by_text("Del?")).press())->request_id, 101);
    EXPECT_EQ(uit::get(view, uit::by_id("new-folder-name")).node().placeholder, "Sub-folder name...");
    EXPECT_TRUE(as<CM::CreateFolder>(uit::get(view, uit::by_text("Create folder")).press()));

    // The variables editor: a secret value is masked, the lock flips it.
    s.collections[0].variables = {{"host", "example.com"}, {"token", "s3cret"}};
    // Secrets are listed by variable name, not by row, so "token" marks the second row and "host"
    // stays readable.
    s.collections[0].secret_keys = {"token"};
    ui::app::update_collections_view(s, CM{CM::ToggleVariables{0}});
    view = tree(s);
    EXPECT_FALSE(uit::get(view, uit::by_id("variable-value-0")).node().secure);
    EXPECT_TRUE(uit::get(view, uit::by_id("variable-value-1")).node().secure);
    // The label counts rows from 1 and the message from 0, so "Secret variable 2" sends row 1.
    EXPECT_EQ(as<CM::ToggleVariableSecret>(uit::get(view, uit::by_text("Secret variable 2")).press())->row, 1u);
    EXPECT_TRUE(as<CM::SaveVariables>(uit::get(view, uit::by_text("Save")).press()));
    // Cancel has no message of its own: it sends the same toggle that opened the editor.
    EXPECT_TRUE(as<CM::ToggleVariables>(uit::get(view, uit::by_text("Cancel")).press()));
}

// Enter in a name field of the tree submits it as its check button does.
TEST(CollectionTreeRows, EnterInANameFieldSubmitsIt) {
    auto s = sample_tree();
    ui::app::update_collections_view(s, CM{CM::StartRenameCollection{0}});
    // Folders and requests are renamed by id, while the collection above is given by position. All
    // four editors are open together, so each field has to submit its own message and not that of
    // a neighbour.
    ui::app::update_collections_view(s, CM{CM::StartRenameFolder{10}});
    ui::app::update_collections_view(s, CM{CM::StartRenameRequest{100}});
    ui::app::update_collections_view(s, CM{CM::StartNewFolder{1, std::nullopt}});
    const auto view = tree(s);
    EXPECT_TRUE(as<CM::SubmitRenameCollection>(uit::get(view, uit::by_id("rename-collection")).submit()));
    EXPECT_TRUE(as<CM::SubmitRenameFolder>(uit::get(view, uit::by_id("rename-folder")).submit()));
    EXPECT_TRUE(as<CM::SubmitRenameRequest>(uit::get(view, uit::by_id("rename-request")).submit()));
    EXPECT_TRUE(as<CM::CreateFolder>(uit::get(view, uit::by_id("new-folder-name")).submit()));
}

TEST(CollectionTreeRows, DrawsOnlyTheRowsNearTheViewport) {
    ui::app::CollectionTreeState s;
    std::vector<models::Collection> list;
    for (int c = 1; c <= 200; ++c) list.push_back(models::Collection{c, "Collection " + std::to_string(c)});
    ui::app::set_collections_view_list(s, list);
    // All 200 collections are open, but only the first gets requests, 50 of them, which makes 200
    // + 50 = 250 rows.
    s.collection_expanded.assign(200, true);
    std::vector<ui::app::TreeRequest> requests;
    for (int i = 0; i < 50; ++i) {
        ui::app::TreeRequest r;
        r.id = 1000 + i;
        r.collection_id = 1;
        r.name = "Request " + std::to_string(i);
        r.method = "GET";
        r.sort_order = i;
        requests.push_back(r);
    }
    ui::app::replace_collection_contents(s, 1, {}, requests);
    s.viewport_height = 600;
    auto count_rows = [&] {
        return uit::find_all(ui::views::view_collection_tree(s, ui::theme::app_palette(true)), uit::by_kind(ui::toolkit::Kind::ContextMenu)).size();
    };
    const std::size_t at_top = count_rows();
    // At the 31 per row used for the scroll offset below, a height of 600 holds about 19 rows, so
    // more than 20 means some are drawn beyond the visible edge.
    EXPECT_GT(at_top, 20u);
    EXPECT_LT(at_top, 100u) << "of 250 rows";
    EXPECT_TRUE(uit::find(ui::views::view_collection_tree(s, ui::theme::app_palette(true)), uit::by_text("GET Request 0")));
    // Scrolled to the end: the last collection is drawn, the first request is not.
    s.scroll_offset = 250 * 31;
    auto bottom = ui::views::view_collection_tree(s, ui::theme::app_palette(true));
    EXPECT_TRUE(uit::find(bottom, uit::by_text("Collection 200")));
    EXPECT_FALSE(uit::find(bottom, uit::by_text("GET Request 0")));
}

class CollectionsPanelTest : public AppTest {};

TEST_F(CollectionsPanelTest, PanelHeaderSaveButtonsEmptyStateAndMoveDialog) {
    auto& s = boot();
    // Has to be set before the view is built, since the panel is part of the main view only while
    // it is shown.
    s.show_collections = true;
    auto view = ui::views::view(s);
    EXPECT_TRUE(uit::find(view, uit::by_text("No collections yet")));
    // With no collections there is nowhere to save to, so both buttons are disabled; the same
    // button is checked as enabled once the sample tree is in place.
    EXPECT_FALSE(uit::get(view, uit::by_text("Save request")).enabled());
    EXPECT_FALSE(uit::get(view, uit::by_text("Save request as")).enabled());
    EXPECT_TRUE(as<CM::ImportHar>(uit::get(view, uit::by_text("HAR")).press()));
    EXPECT_TRUE(as<CM::ImportOpenApi>(uit::get(view, uit::by_text("OpenAPI")).press()));
    EXPECT_TRUE(as<CM::ImportCollectionFile>(uit::get(view, uit::by_text("Collection")).press()));
    EXPECT_TRUE(as<CM::CreateCollection>(uit::get(view, uit::by_text("New")).press()));
    EXPECT_EQ(as<CM::NewCollectionNameChanged>(uit::get(view, uit::by_id("new-collection-name")).input("Shop"))->text, "Shop");

    // Wide at 1024: the workspace beside the panel; narrow at 700: "Back to workspace" instead.
    EXPECT_TRUE(uit::find(view, uit::by_id("url")));
    auto narrow = ui::views::view(s);
    // The size is given to the lookup, not to the view: the same state and the same view() call
    // yield the narrow layout when searched at 700 by 600.
    EXPECT_TRUE(uit::find(narrow, uit::by_text("Back to workspace"), {700, 600}));
    EXPECT_FALSE(uit::find(narrow, uit::by_id("url"), {700, 600}));
    // HideSidebars is a message of the app itself and not wrapped in Collection, so the as helper
    // cannot find it.
    EXPECT_TRUE(std::holds_alternative<ui::update::HideSidebars>(
        uit::get(narrow, uit::by_text("Back to workspace"), {700, 600}).press()));

    // The move dialog lists every folder of the request's collection with one indent for any depth.
    s.collections_view = sample_tree();
    // Request 101 belongs to collection 1, so the dialog offers that collection's folders.
    ui::app::update_collections_view(s.collections_view, CM{CM::StartMoveRequest{101}});
    view = ui::views::view(s);
    EXPECT_TRUE(uit::get(view, uit::by_text("Save request")).enabled());
    // Users, at the top level, has two leading spaces; Admins and Deep both have six although Deep
    // lies one level further down.
    for (std::string entry : {"  Root (no folder)", "  Users", "      Admins", "      Deep"})
        EXPECT_TRUE(uit::find(view, uit::by_text(entry))) << "'" << entry << "'";
    // The message is kept in a variable because two checks read it. The ASSERT stops the test
    // before the next line would dereference null, and an empty folder id stands for the
    // collection's root.
    auto root = uit::get(view, uit::by_text("Move to the root")).press();
    ASSERT_TRUE(as<CM::MoveRequestToFolder>(root));
    EXPECT_FALSE(as<CM::MoveRequestToFolder>(root)->folder_id.has_value());
    EXPECT_EQ(as<CM::MoveRequestToFolder>(uit::get(view, uit::by_text("Move to Deep")).press())->folder_id, 12);
    EXPECT_TRUE(as<CM::CancelMoveRequest>(uit::get(view, uit::by_text("Cancel")).press()));
}
