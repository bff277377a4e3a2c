/*
 * Puts the window mode together: settings, the two pools, the program loop and the menu bar. The
 * AppWindow constructor completes the shell context with the window's own executor and blocking
 * pool, then gives the boot, update, view and subscription functions to the program, which run
 * drives until it ends. Teardown order matters, because work of the program may still use the
 * pools: the program goes first, the runtime next and the blocking pool last.
 */
#include "ui/qt/app_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

#include "common/blocking_pool.hpp"
#include "common/memory_release.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/menu/menu.hpp"
#include "ui/qt/icon_font.hpp"
#include "ui/recipes/subscriptions.hpp"
#include "ui/update/update.hpp"
#include "ui/views/main_view.hpp"

namespace corvane_client::ui::qt {

WindowSettings app_window_settings() {
    WindowSettings s;
    s.title = "Corvane Client";
    s.size = {1024, 768};
    s.min_size = Size{660, 520};
    s.centered = true;
    s.resizable = true;
    s.fonts.push_back(lucide_font_bytes());
    s.default_text_size = 16;
    s.antialiasing = true;
    // Ctrl+Left and Ctrl+Right switch tabs from a button, a tree row or the
    // response viewer too; in a field or an editor they move by word.
    for (const NamedKey arrow : {NamedKey::ArrowLeft, NamedKey::ArrowRight}) {
        KeyPress key;
        // The host compares the named key and the text exactly but lets extra modifiers pass, so
        // Ctrl+Shift+Left matches this entry too.
        key.named = arrow;
        key.modifiers.ctrl = true;
        s.window_keys.push_back(key);
    }
    return s;
}

bool display_available() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable set to the empty string counts as not set.
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

struct AppWindow::Impl {
    // Blocking jobs of the window (scripts, file work); it goes last, after
    // the runtime has stopped.
    BlockingPool pool;
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
    // for.
    boost::asio::thread_pool runtime{std::max(1u, std::thread::hardware_concurrency())};
    std::optional<AppProgram> program;

    ~Impl() {
        program.reset();  // the state is dropped here: the shutdown runs
        // stop abandons work that has not begun and join waits for handlers already running; after
        // it no runtime thread can submit to the pool.
        runtime.stop();
        runtime.join();
    }
};

// The allocator is set up before the window's threads start.
AppWindow::AppWindow(int& argc, char** argv, std::optional<app::ShellContext> context)
    : impl_((tune_allocator_for_large_texts(), std::make_unique<Impl>())) {
    auto executor = impl_->runtime.get_executor();
    app::ShellContext ctx = context ? std::move(*context) : app::default_shell_context(executor);
    // Replaced even in a context the caller supplied, as is the pool below; the secret store and
    // the browser are filled in only when left empty.
    ctx.executor = executor;
    if (!ctx.secrets) ctx.secrets = services::make_secret_service_store();
    ctx.pool = &impl_->pool;
    if (!ctx.browser) ctx.browser = desktop_browser_launcher();
    ProgramSpec<app::AppState, update::Message> spec{
        app_window_settings(),
        [ctx] {
            auto state = app::boot_app(ctx);
            // Done in its own statement because the pair below moves state away.
            auto left_over = handlers::finish_left_over_credential_work(state);
            return std::pair{std::move(state), std::move(left_over)};
        },
        update::update,
        [](const app::AppState& s) { return views::view(s); },
        recipes::subscription,
        [](const app::AppState& s) { return s.dark_mode; },
        {},
        [](const app::AppState& s) { return menu::disabled_menu_items(s); },
    };
    impl_->program.emplace(argc, argv, Runtime{executor, impl_->pool}, std::move(spec));
    impl_->program->host().set_menu_bar(menu::menu_bar());
}

AppWindow::~AppWindow() = default;

data::oauth2::BrowserLauncher desktop_browser_launcher() {
    return [](const std::string& url) -> AppResult<void> {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return err(AppError::runtime("The window is not running"));
        // Opened on the window's thread; the caller does not wait for it.
        QMetaObject::invokeMethod(
            app, [url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)); },
            Qt::QueuedConnection);
        // Success means the request was queued, not that a browser opened.
        return {};
    };
}

int AppWindow::run() { return impl_->program->run(); }
AppProgram& AppWindow::program() { return *impl_->program; }
ProgramHost& AppWindow::host() { return impl_->program->host(); }

int run_gui(int& argc, char** argv) {
    if (!display_available()) {
        std::cerr << kNoDisplayMessage << "\n" << std::flush;
        return 1;
    }
    {
        // The window is destroyed at the end of this block, so the shutdown is over before 0 is
        // returned; the result of run is not passed on.
        AppWindow window(argc, argv);
        (void)window.run();
    }
    return 0;
}

}  // namespace corvane_client::ui::qt
