/*
 * Holds short-lived toasts and works out how long each stays and how it fades. A push stores the
 * time and the duration of its kind in the toast, and expire and notification_alpha both take its
 * age from elapsed_since, so the opacity reaches 0 at the moment the toast becomes removable.
 */
#include "ui/app/notifications.hpp"

#include <algorithm>

namespace corvane_client::ui::app {

using namespace std::chrono_literals;

std::chrono::nanoseconds notification_duration(NotificationKind kind) {
    switch (kind) {
        case NotificationKind::Success: return 3s;
        case NotificationKind::Error: return 5s;
        case NotificationKind::Warning: return 4s;
        case NotificationKind::Info: return 3s;
    }
    return 3s;
}

void NotificationQueue::push(NotificationKind kind, std::string text) {
    push_at(kind, std::move(text), std::chrono::steady_clock::now());
}

void NotificationQueue::push_at(NotificationKind kind, std::string text, std::chrono::steady_clock::time_point now) {
    // The empty check keeps pop_front off an empty deque when the limit is 0.
    if (!items_.empty() && items_.size() >= max_len_) items_.pop_front();
    items_.push_back(Notification{std::move(text), now, notification_duration(kind), kind});
}

namespace {

std::chrono::nanoseconds elapsed_since(const Notification& n, std::chrono::steady_clock::time_point now) {
    // A toast created after `now` was taken counts as new instead of having a negative age.
    return now < n.created ? std::chrono::nanoseconds(0) : now - n.created;
}

}  // namespace

void NotificationQueue::expire(std::chrono::steady_clock::time_point now) {
    std::erase_if(items_, [&](const Notification& n) { return elapsed_since(n, now) >= n.duration; });
}

float notification_alpha(const Notification& n, std::chrono::steady_clock::time_point now) {
    const auto elapsed = elapsed_since(n, now);
    if (elapsed >= n.duration) return 0.0f;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(n.duration - elapsed);
    if (remaining > 500ms) return 1.0f;
    // With 250 ms left the opacity is 0.5.
    return std::min(1.0f, static_cast<float>(remaining.count()) / 500.0f);
}

}  // namespace corvane_client::ui::app
