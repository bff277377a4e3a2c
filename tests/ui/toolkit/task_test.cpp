/*
 * Runs tasks on two runtime threads and a blocking pool, and checks which messages come back to
 * the test's own thread. A message is produced on some runtime or pool thread, posted to the fake
 * main loop, and added to received_ only when the test drains that loop. The tests therefore first
 * wait for the messages they expect, then drain a little longer to catch any that should not
 * exist.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "main_loop.hpp"
#include "ui/toolkit/task.hpp"

namespace asio = boost::asio;
namespace ui = corvane_client::ui;
using namespace std::chrono_literals;

namespace {

// A real multi-threaded runtime and a pool, as the program has them.
class TaskTest : public ::testing::Test {
protected:
    // The work guard keeps io_.run() from returning while no task is pending; without it the
    // threads could end before a test starts its first task.
    TaskTest() : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    // The threads must be joined before the members go, since destroying a joinable std::thread
    // ends the program. Stopping the context means the join does not wait for timers that are
    // still pending.
    ~TaskTest() override {
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    ui::toolkit::Runtime runtime() { return ui::toolkit::Runtime{io_.get_executor(), pool_}; }

    // Starts the task; messages hop to the fake main thread.
    void start(ui::toolkit::Task<std::string> task) {
        // Held by value in the callback, which can run long after this function has returned.
        // Because the push happens inside the posted function, received_ is touched by the test's
        // thread alone and needs no lock.
        auto post = loop_.poster();
        std::move(task).start(runtime(), [this, post](std::string m) {
            post([this, m = std::move(m)] { received_.push_back(m); });
        });
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    // The loop outlives the pool: a job that ends while the pool goes
    // still posts to it.
    corvane_test::FakeMainLoop loop_;
    corvane_client::BlockingPool pool_{4};
    std::vector<std::string> received_;
};

// Both parameters are taken by value so that they live in the coroutine frame across the wait.
asio::awaitable<std::string> after(std::chrono::milliseconds delay, std::string value) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return value;
}

}  // namespace

TEST_F(TaskTest, CoroutineBlockingJobAndReadyMessageEachDeliverExactlyOne) {
    // Atomic because the job writes it on another thread.
    std::atomic<std::thread::id> job_thread;
    const auto main_thread = std::this_thread::get_id();
    start(ui::toolkit::Task<std::string>::batch({
        ui::toolkit::Task<std::string>::perform([] { return after(10ms, "coroutine"); }),
        ui::toolkit::Task<std::string>::blocking([&] {
            job_thread = std::this_thread::get_id();
            return std::string("blocking");
        }),
        ui::toolkit::Task<std::string>::done("ready"),
        ui::toolkit::Task<std::string>::none(),
    }));
    ASSERT_TRUE(loop_.run_until([&] { return received_.size() >= 3; }));
    loop_.run_for(50ms);  // nothing more comes
    // The three sources finish in no fixed order, so the messages are sorted before they are
    // compared.
    std::sort(received_.begin(), received_.end());
    EXPECT_EQ(received_, (std::vector<std::string>{"blocking", "coroutine", "ready"}));
    EXPECT_NE(job_thread.load(), main_thread);
}

TEST_F(TaskTest, FailuresGiveTheFailureMessageOrNone) {
    start(ui::toolkit::Task<std::string>::batch({
        ui::toolkit::Task<std::string>::blocking([]() -> std::string { throw std::runtime_error("disk full"); },
                                        [](std::string e) { return "job failed: " + e; }),
        ui::toolkit::Task<std::string>::perform(
            []() -> asio::awaitable<std::string> { throw std::runtime_error("refused"); },
            [](std::string e) { return "coroutine failed: " + e; }),
        ui::toolkit::Task<std::string>::blocking([]() -> std::string { throw std::runtime_error("dropped"); }),
    }));
    // Three tasks fail but only two have a failure function. The extra wait gives the third time
    // to show that it sends nothing.
    ASSERT_TRUE(loop_.run_until([&] { return received_.size() >= 2; }));
    loop_.run_for(50ms);
    std::sort(received_.begin(), received_.end());
    EXPECT_EQ(received_, (std::vector<std::string>{"coroutine failed: refused", "job failed: disk full"}));
}

TEST_F(TaskTest, AbortCancelsTheCoroutineAndDropsItsMessage) {
    auto [task, handle] = ui::toolkit::Task<std::string>::perform([] { return after(10s, "late"); }).abortable();
    auto [quick, quick_handle] = ui::toolkit::Task<std::string>::perform([] { return after(1ms, "quick"); }).abortable();
    start(ui::toolkit::Task<std::string>::batch({std::move(task), std::move(quick)}));
    // The quick message shows that the batch is running before the other task is aborted.
    ASSERT_TRUE(loop_.run_until([&] { return !received_.empty(); }));
    const auto started = std::chrono::steady_clock::now();
    handle.abort();
    EXPECT_TRUE(handle.aborted());
    loop_.run_for(100ms);
    EXPECT_EQ(received_, std::vector<std::string>{"quick"});
    // The bound lies well under the 10 s delay, so an abort that waited for the timer would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(TaskTest, MapWrapsTheMessage) {
    // The map also turns a Task<int> into the Task<std::string> that start() takes: 41 + 1 becomes
    // "42".
    auto mapped = ui::toolkit::Task<int>::blocking([] { return 41; }).map([](int v) { return std::to_string(v + 1); });
    start(std::move(mapped));
    ASSERT_TRUE(loop_.run_until([&] { return !received_.empty(); }));
    EXPECT_EQ(received_, std::vector<std::string>{"42"});
}
