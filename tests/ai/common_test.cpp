// The answer-reading helpers every provider client shares.
#include <cmath>

#include <gtest/gtest.h>

#include "ai/providers/common.hpp"
#include "stream_support.hpp"
#include "support/async.hpp"

namespace {

using namespace ai_test;
using corvane_test::run_sync;

corvane_client::Result<std::string, std::string> read_body(std::vector<BodyStep> steps) {
    ScriptedBody body(std::move(steps));
    return run_sync(read_provider_body(body));
}

TEST(ReadProviderBody, AcceptsExactlyTheLimitHoweverTheBodyIsCut) {
    const std::string full(kProviderBodyLimit, 'a');
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{3'000'001}, kProviderBodyLimit}) {
        auto ok = read_body(pieces_of(full, piece));
        ASSERT_TRUE(ok) << piece;
        EXPECT_EQ(ok->size(), kProviderBodyLimit);
        auto over = read_body(pieces_of(full + "a", piece));
        ASSERT_FALSE(over) << piece;
        EXPECT_EQ(over.error(), kBodyTooLargeText);
    }
}

TEST(ReadProviderBody, RefusesInvalidUtf8AndReportsTransferFailures) {
    auto latin1 = read_body({{"caf"}, {"\xE9"}});
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(), kBodyNotUtf8Text);

    auto failed = read_body({{"{\"a\":"}, {"", std::string("Connection reset by peer")}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to read response: Connection reset by peer");

    // Empty pieces carry nothing and change nothing.
    auto fine = read_body({{""}, {"ok"}, {""}});
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, "ok");
}

std::vector<std::string> lines_of(StreamLineBuffer& buffer) {
    std::vector<std::string> out;
    while (auto line = take_stream_line(buffer)) out.push_back(*line);
    return out;
}

TEST(StreamLineBuffer, TakesCompleteLinesAndKeepsTheRest) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        std::size_t rest;
    };
    const Case cases[] = {
        {"first\r\nsec", {"first"}, 3},
        {"\r\n", {""}, 0},
        {"a\r\r\n", {"a\r"}, 0},
        {"no line feed", {}, 12},
        {"x\ny\n\nz", {"x", "y", ""}, 1},
        {"caf\xE9\n", {"caf\xEF\xBF\xBD"}, 0},
    };
    for (const auto& c : cases) {
        StreamLineBuffer buffer;
        ASSERT_TRUE(buffer.append(c.bytes));
        EXPECT_EQ(lines_of(buffer), c.lines) << c.bytes;
        EXPECT_EQ(buffer.size(), c.rest) << c.bytes;
    }
}

TEST(StreamLineBuffer, LineLimitCountsCarriageReturnsAndTheUnfinishedRest) {
    const std::string full(kStreamLineLimit, 'x');
    {
        StreamLineBuffer b;  // a line of exactly the limit, built from many pieces
        for (std::size_t i = 0; i < full.size(); i += 4096) ASSERT_TRUE(b.append(full.substr(i, 4096)));
        ASSERT_TRUE(b.append("\n"));
        EXPECT_EQ(lines_of(b).front().size(), kStreamLineLimit);
    }
    {
        StreamLineBuffer b;  // the carriage return counts
        EXPECT_FALSE(b.append(full + "\r\n"));
        EXPECT_TRUE(b.overflowed());
        EXPECT_EQ(b.size(), 0u);
    }
    {
        StreamLineBuffer b;  // an unfinished rest one byte over, no line feed yet
        ASSERT_TRUE(b.append(full));
        EXPECT_FALSE(b.append("y"));
    }
    {
        StreamLineBuffer b;  // complete lines of the same piece are dropped too
        EXPECT_FALSE(b.append("ok\n" + full + "x\n"));
        EXPECT_TRUE(lines_of(b).empty());
    }
}

TEST(ProviderErrorMessage, PicksTheFirstUsableTextOrFallsBackToTheBody) {
    struct Case {
        std::string body;
        std::string message;
    };
    const std::string page = "<html>" + std::string(5000, 'e') + "</html>";
    const Case cases[] = {
        {R"({"error":{"message":"Incorrect API key","type":"invalid_request_error"}})", "Incorrect API key"},
        {R"({"error":"model not found"})", "model not found"},
        {R"({"message":"   "})", R"({"message":"   "})"},
        {R"({"detail":"Not Found"})", "Not Found"},
        {R"({"error":{"code":5},"message":"top level"})", "top level"},
        {R"({"error":"first","error":"  second  "})", "second"},
        {R"({"message":7,"detail":"the detail"})", "the detail"},
        {"[1,2]", "[1,2]"},
        {"", std::string(kEmptyErrorText)},
        {" \n\t ", std::string(kEmptyErrorText)},
        {"  " + page + "\n", page.substr(0, kErrorMessageCap)},
    };
    for (const auto& c : cases) EXPECT_EQ(provider_error_message(c.body), c.message) << c.body;

    // The cap never splits a character: a two-byte letter across byte 1200
    // is left out whole.
    const std::string cut = std::string(1199, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(provider_error_message(cut), std::string(1199, 'a'));
}

TEST(StreamChunkError, RecognisesErrorObjectsOnly) {
    EXPECT_EQ(stream_chunk_error(R"({"error":null})"), std::optional<std::string>(R"({"error":null})"));
    EXPECT_EQ(stream_chunk_error(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
              std::optional<std::string>("Overloaded"));
    EXPECT_EQ(stream_chunk_error(R"({"type":"message_stop"})"), std::nullopt);
    EXPECT_EQ(stream_chunk_error(R"([{"error":"x"}])"), std::nullopt);
    EXPECT_EQ(stream_chunk_error("[DONE]"), std::nullopt);
}

TEST(CleanModelIds, DropsBlanksSortsByBytesAndRemovesRepeats) {
    EXPECT_EQ(clean_model_ids({"b", "a", " \t", "a", "B", ""}), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(clean_model_ids({" padded "}), (std::vector<std::string>{" padded "}));
}

TEST(ModelFamilies, ReasoningModelsAndClaudeTemperature) {
    for (const char* id : {"o1-mini", "GPT-5.1", "o4x", "o3", "gpt-6"}) EXPECT_TRUE(is_reasoning_model(id)) << id;
    for (const char* id : {"gpt-4o", "o2", "", "my-o3"}) EXPECT_FALSE(is_reasoning_model(id)) << id;

    for (const char* id : {"claude-3-5-sonnet", "claude-2.1", "claude-instant-1", "claude-sonnet-4",
                           "claude-sonnet-4-5", "claude-opus-4-6", "CLAUDE-3-haiku", "claude-sonnet-+4"}) {
        EXPECT_TRUE(classify_claude_model(id)) << id;
    }
    for (const char* id : {"claude-opus-4-7", "claude-opus-4-10", "claude-sonnet-5", "claude-3.5-sonnet",
                           "claude-sonnet", "claude-sonnet-", "claude-x-99999999999"}) {
        EXPECT_FALSE(classify_claude_model(id)) << id;
    }
}

TEST(SseDataPayload, StripsOneSpaceAndTrims) {
    EXPECT_EQ(sse_data_payload("data:{\"a\":1}"), std::optional<std::string_view>("{\"a\":1}"));
    EXPECT_EQ(sse_data_payload("data:  {\"a\":1} \t"), std::optional<std::string_view>("{\"a\":1}"));
    EXPECT_EQ(sse_data_payload("data:"), std::optional<std::string_view>(""));
    for (const char* line : {"DATA: x", " data: x", "event: message", ": comment", ""}) {
        EXPECT_EQ(sse_data_payload(line), std::nullopt) << line;
    }
}

TEST(WriteFloat32, ShortestFormOfTheFloat) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.7f, "0.7"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {0.1f, "0.1"}, {1.25f, "1.25"},
                          {std::numeric_limits<float>::infinity(), "null"}, {std::nanf(""), "null"}};
    for (const auto& c : cases) {
        corvane_client::json::Writer w;
        write_float32(w, c.value);
        EXPECT_EQ(w.text(), c.text);
    }
}

}  // namespace
