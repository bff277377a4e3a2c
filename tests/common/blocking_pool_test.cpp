#include "common/blocking_pool.hpp"

#include <gtest/gtest.h>

#include "support/thread_cpu.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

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

// Work a job defers runs on the job's thread once the job has returned. A
// job handed over meanwhile goes to another thread rather than waiting for
// that work; where no other thread may start, it waits for the work on
// that thread.
TEST(BlockingPool, DeferredWorkRunsAfterTheJobOnItsThread) {
    EXPECT_FALSE(BlockingPool::defer([] {}));  // no pool thread here
    for (const std::size_t limit : {8u, 1u}) {
        SCOPED_TRACE(limit);
        BlockingPool pool(limit);
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<bool> deferred_done{false};
        std::thread::id job_on, deferred_on;
        std::promise<bool> deferred;
        pool.submit([&, gate] {
            job_on = std::this_thread::get_id();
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
        auto next_result = next.get_future();
        if (limit > 1) {
            // Done while the deferred work still waits for the gate.
            const auto [next_on, after_deferred] = next_result.get();
            EXPECT_FALSE(after_deferred);
            EXPECT_NE(next_on, job_on);
            EXPECT_EQ(pool.thread_count(), 2u);
            release.set_value();
            for (int i = 0; i < 2000 && !deferred_done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(deferred_done.load());
            EXPECT_EQ(deferred_on, job_on);
        } else {
            EXPECT_EQ(next_result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            release.set_value();
            const auto [next_on, after_deferred] = next_result.get();
            EXPECT_TRUE(after_deferred);
            EXPECT_EQ(next_on, job_on);
            EXPECT_EQ(deferred_on, job_on);
            EXPECT_EQ(pool.thread_count(), 1u);
        }
    }
}

// A job handed over soon after the deferred work of the one before, or
// once the thread sleeps, runs on that thread all the same.
TEST(BlockingPool, TheNextJobRunsWhetherItComesSoonAfterDeferredWorkOrLater) {
    BlockingPool pool(1);
    for (const auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
        std::promise<std::thread::id> first;
        std::promise<void> deferred_done;
        pool.submit([&] {
            ASSERT_TRUE(BlockingPool::defer([&] { deferred_done.set_value(); }));
            first.set_value(std::this_thread::get_id());
        });
        const auto on = first.get_future().get();
        deferred_done.get_future().wait();
        std::this_thread::sleep_for(pause);
        EXPECT_EQ(run_one(pool), on);
        EXPECT_EQ(pool.thread_count(), 1u);
    }
}

// A thread without work sleeps, after a job as after its deferred work: the
// processor time it spends between the end of one job's work and the start
// of the next job, handed over 2 ms later, is that of going to sleep and
// waking, not of a wait that keeps the processor busy.
TEST(BlockingPool, AThreadWithoutWorkSleeps) {
    CORVANE_SKIP_THREAD_CPU_BOUND();
    const auto thread_cpu = corvane_test::thread_cpu_time;
    BlockingPool pool(1);
    for (const bool deferring : {false, true}) {
        SCOPED_TRACE(deferring);
        std::vector<std::chrono::nanoseconds> idle_cpu;
        std::chrono::nanoseconds ended{};
        for (int i = 0; i < 12; ++i) {
            std::promise<void> done;
            pool.submit([&] {
                const auto started = thread_cpu();
                if (i > 0) idle_cpu.push_back(started - ended);
                if (!deferring || !BlockingPool::defer([&] {
                        ended = thread_cpu();
                        done.set_value();
                    })) {
                    ended = thread_cpu();
                    done.set_value();
                }
            });
            done.get_future().wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::sort(idle_cpu.begin(), idle_cpu.end());
        // The median: a busy wait costs hundreds of microseconds each time.
        EXPECT_LT(idle_cpu[idle_cpu.size() / 2], std::chrono::microseconds(60));
    }
}
