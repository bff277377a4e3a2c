// The WebSocket tool of the real window (Qt offscreen platform) against the
// Node ws peer on 127.0.0.1, which answers each message with 1,000 small
// text frames at once. For each burst: the time from the send until every
// frame is counted and the newest is on the screen, the frames counted and
// dropped, and the longest a call posted to the window's thread waited
// before it ran (how long a key press would wait). The first burst meets an
// empty log, the later ones a full log of 1,000 entries.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

#include "support/ws_peer.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/update/update.hpp"

#include "bench_window.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace wsp = corvane_client::ui::app;
using Clock = std::chrono::steady_clock;
using WM = wsp::WebSocketMessage;

namespace {

constexpr int kBurst = 1000;
constexpr int kRounds = 6;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool label_shown(QWidget* window, const QString& text) {
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto peer = corvane_test::WsPeer::start();
    if (!peer) return 2;
    const corvane_bench::BenchFolder folder("ws-burst");
    corvane_client::ui::qt::AppWindow window(argc, argv, folder.window_context());
    auto& host = window.host();
    auto& program = window.program();
    host.window()->resize(1280, 860);
    host.show();
    host.process_events();
    const auto& panel = program.state().websocket;
    program.dispatch(ui::update::Message{ui::update::SetMode{corvane_client::WorkspaceMode::WebSocket}});
    program.dispatch(ui::update::Message{ui::update::WebSocket{WM{WM::UrlChanged{peer->url("/burst?n=" + std::to_string(kBurst))}}}});
    program.dispatch(ui::update::Message{ui::update::WebSocket{WM{WM::Connect{}}}});
    const auto connecting = Clock::now();
    while (!panel.status.is<wsp::WsConnectionStatus::Connected>()) {
        host.process_events();
        if (Clock::now() - connecting > std::chrono::seconds(10)) {
            std::fprintf(stderr, "no connection\n");
            return 2;
        }
    }

    int status = 0;
    std::vector<double> shown_ms;
    std::vector<double> waits_ms;
    for (int round = 0; round < kRounds; ++round) {
        const std::uint64_t received_before = panel.received_count;
        const std::uint64_t dropped_before = panel.dropped_count;
        // The peer answers "rN-" with "rN-1" to "rN-1000".
        const std::string sent = "r" + std::to_string(round + 1) + "-";
        const QString newest = QString::fromStdString(sent + std::to_string(kBurst));
        const auto start = Clock::now();
        program.dispatch(ui::update::Message{ui::update::WebSocket{WM{WM::SendText{sent}}}});
        auto longest_wait = Clock::duration::zero();
        auto posted = std::make_shared<Clock::time_point>(Clock::now());
        auto ran = std::make_shared<bool>(true);
        std::uint64_t last_seen = 0;
        auto last_change = start;
        for (;;) {
            if (*ran) {
                *ran = false;
                *posted = Clock::now();
                QMetaObject::invokeMethod(
                    host.window(),
                    [posted, ran, &longest_wait] {
                        longest_wait = std::max(longest_wait, Clock::now() - *posted);
                        *ran = true;
                    },
                    Qt::QueuedConnection);
            }
            host.process_events();
            const std::uint64_t seen = panel.received_count - received_before + (panel.dropped_count - dropped_before);
            if (seen != last_seen) {
                last_seen = seen;
                last_change = Clock::now();
            }
            if (seen >= kBurst && panel.messages.back().data == newest.toStdString() && label_shown(host.window(), newest)) {
                last_change = Clock::now();
                break;
            }
            // With frames lost the newest may never come: the burst is over
            // once every frame is accounted for and nothing moved for 2 s.
            if (seen >= kBurst && Clock::now() - last_change > std::chrono::seconds(2)) break;
            if (Clock::now() - start > std::chrono::seconds(60)) {
                std::fprintf(stderr, "round %d: %llu received, %llu dropped after 60 s\n", round,
                             static_cast<unsigned long long>(panel.received_count - received_before),
                             static_cast<unsigned long long>(panel.dropped_count - dropped_before));
                return 3;
            }
        }
        const double ms = ms_between(start, last_change);
        const auto received = panel.received_count - received_before;
        const auto dropped = panel.dropped_count - dropped_before;
        std::printf("burst %d (%s log): %d frames accounted for in %.0f ms; received %llu, dropped %llu; "
                    "longest wait of a posted call %.1f ms\n",
                    round + 1, round == 0 ? "empty" : "full", kBurst, ms, static_cast<unsigned long long>(received),
                    static_cast<unsigned long long>(dropped), ms_between({}, Clock::time_point{} + longest_wait));
        shown_ms.push_back(ms);
        waits_ms.push_back(ms_between({}, Clock::time_point{} + longest_wait));
        if (received != kBurst) status = 1;
    }
    std::sort(shown_ms.begin(), shown_ms.end());
    std::sort(waits_ms.begin(), waits_ms.end());
    std::printf("WebSocket burst of %d frames, %d rounds: shown in %.0f ms median, %.0f ms worst; longest wait of a "
                "posted call %.1f ms median, %.1f ms worst\n",
                kBurst, kRounds, shown_ms[shown_ms.size() / 2], shown_ms.back(), waits_ms[waits_ms.size() / 2],
                waits_ms.back());
    program.dispatch(ui::update::Message{ui::update::WebSocket{WM{WM::Disconnect{}}}});
    host.process_events();
    return status;
}
