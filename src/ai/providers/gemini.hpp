// Google Gemini's content generation: the model id in the URL, system
// texts in "systemInstruction", assistant turns as role "model", the key in
// "x-goog-api-key", a model list filtered to models that generate content,
// and a streamed answer of chunks without an end marker.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/provider.hpp"

namespace corvane_client::ai::providers {

class GeminiClient final : public ProviderClientBase {
public:
    using ProviderClientBase::ProviderClientBase;

    boost::asio::awaitable<ProviderResult<ChatReply>> chat(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<AiStreamReceiver>> chat_stream(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_models() const override;

private:
    ProviderCall generate_call(const ChatRequest& request, std::string_view method) const;
};

// {"contents","systemInstruction"?,"generationConfig"}
std::string build_gemini_payload(const ChatRequest& request);
// The model id as it goes into the path after "/models/": as it is, "/"
// included (a tuned model "tunedModels/mine" is addressed as such). Only
// what cannot stand in a path segment's text is percent-encoded: "\", "?",
// "#", "%", blanks, controls and non-ASCII bytes, and the dots of a "." or
// ".." segment.
std::string gemini_model_path(std::string_view model);

boost::asio::awaitable<void> gemini_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                std::vector<std::string> secrets);

}  // namespace corvane_client::ai::providers
