// The assistant handler: the chat turn with its stream generations, the
// provider form's messages and the smaller messages.
#include <gtest/gtest.h>

#include "ui/handlers/ai/assistant_handler.hpp"
#include "ai/assistant_tasks.hpp"
#include "ai/provider_config.hpp"
#include "support/assistant_fixture.hpp"

namespace {

using namespace ai_assist_test;
using corvane_client::ai::providers::ChatRole;

// Adds to the shared fixture the steps most chat tests begin with. A turn is only started here:
// the test then plays the background job by feeding stream events itself, each with the generation
// it belongs to.
class HandlerTest : public AssistantTest {
protected:
    // A provider that needs no key, selected, and a question in the composer.
    void ready(std::string question = "What is a 418?") {
        // Nothing has to listen at this address, because the tests look at the effect that would
        // run the job and do not perform it.
        add_provider(provider_config(AiProviderKind::Custom, "Local", "http://127.0.0.1:9/v1", "m"));
        state.composer = std::move(question);
    }
    // Starts a turn without running its job; gives the turn's generation.
    std::uint64_t start_turn() {
        // The generation is read after the message was handled, because sending raises it. Events
        // carrying the earlier number would be dropped.
        const auto effects = handle(msg::SendMessage{});
        EXPECT_EQ(effects_of<effect::Run>(effects).size(), 1u);
        return state.stream.generation;
    }
    // Delivers one stream event directly to the handler. The generation is a parameter so that a
    // test can also send events of a turn that is over.
    ai::AiEffects stream(std::uint64_t generation, ai::AiMessage m) {
        return assistant::handle_ai_stream_message(state, env(), generation, std::move(m));
    }
};

}  // namespace

TEST_F(HandlerTest, SendIsIgnoredUnlessItCanStart) {
    // A question of blanks only counts as empty.
    ready("   ");
    EXPECT_TRUE(handle(msg::SendMessage{}).empty());
    state.composer = "q";
    // Pointers to members let one loop set each flag by itself. The flag is reset at the end of
    // every round, so each is shown to block sending without help from the others.
    for (auto block : {&ai::AiAssistantState::streaming, &ai::AiAssistantState::ai_settings_open,
                       &ai::AiAssistantState::mock_data_page}) {
        state.*block = true;
        EXPECT_TRUE(handle(msg::SendMessage{}).empty());
        EXPECT_TRUE(state.conversation.empty());
        state.*block = false;
    }
    state.selected_provider.reset();
    EXPECT_TRUE(handle(msg::SendMessage{}).empty());
    // Without a provider the refusal comes with an explanation, while the cases above are ignored
    // silently.
    EXPECT_EQ(state.chat_error, "Add an AI provider in AI Settings.");
    EXPECT_EQ(state.composer, "q") << "the question stays";
}

TEST_F(HandlerTest, ATurnStartsAndFinishes) {
    ready("  Explain 418  ");
    state.chat_error = "old";
    const auto before = state.stream.generation;
    const auto effects = handle(msg::SendMessage{});
    EXPECT_EQ(state.stream.generation, before + 1);
    // Sending adds two entries at once: the trimmed question and an empty answer, marked as
    // streaming, which the incoming text will fill. Both carry the fixed time of the test
    // environment.
    ASSERT_EQ(state.conversation.size(), 2u);
    EXPECT_EQ(state.conversation[0], (ai::AiChatEntry{"Explain 418", "22:14:56", 0, false, false, ChatRole::User}));
    EXPECT_EQ(state.conversation[1], (ai::AiChatEntry{"", "22:14:56", 0, true, false, ChatRole::Assistant}));
    EXPECT_TRUE(state.streaming);
    // The error of an earlier turn goes away when a new one starts.
    EXPECT_FALSE(state.chat_error);
    EXPECT_EQ(state.composer, "");
    EXPECT_EQ(effects_of<effect::ReplaceComposer>(effects).at(0).text, "");
    EXPECT_EQ(effects_of<effect::SnapToEnd>(effects).at(0).widget_id, "ai-chat-messages");
    EXPECT_EQ(effects_of<effect::Focus>(effects).at(0).widget_id, "ai-chat-composer");
    // The start task is held until the stream has started, so that a stop in between has something
    // to cancel.
    ASSERT_TRUE(state.stream.start_task);

    const auto g = state.stream.generation;
    stream(g, msg::StreamText{"It is "});
    // Acts as a user who has scrolled up. Text still arrives, but the view must not jump.
    state.follow_latest = false;
    EXPECT_TRUE(stream(g, msg::StreamText{"a teapot."}).empty()) << "no snap while not following";
    // The usage comes as its own event before the end. Its middle number, 4, is also kept as the
    // answer's output tokens.
    stream(g, msg::StreamUsage{{10, 4, 14}});
    stream(g, msg::StreamFinished{});
    EXPECT_FALSE(state.streaming);
    EXPECT_EQ(state.conversation[1].content, "It is a teapot.");
    EXPECT_EQ(state.conversation[1].output_tokens, 4u);
    EXPECT_FALSE(state.conversation[1].streaming);
    EXPECT_FALSE(state.conversation[1].interrupted);
    EXPECT_EQ(state.last_usage, (ai::TokenUsage{10, 4, 14}));
    EXPECT_EQ(state.stream.generation, g + 1) << "the end of the stream retires its generation";
}

TEST_F(HandlerTest, EventsOfAnOldGenerationAreDropped) {
    ready();
    const auto first = start_turn();
    // Stopping retires the generation, and from here on both text and errors of the first turn
    // have no effect. A late error would otherwise show up as the failure of a turn the user
    // ended.
    handle(msg::StopGeneration{});
    EXPECT_FALSE(state.streaming);
    EXPECT_TRUE(stream(first, msg::StreamText{"late"}).empty());
    EXPECT_TRUE(stream(first, msg::StreamError{"late failure"}).empty());

    // A stream that starts after its turn was stopped is closed at once.
    auto [sender, receiver] = corvane_client::ai::providers::make_ai_stream(4);
    // The test keeps its own reference to the holder. The sender seeing its receiver gone
    // therefore proves that the handler closed it, and did not merely let go of it.
    auto holder = std::make_shared<ai::AiStreamHolder>(std::move(receiver));
    assistant::handle_ai_stream_started(state, {first, holder});
    EXPECT_FALSE(state.stream.holder);
    EXPECT_TRUE(sender.is_receiver_gone());

    // The next question's stream is taken.
    state.composer = "again";
    const auto second = start_turn();
    EXPECT_NE(second, first);
    auto [sender2, receiver2] = corvane_client::ai::providers::make_ai_stream(4);
    // With the current generation the holder is kept in the state, and the start task is dropped
    // because its work is done.
    assistant::handle_ai_stream_started(state, {second, std::make_shared<ai::AiStreamHolder>(std::move(receiver2))});
    EXPECT_TRUE(state.stream.holder);
    EXPECT_FALSE(state.stream.start_task);
    stream(second, msg::StreamText{"fresh"});
    EXPECT_EQ(state.conversation.back().content, "fresh");

    // A new chat stops it and closes the receiver.
    handle(msg::NewChat{});
    EXPECT_TRUE(sender2.is_receiver_gone());
    EXPECT_TRUE(state.conversation.empty());
    EXPECT_FALSE(state.streaming);
    // Late text must not create an entry in the new, empty conversation either.
    EXPECT_TRUE(stream(second, msg::StreamText{"gone"}).empty());
    EXPECT_TRUE(state.conversation.empty());
}

TEST_F(HandlerTest, StoppingBeforeAndAfterText) {
    ready();
    start_turn();
    handle(msg::StopGeneration{});
    // The turn had two entries. With the empty answer gone, the interrupted mark on the question
    // is the only trace of the stop.
    ASSERT_EQ(state.conversation.size(), 1u) << "the empty answer is removed";
    EXPECT_TRUE(state.conversation[0].interrupted);

    state.composer = "second";
    const auto g = start_turn();
    stream(g, msg::StreamText{"partial"});
    handle(msg::StopGeneration{});
    // One question is left from the first turn, and the second adds a question and an answer. The
    // answer has text, so it stays, and both are marked as interrupted.
    ASSERT_EQ(state.conversation.size(), 3u);
    EXPECT_EQ(state.conversation[2].content, "partial");
    EXPECT_TRUE(state.conversation[2].interrupted);
    EXPECT_TRUE(state.conversation[1].interrupted);

    // A stray piece of text after the turn ended is ignored.
    assistant::append_assistant_delta(state.conversation, "more");
    EXPECT_EQ(state.conversation[2].content, "partial");
}

TEST_F(HandlerTest, FailedTurnsGiveTheQuestionBack) {
    ready("Why 502?");
    auto g = start_turn();
    // A stream that ends normally but brought no text counts as a failure: the empty answer is
    // removed, an error is shown and the question returns to the composer.
    const auto effects = stream(g, msg::StreamFinished{});
    ASSERT_EQ(state.conversation.size(), 1u);
    EXPECT_TRUE(state.conversation[0].interrupted);
    EXPECT_EQ(state.chat_error,
              "The provider returned no text. Try a different model or increase Max tokens in Settings.");
    EXPECT_EQ(state.composer, "Why 502?");
    EXPECT_EQ(effects_of<effect::ReplaceComposer>(effects).at(0).text, "Why 502?");

    // A composer that holds new text keeps it; a partial answer stays.
    g = start_turn();
    stream(g, msg::StreamText{"Half an"});
    // Typed while the answer was streaming. Giving the old question back on failure would destroy
    // this draft, so that happens only when the composer is empty.
    state.composer = "new draft";
    stream(g, msg::StreamError{"[401] Incorrect API key provided."});
    EXPECT_EQ(state.composer, "new draft");
    EXPECT_EQ(state.chat_error,
              "[401] Incorrect API key provided.. Check the API key and confirm it belongs to this provider.");
    EXPECT_EQ(state.conversation.back().content, "Half an");
    EXPECT_TRUE(state.conversation.back().interrupted);
    EXPECT_FALSE(state.conversation.back().streaming);
}

TEST(ProviderErrorHints, FirstMatchingGroupDecides) {
    // Upper and lower case make no difference. The second text contains both a key phrase and 403,
    // and gets the key hint because that group is tested before the one for [403]; changing the
    // order of the groups would change this answer.
    const std::pair<const char*, const char*> cases[] = {
        {"[401] nope", "Check the API key and confirm it belongs to this provider."},
        {"Invalid API Key (403)", "Check the API key and confirm it belongs to this provider."},
        {"[403] Forbidden", "Check key permissions, billing, and model access."},
        {"model Not Found", "Check the Base URL path and model ID; some providers require /v1."},
        {"Request failed: Could not connect", "Check the Base URL, network connection, proxy, and TLS certificate."},
        {"[429] Rate limit reached", "Wait briefly, then check provider quota and rate limits."},
        {"Stream timed out", "Check Base URL, API key, model ID, and provider availability."},
    };
    for (const auto& [text, hint] : cases)
        EXPECT_EQ(ai::describe_provider_error(text), std::string(text) + ". " + hint);
}

TEST_F(HandlerTest, FormEditsRetireRunningFormTasks) {
    // Sets the form up as if a model fetch were running and a check had succeeded.
    state.form_task = std::make_shared<ai::TaskCancel>();
    // A second reference, because the handler drops the one in the state and the test still has to
    // ask whether the task was cancelled.
    auto task = state.form_task;
    state.fetching_models = true;
    state.form_status = ai::FormStatus::ok();
    const auto g = state.form_generation;
    // The running fetch and the shown status belong to the old address. The edit cancels the one,
    // clears the other and raises the generation so that a late answer can be recognised.
    handle(msg::BaseUrlChanged{"https://api.openai.com/v2"});
    EXPECT_TRUE(task->cancelled());
    EXPECT_FALSE(state.form_task);
    EXPECT_FALSE(state.fetching_models);
    EXPECT_FALSE(state.form_status);
    EXPECT_EQ(state.form_generation, g + 1);

    // The late list of the retired fetch changes nothing.
    const std::string model = state.form_model;
    EXPECT_TRUE(handle(msg::ModelsFetched{g, std::vector<std::string>{"other"}}).empty());
    EXPECT_EQ(state.form_model, model);
    EXPECT_FALSE(state.fetching_models);

    // The name is no endpoint: nothing is retired.
    state.form_status = ai::FormStatus::ok();
    handle(msg::ProviderNameChanged{"Mine"});
    EXPECT_EQ(state.form_generation, g + 1);
    EXPECT_TRUE(state.form_status);
}

TEST_F(HandlerTest, ModelsFetched) {
    state.fetching_models = true;
    // The same generation serves for all three answers below, so taking a result does not retire
    // the form.
    const auto g = state.form_generation;
    EXPECT_EQ(notices(handle(msg::ModelsFetched{g, std::vector<std::string>{}})),
              std::vector<std::string>{"The provider returned no models"});
    // The hint chosen from the error text is added to the notice, as it is for chat errors.
    EXPECT_EQ(notices(handle(msg::ModelsFetched{g, corvane_client::unexpected(std::string("[404] missing"))})),
              std::vector<std::string>{
                  "Could not fetch models: [404] missing. Check the Base URL path and model ID; some providers require /v1."});
    const std::vector<std::string> listed{"gpt-6-sol", "gpt-4o", "zzz"};
    EXPECT_EQ(notices(handle(msg::ModelsFetched{g, listed})), std::vector<std::string>{"Loaded 3 models"});
    EXPECT_EQ(state.form_model, "gpt-6-sol") << "the default model is missing: first suggestion in the list";
    EXPECT_EQ(state.model_suggestions, listed);

    using K = AiProviderKind;
    struct Case {
        K kind;
        const char* current;
        std::vector<std::string> fetched;
        const char* expected;
    };
    // The current model is kept when it is listed or when the user chose it. Otherwise a known
    // suggestion wins over the order of the list, as with gpt-4o behind zeta. Without one, the
    // first listed is taken as it comes and not by alphabet, so zeta stays ahead of alpha.
    const Case cases[] = {
        {K::OpenAI, "gpt-4.1-mini", {"gpt-4.1-mini", "a"}, "gpt-4.1-mini"},  // listed: kept
        {K::OpenAI, "my-fine-tune", {"a"}, "my-fine-tune"},                  // not the default: never replaced
        {K::OpenAI, "", {"zeta", "gpt-4o"}, "gpt-4o"},
        {K::OpenAI, "", {"zeta", "alpha"}, "zeta"},
        {K::Custom, "", {"first", "second"}, "first"},
        {K::Custom, "anything", {"first"}, "anything"},
    };
    for (const auto& c : cases) EXPECT_EQ(assistant::model_after_fetch(c.kind, c.current, c.fetched), c.expected) << c.current;
}

TEST_F(HandlerTest, PastingAKey) {
    // Only on the settings page of the shown assistant, with no modal.
    EXPECT_TRUE(handle(msg::PasteApiKey{}).empty());
    state.ai_settings_open = true;
    modal_open = true;
    EXPECT_TRUE(handle(msg::PasteApiKey{}).empty());
    modal_open = false;
    // The clipboard is read later, so the request carries the form's generation and the answer can
    // be matched to the form that asked.
    EXPECT_EQ(effects_of<effect::ReadClipboardForKey>(handle(msg::PasteApiKey{})).at(0).generation, state.form_generation);

    const auto g = state.form_generation;
    // Blanks or line breaks inside the text are refused and leave the field as it was; blanks
    // around a key are cut off further down.
    for (const char* bad : {"sk-a b", "sk-a\nb"}) {
        EXPECT_EQ(notices(handle(msg::ApiKeyPasted{g, std::string(bad)})),
                  std::vector<std::string>{"Copy a single-line API key to the clipboard and try again."});
        EXPECT_EQ(state.form_api_key, "");
    }
    // An unreadable or empty clipboard also gives a notice instead of passing silently.
    EXPECT_EQ(notices(handle(msg::ApiKeyPasted{g, std::nullopt})).size(), 1u);
    const auto effects = handle(msg::ApiKeyPasted{g, std::string("  sk-good-1  ")});
    EXPECT_EQ(state.form_api_key, "sk-good-1");
    EXPECT_EQ(effects_of<effect::Focus>(effects).at(0).widget_id, "ai-provider-api-key");
    EXPECT_EQ(effects_of<effect::MoveCursorToEnd>(effects).at(0).widget_id, "ai-provider-api-key");
    // The refused pastes left the generation alone, so g still worked for the good key. Taking
    // that key retired it, and a second answer to the same request is dropped.
    EXPECT_TRUE(handle(msg::ApiKeyPasted{g, std::string("sk-stale")}).empty()) << "the form moved on";
    EXPECT_EQ(state.form_api_key, "sk-good-1");
}

TEST_F(HandlerTest, EditingAndLeavingTheSettingsPage) {
    AiProviderConfig c = provider_config(AiProviderKind::Ollama, "Box", "http://localhost:11434", "llama3.1");
    c.max_tokens = 2048;
    c.temperature = 0.7f;
    // The returned copy is kept because the check on the edited id below needs the id of the
    // stored provider.
    c = add_provider(c);
    handle(msg::EditProvider{0});
    EXPECT_TRUE(state.ai_settings_open);
    EXPECT_EQ(state.form_kind, AiProviderKind::Ollama);
    EXPECT_EQ(state.form_max_tokens, "2048");
    // The float 0.7 is not exact, so the form has to show it in its short form and not with all
    // its digits.
    EXPECT_EQ(state.form_temperature, "0.7");
    EXPECT_FALSE(state.key_stored);
    // The suggestions were replaced by those of the edited provider's kind.
    EXPECT_EQ(state.model_suggestions.front(), "qwen3.5:9b");

    // A kind change keeps the limits and the edited id.
    handle(msg::ProviderKindSelected{AiProviderKind::Custom});
    EXPECT_EQ(state.form_base_url, "");
    EXPECT_EQ(state.form_name, "Custom");
    EXPECT_EQ(state.form_max_tokens, "2048");
    // Keeping the id means that a save after the kind change still goes to the same provider.
    EXPECT_EQ(state.editing_provider_id, c.id);

    // Closing the page resets the form to a new provider.
    handle(msg::ToggleAiSettings{});
    EXPECT_FALSE(state.ai_settings_open);
    EXPECT_FALSE(state.editing_provider_id);
    // The edited limit of 2048 is replaced by the default, and the id is dropped, so the next save
    // cannot overwrite the provider edited before.
    EXPECT_EQ(state.form_max_tokens, "8192");
    EXPECT_EQ(state.form_kind, AiProviderKind::Custom) << "the kind stays";
}

TEST_F(HandlerTest, SmallMessages) {
    // The first answer has a fenced http block that can be read as a request; the second has none.
    state.conversation = {{"Try this:\n```http\nGET https://a.test/x\n```", "t", 0, false, false, ChatRole::Assistant},
                          {"no request here", "t", 0, false, false, ChatRole::Assistant}};
    EXPECT_EQ(effects_of<effect::WriteClipboard>(handle(msg::CopyMessage{1})).at(0).text, "no request here");
    // The index comes with the message and may be past the end of the conversation, in which case
    // nothing happens.
    EXPECT_TRUE(handle(msg::CopyMessage{5}).empty());
    EXPECT_EQ(effects_of<effect::OpenRequest>(handle(msg::OpenRequestFromMessage{0})).at(0).draft.url, "https://a.test/x");
    EXPECT_TRUE(handle(msg::OpenRequestFromMessage{1}).empty());

    state.mock_output = "<a/>";
    state.mock_output_format = ai::MockDataFormat::Xml;
    const auto open = effects_of<effect::OpenRequest>(handle(msg::OpenMockDataAsRequest{}));
    EXPECT_EQ(open.at(0).draft, ai::mock_data_request_draft(ai::MockDataFormat::Xml, "<a/>"));

    EXPECT_EQ(effects_of<effect::ShowRequestTabs>(handle(msg::CloseAiPanel{})).size(), 1u);
    // Jumping to the end also turns following back on, so later text moves the view again.
    state.follow_latest = false;
    EXPECT_EQ(effects_of<effect::SnapToEnd>(handle(msg::JumpToLatest{})).size(), 1u);
    EXPECT_TRUE(state.follow_latest);

    // A mock-data result is always taken, even a late one.
    state.mock_generating = true;
    // The result brings its own format, which replaces the XML set above together with the text. A
    // CSV result can therefore never be shown as XML.
    handle(msg::MockDataGenerated{ai::MockDataFormat::Csv, std::string("id\n1")});
    EXPECT_FALSE(state.mock_generating);
    EXPECT_EQ(state.mock_output, "id\n1");
    EXPECT_EQ(state.mock_output_format, ai::MockDataFormat::Csv);
}

TEST_F(HandlerTest, ContextSwitchesCaptureASnapshot) {
    // The tab is optional, so it has to be created before its fields are set.
    input.tab = ai::AiTabInput{};
    input.tab->method = "GET";
    input.tab->url = "https://a.test/one";
    handle(msg::AttachContextToggled{true});
    ASSERT_TRUE(state.ai_context);
    // Attaching the context captures it and opens the preview, so the user sees what will be sent
    // along.
    EXPECT_TRUE(state.context.show_context_preview);
    EXPECT_NE(state.ai_context->text.find("https://a.test/one"), std::string::npos);

    // Edits of the tab show only after the next capture.
    input.tab->url = "https://a.test/two";
    // Closing the preview only changes the display and does not capture again, so the text still
    // has the old URL.
    handle(msg::ToggleContextPreview{});
    EXPECT_NE(state.ai_context->text.find("/one"), std::string::npos);
    handle(msg::RefreshContext{});
    EXPECT_NE(state.ai_context->text.find("/two"), std::string::npos);
    // The toggle before had closed the preview, and refreshing opens it again.
    EXPECT_TRUE(state.context.show_context_preview);
    handle(msg::IncludeUrlToggled{false});
    // Changing what is included captures again at once, without waiting for a refresh.
    EXPECT_EQ(state.ai_context->text.find("/two"), std::string::npos);

    handle(msg::AttachContextToggled{false});
    EXPECT_FALSE(state.ai_context);
}
