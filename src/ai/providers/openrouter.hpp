// OpenRouter: the chat-completions dialect with two identification headers
// on every chat request, its own temperature rule and "max_tokens" always,
// and an unfiltered model list.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/provider.hpp"

namespace corvane_client::ai::providers {

// Sent in "HTTP-Referer" and "X-Title" with every chat request.
inline constexpr std::string_view kOpenRouterReferer = "https://corvane.app";
inline constexpr std::string_view kOpenRouterTitle = "Corvane Client";

class OpenRouterClient final : public ProviderClientBase {
public:
    using ProviderClientBase::ProviderClientBase;

    boost::asio::awaitable<ProviderResult<ChatReply>> chat(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<AiStreamReceiver>> chat_stream(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_models() const override;

private:
    ProviderCall chat_call(const ChatRequest& request, bool stream) const;
};

// The temperature goes out unless the model id's part after its last "/"
// is a reasoning model, or a "claude-" model that takes none.
bool openrouter_sends_temperature(std::string_view model);
std::string build_openrouter_payload(const ChatRequest& request, bool stream);

boost::asio::awaitable<void> openrouter_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                    std::vector<std::string> secrets);

}  // namespace corvane_client::ai::providers
