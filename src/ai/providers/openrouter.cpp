/*
 * Builds OpenRouter's chat requests and hands the answers to the chat-completions readers it
 * shares with the OpenAI client. A ChatRequest becomes a JSON body, then a POST with extra
 * headers, which either fetches a whole answer or opens an event stream. chat and chat_stream are
 * plain functions, not coroutines: the call is fully built by the time they return, and the
 * pending operation keeps its own HTTP handle instead of pointing at the client.
 */
#include "ai/providers/openrouter.hpp"

#include "ai/providers/openai.hpp"

namespace corvane_client::ai::providers {

namespace {

constexpr ChatCompletionsStreamLog kOpenRouterLog{"corvane_client::ai::providers::openrouter", "OpenRouter stream"};

}  // namespace

bool openrouter_sends_temperature(std::string_view model) {
    // The "claude-" test looks at how the name begins, so the path is cut off first:
    // "anthropic/claude-x" gives "claude-x". An id without a slash is used whole.
    const auto slash = model.rfind('/');
    const std::string_view tail = slash == std::string_view::npos ? model : model.substr(slash + 1);
    if (is_reasoning_model(tail)) return false;
    if (tail.starts_with("claude-")) return classify_claude_model(tail);
    return true;
}

std::string build_openrouter_payload(const ChatRequest& request, bool stream) {
    ChatCompletionsBodyRules rules;
    rules.token_limit_key = "max_tokens";
    rules.send_temperature = openrouter_sends_temperature(request.model);
    rules.usage_in_stream = true;
    return chat_completions_body(request, rules, stream);
}

boost::asio::awaitable<void> openrouter_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                    std::vector<std::string> secrets) {
    return chat_completions_stream_task(std::move(body), std::move(sender), std::move(secrets), kOpenRouterLog);
}

ProviderCall OpenRouterClient::chat_call(const ChatRequest& request, bool stream) const {
    ProviderCall call = chat_completions_call(*this, build_openrouter_payload(request, stream));
    call.headers.push_back({"HTTP-Referer", std::string(kOpenRouterReferer)});
    call.headers.push_back({"X-Title", std::string(kOpenRouterTitle)});
    return call;
}

boost::asio::awaitable<ProviderResult<ChatReply>> OpenRouterClient::chat(ChatRequest request) const {
    // `request` ends with this function, before the answer arrives, so the reader captures its own
    // copy of the model name.
    return fetch_and_read(http(), chat_call(request, false),
                          [model = request.model](std::string_view body) { return read_chat_completion(body, model); });
}

boost::asio::awaitable<ProviderResult<AiStreamReceiver>> OpenRouterClient::chat_stream(ChatRequest request) const {
    return open_provider_stream(http(), chat_call(request, true), openrouter_stream_task);
}

boost::asio::awaitable<ProviderResult<std::vector<std::string>>> OpenRouterClient::list_models() const {
    return list_chat_completions_models(*this, false);
}

}  // namespace corvane_client::ai::providers
