// The assistant panel's views, headless: which body the panel shows, the
// chat page's enabling rules and offers, the provider settings page's rows,
// notes and buttons, and the mock-data generator.
#include <gtest/gtest.h>

#include <string>

#include "ai/assistant_state.hpp"
#include "ui/views/ai_views.hpp"
#include "ui/views/testing.hpp"

namespace {

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace ai = corvane_client::ai;
namespace m = corvane_client::ai::msg;
using corvane_client::persistence::AiProviderConfig;
using corvane_client::persistence::AiProviderKind;
using ui::views::testing::by_id;
using ui::views::testing::by_text;

const ui::theme::AppPalette& palette() { return ui::theme::dark_palette(); }

// Both std::get calls throw when the message is of another kind, so a call whose result is thrown
// away still checks the type. The reference points into the message: with a temporary from press()
// it is good only until the end of that full expression.
template <class T>
const T& as_ai(const ui::update::Message& message) {
    return std::get<T>(std::get<ui::update::Ai>(message).message);
}

bool shows(const ui::toolkit::Element<ui::update::Message>& tree, const std::string& text) {
    return ui::views::testing::find(tree, by_text(text)).has_value();
}

// The buttons named `name`, in order.
std::vector<ui::views::testing::Control<ui::update::Message>> buttons(const ui::toolkit::Element<ui::update::Message>& tree, const std::string& name) {
    // Callers index the result by provider row or by answer, so the order found in the tree has to
    // be kept.
    std::vector<ui::views::testing::Control<ui::update::Message>> out;
    for (auto& c : ui::views::testing::find_all(tree, ui::views::testing::by_kind(ui::toolkit::Kind::Button)))
        if (c.name() == name) out.push_back(c);
    return out;
}

// The fixed model is what makes the picker's label "Main / gpt-4o".
AiProviderConfig provider(std::int32_t id, std::string name, bool is_default = false) {
    AiProviderConfig p;
    p.id = id;
    p.name = std::move(name);
    p.model = "gpt-4o";
    p.base_url = "https://api.openai.com/v1";
    p.provider = AiProviderKind::OpenAI;
    p.is_default = is_default;
    return p;
}

// The aggregate is filled by position, and there the role comes last although it is the first
// parameter here.
ai::AiChatEntry entry(ai::ChatRole role, std::string content, bool streaming = false, bool interrupted = false) {
    return ai::AiChatEntry{std::move(content), "12:00:00", 0, streaming, interrupted, role};
}

// Starts with one default provider. A view is built from the state as it is at the call, so the
// tests change the state and then build the view again; an older tree does not follow the change.
struct PanelTest : ::testing::Test {
    PanelTest() { state.ai = ai::make_assistant_state({provider(1, "Main", true)}); }
    ui::toolkit::Element<ui::update::Message> chat() const { return ui::views::view_ai_chat(state.ai, state.ai_panel.composer, palette()); }
    app::AppState state;
};

// The steps also show which state wins. The mock-data flag stays set when the providers are
// cleared, yet the connect page appears; the providers are still empty when the settings open, yet
// the settings appear. So open settings come before missing providers, and missing providers
// before the chosen tab.
TEST_F(PanelTest, PanelBodyFollowsSettingsProvidersAndTab) {
    auto panel = ui::views::view_ai_panel(state);
    EXPECT_TRUE(shows(panel, "Start a conversation"));
    (void)as_ai<m::CloseAiPanel>(get(panel, by_text("Request")).press());
    // The tab sends a flag, not a page name: true stands for the mock-data page.
    EXPECT_TRUE(std::get<m::MockDataPageSelected>(std::get<ui::update::Ai>(get(panel, by_text("Mock Data")).press()).message).value);

    state.ai.mock_data_page = true;
    panel = ui::views::view_ai_panel(state);
    EXPECT_TRUE(shows(panel, "Generated data will appear here."));
    // No description has been entered yet, so there is nothing to generate from.
    EXPECT_FALSE(get(panel, by_text("Generate")).enabled());

    state.ai.providers.clear();
    panel = ui::views::view_ai_panel(state);
    EXPECT_TRUE(shows(panel, "Connect an AI provider"));
    EXPECT_TRUE(shows(panel, "Chat"));  // the tabs stay
    (void)as_ai<m::ToggleAiSettings>(get(panel, by_text("Configure provider")).press());

    state.ai.ai_settings_open = true;
    panel = ui::views::view_ai_panel(state);
    EXPECT_TRUE(shows(panel, "Done"));
    EXPECT_FALSE(shows(panel, "Request"));
    EXPECT_TRUE(shows(panel, "Add New Provider"));
}

TEST_F(PanelTest, ChatControlsEnableAndOfferByState) {
    auto view = chat();
    // With a fresh state there is no conversation to clear, no context attached to preview and no
    // text to send, which is why all three are disabled.
    EXPECT_FALSE(get(view, by_text("New chat")).enabled());
    EXPECT_FALSE(get(view, by_text("Preview context")).enabled());
    EXPECT_FALSE(get(view, by_text("Send")).enabled());
    EXPECT_FALSE(shows(view, "Refresh from active tab"));
    for (auto label : {"Generate Request", "Explain Response", "Generate Script", "Generate Mock Data", "Debug Error"})
        EXPECT_TRUE(shows(view, label)) << label;
    EXPECT_EQ(as_ai<m::QuickAction>(get(view, by_text("Debug Error")).press()).kind, ai::QuickActionKind::DebugError);
    EXPECT_TRUE(as_ai<m::AttachContextToggled>(get(view, ui::views::testing::by_kind(ui::toolkit::Kind::Checkbox)).toggle(true)).value);

    // The preview needs both flags: one attaches the context, the other opens its text.
    state.ai.context.attach_context = state.ai.context.show_context_preview = true;
    state.ai.ai_context = ai::AiContextSnapshot{{}, "CURRENT REQUEST DRAFT:"};
    state.ai_panel.composer.set_text(" ");
    // Six entries with one case each for the checks below. Index 1 is a finished answer holding a
    // request, 2 and 3 are an interrupted question and answer, and 5 is an answer still streaming
    // with no text yet, which shows as "Thinking".
    state.ai.conversation = {entry(ai::ChatRole::User, "Make a request"),
                             entry(ai::ChatRole::Assistant, "```http\nGET https://a.test/x\n```"),
                             entry(ai::ChatRole::User, "again", false, true),
                             entry(ai::ChatRole::Assistant, "GET https://a.test/y", false, true),
                             entry(ai::ChatRole::User, "more"), entry(ai::ChatRole::Assistant, "", true)};
    state.ai.streaming = true;
    view = chat();
    EXPECT_TRUE(get(view, by_text("New chat")).enabled());
    EXPECT_TRUE(shows(view, "Hide preview"));
    EXPECT_TRUE(shows(view, "Refresh from active tab"));
    EXPECT_TRUE(shows(view, "CURRENT REQUEST DRAFT:"));
    // While an answer streams, Stop takes the place of Send.
    EXPECT_TRUE(shows(view, "Stop"));
    EXPECT_FALSE(shows(view, "Send"));
    EXPECT_FALSE(shows(view, "Generate Request"));
    EXPECT_TRUE(shows(view, "Thinking"));
    // Copy on both finished answers, "Open request" only on the complete one.
    EXPECT_EQ(buttons(view, "Copy").size(), 2u);
    const auto open = buttons(view, "Open request");
    ASSERT_EQ(open.size(), 1u);
    // The index counts all entries, questions included, so the first answer is 1 and not 0.
    EXPECT_EQ(as_ai<m::OpenRequestFromMessage>(open[0].press()).index, 1u);
    // One mark for the interrupted question and one for the interrupted answer.
    EXPECT_EQ(ui::views::testing::find_all(view, by_text("Interrupted")).size(), 2u);
    EXPECT_FALSE(shows(view, "Jump to latest"));

    // Scrolling decides following; Ctrl+Enter sends.
    auto list = get(view, by_id("ai-chat-messages"));
    // The list can scroll 1100 - 100 = 1000. An offset of 990 is 0.99 of the way and still counts
    // as following, so the exact end is not needed; 100 is 0.1 of the way and stops it.
    ui::toolkit::Viewport bottom{0, 990, 0, 1100, 0, 100};
    ui::toolkit::Viewport up{0, 100, 0, 1100, 0, 100};
    EXPECT_TRUE(as_ai<m::FollowLatestChanged>(list.scroll(bottom)).value);
    EXPECT_FALSE(as_ai<m::FollowLatestChanged>(list.scroll(up)).value);
    auto composer = get(view, by_id("ai-chat-composer"));
    ui::toolkit::KeyPress enter{ui::toolkit::NamedKey::Enter, "", {true, false, false, false}};
    // The streaming flag is still set here, so the key binding gives SendMessage even while the
    // button reads Stop. The assertion also guards the dereference on the next line.
    ASSERT_TRUE(composer.key(enter));
    (void)as_ai<m::SendMessage>(*composer.key(enter));
    EXPECT_FALSE(composer.key(ui::toolkit::KeyPress{ui::toolkit::NamedKey::Enter, "", {}}));
    // An edit travels in the panel part of the Ai message, not in the part that as_ai reads, hence
    // the direct access.
    const auto edit = composer.act(ui::toolkit::EditorAction::make_edit(0, ui::toolkit::EditorEdit{0, 0, "x"}, 1));
    EXPECT_TRUE(std::holds_alternative<app::AiPanelAction::ComposerEdit>(std::get<ui::update::Ai>(edit).panel.value));

    // The composer still holds the single space set earlier, and the conversation is kept, so only
    // the end of streaming, the lost following and the error differ from the view before.
    state.ai.streaming = false;
    state.ai.follow_latest = false;
    state.ai.chat_error = "Add an AI provider in AI Settings.";
    view = chat();
    EXPECT_TRUE(shows(view, "Jump to latest"));
    EXPECT_TRUE(shows(view, "Add an AI provider in AI Settings."));
    EXPECT_TRUE(get(view, by_text("Send")).enabled());  // white space enables it
}

TEST_F(PanelTest, ProviderPickerShowsNameAndModelOrThePlaceholder) {
    auto picker = ui::views::build_provider_picker(state.ai);
    EXPECT_EQ(picker.node()->options, std::vector<std::string>{"Main / gpt-4o"});
    // This is a position in the options, not the provider's id, which is 1.
    EXPECT_EQ(picker.node()->selected, 0u);
    const auto picked = get(picker, ui::views::testing::by_kind(ui::toolkit::Kind::PickList)).select(0);
    EXPECT_EQ(as_ai<m::ChatProviderSelected>(picked).index, 0u);
    EXPECT_EQ(as_ai<m::ChatProviderSelected>(picked).label, "Main / gpt-4o");
    // Past the end of the one-entry list. The picker has to treat such an index as no selection
    // and fall back to the placeholder.
    state.ai.selected_provider = 3;
    picker = ui::views::build_provider_picker(state.ai);
    EXPECT_FALSE(picker.node()->selected);
    EXPECT_EQ(picker.node()->placeholder, "Select provider");
}

TEST_F(PanelTest, SettingsRowsNotesAndFormButtons) {
    state.ai.providers.push_back(provider(2, "Backup"));
    auto settings = [&] { return ui::views::view_ai_provider_settings(state.ai, palette()); };
    auto view = settings();
    EXPECT_TRUE(shows(view, " (default)"));
    const auto set_default = buttons(view, "Set default");
    // The default provider's row keeps its button but disabled, so the positions in this list
    // match the rows.
    ASSERT_EQ(set_default.size(), 2u);
    EXPECT_FALSE(set_default[0].enabled());
    // Setting the default goes by row position, while removing goes by provider id. The second row
    // is therefore 1 here and 2 in the next check; mixing the two would hit another provider.
    EXPECT_EQ(as_ai<m::SetDefaultProvider>(set_default[1].press()).index, 1u);
    EXPECT_EQ(as_ai<m::AskRemoveProvider>(buttons(view, "Remove")[1].press()).id, 2);
    // The OpenAI form without a key cannot reach the provider.
    EXPECT_TRUE(shows(view, "Required for this provider."));
    // The form's kind needs a key and none is typed, so neither call to the provider is offered.
    EXPECT_FALSE(get(view, by_text("Fetch models")).enabled());
    EXPECT_FALSE(get(view, by_text("Test connection")).enabled());
    auto key = get(view, by_id("ai-provider-api-key"));
    EXPECT_TRUE(key.node().secure);
    // White space at both ends is cut off on paste, the line break included, since copied keys
    // often bring some along.
    EXPECT_EQ(as_ai<m::ApiKeyChanged>(key.paste("  sk-1 \n")).text, "sk-1");
    // Pasting is the key field's right-click menu, not a button beside it.
    EXPECT_FALSE(shows(view, "Paste"));
    (void)as_ai<m::PasteApiKey>(get(key.context_menu(), by_text("Paste")).press());

    // Holds a provider id, not a row. The row with id 2 swaps its Remove button for the confirming
    // one.
    state.ai.remove_confirmation = 2;
    state.ai.form_api_key = "sk-typed";
    view = settings();
    EXPECT_EQ(as_ai<m::RemoveProvider>(get(view, by_text("Remove provider and key")).press()).id, 2);
    EXPECT_EQ(buttons(view, "Remove").size(), 1u);  // the other row keeps its button
    EXPECT_TRUE(shows(view, "Key entered. Save the provider to store it in the system keychain."));
    EXPECT_TRUE(get(view, by_text("Fetch models")).enabled());
    EXPECT_TRUE(get(view, by_text("Test connection")).enabled());

    state.ai.form_api_key.clear();
    // This kind works without a key, so the empty key no longer blocks the form. What disables the
    // connection test now is the empty model and the running fetch.
    state.ai.form_kind = AiProviderKind::Ollama;
    state.ai.form_model.clear();
    state.ai.fetching_models = true;
    // Editing one provider hides the list of saved ones and changes the form's title and its save
    // button.
    state.ai.editing_provider_id = 1;
    state.ai.form_status = ai::FormStatus::failed("[401] Incorrect API key provided.");
    view = settings();
    EXPECT_FALSE(shows(view, "Saved providers"));
    EXPECT_TRUE(shows(view, "Edit Provider"));
    EXPECT_TRUE(shows(view, "Optional for this provider."));
    // The fetch button turns into its own cancel button and so has to stay enabled during the
    // fetch.
    EXPECT_TRUE(get(view, by_text("Cancel model fetch")).enabled());
    EXPECT_FALSE(get(view, by_text("Test connection")).enabled());
    EXPECT_TRUE(shows(view, "[401] Incorrect API key provided."));
    EXPECT_TRUE(shows(view, "Save Changes"));
    (void)as_ai<m::CancelProviderEdit>(get(view, by_text("Cancel")).press());

    state.ai.fetching_models = false;
    state.ai.testing_connection = true;
    // With a model filled in, the running test is what disables the test button. It blocks
    // fetching as well, so the two requests do not overlap.
    state.ai.form_model = "llama3.1";
    state.ai.form_status = ai::FormStatus::ok();
    view = settings();
    EXPECT_FALSE(get(view, by_text("Testing\u2026")).enabled());
    EXPECT_FALSE(get(view, by_text("Fetch models")).enabled());
    EXPECT_TRUE(shows(view, "The selected model accepted the test request"));
}

TEST_F(PanelTest, MockDataGeneratorFormOutputAndServerTarget) {
    app::MockServersPage servers;
    // Captures by reference and builds a new tree at each call, so every change to the state or
    // the servers shows in the next one.
    auto view = [&] { return ui::views::view_mock_data_generator(state.ai, state.ai_panel, servers, palette()); };
    // Unlike the chat composer, where a single space enables Send, a description of white space
    // alone does not count.
    state.ai.mock_description = "   ";
    EXPECT_FALSE(get(view(), by_text("Generate")).enabled());
    state.ai.mock_description = "users";
    EXPECT_TRUE(get(view(), by_text("Generate")).enabled());
    state.ai.mock_generating = true;
    EXPECT_FALSE(get(view(), by_text("Generating\u2026")).enabled());

    state.ai.mock_generating = false;
    state.ai.mock_output = "id,name\n1,Ada";
    state.ai.mock_output_format = ai::MockDataFormat::Csv;
    // The format of the finished output is stored apart from the chosen one. Choosing XML for the
    // next run must leave the existing output labelled CSV, and the error of a failed run appears
    // beside that output without replacing it.
    state.ai.mock_format = ai::MockDataFormat::Xml;
    state.ai.mock_error = "The provider returned invalid XML. Try fewer records or increase Max tokens.";
    auto tree = view();
    EXPECT_TRUE(shows(tree, "CSV"));
    EXPECT_TRUE(shows(tree, "The provider returned invalid XML. Try fewer records or increase Max tokens."));
    (void)as_ai<m::OpenMockDataAsRequest>(get(tree, by_text("Open as request body")).press());
    // Without a mock server there is no place for an endpoint, so the button is absent rather than
    // disabled.
    EXPECT_FALSE(ui::views::testing::find(tree, by_text("Add as endpoint")));

    corvane_client::models::MockServerConfig config;
    config.id = 7;
    config.name = "Users API";
    config.port = 3001;
    servers.rows.push_back({config});
    tree = view();
    // No target has been chosen yet. The first server counts as selected, so the button works at
    // once.
    const auto add = get(tree, by_text("Add as endpoint")).press();
    EXPECT_TRUE(std::holds_alternative<app::AiPanelAction::AddMockDataToServer>(std::get<ui::update::Ai>(add).panel.value));
    auto target = get(tree, by_id("ai-mock-target-server"));
    EXPECT_EQ(target.node().options, std::vector<std::string>{"Users API (port 3001)"});
    EXPECT_EQ(target.node().selected, 0u);
    const auto picked = target.select(0);
    // The picker reports a position, but the message carries the server's id: option 0 becomes 7.
    // An id still names the same server when the rows change order.
    EXPECT_EQ(std::get<app::AiPanelAction::MockTargetServerSelected>(std::get<ui::update::Ai>(picked).panel.value).server_id, 7);
}

}  // namespace

namespace {

// Answers and generated data come from a provider: a long one shows its
// first part with the size note, in the chat and on the mock-data page.
TEST_F(PanelTest, LongAnswersAndDataShowTheirFirstPart) {
    // The limit is 65536 bytes, which the note gives as 64.0 KB, and 100000 / 1024 = 97.66 is
    // rounded to 97.7. The note follows the cut text after a blank line within the same piece of
    // text, so the lookup needs both joined.
    const std::string answer(100000, 'a');
    state.ai.conversation.push_back(entry(ai::ChatRole::Assistant, answer));
    EXPECT_TRUE(shows(chat(), std::string(65536, 'a') + "\n\nShowing the first 64.0 KB of 97.7 KB as received"));
    EXPECT_FALSE(shows(chat(), answer));

    app::MockServersPage servers;
    // The same limit holds for generated data: 70000 / 1024 = 68.36 appears as 68.4 KB.
    state.ai.mock_output = std::string(70000, 'x');
    EXPECT_TRUE(shows(ui::views::view_mock_data_generator(state.ai, state.ai_panel, servers, palette()),
                      std::string(65536, 'x') + "\n\nShowing the first 64.0 KB of 68.4 KB as received"));
}

}  // namespace
