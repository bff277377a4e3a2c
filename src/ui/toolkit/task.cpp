/*
 * Logs task failures and runs each registered canceller at most once, whether it was added before
 * or after the abort.
 */
#include "ui/toolkit/task.hpp"

#include "common/log.hpp"

namespace corvane_client::ui::toolkit::detail {

static constexpr std::string_view kLogTarget = "corvane_client::ui::toolkit";

void log_task_failure(std::string_view what) { LOG_ERROR("Background task failed: {}", what); }

void toolkit::detail::AbortState::abort() {
    std::vector<std::function<void()>> cancellers;
    {
        std::lock_guard lock(mutex);
        if (aborted.exchange(true)) return;
        cancellers.swap(on_abort);
    }
    // Called unlocked, since a canceller that re-enters this state would otherwise deadlock.
    for (auto& c : cancellers) c();
}

void toolkit::detail::AbortState::add(std::function<void()> canceller) {
    {
        std::lock_guard lock(mutex);
        if (!aborted) {
            on_abort.push_back(std::move(canceller));
            return;
        }
    }
    // abort() has already taken its list, so a late canceller runs here.
    canceller();
}

}  // namespace corvane_client::ui::toolkit::detail
