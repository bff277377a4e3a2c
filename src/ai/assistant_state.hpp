// The assistant's state, its messages and what its handler asks of the
// window.
//
// The handler (ui/handlers/ai/assistant_handler.hpp) is plain C++: it changes an
// `AiAssistantState` and returns a list of `AiEffect`s, which the window
// carries out (focus and scroll widgets, clipboard, notifications, opening
// a request tab, running background jobs). The composer's editor content
// stays with the window: it applies the editor's actions itself, hands the
// resulting text in with ComposerAction, and copies `composer` back into
// the editor whenever an effect ReplaceComposer says it was changed here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/answers.hpp"
#include "ai/context/tab_context.hpp"
#include "ai/mock_data.hpp"
#include "ai/providers/event_channel.hpp"
#include "ai/providers/provider_http.hpp"
#include "ai/providers/records.hpp"
#include "common/out_of_line.hpp"
#include "common/result.hpp"
#include "persistence/database.hpp"
#include "persistence/database_ai.hpp"

namespace corvane_client {
class BlockingPool;
}
namespace corvane_client::services {
class SecretStore;
}

namespace corvane_client::ai {

using providers::ChatRole;
using providers::TokenUsage;
using persistence::AiProviderConfig;
using persistence::AiProviderKind;

enum class QuickActionKind : std::uint8_t { GenerateRequest, ExplainResponse, GenerateScript, GenerateMockData, DebugError };

struct AiChatEntry {
    std::string content;
    std::string time;  // "%H:%M:%S", UTC
    std::uint32_t output_tokens = 0;
    bool streaming = false;    // the answer the running stream fills
    bool interrupted = false;  // stopped or failed; never sent again as history
    ChatRole role = ChatRole::User;
    bool operator==(const AiChatEntry&) const = default;
};

// The status line of the provider form: a passed connection test, or an error.
struct FormStatus {
    bool success = false;
    std::string error;  // when not success
    static FormStatus ok() { return {true, {}}; }
    static FormStatus failed(std::string e) { return {false, std::move(e)}; }
    bool operator==(const FormStatus&) const = default;
};

// A cancel switch between the handler, which decides when work stops, and
// the window, which runs the work as a task and binds that task's abort to
// it. A cancel before the bind aborts at the bind.
class TaskCancel {
public:
    void bind(std::function<void()> abort);
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> abort_;
};

// The receiving end of a started answer, handed from the stream start task
// to the slot and read by the window's stream subscription.
class AiStreamHolder {
public:
    explicit AiStreamHolder(providers::AiStreamReceiver receiver) : receiver_(std::move(receiver)) {}
    // The receiver, once; none after it was taken or closed.
    std::optional<providers::AiStreamReceiver> take();
    // Closes the receiver if it is still here (the provider's reader stops).
    void close();

private:
    std::mutex mutex_;
    std::optional<providers::AiStreamReceiver> receiver_;
};

// The running answer stream: the cancel switch of the start task, the
// holder of the receiver once the stream runs, and the generation that
// events must carry to be taken.
struct AiStreamSlot {
    std::shared_ptr<TaskCancel> start_task;
    std::shared_ptr<AiStreamHolder> holder;
    std::uint64_t generation = 0;
};

// A started stream of the current generation is kept (its start task is
// done); one of an older generation is closed at once.
void ai_stream_attach(AiStreamSlot& slot, std::uint64_t generation, std::shared_ptr<AiStreamHolder> holder);
// Cancels the start task, closes and drops the holder and moves the
// generation on, so that nothing of the old stream is taken any more.
void ai_stream_cancel(AiStreamSlot& slot);

struct AiAssistantState {
    // Chat.
    std::vector<AiChatEntry> conversation;  // oldest first
    std::string composer;                   // the text of "ai-chat-composer"
    std::string chat_instructions;
    std::optional<std::size_t> selected_provider;
    bool streaming = false;
    std::optional<std::string> chat_error;
    std::optional<TokenUsage> last_usage;
    bool follow_latest = true;
    // Context of the active tab.
    AiContextSwitches context;
    std::optional<AiContextSnapshot> ai_context;
    // Pages.
    bool ai_settings_open = false;
    bool mock_data_page = false;
    // Providers, in the order of the stored list.
    std::vector<AiProviderConfig> providers;
    // The provider form.
    AiProviderKind form_kind = AiProviderKind::OpenAI;
    std::string form_name, form_base_url, form_model, form_api_key, form_max_tokens, form_temperature;
    std::optional<std::int32_t> editing_provider_id;
    std::vector<std::string> model_suggestions;
    bool key_stored = false;
    std::optional<FormStatus> form_status;
    bool fetching_models = false;
    bool testing_connection = false;
    // A save or a removal of a provider waits on the credential store.
    bool saving_provider = false;
    bool removing_provider = false;
    std::uint64_t form_generation = 0;
    std::shared_ptr<TaskCancel> form_task;
    std::optional<std::int32_t> remove_confirmation;
    // Mock data.
    std::string mock_description;
    std::string mock_record_count;
    MockDataFormat mock_format = MockDataFormat::Json;
    std::string mock_output;
    MockDataFormat mock_output_format = MockDataFormat::Json;
    std::optional<std::string> mock_error;
    bool mock_generating = false;
    // The answer stream.
    AiStreamSlot stream;
};

// The state at start: the stored providers in their list order, the first
// default one (else the first one) selected, the form on the OpenAI preset.
AiAssistantState make_assistant_state(std::vector<AiProviderConfig> providers);

// ---- messages -----------------------------------------------------------------

namespace msg {
struct ComposerAction { std::string text; };  // the composer's text after the edit
struct SendMessage {};
struct StopGeneration {};
struct StreamText { std::string text; };
struct StreamFinished {};
struct StreamUsage { TokenUsage usage; };
struct StreamError { std::string text; };
struct ProviderKindSelected { AiProviderKind kind; };
struct ChatProviderSelected { std::string label; std::size_t index; };
struct ModelChanged { std::string text; };
struct ApiKeyChanged { std::string text; };
struct PasteApiKey {};
struct ApiKeyPasted { std::uint64_t generation; std::optional<std::string> text; };
struct BaseUrlChanged { std::string text; };
struct ProviderNameChanged { std::string text; };
struct MaxTokensChanged { std::string text; };
struct TemperatureChanged { std::string text; };
struct FetchModels {};
struct CancelModelFetch {};
struct ModelsFetched { std::uint64_t generation; Result<std::vector<std::string>, std::string> result; };
struct TestConnection {};
struct ConnectionTested { std::uint64_t generation; std::optional<std::string> error; };
struct ToggleAiSettings {};
struct CloseAiPanel {};
struct SaveProvider {};
struct EditProvider { std::size_t index; };
struct CancelProviderEdit {};
struct SetDefaultProvider { std::size_t index; };
struct AskRemoveProvider { std::int32_t id; };
struct CancelRemoveProvider {};
struct RemoveProvider { std::int32_t id; };
struct NewChat {};
struct FollowLatestChanged { bool value; };
struct JumpToLatest {};
struct CopyMessage { std::size_t index; };
struct OpenRequestFromMessage { std::size_t index; };
struct AttachContextToggled { bool value; };
struct ToggleContextPreview {};
struct RefreshContext {};
struct IncludeUrlToggled { bool value; };
struct IncludeHeadersToggled { bool value; };
struct IncludeBodiesToggled { bool value; };
struct IncludeEnvironmentToggled { bool value; };
struct ChatInstructionsChanged { std::string text; };
struct QuickAction { QuickActionKind kind; };
struct MockDataPageSelected { bool value; };
struct MockDescriptionChanged { std::string text; };
struct MockRecordCountChanged { std::string text; };
struct MockFormatSelected { MockDataFormat format; };
struct GenerateMockData {};
struct MockDataGenerated { MockDataFormat format; Result<std::string, std::string> result; };
struct CopyMockData {};
struct OpenMockDataAsRequest {};
// The ends of the work that waits on the credential store, off the main
// thread: the selected provider's client could not be made (its key could
// not be read or is missing), so the question goes back to the composer.
struct ChatNotStarted { std::string error; };
// The key of a model list or connection test could not be had.
struct FormKeyUnavailable { std::uint64_t generation; std::string error; };
// Whether the saved provider `id` has a non-blank key of `kind`; `report`
// shows a failed read in the form's status line.
struct StoredKeyChecked { std::int32_t id; AiProviderKind kind; bool report; Result<bool, std::string> result; };
// A saved provider: its configuration with id and default flag, whether it
// replaced the one of that id, and the warnings of removing stale keys.
struct SavedProvider {
    AiProviderConfig config;
    bool updated = false;
    std::vector<std::string> warnings;
};
struct ProviderSaved { Result<SavedProvider, std::string> result; };
// A removed provider: the new default (when it moved) and the warnings of
// removing its keys, or the error that kept it.
struct RemovedProvider {
    std::optional<std::int32_t> new_default;
    std::vector<std::string> warnings;
};
struct ProviderRemoved { std::int32_t id; Result<RemovedProvider, std::string> result; };
}  // namespace msg

// The assistant's messages; the variant index is the message's tag.
using AiMessageVariant = std::variant<
    msg::ComposerAction, msg::SendMessage, msg::StopGeneration, msg::StreamText, msg::StreamFinished,
    msg::StreamUsage, msg::StreamError, msg::ProviderKindSelected, msg::ChatProviderSelected, msg::ModelChanged,
    msg::ApiKeyChanged, msg::PasteApiKey, msg::ApiKeyPasted, msg::BaseUrlChanged, msg::ProviderNameChanged,
    msg::MaxTokensChanged, msg::TemperatureChanged, msg::FetchModels, msg::CancelModelFetch, msg::ModelsFetched,
    msg::TestConnection, msg::ConnectionTested, msg::ToggleAiSettings, msg::CloseAiPanel, msg::SaveProvider,
    msg::EditProvider, msg::CancelProviderEdit, msg::SetDefaultProvider, msg::AskRemoveProvider,
    msg::CancelRemoveProvider, msg::RemoveProvider, msg::NewChat, msg::FollowLatestChanged, msg::JumpToLatest,
    msg::CopyMessage, msg::OpenRequestFromMessage, msg::AttachContextToggled, msg::ToggleContextPreview,
    msg::RefreshContext, msg::IncludeUrlToggled, msg::IncludeHeadersToggled, msg::IncludeBodiesToggled,
    msg::IncludeEnvironmentToggled, msg::ChatInstructionsChanged, msg::QuickAction, msg::MockDataPageSelected,
    msg::MockDescriptionChanged, msg::MockRecordCountChanged, msg::MockFormatSelected, msg::GenerateMockData,
    msg::MockDataGenerated, msg::CopyMockData, msg::OpenMockDataAsRequest, msg::ChatNotStarted,
    msg::FormKeyUnavailable, msg::StoredKeyChecked, msg::ProviderSaved, msg::ProviderRemoved>;
struct AiMessage : AiMessageVariant {
    CORVANE_CONVERTS_FROM_VARIANT(AiMessage, AiMessageVariant);
    CORVANE_DECLARE_VALUE_MEMBERS(AiMessage);  // defined in assistant_state.cpp
};

static_assert(std::variant_size_v<AiMessageVariant> == 58);

// ---- background jobs --------------------------------------------------------

// A started answer stream (the window's message that attaches it).
struct AiStreamStarted {
    std::uint64_t generation = 0;
    std::shared_ptr<AiStreamHolder> holder;
};
// A stream event, or the failed start of a stream (the window's message
// that update passes on only while its generation is current).
struct AiStreamMessage {
    std::uint64_t generation = 0;
    AiMessage message;
};
// What a job ends with: an assistant message, a started stream, or a
// message of a stream.
using AiJobResult = std::variant<AiMessage, AiStreamStarted, AiStreamMessage>;

// Background work for the window to run on the runtime as one task. When
// `cancel` is set, the window binds the task's abort to it (the handler
// cancels through it; a cancelled job delivers nothing).
struct AiJob {
    std::function<boost::asio::awaitable<AiJobResult>()> run;
    std::shared_ptr<TaskCancel> cancel;
};

// ---- effects --------------------------------------------------------------------

inline constexpr std::string_view kChatMessagesId = "ai-chat-messages";
inline constexpr std::string_view kChatComposerId = "ai-chat-composer";
inline constexpr std::string_view kApiKeyInputId = "ai-provider-api-key";

enum class NoticeKind : std::uint8_t { Success, Error, Warning, Info };

namespace effect {
// Scroll the scrollable to its end (relative offset 1.0, 1.0).
struct SnapToEnd { std::string widget_id; };
struct Focus { std::string widget_id; };
struct MoveCursorToEnd { std::string widget_id; };
struct WriteClipboard { std::string text; };
// Read the clipboard and hand its text in as ApiKeyPasted(generation, text).
struct ReadClipboardForKey { std::uint64_t generation; };
// `composer` was changed here: the editor shows it, the cursor at its end.
struct ReplaceComposer { std::string text; };
struct Notify { NoticeKind kind; std::string text; };
struct Run { AiJob job; };
// Open the draft as a new request tab (after the user asked for it).
struct OpenRequest { GeneratedRequestDraft draft; };
// The main view goes back to the request tabs.
struct ShowRequestTabs {};
// Work that waits on the database and the credential store: the window runs
// `work` off the main thread with a database connection of its own and
// hands its message back; `stopped` gives the message when the job could
// not run, from the reason.
struct StoreJob {
    std::function<AiMessage(const persistence::Database&)> work;
    std::function<AiMessage(std::string)> stopped;
};
}  // namespace effect

using AiEffect = std::variant<effect::SnapToEnd, effect::Focus, effect::MoveCursorToEnd, effect::WriteClipboard,
                              effect::ReadClipboardForKey, effect::ReplaceComposer, effect::Notify, effect::Run,
                              effect::OpenRequest, effect::ShowRequestTabs, effect::StoreJob>;
using AiEffects = std::vector<AiEffect>;

// What the handler uses of the application.
struct AiHandlerEnv {
    const persistence::Database& db;
    // Read and written only off the main thread, by the jobs the handler
    // returns.
    std::shared_ptr<services::SecretStore> secrets;
    providers::AiHttpClientSource& http;
    // The active tab, environment and collections; read only when a
    // capture or a quick action needs them.
    std::function<AiContextInput()> context_input;
    bool modal_open = false;
    bool assistant_shown = false;  // the main view is the assistant
    // The time of new chat entries (the system clock when empty).
    std::function<std::chrono::system_clock::time_point()> clock;
    // Where the jobs wait on the credential store; without it they wait on
    // the runtime's thread.
    BlockingPool* pool = nullptr;
};

}  // namespace corvane_client::ai
