// Handing a URL to the desktop's opener without a shell: xdg-open is
// started in a process of its own that the program never waits for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "data/oauth2_authorization.hpp"

extern char** environ;

namespace corvane_client::data::oauth2 {

namespace {

std::optional<std::string> find_executable(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = (path && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

AppError launch_error(int error_number) {
    return AppError::io(fmt::format("Failed to start xdg-open: {}",
                                    std::error_code(error_number, std::system_category()).message()));
}

// Only async-signal-safe calls below: the calling process has other threads.
[[noreturn]] void report_and_exit(int fd, int code) {
    const int e = errno;
    (void)!::write(fd, &e, sizeof e);
    ::_exit(code);
}

}  // namespace

// Marks every descriptor above standard error close-on-exec; safe to call
// between fork and exec (no allocation).
static void mark_descriptors_close_on_exec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const int last = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

AppResult<void> open_with_xdg_open(const std::string& url) {
    const auto program = find_executable("xdg-open");
    if (!program) return err(AppError::io("Failed to start xdg-open: it was not found on the PATH"));
    // Prepared before forking: the child may not allocate.
    std::string arg0 = "xdg-open";
    std::string arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return err(launch_error(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return err(launch_error(e));
    }
    if (child == 0) {
        // The intermediate process: starts xdg-open and ends at once, so that
        // xdg-open is adopted (and reaped) by the system.
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild < 0) report_and_exit(report[1], 1);
        if (grandchild == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setsid();
            // The browser must not inherit the program's sockets and files
            // (the redirect listener among them, which would stay open in
            // the browser after the flow ended).
            mark_descriptors_close_on_exec();
            ::execve(program->c_str(), argv, environ);
            report_and_exit(report[1], 127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without data once xdg-open runs (close-on-exec); a
    // failure to start it arrives as its error number.
    int reported = 0;
    ssize_t n;
    while ((n = ::read(report[0], &reported, sizeof reported)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof reported)) return err(launch_error(reported));
    return {};
}

}  // namespace corvane_client::data::oauth2
