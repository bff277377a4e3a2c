// The assistant's handler: every message of the assistant panel changes
// `AiAssistantState` here, on the main thread, and gives the effects the
// window is to carry out.
//
// The chat turn: SendMessage appends the question and an empty streaming
// answer, moves the stream generation on and asks for the stream start
// task. The started stream is attached to the slot (`handle_ai_stream_started`);
// its events come back through `handle_ai_stream_message` with the
// generation they were started with, and an event of an older generation
// is dropped there, so a stopped, failed or replaced stream can never write
// into the conversation. A turn ends normally (StreamFinished), stopped
// (StopGeneration) or failed (StreamError, or an answer without text).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/assistant_state.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::ai {

// The assistant's state, messages and effects (ai/assistant_state.hpp).
using corvane_client::ai::AiAssistantState;
using corvane_client::ai::AiChatEntry;
using corvane_client::ai::AiEffects;
using corvane_client::ai::AiHandlerEnv;
using corvane_client::ai::AiJobResult;
using corvane_client::ai::AiMessage;
using corvane_client::ai::AiProviderKind;
using corvane_client::ai::AiStreamStarted;

// One assistant message (message 50 of the window).
AiEffects handle_ai_message(AiAssistantState& state, const AiHandlerEnv& env, AiMessage message);

// A message of the answer stream (message 52): dropped unless `generation`
// is the slot's; a StreamFinished or StreamError ends the stream first.
AiEffects handle_ai_stream_message(AiAssistantState& state, const AiHandlerEnv& env, std::uint64_t generation,
                                   AiMessage message);

// A started stream (message 51): kept when it is of the current generation.
void handle_ai_stream_started(AiAssistantState& state, AiStreamStarted started);

// Whatever a job ended with, handed to the matching entry above.
AiEffects handle_ai_job_result(AiAssistantState& state, const AiHandlerEnv& env, AiJobResult result);

// Ends the running turn: an empty streaming answer is removed, else the
// last entry stops streaming and is marked `interrupted`; an interrupted
// turn marks its question too.
void finish_assistant_turn(AiAssistantState& state, bool interrupted);
// Ends the running turn as failed with `error` shown above the composer;
// the question goes back into an empty composer (true when it did).
bool fail_chat_turn(AiAssistantState& state, std::string error);
// Appends streamed text to the answer being received, if there is one.
void append_assistant_delta(std::vector<AiChatEntry>& conversation, std::string_view text);

// The model the form keeps after a model list of `kind` arrived.
std::string model_after_fetch(AiProviderKind kind, const std::string& current, std::span<const std::string> fetched);

}  // namespace corvane_client::ui::handlers::ai
