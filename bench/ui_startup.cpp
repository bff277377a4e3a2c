// The window's start: time from process start to the first painted frame
// of the main window, and resident memory once it has settled. The
// benchmark starts itself as a child (--child) for each round, with HOME
// and the XDG folders in a temporary folder, so every round is a whole
// process start: Qt, the boot on the database (created in the first round,
// reused after), the first view and its paint.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "ui/qt/app_window.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A line such as "VmRSS:   51200 kB" gives 51200: `strtol` skips the blanks after the
// six-character label and stops at the unit. Without such a line the result is -1.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Reports the first paint of the window on standard output, then the
// resident memory a second later, and closes the window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    // Qt calls the filter before the window handles the event, so the mark is the arrival of the
    // first paint event. Returning false lets the window go on to paint. `done_` keeps later
    // paints from reporting again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint && watched == window_) {
            done_ = true;
            std::printf("painted\n");
            // Standard output is a pipe here and so fully buffered; unflushed, the line would
            // reach the parent only when the child exits, and the time would include the extra
            // second.
            std::fflush(stdout);
            // The timer is tied to the window and captures its pointer, not this object, so it is
            // dropped if the window goes first.
            QTimer::singleShot(1000, window_, [w = window_] {
                std::printf("rss %ld\n", resident_kb());
                std::fflush(stdout);
                w->close();
            });
        }
        return false;
    }

private:
    QWidget* window_;
    bool done_ = false;
};

int child(int argc, char** argv) {
    corvane_client::ui::qt::AppWindow window(argc, argv);
    // Declared after the window, so it is destroyed first and never outlives the widget it points
    // to.
    FirstPaint watch(window.host().window());
    window.host().window()->installEventFilter(&watch);
    return window.run();
}

// Takes a copy, so the caller's samples stay in round order, which the first-start figure relies
// on. The input must not be empty; seven samples give index 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        // A count of 1 hides `--child` from the window's own argument handling.
        int one = 1;
        return child(one, argv);
    }
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-start-" + std::to_string(rd()));
    for (const char* sub : {"home", "data", "config", "cache"}) fs::create_directories(dir / sub);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        // Every variable set again below is dropped first, so no name appears twice with the old
        // value found first. Other XDG_ variables and CORVANE_LOG are removed without a
        // replacement.
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "QT_QPA_PLATFORM" || name == "CORVANE_LOG") continue;
        env_text.push_back(entry);
    }
    env_text.push_back("HOME=" + (dir / "home").string());
    env_text.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    env_text.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    // These pointers lead into the strings of `env_text`, which must not change from here until
    // the last child is started.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    constexpr int kRounds = 7;
    std::vector<double> first_frame;
    std::vector<double> rss_mb;
    int status = 0;
    for (int round = 0; round < kRounds; ++round) {
        int out[2];
        if (pipe(out) != 0) return 2;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char child_flag[] = "--child";
        char* child_argv[] = {argv[0], child_flag, nullptr};
        pid_t pid = 0;
        // Read before the spawn, so creating the process counts as part of the start.
        const auto start = Clock::now();
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, child_argv, envp.data()) != 0) return 2;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end has to be closed, or the loop below would never see the end of
        // the output once the child exits.
        close(out[1]);
        FILE* from_child = fdopen(out[0], "r");
        char line[256];
        bool painted = false;
        while (std::fgets(line, sizeof line, from_child)) {
            const std::string text(line);
            if (text == "painted\n" && !painted) {
                painted = true;
                // The clock is read when the line arrives, while the child is still running.
                first_frame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            } else if (text.rfind("rss ", 0) == 0) {
                rss_mb.push_back(std::strtod(text.c_str() + 4, nullptr) / 1024.0);
            }
        }
        std::fclose(from_child);
        int child_status = 0;
        // Reaps the child before the next round, so two windows never run at once or share the
        // database.
        waitpid(pid, &child_status, 0);
        if (!painted) status = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    // Guards `median`, `front` and the dereferenced minimum and maximum, which all need at least
    // one sample.
    if (first_frame.empty() || rss_mb.empty()) {
        std::printf("window start: the child never painted\n");
        return 1;
    }
    std::printf("window start (offscreen platform, %d process starts):\n", kRounds);
    std::printf("  process start to first painted frame: first start %.0f ms (new database), median %.0f ms, "
                "best %.0f ms\n",
                first_frame.front(), median(first_frame), *std::min_element(first_frame.begin(), first_frame.end()));
    std::printf("  resident memory one second after the first frame: median %.1f MB, largest %.1f MB\n", median(rss_mb),
                *std::max_element(rss_mb.begin(), rss_mb.end()));
    return status;
}
