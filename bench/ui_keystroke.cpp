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

#include "keystroke_loop.hpp"

namespace ui = corvane_client::ui;
namespace demo = corvane_client::ui::views::demo;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    boost::asio::thread_pool runtime(2);
    corvane_client::BlockingPool pool(2);
    std::string preview;
    while (preview.size() < 500 * 1024) preview += "{\"id\": 12345, \"name\": \"example\", \"active\": true},\n";

    ui::toolkit::WindowSettings settings;
    settings.title = "bench";
    settings.fonts.push_back(ui::qt::lucide_font_bytes());
    int status = 0;
    {
        ui::qt::Program<demo::DemoState, demo::DemoMessage> program(
            argc, argv, ui::toolkit::Runtime{runtime.get_executor(), pool},
            {settings, [&] { return std::pair{demo::make_demo_state(20, preview), ui::toolkit::Task<demo::DemoMessage>::none()}; },
             demo::demo_update, demo::demo_view, {}, [](const demo::DemoState& s) { return s.dark_mode; }, {}});
        program.host().show();
        program.host().process_events();

        constexpr int kKeys = 300;
        QWidget* url = program.host().window()->findChild<QWidget*>(QStringLiteral("url"));
        if (!url) return 2;
        const auto f = corvane_bench::measure_keystrokes(
            program.host(), url, kKeys, [&] { program.render_now(); }, [&] { return demo::demo_view(program.state()); });
        corvane_bench::print_keystrokes("keystroke in the URL bar, 20 tabs, 500 KB preview", f);
        const auto& before = f.before;
        const auto& after = f.after;
        if (after.editor_text_sets != before.editor_text_sets) status = 1;
        if (program.state().tabs[0].url.size() != static_cast<std::size_t>(kKeys)) status = 3;
    }
    runtime.stop();
    runtime.join();
    return status;
}
