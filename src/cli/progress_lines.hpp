// The progress lines of a collection run on standard error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "cli/termination.hpp"

namespace corvane_client::cli {

// Unless they are gathered, each line is written as it comes. Gathered
// lines are written together, at most once every kGatherTime and never
// later than kGatherTime after the last write: a line added 100 ms or more
// after the last write goes out at once, and one added sooner is written
// by a thread of its own when that time is up, so a log shows the request
// a run waits on even while the command's thread is blocked. flush()
// writes what is held at once (before anything else goes to the same
// stream, and before the summary); on SIGTERM, SIGINT or SIGHUP the lines
// held go straight to the standard error descriptor before the process
// ends, and a line that comes after that (the command's thread goes on
// until the process ends) is written as it comes: every request sent has
// its line. The bytes and their order are a line-by-line writer's.
class ProgressLines {
public:
    static constexpr std::chrono::milliseconds kGatherTime{100};

    ProgressLines(std::ostream& err, bool gather);
    ProgressLines(const ProgressLines&) = delete;
    ProgressLines& operator=(const ProgressLines&) = delete;
    // Writes what it holds.
    ~ProgressLines();

    void line(std::string_view text);
    void flush();

private:
    void write_held(std::unique_lock<std::mutex>& lock);
    void write_when_due();
    void write_on_signal();

    std::ostream& err_;
    const bool gather_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    // The first line goes out at once.
    std::chrono::steady_clock::time_point last_write_{};
    bool stopping_ = false;
    bool signalled_ = false;  // the process is ending: nothing more is held
    std::thread writer_;
    TerminationHook on_signal_;
};

}  // namespace corvane_client::cli
