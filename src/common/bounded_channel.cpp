// The waiting part of the bounded channel: one parked task per kind of
// wait, completed on its own executor (never inline, so a sender never runs
// the receiver's code on its own stack, and the reverse).
#include "common/bounded_channel.hpp"

#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane_client::channel_detail {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

// A parked task's completion handler; its executor counts as busy while it
// waits.
struct ChannelBase::Pending {
    // Lets ChannelBase own a parked task through this base alone, without knowing the handler's
    // type.
    virtual ~Pending() = default;
    virtual void post_completion() = 0;
};

namespace {

// Gives one concrete completion handler the type-free face that the wait slots store.
template <class Handler>
struct PendingWait final : ChannelBase::Pending {
    // The executor is read from `h` before `h` is moved: members are initialised in the order they
    // are declared, so `work` must stay declared ahead of `handler`.
    explicit PendingWait(Handler h)
        : work(asio::prefer(asio::get_associated_executor(h), asio::execution::outstanding_work.tracked)),
          handler(std::move(h)) {}
    // Moves the handler out, so this may be called once at most. The posted task owns the handler
    // from then on, and this object can be destroyed straight afterwards.
    void post_completion() override {
        asio::post(work, [h = std::move(handler)]() mutable { std::move(h)(); });
    }
    decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                          asio::execution::outstanding_work.tracked)) work;
    Handler handler;
};

}  // namespace

struct ChannelBase::Waiter {
    // Tells this wait from a later one in the same slot, so that a late cancellation can't end the
    // wrong wait.
    std::uint64_t id = 0;
    std::unique_ptr<Pending> handler;
};

// With a capacity of 0 no push could ever succeed, so 0 counts as 1.
ChannelBase::ChannelBase(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

ChannelBase::~ChannelBase() = default;

// The caller holds mutex_. Closing either end makes both Readable and Writable hold, since a task
// parked for an item or for room would otherwise sleep on with nothing left to wake it.
bool ChannelBase::ready(Wait which) const {
    switch (which) {
        case Wait::Readable: return queued_ > 0 || sender_closed_ || receiver_closed_;
        case Wait::Writable: return queued_ < capacity_ || sender_closed_ || receiver_closed_;
        case Wait::ReceiverGone: return receiver_closed_;
    }
    return true;
}

void ChannelBase::wake() {
    // Handlers are collected under the lock and posted after it, so no completion is posted while
    // mutex_ is held. Each slot is emptied first, which keeps a second wake from completing the
    // same wait again.
    std::vector<std::unique_ptr<Pending>> woken;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto which : {Wait::Readable, Wait::Writable, Wait::ReceiverGone}) {
            auto& slot = waiters_[static_cast<std::size_t>(which)];
            if (slot && ready(which)) {
                woken.push_back(std::move(slot->handler));
                slot.reset();
            }
        }
    }
    for (auto& h : woken) h->post_completion();
}

void ChannelBase::add_sender() {
    std::lock_guard<std::mutex> g(mutex_);
    ++senders_;
}

void ChannelBase::drop_sender() {
    bool last = false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // The count is tested before it is lowered, so it can't wrap below zero.
        last = senders_ > 0 && --senders_ == 0;
    }
    // close_sender takes mutex_ itself, and the mutex is not recursive, so the block above has to
    // end first.
    if (last) close_sender();
}

void ChannelBase::close_sender() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        sender_closed_ = true;
    }
    wake();
}

void ChannelBase::mark_receiver_closed() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        receiver_closed_ = true;
    }
    wake();
}

bool ChannelBase::receiver_closed() const {
    std::lock_guard<std::mutex> g(mutex_);
    return receiver_closed_;
}

void ChannelBase::start_wait(Wait which, std::unique_ptr<Pending> handler, asio::cancellation_slot cancel) {
    std::unique_ptr<Pending> replaced;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Checked under the same lock that stores the waiter. A change made after the caller last
        // looked at the queue is therefore either seen here or finds the waiter in its slot; no
        // wake-up falls between.
        if (ready(which)) {
            lock.unlock();
            handler->post_completion();
            return;
        }
        auto& slot = waiters_[static_cast<std::size_t>(which)];
        if (slot) replaced = std::move(slot->handler);
        const std::uint64_t id = ++next_id_;
        if (cancel.is_connected()) {
            // The cancellation handler holds the channel weakly, so it doesn't keep it alive, and
            // does nothing once the channel is gone.
            cancel.assign([weak = weak_from_this(), which, id](asio::cancellation_type) {
                if (auto self = weak.lock()) self->cancel_wait(which, id);
            });
        }
        slot = std::make_unique<Waiter>(Waiter{id, std::move(handler)});
    }
    // The older wait completes as if the state had changed; its task looks again and may park
    // anew.
    if (replaced) replaced->post_completion();
}

void ChannelBase::cancel_wait(Wait which, std::uint64_t id) {
    std::unique_ptr<Pending> handler;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto& slot = waiters_[static_cast<std::size_t>(which)];
        // The wait may have completed or been replaced already. If wait 4 was replaced by wait 5,
        // cancelling 4 finds id 5 here and leaves it parked.
        if (!slot || slot->id != id) return;
        handler = std::move(slot->handler);
        slot.reset();
    }
    handler->post_completion();
}

// Not a coroutine: GCC 12 destroys temporaries inside a co_await
// expression twice, which would release the channel captured here twice.
asio::awaitable<void> ChannelBase::park(Wait which) {
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [self = shared_from_this(), which](auto handler) {
            // Fetched before the handler is moved into PendingWait, as a moved-from handler could
            // no longer be asked for it.
            auto cancel = asio::get_associated_cancellation_slot(handler);
            self->start_wait(which, std::make_unique<PendingWait<decltype(handler)>>(std::move(handler)), cancel);
        },
        asio::use_awaitable);
}

asio::awaitable<ChannelBase::Woken> ChannelBase::wait(Wait which) {
    co_await park(which);
    // A cancelled park completes just like a woken one, without an error, so only the cancellation
    // state tells them apart.
    auto cs = co_await asio::this_coro::cancellation_state;
    co_return cs.cancelled() != asio::cancellation_type::none ? Woken::Cancelled : Woken::Changed;
}

asio::awaitable<ChannelBase::Woken> ChannelBase::wait_until(Wait which, std::chrono::steady_clock::time_point deadline) {
    // A deadline already past gives TimedOut even if the state holds, so callers look at the queue
    // once more after a time-out.
    if (std::chrono::steady_clock::now() >= deadline) co_return Woken::TimedOut;
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // The branch that finishes first cancels the other: a timer that wins ends the parked wait
    // through cancel_wait. as_tuple turns the timer's error into a value, so a cancelled timer
    // doesn't throw.
    auto woke = co_await (wait(which) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (woke.index() == 0) co_return std::get<0>(woke);
    // Cancelling the whole task ends the timer too, so its branch finishing first doesn't prove
    // that the deadline came.
    auto cs = co_await asio::this_coro::cancellation_state;
    co_return cs.cancelled() != asio::cancellation_type::none ? Woken::Cancelled : Woken::TimedOut;
}

}  // namespace corvane_client::channel_detail
