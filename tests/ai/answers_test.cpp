// Requests and data read out of assistant answers.
#include <gtest/gtest.h>

#include "ai/answers.hpp"

namespace {

namespace ai = corvane_client::ai;
using Headers = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(GeneratedRequest, FencedHttpBlock) {
    const auto draft = ai::parse_generated_request(
        "Here you go:\r\n"
        "```http\r\n"
        "\r\n"
        "post https://api.test/users HTTP/1.1\r\n"
        "Content-Type: application/json\r\n"
        "\r\n"
        "{\r\n"
        "  \"name\": \"Ann\"\r\n"
        "}\r\n"
        "\r\n"
        "```\r\n"
        "Anything else?");
    ASSERT_TRUE(draft);
    EXPECT_EQ(*draft, (ai::GeneratedRequestDraft{"POST", "https://api.test/users",
                                                 Headers{{"Content-Type", "application/json"}},
                                                 "{\n  \"name\": \"Ann\"\n}"}));
}

TEST(GeneratedRequest, WhereARequestIsFound) {
    struct Case {
        const char* name;
        const char* answer;
        std::optional<ai::GeneratedRequestDraft> expected;
    };
    const Case cases[] = {
        {"other languages are not looked into", "```json\nGET https://a.test/in-json\n```\nGET https://a.test/after\n",
         ai::GeneratedRequestDraft{"GET", "https://a.test/after", std::nullopt, std::nullopt}},
        {"an http block without request line is skipped whole",
         "```http\nnot a request\nGET https://a.test/inside\n```\n```\nDELETE https://a.test/second\n```",
         ai::GeneratedRequestDraft{"DELETE", "https://a.test/second", std::nullopt, std::nullopt}},
        {"an empty block", "```https\n\n```\nPUT https://a.test/x",
         ai::GeneratedRequestDraft{"PUT", "https://a.test/x", std::nullopt, std::nullopt}},
        {"a line without colon starts the body", "GET https://a.test/x\nhello world\nX-Not: header",
         ai::GeneratedRequestDraft{"GET", "https://a.test/x", std::nullopt, "hello world\nX-Not: header"}},
        {"a header-like body line before any blank line is a header", "POST https://a.test/x\nnote: hi\n\nbody",
         ai::GeneratedRequestDraft{"POST", "https://a.test/x", Headers{{"note", "hi"}}, "body"}},
        {"no request at all", "Use GET on the users endpoint.\n```bash\ncurl https://a.test\n```", std::nullopt},
        {"an unclosed foreign block hides the rest", "```python\nGET https://a.test/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ai::parse_generated_request(c.answer), c.expected) << c.name;
}

TEST(GeneratedRequest, RequestLines) {
    using Line = std::optional<std::pair<std::string, std::string>>;
    const std::pair<const char*, Line> cases[] = {
        {"get  https://a.test/x", Line{{"GET", "https://a.test/x"}}},
        {"OPTIONS HTTP://A.test HTTP/2", Line{{"OPTIONS", "HTTP://A.test"}}},
        {"TRACE http://a.test HTTP/3", Line{{"TRACE", "http://a.test"}}},
        {"GET /relative", std::nullopt},
        {"GET ftp://a.test/file", std::nullopt},
        {"FETCH https://a.test", std::nullopt},
        {"GET https://a.test HTTP/1.2", std::nullopt},
        {"GET https://a.test HTTP/1.1 extra", std::nullopt},
        {"GET", std::nullopt},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ai::parse_request_line(line), expected) << line;
}

TEST(GeneratedRequest, HeaderLines) {
    using Header = std::optional<std::pair<std::string, std::string>>;
    const std::pair<const char*, Header> cases[] = {
        {"  X-Trace-Id :  abc:def  ", Header{{"X-Trace-Id", "abc:def"}}},
        {"Accept:\t*/*", Header{{"Accept", "*/*"}}},
        {"Empty:", Header{{"Empty", ""}}},
        {"Bad Name: x", std::nullopt},
        {": no name", std::nullopt},
        {"no colon", std::nullopt},
        {"Ctl: a\x01b", std::nullopt},
        {"Del: a\x7f", std::nullopt},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ai::parse_header_line(line), expected) << line;
}

TEST(GeneratedRequest, StripCodeFence) {
    const std::pair<const char*, const char*> cases[] = {
        {"```json\n[1, 2]\n```\n", "[1, 2]"},
        {"  plain text  ", "plain text"},
        {"```\n```", ""},
        {"```json\n[1]", "```json\n[1]"},  // never closed: kept
        {"```[1]```", "```[1]```"},        // no line break after the fence
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ai::strip_code_fence(text), expected) << text;
}

TEST(GeneratedRequest, BodyFormatAndMockDataDraft) {
    auto with_type = [](std::string type) {
        return ai::GeneratedRequestDraft{"POST", "https://a.test", Headers{{"X-A", "1"}, {"content-TYPE", type}},
                                         std::nullopt};
    };
    EXPECT_EQ(ai::draft_body_format(with_type("application/vnd.api+JSON")), ai::DraftBodyFormat::Json);
    EXPECT_EQ(ai::draft_body_format(with_type("application/soap+xml")), ai::DraftBodyFormat::Xml);
    EXPECT_EQ(ai::draft_body_format(with_type("text/html; charset=utf-8")), ai::DraftBodyFormat::Html);
    EXPECT_EQ(ai::draft_body_format(with_type("text/plain")), ai::DraftBodyFormat::Text);
    EXPECT_EQ(ai::draft_body_format({"GET", "https://a.test", Headers{{"Accept", "json"}}, "x"}), std::nullopt);

    EXPECT_EQ(ai::mock_data_request_draft(ai::MockDataFormat::Csv, "id\n1"),
              (ai::GeneratedRequestDraft{"POST", "", Headers{{"Content-Type", "text/csv"}}, "id\n1"}));
}
