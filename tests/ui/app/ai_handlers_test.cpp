// The assistant wired into the window's update, headless, against a chat
// provider of our own on 127.0.0.1: a provider saved from the form with its
// key only in the credential store, a chat about the active tab whose
// secrets never reach the provider, the streamed answer through the AI
// stream subscription, stop and the drop of an older stream's events,
// accepted drafts as new tabs, mock data into a mock server endpoint, the
// composer editor following the assistant, and the script-editor helper.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_mock.hpp"
#include "support/fake_chat_provider.hpp"
#include "ui/handlers/http_request/request_tab.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace ai = corvane_client::ai;
namespace m = corvane_client::ai::msg;
namespace persistence = corvane_client::persistence;
using corvane_test::AppTest;
using corvane_test::FakeChatAnswer;
using corvane_test::FakeChatProvider;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Wraps an assistant message in the two layers that the window's update expects.
template <class M>
ui::update::Message ai_msg(M message) {
    return ui::update::Message{ui::update::Ai{ai::AiMessage{std::move(message)}}};
}
template <class A>
ui::update::Message panel(A action) {
    // The Ai message has two parts. The panel action travels in the second, so the first is filled
    // with a default ComposerAction.
    return ui::update::Message{ui::update::Ai{ai::AiMessage{m::ComposerAction{}}, app::AiPanelAction{std::move(action)}}};
}

// The four values differ from one another, so a match in a request or a file points to the one
// place it leaked from.
constexpr std::string_view kApiKey = "sk-test-key-4711";
constexpr std::string_view kTabToken = "tab-bearer-secret-9f8e";
constexpr std::string_view kHeaderSecret = "hdr-secret-value-55aa";
constexpr std::string_view kEnvSecret = "env-secret-value-77bb";

// Reads in binary so the bytes are searched as stored. A file that cannot be opened gives an empty
// string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Shared setup for the assistant tests: a booted app in Ai mode with a fake provider. The helpers
// drive it mostly through messages, while prepare_tab() writes the state directly.
class AiHandlersTest : public AppTest {
protected:
    AiHandlersTest() {
        boot();
        state().mode = corvane_client::WorkspaceMode::Ai;
        run_subscriptions();
    }

    // A Custom provider on the fake server, saved through the form.
    void add_provider(std::string_view key = kApiKey) {
        // The settings page is opened with a toggle, so it must be closed when this is called.
        // Saving closes it again, which leaves the helper's own precondition intact. An empty key
        // skips the key field.
        send(ai_msg(m::ToggleAiSettings{}));
        send(ai_msg(m::ProviderKindSelected{persistence::AiProviderKind::Custom}));
        send(ai_msg(m::ProviderNameChanged{"Local"}));
        send(ai_msg(m::BaseUrlChanged{provider.base_url()}));
        send(ai_msg(m::ModelChanged{"test-model"}));
        if (!key.empty()) send(ai_msg(m::ApiKeyChanged{std::string(key)}));
        EXPECT_TRUE(send_to_end(ai_msg(m::SaveProvider{})));
    }

    // Types `text` into the composer as the editor would report it.
    void type(const std::string& text) {
        const auto& c = state().ai_panel.composer;
        // The edit replaces the range from 0 to the current length, that is the whole text, and
        // puts the cursor after the new text. With the 29 bytes of "Generate an HTTP request for "
        // in the editor, the range is 0 to 29; type("") empties it. The current revision goes
        // along with the edit.
        send(panel(app::AiPanelAction::ComposerEdit{corvane_client::ui::toolkit::EditorAction::make_edit(
            c.revision(), corvane_client::ui::toolkit::EditorEdit{0, c.text().size(), text}, text.size())}));
    }

    bool answer_done() {
        const auto& c = state().ai.conversation;
        // The role check alone would accept a half-streamed answer, and the streaming flag alone
        // would accept a chat that has not begun. An earlier finished answer also satisfies this,
        // so tests rely on SendMessage raising the flag before send() returns.
        return !state().ai.streaming && !c.empty() && c.back().role == ai::ChatRole::Assistant;
    }

    // The active tab with a secret auth, a secret header row and a response.
    void prepare_tab() {
        auto& tab = state().tabs[state().active_tab];
        // The same token sits in the query and in the bearer auth, so both routes into the context
        // are covered.
        tab.url = "https://api.example.test/users?token=" + std::string(kTabToken);
        tab.auth = corvane_client::models::Auth{corvane_client::models::Auth::BearerToken{std::string(kTabToken)}};
        corvane_client::models::rebuild_kv_rows(tab.headers, {{"X-Trace", std::string(kHeaderSecret)}});
        // The flag goes on after the rows are built; row 0 is the X-Trace header just given.
        tab.headers.rows[0].secret = true;
        corvane_client::models::HttpResponse r;
        r.url = tab.url;
        r.status = 500;
        r.headers = {{"Content-Type", "application/json"}};
        // The response repeats the header's secret under the harmless name "echo", so a redaction
        // that looked at field names alone would miss it.
        r.body = R"({"error":"boom","echo":")" + std::string(kHeaderSecret) + R"("})";
        tab.response = r;
        persistence::Environment env;
        env.name = "Staging";
        // One secret variable and one plain one: the chat test expects the name "region" to reach
        // the provider while the value of "api_key" does not.
        env.variables = {{"api_key", std::string(kEnvSecret)}, {"region", "eu"}};
        state().selected_environment = env;
    }

    // As a member it is constructed before the constructor body calls boot(), and it is destroyed
    // before the AppTest base.
    FakeChatProvider provider;
};

TEST_F(AiHandlersTest, ProviderKeyLivesOnlyInTheCredentialStore) {
    add_provider();
    ASSERT_EQ(state().ai.providers.size(), 1u);
    EXPECT_EQ(state().ai.selected_provider, 0u);
    EXPECT_FALSE(state().ai.ai_settings_open);
    bool in_store = false;
    // The search goes by value, so the test does not depend on the name under which the store
    // files the key.
    for (const auto& [where, value] : store_->entries()) in_store = in_store || value == kApiKey;
    EXPECT_TRUE(in_store);
    settle_for(50ms);
    // SQLite may still hold committed rows in the write-ahead log, so looking at the main database
    // file alone could miss a stored key.
    for (const auto& file : {db_file(), fs::path(db_file().string() + "-wal")})
        EXPECT_EQ(file_bytes(file).find(kApiKey), std::string::npos) << file;
}

TEST_F(AiHandlersTest, ChatAboutTheTabStreamsTheAnswerAndSendsNoSecret) {
    add_provider();
    prepare_tab();
    // Each kind of context is switched on, so every source of a secret in prepare_tab() is a
    // candidate for sending.
    send(ai_msg(m::AttachContextToggled{true}));
    send(ai_msg(m::IncludeHeadersToggled{true}));
    send(ai_msg(m::IncludeBodiesToggled{true}));
    send(ai_msg(m::IncludeEnvironmentToggled{true}));
    ASSERT_TRUE(state().ai.ai_context);
    // The question itself carries the token, which means typed text has to be redacted as well as
    // the attached context.
    type("Why did it fail? My token is " + std::string(kTabToken));
    // The assistant's own copy of the question must follow the editor.
    EXPECT_EQ(state().ai.composer, state().ai_panel.composer.text());
    send(ai_msg(m::SendMessage{}));
    // Sending takes effect within the update: the flag is up and the editor is empty before any
    // answer has been awaited.
    EXPECT_TRUE(state().ai.streaming);
    EXPECT_EQ(state().ai_panel.composer.text(), "");
    ASSERT_TRUE(settle([&] { return answer_done(); }));
    EXPECT_EQ(state().ai.conversation.back().content, "Hello, world");
    EXPECT_FALSE(state().ai.conversation.back().interrupted);
    ASSERT_TRUE(state().ai.last_usage);
    EXPECT_EQ(state().ai.last_usage->total_tokens, 12u);
    // A finished stream must let go of its holder, just as a stopped one does.
    EXPECT_FALSE(state().ai.stream.holder);
    // The question stays as typed in the conversation.
    EXPECT_NE(state().ai.conversation.front().content.find(kTabToken), std::string::npos);

    const auto seen = provider.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + std::string(kApiKey));
    const auto& body = seen[0].body;
    // The API key is left out of this list because it belongs in the Authorization header checked
    // above.
    for (auto secret : {kTabToken, kHeaderSecret, kEnvSecret}) {
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
        EXPECT_EQ(seen[0].target.find(secret), std::string::npos) << secret;
    }
    for (const auto& [name, value] : seen[0].headers)
        for (auto secret : {kTabToken, kHeaderSecret, kEnvSecret}) EXPECT_EQ(value.find(secret), std::string::npos);
    // The context reached the provider, redacted.
    EXPECT_NE(body.find("LATEST HTTP RESPONSE:"), std::string::npos);
    // These positive checks give the absence checks their meaning: an empty context would hold no
    // secrets either.
    EXPECT_NE(body.find("Status: 500"), std::string::npos);
    EXPECT_NE(body.find("__redacted__"), std::string::npos);
    EXPECT_NE(body.find("region"), std::string::npos);
    EXPECT_NE(body.find("C++"), std::string::npos);
    // The handler's scroll and focus reached the platform.
    const auto scrolls = platform.scrolls();
    // Other scrolls may have been recorded too, so the test looks for the chat list anywhere among
    // them.
    EXPECT_TRUE(std::any_of(scrolls.begin(), scrolls.end(), [](const auto& s) { return s.id == "ai-chat-messages"; }));
    const auto focused = platform.focused();
    EXPECT_NE(std::find(focused.begin(), focused.end(), "ai-chat-composer"), focused.end());
}

TEST_F(AiHandlersTest, StopEndsTheAnswerAndOlderStreamEventsAreDropped) {
    add_provider();
    // The stream must still be unfinished after its one piece, or StopGeneration would have
    // nothing to interrupt.
    provider.answer_with([](const nlohmann::json&) { return FakeChatAnswer{{"Partial"}, 0ms, 5s}; });
    type("Tell me a long story");
    send(ai_msg(m::SendMessage{}));
    ASSERT_TRUE(settle([&] { return state().ai.conversation.back().content == "Partial"; }));
    // Taken before the stop, because stopping raises the generation. The late events below carry
    // this older number and must be dropped for it.
    const auto old_generation = state().ai.stream.generation;
    send(ai_msg(m::StopGeneration{}));
    EXPECT_FALSE(state().ai.streaming);
    EXPECT_FALSE(state().ai.stream.holder);
    EXPECT_GT(state().ai.stream.generation, old_generation);
    // The question and the partial answer both stay in the conversation, and both are marked as
    // interrupted.
    ASSERT_EQ(state().ai.conversation.size(), 2u);
    EXPECT_TRUE(state().ai.conversation[0].interrupted);
    EXPECT_TRUE(state().ai.conversation[1].interrupted);
    // An event of the stopped stream that was still on its way.
    send(ui::update::AiStreamEvent{old_generation, m::StreamText{" more"}});
    // A late error is a separate case from late text: it would show up in `chat_error` and not in
    // the answer.
    send(ui::update::AiStreamEvent{old_generation, m::StreamError{"late"}});
    EXPECT_EQ(state().ai.conversation[1].content, "Partial");
    EXPECT_FALSE(state().ai.chat_error);

    // A new question replaces the stream; the old generation stays dropped.
    provider.answer_with([](const nlohmann::json&) { return FakeChatAnswer{}; });
    type("Again");
    send(ai_msg(m::SendMessage{}));
    // Sent while the new stream is running, so only the generation can tell it apart. If it were
    // accepted, "stale" would become part of the answer and the exact comparison below would fail.
    send(ui::update::AiStreamEvent{old_generation, m::StreamText{"stale"}});
    ASSERT_TRUE(settle([&] { return answer_done(); }));
    EXPECT_EQ(state().ai.conversation.back().content, "Hello, world");
}

TEST_F(AiHandlersTest, AcceptedAnswerRequestOpensANewTabAndNothingIsSent) {
    add_provider();
    provider.answer_with([](const nlohmann::json&) {
        // The method is in lower case and the line ends in HTTP/1.1. The draft must come out as
        // "POST" with the version cut off, and `page=2` must also appear as a parameter row.
        return FakeChatAnswer{{"Here you go:\n```http\npost https://api.example.test/items?page=2 HTTP/1.1\n"
                               "Content-Type: application/json\nX-Mode: test\n\n{\"name\": \"pen\"}\n```\n"}};
    });
    type("Generate a request that creates an item");
    send(ai_msg(m::SendMessage{}));
    ASSERT_TRUE(settle([&] { return answer_done(); }));
    const auto tabs_before = state().tabs.size();
    // Waiting before the count is compared gives an unwanted tab or request time to appear.
    settle_for(100ms);
    EXPECT_EQ(state().tabs.size(), tabs_before);  // offered, not opened
    EXPECT_EQ(provider.requests().size(), 1u);

    // The message is named by its position in the conversation: with one question and one answer,
    // size() - 1 is 1, the answer.
    send(ai_msg(m::OpenRequestFromMessage{state().ai.conversation.size() - 1}));
    ASSERT_EQ(state().tabs.size(), tabs_before + 1);
    // The reference is taken after the message that adds the tab, since growing the list may move
    // its elements.
    const auto& tab = state().tabs.back();
    EXPECT_EQ(state().active_tab, state().tabs.size() - 1);
    EXPECT_EQ(state().mode, corvane_client::WorkspaceMode::Http);
    EXPECT_EQ(tab.method, "POST");
    EXPECT_EQ(tab.url, "https://api.example.test/items?page=2");
    // The size is asserted first so that a missing row ends the test instead of being read out of
    // range.
    ASSERT_GE(tab.params.rows.size(), 1u);
    EXPECT_EQ(tab.params.rows[0].key, "page");
    ASSERT_GE(tab.headers.rows.size(), 2u);
    EXPECT_EQ(tab.headers.rows[0].key, "Content-Type");
    EXPECT_EQ(tab.headers.rows[1].value, "test");
    EXPECT_EQ(tab.raw_format, corvane_client::RawBodyFormat::Json);
    EXPECT_EQ(tab.body.text(), "{\"name\": \"pen\"}");
    // No request id and an idle response show that the draft was opened without being sent.
    EXPECT_FALSE(tab.active_request_id);
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Idle>(tab.response_state.value));
    settle_for(100ms);
    // Still one request: opening the draft does not ask the provider again.
    EXPECT_EQ(provider.requests().size(), 1u);
    ASSERT_FALSE(state().notifications.empty());
    EXPECT_EQ(state().notifications.items().back().text, "Opened a new request draft");
}

// Ctrl+Enter sends the chat only while no overlay (environment popover,
// collection runner) is open; opening an answer's draft closes both.
TEST_F(AiHandlersTest, CtrlEnterWaitsForOverlaysAndAnOpenedDraftClosesThem) {
    using Runner = corvane_client::services::CollectionRunnerMessage;
    add_provider();
    provider.answer_with([](const nlohmann::json&) {
        return FakeChatAnswer{{"```http\nGET https://api.example.test/items\n```\n"}};
    });
    type("Generate a request");
    auto open_runner = [&] { send(ui::update::Message{ui::update::Runner{Runner{Runner::Start{"C", {}, 0}}}}); };
    auto close_runner = [&] { send(ui::update::Message{ui::update::Runner{Runner{Runner::Close{}}}}); };

    open_runner();
    ASSERT_TRUE(state().runner.visible);
    // The runner is closed before the popover opens, so each overlay has to hold back the submit
    // by itself.
    send(ui::update::Message{ui::update::SubmitActive{}});
    close_runner();
    send(ui::update::Message{ui::update::ToggleEnvPopover{}});
    ASSERT_TRUE(state().show_env_popover);
    send(ui::update::Message{ui::update::SubmitActive{}});
    // One wait covers both refused submits; a chat started by either would show in the
    // conversation or at the provider.
    settle_for(100ms);
    EXPECT_TRUE(state().ai.conversation.empty());
    EXPECT_TRUE(provider.requests().empty());
    // A refused submit keeps the typed question, whereas a sent one empties the editor.
    EXPECT_EQ(state().ai_panel.composer.text(), "Generate a request");

    // The popover message is a toggle, so this second one closes it and leaves no overlay open.
    send(ui::update::Message{ui::update::ToggleEnvPopover{}});
    send(ui::update::Message{ui::update::SubmitActive{}});
    ASSERT_TRUE(settle([&] { return answer_done(); }));
    EXPECT_EQ(provider.requests().size(), 1u);

    // Both overlays are open together here, and the single message that opens the draft has to
    // close the two.
    open_runner();
    send(ui::update::Message{ui::update::ToggleEnvPopover{}});
    send(ai_msg(m::OpenRequestFromMessage{state().ai.conversation.size() - 1}));
    EXPECT_EQ(state().tabs.back().url, "https://api.example.test/items");
    EXPECT_FALSE(state().show_env_popover);
    EXPECT_FALSE(state().runner.visible);
}

TEST_F(AiHandlersTest, GeneratedMockDataGoesIntoARequestOrAMockEndpointOnlyWhenAccepted) {
    add_provider();
    provider.answer_with(
        [](const nlohmann::json&) { return FakeChatAnswer{{"```json\n[{\"id\":1,\"name\":\"Ada\"}]\n```"}}; });
    auto servers = persistence::insert_mock_server(state().db, "Users API", 0);
    ASSERT_TRUE(servers.ok());
    // The server was inserted straight into the database, past the update, so the rows in memory
    // are rebuilt by hand.
    state().mock_servers.rows = app::mock_server_rows(*servers);
    const auto server_id = servers->front().id;

    send(ai_msg(m::QuickAction{ai::QuickActionKind::GenerateMockData}));
    EXPECT_TRUE(state().ai.mock_data_page);
    send(ai_msg(m::MockDescriptionChanged{"users with id and name"}));
    send(ai_msg(m::MockRecordCountChanged{"1"}));
    send(ai_msg(m::GenerateMockData{}));
    EXPECT_TRUE(state().ai.mock_generating);
    ASSERT_TRUE(settle([&] { return !state().ai.mock_generating; }));
    // The code fence around the answer is removed, so what is kept is the bare JSON.
    EXPECT_EQ(state().ai.mock_output, "[{\"id\":1,\"name\":\"Ada\"}]");
    // Generating alone must not write to the database; the endpoint appears after
    // AddMockDataToServer.
    ASSERT_TRUE(persistence::list_mock_endpoints(state().db, server_id)->empty());

    // Path checks, then the accepted endpoint.
    send(panel(app::AiPanelAction::MockTargetPathChanged{"users"}));
    send(panel(app::AiPanelAction::AddMockDataToServer{}));
    EXPECT_EQ(state().notifications.items().back().text, "Enter an endpoint path that starts with / and has no spaces.");
    // "users" was refused for lacking the leading slash. " /users " passes because the outer
    // spaces are trimmed first, and it is stored as "/users".
    send(panel(app::AiPanelAction::MockTargetPathChanged{" /users "}));
    send(panel(app::AiPanelAction::AddMockDataToServer{}));
    auto endpoints = persistence::list_mock_endpoints(state().db, server_id);
    ASSERT_TRUE(endpoints.ok());
    ASSERT_EQ(endpoints->size(), 1u);
    EXPECT_EQ(endpoints->at(0).method, "GET");
    EXPECT_EQ(endpoints->at(0).path, "/users");
    EXPECT_EQ(endpoints->at(0).status, 200);
    EXPECT_EQ(endpoints->at(0).body, state().ai.mock_output);
    ASSERT_EQ(endpoints->at(0).headers.size(), 1u);
    EXPECT_EQ(endpoints->at(0).headers[0].second, "application/json");
    // The row in memory must gain the endpoint along with the database.
    EXPECT_EQ(state().mock_servers.rows[0].config.endpoints.size(), 1u);
    EXPECT_EQ(state().notifications.items().back().text, "Added GET /users to Users API");
    // Adding again with the same method and path is refused by a notification, and the stored
    // count stays at 1.
    send(panel(app::AiPanelAction::AddMockDataToServer{}));
    EXPECT_EQ(state().notifications.items().back().text, "Users API already has an endpoint GET /users.");
    EXPECT_EQ(persistence::list_mock_endpoints(state().db, server_id)->size(), 1u);

    send(ai_msg(m::OpenMockDataAsRequest{}));
    const auto& tab = state().tabs.back();
    EXPECT_EQ(tab.method, "POST");
    // Generated data says nothing about a destination, so the draft has an empty URL for the user
    // to fill in.
    EXPECT_EQ(tab.url, "");
    EXPECT_EQ(tab.body.text(), state().ai.mock_output);
    ASSERT_FALSE(tab.headers.rows.empty());
    EXPECT_EQ(tab.headers.rows[0].value, "application/json");
}

TEST_F(AiHandlersTest, QuickActionsPrefillTheComposerEditorAndPasteReadsTheClipboard) {
    add_provider();
    send(ai_msg(m::QuickAction{ai::QuickActionKind::GenerateRequest}));
    EXPECT_EQ(state().ai_panel.composer.text(), "Generate an HTTP request for ");
    // The cursor belongs at the end so the user can go on with the unfinished sentence.
    EXPECT_EQ(state().ai_panel.composer.cursor(), state().ai_panel.composer.text().size());
    // A started question is never overwritten.
    send(ai_msg(m::QuickAction{ai::QuickActionKind::GenerateScript}));
    EXPECT_EQ(state().ai_panel.composer.text(), "Generate an HTTP request for ");
    // Emptying the editor allows the next quick action to fill it again.
    type("");
    prepare_tab();
    send(ai_msg(m::QuickAction{ai::QuickActionKind::DebugError}));
    EXPECT_EQ(state().ai_panel.composer.text(), "Help me debug the latest HTTP response. What should I check first?");
    // This action also attaches the context by itself, and the redaction must hold on that route
    // too.
    EXPECT_TRUE(state().ai.context.attach_context);
    ASSERT_TRUE(state().ai.ai_context);
    EXPECT_EQ(state().ai.ai_context->text.find(kHeaderSecret), std::string::npos);
    settle_for(50ms);
    const auto focused = platform.focused();
    // Three quick actions give three focus requests, including the one that left the text alone.
    EXPECT_EQ(std::count(focused.begin(), focused.end(), "ai-chat-composer"), 3);

    // The key paste goes through the clipboard only on the settings page.
    platform.write_clipboard("  sk-pasted-123  ");
    send(ai_msg(m::PasteApiKey{}));
    // The wait lets a wrongly started clipboard read arrive before the field is checked.
    settle_for(50ms);
    EXPECT_EQ(state().ai.form_api_key, "");
    send(ai_msg(m::ToggleAiSettings{}));
    send(ai_msg(m::PasteApiKey{}));
    // The spaces around the clipboard text are trimmed before it reaches the field.
    ASSERT_TRUE(settle([&] { return state().ai.form_api_key == "sk-pasted-123"; }));
    ASSERT_TRUE(settle([&] { return !platform.cursors_to_end().empty(); }));
    EXPECT_EQ(platform.cursors_to_end().back(), "ai-provider-api-key");

    send(ai_msg(m::CloseAiPanel{}));
    EXPECT_EQ(state().mode, corvane_client::WorkspaceMode::Http);
}

TEST(LoadScriptsIntoTab, ShowsJavaScriptElseTheStepsAsJson) {
    app::RequestTab tab = app::default_request_tab();
    // Text already in the editor shows that loading replaces it, even with a blank script.
    tab.pre_request_script.set_text("unsaved");
    corvane_client::protocols::RequestScripts scripts;
    scripts.js_pre_request = "  \n ";
    scripts.js_post_response = "pm.test('ok', () => {});";
    ui::handlers::http_request::load_scripts_into_tab(tab, scripts);
    // Blank JavaScript without steps shows as stored, so Save writes it back.
    EXPECT_EQ(tab.pre_request_script.text(), "  \n ");
    EXPECT_EQ(tab.post_response_script.text(), "pm.test('ok', () => {});");
    // The stored scripts are copied into the tab as well as shown in its editors.
    EXPECT_EQ(tab.scripts.js_pre_request, "  \n ");
    // With steps, blank JavaScript gives way to them.
    scripts.pre_request = {corvane_client::protocols::ScriptAction::AssertStatus{200}};
    ui::handlers::http_request::load_scripts_into_tab(tab, scripts);
    // The expected text comes from the same serializer, so the check does not depend on its JSON
    // layout.
    EXPECT_EQ(tab.pre_request_script.text(), *corvane_client::protocols::script_actions_to_json(scripts.pre_request));
}

TEST_F(AiHandlersTest, ExplainWithAiShowsTheChatOnThatTab) {
    add_provider();
    prepare_tab();
    // The new tab takes the focus away from tab 0, so the message addressed to index 0 has to
    // switch back.
    send(ui::update::NewTab{});
    state().mode = corvane_client::WorkspaceMode::Http;
    // The mode, the settings page and the mock data page are all set so that the chat is hidden;
    // the handler has to undo each one.
    send(ai_msg(m::ToggleAiSettings{}));
    send(ai_msg(m::MockDataPageSelected{true}));
    send(ui::update::Tab{0, ui::update::TabMessage{ui::update::TabMessage::ExplainWithAi{}}});
    EXPECT_EQ(state().active_tab, 0u);
    EXPECT_EQ(state().mode, corvane_client::WorkspaceMode::Ai);
    EXPECT_FALSE(state().ai.ai_settings_open);
    EXPECT_FALSE(state().ai.mock_data_page);
    // The bodies are switched on without any toggle from the test, since explaining a response
    // needs its content.
    EXPECT_TRUE(state().ai.context.attach_context && state().ai.context.context_include_bodies);
    ASSERT_TRUE(state().ai.ai_context);
    EXPECT_NE(state().ai.ai_context->text.find("Status: 500"), std::string::npos);
    EXPECT_EQ(state().ai_panel.composer.text(), "Explain the latest HTTP response and suggest next steps.");
    // A typed question stays.
    type("My own question");
    // The same message again, now with text in the editor: the canned question fills an empty
    // composer but does not replace a typed one.
    send(ui::update::Tab{0, ui::update::TabMessage{ui::update::TabMessage::ExplainWithAi{}}});
    EXPECT_EQ(state().ai_panel.composer.text(), "My own question");
}
