/*
 * Turns assistant messages into changes of the state and a list of effects for the window. Job
 * results enter at handle_ai_job_result, which sends plain messages straight to the std::visit in
 * handle_ai_message and stream events through a generation check first. Late results are kept out
 * in two ways: chat events are compared with the stream slot's generation, while pasted keys,
 * model lists, connection tests and missing-key reports are compared with form_generation in their
 * own handlers. The ways a chat turn ends meet in finish_assistant_turn, which fail_chat_turn
 * builds on to add the error and the composer refill.
 */
#include "ui/handlers/ai/assistant_handler.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/assistant_tasks.hpp"
#include "ai/chat_request.hpp"
#include "ai/provider_config.hpp"
#include "common/text.hpp"

namespace corvane_client::ui::handlers::ai {

using namespace corvane_client::ai;

namespace {

constexpr std::string_view kNoTextError =
    "The provider returned no text. Try a different model or increase Max tokens in Settings.";

// Both conditions matter: a question is no answer, and a finished answer must not take more text
// or token counts.
bool is_streaming_answer(const AiChatEntry& e) { return e.role == ChatRole::Assistant && e.streaming; }

AiEffect snap() { return effect::SnapToEnd{std::string(kChatMessagesId)}; }
AiEffect notify(NoticeKind kind, std::string text) { return effect::Notify{kind, std::move(text)}; }

// With follow_latest off the list stays empty, so arriving text does not pull the view away from
// what the user is reading.
AiEffects snap_if_following(const AiAssistantState& s) {
    if (s.follow_latest) return {snap()};
    return {};
}

// The form's endpoint, key, model or limits changed: a running form task
// is stale, and so is the status line.
void form_field_edited(AiAssistantState& s, std::string& field, std::string text) {
    // A result of the running task would describe the old endpoint or key, so the task is
    // cancelled before the field takes its new value.
    cancel_form_task(s);
    field = std::move(text);
    s.form_status.reset();
}

// Asked twice for one paste: before the clipboard is read and again when its text arrives, since a
// modal may have opened or the settings closed in between.
bool paste_allowed(const AiAssistantState& s, const AiHandlerEnv& env) {
    return !env.modal_open && env.assistant_shown && s.ai_settings_open;
}

// Finds out off the main thread whether the saved provider `p` has a
// non-blank stored key (StoredKeyChecked); `report` shows a failed read.
AiEffect check_stored_key(const AiHandlerEnv& env, AiProviderConfig p, bool report) {
    // The lambda holds its own values instead of references to the state or `env`, because the job
    // runs apart from this handler call.
    AiJob job{[p = std::move(p), report, secrets = env.secrets, pool = env.pool] {
                  return stored_key_job(std::move(p), report, secrets, pool);
              },
              nullptr};
    return effect::Run{std::move(job)};
}

// Choosing the kind already shown changes nothing, so typed values survive. Another kind replaces
// URL, model and name with its preset and empties the key; max tokens and temperature stay as
// typed.
AiEffects select_kind(AiAssistantState& s, const AiHandlerEnv& env, AiProviderKind kind) {
    if (kind == s.form_kind) return {};
    cancel_form_task(s);
    const auto& preset = provider_preset(kind);
    // A key typed for one kind must not stay in the form for another kind's endpoint.
    s.form_api_key.clear();
    s.form_kind = kind;
    s.form_base_url = std::string(preset.base_url);
    s.form_model = std::string(preset.default_model);
    s.form_name = std::string(preset.label);
    s.key_stored = false;
    s.form_status.reset();
    s.model_suggestions = suggested_models(kind);
    // The key is looked up when the form is back on the kind of the saved provider being edited.
    // Example: editing a provider of kind A, a switch to B leaves key_stored false with no lookup;
    // a switch back to A starts one. `report` is false here, so a failed read is not shown.
    if (s.editing_provider_id)
        for (const auto& p : s.providers)
            if (p.id == s.editing_provider_id && p.provider == kind) return {check_stored_key(env, p, false)};
    return {};
}

// Fills the form from the saved provider at `index` and opens the settings; an index past the end
// is ignored. Numbers become text because the form holds them as edited strings.
AiEffects edit_provider(AiAssistantState& s, const AiHandlerEnv& env, std::size_t index) {
    if (index >= s.providers.size()) return {};
    cancel_form_task(s);
    const AiProviderConfig p = s.providers[index];
    s.remove_confirmation.reset();
    s.editing_provider_id = p.id;
    s.form_kind = p.provider;
    s.form_name = p.name;
    s.form_base_url = p.base_url;
    s.form_model = p.model;
    s.form_max_tokens = std::to_string(p.max_tokens);
    s.form_temperature = shortest_float_text(p.temperature);
    // The key field starts empty even when a key is stored; key_stored tells the form about it
    // once the check has answered.
    s.form_api_key.clear();
    s.key_stored = false;
    s.form_status.reset();
    s.model_suggestions = suggested_models(p.provider);
    s.ai_settings_open = true;
    // Without an id there is no lookup, and key_stored stays false.
    if (!p.id) return {};
    return {check_stored_key(env, p, true)};
}

// Second half of PasteApiKey. The message brings back the form_generation that went out with the
// clipboard read: if it left with 7 and the form is now at 8, the key was meant for an earlier
// form and is dropped.
AiEffects api_key_pasted(AiAssistantState& s, const AiHandlerEnv& env, msg::ApiKeyPasted m) {
    if (!paste_allowed(s, env) || m.generation != s.form_generation) return {};
    // A clipboard without text and a text that single_line_api_key rejects both leave `key` empty
    // and end in the same warning, with the form unchanged.
    std::optional<std::string> key;
    if (m.text) key = single_line_api_key(*m.text);
    if (!key) return {notify(NoticeKind::Warning, "Copy a single-line API key to the clipboard and try again.")};
    form_field_edited(s, s.form_api_key, std::move(*key));
    return {effect::Focus{std::string(kApiKeyInputId)}, effect::MoveCursorToEnd{std::string(kApiKeyInputId)}};
}

// A stale list is dropped before the flags are touched, since fetching_models and form_task may by
// then belong to a newer task. A failed or empty fetch leaves the model and the suggestions as
// they were.
AiEffects models_fetched(AiAssistantState& s, msg::ModelsFetched m) {
    if (m.generation != s.form_generation) return {};
    s.fetching_models = false;
    s.form_task.reset();
    if (!m.result)
        return {notify(NoticeKind::Error,
                       fmt::format("Could not fetch models: {}", describe_provider_error(m.result.error())))};
    auto& models = *m.result;
    if (models.empty()) return {notify(NoticeKind::Warning, "The provider returned no models")};
    // The model is chosen and the count taken while `models` still holds the list; the move into
    // model_suggestions must stay after both.
    s.form_model = model_after_fetch(s.form_kind, s.form_model, models);
    const std::size_t count = models.size();
    s.model_suggestions = std::move(models);
    return {notify(NoticeKind::Success, fmt::format("Loaded {} models", count))};
}

// Shared by the model fetch and the connection test. `fetching` has to be read before both flags
// are cleared, because it decides where the error appears: as a notice for a fetch, in the form's
// status line for a test.
AiEffects form_key_unavailable(AiAssistantState& s, msg::FormKeyUnavailable m) {
    if (m.generation != s.form_generation) return {};
    const bool fetching = s.fetching_models;
    s.fetching_models = s.testing_connection = false;
    s.form_task.reset();
    if (fetching) return {notify(NoticeKind::Error, std::move(m.error))};
    s.form_status = FormStatus::failed(std::move(m.error));
    return {};
}

// Matched by provider id and kind instead of form_generation, so typing in another field while the
// check runs does not discard its answer.
void stored_key_checked(AiAssistantState& s, msg::StoredKeyChecked m) {
    // Only for the provider and kind the form still shows.
    if (s.editing_provider_id != m.id || s.form_kind != m.kind) return;
    // A failed read counts as no stored key; the error reaches the status line when the check was
    // started with `report`, as edit_provider does.
    s.key_stored = m.result && *m.result;
    if (!m.result && m.report) s.form_status = FormStatus::failed(std::move(m.result).error());
}

// An absent error means success. Either outcome is shown twice, in the status line and as a
// notice.
AiEffects connection_tested(AiAssistantState& s, msg::ConnectionTested m) {
    if (m.generation != s.form_generation) return {};
    s.testing_connection = false;
    s.form_task.reset();
    if (!m.error) {
        s.form_status = FormStatus::ok();
        return {notify(NoticeKind::Success, "Connection test succeeded")};
    }
    std::string described = describe_provider_error(*m.error);
    // The status line takes a copy here because the next line moves `described` into the notice.
    s.form_status = FormStatus::failed(described);
    return {notify(NoticeKind::Error, std::move(described))};
}

// Starts over with an empty conversation and no attached context. The composer text, the chat
// instructions and the chosen provider are left alone.
AiEffects new_chat(AiAssistantState& s) {
    // The running stream is cancelled first, since its answer entry disappears with the
    // conversation.
    ai_stream_cancel(s.stream);
    s.streaming = false;
    s.conversation.clear();
    s.last_usage.reset();
    s.chat_error.reset();
    s.follow_latest = true;
    s.context.attach_context = s.context.show_context_preview = false;
    s.ai_context.reset();
    return {effect::Focus{std::string(kChatComposerId)}};
}

// An index past the end, or content from which no request can be parsed, gives no effects and no
// notice.
AiEffects open_request_from_message(const AiAssistantState& s, std::size_t index) {
    if (index >= s.conversation.size()) return {};
    auto draft = parse_generated_request(s.conversation[index].content);
    if (!draft) return {};
    return {effect::OpenRequest{std::move(*draft)}};
}

// Merges the lambdas into one visitor, so std::visit picks the handler by message type. The visit
// needs one common return type, which is why lambdas that return `{}` spell out AiEffects.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets `Overloaded{...}` deduce its bases from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Looks at the last entry alone. Once finish_assistant_turn has cleared its streaming flag,
// further text is ignored.
void append_assistant_delta(std::vector<AiChatEntry>& conversation, std::string_view text) {
    if (!conversation.empty() && is_streaming_answer(conversation.back())) conversation.back().content += text;
}

// Example with `interrupted` true: a question followed by an empty streaming answer loses the
// answer, and the question is marked. If the answer already holds "Hel", it stays, stops streaming
// and is marked along with the question.
void finish_assistant_turn(AiAssistantState& s, bool interrupted) {
    s.streaming = false;
    auto& c = s.conversation;
    if (!c.empty()) {
        if (is_streaming_answer(c.back()) && c.back().content.empty()) {
            c.pop_back();
        } else {
            c.back().streaming = false;
            c.back().interrupted = interrupted;
        }
    }
    if (interrupted) {
        // Searching from the end finds the question of the latest turn, so earlier turns keep
        // their marks.
        auto question = std::find_if(c.rbegin(), c.rend(), [](const AiChatEntry& e) { return e.role == ChatRole::User; });
        if (question != c.rend()) question->interrupted = true;
    }
}

// The return value tells the caller whether the composer changed and a ReplaceComposer effect is
// needed. The question is copied, so it also stays in the conversation.
bool fail_chat_turn(AiAssistantState& s, std::string error) {
    // As a stopped turn: a partial answer stays, marked, and so does the question.
    finish_assistant_turn(s, true);
    bool refilled = false;
    const auto& c = s.conversation;
    auto question = std::find_if(c.rbegin(), c.rend(), [](const AiChatEntry& e) { return e.role == ChatRole::User; });
    // A draft the user typed while waiting is not overwritten; a composer of blanks alone counts
    // as empty.
    if (question != c.rend() && text::is_blank(s.composer)) {
        s.composer = question->content;
        refilled = true;
    }
    s.chat_error = std::move(error);
    return refilled;
}

// A model the user chose is kept even when the list lacks it. A replacement is looked for when
// `current` is empty, or when it is the preset's default for a kind other than Custom and the
// provider does not list it.
std::string model_after_fetch(AiProviderKind kind, const std::string& current, std::span<const std::string> fetched) {
    const auto& preset = provider_preset(kind);
    const auto listed = [&](std::string_view id) { return std::find(fetched.begin(), fetched.end(), id) != fetched.end(); };
    if (!current.empty() && (kind == AiProviderKind::Custom || current != preset.default_model || listed(current)))
        return current;
    // Suggestions are tried in preset order, not list order. Example: default "a", suggestions
    // "a", "b" and fetched "c", "b" give "b"; with "c" alone fetched, none matches and the first
    // fetched model, "c", is taken.
    for (auto suggested : preset.suggested_models)
        if (listed(suggested)) return std::string(suggested);
    // An empty list keeps `current`, and avoids front() on an empty span.
    return fetched.empty() ? current : fetched.front();
}

// The message is taken by value and visited as an lvalue, so the lambdas get references to its
// payload and may move strings out of it.
AiEffects handle_ai_message(AiAssistantState& s, const AiHandlerEnv& env, AiMessage message) {
    auto capture = [&] { build_ai_tab_context(s, env); };
    // The member pointer lets the model, key, URL, max tokens and temperature share one path that
    // cancels the form task and clears the status.
    auto edit = [&](std::string AiAssistantState::*field, std::string text) -> AiEffects {
        form_field_edited(s, s.*field, std::move(text));
        return {};
    };
    // An include switch changed: the context is captured again.
    auto set_switch = [&](bool AiContextSwitches::*field, bool value) -> AiEffects {
        s.context.*field = value;
        // The capture has to follow the assignment, so that it is built with the new switch value.
        capture();
        return {};
    };
    return std::visit(
        Overloaded{
            [&](msg::ComposerAction& m) -> AiEffects {
                s.composer = std::move(m.text);
                return {};
            },
            [&](msg::SendMessage&) { return send_chat_message(s, env); },
            [&](msg::StopGeneration&) -> AiEffects {
                // The stream is cancelled before the turn is closed, and the text received so far
                // stays as an interrupted answer.
                ai_stream_cancel(s.stream);
                finish_assistant_turn(s, true);
                return {};
            },
            [&](msg::StreamText& m) {
                append_assistant_delta(s.conversation, m.text);
                return snap_if_following(s);
            },
            [&](msg::StreamFinished&) {
                AiEffects effects;
                // A last entry with text, or an empty conversation, is a normal end. An answer
                // still empty is treated as a failure: its entry is removed, the question is
                // marked and kNoTextError is shown.
                if (s.conversation.empty() || !s.conversation.back().content.empty()) {
                    finish_assistant_turn(s, false);
                } else if (fail_chat_turn(s, std::string(kNoTextError))) {
                    effects.push_back(effect::ReplaceComposer{s.composer});
                }
                for (auto& e : snap_if_following(s)) effects.push_back(std::move(e));
                return effects;
            },
            [&](msg::StreamUsage& m) -> AiEffects {
                // The token count belongs to the running answer and is skipped without one;
                // last_usage is updated in both cases.
                if (!s.conversation.empty() && is_streaming_answer(s.conversation.back()))
                    s.conversation.back().output_tokens = m.usage.completion_tokens;
                s.last_usage = m.usage;
                return {};
            },
            [&](msg::StreamError& m) {
                AiEffects effects;
                // ReplaceComposer is sent when the question went back into the composer, so the
                // window shows the text the state now holds.
                if (fail_chat_turn(s, describe_provider_error(m.text)))
                    effects.push_back(effect::ReplaceComposer{s.composer});
                for (auto& e : snap_if_following(s)) effects.push_back(std::move(e));
                return effects;
            },
            [&](msg::ProviderKindSelected& m) { return select_kind(s, env, m.kind); },
            [&](msg::ChatProviderSelected& m) -> AiEffects {
                // An index past the end keeps the current choice. A valid one also clears the chat
                // error, which came from before the switch.
                if (m.index < s.providers.size()) {
                    s.selected_provider = m.index;
                    s.chat_error.reset();
                }
                return {};
            },
            [&](msg::ModelChanged& m) { return edit(&AiAssistantState::form_model, std::move(m.text)); },
            [&](msg::ApiKeyChanged& m) { return edit(&AiAssistantState::form_api_key, std::move(m.text)); },
            [&](msg::PasteApiKey&) -> AiEffects {
                if (!paste_allowed(s, env)) return {};
                // The generation travels with the clipboard read, so api_key_pasted can tell
                // whether the form has changed meanwhile.
                return {effect::ReadClipboardForKey{s.form_generation}};
            },
            [&](msg::ApiKeyPasted& m) { return api_key_pasted(s, env, std::move(m)); },
            [&](msg::BaseUrlChanged& m) { return edit(&AiAssistantState::form_base_url, std::move(m.text)); },
            [&](msg::ProviderNameChanged& m) -> AiEffects {
                // The name bypasses `edit`: renaming makes no fetch or test stale, so the running
                // task and the status line stay.
                s.form_name = std::move(m.text);
                return {};
            },
            [&](msg::MaxTokensChanged& m) { return edit(&AiAssistantState::form_max_tokens, std::move(m.text)); },
            [&](msg::TemperatureChanged& m) { return edit(&AiAssistantState::form_temperature, std::move(m.text)); },
            [&](msg::FetchModels&) { return start_model_fetch(s, env); },
            [&](msg::CancelModelFetch&) -> AiEffects {
                // The model fetch and the connection test share one task slot; without this
                // condition a late cancel of a fetch would end a running test.
                if (s.fetching_models) cancel_form_task(s);
                return {};
            },
            [&](msg::ModelsFetched& m) { return models_fetched(s, std::move(m)); },
            [&](msg::TestConnection&) { return start_connection_test(s, env); },
            [&](msg::ConnectionTested& m) { return connection_tested(s, std::move(m)); },
            [&](msg::ToggleAiSettings&) -> AiEffects {
                const bool was_open = s.ai_settings_open;
                s.ai_settings_open = !was_open;
                // Closing the settings resets the form through the same call as
                // CancelProviderEdit; opening leaves the form as it is.
                if (was_open) apply_provider_preset(s);
                return {};
            },
            [&](msg::CloseAiPanel&) -> AiEffects { return {effect::ShowRequestTabs{}}; },
            [&](msg::SaveProvider&) { return save_provider(s, env); },
            [&](msg::EditProvider& m) { return edit_provider(s, env, m.index); },
            [&](msg::CancelProviderEdit&) -> AiEffects {
                apply_provider_preset(s);
                return {};
            },
            [&](msg::SetDefaultProvider& m) { return set_default_provider(s, env, m.index); },
            [&](msg::AskRemoveProvider& m) -> AiEffects {
                // Asking just remembers the id. The deletion waits for RemoveProvider, and opening
                // a provider for editing also withdraws the question.
                s.remove_confirmation = m.id;
                return {};
            },
            [&](msg::CancelRemoveProvider&) -> AiEffects {
                s.remove_confirmation.reset();
                return {};
            },
            [&](msg::RemoveProvider& m) { return delete_provider(s, env, m.id); },
            [&](msg::NewChat&) { return new_chat(s); },
            [&](msg::FollowLatestChanged& m) -> AiEffects {
                s.follow_latest = m.value;
                return {};
            },
            [&](msg::JumpToLatest&) -> AiEffects {
                // Following is switched on again as well, so text that arrives later keeps
                // scrolling the view after this one jump.
                s.follow_latest = true;
                return {snap()};
            },
            [&](msg::CopyMessage& m) -> AiEffects {
                if (m.index >= s.conversation.size()) return {};
                return {effect::WriteClipboard{s.conversation[m.index].content}};
            },
            [&](msg::OpenRequestFromMessage& m) { return open_request_from_message(s, m.index); },
            [&](msg::AttachContextToggled& m) -> AiEffects {
                // Attaching also opens the preview and detaching closes it; ToggleContextPreview
                // can then change the preview alone, without a new capture.
                s.context.attach_context = s.context.show_context_preview = m.value;
                capture();
                return {};
            },
            [&](msg::ToggleContextPreview&) -> AiEffects {
                s.context.show_context_preview = !s.context.show_context_preview;
                return {};
            },
            [&](msg::RefreshContext&) -> AiEffects {
                // A refresh reopens a hidden preview while context is attached, and hides it
                // otherwise.
                s.context.show_context_preview = s.context.attach_context;
                capture();
                return {};
            },
            [&](msg::IncludeUrlToggled& m) { return set_switch(&AiContextSwitches::context_include_url, m.value); },
            [&](msg::IncludeHeadersToggled& m) {
                return set_switch(&AiContextSwitches::context_include_headers, m.value);
            },
            [&](msg::IncludeBodiesToggled& m) { return set_switch(&AiContextSwitches::context_include_bodies, m.value); },
            [&](msg::IncludeEnvironmentToggled& m) {
                return set_switch(&AiContextSwitches::context_include_environment, m.value);
            },
            [&](msg::ChatInstructionsChanged& m) -> AiEffects {
                s.chat_instructions = std::move(m.text);
                return {};
            },
            [&](msg::QuickAction& m) { return run_quick_action(s, env, m.kind); },
            [&](msg::MockDataPageSelected& m) -> AiEffects {
                s.mock_data_page = m.value;
                return {};
            },
            [&](msg::MockDescriptionChanged& m) -> AiEffects {
                s.mock_description = std::move(m.text);
                return {};
            },
            [&](msg::MockRecordCountChanged& m) -> AiEffects {
                s.mock_record_count = std::move(m.text);
                return {};
            },
            [&](msg::MockFormatSelected& m) -> AiEffects {
                s.mock_format = m.format;
                return {};
            },
            [&](msg::GenerateMockData&) { return start_mock_data_generation(s, env); },
            [&](msg::MockDataGenerated& m) -> AiEffects {
                // Not generation-checked: the latest result is always taken.
                s.mock_generating = false;
                if (!m.result) {
                    // A failed generation leaves the previous output and its format in place.
                    s.mock_error = std::move(m.result).error();
                } else {
                    s.mock_output = std::move(*m.result);
                    // Stored apart from mock_format, which the user may change after generating.
                    // OpenMockDataAsRequest uses this one, so the request matches the text it
                    // carries.
                    s.mock_output_format = m.format;
                }
                return {};
            },
            [&](msg::CopyMockData&) -> AiEffects { return {effect::WriteClipboard{s.mock_output}}; },
            [&](msg::OpenMockDataAsRequest&) -> AiEffects {
                return {effect::OpenRequest{mock_data_request_draft(s.mock_output_format, s.mock_output)}};
            },
            [&](msg::ChatNotStarted& m) -> AiEffects {
                chat_not_started(s, std::move(m.error));
                // Read after chat_not_started has run, so the effect carries whatever text that
                // call left in the composer.
                return {effect::ReplaceComposer{s.composer}};
            },
            [&](msg::FormKeyUnavailable& m) { return form_key_unavailable(s, std::move(m)); },
            [&](msg::StoredKeyChecked& m) -> AiEffects {
                stored_key_checked(s, std::move(m));
                return {};
            },
            [&](msg::ProviderSaved& m) { return provider_saved(s, std::move(m)); },
            [&](msg::ProviderRemoved& m) { return provider_removed(s, std::move(m)); },
        },
        message);
}

AiEffects handle_ai_stream_message(AiAssistantState& s, const AiHandlerEnv& env, std::uint64_t generation,
                                   AiMessage message) {
    // Example: with the slot at generation 4, an event from generation 3 is dropped. The check
    // must come before the cancel below, or a late end of the old stream would cancel the new one.
    if (generation != s.stream.generation) return {};
    // These three messages end the stream, so it is cancelled before they are handled; text and
    // usage events leave it running.
    if (std::holds_alternative<msg::StreamFinished>(message) || std::holds_alternative<msg::StreamError>(message) ||
        std::holds_alternative<msg::ChatNotStarted>(message))
        ai_stream_cancel(s.stream);
    return handle_ai_message(s, env, std::move(message));
}

void handle_ai_stream_started(AiAssistantState& s, AiStreamStarted started) {
    ai_stream_attach(s.stream, started.generation, std::move(started.holder));
}

// A plain AiMessage skips the stream generation check, so results of form tasks rely on the checks
// in their own handlers.
AiEffects handle_ai_job_result(AiAssistantState& s, const AiHandlerEnv& env, AiJobResult result) {
    if (auto* m = std::get_if<AiMessage>(&result)) return handle_ai_message(s, env, std::move(*m));
    if (auto* started = std::get_if<AiStreamStarted>(&result)) {
        handle_ai_stream_started(s, std::move(*started));
        return {};
    }
    // The remaining alternative is assumed here: std::get throws std::bad_variant_access if
    // AiJobResult holds something else, so a new alternative needs its own branch above.
    auto& stream = std::get<AiStreamMessage>(result);
    return handle_ai_stream_message(s, env, stream.generation, std::move(stream.message));
}

}  // namespace corvane_client::ui::handlers::ai
