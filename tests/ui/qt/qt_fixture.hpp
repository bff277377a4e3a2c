// A real runtime and the demo program on Qt's offscreen platform.
#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "common/blocking_pool.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/qt/icon_font.hpp"
#include "ui/qt/program.hpp"
#include "ui/qt/renderer.hpp"
#include "ui/views/demo.hpp"

namespace corvane_test {

namespace ui = corvane_client::ui;

// Answers an open file dialog with `path` and accepts it, as a user typing
// the path into its name field would. (selectFile does not replace the
// field's text while the field has the focus, as it has once the dialog
// shows.)
inline void choose_in_file_dialog(QFileDialog* dialog, const std::filesystem::path& path) {
    const QString text = QString::fromStdString(path.string());
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(text);
    else dialog->selectFile(text);
    static_cast<QDialog*>(dialog)->accept();
}

// The program's command line as a window test starts it: the name only.
struct TestCommandLine {
    int argc = 1;
    char name[8] = "corvane";
    char* argv[2] = {name, nullptr};
};

// The application's window booted on `context`, with that command line.
class TestAppWindow : private TestCommandLine, public ui::qt::AppWindow {
public:
    explicit TestAppWindow(ui::app::ShellContext context) : TestCommandLine(), AppWindow(argc, argv, std::move(context)) {}
};

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "test_ui_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Offscreen, unless a flow runs on a real display (the AT-SPI flow
        // sets CORVANE_TEST_QPA to xcb).
        const QByteArray platform = qgetenv("CORVANE_TEST_QPA");
        qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline ui::toolkit::WindowSettings demo_settings() {
    ui::toolkit::WindowSettings s;
    s.title = "Toolkit test";
    s.size = {1024, 768};
    s.min_size = ui::toolkit::Size{660, 520};
    s.fonts.push_back(ui::qt::lucide_font_bytes());
    return s;
}

class QtTest : public ::testing::Test {
protected:
    QtTest() : work_(boost::asio::make_work_guard(io_)) {
        qt_app();
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~QtTest() override {
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    ui::toolkit::Runtime runtime() { return ui::toolkit::Runtime{io_.get_executor(), pool_}; }

    static void settle(ui::qt::ProgramHost& host) { host.process_events(); }

    static std::filesystem::path screenshot_path(const std::string& name) {
        const auto dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        return dir / name;
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    corvane_client::BlockingPool pool_{2};
};

}  // namespace corvane_test
