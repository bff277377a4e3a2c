// What the console mode does when it is told to stop (SIGTERM, SIGINT,
// SIGHUP): it writes what it still holds back and removes partial files,
// then ends as the signal would have ended it.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace corvane_client::cli {

// While one lives, the three signals are caught; a thread of its own
// removes the partial files of write_whole_file, runs the hooks registered
// at that moment (TerminationHook) and then ends the process by the same
// signal, so the exit status tells what happened. The hooks run on that
// thread, also while the command's own thread is blocked; should they not
// be done within two seconds, the process ends without waiting for them.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::thread watcher_;
};

// Work to do before the process ends on a signal, while this lives.
class TerminationHook {
public:
    explicit TerminationHook(std::function<void()> work);
    ~TerminationHook();
    TerminationHook(const TerminationHook&) = delete;
    TerminationHook& operator=(const TerminationHook&) = delete;

private:
    std::function<void()> work_;
};

// The text straight to the descriptor, as a hook writes (no stream buffer
// and no stream lock the blocked command could hold); stops at an error.
void write_to_descriptor(int descriptor, std::string_view text);

}  // namespace corvane_client::cli
