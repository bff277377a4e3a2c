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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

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
// Where the key of the form's operation comes from, as far as the form
// tells without the credential store: the typed key, else the saved
// provider being edited when its kind is unchanged (its stored key), else
// none; `form_kind` decides whether none will do.
struct FormKeySource {
    std::optional<std::string> typed;
    std::optional<AiProviderConfig> stored_of;
    AiProviderKind form_kind = AiProviderKind::OpenAI;
};
// The source of the form's key, or "Enter a single-line API key without
// spaces." for a typed key that is not one.
Result<FormKeySource, std::string> form_key_source(const AiAssistantState& state);
// The key itself: the typed one, else the stored one, else none for Ollama
// and Custom; an error for a hosted kind without one. `store` is read
// only for a stored key (none then fails as a read failure does).
Result<std::optional<std::string>, std::string> resolve_form_key(const FormKeySource& source,
                                                                services::SecretStore* store);

// The selected provider when it is usable as configured, or the error to
// show; needs no credential store.
Result<AiProviderConfig, std::string> selected_provider_config(const AiAssistantState& state);
// A client for a usable provider with its stored key, or the error to show.
Result<providers::SharedProviderClient, std::string> provider_client_for(const AiProviderConfig& config,
                                                                         services::SecretStore& store,
                                                                         providers::AiHttpClientSource& http);

// What a background task needs to make the client of a provider: the key
// is read there, off the main thread. `http` outlives the task (the
// application owns it).
struct ProviderClientSource {
    AiProviderConfig config;
    std::shared_ptr<services::SecretStore> secrets;
    BlockingPool* pool = nullptr;
    providers::AiHttpClientSource* http = nullptr;
};
// The selected provider's source, or the error to show.
Result<ProviderClientSource, std::string> selected_provider_source(const AiAssistantState& state,
                                                                  const AiHandlerEnv& env);
// The client, made off the main thread (provider_client_for).
boost::asio::awaitable<Result<providers::SharedProviderClient, std::string>> open_provider_client(
    ProviderClientSource source);
// The form's key, read off the main thread when it is a stored one.
boost::asio::awaitable<Result<std::optional<std::string>, std::string>> read_form_key(
    FormKeySource source, std::shared_ptr<services::SecretStore> secrets, BlockingPool* pool);

// StoredKeyChecked for `config`: whether it has a non-blank stored key,
// read off the main thread.
boost::asio::awaitable<AiJobResult> stored_key_job(AiProviderConfig config, bool report,
                                                   std::shared_ptr<services::SecretStore> secrets, BlockingPool* pool);

// ---- saved providers --------------------------------------------------------

// SaveProvider: validates the form and hands a job the storing of the
// configuration and its key (the key entry is restored when the database
// cannot commit); nothing while a save or removal runs. ProviderSaved, its
// end, updates the list and resets the form (provider_saved); both report
// through notifications.
AiEffects save_provider(AiAssistantState& state, const AiHandlerEnv& env);
AiEffects provider_saved(AiAssistantState& state, msg::ProviderSaved saved);
// RemoveProvider(id), confirmed beforehand with AskRemoveProvider(id): a
// job removes the row and the keys no provider uses any more; its end,
// ProviderRemoved, takes the provider off the list (provider_removed).
AiEffects delete_provider(AiAssistantState& state, const AiHandlerEnv& env, std::int32_t id);
AiEffects provider_removed(AiAssistantState& state, msg::ProviderRemoved removed);
// SetDefaultProvider(index).
AiEffects set_default_provider(AiAssistantState& state, const AiHandlerEnv& env, std::size_t index);
// Deletes the key entries of an updated or removed configuration that no
// provider of `providers` uses any more; the warning to show, if any.
std::optional<std::string> remove_stale_keys(const std::vector<AiProviderConfig>& providers,
                                             services::SecretStore& store, const AiProviderConfig& old);

}  // namespace corvane_client::ai
