// A pool for blocking work (script runs and other CPU-bound or blocking jobs
// that must stay off the asynchronous runtime's threads). The program has
// one, in its application context (services/app_context.hpp).
//
// Threads are started when work arrives and no thread is idle, up to a
// limit, and end after staying idle for a while. An idle thread that
// finished most recently gets the next job, so work that arrives one job at
// a time keeps running on one warm thread (its caches and its malloc arena)
// instead of visiting every thread in turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane_client {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 512,
                          std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    // Waits for the running jobs; queued jobs that no thread took are
    // dropped. Whatever the jobs use must outlive the pool.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs the job on a pool thread. A job must not throw.
    // Throws std::system_error when no thread can be started and no pool
    // thread is running to take the job later (the job is then dropped
    // without running), and std::bad_alloc when memory runs out; it throws
    // nothing else.
    void submit(std::function<void()> job);

    // Leaves `work` for the calling pool thread to do after its current job,
    // once that job's result is on its way. A job submitted meanwhile goes
    // to an idle thread without such work, or starts another thread while
    // the pool has fewer than three; otherwise it waits on this thread until
    // the work is done. `work` must not throw. False (and `work` dropped)
    // when the caller is no pool thread or runs no job.
    static bool defer(std::function<void()> work);

    std::size_t thread_count() const;
    std::size_t idle_count() const;

private:
    struct Worker;
    void run(std::shared_ptr<Worker> self, std::function<void()> first);

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    mutable std::mutex mutex_;
    std::condition_variable all_done_;
    std::vector<std::shared_ptr<Worker>> idle_;  // most recently idle last
    std::deque<std::function<void()>> queue_;    // waiting for a thread
    std::size_t threads_ = 0;
    bool stopping_ = false;
};

}  // namespace corvane_client
