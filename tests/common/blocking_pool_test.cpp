#include "common/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using corvane_client::BlockingPool;

namespace {

std::thread::id run_one(BlockingPool& pool) {
    std::promise<std::thread::id> ran;
    auto id = ran.get_future();
    pool.submit([&ran] { ran.set_value(std::this_thread::get_id()); });
    return id.get();
}

void wait_idle(const BlockingPool& pool, std::size_t idle) {
    for (int i = 0; i < 2000 && pool.idle_count() != idle; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(BlockingPool, OneJobAtATimeStaysOnOneWarmThread) {
    BlockingPool pool(8);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        threads.insert(run_one(pool));
        wait_idle(pool, 1);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPool, ConcurrentJobsGetTheirOwnThreadsUpToTheLimitThenQueue) {
    BlockingPool pool(3);
    std::atomic<int> running{0}, most{0}, finished{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 6; ++i) {
        pool.submit([&, gate] {
            const int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            gate.wait();
            --running;
            ++finished;
        });
    }
    for (int i = 0; i < 2000 && most.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(pool.thread_count(), 3u);
    release.set_value();
    for (int i = 0; i < 2000 && finished.load() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(finished.load(), 6);
    EXPECT_EQ(most.load(), 3);
}

TEST(BlockingPool, IdleThreadsEndAfterTheKeepAlive) {
    BlockingPool pool(4, std::chrono::milliseconds(20));
    run_one(pool);
    for (int i = 0; i < 2000 && pool.thread_count() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pool.thread_count(), 0u);
    run_one(pool);  // a new thread starts for later work
}

// Work a job defers runs on the job's thread once the job has returned,
// and a job handed over meanwhile waits for it on that thread instead of
// starting another.
TEST(BlockingPool, DeferredWorkRunsAfterTheJobOnItsThread) {
    EXPECT_FALSE(BlockingPool::defer([] {}));  // no pool thread here
    BlockingPool pool(8);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> deferred_done{false};
    std::thread::id deferred_on;
    std::promise<bool> deferred;
    pool.submit([&, gate] {
        deferred.set_value(BlockingPool::defer([&, gate] {
            gate.wait();
            deferred_on = std::this_thread::get_id();
            deferred_done = true;
        }));
    });
    ASSERT_TRUE(deferred.get_future().get());
    wait_idle(pool, 1);
    EXPECT_FALSE(deferred_done.load());

    std::promise<std::pair<std::thread::id, bool>> next;
    pool.submit([&] { next.set_value({std::this_thread::get_id(), deferred_done.load()}); });
    EXPECT_EQ(pool.thread_count(), 1u);
    release.set_value();
    const auto [next_on, after_deferred] = next.get_future().get();
    EXPECT_TRUE(after_deferred);
    EXPECT_EQ(next_on, deferred_on);
    EXPECT_EQ(pool.thread_count(), 1u);
}
