// The request bodies of the five providers, written exactly.
#include <gtest/gtest.h>

#include "ai/providers/anthropic.hpp"
#include "ai/providers/gemini.hpp"
#include "ai/providers/ollama.hpp"
#include "ai/providers/openai.hpp"
#include "ai/providers/openrouter.hpp"

namespace {

using namespace corvane_client::ai::providers;

ChatRequest request(std::string model, std::optional<std::uint32_t> max_tokens, std::optional<float> temperature,
                    std::vector<ChatMessage> messages = {{ChatRole::System, "Be brief."}, {ChatRole::User, "Hi"}}) {
    ChatRequest r;
    r.model = std::move(model);
    r.messages = std::move(messages);
    r.max_tokens = max_tokens;
    r.temperature = temperature;
    return r;
}

constexpr const char* kMessages = R"([{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}])";

std::string with_messages(std::string templ) {
    const auto at = templ.find("MSGS");
    return templ.replace(at, 4, kMessages);
}

TEST(OpenAiPayload, KindsDifferInTokenKeyTemperatureAndStreamOptions) {
    struct Case {
        ChatRequest req;
        bool is_openai;
        bool stream;
        std::string body;
    };
    const Case cases[] = {
        {request("gpt-4.1-mini", 8192, 0.7f), true, true,
         with_messages(R"({"model":"gpt-4.1-mini","messages":MSGS,"max_completion_tokens":8192,"temperature":0.7,)"
                       R"("stream_options":{"include_usage":true},"stream":true})")},
        {request("o3-mini", 100, 0.7f), true, false,
         with_messages(R"({"model":"o3-mini","messages":MSGS,"max_completion_tokens":100,"stream":false})")},
        {request("GPT-5", std::nullopt, 1.0f), true, false,
         with_messages(R"({"model":"GPT-5","messages":MSGS,"stream":false})")},
        {request("o3-mini", 100, 0.7f), false, true,
         with_messages(R"({"model":"o3-mini","messages":MSGS,"max_tokens":100,"temperature":0.7,"stream":true})")},
        {request("local", std::nullopt, std::nullopt), false, false,
         with_messages(R"({"model":"local","messages":MSGS,"stream":false})")},
    };
    for (const auto& c : cases) EXPECT_EQ(build_openai_payload(c.req, c.is_openai, c.stream), c.body);
}

TEST(OpenRouterPayload, TemperatureRuleLooksAtTheModelTail) {
    struct Case {
        const char* model;
        bool temperature;
    };
    const Case cases[] = {
        {"openai/gpt-6.1-sol", false},        {"openai/o3-mini", false},
        {"OpenAI/O3-Mini", false},            {"anthropic/claude-3-5-sonnet", true},
        {"anthropic/claude-sonnet-4-5", true}, {"anthropic/claude-opus-4-7", false},
        {"anthropic/claude-sonnet-5-5", false}, {"anthropic/claude-3.5-sonnet", false},
        {"Anthropic/Claude-3-5-Sonnet", true}, {"meta-llama/llama-3.1-70b", true},
        {"plain-model", true},                {"vendor/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openrouter_sends_temperature(c.model), c.temperature) << c.model;
        const auto body = build_openrouter_payload(request(c.model, 50, 0.5f), false);
        EXPECT_EQ(body.find("\"temperature\":0.5") != std::string::npos, c.temperature) << body;
        EXPECT_NE(body.find("\"max_tokens\":50"), std::string::npos) << body;
    }
    EXPECT_EQ(build_openrouter_payload(request("m", std::nullopt, std::nullopt), true),
              with_messages(R"({"model":"m","messages":MSGS,"stream_options":{"include_usage":true},"stream":true})"));
    EXPECT_EQ(build_openrouter_payload(request("m", std::nullopt, std::nullopt), false),
              with_messages(R"({"model":"m","messages":MSGS,"stream":false})"));
}

TEST(OllamaPayload, OptionsHoldTemperatureAndTokenLimit) {
    EXPECT_EQ(build_ollama_payload(request("qwen3.5:9b", std::nullopt, std::nullopt), true),
              with_messages(R"({"model":"qwen3.5:9b","messages":MSGS,"stream":true,"options":{}})"));
    // No model-family rule: a reasoning model keeps its temperature.
    EXPECT_EQ(build_ollama_payload(request("o3", 256, 0.2f), false),
              with_messages(R"({"model":"o3","messages":MSGS,"stream":false,)"
                            R"("options":{"temperature":0.2,"num_predict":256}})"));
}

TEST(AnthropicPayload, SystemTextsGatheredAndTokenLimitAlwaysSent) {
    const std::vector<ChatMessage> turns = {{ChatRole::System, "One."},
                                            {ChatRole::User, "Hi"},
                                            {ChatRole::System, "Two."},
                                            {ChatRole::Assistant, "Hello"},
                                            {ChatRole::User, ""}};
    EXPECT_EQ(build_anthropic_payload(request("claude-sonnet-4-5", 0, 0.7f, turns), true),
              R"({"model":"claude-sonnet-4-5","messages":[{"role":"user","content":"Hi"},)"
              R"({"role":"assistant","content":"Hello"},{"role":"user","content":""}],"max_tokens":1,)"
              R"("temperature":0.7,"system":"One.\n\nTwo.","stream":true})");
    EXPECT_EQ(build_anthropic_payload(request("claude-opus-4-7", std::nullopt, 0.7f, {{ChatRole::User, "Hi"}}), false),
              R"({"model":"claude-opus-4-7","messages":[{"role":"user","content":"Hi"}],"max_tokens":8192,)"
              R"("stream":false})");
    // Only system messages: no turns at all, and an empty system text still counts.
    EXPECT_EQ(build_anthropic_payload(request("claude-3-haiku", 10, std::nullopt, {{ChatRole::System, ""}}), false),
              R"({"model":"claude-3-haiku","messages":[],"max_tokens":10,"system":"","stream":false})");
}

TEST(GeminiPayload, RolesSystemInstructionAndGenerationConfig) {
    const std::vector<ChatMessage> turns = {{ChatRole::System, "One."},
                                            {ChatRole::User, "Hi"},
                                            {ChatRole::Assistant, "Hello"},
                                            {ChatRole::System, "Two."}};
    EXPECT_EQ(build_gemini_payload(request("gemini-2.5-flash", 100, 0.7f, turns)),
              R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]},{"role":"model","parts":[{"text":"Hello"}]}],)"
              R"("systemInstruction":{"parts":[{"text":"One.\n\nTwo."}]},)"
              R"("generationConfig":{"maxOutputTokens":100,"temperature":0.7}})");
    EXPECT_EQ(build_gemini_payload(request("g", std::nullopt, std::nullopt, {{ChatRole::System, "S"}})),
              R"({"contents":[],"systemInstruction":{"parts":[{"text":"S"}]},"generationConfig":{}})");
}

TEST(GeminiModelPath, KeepsModelIdsWithTheirSlashesAndEncodesWhatWouldChangeTheUrl) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"gemini-2.5-flash-001", "gemini-2.5-flash-001"},
        {"tunedModels/mine", "tunedModels/mine"},
        {"a.b/c:d", "a.b/c:d"},
        {"x?y=1#z", "x%3Fy=1%23z"},
        {"a b\\%", "a%20b%5C%25"},
        {"../files/./x/..", "%2E%2E/files/%2E/x/%2E%2E"},
        {"..x/.y", "..x/.y"},
    };
    for (const auto& [model, path] : cases) EXPECT_EQ(gemini_model_path(model), path) << model;
}

}  // namespace
