// The bounded channel that carries a streamed answer from its reader task to
// the consumer. One sender, one receiver; a send waits while the channel is
// full, so a slow consumer slows the reader down instead of losing events.
// The consumer sees the end of the stream after the last event once the
// sending end is gone; the reader notices a dropped receiving end at its
// next wait or send.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/records.hpp"

namespace corvane_client::ai::providers {

namespace detail {
class EventChannel;
}

inline constexpr std::size_t kStreamChannelCapacity = 256;

// The sending end, owned by one reader task. Dropping it ends the stream.
class AiStreamSender {
public:
    explicit AiStreamSender(std::shared_ptr<detail::EventChannel> channel);
    AiStreamSender(AiStreamSender&&) noexcept = default;
    AiStreamSender& operator=(AiStreamSender&&) noexcept;
    AiStreamSender(const AiStreamSender&) = delete;
    AiStreamSender& operator=(const AiStreamSender&) = delete;
    ~AiStreamSender();

    // Waits for room; false when the receiving end is gone.
    boost::asio::awaitable<bool> send(AiStreamEvent event);
    // Completes once the receiving end is gone (at once when it already is).
    boost::asio::awaitable<void> receiver_gone();
    bool is_receiver_gone() const;

private:
    void close();
    std::shared_ptr<detail::EventChannel> ch_;
};

// What one bounded wait for an event gave.
struct StreamTimedOut {};
struct StreamEnded {};
using StreamReceipt = std::variant<AiStreamEvent, StreamEnded, StreamTimedOut>;

// The receiving end. Dropping it (or `close`) tells the reader to stop.
class AiStreamReceiver {
public:
    // An empty receiver: a stream that has already ended.
    AiStreamReceiver() = default;
    explicit AiStreamReceiver(std::shared_ptr<detail::EventChannel> channel);
    AiStreamReceiver(AiStreamReceiver&&) noexcept = default;
    AiStreamReceiver& operator=(AiStreamReceiver&&) noexcept;
    AiStreamReceiver(const AiStreamReceiver&) = delete;
    AiStreamReceiver& operator=(const AiStreamReceiver&) = delete;
    ~AiStreamReceiver();

    // The next event; none once the stream has ended.
    boost::asio::awaitable<std::optional<AiStreamEvent>> receive();
    // The next event, the end, or the time-out when nothing came within
    // `limit`. No event is lost to the time-out.
    boost::asio::awaitable<StreamReceipt> receive_for(std::chrono::steady_clock::duration limit);
    // The next event without waiting: none when nothing is queued yet.
    std::optional<std::variant<AiStreamEvent, StreamEnded>> try_receive();
    void close();

private:
    std::shared_ptr<detail::EventChannel> ch_;
};

// A new channel with room for `capacity` events (at least one).
std::pair<AiStreamSender, AiStreamReceiver> make_ai_stream(std::size_t capacity = kStreamChannelCapacity);

}  // namespace corvane_client::ai::providers
