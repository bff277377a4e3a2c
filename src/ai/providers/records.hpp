// The records that cross the provider interface: a chat request with its
// turns, the whole answer, token counts, stream events and the error of a
// provider operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace corvane_client::ai::providers {

enum class ChatRole { System, User, Assistant };

// "system", "user", "assistant": the wire names of the OpenAI-style providers.
std::string_view chat_role_name(ChatRole role);

struct ChatMessage {
    ChatRole role = ChatRole::User;
    std::string content;
    bool operator==(const ChatMessage&) const = default;
};

struct ChatRequest {
    std::string model;                       // sent unchanged
    std::vector<ChatMessage> messages;       // system message first when there is one
    std::optional<std::uint32_t> max_tokens;
    std::optional<float> temperature;
    // Set by callers of chat_stream; the clients never read it.
    bool stream = false;
};

struct TokenUsage {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t total_tokens = 0;
    bool operator==(const TokenUsage&) const = default;
};

// The sum of two counts, held at the largest 32-bit value.
std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b);

struct ChatReply {
    std::string text;   // empty when the provider sent none
    std::string model;  // the request's model id
    TokenUsage usage;   // zeros when the provider reported none
};

// One event of a streamed answer. An Error is always the last event.
struct AiStreamEvent {
    struct Delta {
        std::string text;
        bool operator==(const Delta&) const = default;
    };
    struct Usage {
        TokenUsage usage;
        bool operator==(const Usage&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    std::variant<Delta, Usage, Error> value;
    bool operator==(const AiStreamEvent&) const = default;
};

// A failed provider operation. Only a refusal by the provider (an answer
// with a status outside 200 to 299) carries a status.
struct AiProviderError {
    std::string message;
    std::optional<std::string> status;  // decimal digits, e.g. "401"

    // "[{status}] {message}", or the message alone.
    std::string display() const;
};

template <class T>
using ProviderResult = Result<T, AiProviderError>;

inline Unexpected<AiProviderError> provider_error(std::string message,
                                                  std::optional<std::string> status = std::nullopt) {
    return {AiProviderError{std::move(message), std::move(status)}};
}

}  // namespace corvane_client::ai::providers
