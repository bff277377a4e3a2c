// Waiting a moment without sleeping, for hand-overs between threads that
// usually come within microseconds, where putting the thread to sleep and
// waking it would take longer than the wait.
#pragma once

#include <atomic>
#include <chrono>

namespace corvane_client {

// Waits up to `period` while `value` holds `unchanged`, yielding the core
// now and then; true when it changed first.
bool wait_while_equal(const std::atomic<int>& value, int unchanged, std::chrono::microseconds period);

}  // namespace corvane_client
