// The request tab of the real window (Qt offscreen platform) against the
// loopback server: the time from Send to the body shown for a 1 MB JSON
// response (the response streamed, prepared off the main thread, applied,
// the preview loaded into the editor widget and painted), and the cost of
// one keystroke in the body editor while that response is shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_server.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/update/update.hpp"
#include "ui/views/main_view.hpp"

#include "bench_window.hpp"
#include "keystroke_loop.hpp"

namespace ui = corvane_client::ui;
namespace app = corvane_client::ui::app;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using T = ui::update::TabMessage;

namespace {

// The length is tested before each object is added, so the text ends at most one object and the
// closing bracket past 1 MiB. The content is the same on each run: ids count up from 0 and even
// ids are inactive, so id 0 gets "active":false.
std::string one_mb_json() {
    std::string out = "[";
    for (int i = 0; out.size() < 1024 * 1024; ++i) {
        if (i) out += ",";
        out += "{\"id\":" + std::to_string(i) + ",\"name\":\"user-" + std::to_string(i) +
               "\",\"email\":\"user" + std::to_string(i) + "@example.com\",\"active\":" + (i % 2 ? "true" : "false") +
               ",\"tags\":[\"a\",\"b\"]}";
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const corvane_bench::BenchFolder folder("send");
    const std::string body = one_mb_json();
    // The handler holds `body` by reference, so the string has to be declared before the server
    // and outlive it.
    corvane_test::TestServer server([&](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, body, "application/json");
    });
    int status = 0;
    {
        // The inner block destroys the window while the server and the folder it was given still
        // exist.
        ui::qt::AppWindow window(argc, argv, folder.window_context());
        auto& host = window.host();
        auto& program = window.program();
        host.show();
        host.process_events();
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{server.url("/users")}}}});
        // The keystroke part looks up the widget named body-editor, so the Body tab is selected
        // and rendered before anything is timed.
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Body}}}});
        program.render_now();
        host.process_events();

        // Both sides have to agree: the state is Ready with no preview pending, and a visible
        // read-only editor holds more than 1000 bytes. The read-only test keeps an editable editor
        // from counting as the response.
        auto shown = [&] {
            const auto& tab = program.state().tabs[0];
            if (!std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) || tab.pending_preview)
                return false;
            for (auto* e : host.window()->findChildren<QsciScintilla*>())
                if (e->isVisible() && e->isReadOnly() && e->SendScintilla(QsciScintilla::SCI_GETLENGTH) > 1000) return true;
            return false;
        };
        std::vector<double> runs;
        // Sixteen sends leave fifteen samples, so the median is index 7 after sorting, with seven
        // samples on either side.
        for (int i = 0; i < 16; ++i) {
            const auto start = Clock::now();
            program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
            // Events are handled on this thread, so the loop has to keep pumping them while it
            // waits. A response not shown within 20 seconds ends the program with 2.
            while (!shown()) {
                host.process_events();
                if (Clock::now() - start > std::chrono::seconds(20)) return 2;
            }
            // `repaint` paints at once, where `update` would only queue it, so the painting falls
            // inside the measured time.
            host.window()->repaint();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (i > 0) runs.push_back(ms);  // the first warms the connection and the caches
        }
        std::sort(runs.begin(), runs.end());
        std::printf("Send to body shown, 1 MB JSON response (%zu bytes), %zu runs: median %.1f ms, best %.1f ms, worst %.1f ms\n",
                    body.size(), runs.size(), runs[runs.size() / 2], runs.front(), runs.back());

        // Keystrokes in the body editor with that response shown.
        QWidget* editor = host.window()->findChild<QWidget*>(QStringLiteral("body-editor"));
        if (!editor) return 4;
        const auto before = program.state().tabs[0].body.text().size();
        constexpr int kKeys = 300;
        const auto f = corvane_bench::measure_keystrokes(
            host, editor, kKeys, [&] { program.render_now(); }, [&] { return ui::views::view(program.state()); });
        corvane_bench::print_keystrokes("keystroke in the body editor, 1 MB JSON response shown", f);
        // Each of the 300 keys must add exactly one to the size, otherwise keystrokes were lost or
        // doubled and the exit code is 3.
        if (program.state().tabs[0].body.text().size() != before + kKeys) status = 3;
        // Typing must not make an editor's text be set again. This check comes last, so 1 replaces
        // a 3 from the line above.
        if (f.after.editor_text_sets != f.before.editor_text_sets) status = 1;
    }
    return status;
}
