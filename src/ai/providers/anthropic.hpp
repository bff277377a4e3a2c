// Anthropic's messages API: system texts gathered into "system", a token
// limit that is always sent, the temperature only for Claude models that
// take one, the key in "x-api-key", and a streamed answer made of typed
// events ending with "message_stop".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/provider.hpp"

namespace corvane_client::ai::providers {

inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::uint32_t kAnthropicDefaultMaxTokens = 8192;

class AnthropicClient final : public ProviderClientBase {
public:
    using ProviderClientBase::ProviderClientBase;

    boost::asio::awaitable<ProviderResult<ChatReply>> chat(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<AiStreamReceiver>> chat_stream(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_models() const override;
};

// {"model","messages","max_tokens","temperature"?,"system"?,"stream"}
std::string build_anthropic_payload(const ChatRequest& request, bool stream);
// The POST to "{base}/messages" with its headers; the caller sets the body.
ProviderCall anthropic_messages_request(const AnthropicClient& client);

boost::asio::awaitable<void> anthropic_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                   std::vector<std::string> secrets);

}  // namespace corvane_client::ai::providers
