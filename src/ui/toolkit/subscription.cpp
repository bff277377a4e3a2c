/*
 * Logs a failed subscription stream with its kind and identity, the pair by which the tracker
 * tells streams apart.
 */
#include "ui/toolkit/subscription.hpp"

#include "common/log.hpp"

namespace corvane_client::ui::toolkit::detail {

static constexpr std::string_view kLogTarget = "corvane_client::ui::toolkit";

void log_stream_failure(const SubscriptionId& id, std::string_view what) {
    LOG_ERROR("Subscription {} {} failed: {}", id.kind, id.identity, what);
}

}  // namespace corvane_client::ui::toolkit::detail
