// The chat request of a question: the system prompt (who the assistant is,
// what it can do, how it answers, the user's standing instructions and the
// attached context of the active tab), a bounded slice of the conversation
// and the question. Everything sent is scrubbed of the context's secret
// values; the conversation keeps what the user typed.
//
// Also the quick actions of the chat panel and the prefill of the composer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/assistant_state.hpp"
#include "ai/provider_config.hpp"
#include "ai/providers/records.hpp"

namespace corvane_client::ai {

inline constexpr std::size_t kMaxHistoryEntries = 24;
inline constexpr std::size_t kHistoryByteBudget = 80000;

// The lines of the system prompt before any instructions.
std::vector<std::string> system_prompt_lines();
// The prompt lines joined with "\n", with the trimmed instructions under
// "USER INSTRUCTIONS:" when they are not blank.
std::string build_system_prompt(std::string_view chat_instructions);

// The history a new question is sent with: complete entries (not streaming,
// not interrupted, not empty), the newest 24 at most, within the byte
// budget (at least one stays), starting with a question when there is one.
std::vector<providers::ChatMessage> chat_history(std::span<const AiChatEntry> conversation);

// The streamed request of `question` (trimmed) to `provider`.
providers::ChatRequest build_chat_request(const AiProviderConfig& provider, std::span<const AiChatEntry> conversation,
                                          std::string_view chat_instructions,
                                          const std::optional<AiContextSnapshot>& context, std::string_view question);

// SendMessage: appends the question and the answer being received and asks
// for the stream (see the chat turn in ui/handlers/ai/assistant_handler.hpp).
// The provider's key is read off the main thread by the task.
AiEffects send_chat_message(AiAssistantState& state, const AiHandlerEnv& env);
// The task: the client made (open_provider_client), then the stream
// asked for; a client that cannot be made ends in ChatNotStarted.
boost::asio::awaitable<AiJobResult> start_chat_stream_with_key(std::uint64_t generation, providers::ChatRequest request,
                                                              ProviderClientSource source);
// ChatNotStarted: the question and its empty answer leave the
// conversation, the question goes back into an empty composer and the
// error shows above it.
void chat_not_started(AiAssistantState& state, std::string error);

// The composer gets the prompt, cursor at its end, unless it already holds
// a started question. True when it changed.
bool prefill_chat_composer(AiAssistantState& state, std::string_view prompt);

// A quick action: prefills the composer (Explain and Debug attach the tab's
// context first when the tab has a response), or opens the mock-data page.
AiEffects run_quick_action(AiAssistantState& state, const AiHandlerEnv& env, QuickActionKind kind);

// The request tab's "Explain with AI": the chat page (the settings page
// closed with its form reset, the mock-data page left), the tab's context
// attached with its bodies and captured, and the composer prefilled with
// the explain prompt. The window makes the tab the active one before and
// shows the assistant panel.
AiEffects explain_tab_with_ai(AiAssistantState& state, const AiHandlerEnv& env);

// Captures the context of the active tab into `ai_context` (none while it
// is not attached).
void build_ai_tab_context(AiAssistantState& state, const AiHandlerEnv& env);

}  // namespace corvane_client::ai
