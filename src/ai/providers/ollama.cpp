/*
 * Talks to Ollama's own chat and model-list endpoints and maps what comes back to the shared
 * reply, usage and event types. The stream flag of chat_call selects the form of the answer: a
 * single object, read by chat_reply, or one object per line, read by OllamaReader. The reader
 * passes text on as it comes and ends the stream itself at the chunk marked done, after the token
 * counts have gone out.
 */
#include "ai/providers/ollama.hpp"

#include "ai/providers/stream_reader.hpp"
#include "common/text.hpp"

namespace corvane_client::ai::providers {

namespace {

using namespace std::string_view_literals;

struct OllamaMessage {
    std::string content;
    static constexpr std::string_view kRecord = "struct ChatMessageResponse";
    static constexpr std::array kFields{"content"sv};
    void read_fields(json::RecordReader& r) { r.required("content", content); }
};
struct ChatResponse {
    OllamaMessage message;
    std::optional<std::uint32_t> eval_count;
    std::optional<std::uint32_t> prompt_eval_count;
    static constexpr std::string_view kRecord = "struct ChatResponse";
    static constexpr std::array kFields{"message"sv, "eval_count"sv, "prompt_eval_count"sv};
    void read_fields(json::RecordReader& r) {
        r.required("message", message);
        r.optional("eval_count", eval_count);
        r.optional("prompt_eval_count", prompt_eval_count);
    }
};
struct StreamResponse {
    // Optional here but required in ChatResponse, so that a closing line with nothing but counts
    // still parses.
    std::optional<OllamaMessage> message;
    bool done = false;
    std::optional<std::uint32_t> eval_count;
    std::optional<std::uint32_t> prompt_eval_count;
    static constexpr std::string_view kRecord = "struct StreamResponse";
    static constexpr std::array kFields{"message"sv, "done"sv, "eval_count"sv, "prompt_eval_count"sv};
    void read_fields(json::RecordReader& r) {
        r.optional("message", message);
        r.required("done", done);
        r.optional("eval_count", eval_count);
        r.optional("prompt_eval_count", prompt_eval_count);
    }
};
struct TagEntry {
    std::string name;
    static constexpr std::string_view kRecord = "struct TagEntry";
    static constexpr std::array kFields{"name"sv};
    void read_fields(json::RecordReader& r) { r.required("name", name); }
};
struct TagsResponse {
    std::vector<TagEntry> models;
    static constexpr std::string_view kRecord = "struct TagsResponse";
    static constexpr std::array kFields{"models"sv};
    void read_fields(json::RecordReader& r) { r.defaulted("models", models); }
};

// Neither record has a total, so it is added up: 12 and 30 give 42, and a sum too large for the
// type is capped instead of wrapping round. Both parameters have the same type, so the order,
// prompt first, is the caller's to keep.
TokenUsage token_usage(std::optional<std::uint32_t> prompt, std::optional<std::uint32_t> completion) {
    TokenUsage u;
    u.prompt_tokens = prompt.value_or(0);
    u.completion_tokens = completion.value_or(0);
    u.total_tokens = saturating_sum(u.prompt_tokens, u.completion_tokens);
    return u;
}


constexpr std::string_view kLogTarget = "corvane_client::ai::providers::ollama";

class OllamaReader final : public StreamReader {
public:
    OllamaReader(AiStreamSender sender, std::vector<std::string> secrets)
        : StreamReader(std::move(sender), std::move(secrets), {kLogTarget, "Ollama stream", "chunk"}) {}

private:
    boost::asio::awaitable<LineVerdict> on_line(std::string line) override {
        // A streamed line is a bare JSON object, so the trimmed line itself is the payload, with
        // no "data:" prefix to strip.
        const auto trimmed = text::trim(line);
        if (auto verdict = co_await screen_payload(trimmed)) co_return *verdict;
        auto chunk = read_payload<StreamResponse>(trimmed);
        if (!chunk) co_return LineVerdict::Continue;
        // Text is sent before done is looked at, so that a last line carrying both loses nothing.
        if (chunk->message && !chunk->message->content.empty()) {
            if (!co_await send_delta(std::move(chunk->message->content))) co_return LineVerdict::Stop;
        }
        if (!chunk->done) co_return LineVerdict::Continue;
        const auto usage = token_usage(chunk->prompt_eval_count, chunk->eval_count);
        // A zero total means that the counts were missing or zero, and no usage event is sent
        // then. The stream stops either way.
        if (usage.total_tokens != 0) co_await send_usage(usage);
        co_return LineVerdict::Stop;
    }
};

// Missing counts give a usage of zeros here, where the stream reader would send none.
ProviderResult<ChatReply> chat_reply(std::string_view body, const std::string& model) {
    auto answer = read_answer<ChatResponse>(body);
    if (!answer) return unexpected(std::move(answer).error());
    return ChatReply{std::move(answer->message.content), model,
                     token_usage(answer->prompt_eval_count, answer->eval_count)};
}

ProviderResult<ModelIds> installed_model_ids(std::string_view body) {
    auto tags = read_model_list<TagsResponse>(body);
    if (!tags) return unexpected(std::move(tags).error());
    ModelIds ids;
    for (auto& entry : tags->models) ids.push_back(std::move(entry.name));
    return clean_model_ids(std::move(ids));
}

}  // namespace

std::string build_ollama_payload(const ChatRequest& request, bool stream) {
    json::Writer w;
    w.begin_object();
    w.key("model").string(request.model);
    w.key("messages");
    write_role_messages(w, request.messages);
    // Written even when false, because Ollama streams if the key is left out.
    w.key("stream").boolean(stream);
    w.key("options").begin_object();
    if (request.temperature) {
        w.key("temperature");
        write_float32(w, *request.temperature);
    }
    if (request.max_tokens) w.key("num_predict").uinteger(*request.max_tokens);
    w.end_object();
    w.end_object();
    return w.take();
}

// Body and reader live in this coroutine until run is done; the sender moved into the reader goes
// away with it, which ends the stream for the consumer.
boost::asio::awaitable<void> ollama_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                std::vector<std::string> secrets) {
    OllamaReader reader(std::move(sender), std::move(secrets));
    co_await reader.run(*body);
}

ProviderCall OllamaClient::chat_call(const ChatRequest& request, bool stream) const {
    ProviderCall call;
    call.post = true;
    call.url = base_url() + "/api/chat";
    add_bearer_header(call.headers, api_key());
    call.headers.push_back({"Content-Type", "application/json"});
    call.body = build_ollama_payload(request, stream);
    return call;
}

boost::asio::awaitable<ProviderResult<ChatReply>> OllamaClient::chat(ChatRequest request) const {
    // The flag has to match the reader: chat_reply parses the body as one object, which a series
    // of lines is not. The lambda copies the model id because request may be gone by the time the
    // answer is read.
    return fetch_and_read(http(), chat_call(request, false),
                          [model = request.model](std::string_view body) { return chat_reply(body, model); });
}

boost::asio::awaitable<ProviderResult<AiStreamReceiver>> OllamaClient::chat_stream(ChatRequest request) const {
    return open_provider_stream(http(), chat_call(request, true), ollama_stream_task);
}

boost::asio::awaitable<ProviderResult<std::vector<std::string>>> OllamaClient::list_models() const {
    ProviderCall call;
    // The base URL stops short of "/api", which this method and chat_call add themselves.
    call.url = base_url() + "/api/tags";
    add_bearer_header(call.headers, api_key());
    return fetch_and_read(http(), std::move(call), installed_model_ids);
}

}  // namespace corvane_client::ai::providers
