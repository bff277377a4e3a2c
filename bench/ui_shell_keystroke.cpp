// One keystroke in the URL bar of the real window (the application state
// booted on a database of its own, 20 request tabs open, the active one
// showing a 500 KB response in its preview): update + view + reconcile per
// keystroke on Qt's offscreen platform, and the same with Qt's layout and
// painting of the frame that follows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/qt/renderer.hpp"
#include "ui/update/update.hpp"
#include "ui/views/main_view.hpp"

#include "keystroke_loop.hpp"

namespace ui = corvane_client::ui;
namespace app = corvane_client::ui::app;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-keys-" + std::to_string(rd()));
    fs::create_directories(dir);
    std::string preview;
    while (preview.size() < 500 * 1024) preview += "{\"id\": 12345, \"name\": \"example\", \"active\": true},\n";
    int status = 0;
    {
        app::ShellContext context{[path = dir / "corvane.db"] { return corvane_client::AppResult<fs::path>(path); }, {},
                                  std::make_shared<corvane_test::InMemorySecretStore>()};
        ui::qt::AppWindow window(argc, argv, context);
        auto& program = window.program();
        for (int i = 0; i < 19; ++i) program.dispatch(ui::update::Message{ui::update::NewTab{}});
        program.dispatch(ui::update::Message{ui::update::SelectTab{0}});
        program.state().tabs[0].url.clear();
        program.state().tabs[0].response_viewer.set_text(preview);
        program.render_now();
        window.host().show();
        window.host().process_events();

        constexpr int kKeys = 300;
        QWidget* url = window.host().window()->findChild<QWidget*>(QStringLiteral("url"));
        if (!url) return 2;
        const auto f = corvane_bench::measure_keystrokes(
            window.host(), url, kKeys, [&] { program.render_now(); }, [&] { return ui::views::view(program.state()); });
        corvane_bench::print_keystrokes("window: keystroke in the URL bar, 20 tabs, 500 KB response shown", f);
        const auto& before = f.before;
        const auto& after = f.after;
        if (after.editor_text_sets != before.editor_text_sets) status = 1;
        if (program.state().tabs[0].url.size() != static_cast<std::size_t>(kKeys)) status = 3;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
