// The window's memory for a large response (real window on the offscreen
// platform against the loopback server): a 20 MB JSON response, of which
// the download limit keeps 10 MiB, is sent from a request tab; the
// process's resident memory is read before the send, once the response is
// shown, after Copy, after another send of the same request and after the
// tab is closed (each reading after the window went idle for a moment).
//
//   bench_response_memory [--rounds N]
//
// Prints one line per reading in MB and the growth over the reading before
// the first send, against the kept body.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include "support/test_server.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/update/update.hpp"

#include "bench_window.hpp"

namespace ui = corvane_client::ui;
namespace app = corvane_client::ui::app;
using Clock = std::chrono::steady_clock;
using T = app::TabMessage;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Resident memory of this process in bytes (the second field of statm).
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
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

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const corvane_bench::BenchFolder folder("memory");
    const std::string body = twenty_mb_json();
    corvane_test::TestServer server([&](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, body, "application/json");
    });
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
    std::printf("response memory: %zu-byte JSON response, 10 MiB kept\n", body.size());
    std::printf("  before the first send: %.1f MB\n", base / kMiB);
    auto report = [&](const char* what) {
        const double now = resident_bytes();
        std::printf("  %s: %.1f MB (+%.1f MB, %.2f x the kept body)\n", what, now / kMiB, (now - base) / kMiB,
                    (now - base) / kept);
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
        program.dispatch(app::Message{app::Tab{index, T{T::Send{}}}});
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
        program.dispatch(app::Message{app::NewTab{}});
        const std::size_t index = program.state().tabs.size() - 1;
        program.dispatch(app::Message{app::Tab{index, T{T::UrlChanged{server.url("/users")}}}});
        idle(200);
        if (!send(index)) return 2;
        report("response shown");
        program.dispatch(app::Message{app::Tab{index, T{T::CopyResponse{}}}});
        idle(1000);
        if (QGuiApplication::clipboard()->text().size() < 1000) return 3;
        report("after Copy");
        if (!send(index)) return 2;
        report("after the same request again");
        QGuiApplication::clipboard()->clear();
        program.dispatch(app::Message{app::CloseTab{index}});
        idle(1500);
        report("after the tab is closed");
    }
    return 0;
}
