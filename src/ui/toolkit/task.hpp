// Background work that `update` hands back: a task ends by producing
// exactly one message (or none once aborted), which reaches `update` on the
// main thread.
//
//   Task<Msg>::none()                         nothing to do
//   Task<Msg>::done(msg)                      the message, on the next turn of the main loop
//   Task<Msg>::batch({a, b})                  several tasks at once
//   Task<Msg>::perform([]() -> awaitable<Msg> { ... })   a coroutine on the runtime
//   Task<Msg>::blocking([] { return Msg{...}; })          a job on the blocking pool
//   Task<Msg>::on_platform([](Platform& p) -> awaitable<Msg> { ... })  a coroutine that uses the window's services
//   Task<Msg>::window([](Platform& p) { p.close_window(id); return std::optional<Msg>{}; })
//                                             a window operation on the main thread, after the next redraw
//
// A failing coroutine or job (an exception) gives the message of
// `on_failure` when one is given, else it is logged and gives none.
// `abortable()` returns the task and a handle whose abort() cancels the
// coroutine and drops whatever result is still to come.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "common/blocking_pool.hpp"
#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::toolkit {

class Platform;

// Hands a function to the main thread. Thread-safe; functions handed over
// after the main loop is gone are dropped without being called.
using MainThreadPost = std::function<void(std::function<void()>)>;

// Where background work runs: the program's one asynchronous runtime and
// its pool for blocking jobs. The program driver adds the window's
// services and the hop to the main thread; without them, platform tasks
// end without a message.
struct Runtime {
    boost::asio::any_io_executor executor;
    BlockingPool& pool;
    Platform* platform = nullptr;
    MainThreadPost post;
};

namespace detail {

void log_task_failure(std::string_view what);

struct AbortState {
    std::atomic<bool> aborted{false};
    std::mutex mutex;
    std::vector<std::function<void()>> on_abort;

    void abort();
    void add(std::function<void()> canceller);
};

}  // namespace detail

class AbortHandle {
public:
    AbortHandle() = default;
    explicit AbortHandle(std::shared_ptr<detail::AbortState> state) : state_(std::move(state)) {}
    // Cancels the task; a result that has not reached `update` yet is dropped.
    void abort() const {
        if (state_) state_->abort();
    }
    bool aborted() const { return state_ && state_->aborted.load(); }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::AbortState> state_;
};

template <class Msg>
class Task {
public:
    using Deliver = std::function<void(Msg)>;
    using Abort = std::shared_ptr<detail::AbortState>;
    using Job = std::function<void(const Runtime&, Deliver, Abort)>;
    using Failure = std::function<Msg(std::string)>;

    Task() = default;
    static Task none() { return Task(); }

    static Task done(Msg message) {
        Task t;
        t.jobs_.push_back([m = std::move(message)](const Runtime&, Deliver deliver, Abort abort) mutable {
            if (!(abort && abort->aborted)) deliver(std::move(m));
        });
        return t;
    }

    static Task batch(std::vector<Task> tasks) {
        Task t;
        for (auto& task : tasks)
            for (auto& job : task.jobs_) t.jobs_.push_back(std::move(job));
        return t;
    }

    // `make` is called on the runtime and returns the awaitable<Msg>.
    template <class F>
    static Task perform(F make, Failure on_failure = {}) {
        Task t;
        t.jobs_.push_back([make = std::move(make), on_failure = std::move(on_failure)](
                              const Runtime& rt, Deliver deliver, Abort abort) {
            namespace asio = boost::asio;
            auto strand = asio::make_strand(rt.executor);
            auto signal = std::make_shared<asio::cancellation_signal>();
            if (abort)
                abort->add([strand, signal] {
                    asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
                });
            asio::co_spawn(strand, run_coroutine(make, on_failure, std::move(deliver), abort),
                           asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
        });
        return t;
    }

    // `job` runs on the blocking pool and returns the message.
    template <class F>
    static Task blocking(F job, Failure on_failure = {}) {
        Task t;
        t.jobs_.push_back([job = std::move(job), on_failure = std::move(on_failure)](
                              const Runtime& rt, Deliver deliver, Abort abort) {
            rt.pool.submit([job, on_failure, deliver = std::move(deliver), abort]() mutable {
                if (abort && abort->aborted) return;
                std::optional<Msg> out;
                try {
                    out.emplace(job());
                } catch (const std::exception& e) {
                    if (on_failure) out.emplace(on_failure(e.what()));
                    else detail::log_task_failure(e.what());
                } catch (...) {
                    if (on_failure) out.emplace(on_failure("unknown failure"));
                    else detail::log_task_failure("unknown failure");
                }
                if (out && !(abort && abort->aborted)) deliver(std::move(*out));
            });
        });
        return t;
    }

    // `make` (Platform&) is called on the runtime and returns the
    // awaitable<Msg>: file dialogs, the clipboard.
    template <class F>
    static Task on_platform(F make, Failure on_failure = {}) {
        Task t;
        t.jobs_.push_back([make = std::move(make), on_failure = std::move(on_failure)](
                              const Runtime& rt, Deliver deliver, Abort abort) {
            if (!rt.platform) return;
            Platform* platform = rt.platform;
            auto inner = perform([make, platform] { return make(*platform); }, on_failure);
            for (auto& job : inner.jobs_) job(rt, deliver, abort);
        });
        return t;
    }

    // `op` (Platform&) -> std::optional<Msg> runs on the main thread once
    // the work of the current turn (the redraw included) is done: closing
    // the window, scrolling a widget that the last update added.
    template <class F>
    static Task window(F op) {
        Task t;
        t.jobs_.push_back([op = std::move(op)](const Runtime& rt, Deliver deliver, Abort abort) {
            if (!rt.platform || !rt.post) return;
            Platform* platform = rt.platform;
            auto post = rt.post;
            // Posted twice: the first hop lands behind the redraw that the
            // update requested, the second runs after it.
            post([post, platform, op, deliver = std::move(deliver), abort]() mutable {
                post([platform, op, deliver = std::move(deliver), abort]() mutable {
                    if (abort && abort->aborted) return;
                    std::optional<Msg> out = op(*platform);
                    if (out) deliver(std::move(*out));
                });
            });
        });
        return t;
    }

    // The same task, its message turned into the parent's type.
    template <class F>
    auto map(F f) && -> Task<std::decay_t<std::invoke_result_t<F, Msg>>> {
        using Parent = std::decay_t<std::invoke_result_t<F, Msg>>;
        Task<Parent> out;
        auto shared = std::make_shared<F>(std::move(f));
        for (auto& job : jobs_)
            out.jobs_.push_back([job = std::move(job), shared](const Runtime& rt,
                                                               typename Task<Parent>::Deliver deliver, Abort abort) {
                job(rt, [shared, deliver = std::move(deliver)](Msg m) { deliver(Parent((*shared)(std::move(m)))); },
                    std::move(abort));
            });
        return out;
    }

    std::pair<Task, AbortHandle> abortable() && {
        auto state = std::make_shared<detail::AbortState>();
        Task out;
        for (auto& job : jobs_)
            out.jobs_.push_back([job = std::move(job), state](const Runtime& rt, Deliver deliver, Abort outer) {
                if (outer) outer->add([state] { state->abort(); });
                // The result is checked once more on the main thread, where
                // abort() is called, so nothing slips through after it.
                job(rt, [state, deliver = std::move(deliver)](Msg m) {
                        if (!state->aborted) deliver(std::move(m));
                    }, state);
            });
        return {std::move(out), AbortHandle(state)};
    }

    bool is_none() const { return jobs_.empty(); }
    std::size_t job_count() const { return jobs_.size(); }

    // Starts every job; `deliver` receives each message on whichever
    // thread produced it (the program hops to the main thread).
    void start(const Runtime& rt, const Deliver& deliver) && {
        for (auto& job : jobs_) job(rt, deliver, nullptr);
        jobs_.clear();
    }

private:
    template <class>
    friend class Task;

    template <class F>
    static boost::asio::awaitable<void> run_coroutine(F make, Failure on_failure, Deliver deliver, Abort abort) {
        std::optional<Msg> out;
        try {
            out.emplace(co_await make());
        } catch (const std::exception& e) {
            if (on_failure) out.emplace(on_failure(e.what()));
            else if (!(abort && abort->aborted)) detail::log_task_failure(e.what());
        }
        if (out && !(abort && abort->aborted)) deliver(std::move(*out));
    }

    std::vector<Job> jobs_;
};

}  // namespace corvane_client::ui::toolkit
