// A chat provider of our own on 127.0.0.1 that speaks the OpenAI-compatible
// interface (chat completions, streamed or whole, and the model list) and
// records every request it gets, so that tests can look for what must not
// have left the program.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/test_server.hpp"

namespace corvane_test {

// How one chat request is answered.
struct FakeChatAnswer {
    // Streamed: one delta per piece, `piece_delay` before each; then the
    // usage and the end, after `hold` more. Whole: the pieces joined.
    std::vector<std::string> pieces{"Hello", ", world"};
    std::chrono::milliseconds piece_delay{0};
    std::chrono::milliseconds hold{0};
};

class FakeChatProvider {
public:
    FakeChatProvider();

    // "http://127.0.0.1:PORT/v1"
    std::string base_url() const { return server_.url("/v1"); }
    std::vector<TestRequest> requests() const { return server_.requests(); }
    // The JSON bodies of the chat requests, oldest first.
    std::vector<nlohmann::json> chat_bodies() const;

    // Chooses the answer from the request's JSON body (the default answers
    // every request alike).
    void answer_with(std::function<FakeChatAnswer(const nlohmann::json&)> choose);

    std::vector<std::string> models{"test-model", "other-model"};

private:
    TestResponse respond(const TestRequest& request);

    mutable std::mutex mutex_;
    std::function<FakeChatAnswer(const nlohmann::json&)> choose_;
    TestServer server_;
};

// The text of the last user message of a chat body.
std::string last_user_text(const nlohmann::json& body);

}  // namespace corvane_test
