// Provider configuration: the kinds' presets, the provider form's reset and
// validation, API keys in the credential store, the client for a chat, and
// saving, removing and choosing the default provider.
//
// API keys live only in the credential store given to these operations
// (category "ai", field "api_key", account key "provider-{id}-{kind}";
// older data used "{kind}_{name}", which is still read and removed once it
// is no longer needed). They are never written to the database, logged or
// shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/assistant_state.hpp"
#include "ai/providers/provider.hpp"
#include "common/result.hpp"

namespace corvane_client::ai {

struct ProviderPreset {
    std::string_view label;
    std::string_view base_url;
    std::string_view default_model;
    bool hosted = false;  // keeps the preset's host and needs a key
    std::span<const std::string_view> suggested_models;
};

// The preset of a kind.
const ProviderPreset& provider_preset(AiProviderKind kind);
// The kind's suggested models, in preference order.
std::vector<std::string> suggested_models(AiProviderKind kind);
// The six kinds in their order.
std::span<const AiProviderKind> provider_kinds();

inline constexpr std::string_view kDefaultFormMaxTokens = "8192";
inline constexpr std::string_view kDefaultFormTemperature = "0.7";
inline constexpr std::uint32_t kMaxProviderTokens = 200000;

// ---- checks (pure) ----------------------------------------------------------

// The trimmed text without any white space or control character; none when
// empty or when it has one.
std::optional<std::string> single_line_api_key(std::string_view text);
// "localhost", "127.0.0.1" or "[::1]", as the URL parser writes hosts.
bool is_loopback_host(std::string_view host);
// An absolute URL without user name, password, query or fragment (not even
// empty ones), over https, or over http to a loopback host.
bool is_allowed_base_url(std::string_view text);
// For a hosted kind: the URL's host is the preset's. Always true for
// Ollama and Custom.
bool matches_preset_host(AiProviderKind kind, std::string_view text);
// The trimmed text as max tokens (an optional "+", digits only) in
// 1..200,000.
std::optional<std::uint32_t> parse_max_tokens(std::string_view text);
// The trimmed text as a temperature in 0..2 (not-a-number refused).
std::optional<float> parse_temperature(std::string_view text);
// The shortest decimal form that reads back as the same float ("0.7", "1").
std::string shortest_float_text(float value);

// ---- the form ---------------------------------------------------------------

// Resets the form to a new provider of `form_kind`.
void apply_provider_preset(AiAssistantState& state);
// Stops the running model-list or connection-test task and moves the form
// generation on, so that a late result is dropped.
void cancel_form_task(AiAssistantState& state);
// The endpoint part of the form (no limits), or the error to show.
Result<AiProviderConfig, std::string> form_endpoint_config(const AiAssistantState& state);
// The whole form, or the first error to show.
Result<AiProviderConfig, std::string> validated_provider_form(const AiAssistantState& state);

// ---- keys -------------------------------------------------------------------

// The stored key of a saved configuration (under its id, else under the
// older account); none when there is none or it is blank. A read failure
// gives "Could not read the API key for {name} from the system keychain.".
Result<std::optional<std::string>, std::string> load_provider_api_key(const AiProviderConfig& config,
                                                                     services::SecretStore& store);
// The key the form's operation uses: the typed one, else the stored key of
// the provider being edited when its kind is unchanged; none for Ollama
// and Custom; an error for a hosted kind without one.
Result<std::optional<std::string>, std::string> resolve_form_api_key(const AiAssistantState& state,
                                                                    services::SecretStore& store);

// The selected provider and a client for it, or the error to show.
struct ActiveProvider {
    AiProviderConfig config;
    providers::SharedProviderClient client;
};
Result<ActiveProvider, std::string> active_provider_client(const AiAssistantState& state,
                                                           services::SecretStore& store,
                                                           providers::AiHttpClientSource& http);

// ---- saved providers --------------------------------------------------------

// SaveProvider: validates the form, stores the configuration and its key
// (the key entry is restored when the database cannot commit) and resets
// the form; reports through notifications.
AiEffects save_provider(AiAssistantState& state, const AiHandlerEnv& env);
// RemoveProvider(id), confirmed beforehand with AskRemoveProvider(id).
AiEffects delete_provider(AiAssistantState& state, const AiHandlerEnv& env, std::int32_t id);
// SetDefaultProvider(index).
AiEffects set_default_provider(AiAssistantState& state, const AiHandlerEnv& env, std::size_t index);
// Deletes the key entries of an updated or removed configuration that no
// provider of `providers` uses any more.
AiEffects remove_stale_provider_keys(const AiAssistantState& state, services::SecretStore& store,
                                     const AiProviderConfig& old);

}  // namespace corvane_client::ai
