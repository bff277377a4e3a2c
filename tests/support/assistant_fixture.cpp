/*
 * Implements a fake chat server and the fixture that drives the assistant's handler without the
 * application's own loop. A message given to handle() yields effects; run_jobs() carries out the
 * jobs among them and feeds their results back to the handler, which may yield further effects.
 * settle() repeats this until a round yields none. The handler works on the fixture's state,
 * database and secret store throughout, so a test can inspect them between steps.
 */
#include "support/assistant_fixture.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "persistence/database_ai.hpp"

namespace ai_assist_test {

using corvane_test::TestRequest;
using corvane_test::TestResponse;

// The handler captures this, so the object must stay where it was built. server_ is the last
// member declared, so the answer settings exist before it starts and outlive it.
FakeOpenAi::FakeOpenAi() : server_([this](const TestRequest& r) { return answer(r); }) {}

// Searches from the newest request backwards, passing over model list requests. With no chat
// request the result is a JSON null; a body that does not parse throws.
nlohmann::json FakeOpenAi::last_chat_body() const {
    auto all = requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->target == "/v1/chat/completions") return nlohmann::json::parse(it->body);
    return nullptr;
}

TestResponse FakeOpenAi::answer(const TestRequest& request) {
    TestResponse r;
    r.delay = delay;
    if (status != 200) {
        r = TestResponse::text(status, R"({"error":{"message":"Incorrect API key provided."}})", "application/json");
        // The assignment above replaced the whole response, delay included, so the delay is set
        // again. The same holds at the end of this function.
        r.delay = delay;
        return r;
    }
    if (request.target == "/v1/models") {
        nlohmann::json list{{"object", "list"}, {"data", nlohmann::json::array()}};
        for (const auto& m : models) list["data"].push_back({{"id", m}, {"object", "model"}});
        r = TestResponse::text(200, list.dump(), "application/json");
    } else if (request.target == "/v1/chat/completions") {
        // Parsing without exceptions turns a malformed body into a value that is not an object,
        // which then gets the whole, unstreamed answer.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object() && body.value("stream", false)) {
            std::string sse;
            for (const auto& piece : stream_pieces) {
                nlohmann::json chunk{{"id", "c1"},
                                     {"object", "chat.completion.chunk"},
                                     {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}};
                sse += "data: " + chunk.dump() + "\n\n";
            }
            // The usage comes in a chunk of its own with an empty choices list, after the last
            // delta and before the [DONE] mark.
            sse += R"(data: {"id":"c1","choices":[],"usage":{"prompt_tokens":9,"completion_tokens":3,"total_tokens":12}})";
            sse += "\n\ndata: [DONE]\n\n";
            r = TestResponse::text(200, sse, "text/event-stream");
        } else {
            nlohmann::json completion{
                {"id", "x"},
                {"object", "chat.completion"},
                {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", reply}}}, {"finish_reason", "stop"}}}},
                {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 1}, {"total_tokens", 6}}}};
            r = TestResponse::text(200, completion.dump(), "application/json");
        }
    } else {
        r = TestResponse::text(404, R"({"error":"no such route"})", "application/json");
    }
    r.delay = delay;
    return r;
}

AiProviderConfig provider_config(AiProviderKind kind, std::string name, std::string base_url, std::string model) {
    AiProviderConfig c;
    c.provider = kind;
    c.name = std::move(name);
    c.base_url = std::move(base_url);
    c.model = std::move(model);
    return c;
}

AiProviderConfig fake_provider(const FakeOpenAi& server, std::string name) {
    AiProviderConfig c = provider_config(AiProviderKind::Custom, std::move(name), server.base_url(), "test-model");
    c.max_tokens = 1000;
    c.temperature = 0.5f;
    return c;
}

AssistantTest::AssistantTest() {
    auto opened = corvane_client::persistence::open_memory_database();
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(opened.ok());
    db = std::move(*opened);
    EXPECT_TRUE(corvane_client::persistence::init_schema(db).ok());
}

ai::AiHandlerEnv AssistantTest::env() {
    // The input is read when the lambda is called, so changes made after env() still count. The
    // clock stands still at a fixed time, which makes results that depend on it repeatable.
    return ai::AiHandlerEnv{db, shared_store, http, [this] { return input; }, modal_open, assistant_shown, [] {
                                return std::chrono::system_clock::time_point(std::chrono::seconds(1700000096));
                            }};
}

ai::AiEffects AssistantTest::handle(ai::AiMessage message) { return assistant::handle_ai_message(state, env(), std::move(message)); }

ai::AiEffects AssistantTest::run_jobs(const ai::AiEffects& effects) {
    ai::AiEffects out;
    for (const auto& run : effects_of<effect::Run>(effects)) {
        // Cancelling is checked before the run, to skip the job, and again after it, to drop a
        // result that was cancelled meanwhile.
        if (run.job.cancel && run.job.cancel->cancelled()) continue;
        auto result = corvane_test::run_sync(run.job.run());
        if (run.job.cancel && run.job.cancel->cancelled()) continue;  // as an aborted task: nothing arrives
        for (auto& e : assistant::handle_ai_job_result(state, env(), std::move(result))) out.push_back(std::move(e));
    }
    // Store jobs run after all Run jobs, whatever their order in effects. Their work is done on
    // the calling thread and gives a message, so it goes through the message handler rather than
    // the job result handler.
    for (const auto& job : effects_of<effect::StoreJob>(effects))
        for (auto& e : assistant::handle_ai_message(state, env(), job.work(db))) out.push_back(std::move(e));
    return out;
}

// Effects are gathered round by round: if A's job gives B and B's job gives C, the result is A, B,
// C. Jobs that kept giving effects would keep this from returning.
ai::AiEffects AssistantTest::settle(ai::AiEffects effects) {
    ai::AiEffects out;
    while (!effects.empty()) {
        ai::AiEffects next = run_jobs(effects);
        for (auto& e : effects) out.push_back(std::move(e));
        effects = std::move(next);
    }
    return out;
}

AiProviderConfig AssistantTest::add_provider(AiProviderConfig config) {
    EXPECT_TRUE(corvane_client::persistence::save_ai_provider_config(db, config).ok());
    state.providers.push_back(config);
    // The first provider added becomes the selected one, at index 0 in an empty list; later ones
    // leave the selection alone.
    if (!state.selected_provider) state.selected_provider = state.providers.size() - 1;
    return config;
}

std::vector<std::string> notices(const ai::AiEffects& effects) {
    std::vector<std::string> out;
    for (const auto& n : effects_of<effect::Notify>(effects)) out.push_back(n.text);
    return out;
}

}  // namespace ai_assist_test
