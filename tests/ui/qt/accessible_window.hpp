// The real window on a database file of its own and an in-memory credential
// store, shown on Qt's offscreen platform and driven only through the
// accessibility driver (accessibility_driver.hpp).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <QWidget>
#include <gtest/gtest.h>

#include "accessibility_driver.hpp"
#include "qt_fixture.hpp"
#include "support/memory_secret_store.hpp"

namespace corvane_test {

class AccessibleWindow : public QtTest {
protected:
    AccessibleWindow() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("corvane-a11y-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    ~AccessibleWindow() override {
        window_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Boots and shows the window; `browser` stands in for the user's
    // browser where a flow opens a page in it.
    void open(corvane_client::data::oauth2::BrowserLauncher browser = {}) {
        auto path = [path = database()] { return corvane_client::AppResult<std::filesystem::path>(path); };
        std::shared_ptr<corvane_client::services::SecretStore> secrets = store_;
        if (shell_store) secrets = shell_store;
        window_.emplace(ui::app::ShellContext{path, {}, secrets, nullptr, std::move(browser)});
        window_->host().window()->resize(1280, 860);
        window_->host().show();
        EXPECT_TRUE(ui_.wait_until([&] { return state().main_window.has_value(); }));
    }

    ui::app::AppState& state() { return window_->program().state(); }
    QWidget* window() { return window_->host().window(); }
    std::filesystem::path database() const { return dir_ / "corvane.db"; }
    // The database file with its write-ahead log, as bytes.
    std::string database_bytes() const {
        std::string bytes;
        for (const auto& file : {database(), std::filesystem::path(database().string() + "-wal")}) {
            std::ifstream in(file, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), {});
        }
        return bytes;
    }
    void shoot(const std::string& name) { a11y::Driver::screenshot(window(), "a11y-" + name); }

    std::filesystem::path dir_;
    std::shared_ptr<InMemorySecretStore> store_ = std::make_shared<InMemorySecretStore>();
    // The store the window boots with in place of `store_`, when set (the
    // Secret Service of the session).
    std::shared_ptr<corvane_client::services::SecretStore> shell_store;
    std::optional<TestAppWindow> window_;
    a11y::Driver ui_{[this] { window_->host().process_events(); }};
};

}  // namespace corvane_test
