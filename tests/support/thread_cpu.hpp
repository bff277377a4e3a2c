// The processor time of the calling thread, for tests that tell a thread
// that sleeps in its wait from one that keeps the processor busy.
#pragma once

#include <chrono>
#include <ctime>

namespace corvane_test {

inline std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace corvane_test

// AddressSanitizer's instrumentation alone costs about as much processor
// time as these tests allow a hand-over.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_SKIP_THREAD_CPU_BOUND() \
    GTEST_SKIP() << "the processor time of a hand-over is not measured under AddressSanitizer"
#else
#define CORVANE_SKIP_THREAD_CPU_BOUND() (void)0
#endif
