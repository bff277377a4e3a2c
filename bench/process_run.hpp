// Starting a program from a benchmark: both outputs read to their end,
// timed from the start of the process to its end, and, when asked, its own
// peak resident memory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace corvane_bench {

[[noreturn]] inline void process_failure(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

struct CliRun {
    int exit_code = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the process
    long write_calls = -1;   // its write system calls, all descriptors; -1 when unknown
    double max_rss_mb = 0;
    // Context switches of all its threads (waits for an event, and
    // preemptions by the scheduler) and its minor page faults.
    long voluntary_switches = 0, involuntary_switches = 0, page_faults = 0;
};

// The write system calls of a process that has ended but is not reaped yet.
inline long write_calls_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/io";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return -1;
    long calls = -1;
    char line[128];
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, "syscw:", 6) == 0) calls = std::strtol(line + 6, nullptr, 10);
    std::fclose(file);
    return calls;
}

// The peak resident memory of a process this benchmark starts is measured
// through a small helper process (this program again, with `--peak-of`):
// a child made by posix_spawn or fork counts its parent's resident memory
// as its own peak until it executes the program, and this process grows
// (its test server keeps a record of every request it answered). The
// helper starts the program, waits for it and writes the peak in KiB to
// descriptor 3.
inline constexpr std::string_view kPeakOf = "--peak-of";

inline int peak_of(char** argv) {
    fcntl(3, F_SETFD, FD_CLOEXEC);  // the program is not to inherit it
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 127;
    }
    dprintf(3, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `argv` (argv[0] the program) with both outputs on pipes that are read
// until the process has closed them (or thrown away when `keep` is false),
// and times the whole of it. `extra_env` entries are added to the
// environment ("NAME=value", replacing a variable of that name). With
// `peak`, the run goes through the helper above and `max_rss_mb` is the
// program's own peak; otherwise it may include this process's. With
// `err_to_null` standard error goes to /dev/null instead of a pipe.
inline CliRun run_process(const std::vector<std::string>& program_args, const std::vector<std::string>& extra_env = {},
                   bool keep = true, bool peak = false, bool err_to_null = false) {
    std::vector<std::string> args;
    if (peak) args = {"/proc/self/exe", std::string(kPeakOf)};
    args.insert(args.end(), program_args.begin(), program_args.end());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
            const auto eq = x.find('=');
            return entry.substr(0, eq + 1) == std::string_view(x).substr(0, eq + 1);
        });
        if (!replaced) env_text.emplace_back(entry);
    }
    for (const auto& x : extra_env) env_text.push_back(x);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        process_failure(fmt::format("pipe: {}", std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (err_to_null) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    int peak_pipe[2] = {-1, -1};
    if (peak) {
        if (pipe2(peak_pipe, O_CLOEXEC) != 0) process_failure(fmt::format("pipe: {}", std::strerror(errno)));
        posix_spawn_file_actions_adddup2(&actions, peak_pipe[1], 3);
    }

    CliRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (err_to_null) close(err_pipe[0]);
    if (peak) close(peak_pipe[1]);
    if (rc != 0) process_failure(fmt::format("starting {}: {}", args[0], std::strerror(rc)));

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_to_null ? -1 : err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = err_to_null ? 1 : 2;
    static char buf[1 << 16];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            process_failure(fmt::format("poll: {}", std::strerror(errno)));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                if (keep) sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    // Its counts are read once it has ended, before it is reaped.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) process_failure(fmt::format("waitid: {}", std::strerror(errno)));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!peak) run.write_calls = write_calls_of(pid);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) process_failure(fmt::format("wait4: {}", std::strerror(errno)));
    }
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.voluntary_switches = usage.ru_nvcsw;
    run.involuntary_switches = usage.ru_nivcsw;
    run.page_faults = usage.ru_minflt;
    if (peak) {
        char text[32] = {};
        const ssize_t n = read(peak_pipe[0], text, sizeof text - 1);
        close(peak_pipe[0]);
        if (n <= 0) process_failure(fmt::format("{}: no peak memory reported", program_args[0]));
        run.max_rss_mb = std::strtod(text, nullptr) / 1024.0;
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

}  // namespace corvane_bench
