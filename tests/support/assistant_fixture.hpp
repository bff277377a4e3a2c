// What the assistant tests share: an in-memory database with the schema, a
// credential store of their own, the application's inputs, the handler's
// environment over them, and a fake OpenAI-compatible provider on
// 127.0.0.1 that records every request it gets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/handlers/ai/assistant_handler.hpp"
#include "ai/assistant_state.hpp"
#include "persistence/database.hpp"
#include "services/secret_store.hpp"
#include "support/async.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_server.hpp"

namespace ai_assist_test {

namespace ai = corvane_client::ai;
namespace assistant = corvane_client::ui::handlers::ai;
namespace msg = corvane_client::ai::msg;
namespace effect = corvane_client::ai::effect;
using corvane_client::persistence::AiProviderConfig;
using corvane_client::persistence::AiProviderKind;

// A chat-completions server: streamed answers send `stream_pieces` as
// deltas (then usage), whole answers `reply`; "/v1/models" lists `models`.
class FakeOpenAi {
public:
    FakeOpenAi();
    std::string base_url() const { return server_.url("/v1"); }
    std::vector<corvane_test::TestRequest> requests() const { return server_.requests(); }
    // The JSON body of the last chat request.
    nlohmann::json last_chat_body() const;

    std::vector<std::string> stream_pieces{"Hello", ", world"};
    std::string reply = "OK";
    std::vector<std::string> models{"gpt-4o", "gpt-4o-mini"};
    unsigned status = 200;  // for every answer
    std::chrono::milliseconds delay{0};

private:
    corvane_test::TestResponse answer(const corvane_test::TestRequest& request);
    corvane_test::TestServer server_;
};

// A provider configuration (not saved yet).
AiProviderConfig provider_config(AiProviderKind kind, std::string name, std::string base_url, std::string model);

// A Custom provider on the fake server (no key needed).
AiProviderConfig fake_provider(const FakeOpenAi& server, std::string name = "Local");

class AssistantTest : public ::testing::Test {
protected:
    AssistantTest();

    ai::AiHandlerEnv env();
    ai::AiEffects handle(ai::AiMessage message);
    // Runs the job of every effect::Run and effect::StoreJob in `effects`
    // to its end and hands its result to the handler; gives the effects of
    // those results.
    ai::AiEffects run_jobs(const ai::AiEffects& effects);
    // The effects with those of every job among them run to its end, and
    // of the jobs those give, and so on.
    ai::AiEffects settle(ai::AiEffects effects);
    // Adds a saved provider to the database and the state.
    AiProviderConfig add_provider(AiProviderConfig config);

    corvane_client::persistence::Database db;
    std::shared_ptr<corvane_test::InMemorySecretStore> shared_store = std::make_shared<corvane_test::InMemorySecretStore>();
    corvane_test::InMemorySecretStore& store = *shared_store;
    corvane_client::ai::providers::AiHttpClientSource http;
    ai::AiContextInput input;
    ai::AiAssistantState state = ai::make_assistant_state({});
    bool modal_open = false;
    bool assistant_shown = true;
};

template <class E>
std::vector<E> effects_of(const ai::AiEffects& effects) {
    std::vector<E> out;
    for (const auto& e : effects)
        if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
}

// The texts of the notifications among the effects.
std::vector<std::string> notices(const ai::AiEffects& effects);

}  // namespace ai_assist_test
