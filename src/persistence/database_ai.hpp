// Configured chat providers of the AI assistant (`ai_provider_configs`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

enum class AiProviderKind { OpenAI, Anthropic, Gemini, OpenRouter, Ollama, Custom };

// "OpenAI", "Anthropic", "Google Gemini", "OpenRouter", "Ollama", "Custom":
// the display text, also the text stored in the `provider` column.
std::string_view ai_provider_kind_label(AiProviderKind kind);
// The stored text read back, exactly and case-sensitively ("OpenAi" and
// "Gemini" are accepted too); any other text gives Custom.
AiProviderKind parse_ai_provider_kind(std::string_view stored);

struct AiProviderConfig {
    std::optional<std::int32_t> id;  // none until stored
    AiProviderKind provider = AiProviderKind::OpenAI;
    std::string name;
    std::string base_url;
    std::string model;
    std::uint32_t max_tokens = 4096;
    float temperature = 0.7f;
    bool is_default = false;
    bool operator==(const AiProviderConfig&) const = default;
};

// Columns (id, provider, name, base_url, model, max_tokens, temperature,
// is_default) in that order.
AiProviderConfig map_ai_provider_row(RowReader& row);
// The default configuration first, then by name.
AppResult<std::vector<AiProviderConfig>> list_ai_provider_configs(const Database& db);
// The list at start: all or nothing, any failure gives the empty list.
std::vector<AiProviderConfig> load_ai_provider_configs(const Database& db);

// Stores a configuration: inserted (with created_at and updated_at) when it
// has no id yet, which then becomes its id; updated otherwise. Timestamps
// are the current UTC time in RFC 3339.
AppResult<void> save_ai_provider_config(const Database& db, AiProviderConfig& config);
AppResult<void> delete_ai_provider_config(const Database& db, std::int32_t id);
// Makes `id` the one default; an id without a row leaves no default.
AppResult<void> set_default_ai_provider_config(const Database& db, std::int32_t id);

}  // namespace corvane_client::persistence

template <>
struct fmt::formatter<corvane_client::persistence::AiProviderKind> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(corvane_client::persistence::AiProviderKind k, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(corvane_client::persistence::ai_provider_kind_label(k), ctx);
    }
};
