#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "main_loop.hpp"
#include "ui/toolkit/subscription.hpp"

namespace asio = boost::asio;
namespace ui = corvane_client::ui;
using namespace std::chrono_literals;

namespace {

struct Event {
    std::string source;
    int n;
};

// Counts the starts and ends of the fake streams.
struct Probe {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
};

// A stream that sends source:0, source:1, ... every few milliseconds until
// it is stopped, or `limit` messages.
ui::toolkit::Subscription<Event> counter(std::string source, Probe& probe, int limit = 1000000) {
    return ui::toolkit::Subscription<Event>::run("counter", source, [source, &probe, limit](ui::toolkit::Emitter<Event> emit) -> asio::awaitable<void> {
        ++probe.started;
        struct End {
            Probe& p;
            ~End() { ++p.ended; }
        } end{probe};
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (int i = 0; i < limit; ++i) {
            timer.expires_after(2ms);
            co_await timer.async_wait(asio::use_awaitable);
            Event event{source, i};  // named first: GCC 12 destroys braced temporaries in co_await twice
            co_await emit(std::move(event));
        }
    });
}

class SubscriptionTest : public ::testing::Test {
protected:
    SubscriptionTest() : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~SubscriptionTest() override {
        tracker_.reset();
        loop_.run_for(20ms);
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    int count(const std::string& source) const {
        int n = 0;
        for (const auto& e : events_) n += e.source == source;
        return n;
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    // The loop outlives the pool: a job that ends while the pool goes
    // still posts to it.
    corvane_test::FakeMainLoop loop_;
    corvane_client::BlockingPool pool_{2};
    std::vector<Event> events_;
    // The streams count into these; they outlive the streams.
    Probe a, b, c, a_again, p;
    std::unique_ptr<ui::toolkit::SubscriptionTracker<Event>> tracker_ = std::make_unique<ui::toolkit::SubscriptionTracker<Event>>(
        ui::toolkit::Runtime{io_.get_executor(), pool_}, loop_.poster(), [this](Event e) { events_.push_back(std::move(e)); });
};

}  // namespace

TEST_F(SubscriptionTest, NewIdentitiesStartVanishedStopUnchangedKeepRunning) {
    tracker_->update(ui::toolkit::Subscription<Event>::batch({counter("a", a), counter("b", b)}));
    ASSERT_TRUE(loop_.run_until([&] { return count("a") >= 3 && count("b") >= 3; }));

    // "a" is declared again (with other data), "b" vanishes, "c" is new.
    tracker_->update(ui::toolkit::Subscription<Event>::batch({counter("a", a_again), counter("c", c)}));
    const int b_at_stop = count("b");
    ASSERT_TRUE(loop_.run_until([&] { return count("c") >= 3 && b.ended == 1; }));
    loop_.run_for(20ms);

    EXPECT_EQ(a.started, 1);
    EXPECT_EQ(a.ended, 0);
    EXPECT_EQ(a_again.started, 0);  // the running stream was kept
    EXPECT_EQ(b.started, 1);
    EXPECT_EQ(b.ended, 1);  // cancelled and dropped
    EXPECT_EQ(count("b"), b_at_stop);  // nothing of it arrives after the stop
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(tracker_->running_count(), 2u);
    EXPECT_TRUE(tracker_->is_running({"counter", "a"}));

    // Messages of one stream arrive in order, none lost.
    int expected = 0;
    for (const auto& e : events_) {
        if (e.source == "a") { EXPECT_EQ(e.n, expected++); }
    }

    tracker_->update(ui::toolkit::Subscription<Event>::none());
    ASSERT_TRUE(loop_.run_until([&] { return a.ended == 1 && c.ended == 1; }));
    EXPECT_EQ(tracker_->running_count(), 0u);
}

TEST_F(SubscriptionTest, AFinishedStreamIsNotRestartedWhileDeclared) {
    auto declare = [&] { return counter("once", p, 2); };
    tracker_->update(declare());
    ASSERT_TRUE(loop_.run_until([&] { return p.ended == 1; }));
    tracker_->update(declare());
    loop_.run_for(30ms);
    EXPECT_EQ(p.started, 1);
    EXPECT_EQ(count("once"), 2);
    // Declared anew after it vanished: a new stream.
    tracker_->update(ui::toolkit::Subscription<Event>::none());
    tracker_->update(declare());
    ASSERT_TRUE(loop_.run_until([&] { return p.started == 2 && count("once") == 4; }));
}

TEST_F(SubscriptionTest, MappedStreamsAndWindowListeners) {
    auto mapped = counter("inner", p, 3).map([](Event e) { return Event{"outer", e.n * 10}; });
    auto keys = ui::toolkit::Subscription<Event>::on_window_event("keys", [](const ui::toolkit::WindowEvent& e) -> std::optional<Event> {
        if (e.captured || e.kind != ui::toolkit::WindowEvent::Kind::KeyPressed) return std::nullopt;
        return Event{"key:" + e.key.text, 0};
    });
    tracker_->update(ui::toolkit::Subscription<Event>::batch({std::move(mapped), std::move(keys)}));
    ASSERT_TRUE(loop_.run_until([&] { return count("outer") == 3; }));
    EXPECT_EQ(events_.back().n, 20);

    ui::toolkit::WindowEvent press;
    press.key.text = "n";
    tracker_->on_window_event(press);
    press.captured = true;  // a widget consumed it
    tracker_->on_window_event(press);
    EXPECT_EQ(count("key:n"), 1);
}
