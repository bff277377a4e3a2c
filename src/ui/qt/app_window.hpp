// The window mode of the program: the runtime, the booted state, the
// update-view loop and the native menu, in one object that the program
// entry, the end-to-end tests and the start-up benchmark share.
#pragma once

#include <memory>
#include <optional>

#include "ui/app/boot.hpp"
#include "ui/qt/program.hpp"
#include "ui/update/message.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

using AppProgram = Program<app::AppState, update::Message>;

// "Corvane Client", 1024 x 768 centred, at least 660 x 520, the icon font,
// text size 16.
WindowSettings app_window_settings();

// True when a graphical display can be reached (X11, Wayland, or a Qt
// platform chosen explicitly, such as the offscreen one).
bool display_available();
inline constexpr std::string_view kNoDisplayMessage =
    "The window needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set); "
    "start with any argument (for example --help) for the command line.";

class AppWindow {
public:
    // Boots on `context` (its executor is this window's runtime); the
    // default context uses the standard database file.
    AppWindow(int& argc, char** argv, std::optional<app::ShellContext> context = std::nullopt);
    // Stops the loop's subscriptions, drops the state (the shutdown runs),
    // then stops the runtime.
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    int run();
    AppProgram& program();
    ProgramHost& host();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Hands OAuth 2.0 pages to QDesktopServices::openUrl on the window's thread
// (the URLs are checked to be http or https before).
data::oauth2::BrowserLauncher desktop_browser_launcher();

// The whole window mode: 1 (with kNoDisplayMessage on standard error)
// without a display, else 0 once the window has closed.
int run_gui(int& argc, char** argv);

}  // namespace corvane_client::ui::qt
