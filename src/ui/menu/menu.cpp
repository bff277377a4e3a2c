/*
 * Builds the menu bar and the ids of its commands as one record on first use, and translates
 * between those ids and the rest of the program. The same id strings go into the command items and
 * into the comparisons, so a click reported by its id comes back from menu_event_message as a
 * Message. disabled_menu_items goes the other way, from the state to the ids that are to be off.
 * After the first call the record is only read.
 */
#include "ui/menu/menu.hpp"

#include <mutex>

namespace corvane_client::ui::menu {

namespace {

struct BuiltMenu {
    MenuBar bar;
    MenuIds ids;
};

BuiltMenu build_menu_bar() {
    BuiltMenu out;
    MenuIds& ids = out.ids;
    // The strings fill MenuIds by position, in the order of its fields in the header. A field
    // added or moved there needs the same change here: all are strings, so a shifted id would
    // still compile and land on another command.
    ids = MenuIds{"new_tab",        "open_collection", "save",           "import_curl",        "import_collection",
                  "import_openapi", "import_har",      "find",           "toggle_sidebar",     "toggle_history",
                  "toggle_collections", "toggle_dark_mode", "cookie_manager", "about", "quit"};
    using I = MenuItem;
    const MenuItem import = I::submenu("Import", {
                                                     I::command(ids.import_curl, "Import cURL..."),
                                                     I::command(ids.import_collection, "Import Corvane or Postman Collection..."),
                                                     I::command(ids.import_openapi, "Import OpenAPI/Swagger..."),
                                                     I::command(ids.import_har, "Import HAR..."),
                                                 });
    // Commands take their id from ids rather than from a literal, so the item and the comparison
    // in menu_event_message cannot drift apart.
    out.bar.menus = {
        I::submenu("File", {I::command(ids.new_tab, "New Tab", "Ctrl+T"), I::separator(),
                            I::command(ids.open_collection, "Open Collection...", "Ctrl+O"), I::separator(),
                            I::command(ids.save, "Save", "Ctrl+S"), I::separator(), import, I::separator(),
                            I::command(ids.quit, "Quit Corvane", "Ctrl+Q")}),
        I::submenu("Edit", {I::predefined_item(PredefinedItem::Cut), I::predefined_item(PredefinedItem::Copy),
                            I::predefined_item(PredefinedItem::Paste), I::predefined_item(PredefinedItem::SelectAll),
                            I::separator(), I::command(ids.find, "Find...", "Ctrl+F")}),
        I::submenu("View", {I::command(ids.toggle_sidebar, "Toggle Sidebar", "Ctrl+B"),
                            I::command(ids.toggle_history, "Toggle History", "Ctrl+H"),
                            I::command(ids.toggle_collections, "Toggle Collections", "Ctrl+Shift+C"),
                            I::command(ids.cookie_manager, "Cookie Manager", "Ctrl+Shift+K"), I::separator(),
                            I::command(ids.toggle_dark_mode, "Toggle Dark Mode", "Ctrl+D")}),
        I::submenu("Help", {I::command(ids.about, "About Corvane"), I::separator(),
                            I::predefined_item(PredefinedItem::Services)}),
    };
    return out;
}

const BuiltMenu& built() {
    static std::once_flag once;
    static BuiltMenu menu;
    // call_once makes concurrent first callers wait until the assignment is done, so a returned
    // reference does not show a half-filled menu.
    std::call_once(once, [] { menu = build_menu_bar(); });
    return menu;
}

Message collection(CollectionMessage m) { return Message{Collection{std::move(m)}}; }

}  // namespace

const MenuBar& menu_bar() { return built().bar; }
const MenuIds& menu_ids() { return built().ids; }

std::vector<std::string> disabled_menu_items(const AppState& state) {
    // An empty list turns the commands on again, since the host enables each one that is not
    // listed.
    if (!collection_transfer_running(state.collections_view)) return {};
    const MenuIds& ids = menu_ids();
    return {ids.import_collection, ids.import_openapi, ids.import_har};
}

// Compares the id with one command after another, so two commands with equal ids would both give
// the earlier one's message.
std::optional<Message> menu_event_message(std::string_view id) {
    const MenuIds& ids = menu_ids();
    if (id == ids.new_tab) return Message{NewTab{}};
    // Two menu entries share this message: opening a collection and importing one.
    if (id == ids.open_collection || id == ids.import_collection)
        return collection(CollectionMessage{CollectionMessage::ImportCollectionFile{}});
    if (id == ids.save) return collection(CollectionMessage{CollectionMessage::SaveRequest{}});
    if (id == ids.import_curl) return Message{ImportCurl{}};
    if (id == ids.import_openapi) return collection(CollectionMessage{CollectionMessage::ImportOpenApi{}});
    if (id == ids.import_har) return collection(CollectionMessage{CollectionMessage::ImportHar{}});
    if (id == ids.find) return Message{Find{}};
    if (id == ids.toggle_sidebar) return Message{ToggleSidebar{}};
    if (id == ids.toggle_history) return Message{ToggleHistory{}};
    if (id == ids.toggle_collections) return Message{ToggleCollections{}};
    if (id == ids.toggle_dark_mode) return Message{ToggleTheme{}};
    if (id == ids.cookie_manager) return Message{ToggleCookieManager{}};
    if (id == ids.about) return Message{About{}};
    if (id == ids.quit) return Message{Quit{}};
    return std::nullopt;
}

}  // namespace corvane_client::ui::menu
