// Every provider client against a fake provider of our own on 127.0.0.1
// that speaks that provider's HTTP API and stream format.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ai/providers/anthropic.hpp"
#include "ai/providers/gemini.hpp"
#include "ai/providers/ollama.hpp"
#include "ai/providers/openai.hpp"
#include "ai/providers/openrouter.hpp"
#include "ai/providers/provider.hpp"
#include "stream_support.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace {

using namespace ai_test;
using corvane_client::persistence::AiProviderConfig;
using corvane_client::persistence::AiProviderKind;
using corvane_test::run_sync;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;

// The key that most cases send. Some tests search error messages for exactly this text, so it must
// not turn up in a message for any other reason.
constexpr const char* kKey = "sk-test-4f7c1d";

// Built on first use and then shared by the tests in this process that don't bring their own
// source, so clients of different tests and providers draw on the same HTTP client. Its settings
// are the defaults; a test that needs other time limits has to make a separate source.
AiHttpClientSource& shared_source() {
    static AiHttpClientSource source;
    return source;
}

// A provider on 127.0.0.1: answers each request target with the response
// set for it, 404 otherwise.
class FakeProvider {
public:
    // The handler keeps a pointer to this object, so a FakeProvider has to stay where it was built
    // for as long as the server runs.
    FakeProvider() : server_([this](const TestRequest& r) { return answer(r); }) {}

    // Setting a target again replaces its earlier response, and several tests step through answers
    // that way. For most providers the chat and the stream have the same target, so whichever was
    // set last answers both.
    void on(const std::string& target, TestResponse response) {
        std::lock_guard<std::mutex> g(mu_);
        routes_[target] = std::move(response);
    }
    std::string url(std::string_view path) const { return server_.url(path); }
    // Gives a copy of the requests seen so far; the tests index into it in the order in which they
    // made their calls.
    std::vector<TestRequest> requests() const { return server_.requests(); }

private:
    // The target is compared as a whole, query string included: "/v1/models?limit=1000" is
    // answered, while "/v1/models" alone gives 404. A client that builds a slightly different path
    // therefore fails its test through the status. The response is copied out while the lock is
    // held, so a later on() can't change it halfway.
    TestResponse answer(const TestRequest& request) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = routes_.find(request.target);
        if (it == routes_.end()) return TestResponse::text(404, R"({"error":"no such route"})", "application/json");
        return it->second;
    }

    // Declared before server_ on purpose: members are built in this order and destroyed in
    // reverse, so the lock and the routes exist for the whole life of the server whose handler
    // uses them.
    std::mutex mu_;
    std::map<std::string, TestResponse> routes_;
    TestServer server_;
};

TestResponse json_answer(unsigned status, std::string body) {
    return TestResponse::text(status, std::move(body), "application/json");
}

// A streamed answer in chunked transfer encoding, written in pieces of at
// most `piece` bytes; without the final chunk when `complete` is false, so
// the connection closes in the middle of the body.
TestResponse streamed(const std::string& content_type, const std::string& body, std::size_t piece,
                      bool complete = true) {
    // The chunk framing is written by hand into raw_pieces, which is why the Transfer-Encoding
    // header is set here as well. The cuts fall at fixed byte counts and ignore lines and events,
    // so a client has to put split lines together again. `piece` must not be 0, or the loop below
    // would never advance.
    TestResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", content_type}, {"Transfer-Encoding", "chunked"}};
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < body.size(); i += piece) {
        const std::string data = body.substr(i, piece);
        // Room for the longest 64-bit size: 16 hex digits and the terminating zero. A chunk starts
        // with its length in hex, so 5 bytes are sent as "5" and 65536 bytes as "10000", each
        // followed by a line break.
        char size[20];
        std::snprintf(size, sizeof size, "%zx", data.size());
        pieces.push_back(std::string(size) + "\r\n" + data + "\r\n");
    }
    // A chunk of length zero marks the regular end of the body. Without it the client can tell
    // that the answer was cut off.
    if (complete) pieces.push_back("0\r\n\r\n");
    r.raw_pieces = std::move(pieces);
    // A short pause between the pieces makes it likelier that they arrive as separate reads. A
    // body that fits in one piece keeps the default delay, and callers may set piece_delay
    // afterwards.
    if (piece < body.size()) r.piece_delay = std::chrono::milliseconds(1);
    return r;
}

// One provider's dialect as data: where requests go, how the key is sent, what the server answers
// and what the client should make of it. The tests of ProviderServerTest contain no
// provider-specific branches, so a new provider needs only another function that fills this in.
struct ProviderCase {
    std::string name;
    AiProviderKind kind;
    std::string base_path;
    std::string model;
    // Full request targets with base path and query string, as the fake server compares them. Only
    // Gemini has a different target for the stream than for the chat.
    std::string chat_target, stream_target, models_target;
    // The prefix stays empty where the header holds the bare key, as for Anthropic and Gemini.
    std::string key_header, key_prefix;  // where the key travels
    std::string stream_type;
    std::string stream_body;  // "Hel", "lo, ", "world" and usage 9, 3, 12
    Events stream_events;
    std::string first_delta_line;  // the part of stream_body up to "Hel"
    Events first_events;           // what that part gives
    std::string stream_error;      // an error event of the provider
    std::string stream_error_message;
    std::string chat_body;  // "Hello there", usage 9, 2, 11
    std::string error_body;
    std::string error_message;
    std::string models_body;
    // The expected result of list_models in its exact order, which is sorted by id and not the
    // order of models_body.
    std::vector<std::string> models;
};

// GoogleTest finds this by argument type and uses it to print the parameter of a failing test;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.name; }

// One server-sent event: a data line closed by a blank line, which is what tells the reader that
// the event is complete.
std::string sse(const std::string& json) { return "data: " + json + "\n\n"; }

// Covers OpenAI and Custom, which share format and expectations and differ only in name and base
// path. The unusual "/gateway/v1" shows that the client takes the path from the configured URL.
// openrouter_case starts from this one too, so a change here reaches three cases.
ProviderCase openai_case(AiProviderKind kind) {
    const bool custom = kind == AiProviderKind::Custom;
    ProviderCase c;
    c.name = custom ? "Custom" : "OpenAI";
    c.kind = kind;
    c.base_path = custom ? "/gateway/v1" : "/v1";
    c.model = "gpt-4.1-mini";
    c.chat_target = c.stream_target = c.base_path + "/chat/completions";
    c.models_target = c.base_path + "/models";
    c.key_header = "authorization";
    c.key_prefix = "Bearer ";
    c.stream_type = "text/event-stream";
    // The text is pasted into the JSON as it is, so it must not contain quotes, backslashes or
    // line breaks.
    auto chunk = [](const char* text) {
        return sse(std::string(R"({"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")") +
                   text + R"("},"finish_reason":null}]})");
    };
    // The opening chunk carries only the role and an empty text. No event is expected for it, so
    // first_events starts directly with "Hel".
    c.first_delta_line =
        sse(R"({"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})") +
        chunk("Hel");
    // The usage comes in a chunk of its own whose list of choices is empty, so a reader must not
    // count on a first choice being there. The closing [DONE] isn't JSON and gives no event.
    c.stream_body = c.first_delta_line + chunk("lo, ") + chunk("world") +
                    sse(R"({"id":"c1","choices":[],"usage":{"prompt_tokens":9,"completion_tokens":3,"total_tokens":12}})") +
                    "data: [DONE]\n\n";
    c.stream_events = {delta("Hel"), delta("lo, "), delta("world"), usage(9, 3, 12)};
    c.first_events = {delta("Hel")};
    c.stream_error = sse(R"({"error":{"message":"The server had an error while processing your request.","type":"server_error"}})");
    c.stream_error_message = "The server had an error while processing your request.";
    c.chat_body = R"({"id":"x","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
                  R"("content":"Hello there"},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":2,"total_tokens":11}})";
    c.error_body = R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})";
    c.error_message = "Incorrect API key provided.";
    // Out of order and mixed with an embedding and a speech model: the expected list holds just
    // the two chat models, sorted.
    c.models_body = R"({"object":"list","data":[{"id":"gpt-4o-mini","object":"model"},{"id":"text-embedding-3-small"},)"
                    R"({"id":"gpt-4o","object":"model"},{"id":"whisper-1"}]})";
    c.models = {"gpt-4o", "gpt-4o-mini"};
    return c;
}

// Takes over the OpenAI bodies and events and replaces only what differs. The stream error, the
// chat answer and the way the key is sent stay those of openai_case.
ProviderCase openrouter_case() {
    ProviderCase c = openai_case(AiProviderKind::OpenAI);
    c.name = "OpenRouter";
    c.kind = AiProviderKind::OpenRouter;
    c.base_path = "/api/v1";
    c.model = "openai/gpt-6.1-sol";
    c.chat_target = c.stream_target = "/api/v1/chat/completions";
    c.models_target = "/api/v1/models";
    // OpenRouter keeps the connection busy with comment lines.
    c.first_delta_line = ": OPENROUTER PROCESSING\n\n" + c.first_delta_line;
    // Both stream texts get the comment line, but the expected events remain unchanged: a line
    // that starts with a colon must yield nothing.
    c.stream_body = ": OPENROUTER PROCESSING\n\n" + c.stream_body;
    // The code inside the body is always 401, also when the test serves it with 429 or 500. The
    // expected status is the one from HTTP, so a 429 has to read "[429] No auth credentials
    // found".
    c.error_body = R"({"error":{"code":401,"message":"No auth credentials found"}})";
    c.error_message = "No auth credentials found";
    // Unlike the OpenAI case, the embedding model stays in the expected list; the ids are only
    // sorted.
    c.models_body = R"({"data":[{"id":"openai/text-embedding-3-small","name":"Embedding"},{"id":"anthropic/claude-sonnet-4-5"}]})";
    c.models = {"anthropic/claude-sonnet-4-5", "openai/text-embedding-3-small"};
    return c;
}

ProviderCase anthropic_case() {
    ProviderCase c;
    c.name = "Anthropic";
    c.kind = AiProviderKind::Anthropic;
    c.base_path = "/v1";
    c.model = "claude-sonnet-4-5";
    c.chat_target = c.stream_target = "/v1/messages";
    c.models_target = "/v1/models?limit=1000";
    c.key_header = "x-api-key";
    c.stream_type = "text/event-stream";
    // Each event has a name line in front of its data line, and the JSON repeats the name as its
    // type.
    auto event = [](const char* name, const std::string& json) { return std::string("event: ") + name + "\n" + sse(json); };
    auto text = [&](const char* t) {
        return event("content_block_delta",
                     std::string(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")") + t + "\"}}");
    };
    // The message start already reports 9 input tokens and 1 output token, but no usage event is
    // expected at this point. The block start and the ping give no event either.
    c.first_delta_line =
        event("message_start", R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant",)"
                               R"("content":[],"model":"claude-sonnet-4-5","usage":{"input_tokens":9,"output_tokens":1}}})") +
        event("content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})") +
        event("ping", R"({"type": "ping"})") + text("Hel");
    // The output count of 3 in message_delta replaces the 1 from the start. No total is sent, so
    // the client has to add it up: 9 + 3 = 12, reported once after the last text.
    c.stream_body = c.first_delta_line + text("lo, ") + text("world") +
                    event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
                    event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},)"
                                           R"("usage":{"output_tokens":3}})") +
                    event("message_stop", R"({"type":"message_stop"})");
    c.stream_events = {delta("Hel"), delta("lo, "), delta("world"), usage(9, 3, 12)};
    c.first_events = {delta("Hel")};
    c.stream_error = event("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
    c.stream_error_message = "Overloaded";
    // Two text blocks with a tool call between them: the answer is "Hello " and "there" joined,
    // and the tool block is skipped. The total of 11 is again a sum, 9 + 2.
    c.chat_body = R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"Hello "},)"
                  R"({"type":"tool_use","id":"t","name":"n","input":{}},{"type":"text","text":"there"}],)"
                  R"("model":"claude-sonnet-4-5","usage":{"input_tokens":9,"output_tokens":2}})";
    c.error_body = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    c.error_message = "invalid x-api-key";
    c.models_body = R"({"data":[{"type":"model","id":"claude-sonnet-4-5","display_name":"Claude Sonnet 4.5"},)"
                    R"({"type":"model","id":"claude-3-5-haiku"}],"has_more":false})";
    c.models = {"claude-3-5-haiku", "claude-sonnet-4-5"};
    return c;
}

ProviderCase gemini_case() {
    ProviderCase c;
    c.name = "Gemini";
    c.kind = AiProviderKind::Gemini;
    c.base_path = "/v1beta";
    c.model = "gemini-2.5-flash";
    c.chat_target = "/v1beta/models/gemini-2.5-flash:generateContent";
    c.stream_target = "/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse";
    c.models_target = "/v1beta/models?pageSize=1000";
    c.key_header = "x-goog-api-key";
    c.stream_type = "text/event-stream";
    // These events end with carriage return and line feed, unlike those of the other cases, so the
    // reader has to accept both kinds of line ending. Inside the lambda, `usage` is the JSON text
    // and hides the helper that makes usage events.
    auto chunk = [](const char* text, const char* usage) {
        return "data: " + std::string(R"({"candidates":[{"content":{"parts":[{"text":")") + text +
               R"("}],"role":"model"},"index":0}],"usageMetadata":)" + usage + R"(,"modelVersion":"gemini-2.5-flash"})" +
               "\r\n\r\n";
    };
    c.first_delta_line = chunk("Hel", R"({"promptTokenCount":9,"totalTokenCount":9})");
    c.stream_body = c.first_delta_line + chunk("lo, ", R"({"promptTokenCount":9,"totalTokenCount":9})") +
                    chunk("world", R"({"promptTokenCount":9,"candidatesTokenCount":3,"totalTokenCount":12})");
    // Every chunk carries usage numbers, so each one gives two events, the usage before the text.
    // The first two chunks have no candidate count, which reads as 0: 9, 0, 9. Only the last one
    // has the full 9, 3, 12.
    c.stream_events = {usage(9, 0, 9), delta("Hel"), usage(9, 0, 9), delta("lo, "), usage(9, 3, 12), delta("world")};
    c.first_events = {usage(9, 0, 9), delta("Hel")};
    c.stream_error = sse(R"({"error":{"code":503,"message":"The model is overloaded.","status":"UNAVAILABLE"}})");
    c.stream_error_message = "The model is overloaded.";
    // Checks what is left out of the answer: the part marked as a thought and the whole second
    // candidate. "Hello " and "there" remain; neither "hmm" nor "other" may appear.
    c.chat_body = R"({"candidates":[{"content":{"parts":[{"text":"Hello ","thought":false},{"text":"hmm","thought":true},)"
                  R"({"text":"there"}],"role":"model"},"finishReason":"STOP"},{"content":{"parts":[{"text":"other"}]}}],)"
                  R"("usageMetadata":{"promptTokenCount":9,"candidatesTokenCount":2,"totalTokenCount":11}})";
    c.error_body = R"({"error":{"code":401,"message":"API key not valid. Please pass a valid API key.","status":"UNAUTHENTICATED"}})";
    c.error_message = "API key not valid. Please pass a valid API key.";
    // The "models/" prefix is dropped from the ids while "tunedModels/" stays, and a model that
    // doesn't offer generateContent isn't listed.
    c.models_body = R"({"models":[{"name":"models/gemini-2.5-flash","supportedGenerationMethods":["generateContent","countTokens"]},)"
                    R"({"name":"models/text-embedding-004","supportedGenerationMethods":["embedContent"]},)"
                    R"({"name":"tunedModels/mine","supportedGenerationMethods":["generateContent"]}]})";
    c.models = {"gemini-2.5-flash", "tunedModels/mine"};
    return c;
}

ProviderCase ollama_case() {
    ProviderCase c;
    c.name = "Ollama";
    c.kind = AiProviderKind::Ollama;
    c.base_path = "";
    c.model = "llama3:8b";
    c.chat_target = c.stream_target = "/api/chat";
    c.models_target = "/api/tags";
    c.key_header = "authorization";
    c.key_prefix = "Bearer ";
    c.stream_type = "application/x-ndjson";
    // One JSON object per line, with no "data:" prefix and no blank line between them; the line
    // break alone ends a message.
    auto line = [](const char* text) {
        return std::string(R"({"model":"llama3:8b","created_at":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":")") +
               text + R"("},"done":false})" + "\n";
    };
    c.first_delta_line = line("Hel");
    // The last line has an empty text, which gives no delta, and the two counts, from which the
    // client forms the usage: 9 + 3 = 12.
    c.stream_body = c.first_delta_line + line("lo, ") + line("world") +
                    R"({"model":"llama3:8b","message":{"role":"assistant","content":""},"done":true,"done_reason":"stop",)"
                    R"("total_duration":123,"prompt_eval_count":9,"eval_count":3})" "\n";
    c.stream_events = {delta("Hel"), delta("lo, "), delta("world"), usage(9, 3, 12)};
    c.first_events = {delta("Hel")};
    // Here the error is a plain string and not an object with a message, both in the stream and in
    // error_body.
    c.stream_error = R"({"error":"an error was encountered while running the model"})" "\n";
    c.stream_error_message = "an error was encountered while running the model";
    c.chat_body = R"({"model":"llama3:8b","message":{"role":"assistant","content":"Hello there"},"done":true,)"
                  R"("prompt_eval_count":9,"eval_count":2})";
    c.error_body = R"({"error":"unauthorized"})";
    c.error_message = "unauthorized";
    // llama3:8b is listed twice and expected once. The order is by characters, so "70b" comes
    // before "8b".
    c.models_body = R"({"models":[{"name":"llama3:8b","model":"llama3:8b","size":1},{"name":"llama3:70b"},{"name":"llama3:8b"}]})";
    c.models = {"llama3:70b", "llama3:8b"};
    return c;
}

// GoogleTest builds a new fixture for each test and parameter, so provider_ starts with no routes
// and no recorded requests. Tests that count requests or look at the first one depend on that.
class ProviderServerTest : public ::testing::TestWithParam<ProviderCase> {
protected:
    const ProviderCase& c() const { return GetParam(); }

    // Makes a new client for the provider of the current case. Without an argument it has the test
    // key; std::nullopt stands for no saved key.
    SharedProviderClient client(std::optional<std::string> key = std::string(kKey)) {
        AiProviderConfig config;
        config.provider = c().kind;
        // Trailing slashes of a saved base URL are dropped.
        config.base_url = provider_.url(c().base_path) + "//";
        return make_provider_client(config, std::move(key), shared_source());
    }
    ChatRequest request() const {
        ChatRequest r;
        r.model = c().model;
        r.messages = {{ChatRole::System, "Be brief."}, {ChatRole::User, "Say hello"}};
        r.max_tokens = 256;
        r.temperature = 0.5f;
        return r;
    }
    // Opens the stream and reads it to its end. A refused stream fails the check and gives an
    // empty list, since the ASSERT macros can't be used in a function that returns a value. The
    // text after << is evaluated only on failure, so error() is read only when there is one.
    Events stream(const SharedProviderClient& client) {
        auto rx = run_sync(client->chat_stream(request()));
        EXPECT_TRUE(rx) << rx.error().display();
        if (!rx) return {};
        return collect_events(std::move(*rx));
    }
    // Must be called before the stream is opened. It replaces whatever was set for the target,
    // including a chat answer where both share it.
    void serve_stream(const std::string& body, std::size_t piece, bool complete = true) {
        provider_.on(c().stream_target, streamed(c().stream_type, body, piece, complete));
    }

    FakeProvider provider_;
};

// Pieces of 5 bytes cut through field names, JSON and line ends, while the second round sends the
// body as one chunk. Both have to give the same events.
TEST_P(ProviderServerTest, StreamsAnAnswerInManySmallPiecesOrInOne) {
    for (std::size_t piece : {std::size_t{5}, c().stream_body.size()}) {
        serve_stream(c().stream_body, piece);
        EXPECT_EQ(stream(client()), c().stream_events) << "pieces of " << piece;
    }
    const auto sent = provider_.requests();
    // One request per round; a client that silently repeated a request would show up here.
    ASSERT_EQ(sent.size(), 2u);
    const auto& r = sent.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, c().stream_target);
    EXPECT_EQ(r.header("user-agent"), std::optional<std::string>("Corvane/0.7.0"));
    EXPECT_EQ(r.header("content-type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(r.header(c().key_header), std::optional<std::string>(c().key_prefix + kKey));
    EXPECT_NE(r.body.find("Say hello"), std::string::npos);
}

// The OpenAI and Gemini bodies don't name a model, so the name in the reply has to come from the
// request.
TEST_P(ProviderServerTest, ChatGivesTheAnswerTextAndUsage) {
    provider_.on(c().chat_target, json_answer(200, c().chat_body));
    auto reply = run_sync(client()->chat(request()));
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->text, "Hello there");
    EXPECT_EQ(reply->model, c().model);
    EXPECT_EQ(reply->usage, (TokenUsage{9, 2, 11}));
    EXPECT_EQ(provider_.requests().at(0).target, c().chat_target);
}

// The same error body is served under three statuses, so the status must come from the HTTP answer
// and the message from the body, as in "[429] Overloaded" for a body saying "Overloaded". A stream
// refused this way fails in chat_stream itself and doesn't produce an error event.
TEST_P(ProviderServerTest, RefusedRequestsGiveTheProvidersMessageWithTheStatus) {
    for (unsigned status : {401u, 429u, 500u}) {
        provider_.on(c().chat_target, json_answer(status, c().error_body));
        provider_.on(c().stream_target, json_answer(status, c().error_body));
        provider_.on(c().models_target, json_answer(status, c().error_body));
        const std::string code = std::to_string(status);
        auto chat = run_sync(client()->chat(request()));
        ASSERT_FALSE(chat);
        EXPECT_EQ(chat.error().display(), "[" + code + "] " + c().error_message);
        auto stream = run_sync(client()->chat_stream(request()));
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().message, c().error_message);
        EXPECT_EQ(stream.error().status, std::optional<std::string>(code));
        auto models = run_sync(client()->list_models());
        ASSERT_FALSE(models);
        EXPECT_EQ(models.error().status, std::optional<std::string>(code));
    }
}

TEST_P(ProviderServerTest, ErrorEventEndsTheStream) {
    // A complete, valid stream follows the error event. None of its texts may arrive, so the
    // expected events are those before the error and then the error as the last one.
    serve_stream(c().first_delta_line + c().stream_error + c().stream_body, 64);
    Events expected = c().first_events;
    expected.push_back(error(c().stream_error_message));
    EXPECT_EQ(stream(client()), expected);
}

TEST_P(ProviderServerTest, ListsTheModels) {
    provider_.on(c().models_target, json_answer(200, c().models_body));
    auto models = run_sync(client()->list_models());
    ASSERT_TRUE(models) << models.error().display();
    EXPECT_EQ(*models, c().models);
    const auto r = provider_.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header(c().key_header), std::optional<std::string>(c().key_prefix + kKey));
    // A GET has no body, so it shouldn't announce a type for one.
    EXPECT_FALSE(r.header("content-type"));
}

TEST_P(ProviderServerTest, OverlongLineEndsTheStream) {
    // The line is one byte over the limit, and a valid stream follows it. The text received before
    // it is kept, and reading stops at the long line instead of skipping it and going on.
    serve_stream(c().first_delta_line + std::string(kStreamLineLimit + 1, 'x') + "\n" + c().stream_body, 64 * 1024);
    Events expected = c().first_events;
    expected.push_back(error(std::string(kLineTooLongText)));
    EXPECT_EQ(stream(client()), expected);
}

TEST_P(ProviderServerTest, DroppedConnectionEndsWithAStreamError) {
    // The body stops after the first text without the closing chunk, so the client must not take
    // the end of the connection for the end of the answer.
    serve_stream(c().first_delta_line, 16, /*complete=*/false);
    const Events events = stream(client());
    ASSERT_FALSE(events.empty());
    const auto* last = std::get_if<AiStreamEvent::Error>(&events.back().value);
    ASSERT_NE(last, nullptr);
    // Only the start of the message is compared; the rest depends on how the broken connection is
    // reported. The text that arrived before the break must still be among the events, wherever it
    // stands, as Gemini puts a usage event first.
    EXPECT_TRUE(last->message.starts_with("Stream error: ")) << last->message;
    EXPECT_NE(std::find(events.begin(), events.end(), delta("Hel")), events.end());
}

TEST_P(ProviderServerTest, NoKeyMeansNoCredentialHeader) {
    // The same client makes all three calls. The chat has to run before serve_stream, which
    // replaces its answer where both have one target.
    auto keyless = client(std::nullopt);
    provider_.on(c().chat_target, json_answer(200, c().chat_body));
    EXPECT_TRUE(run_sync(keyless->chat(request())));
    serve_stream(c().stream_body, c().stream_body.size());
    EXPECT_EQ(stream(keyless), c().stream_events);
    provider_.on(c().models_target, json_answer(200, c().models_body));
    EXPECT_TRUE(run_sync(keyless->list_models()));
    for (const auto& r : provider_.requests()) {
        EXPECT_FALSE(r.header(c().key_header)) << r.target;
        // Also checked for providers that send the key in a header of their own, so that an empty
        // "Bearer " doesn't slip in there.
        EXPECT_FALSE(r.header("authorization")) << r.target;
    }
}

TEST_P(ProviderServerTest, KeyWithLineBreakIsRefusedBeforeAnythingIsSent) {
    // Written into a header unchanged, this key would end the line and add a second header,
    // X-Injected. Each of the three calls has to refuse it, without repeating the key in the
    // message.
    auto injected = client(std::string(kKey) + "\r\nX-Injected: 1");
    auto chat = run_sync(injected->chat(request()));
    auto stream = run_sync(injected->chat_stream(request()));
    auto models = run_sync(injected->list_models());
    for (const AiProviderError* e : {&chat.error(), &stream.error(), &models.error()}) {
        EXPECT_TRUE(e->message.starts_with("Request failed: the API key contains a line break")) << e->message;
        EXPECT_EQ(e->message.find(kKey), std::string::npos) << e->message;
        EXPECT_FALSE(e->status);
    }
    // The empty list shows that the refusal happens in the client and not in an answer of the
    // server.
    EXPECT_TRUE(provider_.requests().empty());
}

TEST_P(ProviderServerTest, RedirectIsNotFollowed) {
    // A second server on its own port, which would answer the chat correctly. A 307 asks for the
    // same request with the same body at the new address, so following it would hand the
    // conversation to another endpoint. The redirect has to come back as an ordinary failure with
    // its status.
    FakeProvider elsewhere;
    elsewhere.on(c().chat_target, json_answer(200, c().chat_body));
    provider_.on(c().chat_target, json_answer(307, "").with_header("Location", elsewhere.url(c().chat_target)));
    auto chat = run_sync(client()->chat(request()));
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error().status, std::optional<std::string>("307"));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_P(ProviderServerTest, ErrorTextsNeverShowTheKey) {
    // The provider's message repeats the key twice, once bare and once after "Bearer ", and both
    // must be replaced.
    const std::string echo = R"({"error":{"message":"Key )" + std::string(kKey) + R"( (sent as Bearer )" + kKey +
                             R"() is not valid"}})";
    provider_.on(c().chat_target, json_answer(401, echo));
    provider_.on(c().stream_target, json_answer(401, echo));
    // A list the JSON reader refuses, naming the unexpected text.
    provider_.on(c().models_target,
                 json_answer(200, R"({"data":")" + std::string(kKey) + R"(","models":")" + kKey + R"("})"));
    auto chat = run_sync(client()->chat(request()));
    auto stream = run_sync(client()->chat_stream(request()));
    auto models = run_sync(client()->list_models());
    ASSERT_TRUE(!chat && !stream && !models);
    for (const AiProviderError* e : {&chat.error(), &stream.error(), &models.error()}) {
        EXPECT_EQ(e->message.find(kKey), std::string::npos) << e->message;
        // The marker has to be there too, so a message that was merely emptied or replaced
        // wouldn't pass.
        EXPECT_NE(e->message.find("__redacted__"), std::string::npos) << e->message;
    }
}

// Runs every TEST_P above once per case. The name of the case becomes the last part of the test
// name, so it has to be unique and may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Providers, ProviderServerTest,
                         ::testing::Values(openai_case(AiProviderKind::OpenAI), openai_case(AiProviderKind::Custom),
                                           openrouter_case(), anthropic_case(), gemini_case(), ollama_case()),
                         [](const auto& info) { return info.param.name; });

// A model id from the list that carries "/" (a tuned model) is addressed
// with its slash, for the answer and for the stream.
TEST(GeminiClientPaths, TunedModelIdKeepsItsSlashInThePath) {
    // The bodies come from the ordinary Gemini case, and only the paths differ. The fake server
    // compares targets literally, so a slash sent as %2F would get a 404. The reply must carry the
    // requested id, not the model version named in the answer.
    const ProviderCase c = gemini_case();
    FakeProvider provider;
    provider.on("/v1beta/models/tunedModels/mine:generateContent", json_answer(200, c.chat_body));
    provider.on("/v1beta/models/tunedModels/mine:streamGenerateContent?alt=sse",
                streamed(c.stream_type, c.stream_body, c.stream_body.size()));
    AiProviderConfig config;
    config.provider = AiProviderKind::Gemini;
    config.base_url = provider.url("/v1beta");
    auto client = make_provider_client(config, std::string(kKey), shared_source());
    ChatRequest request;
    request.model = "tunedModels/mine";
    request.messages = {{ChatRole::User, "Say hello"}};
    auto reply = run_sync(client->chat(request));
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->text, "Hello there");
    EXPECT_EQ(reply->model, "tunedModels/mine");
    auto rx = run_sync(client->chat_stream(request));
    ASSERT_TRUE(rx) << rx.error().display();
    EXPECT_EQ(collect_events(std::move(*rx)), c.stream_events);
}

// ---- what the shared HTTP client does for every provider -----------------------

AiProviderConfig config_for(AiProviderKind kind, std::string base_url) {
    AiProviderConfig config;
    config.provider = kind;
    config.base_url = std::move(base_url);
    return config;
}

TEST(ProviderClients, FactoryPicksTheClientOfTheKind) {
    auto& source = shared_source();
    auto openai = make_provider_client(config_for(AiProviderKind::OpenAI, "https://x/v1///"), std::string("k"), source);
    auto custom = make_provider_client(config_for(AiProviderKind::Custom, "/"), std::nullopt, source);
    auto* o = dynamic_cast<const OpenAiClient*>(openai.get());
    auto* cu = dynamic_cast<const OpenAiClient*>(custom.get());
    ASSERT_TRUE(o && cu);
    EXPECT_TRUE(o->is_openai());
    EXPECT_FALSE(cu->is_openai());
    EXPECT_EQ(o->base_url(), "https://x/v1");
    EXPECT_EQ(cu->base_url(), "");
    EXPECT_EQ(cu->api_key(), "");
    // Clients from one source use the same HTTP client instead of opening their own.
    EXPECT_EQ(o->http(), cu->http());
    // The client exists only until the end of this expression, which is long enough for the cast.
    EXPECT_TRUE(dynamic_cast<const AnthropicClient*>(
        make_provider_client(config_for(AiProviderKind::Anthropic, ""), std::nullopt, source).get()));
    EXPECT_TRUE(dynamic_cast<const GeminiClient*>(
        make_provider_client(config_for(AiProviderKind::Gemini, ""), std::nullopt, source).get()));
    EXPECT_TRUE(dynamic_cast<const OpenRouterClient*>(
        make_provider_client(config_for(AiProviderKind::OpenRouter, ""), std::nullopt, source).get()));
    EXPECT_TRUE(dynamic_cast<const OllamaClient*>(
        make_provider_client(config_for(AiProviderKind::Ollama, ""), std::nullopt, source).get()));
}

TEST(ProviderClients, OpenRouterIdentifiesItsChatsAndAnthropicNamesItsVersion) {
    FakeProvider provider;
    provider.on("/api/v1/chat/completions", json_answer(200, openrouter_case().chat_body));
    provider.on("/api/v1/models", json_answer(200, R"({"data":[]})"));
    provider.on("/v1/messages", json_answer(200, anthropic_case().chat_body));
    provider.on("/v1/models?limit=1000", json_answer(200, R"({"data":[]})"));
    ChatRequest r;
    r.model = "m";
    // Each provider makes a chat and then a list, so the recorded requests are 0 and 1 for
    // OpenRouter and 2 and 3 for Anthropic. An empty model list counts as success.
    for (auto kind : {AiProviderKind::OpenRouter, AiProviderKind::Anthropic}) {
        const std::string base = provider.url(kind == AiProviderKind::OpenRouter ? "/api/v1" : "/v1");
        auto client = make_provider_client(config_for(kind, base), std::nullopt, shared_source());
        ASSERT_TRUE(run_sync(client->chat(r)));
        ASSERT_TRUE(run_sync(client->list_models()));
    }
    const auto sent = provider.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].header("http-referer"), std::optional<std::string>(std::string(kOpenRouterReferer)));
    EXPECT_EQ(sent[0].header("x-title"), std::optional<std::string>("Corvane Client"));
    // The list request of OpenRouter carries neither of the two headers; the Anthropic version
    // below belongs to both of its requests.
    EXPECT_FALSE(sent[1].header("http-referer") || sent[1].header("x-title"));
    for (std::size_t i : {2u, 3u}) EXPECT_EQ(sent[i].header("anthropic-version"), std::optional<std::string>("2023-06-01"));
}

TEST(ProviderClients, UnreachableOrUnusableEndpointsFailAsRequestFailed) {
    // Three ways to get no HTTP answer: a local port picked as free, an empty base URL, which
    // leaves only a path, and text that isn't a URL. All of them fail with the same prefix and
    // without a status.
    const std::string closed = "http://127.0.0.1:" + std::to_string(corvane_test::free_local_port());
    for (const std::string& base : {closed, std::string(), std::string("not a url")}) {
        auto client = make_provider_client(config_for(AiProviderKind::Ollama, base), std::nullopt, shared_source());
        ChatRequest r;
        r.model = "m";
        auto chat = run_sync(client->chat(r));
        auto stream = run_sync(client->chat_stream(r));
        auto models = run_sync(client->list_models());
        for (const AiProviderError* e : {&chat.error(), &stream.error(), &models.error()}) {
            EXPECT_TRUE(e->message.starts_with("Request failed: ")) << base << ": " << e->message;
            EXPECT_FALSE(e->status);
        }
    }
}

TEST(ProviderClients, ReadTimeOutRestartsWithEveryPieceAndEndsASilentStream) {
    // A separate source, so that the short read limit doesn't affect other tests. The 600 ms stand
    // in two of the expected messages below and have to be changed together with them.
    static AiHttpClientSource quick(AiHttpSettings{std::chrono::milliseconds(15000), std::chrono::milliseconds(600)});
    FakeProvider provider;
    auto client = make_provider_client(config_for(AiProviderKind::Ollama, provider.url("")), std::nullopt, quick);
    ChatRequest r;
    r.model = "m";
    const std::string body = ollama_case().stream_body;

    // Pieces 150 ms apart: longer than 600 ms in all, never 600 ms silent.
    auto steady = streamed("application/x-ndjson", body, body.size() / 6 + 1);
    steady.piece_delay = std::chrono::milliseconds(150);
    provider.on("/api/chat", steady);
    auto rx = run_sync(client->chat_stream(r));
    ASSERT_TRUE(rx);
    EXPECT_EQ(collect_events(std::move(*rx)), ollama_case().stream_events);

    // The head, then silence.
    auto silent = streamed("application/x-ndjson", body, body.size());
    silent.piece_delay = std::chrono::milliseconds(2500);
    provider.on("/api/chat", silent);
    rx = run_sync(client->chat_stream(r));
    ASSERT_TRUE(rx);
    EXPECT_EQ(collect_events(std::move(*rx)), Events{error("Stream error: no data received for 600 ms")});

    // No head at all.
    auto late = TestResponse::text(200, ollama_case().chat_body, "application/json");
    // `delay` holds back the whole response, head included, unlike piece_delay. The call itself
    // then fails, with the "Request failed" wording and not as a stream error.
    late.delay = std::chrono::milliseconds(2500);
    provider.on("/api/chat", late);
    auto chat = run_sync(client->chat(r));
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error().message, "Request failed: no answer within 600 ms");
}

TEST(ProviderClients, AbortingTheWaitingTaskAbandonsTheRequest) {
    namespace asio = boost::asio;
    using namespace boost::asio::experimental::awaitable_operators;
    FakeProvider provider;
    auto slow = json_answer(200, ollama_case().chat_body);
    slow.delay = std::chrono::seconds(5);
    provider.on("/api/chat", slow);
    auto client = make_provider_client(config_for(AiProviderKind::Ollama, provider.url("")), std::nullopt, shared_source());
    // The client is a parameter and not a capture, so the coroutine keeps its own copy of the
    // pointer for as long as it runs.
    auto race = [](SharedProviderClient client) -> asio::awaitable<std::size_t> {
        ChatRequest r;
        r.model = "m";
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
        // The operator || runs both and cancels the other once one is done; index 0 would be the
        // chat, 1 is the timer. as_tuple turns the timer's error code into a value, so a cancelled
        // timer doesn't throw.
        auto first = co_await (client->chat(r) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        co_return first.index();
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_sync(race(client)), 1u);
    // The operator returns only after the cancelled side has finished too. Staying under 3 seconds
    // with a 5 second answer thus shows that the chat really stopped waiting after about 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ProviderClients, AnswersOverTheBodyLimitFailWithoutStatus) {
    FakeProvider provider;
    // The filler alone reaches the limit, and the JSON around it adds 12 bytes, so the body is
    // just over it.
    const std::string huge = "{\"error\":\"" + std::string(kProviderBodyLimit, 'x') + "\"}";
    provider.on("/v1/messages", json_answer(503, huge));
    auto client =
        make_provider_client(config_for(AiProviderKind::Anthropic, provider.url("/v1")), std::nullopt, shared_source());
    ChatRequest r;
    r.model = "claude-3-haiku";
    auto chat = run_sync(client->chat(r));
    ASSERT_FALSE(chat);
    // display() puts a status in brackets first, so the bare text also shows that the 503 is not
    // passed on.
    EXPECT_EQ(chat.error().display(), kBodyTooLargeText);
    // A refused stream keeps its status: the unreadable body becomes "Unknown error".
    auto stream = run_sync(client->chat_stream(r));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().display(), "[503] Unknown error");
}

}  // namespace
