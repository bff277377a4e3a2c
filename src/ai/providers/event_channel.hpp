// The bounded channel that carries a streamed answer from its reader task to
// the consumer: a send waits while the channel is full, so a slow consumer
// slows the reader down instead of losing events. The consumer sees the end
// of the stream after the last event once the sending end is gone; the
// reader notices a dropped receiving end at its next wait or send.
#pragma once

#include <cstddef>
#include <utility>

#include "ai/providers/records.hpp"
#include "common/bounded_channel.hpp"

namespace corvane_client::ai::providers {

inline constexpr std::size_t kStreamChannelCapacity = 256;

using AiStreamSender = ChannelSender<AiStreamEvent>;
using AiStreamReceiver = ChannelReceiver<AiStreamEvent>;
using StreamTimedOut = ChannelTimedOut;
using StreamEnded = ChannelEnded;
// What one bounded wait for an event gave.
using StreamReceipt = AiStreamReceiver::Receipt;

// A new channel with room for `capacity` events (at least one).
inline std::pair<AiStreamSender, AiStreamReceiver> make_ai_stream(std::size_t capacity = kStreamChannelCapacity) {
    return make_bounded_channel<AiStreamEvent>(capacity);
}

}  // namespace corvane_client::ai::providers
