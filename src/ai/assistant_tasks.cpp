/*
 * Runs the assistant's slow work as coroutines and decides whether a run may begin. The `start_*`
 * functions check the state, mark it busy and return an effect::Run whose job copies what the
 * coroutine needs. For the form's two jobs, that coroutine reads the key first and then calls the
 * provider, under a time limit. Failures come back as values inside the result message, and form
 * results carry the generation captured at the start. The end of the file turns a running stream
 * into messages, one per call.
 */
#include "ai/assistant_tasks.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "ai/provider_config.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::ai {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ai::assistant_tasks";

namespace asio = boost::asio;

// The operation's result, or none when `limit` passed first (the
// operation is then cancelled, which abandons its request).
template <class T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> operation, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    // The timer starts before the operation is awaited, so `limit` covers the operation's whole
    // run.
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The variant follows the operand order, index 0 for the operation and 1 for the timer. The
    // `||` resumes only after the cancelled side has finished too, so the operation no longer uses
    // the caller's locals when this returns.
    auto first = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
    if (first.index() == 0) co_return std::optional<T>(std::move(std::get<0>(first)));
    co_return std::nullopt;
}

effect::Notify error_notice(std::string text) { return effect::Notify{NoticeKind::Error, std::move(text)}; }

// A task's message as a job result. The jobs below are plain lambdas that
// call the task coroutines with copies of their inputs, so no coroutine
// frame refers to a lambda's captures.
template <class M>
asio::awaitable<AiJobResult> as_job_result(asio::awaitable<M> task) {
    // Wrapped in two steps: the concrete message becomes an AiMessage, and that becomes the job
    // result, so jobs with different message types share one return type.
    auto message = co_await std::move(task);
    co_return AiJobResult(AiMessage(std::move(message)));
}

}  // namespace

// Rows are tried from top to bottom and the first word found decides. "HTTP 404: connect failed"
// gets the Base URL path hint, because the "404" row stands before the "connect" row. Reordering
// the rows changes the hint for texts that match several.
std::string describe_provider_error(std::string_view text) {
    struct Hint {
        // Each row has three slots whether it needs them or not. The loop skips empty ones,
        // because `find` reports an empty word as present in any text.
        std::array<std::string_view, 3> words;
        std::string_view hint;
    };
    static constexpr std::array<Hint, 5> kHints = {{
        {{"401", "unauthorized", "invalid api key"}, "Check the API key and confirm it belongs to this provider."},
        {{"403", "forbidden", ""}, "Check key permissions, billing, and model access."},
        {{"404", "not found", ""}, "Check the Base URL path and model ID; some providers require /v1."},
        {{"connect", "dns", "request failed"}, "Check the Base URL, network connection, proxy, and TLS certificate."},
        {{"429", "rate limit", ""}, "Wait briefly, then check provider quota and rate limits."},
    }};
    // The lower-case copy serves only the search, so the table's words must be lower case. The
    // returned text keeps the provider's own spelling.
    const std::string lower = text::ascii_lower(text);
    for (const auto& h : kHints)
        for (auto word : h.words)
            if (!word.empty() && lower.find(word) != std::string::npos) return fmt::format("{}. {}", text, h.hint);
    return fmt::format("{}. Check Base URL, API key, model ID, and provider availability.", text);
}

// ---- tasks ----------------------------------------------------------------------

asio::awaitable<AiJobResult> start_ai_chat_stream_task(std::uint64_t generation, providers::ChatRequest request,
                                                       providers::SharedProviderClient client) {
    // Set here whatever the caller chose, since the code below expects a stream and not a finished
    // answer.
    request.stream = true;
    auto started = co_await client->chat_stream(std::move(request));
    if (!started) {
        AiStreamMessage failed{generation, msg::StreamError{started.error().display()}};
        co_return AiJobResult(std::move(failed));
    }
    // The stream moves into a shared holder, so it outlives this coroutine's frame and can be read
    // after the task has ended.
    AiStreamStarted attached{generation, std::make_shared<AiStreamHolder>(std::move(*started))};
    co_return AiJobResult(std::move(attached));
}

asio::awaitable<msg::ModelsFetched> fetch_models_task(std::uint64_t generation, AiProviderConfig config,
                                                      std::optional<std::string> key,
                                                      providers::AiHttpClientSource& http,
                                                      std::chrono::milliseconds limit) {
    auto client = providers::make_provider_client(config, std::move(key), http);
    // The result has two layers: the outer optional is empty on a timeout, and the inner result
    // holds either the list or the provider's error. The outer layer must be tested first, since
    // `*listed` is not valid without it.
    auto listed = co_await within(client->list_models(), limit);
    if (!listed) {
        msg::ModelsFetched late{generation, unexpected(std::string("Fetching models timed out after 20 seconds"))};
        co_return late;
    }
    if (!*listed) {
        msg::ModelsFetched failed{generation, unexpected(listed->error().display())};
        co_return failed;
    }
    // The first `*` opens the optional and the second the result, both already checked above.
    msg::ModelsFetched fetched{generation, std::move(**listed)};
    co_return fetched;
}

providers::ChatRequest connection_test_request(const AiProviderConfig& config) {
    providers::ChatRequest request;
    request.model = config.model;
    request.messages = {{ChatRole::User, "Reply with OK."}};
    // The smaller value wins: a configured 4096 is cut to 256, while a configured 100 stays 100.
    // The test thus never asks for more than the user allowed.
    request.max_tokens = std::min(config.max_tokens, kConnectionTestMaxTokens);
    request.temperature = config.temperature;
    request.stream = false;
    return request;
}

asio::awaitable<msg::ConnectionTested> test_provider_connection_task(std::uint64_t generation, AiProviderConfig config,
                                                                     std::optional<std::string> key,
                                                                     providers::AiHttpClientSource& http,
                                                                     std::chrono::milliseconds limit) {
    auto client = providers::make_provider_client(config, std::move(key), http);
    // Only success or failure of the call counts. The answer's text is not compared with the "OK"
    // that was asked for.
    auto answered = co_await within(client->chat(connection_test_request(config)), limit);
    // An empty error means the test passed, so the two branches below need to write only the
    // failures.
    msg::ConnectionTested tested{generation, std::nullopt};
    if (!answered) tested.error = "The test request timed out";
    else if (!*answered) tested.error = answered->error().display();
    co_return tested;
}

asio::awaitable<msg::MockDataGenerated> generate_test_data_task(MockDataFormat format, providers::ChatRequest request,
                                                                providers::SharedProviderClient client) {
    // The check below needs the complete text in one piece, so streaming is switched off even if
    // the request asked for it.
    request.stream = false;
    auto answer = co_await client->chat(std::move(request));
    if (!answer) {
        // The error text is extended with a hint here, unlike in the model fetch and the
        // connection test, which pass on the plain display text.
        msg::MockDataGenerated failed{format, unexpected(describe_provider_error(answer.error().display()))};
        co_return failed;
    }
    // The outcome of the check is stored as it is, so a successful call alone does not decide what
    // the message reports.
    msg::MockDataGenerated generated{format, check_generated_mock_data(format, answer->text)};
    co_return generated;
}

// ---- starting them --------------------------------------------------------------

namespace {

// The form's key, read off the main thread; its failure ends the task in
// FormKeyUnavailable, else `task` runs with the key.
template <class Task>
asio::awaitable<AiJobResult> with_form_key(std::uint64_t generation, FormKeySource source,
                                           std::shared_ptr<services::SecretStore> secrets, BlockingPool* pool,
                                           Task task) {
    // The provider task is not created until the key has arrived, so its time limit does not
    // include the wait for the key.
    auto key = co_await read_form_key(std::move(source), std::move(secrets), pool);
    if (!key) {
        AiMessage unavailable(msg::FormKeyUnavailable{generation, std::move(key).error()});
        co_return AiJobResult(std::move(unavailable));
    }
    // `task` is a parameter and lives in this frame, so the callable and its captures stay alive
    // until the awaited coroutine has ended.
    AiJobResult result = co_await task(std::move(*key));
    co_return result;
}

// The form task's key without waiting on the store, when that decides it:
// an error for a typed key that is not one, or a hosted kind with no key
// to read.
Result<FormKeySource, std::string> checked_form_key_source(const AiAssistantState& s) {
    auto source = form_key_source(s);
    if (!source) return source;
    // With neither a typed key nor a stored one to read, no store is needed, hence the null
    // pointer. Only an error is used; a key obtained here is dropped and the source is returned
    // unchanged.
    if (!source->typed && !source->stored_of)
        if (auto key = resolve_form_key(*source, nullptr); !key) return unexpected(std::move(key).error());
    return source;
}

// The form's task (`task`, given the key) behind the read of its key, bound
// to the form's cancel switch.
effect::Run form_task_job(const AiAssistantState& s, const AiHandlerEnv& env, FormKeySource source,
                          std::function<asio::awaitable<AiJobResult>(std::optional<std::string>)> task) {
    // The callers must set `s.form_task` before this call, because the job copies the switch as it
    // is now; called earlier, it would receive the null pointer their guard has just seen. The
    // generation is also fixed here, so a later change in the state does not alter what the result
    // carries.
    AiJob job{[generation = s.form_generation, source = std::move(source), secrets = env.secrets, pool = env.pool,
               task = std::move(task)] { return with_form_key(generation, source, secrets, pool, task); },
              s.form_task};
    return effect::Run{std::move(job)};
}

}  // namespace

// The state is changed only after both checks have passed. An early return therefore leaves
// `form_task` null, and the user can correct the form and try again.
AiEffects start_model_fetch(AiAssistantState& s, const AiHandlerEnv& env) {
    if (s.form_task) return {};
    auto config = form_endpoint_config(s);
    if (!config) return {error_notice(std::move(config).error())};
    auto source = checked_form_key_source(s);
    if (!source) return {error_notice(std::move(source).error())};
    s.fetching_models = true;
    s.form_task = std::make_shared<TaskCancel>();
    // The inner lambda keeps a pointer to the HTTP source and not to `env`, so `env` may be gone
    // when the key arrives, but the source may not.
    return {form_task_job(s, env, std::move(*source),
                          [generation = s.form_generation, config = std::move(*config),
                           http = &env.http](std::optional<std::string> key) {
                              return as_job_result(fetch_models_task(generation, config, std::move(key), *http));
                          })};
}

// Shares `form_task` with the model fetch, so the two exclude each other: while one holds the
// switch, starting the other does nothing.
AiEffects start_connection_test(AiAssistantState& s, const AiHandlerEnv& env) {
    if (s.form_task) return {};
    auto config = validated_provider_form(s);
    if (!config) {
        s.form_status = FormStatus::failed(std::move(config).error());
        return {};
    }
    auto source = checked_form_key_source(s);
    if (!source) {
        s.form_status = FormStatus::failed(std::move(source).error());
        return {};
    }
    s.testing_connection = true;
    // Clears the outcome of an earlier test, which would otherwise stand beside the running one.
    s.form_status.reset();
    s.form_task = std::make_shared<TaskCancel>();
    return {form_task_job(s, env, std::move(*source),
                          [generation = s.form_generation, config = std::move(*config),
                           http = &env.http](std::optional<std::string> key) {
                              return as_job_result(test_provider_connection_task(generation, config, std::move(key), *http));
                          })};
}

asio::awaitable<msg::MockDataGenerated> generate_test_data_with_key(MockDataFormat format,
                                                                    providers::ChatRequest request,
                                                                    ProviderClientSource source) {
    // The client is opened inside the coroutine, so starting the job does not wait for the key. An
    // error here is reported without the provider hint, as no request was sent.
    auto client = co_await open_provider_client(std::move(source));
    if (!client) {
        msg::MockDataGenerated unavailable{format, unexpected(std::move(client).error())};
        co_return unavailable;
    }
    msg::MockDataGenerated generated = co_await generate_test_data_task(format, std::move(request), std::move(*client));
    co_return generated;
}

AiEffects start_mock_data_generation(AiAssistantState& s, const AiHandlerEnv& env) {
    const std::string description(text::trim(s.mock_description));
    // The description was trimmed first, so one made of spaces counts as empty. The busy flag
    // keeps a second generation from starting beside the first.
    if (description.empty() || s.mock_generating) return {};
    const auto count = parse_mock_record_count(s.mock_record_count);
    if (!count) {
        s.mock_error = "Enter a record count between 1 and 100.";
        return {};
    }
    auto source = selected_provider_source(s, env);
    if (!source) {
        s.mock_error = std::move(source).error();
        return {};
    }
    providers::ChatRequest request;
    request.model = source->config.model;
    request.messages = {{ChatRole::User, mock_data_prompt(*count, s.mock_format, description)}};
    request.max_tokens = source->config.max_tokens;
    request.temperature = source->config.temperature;
    request.stream = false;
    // Set after the last early return. Setting it sooner would leave the flag on with no job to
    // end it.
    s.mock_generating = true;
    s.mock_error.reset();
    // The lambda is not mutable, so its captures are copied into the coroutine's parameters and
    // the job object need not outlive the call. The null second member means this job has no
    // cancel switch, unlike the form's tasks.
    AiJob job{[format = s.mock_format, request = std::move(request), source = std::move(*source)] {
                  return as_job_result(generate_test_data_with_key(format, request, source));
              },
              nullptr};
    return {effect::Run{std::move(job)}};
}

// ---- the answer stream ----------------------------------------------------------

AiMessage stream_event_message(const providers::AiStreamEvent& event) {
    using providers::AiStreamEvent;
    if (const auto* d = std::get_if<AiStreamEvent::Delta>(&event.value)) return msg::StreamText{d->text};
    if (const auto* u = std::get_if<AiStreamEvent::Usage>(&event.value)) return msg::StreamUsage{u->usage};
    // Whatever is neither a delta nor usage is taken to be an error, and `std::get` throws if it
    // is not. A new event kind needs its own branch above this line.
    return msg::StreamError{std::get<AiStreamEvent::Error>(event.value).message};
}

asio::awaitable<AiMessage> next_ai_stream_message(providers::AiStreamReceiver& receiver,
                                                  std::chrono::milliseconds limit) {
    // The limit is given anew on each call, so it bounds the silence before one event and not the
    // length of the whole answer.
    auto receipt = co_await receiver.receive_for(limit);
    if (const auto* event = std::get_if<providers::AiStreamEvent>(&receipt)) co_return stream_event_message(*event);
    if (std::holds_alternative<providers::StreamEnded>(receipt)) co_return AiMessage(msg::StreamFinished{});
    // Reached when the receipt is neither an event nor the end of the stream, which leaves the
    // timeout.
    LOG_WARN("AI stream timed out after 5 minutes");
    co_return AiMessage(msg::StreamError{"Stream timed out"});
}

}  // namespace corvane_client::ai
