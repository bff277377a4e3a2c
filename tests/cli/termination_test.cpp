// What a console command does when it is told to stop.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/termination.hpp"

namespace corvane_client::cli {
namespace {

// A hook that cannot finish (it writes to a pipe that nobody reads, or
// waits for a lock the blocked command holds) does not keep the process
// from ending by the signal it was sent.
TEST(TerminationSignalsDeathTest, AHookThatNeverEndsDoesNotKeepTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            TerminationSignals signals;
            TerminationHook stuck([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
}  // namespace corvane_client::cli
