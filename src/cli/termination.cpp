#include "cli/termination.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "common/helpers.hpp"

namespace corvane_client::cli {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// How long the hooks may take before the process ends anyway.
constexpr auto kWorkTime = std::chrono::seconds(2);

std::mutex hooks_mutex;
std::vector<const std::function<void()>*>& hooks() {
    static std::vector<const std::function<void()>*> registered;
    return registered;
}

// The handler only wakes the watcher: nothing else is safe in a handler.
int wake_pipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> previous{};

void on_signal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(wake_pipe[1], &byte, 1);
    errno = saved;
}

// Ends the process the way the signal would have.
[[noreturn]] void end_by(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void watch() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(wake_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        const int signal = byte;
        // Removing files cannot block; the hooks may (a line written to a
        // pipe that nobody reads, a lock the blocked command holds), so they
        // get a short while and the process ends after it all the same.
        remove_partial_files();
        std::thread([signal] {
            std::this_thread::sleep_for(kWorkTime);
            end_by(signal);
        }).detach();
        {
            std::lock_guard lock(hooks_mutex);
            for (const auto* work : hooks()) (*work)();
        }
        remove_partial_files();  // those begun meanwhile
        end_by(signal);
    }
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0) return;
    watcher_ = std::thread(watch);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (!watcher_.joinable()) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
    const unsigned char stop = 0;
    [[maybe_unused]] const auto written = ::write(wake_pipe[1], &stop, 1);
    watcher_.join();
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
}

void write_to_descriptor(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

TerminationHook::TerminationHook(std::function<void()> work) : work_(std::move(work)) {
    std::lock_guard lock(hooks_mutex);
    hooks().push_back(&work_);
}

TerminationHook::~TerminationHook() {
    std::lock_guard lock(hooks_mutex);
    auto& registered = hooks();
    registered.erase(std::remove(registered.begin(), registered.end(), &work_), registered.end());
}

}  // namespace corvane_client::cli
