/*
 * Waits for the save dialog and turns its answer into either a path or a refusal; a cancelled
 * dialog leaves both empty.
 */
#include "ui/handlers/save_target.hpp"

#include <utility>

#include "persistence/database.hpp"

namespace corvane_client::ui::handlers {

boost::asio::awaitable<SaveTarget> pick_save_target(toolkit::Platform& platform, toolkit::FileDialogOptions options,
                                                   std::optional<std::filesystem::path> database) {
    SaveTarget target;
    auto chosen = co_await platform.pick_save_file(std::move(options));
    if (!chosen) co_return target;
    if (database) target.refusal = persistence::export_target_refusal(*database, *chosen);
    // Set only when there is no refusal, so the two are never filled together.
    if (!target.refusal) target.path = std::move(*chosen);
    co_return target;
}

}  // namespace corvane_client::ui::handlers
