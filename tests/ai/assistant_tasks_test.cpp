// The assistant's background work against a provider of our own on
// 127.0.0.1: a streamed answer end to end, model lists, connection tests
// and mock data; and what a provider receives of an attached context.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/assistant_tasks.hpp"
#include "ai/provider_config.hpp"
#include "support/assistant_fixture.hpp"

namespace {

using namespace ai_assist_test;
using corvane_client::ai::providers::ChatRole;

class TasksTest : public AssistantTest {
protected:
    FakeOpenAi server;

    // Reads the running stream as the window's subscription does, handing
    // each message in with the slot's generation, until the stream ends.
    void drain_stream() {
        ASSERT_TRUE(state.stream.holder);
        const auto generation = state.stream.generation;
        auto receiver = state.stream.holder->take();
        ASSERT_TRUE(receiver);
        for (int i = 0; i < 100; ++i) {
            auto m = corvane_test::run_sync(ai::next_ai_stream_message(*receiver, std::chrono::seconds(10)));
            const bool last = std::holds_alternative<msg::StreamFinished>(m) || std::holds_alternative<msg::StreamError>(m);
            assistant::handle_ai_stream_message(state, env(), generation, std::move(m));
            if (last) return;
        }
        FAIL() << "the stream did not end";
    }
};

}  // namespace

TEST_F(TasksTest, AQuestionIsAnsweredByTheStream) {
    add_provider(fake_provider(server));
    state.composer = "Say hello";
    run_jobs(handle(msg::SendMessage{}));
    drain_stream();
    ASSERT_EQ(state.conversation.size(), 2u);
    EXPECT_EQ(state.conversation[1].content, "Hello, world");
    EXPECT_EQ(state.conversation[1].output_tokens, 3u);
    EXPECT_FALSE(state.streaming);
    EXPECT_FALSE(state.stream.holder);

    const auto body = server.last_chat_body();
    EXPECT_EQ(body["model"], "test-model");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["messages"].back()["content"], "Say hello");
    EXPECT_EQ(body["messages"].front()["role"], "system");
}

TEST_F(TasksTest, ARefusedStreamFailsTheTurn) {
    add_provider(fake_provider(server));
    server.status = 401;
    state.composer = "Say hello";
    run_jobs(handle(msg::SendMessage{}));
    EXPECT_FALSE(state.streaming);
    EXPECT_EQ(state.chat_error,
              "[401] Incorrect API key provided.. Check the API key and confirm it belongs to this provider.");
    EXPECT_EQ(state.composer, "Say hello");
}

TEST_F(TasksTest, AStoppedStartDeliversNothing) {
    add_provider(fake_provider(server));
    state.composer = "Say hello";
    const auto effects = handle(msg::SendMessage{});
    handle(msg::StopGeneration{});
    ASSERT_TRUE(effects_of<effect::Run>(effects).at(0).job.cancel->cancelled());
    // Even a result that arrives anyway is of a retired generation.
    auto result = corvane_test::run_sync(effects_of<effect::Run>(effects).at(0).job.run());
    assistant::handle_ai_job_result(state, env(), std::move(result));
    EXPECT_FALSE(state.stream.holder);
}

TEST_F(TasksTest, ModelListAndConnectionTest) {
    state.form_kind = AiProviderKind::Custom;
    ai::apply_provider_preset(state);
    state.form_base_url = server.base_url() + "/";
    state.form_model = "";
    server.models = {"beta", "alpha", "beta"};
    auto fetched = run_jobs(handle(msg::FetchModels{}));
    EXPECT_EQ(notices(fetched), std::vector<std::string>{"Loaded 2 models"});
    EXPECT_EQ(state.model_suggestions, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(state.form_model, "alpha");
    EXPECT_FALSE(state.fetching_models);
    EXPECT_FALSE(state.form_task);

    // The test caps its answer at 256 tokens, or fewer when the form says so.
    for (const auto& [typed, sent] : {std::pair{"8192", 256}, std::pair{"100", 100}}) {
        state.form_max_tokens = typed;
        server.reply = "";  // any answer passes, an empty one too
        auto tested = run_jobs(handle(msg::TestConnection{}));
        EXPECT_EQ(notices(tested), std::vector<std::string>{"Connection test succeeded"});
        EXPECT_EQ(state.form_status, ai::FormStatus::ok());
        const auto body = server.last_chat_body();
        EXPECT_EQ(body["max_tokens"], sent);
        EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":"Reply with OK."}])"));
    }

    // While one form task runs the other does not start.
    auto running = handle(msg::TestConnection{});
    EXPECT_TRUE(state.testing_connection);
    EXPECT_TRUE(handle(msg::FetchModels{}).empty());
    run_jobs(running);
    EXPECT_FALSE(state.testing_connection);
    EXPECT_EQ(effects_of<effect::Run>(handle(msg::FetchModels{})).size(), 1u);
    cancel_form_task(state);

    server.status = 401;
    auto failed = run_jobs(handle(msg::TestConnection{}));
    const std::string described =
        "[401] Incorrect API key provided.. Check the API key and confirm it belongs to this provider.";
    EXPECT_EQ(notices(failed), std::vector<std::string>{described});
    EXPECT_EQ(state.form_status, ai::FormStatus::failed(described));

    // Form errors stop before any request.
    const auto requests = server.requests().size();
    state.form_temperature = "5";
    EXPECT_TRUE(handle(msg::TestConnection{}).empty());
    EXPECT_EQ(state.form_status, ai::FormStatus::failed("Temperature must be between 0 and 2."));
    state.form_kind = AiProviderKind::OpenAI;
    state.form_base_url = "https://api.openai.com/v1";
    EXPECT_EQ(notices(handle(msg::FetchModels{})), std::vector<std::string>{"Enter an API key for OpenAI."});
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(TasksTest, FormTasksHaveTimeLimits) {
    server.delay = std::chrono::milliseconds(1500);
    const auto config = fake_provider(server);
    const auto listed = corvane_test::run_sync(
        ai::fetch_models_task(7, config, std::nullopt, http, std::chrono::milliseconds(200)));
    EXPECT_EQ(listed.generation, 7u);
    ASSERT_FALSE(listed.result.ok());
    EXPECT_EQ(listed.result.error(), "Fetching models timed out after 20 seconds");
    const auto tested = corvane_test::run_sync(
        ai::test_provider_connection_task(8, config, std::nullopt, http, std::chrono::milliseconds(200)));
    EXPECT_EQ(tested.error, "The test request timed out");
}

TEST_F(TasksTest, MockData) {
    add_provider(fake_provider(server));
    EXPECT_TRUE(handle(msg::GenerateMockData{}).empty()) << "no description";
    EXPECT_FALSE(state.mock_error);

    state.mock_description = " users ";
    for (const char* count : {"0", "101", "many"}) {
        state.mock_record_count = count;
        EXPECT_TRUE(handle(msg::GenerateMockData{}).empty());
        EXPECT_EQ(state.mock_error, "Enter a record count between 1 and 100.");
    }
    EXPECT_TRUE(server.requests().empty());

    state.mock_record_count = "100";
    state.mock_format = ai::MockDataFormat::Json;
    server.reply = "```json\n[{\"id\": 1}]\n```";
    auto effects = handle(msg::GenerateMockData{});
    EXPECT_TRUE(state.mock_generating);
    EXPECT_TRUE(handle(msg::GenerateMockData{}).empty()) << "one at a time";
    run_jobs(effects);
    EXPECT_FALSE(state.mock_generating);
    EXPECT_EQ(state.mock_output, "[{\"id\": 1}]");
    const auto body = server.last_chat_body();
    EXPECT_EQ(body["messages"].size(), 1u) << "no system message";
    EXPECT_EQ(body["messages"][0]["content"],
              "Generate 100 mock data records in JSON format: users. Return ONLY the data in JSON format with no "
              "explanation and no markdown code fences.");
    EXPECT_EQ(body.value("stream", false), false);

    state.mock_format = ai::MockDataFormat::Csv;
    server.reply = "id,name\n1,Ann\n2,Bo,extra";
    run_jobs(handle(msg::GenerateMockData{}));
    EXPECT_EQ(state.mock_error, "The provider returned CSV with inconsistent columns.");
    EXPECT_EQ(state.mock_output, "[{\"id\": 1}]") << "the earlier data stays";
}

// Secrets everywhere in the active tab, its response, the environment and a
// collection; the provider records what it gets and none of them is there.
TEST_F(TasksTest, TheProviderReceivesNoSecretOfTheContext) {
    add_provider(fake_provider(server));
    namespace models = corvane_client::models;
    ai::AiTabInput tab;
    tab.method = "POST";
    tab.url = "https://bob:url-pass-901@api.test/pay?access_token=query-tok-902&page=1";
    tab.headers = {{"Authorization", "Bearer header-tok-903", 0, false},
                   {"X-Team", "row-secret-904", 1, true},
                   {"Cookie", "sid=cookie-905", 2, false}};
    tab.params = {{"session", "param-secret-906", 0, true}};
    tab.auth = models::Auth(models::Auth::ApiKey{"X-Key", "auth-key-907", models::ApiKeyLocation::Header});
    tab.raw_body = R"({"client_secret":"body-secret-908","memo":"pay with env-secret-909"})";
    models::HttpResponse response;
    response.url = "https://api.test/pay?refresh_token=resp-tok-910";
    response.status = 402;
    response.headers = {{"Set-Cookie", "sess=resp-cookie-911"}, {"X-Debug", "echo row-secret-904"}};
    response.body = R"({"api_key":"resp-key-912","hint":"collection says col-secret-913"})";
    tab.response = response;
    input.tab = tab;
    corvane_client::persistence::Environment environment;
    environment.name = "Prod";
    environment.variables = {{"host", "api.test"}, {"private_key", "env-secret-909"}};
    input.environment = environment;
    corvane_client::persistence::Collection collection;
    collection.variables = {{"vault", "col-secret-913"}};
    collection.secret_keys = {"vault"};
    input.collections = {collection};

    handle(msg::IncludeHeadersToggled{true});
    handle(msg::IncludeBodiesToggled{true});
    handle(msg::IncludeEnvironmentToggled{true});
    handle(msg::AttachContextToggled{true});
    state.chat_instructions = "My token is header-tok-903";
    // An earlier exchange that mentioned a secret, and a question with one.
    state.conversation = {{"Is auth-key-907 valid?", "t", 0, false, false, ChatRole::User},
                          {"It looks like auth-key-907 is fine.", "t", 0, false, false, ChatRole::Assistant}};
    state.composer = "Why does param-secret-906 fail with col-secret-913?";
    run_jobs(handle(msg::SendMessage{}));
    drain_stream();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& sent = requests[0].body;
    for (const char* secret : {"url-pass-901", "query-tok-902", "header-tok-903", "row-secret-904", "cookie-905",
                               "param-secret-906", "auth-key-907", "body-secret-908", "env-secret-909",
                               "resp-tok-910", "resp-cookie-911", "resp-key-912", "col-secret-913"}) {
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
        for (const auto& [name, value] : requests[0].headers)
            EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
    EXPECT_NE(sent.find("LATEST HTTP RESPONSE:"), std::string::npos) << "the context was sent";
    EXPECT_NE(sent.find("{{host}} = api.test"), std::string::npos);
    EXPECT_NE(sent.find("__redacted__"), std::string::npos);
    // The conversation keeps what the user typed.
    EXPECT_EQ(state.conversation[2].content, "Why does param-secret-906 fail with col-secret-913?");
}

TEST(AnswerStream, SilenceEndAndEvents) {
    namespace providers = corvane_client::ai::providers;
    auto [sender, receiver] = providers::make_ai_stream(4);
    auto timed_out = corvane_test::run_sync(ai::next_ai_stream_message(receiver, std::chrono::milliseconds(50)));
    ASSERT_TRUE(std::holds_alternative<msg::StreamError>(timed_out));
    EXPECT_EQ(std::get<msg::StreamError>(timed_out).text, "Stream timed out");

    EXPECT_TRUE(std::holds_alternative<msg::StreamUsage>(
        ai::stream_event_message({providers::AiStreamEvent::Usage{{1, 2, 3}}})));
    { auto gone = std::move(sender); }  // the reader ended
    auto ended = corvane_test::run_sync(ai::next_ai_stream_message(receiver, std::chrono::seconds(5)));
    EXPECT_TRUE(std::holds_alternative<msg::StreamFinished>(ended));
}

TEST(TaskCancelSwitch, ACancelBeforeTheBindAbortsAtTheBind) {
    int aborted = 0;
    ai::TaskCancel late;
    late.cancel();
    late.bind([&] { ++aborted; });
    EXPECT_EQ(aborted, 1);
    ai::TaskCancel bound;
    bound.bind([&] { ++aborted; });
    bound.cancel();
    bound.cancel();
    EXPECT_EQ(aborted, 2) << "once";
}
