// The window as assistive technology reaches it over AT-SPI, from another
// process: flows that run inside atspi_session.sh (Xvfb, a private D-Bus
// session with its accessibility bus, Qt's X11 platform with the AT-SPI
// bridge) and the test that starts this binary again there to run them.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accessible_window.hpp"

namespace corvane_test {

inline std::filesystem::path atspi_scripts_dir() {
    return std::filesystem::path(CORVANE_TEST_FIXTURES).parent_path() / "ui" / "qt";
}

// The real window, shown on the session's display and registered on its
// accessibility bus. Flows of this kind skip outside atspi_session.sh.
class AtSpiWindow : public AccessibleWindow {
protected:
    // Opens the window and waits until the bus lists it.
    void open_on_bus() {
        open();
        // No window manager gives the window the keyboard: it takes it.
        window()->activateWindow();
        ASSERT_TRUE(ui_.wait_until([&] { return window()->isActiveWindow(); }, std::chrono::seconds(20)));
        // The bridge registers the application once the accessibility bus is up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!read_bus(false).contains("menus") && std::chrono::steady_clock::now() < end) ui_.settle();
    }

    // What the bus lists of this process (atspi_read.py), read while the
    // window answers; `expect`: a reader that fails is a test failure.
    nlohmann::json read_bus(bool expect = true) {
        QProcess reader;
        reader.start("/usr/bin/python3", {QString::fromStdString((atspi_scripts_dir() / "atspi_read.py").string()),
                                          QString::number(QCoreApplication::applicationPid())});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reader.waitForFinished(10) && std::chrono::steady_clock::now() < end) ui_.settle();
        const std::string out = reader.readAllStandardOutput().toStdString();
        if (expect) {
            EXPECT_EQ(reader.exitCode(), 0) << out << reader.readAllStandardError().toStdString();
        }
        auto parsed = nlohmann::json::parse(out, nullptr, false);
        return parsed.is_discarded() ? nlohmann::json::object() : parsed;
    }
};

// Runs the flows that `filter` names in a session of their own (with its
// own gnome-keyring when `keyring`) and expects `passed` of them to pass.
inline void run_in_atspi_session(const std::string& filter, int passed, bool keyring = false) {
    namespace fs = std::filesystem;
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-run-session", "/usr/bin/python3"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: scripts/bootstrap installs it";
    if (keyring) ASSERT_TRUE(fs::exists("/usr/bin/gnome-keyring-daemon")) << "scripts/bootstrap installs gnome-keyring";
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null"), 0)
        << "pyatspi is missing: scripts/bootstrap installs python3-pyatspi";
    QProcess session;
    session.setProcessChannelMode(QProcess::MergedChannels);
    if (keyring) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_ATSPI_KEYRING", "1");
        session.setProcessEnvironment(environment);
    }
    session.start("/bin/sh", {QString::fromStdString((atspi_scripts_dir() / "atspi_session.sh").string()),
                              QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                              QString::fromStdString(filter)});
    ASSERT_TRUE(session.waitForFinished(240'000));
    const std::string out = session.readAll().toStdString();
    std::cout << out;
    EXPECT_EQ(session.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] " + std::to_string(passed) + " test"), std::string::npos) << out;
}

}  // namespace corvane_test
