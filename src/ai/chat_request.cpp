/*
 * Builds the request for a chat turn and moves the assistant's state through that turn. Sending
 * turns the composer, the earlier conversation and the captured tab context into a request, then
 * appends the question and an empty streaming answer, and returns a job that opens the client and
 * starts the stream. If no client can be opened, chat_not_started takes those two entries back.
 * The explain and quick actions only prepare the composer and context; the user still has to send.
 */
#include "ai/chat_request.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "ai/assistant_tasks.hpp"
#include "ai/provider_config.hpp"
#include "common/text.hpp"
#include "common/redact.hpp"

namespace corvane_client::ai {

namespace {

using providers::ChatMessage;

// The language the program itself is written in, as the prompt names it.
constexpr std::string_view kImplementationLanguage = "C++";

// Formats the time in UTC, not local time, with two digits per part: 32707 seconds after midnight
// gives "09:05:07". A clock supplied in `env` takes precedence over the system clock.
std::string time_of_day(const AiHandlerEnv& env) {
    const auto now = env.clock ? env.clock() : std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return fmt::format("{:02}:{:02}:{:02}", utc.tm_hour, utc.tm_min, utc.tm_sec);
}

bool tab_has_response(const AiContextInput& input) { return input.tab && input.tab->response.has_value(); }

}  // namespace

// One entry per line of the prompt; the empty strings become blank lines between the sections once
// build_system_prompt joins them.
std::vector<std::string> system_prompt_lines() {
    return {
        fmt::format("You are an expert API development assistant integrated into Corvane Client, a desktop HTTP/API "
                    "client built in {}.",
                    kImplementationLanguage),
        "",
        "CAPABILITIES:",
        "- Generate HTTP requests from natural language descriptions",
        "- Explain API responses and debug errors",
        "- Generate pre/post-request scripts in JavaScript (QuickJS)",
        "- Generate mock data (JSON) for testing",
        "- Create API test assertions",
        "- Transform data between formats",
        "",
        "RESPONSE FORMAT:",
        "- Put generated HTTP requests in a fenced http block. Start with METHOD and an absolute URL, add one header "
        "per line, then a blank line before the optional body.",
        "- When generating scripts, use valid JavaScript code blocks",
        "- When generating mock data, use valid JSON",
        "- Be concise and practical",
    };
}

std::string build_system_prompt(std::string_view chat_instructions) {
    auto lines = system_prompt_lines();
    const auto instructions = text::trim(chat_instructions);
    // Instructions of only whitespace add nothing, so the heading never stands without text below
    // it.
    if (!instructions.empty()) {
        lines.emplace_back();
        lines.emplace_back("USER INSTRUCTIONS:");
        lines.emplace_back(instructions);
    }
    std::string prompt;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line break goes before each line but the first, so the prompt has none at its end.
        if (i) prompt += '\n';
        prompt += lines[i];
    }
    return prompt;
}

// Trims in a fixed order: newest entries up to the count limit, then system and blank ones out,
// then the byte budget, then a start at a user message. The removals after the count are not
// refilled from older entries, so the result can be shorter than the limit.
std::vector<ChatMessage> chat_history(std::span<const AiChatEntry> conversation) {
    std::vector<ChatMessage> kept;
    for (auto it = conversation.rbegin(); it != conversation.rend() && kept.size() < kMaxHistoryEntries; ++it) {
        // Entries skipped here do not use up the count. An answer still streaming or broken off is
        // left out because its text is incomplete.
        if (it->content.empty() || it->streaming || it->interrupted) continue;
        kept.push_back({it->role, it->content});
    }
    std::reverse(kept.begin(), kept.end());
    std::erase_if(kept, [](const ChatMessage& m) { return m.role == ChatRole::System || text::is_blank(m.content); });

    std::size_t total = 0;
    for (const auto& m : kept) total += m.content.size();
    std::size_t first = 0;
    // Drops from the oldest end until the rest fits. With a budget of 100 and sizes 60, 50 and 40,
    // the total of 150 falls to 90 after one drop and the last two stay. The newest message is
    // kept even when it exceeds the budget alone.
    while (kept.size() - first > 1 && total > kHistoryByteBudget) {
        total -= std::min(total, kept[first].content.size());
        ++first;
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));

    const auto first_question =
        std::find_if(kept.begin(), kept.end(), [](const ChatMessage& m) { return m.role == ChatRole::User; });
    // Cutting can leave an answer without its question in front: assistant, user, assistant
    // becomes user, assistant. If there is no user message at all, the list is left as it is.
    if (first_question != kept.end()) kept.erase(kept.begin(), first_question);
    return kept;
}

providers::ChatRequest build_chat_request(const AiProviderConfig& provider, std::span<const AiChatEntry> conversation,
                                          std::string_view chat_instructions,
                                          const std::optional<AiContextSnapshot>& context, std::string_view question) {
    // A static empty list lets the conditional below yield a reference in both cases, without
    // copying the secrets.
    static const std::vector<std::string> kNoSecrets;
    const auto& secrets = context ? context->record.secret_values : kNoSecrets;
    std::string prompt = redact::scrub_secret_values(build_system_prompt(chat_instructions), secrets);
    if (context) {
        const std::string rendered = render_ai_context(context->record);
        if (!rendered.empty()) prompt = fmt::format("{}\n\n{}", prompt, rendered);
    }
    providers::ChatRequest request;
    request.model = provider.model;
    request.messages.push_back({ChatRole::System, std::move(prompt)});
    for (auto& m : chat_history(conversation))
        request.messages.push_back({m.role, redact::scrub_secret_values(m.content, secrets)});
    // The question goes last, after the system prompt and the history. `conversation` must not
    // contain it yet, or it would be sent twice.
    request.messages.push_back({ChatRole::User, redact::scrub_secret_values(text::trim(question), secrets)});
    request.max_tokens = provider.max_tokens;
    request.temperature = provider.temperature;
    request.stream = true;
    return request;
}

AiEffects send_chat_message(AiAssistantState& s, const AiHandlerEnv& env) {
    const std::string question(text::trim(s.composer));
    if (question.empty() || s.streaming || s.ai_settings_open || s.mock_data_page) return {};
    // On failure the composer has not been touched, so the question is still there for another
    // try.
    auto source = selected_provider_source(s, env);
    if (!source) {
        s.chat_error = std::move(source).error();
        return {};
    }
    // Must come before the entries are appended below, as the history is read from the same
    // conversation.
    auto request = build_chat_request(source->config, s.conversation, s.chat_instructions, s.ai_context, question);

    s.composer.clear();
    const std::string now = time_of_day(env);
    s.conversation.push_back(AiChatEntry{question, now, 0, false, false, ChatRole::User});
    s.streaming = true;
    s.chat_error.reset();
    s.last_usage.reset();
    // The empty answer marks the turn as waiting. chat_not_started recognises it by its role, its
    // streaming flag and its empty text, so these values must match there.
    s.conversation.push_back(AiChatEntry{"", now, 0, true, false, ChatRole::Assistant});
    s.follow_latest = true;

    // The new number sets this turn's messages apart from those of an earlier stream, whose holder
    // is then closed and released.
    s.stream.generation += 1;
    if (s.stream.holder) s.stream.holder->close();
    s.stream.holder.reset();
    // The state and the job share one switch, so the start can be cancelled through the state
    // while the job runs.
    auto cancel = std::make_shared<TaskCancel>();
    s.stream.start_task = cancel;
    const std::uint64_t generation = s.stream.generation;
    AiJob job{[generation, request = std::move(request), source = std::move(*source)]() {
                  return start_chat_stream_with_key(generation, request, source);
              },
              cancel};
    return {effect::ReplaceComposer{""}, effect::Run{std::move(job)},
            effect::SnapToEnd{std::string(kChatMessagesId)}, effect::Focus{std::string(kChatComposerId)}};
}

boost::asio::awaitable<AiJobResult> start_chat_stream_with_key(std::uint64_t generation, providers::ChatRequest request,
                                                              ProviderClientSource source) {
    auto client = co_await open_provider_client(std::move(source));
    // Without a client nothing was sent, so this reports ChatNotStarted, and not the StreamError
    // used when the request itself fails.
    if (!client) {
        AiStreamMessage not_started{generation, msg::ChatNotStarted{std::move(client).error()}};
        co_return AiJobResult(std::move(not_started));
    }
    AiJobResult started = co_await start_ai_chat_stream_task(generation, std::move(request), std::move(*client));
    co_return started;
}

void chat_not_started(AiAssistantState& s, std::string error) {
    // The turn that was waiting for its client is taken back whole: the
    // empty answer and the question go, the question back into an empty
    // composer.
    s.streaming = false;
    auto& c = s.conversation;
    // The whole condition must hold, so an answer that has already received text is not removed.
    if (!c.empty() && c.back().role == ChatRole::Assistant && c.back().streaming && c.back().content.empty())
        c.pop_back();
    if (!c.empty() && c.back().role == ChatRole::User) {
        // A draft typed while the client was being opened is kept; the question is then dropped
        // from the conversation without being restored.
        if (text::is_blank(s.composer)) s.composer = c.back().content;
        c.pop_back();
    }
    s.chat_error = std::move(error);
}

// Returns whether the prompt was put in. A composer holding only whitespace counts as free and is
// overwritten, while any other draft stays.
bool prefill_chat_composer(AiAssistantState& s, std::string_view prompt) {
    if (!text::is_blank(s.composer)) return false;
    s.composer = std::string(prompt);
    return true;
}

void build_ai_tab_context(AiAssistantState& s, const AiHandlerEnv& env) {
    if (!s.context.attach_context) {
        s.ai_context.reset();
        return;
    }
    // Without a context source in `env`, the capture runs on an empty input instead of calling an
    // unset function.
    s.ai_context = capture_ai_tab_context(s.context, env.context_input ? env.context_input() : AiContextInput{});
}

namespace {
constexpr std::string_view kExplainLatestPrompt = "Explain the latest HTTP response and suggest next steps.";

AiEffects prefill_and_focus(AiAssistantState& s, std::string_view prompt) {
    AiEffects effects;
    // The widget's text is replaced only when the state's changed; the focus moves to the composer
    // either way.
    if (prefill_chat_composer(s, prompt)) effects.push_back(effect::ReplaceComposer{s.composer});
    effects.push_back(effect::Focus{std::string(kChatComposerId)});
    return effects;
}
}  // namespace

AiEffects explain_tab_with_ai(AiAssistantState& s, const AiHandlerEnv& env) {
    // send_chat_message refuses to run while the settings or the mock-data page is open, so both
    // are closed here before the prompt is offered.
    if (s.ai_settings_open) {
        s.ai_settings_open = false;
        apply_provider_preset(s);
    }
    s.mock_data_page = false;
    // Must precede the capture: build_ai_tab_context drops the context when `attach_context` is
    // off.
    s.context.attach_context = s.context.show_context_preview = s.context.context_include_bodies = true;
    build_ai_tab_context(s, env);
    return prefill_and_focus(s, kExplainLatestPrompt);
}

AiEffects run_quick_action(AiAssistantState& s, const AiHandlerEnv& env, QuickActionKind kind) {
    if (kind == QuickActionKind::GenerateMockData) {
        s.mock_data_page = true;
        return {};
    }
    std::string_view prompt;
    switch (kind) {
        case QuickActionKind::GenerateRequest: prompt = "Generate an HTTP request for "; break;
        case QuickActionKind::GenerateScript: prompt = "Generate a pre-request JavaScript script that "; break;
        case QuickActionKind::ExplainResponse:
        case QuickActionKind::DebugError: {
            // Read once and used for both the check and the capture, so the context comes from the
            // same input that was found to have a response.
            const AiContextInput input = env.context_input ? env.context_input() : AiContextInput{};
            const bool explain = kind == QuickActionKind::ExplainResponse;
            if (tab_has_response(input)) {
                s.context.attach_context = s.context.show_context_preview = s.context.context_include_bodies = true;
                s.ai_context = capture_ai_tab_context(s.context, input);
                prompt = explain ? kExplainLatestPrompt
                                 : "Help me debug the latest HTTP response. What should I check first?";
            } else {
                // With no response to attach, the context settings stay untouched and the prompt
                // ends in a line break, ready for the user's own text.
                prompt = explain ? "Explain this HTTP response:\n" : "Help me debug this API error:\n";
            }
            break;
        }
        // Already handled by the return above; the case keeps the switch complete over the kinds.
        case QuickActionKind::GenerateMockData: break;
    }
    return prefill_and_focus(s, prompt);
}

}  // namespace corvane_client::ai
