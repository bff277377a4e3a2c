#include "common/blocking_pool.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace corvane_client {

namespace {

// The deferred work of the job the current pool thread runs; none on other threads.
thread_local std::vector<std::function<void()>>* deferred_work = nullptr;

}  // namespace

struct BlockingPool::Worker {
    std::condition_variable wake;
    std::function<void()> job;  // handed over by submit while idle
    bool deferring = false;     // idle, but doing its deferred work
};

namespace {

// While every idle thread is doing deferred work, a job starts another
// thread rather than waiting for that work, as long as the pool has fewer
// threads than this: work deferred for the next job (a script sandbox made
// ahead) then has the time of more than one job to be done.
constexpr std::size_t kThreadsAhead = 3;

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::max<std::size_t>(1, max_threads)), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    for (auto& worker : idle_) worker->wake.notify_one();
    all_done_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (!idle_.empty()) {
        // The most recently idle thread that is not busy with deferred work;
        // else the most recent one, unless another thread may be started.
        auto pick = std::find_if(idle_.rbegin(), idle_.rend(), [](const auto& w) { return !w->deferring; });
        const bool start_another = pick == idle_.rend() && threads_ < std::min(max_threads_, kThreadsAhead);
        if (!start_another) {
            if (pick == idle_.rend()) pick = idle_.rbegin();
            auto worker = std::move(*pick);
            idle_.erase(std::next(pick).base());
            worker->job = std::move(job);
            // Woken after the unlock, the worker need not wait for the lock.
            lock.unlock();
            worker->wake.notify_one();
            return;
        }
    }
    if (threads_ >= max_threads_) {
        queue_.push_back(std::move(job));
        return;
    }
    ++threads_;
    lock.unlock();
    auto worker = std::make_shared<Worker>();
    auto pending = std::make_shared<std::function<void()>>(std::move(job));
    try {
        std::thread([this, worker, pending]() mutable { run(std::move(worker), std::move(*pending)); }).detach();
    } catch (...) {
        // No thread could be started: the job waits for a running one, or
        // the failure goes to the caller when none runs.
        lock.lock();
        if (--threads_ == 0) {
            all_done_.notify_all();
            throw;
        }
        queue_.push_back(std::move(*pending));
    }
}

bool BlockingPool::defer(std::function<void()> work) {
    if (!deferred_work) return false;
    deferred_work->push_back(std::move(work));
    return true;
}

void BlockingPool::run(std::shared_ptr<Worker> self, std::function<void()> job) {
    std::vector<std::function<void()>> deferred;
    deferred_work = &deferred;
    for (;;) {
        job();
        job = nullptr;
        std::unique_lock lock(mutex_);
        if (!queue_.empty() && !stopping_) {
            job = std::move(queue_.front());
            queue_.pop_front();
            continue;
        }
        idle_.push_back(self);
        if (!deferred.empty()) {
            self->deferring = true;
            lock.unlock();
            // Work a deferred step leaves goes on the list as well.
            while (!deferred.empty()) {
                auto step = std::move(deferred.back());
                deferred.pop_back();
                step();
            }
            lock.lock();
            self->deferring = false;
        }
        // Asleep until a job comes.
        const bool woken = self->wake.wait_for(lock, keep_alive_, [&] { return self->job || stopping_; });
        if (woken && self->job && !stopping_) {
            job = std::move(self->job);
            continue;
        }
        // Idle too long, or the pool is going away.
        std::erase(idle_, self);
        deferred_work = nullptr;
        if (--threads_ == 0) all_done_.notify_all();
        return;
    }
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t BlockingPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace corvane_client
