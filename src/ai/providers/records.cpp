/*
 * Turns chat roles into their wire names, adds token counts without wrapping, and renders a
 * provider error as display text.
 */
#include "ai/providers/records.hpp"

#include <limits>

namespace corvane_client::ai::providers {

std::string_view chat_role_name(ChatRole role) {
    switch (role) {
        case ChatRole::System: return "system";
        case ChatRole::User: return "user";
        case ChatRole::Assistant: return "assistant";
    }
    return "user";
}

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) {
    // Added in 64 bits, where two 32-bit counts cannot overflow: 4294967295 + 1 gives 4294967296,
    // which is then held at 4294967295.
    const std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
    return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(sum);
}

std::string AiProviderError::display() const {
    if (status) return "[" + *status + "] " + message;
    return message;
}

}  // namespace corvane_client::ai::providers
