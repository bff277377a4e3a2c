// The chat-completions dialect: the client for OpenAI itself and for any
// compatible server (the Custom kind), its request body, its answer
// records, and the reader of its event stream. OpenRouter speaks the same
// dialect and reuses the answer reading and the stream reader.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/provider.hpp"

namespace corvane_client::ai::providers {

class OpenAiClient final : public ProviderClientBase {
public:
    OpenAiClient(std::string api_key, std::string base_url, std::shared_ptr<const AiHttpClient> http, bool is_openai)
        : ProviderClientBase(std::move(api_key), std::move(base_url), std::move(http)), is_openai_(is_openai) {}

    bool is_openai() const { return is_openai_; }

    boost::asio::awaitable<ProviderResult<ChatReply>> chat(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<AiStreamReceiver>> chat_stream(ChatRequest request) const override;
    boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_models() const override;

private:
    bool is_openai_;
};

// The POST of a chat-completions request with this body: the bearer key
// when there is one, and the JSON content type.
ProviderCall chat_completions_call(const ProviderClientBase& client, std::string body);
// The ids of "{base}/models", cleaned up; without non-chat models when
// `chat_only`.
boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_chat_completions_models(
    const ProviderClientBase& client, bool chat_only);

// Which fields a chat-completions body carries besides model, messages and
// stream.
struct ChatCompletionsBodyRules {
    std::string_view token_limit_key;  // "max_tokens" or "max_completion_tokens"
    bool send_temperature = true;      // when the request has one
    bool usage_in_stream = false;      // "stream_options" when streaming
};
// The compact JSON body: "model", "messages", the token limit,
// "temperature", "stream_options", "stream", in that order.
std::string chat_completions_body(const ChatRequest& request, const ChatCompletionsBodyRules& rules, bool stream);

// The OpenAI kind sends "max_completion_tokens", leaves the temperature out
// for reasoning models and asks for usage in streams; Custom sends
// "max_tokens", the temperature always, and no "stream_options".
std::string build_openai_payload(const ChatRequest& request, bool is_openai, bool stream);

// A chat-completions answer as a reply: the first choice's content (empty
// when there is none) and "usage"; "Failed to parse response: {}" when the
// body is not such an answer.
ProviderResult<ChatReply> read_chat_completion(std::string_view body, const std::string& model);
// The "id" of every entry of "data" (missing "data": none), in order;
// "Failed to parse model list: {}" when the body is not such a list.
ProviderResult<std::vector<std::string>> read_model_entry_ids(std::string_view body);
// Embedding, speech, image, moderation and other models that cannot chat.
bool is_non_chat_model(std::string_view id);

struct ChatCompletionsStreamLog {
    std::string_view target;  // log target of the reader's records
    std::string_view prefix;  // "OpenAI stream"
};

// Reads a chat-completions event stream: each "data:" line one JSON chunk,
// "[DONE]" the end; Delta events in order, one Usage event (the first
// chunk carrying usage, sent before that chunk's text).
boost::asio::awaitable<void> chat_completions_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                          std::vector<std::string> secrets,
                                                          ChatCompletionsStreamLog log);

boost::asio::awaitable<void> openai_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                std::vector<std::string> secrets);

}  // namespace corvane_client::ai::providers
