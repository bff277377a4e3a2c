// The chat request of a question: system prompt, history window, scrubbing
// and the attached context; the quick actions and the composer prefill.
#include <gtest/gtest.h>

#include "ai/chat_request.hpp"
#include "support/assistant_fixture.hpp"

namespace {

using namespace ai_assist_test;
using corvane_client::ai::providers::ChatMessage;
using corvane_client::ai::providers::ChatRole;

ai::AiChatEntry entry(ChatRole role, std::string content, bool interrupted = false, bool streaming = false) {
    ai::AiChatEntry e;
    e.role = role;
    e.content = std::move(content);
    e.interrupted = interrupted;
    e.streaming = streaming;
    return e;
}

AiProviderConfig provider() {
    AiProviderConfig p;
    p.model = "m-1";
    p.max_tokens = 777;
    p.temperature = 0.25f;
    return p;
}

}  // namespace

TEST(ChatRequest, SystemPrompt) {
    const auto lines = ai::system_prompt_lines();
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0],
              "You are an expert API development assistant integrated into Corvane Client, a desktop HTTP/API client "
              "built in C++.");
    EXPECT_EQ(lines[11],
              "- Put generated HTTP requests in a fenced http block. Start with METHOD and an absolute URL, add one "
              "header per line, then a blank line before the optional body.");

    const std::string plain = ai::build_system_prompt("");
    EXPECT_EQ(ai::build_system_prompt(" \n\t "), plain);
    EXPECT_EQ(ai::build_system_prompt("  Answer in German.  "), plain + "\n\nUSER INSTRUCTIONS:\nAnswer in German.");
    EXPECT_TRUE(plain.ends_with("- Be concise and practical"));
}

TEST(ChatRequest, HistoryWindow) {
    using R = ChatRole;
    std::vector<ai::AiChatEntry> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(entry(i % 2 ? R::Assistant : R::User, "m" + std::to_string(i)));
    auto sent = ai::chat_history(thirty);
    ASSERT_EQ(sent.size(), 24u);
    EXPECT_EQ(sent.front().content, "m6");
    EXPECT_EQ(sent.back().content, "m29");

    // Interrupted exchanges, the streaming placeholder and blanks are left out.
    const std::vector<ai::AiChatEntry> mixed = {
        entry(R::User, "q1"),          entry(R::Assistant, "a1"),
        entry(R::User, "q2", true),    entry(R::Assistant, "partial", true),
        entry(R::User, "   "),         entry(R::User, "q3"),
        entry(R::Assistant, "", false, true),
    };
    EXPECT_EQ(ai::chat_history(mixed),
              (std::vector<ChatMessage>{{R::User, "q1"}, {R::Assistant, "a1"}, {R::User, "q3"}}));

    // The byte budget drops the oldest, but keeps at least one; answers
    // whose question fell out go too.
    const std::string big(60000, 'x');
    EXPECT_EQ(ai::chat_history(std::vector{entry(R::User, big), entry(R::User, big + "y")}),
              (std::vector<ChatMessage>{{R::User, big + "y"}}));
    const std::string huge(100000, 'z');
    EXPECT_EQ(ai::chat_history(std::vector{entry(R::Assistant, huge)}).size(), 1u) << "no question: all kept";
    EXPECT_EQ(ai::chat_history(std::vector{entry(R::User, big), entry(R::Assistant, big), entry(R::User, "q")}),
              (std::vector<ChatMessage>{{R::User, "q"}}));
}

TEST(ChatRequest, SentTextsAreScrubbedAndTheContextFollowsThePrompt) {
    ai::AiContextSnapshot context;
    context.record.method = "GET";
    context.record.secret_values = {"sk-secret-42"};
    const std::vector history = {entry(ChatRole::User, "my key is sk-secret-42"), entry(ChatRole::Assistant, "noted")};

    const auto request =
        ai::build_chat_request(provider(), history, "never print sk-secret-42", context, "  again: sk-secret-42  ");
    EXPECT_EQ(request.model, "m-1");
    EXPECT_EQ(request.max_tokens, 777u);
    EXPECT_EQ(request.temperature, 0.25f);
    EXPECT_TRUE(request.stream);
    ASSERT_EQ(request.messages.size(), 4u);
    EXPECT_EQ(request.messages[0].role, ChatRole::System);
    EXPECT_TRUE(request.messages[0].content.ends_with(
        "USER INSTRUCTIONS:\nnever print __redacted__\n\nCURRENT REQUEST DRAFT:\n  Method: GET"));
    EXPECT_EQ(request.messages[1].content, "my key is __redacted__");
    EXPECT_EQ(request.messages[3], (ChatMessage{ChatRole::User, "again: __redacted__"}));

    // Without a context nothing is scrubbed and nothing follows the prompt.
    const auto bare = ai::build_chat_request(provider(), {}, "", std::nullopt, "sk-secret-42");
    EXPECT_EQ(bare.messages[0].content, ai::build_system_prompt(""));
    EXPECT_EQ(bare.messages[1].content, "sk-secret-42");

    // A snapshot whose record renders to nothing appends nothing.
    const auto empty = ai::build_chat_request(provider(), {}, "", ai::AiContextSnapshot{{}, "No context"}, "q");
    EXPECT_EQ(empty.messages[0].content, ai::build_system_prompt(""));
}

class QuickActionTest : public AssistantTest {};

TEST_F(QuickActionTest, PrefillsAndContext) {
    struct Case {
        ai::QuickActionKind kind;
        bool response;
        const char* prompt;
        bool attaches;
    };
    const Case cases[] = {
        {ai::QuickActionKind::GenerateRequest, true, "Generate an HTTP request for ", false},
        {ai::QuickActionKind::GenerateScript, false, "Generate a pre-request JavaScript script that ", false},
        {ai::QuickActionKind::ExplainResponse, true, "Explain the latest HTTP response and suggest next steps.", true},
        {ai::QuickActionKind::ExplainResponse, false, "Explain this HTTP response:\n", false},
        {ai::QuickActionKind::DebugError, true, "Help me debug the latest HTTP response. What should I check first?", true},
        {ai::QuickActionKind::DebugError, false, "Help me debug this API error:\n", false},
    };
    for (const auto& c : cases) {
        state = ai::make_assistant_state({});
        input = {};
        input.tab = ai::AiTabInput{};
        input.tab->method = "GET";
        if (c.response) input.tab->response = corvane_client::models::HttpResponse{};
        const auto effects = handle(msg::QuickAction{c.kind});
        EXPECT_EQ(state.composer, c.prompt);
        ASSERT_EQ(effects_of<effect::ReplaceComposer>(effects).size(), 1u);
        EXPECT_EQ(effects_of<effect::Focus>(effects).at(0).widget_id, "ai-chat-composer");
        EXPECT_EQ(state.ai_context.has_value(), c.attaches) << c.prompt;
        EXPECT_EQ(state.context.attach_context, c.attaches);
        EXPECT_EQ(state.context.context_include_bodies, c.attaches);

        // A started question is never overwritten; Explain and Debug still
        // attach the context.
        state = ai::make_assistant_state({});
        state.composer = "my own question";
        const auto kept = handle(msg::QuickAction{c.kind});
        EXPECT_EQ(state.composer, "my own question");
        EXPECT_TRUE(effects_of<effect::ReplaceComposer>(kept).empty());
        EXPECT_EQ(effects_of<effect::Focus>(kept).size(), 1u);
        EXPECT_EQ(state.context.attach_context, c.attaches);
    }

    EXPECT_TRUE(handle(msg::QuickAction{ai::QuickActionKind::GenerateMockData}).empty());
    EXPECT_TRUE(state.mock_data_page);
}

TEST_F(QuickActionTest, ExplainWithAiFromTheRequestTab) {
    input.tab = ai::AiTabInput{};
    input.tab->method = "GET";
    input.tab->raw_body = "sent body";
    state.ai_settings_open = true;
    state.mock_data_page = true;
    state.form_name = "half typed";
    const auto effects = ai::explain_tab_with_ai(state, env());
    EXPECT_FALSE(state.ai_settings_open);
    EXPECT_EQ(state.form_name, "OpenAI") << "the form is reset";
    EXPECT_FALSE(state.mock_data_page);
    ASSERT_TRUE(state.ai_context);
    EXPECT_NE(state.ai_context->text.find("  Body: sent body"), std::string::npos);
    EXPECT_EQ(state.composer, "Explain the latest HTTP response and suggest next steps.");
    EXPECT_EQ(effects_of<effect::ReplaceComposer>(effects).size(), 1u);
}
