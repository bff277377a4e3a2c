// The event channel: a mutex-guarded queue with at most one waiter per kind
// of wait. Waits only tell that something changed and never take an event
// themselves, so a wait that loses a race (a time-out, a cancelled branch of
// a parallel wait) loses nothing; the caller looks at the queue again.
#include "ai/providers/event_channel.hpp"

#include <array>
#include <deque>
#include <mutex>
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

namespace corvane_client::ai::providers {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace detail {

// The state shared by one sender and one receiver, which both hold it by shared_ptr. m_ guards the
// fields that change; capacity_ is fixed at construction. Waiters that may go on are moved out
// under the lock and completed after it is released, so no handler is posted while m_ is held.
class EventChannel : public std::enable_shared_from_this<EventChannel> {
public:
    // The values index waiters_, so they must run from 0 and match its size of 3.
    enum class Wait : std::size_t { Readable = 0, Writable = 1, ReceiverGone = 2 };
    enum class SendOutcome { Sent, Full, Gone };

    // With a capacity of 0 the queue would count as full even when empty and no event could be
    // sent, so it is raised to 1.
    explicit EventChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // event is moved from only when the result is Sent; after Full it is intact and
    // AiStreamSender::send can offer it again.
    SendOutcome try_send(AiStreamEvent& event) {
        Handlers woken;
        {
            std::lock_guard<std::mutex> g(m_);
            if (receiver_closed_) return SendOutcome::Gone;
            if (queue_.size() >= capacity_) return SendOutcome::Full;
            queue_.push_back(std::move(event));
            take_if_ready(Wait::Readable, woken);
        }
        complete_all(woken);
        return SendOutcome::Sent;
    }

    std::optional<std::variant<AiStreamEvent, StreamEnded>> try_receive() {
        Handlers woken;
        std::optional<std::variant<AiStreamEvent, StreamEnded>> out;
        {
            std::lock_guard<std::mutex> g(m_);
            // Queued events go before the end mark, so what was sent before the sender closed is
            // still delivered.
            if (!queue_.empty()) {
                out.emplace(std::move(queue_.front()));
                queue_.pop_front();
                take_if_ready(Wait::Writable, woken);
            } else if (sender_closed_ || receiver_closed_) {
                out.emplace(StreamEnded{});
            }
        }
        complete_all(woken);
        return out;
    }

    void close_sender() { close(sender_closed_); }
    void close_receiver() {
        {
            std::lock_guard<std::mutex> g(m_);
            queue_.clear();
        }
        close(receiver_closed_);
    }

    bool receiver_closed() const {
        std::lock_guard<std::mutex> g(m_);
        return receiver_closed_;
    }

    // Completes when the state asked for holds, or when the waiting task is
    // cancelled; the caller looks at the state again either way.
    asio::awaitable<void> wait(Wait which) {
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [self = shared_from_this(), which](auto handler) {
                // The slot must be read before the handler is moved into PendingWait.
                auto cancel = asio::get_associated_cancellation_slot(handler);
                self->start_wait(which, std::make_unique<PendingWait<decltype(handler)>>(std::move(handler)), cancel);
            },
            asio::use_awaitable);
    }

private:
    // A waiting task's handler, completed on its own executor (never
    // inline); the executor counts as busy while the wait is pending.
    struct Pending {
        virtual ~Pending() = default;
        virtual void post_completion() = 0;
    };
    template <class Handler>
    struct PendingWait final : Pending {
        explicit PendingWait(Handler h)
            : work(asio::prefer(asio::get_associated_executor(h), asio::execution::outstanding_work.tracked)),
              handler(std::move(h)) {}
        void post_completion() override {
            // The handler is moved out here, so a wait can be completed just once; emptying its
            // place in waiters_ before completing it keeps to that.
            asio::post(work, [h = std::move(handler)]() mutable { std::move(h)(); });
        }
        // Must stay declared before handler: members are initialised in this order, and the
        // executor has to be read from h before h is moved.
        decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                              asio::execution::outstanding_work.tracked)) work;
        Handler handler;
    };
    using PendingPtr = std::unique_ptr<Pending>;
    struct Waiter {
        std::uint64_t id = 0;
        PendingPtr handler;
    };
    using Handlers = std::vector<PendingPtr>;

    // The caller holds m_. A closed side counts as ready so that the other one wakes up and finds
    // out: a waiting receiver sees the end, a blocked sender sees Gone.
    bool ready(Wait which) const {
        switch (which) {
            case Wait::Readable: return !queue_.empty() || sender_closed_ || receiver_closed_;
            case Wait::Writable: return queue_.size() < capacity_ || receiver_closed_;
            case Wait::ReceiverGone: return receiver_closed_;
        }
        return true;
    }

    void take_if_ready(Wait which, Handlers& out) {
        auto& slot = waiters_[static_cast<std::size_t>(which)];
        if (slot && ready(which)) {
            out.push_back(std::move(slot->handler));
            slot.reset();
        }
    }

    void close(bool& flag) {
        Handlers woken;
        {
            std::lock_guard<std::mutex> g(m_);
            flag = true;
            for (auto w : {Wait::Readable, Wait::Writable, Wait::ReceiverGone}) take_if_ready(w, woken);
        }
        complete_all(woken);
    }

    static void complete(PendingPtr handler) { handler->post_completion(); }
    static void complete_all(Handlers& handlers) {
        for (auto& h : handlers) complete(std::move(h));
    }

    void start_wait(Wait which, PendingPtr handler, asio::cancellation_slot cancel) {
        PendingPtr replaced;
        {
            // The test and the registration share one lock. If it were released between them, an
            // event pushed in the gap would find no waiter, and this one would sleep on although
            // the queue is not empty.
            std::unique_lock<std::mutex> lock(m_);
            if (ready(which)) {
                lock.unlock();
                complete(std::move(handler));
                return;
            }
            auto& slot = waiters_[static_cast<std::size_t>(which)];
            // One waiter per kind: a newer wait supersedes an older one.
            if (slot) replaced = std::move(slot->handler);
            const std::uint64_t id = ++next_id_;
            if (cancel.is_connected()) {
                // The callback holds a weak pointer and the id, not the handler: it neither keeps
                // the channel alive nor touches a wait that has since been completed or replaced.
                cancel.assign([weak = weak_from_this(), which, id](asio::cancellation_type) {
                    if (auto self = weak.lock()) self->cancel_wait(which, id);
                });
            }
            slot = Waiter{id, std::move(handler)};
        }
        // The superseded task is resumed, not dropped, or it would never continue.
        if (replaced) complete(std::move(replaced));
    }

    void cancel_wait(Wait which, std::uint64_t id) {
        PendingPtr handler;
        {
            std::lock_guard<std::mutex> g(m_);
            auto& slot = waiters_[static_cast<std::size_t>(which)];
            // If wait 1 was replaced by wait 2, a late cancel of 1 finds id 2 and leaves it alone.
            // An empty slot means the wait has already been taken out to be completed.
            if (!slot || slot->id != id) return;
            handler = std::move(slot->handler);
            slot.reset();
        }
        complete(std::move(handler));
    }

    mutable std::mutex m_;
    std::deque<AiStreamEvent> queue_;
    std::size_t capacity_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
    std::array<std::optional<Waiter>, 3> waiters_;
    std::uint64_t next_id_ = 0;
};

}  // namespace detail

using detail::EventChannel;

AiStreamSender::AiStreamSender(std::shared_ptr<EventChannel> channel) : ch_(std::move(channel)) {}

AiStreamSender& AiStreamSender::operator=(AiStreamSender&& other) noexcept {
    if (this != &other) {
        // Ends the old stream first, so that its receiver sees the end instead of waiting on.
        close();
        ch_ = std::move(other.ch_);
    }
    return *this;
}

AiStreamSender::~AiStreamSender() { close(); }

void AiStreamSender::close() {
    if (ch_) ch_->close_sender();
    ch_.reset();
}

// A false result means the event was not queued: no channel, receiver closed, or this task
// cancelled during the wait. A wake-up promises no free place, so each round tries again.
asio::awaitable<bool> AiStreamSender::send(AiStreamEvent event) {
    if (!ch_) co_return false;
    for (;;) {
        switch (ch_->try_send(event)) {
            case EventChannel::SendOutcome::Sent: co_return true;
            case EventChannel::SendOutcome::Gone: co_return false;
            case EventChannel::SendOutcome::Full: break;
        }
        co_await ch_->wait(EventChannel::Wait::Writable);
        // A cancelled wait completes like any other, without an error of its own, so cancellation
        // has to be asked for here.
        auto cs = co_await asio::this_coro::cancellation_state;
        if (cs.cancelled() != asio::cancellation_type::none) co_return false;
    }
}

asio::awaitable<void> AiStreamSender::receiver_gone() {
    if (!ch_) co_return;
    co_await ch_->wait(EventChannel::Wait::ReceiverGone);
}

bool AiStreamSender::is_receiver_gone() const { return !ch_ || ch_->receiver_closed(); }

AiStreamReceiver::AiStreamReceiver(std::shared_ptr<EventChannel> channel) : ch_(std::move(channel)) {}

AiStreamReceiver& AiStreamReceiver::operator=(AiStreamReceiver&& other) noexcept {
    if (this != &other) {
        close();
        ch_ = std::move(other.ch_);
    }
    return *this;
}

AiStreamReceiver::~AiStreamReceiver() { close(); }

void AiStreamReceiver::close() {
    if (ch_) ch_->close_receiver();
}

std::optional<std::variant<AiStreamEvent, StreamEnded>> AiStreamReceiver::try_receive() {
    if (!ch_) return std::variant<AiStreamEvent, StreamEnded>(StreamEnded{});
    return ch_->try_receive();
}

asio::awaitable<std::optional<AiStreamEvent>> AiStreamReceiver::receive() {
    for (;;) {
        if (auto got = try_receive()) {
            if (auto* e = std::get_if<AiStreamEvent>(&*got)) co_return std::move(*e);
            co_return std::nullopt;
        }
        // ch_ is set here: without it try_receive has already reported the end.
        co_await ch_->wait(EventChannel::Wait::Readable);
        auto cs = co_await asio::this_coro::cancellation_state;
        if (cs.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
    }
}

asio::awaitable<StreamReceipt> AiStreamReceiver::receive_for(std::chrono::steady_clock::duration limit) {
    // The deadline is fixed once, so extra wake-ups do not lengthen the wait: with a limit of 5 s
    // and a wake-up without an event at 3 s, the next timer has 2 s left.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto got = try_receive()) {
            if (auto* e = std::get_if<AiStreamEvent>(&*got)) co_return std::move(*e);
            co_return StreamEnded{};
        }
        // Tested after the queue, so a limit of zero still returns an event that is already there.
        if (std::chrono::steady_clock::now() >= deadline) co_return StreamTimedOut{};
        asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
        // Whichever branch ends first cancels the other, and the operator returns when both are
        // done; it therefore relies on cancel_wait completing the losing wait. as_tuple turns the
        // cancelled timer's error into a value instead of an exception.
        auto woke = co_await (ch_->wait(EventChannel::Wait::Readable) ||
                              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (woke.index() == 1) {
            // The time ran out; an event that came at the same moment still counts.
            if (auto got = try_receive()) {
                if (auto* e = std::get_if<AiStreamEvent>(&*got)) co_return std::move(*e);
                co_return StreamEnded{};
            }
            co_return StreamTimedOut{};
        }
    }
}

std::pair<AiStreamSender, AiStreamReceiver> make_ai_stream(std::size_t capacity) {
    // Each handle owns a share, so the channel lasts until both are gone and events left in the
    // queue outlive the sender.
    auto ch = std::make_shared<EventChannel>(capacity);
    return {AiStreamSender(ch), AiStreamReceiver(ch)};
}

}  // namespace corvane_client::ai::providers
