// One keystroke in the URL input of a window shaped like the main window
// (toolbar, 20 tab buttons, URL bar, body editor and a read-only preview
// showing a 500 KB text): update + view + reconcile, timed per keystroke on
// Qt's offscreen platform. Also prints the time including Qt's own layout
// and painting of the frame that follows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <boost/asio/thread_pool.hpp>

#include "common/blocking_pool.hpp"
#include "ui/qt/icon_font.hpp"
#include "ui/qt/program.hpp"
#include "ui/qt/renderer.hpp"
#include "ui/views/demo.hpp"

namespace ui = corvane_client::ui;
namespace demo = corvane_client::ui::demo;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    boost::asio::thread_pool runtime(2);
    corvane_client::BlockingPool pool(2);
    std::string preview;
    while (preview.size() < 500 * 1024) preview += "{\"id\": 12345, \"name\": \"example\", \"active\": true},\n";

    ui::WindowSettings settings;
    settings.title = "bench";
    settings.fonts.push_back(ui::qt::lucide_font_bytes());
    int status = 0;
    {
        ui::qt::Program<demo::DemoState, demo::DemoMessage> program(
            argc, argv, ui::Runtime{runtime.get_executor(), pool},
            {settings, [&] { return std::pair{demo::make_demo_state(20, preview), ui::Task<demo::DemoMessage>::none()}; },
             demo::demo_update, demo::demo_view, {}, [](const demo::DemoState& s) { return s.dark_mode; }, {}});
        program.host().show();
        program.host().process_events();

        constexpr int kKeys = 300;
        std::vector<double> reconcile, frame;
        QWidget* url = program.host().window()->findChild<QWidget*>(QStringLiteral("url"));
        if (!url) return 2;
        url->setFocus();
        const auto before = program.host().renderer().stats();
        for (int i = 0; i < kKeys; ++i) {
            const char c = static_cast<char>('a' + i % 26);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
            const auto start = Clock::now();
            // The key goes into the input, whose edit goes to update; then
            // the view is built and reconciled.
            QCoreApplication::sendEvent(url, &press);
            QCoreApplication::sendEvent(url, &release);
            program.render_now();
            const auto reconciled = Clock::now();
            program.host().process_events();  // layout and paint
            const auto painted = Clock::now();
            reconcile.push_back(std::chrono::duration<double, std::milli>(reconciled - start).count());
            frame.push_back(std::chrono::duration<double, std::milli>(painted - start).count());
        }
        const auto after = program.host().renderer().stats();
        std::vector<double> view_only;
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            auto tree = demo::demo_view(program.state());
            view_only.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::printf("keystroke in the URL bar, 20 tabs, 500 KB preview, %d keys:\n", kKeys);
        std::printf("  update + view + reconcile: median %.3f ms, p95 %.3f ms, max %.3f ms\n", percentile(reconcile, 0.5),
                    percentile(reconcile, 0.95), percentile(reconcile, 1.0));
        std::printf("  with Qt's layout and paint: median %.3f ms, p95 %.3f ms\n", percentile(frame, 0.5),
                    percentile(frame, 0.95));
        std::printf("  of which building the view: median %.3f ms\n", percentile(view_only, 0.5));
        std::printf("  widgets created %zu, editor texts set %zu, texts set %zu per key\n",
                    after.widgets_created - before.widgets_created, after.editor_text_sets - before.editor_text_sets,
                    (after.text_sets - before.text_sets) / kKeys);
        if (after.editor_text_sets != before.editor_text_sets) status = 1;
        if (program.state().tabs[0].url.size() != static_cast<std::size_t>(kKeys)) status = 3;
    }
    runtime.stop();
    runtime.join();
    return status;
}
