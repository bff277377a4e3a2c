// The file a save dialog chose, checked against the window's database
// before anything is written to it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ui/toolkit/platform.hpp"

namespace corvane_client::ui::handlers {

// What the dialog answered: the chosen file, or why nothing may be written
// to it (the command line's refusal of an export onto the database, its
// write-ahead log, its index or its journal, whatever name the user typed
// or linked); neither when the dialog was cancelled.
struct SaveTarget {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> refusal;
};

// Shows the save dialog and checks its answer against `database` (none: a
// window whose database lives in memory). From a coroutine on the runtime.
boost::asio::awaitable<SaveTarget> pick_save_target(toolkit::Platform& platform, toolkit::FileDialogOptions options,
                                                   std::optional<std::filesystem::path> database);

}  // namespace corvane_client::ui::handlers
