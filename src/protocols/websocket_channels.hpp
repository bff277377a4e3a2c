// The three channels of a WebSocket session and its events: frames to send
// (unbounded, many senders, read by the writer), the stop signal
// (unbounded, no data) and the session's events (bounded, read by the
// owner). A channel ends for its receiver once every sender is gone and
// the queue is empty; a receiver that is dropped or closed makes later
// sends fail.
//
// The queues are plain mutex-guarded deques; a receiver waits on a
// doorbell (an Asio channel of one slot) that senders ring, so a wait can
// be cancelled like any other Asio operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "protocols/websocket_frames.hpp"

namespace corvane_client::protocols::websocket {

// One event of a session for its owner.
struct WsEvent {
    struct Message { WsMessage message; };
    struct Dropped { std::uint64_t count = 0; };
    struct Closed { std::string reason; };
    std::variant<Message, Dropped, Closed> value;
};

// The reasons `Closed` carries. "Connection closed" is the orderly end;
// every other reason is a failure.
inline constexpr std::string_view kWsConnectionClosed = "Connection closed";
inline constexpr std::string_view kWsClosedWhileSendingPong = "Connection closed while sending pong";

// Capacity of a session's event channel.
inline constexpr std::size_t kWsEventCapacity = 512;

namespace detail {

// Wakes one waiting receiver; a ring with nobody waiting is kept (once).
class Doorbell {
public:
    explicit Doorbell(const boost::asio::any_io_executor& ex) : bell_(ex, 1) {}
    void ring() { bell_.try_send(boost::system::error_code{}); }
    // Waits for a ring; throws when the wait is cancelled.
    boost::asio::awaitable<void> wait();

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
};

enum class PushResult { Ok, Full, Closed };

template <class T>
class Queue {
public:
    Queue(std::size_t capacity, std::shared_ptr<Doorbell> data_bell, std::shared_ptr<Doorbell> room_bell)
        : capacity_(capacity), data_bell_(std::move(data_bell)), room_bell_(std::move(room_bell)) {}

    PushResult try_push(T&& item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return PushResult::Closed;
            if (items_.size() >= capacity_) return PushResult::Full;
            items_.push_back(std::move(item));
        }
        data_bell_->ring();
        return PushResult::Ok;
    }

    // Waits for room; false when the receiver is gone.
    boost::asio::awaitable<bool> push(T item) {
        for (;;) {
            std::optional<bool> room_left;
            {
                std::lock_guard lock(mutex_);
                if (closed_) co_return false;
                if (items_.size() < capacity_) {
                    items_.push_back(std::move(item));
                    room_left = items_.size() < capacity_;
                }
            }
            if (room_left) {
                data_bell_->ring();
                // Another waiting sender may use the room that is left.
                if (*room_left && room_bell_) room_bell_->ring();
                co_return true;
            }
            co_await room_bell_->wait();
        }
    }

    struct Peek {
        bool has_item = false;
        bool ended = false;  // no item and no sender left
    };
    Peek peek() {
        std::lock_guard lock(mutex_);
        return {!items_.empty(), items_.empty() && (senders_ == 0 || closed_)};
    }

    std::optional<T> try_pop() {
        std::optional<T> out;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) return std::nullopt;
            out.emplace(std::move(items_.front()));
            items_.pop_front();
        }
        if (room_bell_) room_bell_->ring();
        return out;
    }

    // The next item; none once the queue is empty and every sender gone.
    boost::asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            if (auto item = try_pop()) co_return item;
            if (peek().ended) co_return std::nullopt;
            co_await data_bell_->wait();
        }
    }

    // Waits for the next ring of the data doorbell (a push, the last sender
    // leaving, or a ring of a queue sharing the doorbell).
    boost::asio::awaitable<void> wait_ring() { co_await data_bell_->wait(); }

    // True when a push would find no room (an open queue at its capacity).
    bool full() const {
        std::lock_guard lock(mutex_);
        return !closed_ && items_.size() >= capacity_;
    }
    // Waits for the next ring of the room doorbell (an item taken, the
    // receiver gone); at once without one.
    boost::asio::awaitable<void> wait_room_ring() {
        if (room_bell_) co_await room_bell_->wait();
    }

    // The receiver is gone: queued items are discarded, sends fail.
    void close() {
        std::deque<T> discarded;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            discarded.swap(items_);
        }
        data_bell_->ring();
        if (room_bell_) room_bell_->ring();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void release_sender() {
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            last = --senders_ == 0;
        }
        if (last) data_bell_->ring();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
    std::size_t capacity_;
    std::size_t senders_ = 0;
    bool closed_ = false;
    std::shared_ptr<Doorbell> data_bell_;
    std::shared_ptr<Doorbell> room_bell_;
};

// A counted sending handle: the queue knows how many exist.
template <class T>
class SenderHandle {
public:
    SenderHandle() = default;
    explicit SenderHandle(std::shared_ptr<Queue<T>> q) : q_(std::move(q)) {
        if (q_) q_->add_sender();
    }
    SenderHandle(const SenderHandle& o) : SenderHandle(o.q_) {}
    SenderHandle(SenderHandle&& o) noexcept : q_(std::move(o.q_)) {}
    SenderHandle& operator=(SenderHandle o) noexcept {
        std::swap(q_, o.q_);
        return *this;
    }
    ~SenderHandle() { reset(); }
    void reset() {
        if (q_) q_->release_sender();
        q_.reset();
    }
    explicit operator bool() const { return q_ != nullptr; }
    Queue<T>* queue() const { return q_.get(); }
    bool same_channel(const SenderHandle& o) const { return q_ == o.q_; }

private:
    std::shared_ptr<Queue<T>> q_;
};

}  // namespace detail

// Sending end of a session's command channel; copies are further senders.
class WsCommandSender {
public:
    WsCommandSender() = default;
    explicit WsCommandSender(std::shared_ptr<detail::Queue<WsFrame>> q) : h_(std::move(q)) {}
    // Queues the frame without waiting; false when the writer has ended.
    bool try_send(WsFrame frame) const;
    bool is_closed() const;
    bool same_channel(const WsCommandSender& o) const { return h_.same_channel(o.h_); }
    explicit operator bool() const { return static_cast<bool>(h_); }
    void reset() { h_.reset(); }

private:
    detail::SenderHandle<WsFrame> h_;
};

// Sending end of the stop channel.
class WsStopSender {
public:
    WsStopSender() = default;
    explicit WsStopSender(std::shared_ptr<detail::Queue<std::monostate>> q) : h_(std::move(q)) {}
    // One stop request; false when the writer has ended.
    bool send() const;
    explicit operator bool() const { return static_cast<bool>(h_); }
    void reset() { h_.reset(); }

private:
    detail::SenderHandle<std::monostate> h_;
};

// Sending end of the event channel (held by the session tasks).
class WsEventSender {
public:
    WsEventSender() = default;
    explicit WsEventSender(std::shared_ptr<detail::Queue<WsEvent>> q) : h_(std::move(q)) {}
    detail::PushResult try_send(WsEvent event) const;
    // Waits for room; false when the receiver is gone.
    boost::asio::awaitable<bool> send(WsEvent event) const;
    // Waits, at most `limit`, while the channel is full; true when there is
    // room (or the receiver is gone, so that nothing will wait).
    boost::asio::awaitable<bool> wait_for_room(std::chrono::steady_clock::duration limit) const;
    void reset() { h_.reset(); }

private:
    detail::SenderHandle<WsEvent> h_;
};

// Receiving end of the event channel (held by the owner). Dropping it makes
// every later event of the session count as lost.
class WsEventReceiver {
public:
    WsEventReceiver() = default;
    explicit WsEventReceiver(std::shared_ptr<detail::Queue<WsEvent>> q) : q_(std::move(q)) {}
    WsEventReceiver(WsEventReceiver&&) noexcept = default;
    WsEventReceiver& operator=(WsEventReceiver&& o) noexcept;
    ~WsEventReceiver();

    // The next event; none once every session task has ended and the
    // queued events are read.
    boost::asio::awaitable<std::optional<WsEvent>> receive();
    // The next queued event without waiting.
    std::optional<WsEvent> try_receive();
    // True when no event is queued and every session task has ended.
    bool ended() const;
    // Waits until an event may have arrived or the channel may have ended
    // (a wake-up only: look again with try_receive and ended). Cancellable,
    // so an owner can wait for this or something else, whichever is first.
    boost::asio::awaitable<void> wait_ready();
    std::size_t queued() const;
    explicit operator bool() const { return q_ != nullptr; }

private:
    std::shared_ptr<detail::Queue<WsEvent>> q_;
};

// The writer's side of the command and stop channels, which share one
// doorbell so that the writer waits for whichever comes first.
struct WsWriterInbox {
    std::shared_ptr<detail::Queue<WsFrame>> commands;
    std::shared_ptr<detail::Queue<std::monostate>> stop;
};

// The channels of one new session.
struct WsChannels {
    WsCommandSender commands;
    WsStopSender stop;
    WsEventSender events;
    WsEventReceiver event_receiver;
    WsWriterInbox inbox;
};
WsChannels make_ws_channels(const boost::asio::any_io_executor& executor,
                            std::size_t event_capacity = kWsEventCapacity);

}  // namespace corvane_client::protocols::websocket
