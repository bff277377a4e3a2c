/*
 * Turns a saved provider configuration into a ready client. The key, the trimmed base URL and the
 * shared HTTP client are prepared once, then moved into the one client that the provider kind
 * selects. OpenAI and Custom use the same class and differ only in its flag.
 */
#include "ai/providers/provider.hpp"

#include "ai/providers/anthropic.hpp"
#include "ai/providers/gemini.hpp"
#include "ai/providers/ollama.hpp"
#include "ai/providers/openai.hpp"
#include "ai/providers/openrouter.hpp"

namespace corvane_client::ai::providers {

using persistence::AiProviderKind;

void add_bearer_header(std::vector<ProviderHeader>& headers, const std::string& api_key) {
    if (!api_key.empty()) headers.push_back({"Authorization", "Bearer " + api_key, true});
}

// "host/v1//" becomes "host/v1"; a text of slashes alone becomes empty.
std::string trim_base_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

SharedProviderClient make_provider_client(const persistence::AiProviderConfig& config,
                                          std::optional<std::string> api_key, AiHttpClientSource& http) {
    // A missing key becomes the empty string, for which add_bearer_header adds no header.
    std::string key = api_key ? std::move(*api_key) : std::string();
    std::string base = trim_base_url(config.base_url);
    auto client = http.get();
    // There is no default label, so a compiler can warn about a kind that has no case.
    switch (config.provider) {
        case AiProviderKind::OpenAI:
            return std::make_shared<OpenAiClient>(std::move(key), std::move(base), std::move(client), true);
        case AiProviderKind::Custom:
            return std::make_shared<OpenAiClient>(std::move(key), std::move(base), std::move(client), false);
        case AiProviderKind::Anthropic:
            return std::make_shared<AnthropicClient>(std::move(key), std::move(base), std::move(client));
        case AiProviderKind::Gemini:
            return std::make_shared<GeminiClient>(std::move(key), std::move(base), std::move(client));
        case AiProviderKind::OpenRouter:
            return std::make_shared<OpenRouterClient>(std::move(key), std::move(base), std::move(client));
        case AiProviderKind::Ollama:
            return std::make_shared<OllamaClient>(std::move(key), std::move(base), std::move(client));
    }
    // Reached only by a value without a case above, such as a number cast to the enum. It is
    // treated like Custom, so the caller still gets a client and not null.
    return std::make_shared<OpenAiClient>(std::move(key), std::move(base), std::move(client), false);
}

}  // namespace corvane_client::ai::providers
