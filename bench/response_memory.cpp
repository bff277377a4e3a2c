// The window's memory for a large response (real window on the offscreen
// platform against the loopback server): a 20 MB JSON response, of which
// the download limit keeps 10 MiB, is sent from a request tab; the
// process's resident memory is read before the send, once the response is
// shown, after Copy, after another send of the same request and after the
// tab is closed (each reading after the window went idle for a moment).
//
//   bench_response_memory [--rounds N] [--trim]
//
// --trim hands the allocator's free memory back before each reading, which
// tells the memory in use from the memory the allocator keeps.
//
// Prints one line per reading in MB and the growth over the reading before
// the first send, against the kept body.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include "support/test_server.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/update/update.hpp"

#include "bench_window.hpp"

namespace ui = corvane_client::ui;
namespace app = corvane_client::ui::app;
using Clock = std::chrono::steady_clock;
using T = ui::update::TabMessage;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Resident memory of this process in bytes (the second field of statm).
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The anonymous and file-backed parts of the resident memory.
std::string status_parts() {
    std::ifstream status("/proc/self/status");
    std::string line, out;
    while (std::getline(status, line))
        if (line.starts_with("RssAnon:") || line.starts_with("RssFile:") || line.starts_with("RssShmem:"))
            out += "  " + line.substr(0, line.find(':')) + " " + std::to_string(std::stol(line.substr(line.find(':') + 1)) / 1024) + " MB";
    return out;
}

// 20 MB of JSON objects in one array.
std::string twenty_mb_json() {
    std::string out = "[";
    out.reserve(20 * 1024 * 1024 + 256);
    for (int i = 0; out.size() < 20u * 1024 * 1024; ++i) {
        if (i) out += ",";
        out += "{\"id\":" + std::to_string(i) + ",\"name\":\"user-" + std::to_string(i) + "\",\"email\":\"user" +
               std::to_string(i) + "@example.com\",\"active\":" + (i % 2 ? "true" : "false") + "}";
    }
    return out + "]";
}

// The loopback server runs in a child process, so that its copies of the
// body are not counted as the window's: it serves until `stop` closes.
struct ServerProcess {
    pid_t pid = -1;
    int stop = -1;
    std::string url;
};

ServerProcess start_server() {
    int port_pipe[2];
    int stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(port_pipe[0]);
        close(stop_pipe[1]);
        const std::string body = twenty_mb_json();
        {
            corvane_test::TestServer server([&](const corvane_test::TestRequest&) {
                return corvane_test::TestResponse::text(200, body, "application/json");
            });
            const std::string url = server.url("/users");
            (void)!write(port_pipe[1], url.data(), url.size());
            close(port_pipe[1]);
            char byte;
            (void)!read(stop_pipe[0], &byte, 1);
        }
        _exit(0);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    ServerProcess out{pid, stop_pipe[1], {}};
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(port_pipe[0], buffer, sizeof buffer)) > 0) out.url.append(buffer, static_cast<std::size_t>(n));
    close(port_pipe[0]);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2;
    bool trim = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--trim") == 0) trim = true;
    }
    const ServerProcess server = start_server();
    if (server.url.empty()) return 5;
    struct StopServer {
        const ServerProcess& s;
        ~StopServer() {
            close(s.stop);
            waitpid(s.pid, nullptr, 0);
        }
    } stop_server{server};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const corvane_bench::BenchFolder folder("memory");
    ui::qt::AppWindow window(argc, argv, folder.window_context());
    auto& host = window.host();
    auto& program = window.program();
    host.show();
    // Settles for `ms`: background jobs (the history write) finish and the
    // window goes idle.
    auto idle = [&](int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) host.process_events();
    };
    idle(1500);
    const double kept = static_cast<double>(10 * 1024 * 1024);
    const double base = resident_bytes();
    std::printf("response memory: 20 MB JSON response, 10 MiB kept\n");
    std::printf("  before the first send: %.1f MB\n", base / kMiB);
    auto report = [&](const char* what) {
        if (trim) malloc_trim(0);
        const double now = resident_bytes();
        std::printf("  %s: %.1f MB (+%.1f MB, %.2f x the kept body)%s\n", what, now / kMiB, (now - base) / kMiB,
                    (now - base) / kept, status_parts().c_str());
    };
    auto shown = [&](std::size_t index) {
        const auto& tab = program.state().tabs[index];
        if (!std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) || tab.pending_preview)
            return false;
        for (auto* e : host.window()->findChildren<QsciScintilla*>())
            if (e->isVisible() && e->isReadOnly() && e->SendScintilla(QsciScintilla::SCI_GETLENGTH) > 1000) return true;
        return false;
    };
    auto send = [&](std::size_t index) {
        program.dispatch(ui::update::Message{ui::update::Tab{index, T{T::Send{}}}});
        const auto start = Clock::now();
        while (!shown(index)) {
            host.process_events();
            if (Clock::now() - start > std::chrono::seconds(60)) return false;
        }
        idle(1500);
        return true;
    };

    for (int round = 1; round <= rounds; ++round) {
        std::printf(" round %d\n", round);
        // The response's tab is the last one; a blank tab stays when it closes.
        program.dispatch(ui::update::Message{ui::update::NewTab{}});
        const std::size_t index = program.state().tabs.size() - 1;
        program.dispatch(ui::update::Message{ui::update::Tab{index, T{T::UrlChanged{server.url}}}});
        idle(200);
        if (!send(index)) return 2;
        report("response shown");
        program.dispatch(ui::update::Message{ui::update::Tab{index, T{T::CopyResponse{}}}});
        idle(1000);
        // Asked without making the clipboard's text (a copy of its own).
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        if (!copied || copied->data(QStringLiteral("text/plain")).size() < 1000) return 3;
        report("after Copy");
        if (!send(index)) return 2;
        report("after the same request again");
        QGuiApplication::clipboard()->clear();
        program.dispatch(ui::update::Message{ui::update::CloseTab{index}});
        idle(1500);
        report("after the tab is closed");
    }
    return 0;
}
