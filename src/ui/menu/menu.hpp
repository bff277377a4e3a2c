// The native menu bar: File, Edit, View and Help, its 15 command items with
// their accelerators, the process-wide record of their ids, and the message
// each activation becomes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/platform.hpp"
#include "ui/update/message.hpp"
#include "ui/menu/namespaces.hpp"

namespace corvane_client::ui::menu {

struct MenuIds {
    std::string new_tab;
    std::string open_collection;
    std::string save;
    std::string import_curl;
    std::string import_collection;
    std::string import_openapi;
    std::string import_har;
    std::string find;
    std::string toggle_sidebar;
    std::string toggle_history;
    std::string toggle_collections;
    std::string toggle_dark_mode;
    std::string cookie_manager;
    std::string about;
    std::string quit;
};

// The menu bar and its ids, built once per process; later calls give the
// same record.
const MenuBar& menu_bar();
const MenuIds& menu_ids();
// The message of a command item; none for any other id (predefined items).
std::optional<Message> menu_event_message(std::string_view id);
// The command items that are off in this state: the imports of
// collections while one runs (as the collections panel's import buttons).
std::vector<std::string> disabled_menu_items(const AppState& state);

}  // namespace corvane_client::ui::menu
