/*
 * Turns a chat request into Gemini's JSON and maps the answers back to the shared reply, usage and
 * event types. A whole answer and a streamed one start from the same call, built by generate_call,
 * and differ in the URL's method part. The whole body is read at once by generate_reply, the
 * streamed one line by line by GeminiReader, which passes text and usage on to the channel. Both
 * parse the same response record and share the filter that leaves thought parts out.
 */
#include "ai/providers/gemini.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/providers/stream_reader.hpp"

namespace corvane_client::ai::providers {

namespace {

using namespace std::string_view_literals;

struct GeminiPart {
    std::optional<std::string> text;
    bool thought = false;
    static constexpr std::string_view kRecord = "struct GeminiPart";
    static constexpr std::array kFields{"text"sv, "thought"sv};
    void read_fields(json::RecordReader& r) {
        r.optional("text", text);
        r.defaulted("thought", thought);
    }
};
struct GeminiContent {
    std::optional<std::string> role;
    std::vector<GeminiPart> parts;
    static constexpr std::string_view kRecord = "struct GeminiContent";
    static constexpr std::array kFields{"role"sv, "parts"sv};
    void read_fields(json::RecordReader& r) {
        r.optional("role", role);
        r.defaulted("parts", parts);
    }
};
struct GeminiCandidate {
    std::optional<GeminiContent> content;
    static constexpr std::string_view kRecord = "struct GeminiCandidate";
    static constexpr std::array kFields{"content"sv};
    void read_fields(json::RecordReader& r) { r.optional("content", content); }
};
struct GeminiUsage {
    std::optional<std::uint32_t> prompt;
    std::optional<std::uint32_t> candidates;
    std::optional<std::uint32_t> total;
    static constexpr std::string_view kRecord = "struct GeminiUsage";
    static constexpr std::array kFields{"promptTokenCount"sv, "candidatesTokenCount"sv, "totalTokenCount"sv};
    void read_fields(json::RecordReader& r) {
        r.optional("promptTokenCount", prompt);
        r.optional("candidatesTokenCount", candidates);
        r.optional("totalTokenCount", total);
    }
};
// The answer of a generate request and one streamed chunk alike.
struct GeminiResponse {
    std::optional<std::vector<GeminiCandidate>> candidates;
    std::optional<GeminiUsage> usage;
    static constexpr std::string_view kRecord = "struct GeminiResponse";
    static constexpr std::array kFields{"candidates"sv, "usageMetadata"sv};
    void read_fields(json::RecordReader& r) {
        r.optional("candidates", candidates);
        r.optional("usageMetadata", usage);
    }
};
struct GeminiModelEntry {
    std::string name;
    std::vector<std::string> methods;
    static constexpr std::string_view kRecord = "struct ModelEntry";
    static constexpr std::array kFields{"name"sv, "supportedGenerationMethods"sv};
    void read_fields(json::RecordReader& r) {
        r.required("name", name);
        r.defaulted("supportedGenerationMethods", methods);
    }
};
struct GeminiModelsResponse {
    std::vector<GeminiModelEntry> models;
    static constexpr std::string_view kRecord = "struct ModelsResponse";
    static constexpr std::array kFields{"models"sv};
    void read_fields(json::RecordReader& r) { r.defaulted("models", models); }
};

// Missing counts become 0 and the total is taken as sent, not added up: prompt 12 and candidates
// 30 without a total give 12, 30, 0.
TokenUsage token_usage(const GeminiUsage& u) {
    return TokenUsage{u.prompt.value_or(0), u.candidates.value_or(0), u.total.value_or(0)};
}

// A true result also means that text is set, so callers dereference it without a check. Empty text
// passes, which is why the stream reader tests for it separately.
bool is_answer_part(const GeminiPart& part) { return part.text && !part.thought; }


constexpr std::string_view kLogTarget = "corvane_client::ai::providers::gemini";

class GeminiReader final : public StreamReader {
public:
    GeminiReader(AiStreamSender sender, std::vector<std::string> secrets)
        : StreamReader(std::move(sender), std::move(secrets), {kLogTarget, "Gemini stream", "chunk"}) {}

private:
    boost::asio::awaitable<LineVerdict> on_line(std::string line) override {
        const auto payload = sse_data_payload(line);
        if (!payload) co_return LineVerdict::Continue;
        if (auto verdict = co_await screen_payload(*payload)) co_return *verdict;
        auto chunk = read_payload<GeminiResponse>(*payload);
        if (!chunk) co_return LineVerdict::Continue;
        // Usage goes out for each chunk that carries it, ahead of that chunk's text; a chunk
        // without candidates has nothing more to give.
        if (chunk->usage) co_await send_usage(token_usage(*chunk->usage));
        if (!chunk->candidates) co_return LineVerdict::Continue;
        for (auto& candidate : *chunk->candidates) {
            if (!candidate.content) continue;
            for (auto& part : candidate.content->parts) {
                if (!is_answer_part(part) || part.text->empty()) continue;
                // False ends the stream at once, leaving the remaining parts unsent. The text can
                // be moved out because the chunk is local to this call.
                if (!co_await send_delta(std::move(*part.text))) co_return LineVerdict::Stop;
            }
        }
        co_return LineVerdict::Continue;
    }
};

// The first candidate's text without its thought parts.
ProviderResult<ChatReply> generate_reply(std::string_view body, const std::string& model) {
    auto answer = read_answer<GeminiResponse>(body);
    if (!answer) return unexpected(std::move(answer).error());
    ChatReply reply;
    // The emptiness test has to come before front(), which is undefined on an empty vector. No
    // candidate or no content is still a success, with empty text.
    if (answer->candidates && !answer->candidates->empty() && answer->candidates->front().content) {
        for (const auto& part : answer->candidates->front().content->parts) {
            if (is_answer_part(part)) reply.text += *part.text;
        }
    }
    reply.model = model;
    if (answer->usage) reply.usage = token_usage(*answer->usage);
    return reply;
}

// The models that can generate content, without the "models/" prefix.
ProviderResult<ModelIds> generating_model_ids(std::string_view body) {
    auto list = read_model_list<GeminiModelsResponse>(body);
    if (!list) return unexpected(std::move(list).error());
    ModelIds ids;
    for (auto& entry : list->models) {
        const auto& methods = entry.methods;
        if (std::find(methods.begin(), methods.end(), "generateContent") == methods.end()) continue;
        // generate_call adds "/models/" itself, so a kept prefix would double it. "models/abc"
        // becomes "abc", while "tunedModels/mine" stays as it is. The view points into the entry,
        // and emplace_back makes the copy.
        std::string_view name = entry.name;
        if (name.starts_with("models/")) name.remove_prefix(7);
        ids.emplace_back(name);
    }
    return clean_model_ids(std::move(ids));
}

void write_text_content(json::Writer& w, std::optional<std::string_view> role, std::string_view text) {
    w.begin_object();
    if (role) w.key("role").string(*role);
    w.key("parts").begin_array().begin_object().key("text").string(text).end_object().end_array();
    w.end_object();
}

}  // namespace

// System texts are gathered while the turns are written, because the contents array is still open
// at that point. System "A", user "Hi", system "B" give one turn "Hi" in contents and "A\n\nB" as
// the instruction.
std::string build_gemini_payload(const ChatRequest& request) {
    std::optional<std::string> system;
    json::Writer w;
    w.begin_object();
    w.key("contents").begin_array();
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
        write_text_content(w, m.role == ChatRole::Assistant ? "model" : "user", m.content);
    }
    w.end_array();
    if (system) {
        w.key("systemInstruction");
        write_text_content(w, std::nullopt, *system);
    }
    w.key("generationConfig").begin_object();
    if (request.max_tokens) w.key("maxOutputTokens").uinteger(*request.max_tokens);
    if (request.temperature) {
        w.key("temperature");
        write_float32(w, *request.temperature);
    }
    w.end_object();
    w.end_object();
    return w.take();
}

// Works segment by segment, keeping each "/" in place: "a/../b c" becomes "a/%2E%2E/b%20c".
std::string gemini_model_path(std::string_view model) {
    std::string out;
    out.reserve(model.size());
    std::size_t segment_start = 0;
    // Runs one step past the end so that the last segment is flushed too; the size test comes
    // first to keep model[i] in range, and no "/" is added there.
    for (std::size_t i = 0; i <= model.size(); ++i) {
        if (i < model.size() && model[i] != '/') continue;
        const std::string_view segment = model.substr(segment_start, i - segment_start);
        // "." and ".." would walk the path instead of naming a model.
        if (segment == "." || segment == "..") {
            for (std::size_t n = 0; n < segment.size(); ++n) out += "%2E";
        } else {
            for (char ch : segment) {
                // Unsigned, so that a byte above 0x7F prints as two hex digits and not as a
                // negative number: "é" in UTF-8 gives %C3%A9.
                const auto c = static_cast<unsigned char>(ch);
                // A "%" is encoded as well, so an id is taken literally and "%2F" turns into
                // "%252F".
                const bool encode = c <= 0x20 || c >= 0x7F || ch == '\\' || ch == '?' || ch == '#' || ch == '%';
                if (encode) out += fmt::format("%{:02X}", c);
                else out += ch;
            }
        }
        if (i < model.size()) out += '/';
        segment_start = i + 1;
    }
    return out;
}

// The method goes in unencoded because it may bring a query, as chat_stream's does; the model is
// encoded so that it cannot start one.
ProviderCall GeminiClient::generate_call(const ChatRequest& request, std::string_view method) const {
    ProviderCall call;
    call.post = true;
    call.url = fmt::format("{}/models/{}:{}", base_url(), gemini_model_path(request.model), method);
    call.headers.push_back({"Content-Type", "application/json"});
    if (!api_key().empty()) call.headers.push_back({"x-goog-api-key", api_key(), true});
    call.body = build_gemini_payload(request);
    return call;
}

// The coroutine owns the body and the reader, so both live until run is done. The sender moves
// into the reader and goes away with it, which is how the consumer learns of the end.
boost::asio::awaitable<void> gemini_stream_task(std::unique_ptr<BodySource> body, AiStreamSender sender,
                                                std::vector<std::string> secrets) {
    GeminiReader reader(std::move(sender), std::move(secrets));
    co_await reader.run(*body);
}

boost::asio::awaitable<ProviderResult<ChatReply>> GeminiClient::chat(ChatRequest request) const {
    // This is a plain function returning an awaitable, so request may be gone before the answer
    // arrives; the lambda keeps its own copy of the model id.
    return fetch_and_read(http(), generate_call(request, "generateContent"),
                          [model = request.model](std::string_view body) { return generate_reply(body, model); });
}

boost::asio::awaitable<ProviderResult<AiStreamReceiver>> GeminiClient::chat_stream(ChatRequest request) const {
    // The query alt=sse asks for the "data:" lines that GeminiReader expects; without it Gemini
    // streams a JSON array, which on_line could not read line by line.
    return open_provider_stream(http(), generate_call(request, "streamGenerateContent?alt=sse"), gemini_stream_task);
}

boost::asio::awaitable<ProviderResult<std::vector<std::string>>> GeminiClient::list_models() const {
    ProviderCall call;
    call.url = base_url() + "/models?pageSize=1000";
    if (!api_key().empty()) call.headers.push_back({"x-goog-api-key", api_key(), true});
    return fetch_and_read(http(), std::move(call), generating_model_ids);
}

}  // namespace corvane_client::ai::providers
