// The stream readers of the five providers over scripted answer bodies:
// the line scheme, each provider's events, and the ways a stream ends.
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "ai/providers/anthropic.hpp"
#include "ai/providers/gemini.hpp"
#include "ai/providers/ollama.hpp"
#include "ai/providers/openai.hpp"
#include "ai/providers/openrouter.hpp"
#include "common/log.hpp"
#include "stream_support.hpp"
#include "support/async.hpp"

namespace {

using namespace ai_test;

struct ReaderCase {
    const char* name;
    ReaderTask task;
    std::string body;
    Events events;
};

// Every case is read whole, byte by byte and in pieces of 7 bytes: where the
// body is cut never changes what comes out.
void expect_cases(const std::vector<ReaderCase>& cases) {
    for (const auto& c : cases) {
        for (std::size_t piece : {c.body.size(), std::size_t{1}, std::size_t{7}}) {
            EXPECT_EQ(run_reader(c.task, c.body, std::max<std::size_t>(piece, 1)), c.events)
                << c.name << ", pieces of " << piece;
        }
    }
}

TEST(ChatCompletionsReader, ReadsDataLinesUntilDone) {
    const std::string chunk_hel = R"({"choices":[{"delta":{"content":"Hel"}}]})";
    std::vector<ReaderCase> cases = {
        {"event stream fields and odd data lines", openai_stream_task,
         ": keep-alive\nevent: message\nid: 1\ndata: " + chunk_hel + "\r\n\r\n" +
             R"(data:{"choices":[{"delta":{"content":"lo"}},{"delta":{"content":"!"}}]})" "\n" +
             R"(data:  {"choices":[{"delta":{"content":""}},{"delta":{"content":null}},{}]})" "\n" +
             R"(DATA: {"choices":[{"delta":{"content":"no"}}]})" "\n" +
             "data: \n"
             R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})" "\n" +
             R"(data: {"choices":[{"delta":{"content":"x"}}],"usage":{"prompt_tokens":9}})" "\n" +
             "data: [DONE]\n" + "data: " + chunk_hel + "\n",
         {delta("Hel"), delta("lo"), delta("!"), usage(3, 2, 5), delta("x")}},
        {"usage before the text of its chunk", openrouter_stream_task,
         R"(data: {"choices":[{"delta":{"content":"Hi"}}],"usage":{"completion_tokens":1}})" "\n",
         {usage(0, 1, 0), delta("Hi")}},
        {"unreadable chunks are skipped", openai_stream_task,
         "data: [DONE]x\ndata: {not json\ndata: {\"choices\":5}\ndata: " + chunk_hel + "\ndata:[DONE]\n",
         {delta("Hel")}},
        {"an error payload ends the stream", openai_stream_task,
         "data: " + chunk_hel + "\n" + R"(data: {"error":{"message":"The server had an error"}})" "\n" +
             "data: " + chunk_hel + "\n",
         {delta("Hel"), error("The server had an error")}},
        {"an unfinished last line is dropped", openrouter_stream_task,
         "data: " + chunk_hel + "\ndata: " + chunk_hel, {delta("Hel")}},
    };
    expect_cases(cases);
}

TEST(OllamaReader, ReadsJsonLinesUntilDone) {
    std::vector<ReaderCase> cases = {
        {"three lines", ollama_stream_task,
         R"({"message":{"role":"assistant","content":"Hel"},"done":false})" "\n"
         R"({"message":{"content":"lo"},"done":false})" "\r\n"
         "   \n"
         R"({"message":{"content":""},"done":true,"prompt_eval_count":5,"eval_count":2})" "\n"
         R"({"message":{"content":"after done"},"done":false})" "\n",
         {delta("Hel"), delta("lo"), usage(5, 2, 7)}},
        {"unreadable lines are skipped", ollama_stream_task,
         R"({"message":{"content":"no done"}})" "\n"
         R"(data: {"message":{"content":"sse"},"done":false})" "\n"
         R"({"message":{"content":"x"},"done":false,"eval_count":-1})" "\n"
         R"({"message":{"content":"ok"},"done":true})" "\n",
         {delta("ok")}},
        {"a sum past 32 bits is held at the largest count", ollama_stream_task,
         R"({"done":true,"prompt_eval_count":4294967295,"eval_count":2})" "\n", {usage(4294967295u, 2, 4294967295u)}},
        {"an error line ends the stream", ollama_stream_task,
         R"({"message":{"content":"a"},"done":false})" "\n" R"({"error":"model 'x' not found"})" "\n",
         {delta("a"), error("model 'x' not found")}},
        {"no done line: no usage", ollama_stream_task, R"({"message":{"content":"a"},"done":false})" "\n",
         {delta("a")}},
    };
    expect_cases(cases);
}

TEST(AnthropicReader, DispatchesOnEventType) {
    auto data = [](std::string json) { return "event: x\ndata: " + json + "\n\n"; };
    std::vector<ReaderCase> cases = {
        {"a whole answer", anthropic_stream_task,
         data(R"({"type":"message_start","message":{"usage":{"input_tokens":12,"output_tokens":1}}})") +
             data(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})") +
             data(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}})") +
             "data:" R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}})" "\n" +
             data(R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})") +
             data(R"({"type":"ping","delta":{"text":"not text"},"usage":{"output_tokens":99}})") +
             data("[DONE]") + data(R"({"type":"message_delta","usage":{"output_tokens":5}})") +
             data(R"({"type":"message_stop"})") +
             data(R"({"type":"content_block_delta","delta":{"text":"after stop"}})"),
         {delta("Hel"), delta("lo"), usage(12, 5, 17)}},
        {"message_delta carries its own prompt count", anthropic_stream_task,
         data(R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})") +
             data(R"({"type":"message_delta","usage":{"input_tokens":20,"output_tokens":1}})") +
             data(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"),
         {usage(20, 1, 21)}},
        {"message_delta before any message_start", anthropic_stream_task,
         data(R"({"type":"message_delta","usage":{"output_tokens":3}})"), {usage(0, 3, 3)}},
        {"an error event ends the stream", anthropic_stream_task,
         data(R"({"type":"content_block_delta","delta":{"text":"a"}})") +
             data(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})") +
             data(R"({"type":"content_block_delta","delta":{"text":"b"}})"),
         {delta("a"), error("Overloaded")}},
        {"an event split over two data lines is not joined", anthropic_stream_task,
         "data: {\"type\":\"content_block_delta\",\ndata: \"delta\":{\"text\":\"a\"}}\n\n", {}},
        {"a plain JSON document", anthropic_stream_task, R"({"content":[{"type":"text","text":"x"}]})" "\n", {}},
    };
    expect_cases(cases);
}

TEST(GeminiReader, SendsUsageOfEveryChunkAndSkipsThoughts) {
    auto data = [](std::string json) { return "data: " + json + "\r\n\r\n"; };
    std::vector<ReaderCase> cases = {
        {"three chunks", gemini_stream_task,
         data(R"({"candidates":[{"content":{"role":"model","parts":[{"text":"think","thought":true},{"text":"Hel"}]}}],)"
              R"("usageMetadata":{"promptTokenCount":4,"totalTokenCount":4}})") +
             "data:" R"({"candidates":[{"content":{"parts":[{"text":"lo"},{"text":""}]}},{"content":{"parts":[{"text":"B"}]}}],)"
             R"("usageMetadata":{"promptTokenCount":4,"candidatesTokenCount":2,"totalTokenCount":6}})" "\n" +
             data("[DONE]") + data(R"({"candidates":[{}],"usageMetadata":{"candidatesTokenCount":3}})") +
             " data: " R"({"candidates":[{"content":{"parts":[{"text":"indented"}]}}]})" "\n",
         {usage(4, 0, 4), delta("Hel"), usage(4, 2, 6), delta("lo"), delta("B"), usage(0, 3, 0)}},
        {"an error payload ends the stream", gemini_stream_task,
         data(R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}]})") +
             data(R"({"error":{"code":500,"message":"Internal error","status":"INTERNAL"}})") +
             data(R"({"candidates":[{"content":{"parts":[{"text":"b"}]}}]})"),
         {delta("a"), error("Internal error")}},
    };
    expect_cases(cases);
}

TEST(StreamReaders, EndTheSameWayOnFailuresAndOverlongLines) {
    const std::string over(kStreamLineLimit + 1, 'x');
    const std::string exact = "data: " + std::string(kStreamLineLimit - 6, ' ') + "\n";
    for (ReaderTask task : {openai_stream_task, openrouter_stream_task, ollama_stream_task, anthropic_stream_task,
                            gemini_stream_task}) {
        // A transfer failure after some text.
        const std::string first = task == ollama_stream_task
                                      ? std::string(R"({"message":{"content":"a"},"done":false})" "\n")
                                      : std::string(R"(data: {"choices":[{"delta":{"content":"a"}}],)"
                                                    R"("type":"content_block_delta","delta":{"text":"a"},)"
                                                    R"("candidates":[{"content":{"parts":[{"text":"a"}]}}]})" "\n");
        const auto events = run_reader(task, {{first}, {"", std::string("Connection reset by peer")}});
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1], error("Stream error: Connection reset by peer"));

        // A line of exactly the limit is read; one byte more ends the stream,
        // and a complete line in the same piece is not handled.
        EXPECT_EQ(run_reader(task, {{exact}}), Events{});
        EXPECT_EQ(run_reader(task, {{first + over}}), Events{error(std::string(kLineTooLongText))});
        EXPECT_EQ(run_reader(task, {{first}, {over.substr(0, 10)}, {over.substr(10)}}),
                  (Events{events[0], error(std::string(kLineTooLongText))}));
    }
}

TEST(StreamReaders, KeepTheKeyOutOfErrorEvents) {
    const std::vector<std::string> secrets = {"sk-secret-key", "Bearer sk-secret-key"};
    auto body = std::make_unique<ScriptedBody>(
        std::vector<BodyStep>{{R"(data: {"error":{"message":"Invalid key sk-secret-key"}})" "\n"}});
    EXPECT_EQ(run_reader(openai_stream_task, std::move(body), secrets), Events{error("Invalid key __redacted__")});
}

TEST(StreamReaders, LogUnreadablePayloadsUnderTheirOwnTargetWithoutTheKey) {
    std::FILE* out = std::tmpfile();
    corvane_client::log::init_to(out, "corvane_client::ai::providers=debug", "never");
    const auto events = run_reader(openrouter_stream_task,
                                   std::make_unique<ScriptedBody>(std::vector<BodyStep>{{"data: {oops sk-secret-key\n"}}),
                                   {"sk-secret-key"});
    corvane_client::log::init("", "never");
    EXPECT_TRUE(events.empty());
    std::rewind(out);
    char buf[512] = {0};
    const std::string logged(buf, std::fread(buf, 1, sizeof buf - 1, out));
    std::fclose(out);
    EXPECT_NE(logged.find("corvane_client::ai::providers::openrouter"), std::string::npos) << logged;
    EXPECT_NE(logged.find("OpenRouter stream: could not parse chunk: {oops __redacted__"), std::string::npos) << logged;
}

TEST(StreamReaders, StopReadingWhenTheConsumerLeaves) {
    auto body = std::make_unique<ScriptedBody>(
        std::vector<BodyStep>{{R"({"message":{"content":"a"},"done":false})" "\n"}}, /*hang=*/true);
    auto abandoned = body->abandoned;
    auto [sender, receiver] = make_ai_stream();
    boost::asio::co_spawn(boost::asio::make_strand(corvane_test::test_executor()),
                          ollama_stream_task(std::move(body), std::move(sender), {}), boost::asio::detached);
    auto first = corvane_test::run_sync(receiver.receive());
    ASSERT_EQ(first, std::optional<AiStreamEvent>(delta("a")));
    // The reader now waits for more of the body; dropping the receiver ends
    // that wait at once.
    { auto gone = std::move(receiver); }
    for (int i = 0; i < 200 && !abandoned->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(abandoned->load());
}

}  // namespace
