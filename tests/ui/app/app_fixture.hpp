// A booted window state on a database file of its own, with an in-memory
// credential store, and a way to run the tasks `update` returns against a
// memory platform.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "common/blocking_pool.hpp"
#include "ui/toolkit/main_loop.hpp"
#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"
#include "ui/app/boot.hpp"
#include "ui/recipes/subscriptions.hpp"
#include "ui/toolkit/subscription.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/update/update.hpp"

namespace corvane_test {

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;

// Whether a toast with exactly `text` is shown.
inline bool has_toast(const app::AppState& s, std::string_view text) {
    for (const auto& n : s.notifications.items())
        if (n.text == text) return true;
    return false;
}

// The shown toasts' texts, one per line, for failure messages.
inline std::string toasts(const app::AppState& s) {
    std::string out;
    for (const auto& n : s.notifications.items()) out += n.text + "\n";
    return out;
}

class AppTest : public ::testing::Test {
protected:
    AppTest() : work_(boost::asio::make_work_guard(io_)) {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("corvane-app-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        store_ = std::make_shared<corvane_test::InMemorySecretStore>();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~AppTest() override {
        subscriptions_.reset();
        // Blocking jobs still running (a history write, a script) finish
        // and post to the loop before the state and the loop go.
        pool_.reset();
        state_.reset();
        work_.reset();
        io_.stop();
        thread_.join();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path db_file() const { return dir_ / "corvane.db"; }

    app::ShellContext context() {
        auto path = db_file();
        std::shared_ptr<corvane_client::services::SecretStore> secrets = store_;
        if (shell_store) secrets = shell_store;
        return app::ShellContext{[path] { return corvane_client::AppResult<fs::path>(path); }, io_.get_executor(),
                                 secrets, &*pool_, browser};
    }

    app::AppState& boot() {
        state_.emplace(app::boot_app(context()));
        return *state_;
    }
    app::AppState& state() { return *state_; }

    // Updates with `m` and starts the task it gives back; the task's
    // messages are updated in turn once the loop runs.
    void send(ui::update::Message m) { start(ui::update::update(*state_, std::move(m))); }
    // Updates with `m` and runs the stand-in main loop until every job
    // started since (and the jobs their messages start) has ended, or 5 s
    // passed: false then. Each job ends in one message; one that ends in
    // none (aborted, or failed without a failure message) counts as running.
    bool send_to_end(ui::update::Message m) { return run_to_end(ui::update::update(*state_, std::move(m))); }
    // Runs a task on its own, without `update`: the messages its jobs end
    // in, in the order they arrive (waiting up to 5 s for each job's).
    std::vector<ui::update::Message> messages_of(ui::update::AppTask task) {
        const std::size_t jobs = task.job_count();
        auto out = std::make_shared<std::vector<ui::update::Message>>();
        ui::toolkit::Runtime rt{io_.get_executor(), *pool_, &platform, loop_.poster()};
        std::move(task).start(rt, [this, out](ui::update::Message m) {
            loop_.poster()([out, m = std::make_shared<ui::update::Message>(std::move(m))] { out->push_back(std::move(*m)); });
        });
        loop_.run_until([&] { return out->size() >= jobs; }, std::chrono::seconds(5));
        return *out;
    }
    // Starts a task a handler gave back and runs it as `send_to_end` does.
    bool run_to_end(ui::update::AppTask task) {
        start(std::move(task));
        return jobs_end();
    }
    // Runs the stand-in main loop until every job started so far (and the
    // jobs their messages start) has ended, or 5 s passed: false then.
    bool jobs_end() {
        return loop_.run_until([this] { return running_jobs_ == 0; }, std::chrono::seconds(5));
    }
    // Runs the stand-in main loop until `done` holds (or 5 s passed).
    template <class Pred>
    bool settle(Pred done) {
        return loop_.run_until(done, std::chrono::seconds(5));
    }
    void settle_for(std::chrono::milliseconds span) { loop_.run_for(span); }
    template <class Pred>
    bool settle_within(Pred done, std::chrono::milliseconds span) {
        return loop_.run_until(done, span);
    }

    // The browser the booted window hands OAuth 2.0 pages to (none: xdg-open).
    corvane_client::data::oauth2::BrowserLauncher browser;

    ui::toolkit::MemoryPlatform platform;

    // From now on the subscriptions declared by the state run too (the
    // response streams of sends), as in the program.
    void run_subscriptions() {
        ui::toolkit::Runtime rt{io_.get_executor(), *pool_, &platform, loop_.poster()};
        subscriptions_.emplace(rt, loop_.poster(), [this](ui::update::Message m) { start(ui::update::update(*state_, std::move(m))); });
        subscriptions_->update(ui::recipes::subscription(*state_));
    }

private:
    void start(ui::update::AppTask task) {
        if (subscriptions_) subscriptions_->update(ui::recipes::subscription(*state_));
        if (task.is_none()) return;
        running_jobs_ += task.job_count();
        ui::toolkit::Runtime rt{io_.get_executor(), *pool_, &platform, loop_.poster()};
        std::move(task).start(rt, [this](ui::update::Message m) {
            auto post = loop_.poster();
            post([this, m = std::make_shared<ui::update::Message>(std::move(m))]() mutable {
                if (running_jobs_ > 0) --running_jobs_;
                start(ui::update::update(*state_, std::move(*m)));
            });
        });
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
    FakeMainLoop loop_;
    std::optional<corvane_client::BlockingPool> pool_{std::in_place, 4};
    fs::path dir_;
    std::optional<app::AppState> state_;
    std::optional<ui::toolkit::SubscriptionTracker<ui::update::Message>> subscriptions_;
    // Jobs started whose message has not reached `update` yet (main thread).
    std::size_t running_jobs_ = 0;

protected:
    std::shared_ptr<corvane_test::InMemorySecretStore> store_;
    // The store the window boots with in place of `store_`, when set.
    std::shared_ptr<corvane_client::services::SecretStore> shell_store;
};

}  // namespace corvane_test
