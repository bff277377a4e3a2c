// Ollama's native API: "/api/chat" with the sampling settings in
// "options", its own token count names, "/api/tags" for the installed
// models, and streamed answers as one JSON object per line ending with the
// line whose "done" is true.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/provider.hpp"

namespace corvane_client::ai::providers {

class OllamaClient final : public ProviderClientBase {
public:
    using ProviderClientBase::ProviderClientBase;

    boost::asio::awaitable<ProviderResult<ChatReply>> chat(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<AiStreamReceiver>> chat_stream(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_models() const override;

private:
    ProviderCall chat_call(const ChatRequest& request, bool stream) const;
};

// {"model","messages","stream","options":{"temperature","num_predict"}}
std::string build_ollama_payload(const ChatRequest& request, bool stream);

boost::asio::awaitable<void> ollama_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                std::vector<std::string> secrets);

}  // namespace corvane_client::ai::providers
