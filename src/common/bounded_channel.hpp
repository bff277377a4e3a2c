// A bounded channel between asynchronous tasks on the Asio runtime, safe to
// use from any thread.
//
//   auto [tx, rx] = make_bounded_channel<Event>(16);
//   co_await tx.send(event);          // waits while 16 items wait unread
//   tx.close();                       // or drop the last copy of tx
//   while (auto e = co_await rx.receive()) ...   // every queued item, then none
//
// Back-pressure: a send waits for room rather than dropping or growing;
// `try_send` never waits. Closing the sending side (explicitly, or by
// dropping the last copy of the sender) lets the receiver take every item
// that is still queued before it sees the end. Dropping or closing the
// receiver discards what is queued, makes every later send fail and wakes a
// sender that waits for room or for the receiver to go.
//
// Waits never take an item themselves; they only tell that the state
// changed, and the caller looks at the queue again. So a wait that loses a
// race (a time-out, the losing branch of a parallel wait, a cancelled task)
// loses nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

namespace corvane_client {

// The stream has ended: the sending side is closed and nothing is queued,
// or the receiver itself was closed.
struct ChannelEnded {};
// Nothing came within the time given.
struct ChannelTimedOut {};

enum class TrySend : std::uint8_t { Sent, Full, Closed };

namespace channel_detail {

// What all channels share: the counts, the flags and the waiting tasks. At
// most one task waits for each kind of change; a newer wait of one kind
// wakes the older one, which then looks at the state again.
class ChannelBase : public std::enable_shared_from_this<ChannelBase> {
public:
    enum class Wait : std::size_t { Readable = 0, Writable = 1, ReceiverGone = 2 };
    enum class Woken : std::uint8_t { Changed, TimedOut, Cancelled };

    explicit ChannelBase(std::size_t capacity);
    virtual ~ChannelBase();
    ChannelBase(const ChannelBase&) = delete;
    ChannelBase& operator=(const ChannelBase&) = delete;

    // Completes at once when the state asked for already holds.
    boost::asio::awaitable<Woken> wait(Wait which);
    boost::asio::awaitable<Woken> wait_until(Wait which, std::chrono::steady_clock::time_point deadline);

    void add_sender();
    void drop_sender();
    void close_sender();
    bool receiver_closed() const;

    struct Pending;
    struct Waiter;

protected:
    // Wakes every waiting task whose state holds. Called without the lock.
    void wake();
    void mark_receiver_closed();

    mutable std::mutex mutex_;
    std::size_t queued_ = 0;
    const std::size_t capacity_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;

private:
    bool ready(Wait which) const;
    boost::asio::awaitable<void> park(Wait which);
    void start_wait(Wait which, std::unique_ptr<Pending> handler, boost::asio::cancellation_slot cancel);
    void cancel_wait(Wait which, std::uint64_t id);

    std::size_t senders_ = 0;
    std::unique_ptr<Waiter> waiters_[3];
    std::uint64_t next_id_ = 0;
};

template <class T>
class ChannelState final : public ChannelBase {
public:
    using ChannelBase::ChannelBase;

    TrySend try_push(T&& item) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (receiver_closed_ || sender_closed_) return TrySend::Closed;
            if (queue_.size() >= capacity_) return TrySend::Full;
            queue_.push_back(std::move(item));
            queued_ = queue_.size();
        }
        wake();
        return TrySend::Sent;
    }

    // An item, the end, or none while the queue is empty and open.
    std::optional<std::variant<T, ChannelEnded>> try_pop() {
        std::optional<std::variant<T, ChannelEnded>> out;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (receiver_closed_) {
                out.emplace(ChannelEnded{});
            } else if (!queue_.empty()) {
                out.emplace(std::in_place_index<0>, std::move(queue_.front()));
                queue_.pop_front();
                queued_ = queue_.size();
            } else if (sender_closed_) {
                out.emplace(ChannelEnded{});
            }
        }
        if (out && out->index() == 0) wake();
        return out;
    }

    void close_receiver() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> g(mutex_);
            dropped.swap(queue_);
            queued_ = 0;
        }
        mark_receiver_closed();
    }

private:
    std::deque<T> queue_;
};

}  // namespace channel_detail

// The sending end. Copies share the channel; the sending side closes when
// `close` is called on any copy or when the last copy is dropped.
template <class T>
class ChannelSender {
public:
    ChannelSender() = default;
    explicit ChannelSender(std::shared_ptr<channel_detail::ChannelState<T>> ch) : ch_(std::move(ch)) {
        if (ch_) ch_->add_sender();
    }
    ChannelSender(const ChannelSender& o) : ch_(o.ch_) {
        if (ch_) ch_->add_sender();
    }
    ChannelSender(ChannelSender&& o) noexcept : ch_(std::move(o.ch_)) {}
    ChannelSender& operator=(ChannelSender o) noexcept {
        release();
        ch_ = std::move(o.ch_);
        return *this;
    }
    ~ChannelSender() { release(); }

    // Queues the item when there is room; `item` is moved from only when
    // the result is Sent. Closed once either side is closed.
    TrySend try_send(T&& item) const { return ch_ ? ch_->try_push(std::move(item)) : TrySend::Closed; }

    // Waits for room; false when either side is closed (or the waiting task
    // is cancelled), and the item is then dropped.
    boost::asio::awaitable<bool> send(T item) const {
        if (!ch_) co_return false;
        for (;;) {
            const TrySend outcome = ch_->try_push(std::move(item));
            if (outcome != TrySend::Full) co_return outcome == TrySend::Sent;
            // Named first: GCC 12 mishandles co_await inside a condition.
            const auto woken = co_await ch_->wait(channel_detail::ChannelBase::Wait::Writable);
            if (woken == channel_detail::ChannelBase::Woken::Cancelled) co_return false;
        }
    }

    // Ends the stream for every copy; what is queued is still delivered.
    void close() const {
        if (ch_) ch_->close_sender();
    }

    // Completes once the receiving end is gone (at once when it already is,
    // or when this sender is empty).
    boost::asio::awaitable<void> receiver_gone() const {
        if (!ch_) co_return;
        co_await ch_->wait(channel_detail::ChannelBase::Wait::ReceiverGone);
    }
    bool is_receiver_gone() const { return !ch_ || ch_->receiver_closed(); }

private:
    void release() noexcept {
        if (ch_) ch_->drop_sender();
        ch_.reset();
    }
    std::shared_ptr<channel_detail::ChannelState<T>> ch_;
};

// The receiving end: one owner. Dropping it (or `close`) tells the senders
// to stop.
template <class T>
class ChannelReceiver {
public:
    using Receipt = std::variant<T, ChannelEnded, ChannelTimedOut>;

    // An empty receiver: a stream that has already ended.
    ChannelReceiver() = default;
    explicit ChannelReceiver(std::shared_ptr<channel_detail::ChannelState<T>> ch) : ch_(std::move(ch)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
        if (this != &o) {
            close();
            ch_ = std::move(o.ch_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // The next item without waiting: none while nothing is queued yet.
    std::optional<std::variant<T, ChannelEnded>> try_receive() {
        if (!ch_) return std::variant<T, ChannelEnded>(ChannelEnded{});
        return ch_->try_pop();
    }

    // The next item; none once the stream has ended (or the waiting task is
    // cancelled).
    boost::asio::awaitable<std::optional<T>> receive() {
        for (;;) {
            if (auto got = try_receive()) {
                if (got->index() == 0) co_return std::optional<T>(std::move(std::get<0>(*got)));
                co_return std::nullopt;
            }
            const auto woken = co_await ch_->wait(channel_detail::ChannelBase::Wait::Readable);
            if (woken == channel_detail::ChannelBase::Woken::Cancelled) co_return std::nullopt;
        }
    }

    // The next item, the end, or the time-out when nothing came within
    // `limit`. An item that arrives as the time runs out still counts; a
    // cancelled wait reads as the end.
    boost::asio::awaitable<Receipt> receive_for(std::chrono::steady_clock::duration limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto got = try_receive()) co_return to_receipt(std::move(*got));
            const auto woken = co_await ch_->wait_until(channel_detail::ChannelBase::Wait::Readable, deadline);
            if (woken == channel_detail::ChannelBase::Woken::Cancelled) co_return Receipt(ChannelEnded{});
            if (woken == channel_detail::ChannelBase::Woken::TimedOut) {
                if (auto got = try_receive()) co_return to_receipt(std::move(*got));
                co_return Receipt(ChannelTimedOut{});
            }
        }
    }

    // Discards what is queued; later sends fail.
    void close() {
        if (ch_) ch_->close_receiver();
    }

private:
    static Receipt to_receipt(std::variant<T, ChannelEnded>&& got) {
        if (got.index() == 0) return Receipt(std::in_place_index<0>, std::move(std::get<0>(got)));
        return Receipt(ChannelEnded{});
    }

    std::shared_ptr<channel_detail::ChannelState<T>> ch_;
};

// A new channel with room for `capacity` items (at least one).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto ch = std::make_shared<channel_detail::ChannelState<T>>(capacity);
    return {ChannelSender<T>(ch), ChannelReceiver<T>(ch)};
}

}  // namespace corvane_client
