/*
 * Turns a chat request into a Messages API call and reads back a whole answer, a streamed answer
 * or a model list. The record structs name the JSON members that are read from each body. chat and
 * chat_stream use the same headers and payload builder; they part at the body, which
 * messages_reply parses in one go while AnthropicReader takes it line by line. That reader carries
 * one value between events, the input token count, because the usage sent near the end of a stream
 * may leave it out.
 */
#include "ai/providers/anthropic.hpp"

#include "ai/providers/stream_reader.hpp"

namespace corvane_client::ai::providers {

namespace {

using namespace std::string_view_literals;

// Both counts are optional because one record serves the whole answer, message_start and
// message_delta. An absent count stays empty, so each reader picks its own fallback: zero, or the
// count remembered from earlier in the stream.
struct AnthropicUsage {
    std::optional<std::uint32_t> input_tokens;
    std::optional<std::uint32_t> output_tokens;
    static constexpr std::string_view kRecord = "struct AnthropicUsage";
    static constexpr std::array kFields{"input_tokens"sv, "output_tokens"sv};
    void read_fields(json::RecordReader& r) {
        r.optional("input_tokens", input_tokens);
        r.optional("output_tokens", output_tokens);
    }
};
// text is optional so that a block of another type, which may carry none, does not make the whole
// answer fail to parse.
struct ContentBlock {
    std::string type;
    std::optional<std::string> text;
    static constexpr std::string_view kRecord = "struct ContentBlock";
    static constexpr std::array kFields{"type"sv, "text"sv};
    void read_fields(json::RecordReader& r) {
        r.required("type", type);
        r.optional("text", text);
    }
};
struct MessagesResponse {
    std::vector<ContentBlock> content;
    std::optional<AnthropicUsage> usage;
    static constexpr std::string_view kRecord = "struct MessagesResponse";
    static constexpr std::array kFields{"content"sv, "usage"sv};
    void read_fields(json::RecordReader& r) {
        r.required("content", content);
        r.optional("usage", usage);
    }
};
struct AnthropicModelEntry {
    std::string id;
    static constexpr std::string_view kRecord = "struct ModelEntry";
    static constexpr std::array kFields{"id"sv};
    void read_fields(json::RecordReader& r) { r.required("id", id); }
};
struct AnthropicModelsResponse {
    std::vector<AnthropicModelEntry> data;
    static constexpr std::string_view kRecord = "struct ModelsResponse";
    static constexpr std::array kFields{"data"sv};
    void read_fields(json::RecordReader& r) { r.required("data", data); }
};
struct EventDelta {
    std::optional<std::string> text;
    static constexpr std::string_view kRecord = "struct StreamDelta";
    static constexpr std::array kFields{"text"sv};
    void read_fields(json::RecordReader& r) { r.optional("text", text); }
};
struct StreamMessage {
    std::optional<AnthropicUsage> usage;
    static constexpr std::string_view kRecord = "struct StreamMessage";
    static constexpr std::array kFields{"usage"sv};
    void read_fields(json::RecordReader& r) { r.optional("usage", usage); }
};
// One record covers the different event types, so only type is required. Token counts sit in two
// places: inside message for message_start, at the top level for message_delta.
struct StreamEvent {
    std::string type;
    std::optional<EventDelta> delta;
    std::optional<AnthropicUsage> usage;
    std::optional<StreamMessage> message;
    static constexpr std::string_view kRecord = "struct StreamEvent";
    static constexpr std::array kFields{"type"sv, "delta"sv, "usage"sv, "message"sv};
    void read_fields(json::RecordReader& r) {
        r.required("type", type);
        r.optional("delta", delta);
        r.optional("usage", usage);
        r.optional("message", message);
    }
};


constexpr std::string_view kLogTarget = "corvane_client::ai::providers::anthropic";

TokenUsage token_usage(std::uint32_t prompt, std::uint32_t completion) {
    // A plain + would wrap past 4294967295 and report a tiny total, hence saturating_sum.
    return TokenUsage{prompt, completion, saturating_sum(prompt, completion)};
}

class AnthropicReader final : public StreamReader {
public:
    AnthropicReader(AiStreamSender sender, std::vector<std::string> secrets)
        : StreamReader(std::move(sender), std::move(secrets), {kLogTarget, "Anthropic stream", "event"}) {}

private:
    boost::asio::awaitable<LineVerdict> on_line(std::string line) override {
        // Event-name lines and the blank lines between events yield no payload and are skipped;
        // the type is read from the JSON itself.
        const auto payload = sse_data_payload(line);
        if (!payload) co_return LineVerdict::Continue;
        if (auto verdict = co_await screen_payload(*payload)) co_return *verdict;
        auto event = read_payload<StreamEvent>(*payload);
        if (!event) co_return LineVerdict::Continue;
        const std::string& type = event->type;
        if (type == "message_start") {
            // Kept for message_delta, whose usage may hold output tokens alone.
            if (event->message && event->message->usage) input_count_ = event->message->usage->input_tokens.value_or(0);
        } else if (type == "content_block_delta") {
            if (event->delta && event->delta->text && !event->delta->text->empty()) {
                if (!co_await send_delta(std::move(*event->delta->text))) co_return LineVerdict::Stop;
            }
        } else if (type == "message_delta") {
            if (event->usage) {
                // The event's own input count wins over the remembered one. With 25 from
                // message_start and only output_tokens 15 here, the usage sent is 25, 15 and a
                // total of 40.
                co_await send_usage(token_usage(event->usage->input_tokens.value_or(input_count_),
                                                event->usage->output_tokens.value_or(0)));
            }
        } else if (type == "message_stop") {
            co_return LineVerdict::Stop;
        }
        co_return LineVerdict::Continue;
    }

    std::uint32_t input_count_ = 0;
};

// Text blocks are joined in order with nothing between them, and other blocks are skipped, so an
// answer without text gives an empty reply rather than an error. The model is the one asked for,
// not one read from the answer.
ProviderResult<ChatReply> messages_reply(std::string_view body, const std::string& model) {
    auto answer = read_answer<MessagesResponse>(body);
    if (!answer) return unexpected(std::move(answer).error());
    ChatReply reply;
    for (auto& block : answer->content) {
        if (block.type == "text" && block.text) reply.text += *block.text;
    }
    reply.model = model;
    if (const auto& u = answer->usage) {
        reply.usage = token_usage(u->input_tokens.value_or(0), u->output_tokens.value_or(0));
    }
    return reply;
}

ProviderResult<ModelIds> model_ids(std::string_view body) {
    auto list = read_model_list<AnthropicModelsResponse>(body);
    if (!list) return unexpected(std::move(list).error());
    ModelIds ids;
    for (auto& entry : list->data) ids.push_back(std::move(entry.id));
    return clean_model_ids(std::move(ids));
}

ProviderCall with_body(ProviderCall call, std::string body) {
    call.body = std::move(body);
    return call;
}

}  // namespace

// Messages are written while system texts are collected aside, so "system" can follow only after
// the loop. System "A", user "hi", system "B" gives one message, "hi", and a system text of "A", a
// blank line and "B".
std::string build_anthropic_payload(const ChatRequest& request, bool stream) {
    std::optional<std::string> system;
    json::Writer w;
    w.begin_object();
    w.key("model").string(request.model);
    w.key("messages").begin_array();
    for (const auto& m : request.messages) {
        if (m.role == ChatRole::System) {
            if (system) {
                *system += "\n\n";
                *system += m.content;
            } else {
                system = m.content;
            }
            continue;
        }
        w.begin_object();
        // Roles other than Assistant go out as "user"; System has already been taken out above.
        w.key("role").string(m.role == ChatRole::Assistant ? "assistant" : "user");
        w.key("content").string(m.content);
        w.end_object();
    }
    w.end_array();
    // A requested limit of 0 is raised to 1; with no limit given, the default of 8192 is sent.
    const std::uint32_t max_tokens = request.max_tokens ? std::max<std::uint32_t>(*request.max_tokens, 1)
                                                        : kAnthropicDefaultMaxTokens;
    w.key("max_tokens").uinteger(max_tokens);
    if (request.temperature && classify_claude_model(request.model)) {
        w.key("temperature");
        write_float32(w, *request.temperature);
    }
    if (system) w.key("system").string(*system);
    w.key("stream").boolean(stream);
    w.end_object();
    return w.take();
}

ProviderCall anthropic_messages_request(const AnthropicClient& client) {
    ProviderCall call;
    call.post = true;
    call.url = client.base_url() + "/messages";
    call.headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
    call.headers.push_back({"Content-Type", "application/json"});
    if (!client.api_key().empty()) call.headers.push_back({"x-api-key", client.api_key(), true});
    return call;
}

boost::asio::awaitable<void> anthropic_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                   std::vector<std::string> secrets) {
    // body stays in this coroutine's frame, so the reference given to run holds until the stream
    // has ended.
    AnthropicReader reader(std::move(sender), std::move(secrets));
    co_await reader.run(*body);
}

boost::asio::awaitable<ProviderResult<ChatReply>> AnthropicClient::chat(ChatRequest request) const {
    auto call = with_body(anthropic_messages_request(*this), build_anthropic_payload(request, false));
    // chat is a plain function returning an awaitable, not a coroutine, so request may be gone
    // before the answer arrives. The callback therefore holds its own copy of the model name.
    return fetch_and_read(http(), std::move(call),
                          [model = request.model](std::string_view body) { return messages_reply(body, model); });
}

boost::asio::awaitable<ProviderResult<AiStreamReceiver>> AnthropicClient::chat_stream(ChatRequest request) const {
    auto call = with_body(anthropic_messages_request(*this), build_anthropic_payload(request, true));
    return open_provider_stream(http(), std::move(call), anthropic_stream_task);
}

boost::asio::awaitable<ProviderResult<std::vector<std::string>>> AnthropicClient::list_models() const {
    ProviderCall call;
    // A single page is read, so this limit bounds how many models can be listed.
    call.url = base_url() + "/models?limit=1000";
    call.headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
    if (!api_key().empty()) call.headers.push_back({"x-api-key", api_key(), true});
    return fetch_and_read(http(), std::move(call), model_ids);
}

}  // namespace corvane_client::ai::providers
