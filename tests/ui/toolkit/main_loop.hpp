// A stand-in for the window's main thread in headless tests: functions
// posted from the runtime queue up and run when the test drains them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "ui/toolkit/task.hpp"

namespace corvane_test {

class FakeMainLoop {
public:
    corvane_client::ui::toolkit::MainThreadPost poster() {
        return [this](std::function<void()> f) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(f));
            ready_.notify_all();
        };
    }

    // Runs posted functions until `done` holds or the time is up.
    template <class Pred>
    bool run_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> f;
            {
                std::unique_lock lock(mutex_);
                // Short waits: `done` may turn true without anything posted.
                const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
                if (!ready_.wait_until(lock, slice, [&] { return !queue_.empty(); })) {
                    if (std::chrono::steady_clock::now() >= deadline) return done();
                    continue;
                }
                f = std::move(queue_.front());
                queue_.pop_front();
            }
            f();
        }
        return true;
    }

    // Runs whatever arrives within `span`.
    void run_for(std::chrono::milliseconds span) {
        run_until([] { return false; }, span);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace corvane_test
