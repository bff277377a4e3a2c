// The assistant's background work: the start of a streamed answer, the
// provider form's model list and connection test, and mock-data
// generation. Each task is a coroutine that owns copies of what it needs
// and ends in one result record; the `start_*` operations check the state,
// change it and hand the task to the window as an effect::Run.
//
// Also the reading of a running answer stream for the window's stream
// subscription: each event becomes one assistant message.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "ai/assistant_state.hpp"
#include "ai/provider_config.hpp"
#include "ai/providers/provider.hpp"

namespace corvane_client::ai {

inline constexpr std::chrono::seconds kModelFetchLimit{20};
inline constexpr std::chrono::seconds kConnectionTestLimit{45};
inline constexpr std::chrono::seconds kStreamSilenceLimit{300};
inline constexpr std::uint32_t kConnectionTestMaxTokens = 256;

// The error text with a hint at what to check, chosen by the words it
// contains (ASCII case ignored): key, permissions, URL and model, network,
// rate limits, or a general hint.
std::string describe_provider_error(std::string_view text);

// ---- tasks ----------------------------------------------------------------------

// Asks the client for a streamed answer: a started stream (its receiver in
// a new holder) or a StreamError with the error's display text, both with
// the generation.
boost::asio::awaitable<AiJobResult> start_ai_chat_stream_task(std::uint64_t generation, providers::ChatRequest request,
                                                              providers::SharedProviderClient client);

// The model list of the form's endpoint within `limit`. `http` must outlive
// the task (the application owns it).
boost::asio::awaitable<msg::ModelsFetched> fetch_models_task(std::uint64_t generation, AiProviderConfig config,
                                                             std::optional<std::string> key,
                                                             providers::AiHttpClientSource& http,
                                                             std::chrono::milliseconds limit = kModelFetchLimit);

// The one-question request of the connection test.
providers::ChatRequest connection_test_request(const AiProviderConfig& config);
// Any answer within `limit` passes.
boost::asio::awaitable<msg::ConnectionTested> test_provider_connection_task(
    std::uint64_t generation, AiProviderConfig config, std::optional<std::string> key,
    providers::AiHttpClientSource& http, std::chrono::milliseconds limit = kConnectionTestLimit);

// Asks for the data and checks it (see check_generated_mock_data).
boost::asio::awaitable<msg::MockDataGenerated> generate_test_data_task(MockDataFormat format,
                                                                       providers::ChatRequest request,
                                                                       providers::SharedProviderClient client);

// The same with the client made first, its key read off the main thread
// (open_provider_client); a client that cannot be made ends the task with
// its error.
boost::asio::awaitable<msg::MockDataGenerated> generate_test_data_with_key(MockDataFormat format,
                                                                           providers::ChatRequest request,
                                                                           ProviderClientSource source);

// ---- starting them --------------------------------------------------------------

// FetchModels: nothing while a form task runs; form errors as notifications.
AiEffects start_model_fetch(AiAssistantState& state, const AiHandlerEnv& env);
// TestConnection: nothing while a form task runs; form errors in the status line.
AiEffects start_connection_test(AiAssistantState& state, const AiHandlerEnv& env);
// GenerateMockData: nothing without a description or while one runs;
// errors in `mock_error`.
AiEffects start_mock_data_generation(AiAssistantState& state, const AiHandlerEnv& env);

// ---- the answer stream ----------------------------------------------------------

// Delta -> StreamText, Usage -> StreamUsage, Error -> StreamError.
AiMessage stream_event_message(const providers::AiStreamEvent& event);
// The next message of a running stream: its next event, StreamFinished at
// the end, or StreamError "Stream timed out" (logged as a warning) when
// nothing came within `limit`. After a StreamError or StreamFinished the
// caller drops the receiver.
boost::asio::awaitable<AiMessage> next_ai_stream_message(providers::AiStreamReceiver& receiver,
                                                         std::chrono::milliseconds limit = kStreamSilenceLimit);

}  // namespace corvane_client::ai
