// The toast queue of the window: at most `max_len` toasts, oldest first;
// a push beyond the limit drops the oldest. `update` expires toasts whose
// time is up before it handles each message; the root view draws them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

enum class NotificationKind : std::uint8_t { Success, Error, Warning, Info };

// Success 3 s, Error 5 s, Warning 4 s, Info 3 s.
std::chrono::nanoseconds notification_duration(NotificationKind kind);

struct Notification {
    std::string text;
    std::chrono::steady_clock::time_point created;
    std::chrono::nanoseconds duration{0};
    NotificationKind kind = NotificationKind::Info;
};

class NotificationQueue {
public:
    explicit NotificationQueue(std::size_t max_len = 5) : max_len_(max_len) {}

    void push(NotificationKind kind, std::string text);
    void push_at(NotificationKind kind, std::string text, std::chrono::steady_clock::time_point now);
    // Removes every toast whose elapsed time has reached its duration.
    void expire(std::chrono::steady_clock::time_point now);

    const std::deque<Notification>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t max_len() const { return max_len_; }

private:
    std::size_t max_len_;
    std::deque<Notification> items_;
};

inline void notify_success(NotificationQueue& q, std::string text) { q.push(NotificationKind::Success, std::move(text)); }
inline void notify_error(NotificationQueue& q, std::string text) { q.push(NotificationKind::Error, std::move(text)); }
inline void notify_warning(NotificationQueue& q, std::string text) { q.push(NotificationKind::Warning, std::move(text)); }
inline void notify_info(NotificationQueue& q, std::string text) { q.push(NotificationKind::Info, std::move(text)); }
inline void notify_success_text(NotificationQueue& q, std::string_view text) { notify_success(q, std::string(text)); }
inline void notify_error_text(NotificationQueue& q, std::string_view text) { notify_error(q, std::string(text)); }
inline void notify_warning_text(NotificationQueue& q, std::string_view text) { notify_warning(q, std::string(text)); }
inline void notify_info_text(NotificationQueue& q, std::string_view text) { notify_info(q, std::string(text)); }

inline void expire_notifications(NotificationQueue& q, std::chrono::steady_clock::time_point now) { q.expire(now); }

// The opacity a toast is drawn with: 1 until its last half second, then
// the remaining whole milliseconds over 500, 0 once its time is up.
float notification_alpha(const Notification& n, std::chrono::steady_clock::time_point now);

}  // namespace corvane_client::ui::app
