/*
 * Answers model list and chat requests the way an OpenAI-compatible server does, with the chat
 * answer chosen by a callback from the request's body. The callback and the model list are read
 * under a mutex, and the response is built from the chosen answer after the lock is released. A
 * streamed answer is prepared completely as a list of pieces, and the server is left to space them
 * out by the piece delay.
 */
#include "support/fake_chat_provider.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace corvane_test {

namespace {

// The blank line at the end is what closes an event in a server-sent stream.
std::string sse(const nlohmann::json& data) { return "data: " + data.dump() + "\n\n"; }

}  // namespace

FakeChatProvider::FakeChatProvider() : server_([this](const TestRequest& r) { return respond(r); }) {}

// Takes the lock that respond() holds while calling choose_, so the callback can be replaced
// between requests.
void FakeChatProvider::answer_with(std::function<FakeChatAnswer(const nlohmann::json&)> choose) {
    std::lock_guard lock(mutex_);
    choose_ = std::move(choose);
}

std::vector<nlohmann::json> FakeChatProvider::chat_bodies() const {
    std::vector<nlohmann::json> out;
    // A malformed body is kept as a discarded JSON value, so the list still has one entry per chat
    // request.
    for (const auto& r : requests())
        if (r.target == "/v1/chat/completions") out.push_back(nlohmann::json::parse(r.body, nullptr, false));
    return out;
}

TestResponse FakeChatProvider::respond(const TestRequest& request) {
    if (request.target == "/v1/models") {
        nlohmann::json list{{"object", "list"}, {"data", nlohmann::json::array()}};
        std::lock_guard lock(mutex_);
        for (const auto& m : models) list["data"].push_back({{"id", m}, {"object", "model"}});
        return TestResponse::text(200, list.dump(), "application/json");
    }
    if (request.target != "/v1/chat/completions")
        return TestResponse::text(404, R"({"error":{"message":"no such route"}})", "application/json");
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    FakeChatAnswer answer;
    {
        std::lock_guard lock(mutex_);
        // The callback runs with the mutex held, so it must not call answer_with(), which would
        // lock it a second time. With no callback set, the default answer stands.
        if (choose_) answer = choose_(body);
    }
    // A whole answer uses only the pieces; the piece delay and the hold have no effect on it.
    if (!(body.is_object() && body.value("stream", false))) {
        std::string text;
        for (const auto& piece : answer.pieces) text += piece;
        nlohmann::json completion{
            {"id", "c1"},
            {"object", "chat.completion"},
            {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}},
            {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 2}, {"total_tokens", 7}}}};
        return TestResponse::text(200, completion.dump(), "application/json");
    }
    TestResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/event-stream"}, {"Connection", "close"}};
    std::vector<std::string> pieces;
    for (const auto& piece : answer.pieces)
        pieces.push_back(sse({{"id", "c1"},
                              {"object", "chat.completion.chunk"},
                              {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}));
    r.piece_delay = answer.piece_delay;
    if (answer.hold.count() > 0) {
        // The end comes after the hold: comment lines, one per piece delay,
        // until the hold is spent.
        r.piece_delay = std::max(answer.piece_delay, std::chrono::milliseconds(50));
        // With a hold of 120 ms and no piece delay, the step is 50 ms, and held runs through 0, 50
        // and 100: three comment lines. The minimum also keeps the step above zero, without which
        // this loop would not end.
        for (auto held = std::chrono::milliseconds(0); held < answer.hold; held += r.piece_delay)
            pieces.push_back(": waiting\n\n");
    }
    pieces.push_back(sse({{"id", "c1"},
                          {"choices", nlohmann::json::array()},
                          {"usage", {{"prompt_tokens", 9}, {"completion_tokens", 3}, {"total_tokens", 12}}}}) +
                     "data: [DONE]\n\n");
    r.raw_pieces = std::move(pieces);
    return r;
}

std::string last_user_text(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("messages")) return {};
    std::string text;
    // Each user message overwrites the one before, so the last one remains; without any, the text
    // is empty.
    for (const auto& m : body["messages"])
        if (m.value("role", "") == "user") text = m.value("content", "");
    return text;
}

}  // namespace corvane_test
