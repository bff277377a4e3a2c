// The window of a program: the Qt application, the main window with its
// renderer, the native menu bar, window events, the platform services
// (clipboard, file dialogs) and the queued hop from any thread to the Qt
// thread. Program<State, Msg> (program.hpp) drives it; tests use it
// directly to reach the widgets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/element.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/toolkit/task.hpp"
#include "ui/theme/theme.hpp"
#include "ui/qt/namespaces.hpp"

class QWidget;

namespace corvane_client::ui::qt {

class Renderer;

class ProgramHost {
public:
    // Creates the Qt application unless one exists, registers the fonts,
    // applies the Fusion style and opens nothing yet.
    ProgramHost(int& argc, char** argv, WindowSettings settings);
    ~ProgramHost();
    ProgramHost(const ProgramHost&) = delete;
    ProgramHost& operator=(const ProgramHost&) = delete;

    // Messages of user actions, in the root's message type.
    void set_message_sink(std::function<void(AnyMsg)> sink);
    void set_window_event_sink(std::function<void(const WindowEvent&)> sink);

    void render(const NodePtr& root, bool dark_mode, std::string_view title);
    // Runs `f` on the Qt thread soon; calls made before it ran are merged.
    void request_render(std::function<void()> f);
    // Thread-safe; functions posted after the host is gone are dropped.
    MainThreadPost poster() const;

    void set_menu_bar(const MenuBar& bar);
    // Turns off the command items with these ids, and on every other one.
    void set_disabled_menu_items(const std::vector<std::string>& ids);
    Platform& platform();

    void show();
    int exec();
    void close();
    // Runs pending events (tests).
    void process_events();

    QWidget* window() const;
    Renderer& renderer();
    static constexpr WindowId kMainWindow = 1;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The Qt palette of the window's theme, from the application palette.
void apply_theme_palette(bool dark_mode);

}  // namespace corvane_client::ui::qt
