/*
 * Builds chat completions requests and reads their answers, with the differences between servers
 * passed in as arguments: body rules, log names and a chat-only switch. OpenAiClient picks the
 * rules through build_openai_payload, wraps the body with chat_completions_call and sends it. A
 * whole answer is then read by read_chat_completion, a streamed one by ChatCompletionsReader,
 * which turns data lines into text and usage events. Model lists go through an optional filter and
 * a clean-up before they are returned.
 */
#include "ai/providers/openai.hpp"

#include <array>

#include "ai/providers/stream_reader.hpp"
#include "common/text.hpp"

namespace corvane_client::ai::providers {

namespace {

using namespace std::string_view_literals;

struct CompletionUsage {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t total_tokens = 0;
    static constexpr std::string_view kRecord = "struct CompletionUsage";
    static constexpr std::array kFields{"prompt_tokens"sv, "completion_tokens"sv, "total_tokens"sv};
    void read_fields(json::RecordReader& r) {
        r.defaulted("prompt_tokens", prompt_tokens);
        r.defaulted("completion_tokens", completion_tokens);
        r.defaulted("total_tokens", total_tokens);
    }
};
struct ChatMessageResponse {
    // Null or missing content, as in an answer made of tool calls, ends up as empty text in the
    // reply.
    std::optional<std::string> content;
    static constexpr std::string_view kRecord = "struct ChatMessageResponse";
    static constexpr std::array kFields{"content"sv};
    void read_fields(json::RecordReader& r) { r.optional("content", content); }
};
struct ChatChoice {
    ChatMessageResponse message;
    static constexpr std::string_view kRecord = "struct ChatChoice";
    static constexpr std::array kFields{"message"sv};
    void read_fields(json::RecordReader& r) { r.required("message", message); }
};
struct ChatCompletionResponse {
    std::vector<ChatChoice> choices;
    std::optional<CompletionUsage> usage;
    static constexpr std::string_view kRecord = "struct ChatCompletionResponse";
    static constexpr std::array kFields{"choices"sv, "usage"sv};
    void read_fields(json::RecordReader& r) {
        r.required("choices", choices);
        r.optional("usage", usage);
    }
};
struct StreamDelta {
    std::optional<std::string> content;
    static constexpr std::string_view kRecord = "struct StreamDelta";
    static constexpr std::array kFields{"content"sv};
    void read_fields(json::RecordReader& r) { r.optional("content", content); }
};
struct StreamChoice {
    std::optional<StreamDelta> delta;
    static constexpr std::string_view kRecord = "struct StreamChoice";
    static constexpr std::array kFields{"delta"sv};
    void read_fields(json::RecordReader& r) { r.optional("delta", delta); }
};
struct StreamChunk {
    // May be missing or empty, unlike the required list of the whole answer: a chunk that brings
    // just the usage has no choices.
    std::vector<StreamChoice> choices;
    std::optional<CompletionUsage> usage;
    static constexpr std::string_view kRecord = "struct StreamChunk";
    static constexpr std::array kFields{"choices"sv, "usage"sv};
    void read_fields(json::RecordReader& r) {
        r.defaulted("choices", choices);
        r.optional("usage", usage);
    }
};
struct OpenAiModelEntry {
    std::string id;
    static constexpr std::string_view kRecord = "struct ModelEntry";
    static constexpr std::array kFields{"id"sv};
    void read_fields(json::RecordReader& r) { r.required("id", id); }
};
struct OpenAiModelsResponse {
    std::vector<OpenAiModelEntry> data;
    static constexpr std::string_view kRecord = "struct ModelsResponse";
    static constexpr std::array kFields{"data"sv};
    void read_fields(json::RecordReader& r) { r.defaulted("data", data); }
};

TokenUsage token_usage(const CompletionUsage& u) { return {u.prompt_tokens, u.completion_tokens, u.total_tokens}; }


constexpr ChatCompletionsStreamLog kOpenAiLog{"corvane_client::ai::providers::openai", "OpenAI stream"};

class ChatCompletionsReader final : public StreamReader {
public:
    ChatCompletionsReader(AiStreamSender sender, std::vector<std::string> secrets, ChatCompletionsStreamLog log)
        : StreamReader(std::move(sender), std::move(secrets), {log.target, log.prefix, "chunk"}) {}

private:
    boost::asio::awaitable<LineVerdict> on_line(std::string line) override {
        const auto payload = sse_data_payload(line);
        if (!payload) co_return LineVerdict::Continue;
        // The end marker is not JSON, so it is caught before the payload is screened and parsed.
        if (*payload == "[DONE]") co_return LineVerdict::Stop;
        if (auto verdict = co_await screen_payload(*payload)) co_return *verdict;
        auto chunk = read_payload<StreamChunk>(*payload);
        if (!chunk) co_return LineVerdict::Continue;
        // The first usage of the stream wins; a server that repeats it in later chunks causes no
        // second event.
        if (chunk->usage && !usage_sent_) {
            usage_sent_ = true;
            co_await send_usage(token_usage(*chunk->usage));
        }
        for (auto& choice : chunk->choices) {
            // Deltas without text are normal, such as a first one with the role or a last one
            // beside the finish reason, and give no event.
            if (!choice.delta || !choice.delta->content || choice.delta->content->empty()) continue;
            if (!co_await send_delta(std::move(*choice.delta->content))) co_return LineVerdict::Stop;
        }
        co_return LineVerdict::Continue;
    }

    bool usage_sent_ = false;
};

}  // namespace

// The rules hold what differs between servers. A limit or temperature missing from the request is
// left out of the body, so the server's default applies.
std::string chat_completions_body(const ChatRequest& request, const ChatCompletionsBodyRules& rules, bool stream) {
    json::Writer w;
    w.begin_object();
    w.key("model").string(request.model);
    w.key("messages");
    write_role_messages(w, request.messages);
    if (request.max_tokens) w.key(rules.token_limit_key).uinteger(*request.max_tokens);
    if (request.temperature && rules.send_temperature) {
        w.key("temperature");
        write_float32(w, *request.temperature);
    }
    // OpenAI accepts stream_options in streaming requests alone, so both conditions are needed.
    if (stream && rules.usage_in_stream) {
        w.key("stream_options").begin_object().key("include_usage").boolean(true).end_object();
    }
    w.key("stream").boolean(stream);
    w.end_object();
    return w.take();
}

// With is_openai set, a reasoning model gets max_completion_tokens and no temperature, since
// OpenAI's API refuses the older key and custom temperatures for such models, and a stream is
// asked for its usage. With is_openai false the same request keeps max_tokens and its temperature,
// whatever the model is called, and no stream_options are sent.
std::string build_openai_payload(const ChatRequest& request, bool is_openai, bool stream) {
    ChatCompletionsBodyRules rules;
    rules.token_limit_key = is_openai ? "max_completion_tokens" : "max_tokens";
    rules.send_temperature = !(is_openai && is_reasoning_model(request.model));
    rules.usage_in_stream = is_openai;
    return chat_completions_body(request, rules, stream);
}

ProviderResult<ChatReply> read_chat_completion(std::string_view body, const std::string& model) {
    auto answer = read_answer<ChatCompletionResponse>(body);
    if (!answer) return unexpected(std::move(answer).error());
    ChatReply reply;
    // The emptiness test guards front(). With no choice or no content the call still succeeds,
    // with empty text.
    if (!answer->choices.empty() && answer->choices.front().message.content) {
        reply.text = std::move(*answer->choices.front().message.content);
    }
    reply.model = model;
    if (answer->usage) reply.usage = token_usage(*answer->usage);
    return reply;
}

ProviderResult<std::vector<std::string>> read_model_entry_ids(std::string_view body) {
    auto list = read_model_list<OpenAiModelsResponse>(body);
    if (!list) return unexpected(std::move(list).error());
    std::vector<std::string> ids;
    ids.reserve(list->data.size());
    for (auto& entry : list->data) ids.push_back(std::move(entry.id));
    return ids;
}

// Looks for a marker anywhere in the lower-cased id: "GPT-4o-mini-TTS" contains "tts" and gives
// true, while "gpt-4o" contains none and gives false.
bool is_non_chat_model(std::string_view id) {
    // Markers must be lower case to match. Keep the array size equal to their number: a spare
    // element would be an empty string, which find locates in every id, and every model would
    // count as non-chat.
    static constexpr std::array<std::string_view, 10> kMarkers = {
        "embedding", "tts", "whisper", "transcribe", "dall-e", "moderation", "image", "audio", "realtime", "sora"};
    const std::string lower = text::ascii_lower(id);
    for (auto marker : kMarkers) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The body stays owned here while run reads it, and the log names are taken by value so that they
// do not hang on the caller's frame.
boost::asio::awaitable<void> chat_completions_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                          std::vector<std::string> secrets,
                                                          ChatCompletionsStreamLog log) {
    ChatCompletionsReader reader(std::move(sender), std::move(secrets), log);
    co_await reader.run(*body);
}

boost::asio::awaitable<void> openai_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                std::vector<std::string> secrets) {
    // Not a coroutine itself: it moves its arguments on to the inner one and returns that
    // awaitable. Fixing the log names here leaves the three parameters that the other providers'
    // stream tasks have as well.
    return chat_completions_stream_task(std::move(body), std::move(sender), std::move(secrets), kOpenAiLog);
}

ProviderCall chat_completions_call(const ProviderClientBase& client, std::string body) {
    ProviderCall call;
    call.post = true;
    call.url = client.base_url() + "/chat/completions";
    add_bearer_header(call.headers, client.api_key());
    call.headers.push_back({"Content-Type", "application/json"});
    call.body = std::move(body);
    return call;
}

boost::asio::awaitable<ProviderResult<std::vector<std::string>>> list_chat_completions_models(
    const ProviderClientBase& client, bool chat_only) {
    ProviderCall call;
    call.url = client.base_url() + "/models";
    add_bearer_header(call.headers, client.api_key());
    return fetch_and_read(client.http(), std::move(call),
                          [chat_only](std::string_view body) -> ProviderResult<std::vector<std::string>> {
                              auto ids = read_model_entry_ids(body);
                              if (!ids) return ids;
                              if (chat_only) std::erase_if(*ids, [](const auto& id) { return is_non_chat_model(id); });
                              return clean_model_ids(std::move(*ids));
                          });
}

boost::asio::awaitable<ProviderResult<ChatReply>> OpenAiClient::chat(ChatRequest request) const {
    auto call = chat_completions_call(*this, build_openai_payload(request, is_openai_, false));
    // The model id is copied, as request may be gone when the answer is read.
    return fetch_and_read(http(), std::move(call),
                          [model = request.model](std::string_view body) { return read_chat_completion(body, model); });
}

boost::asio::awaitable<ProviderResult<AiStreamReceiver>> OpenAiClient::chat_stream(ChatRequest request) const {
    // The true here puts "stream" into the body, which openai_stream_task relies on to get data
    // lines.
    auto call = chat_completions_call(*this, build_openai_payload(request, is_openai_, true));
    return open_provider_stream(http(), std::move(call), openai_stream_task);
}

boost::asio::awaitable<ProviderResult<std::vector<std::string>>> OpenAiClient::list_models() const {
    // Filters whatever is_openai_ says, so a compatible server's list loses the same non-chat
    // names.
    return list_chat_completions_models(*this, true);
}

}  // namespace corvane_client::ai::providers
