// Generated mock data: the record count, the prompt and the checks of
// what a provider sent back.
#include <gtest/gtest.h>

#include "ai/mock_data.hpp"

namespace {
namespace ai = corvane_client::ai;
using ai::MockDataFormat;
}  // namespace

TEST(MockData, RecordCount) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"1", 1}, {" 100 ", 100}, {"+7", 7}, {"0", std::nullopt}, {"101", std::nullopt},
        {"ten", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ai::parse_mock_record_count(text), expected) << text;
}

TEST(MockData, Prompt) {
    EXPECT_EQ(ai::mock_data_prompt(5, MockDataFormat::Csv, "users with emails"),
              "Generate 5 mock data records in CSV format: users with emails. Return ONLY the data in CSV format "
              "with no explanation and no markdown code fences.");
}

TEST(MockData, AnswersAreCheckedByFormat) {
    const std::string no_data = "The provider returned no data. Try increasing Max tokens.";
    const std::string bad_json = "The provider returned invalid JSON. Try fewer records or increase Max tokens.";
    const std::string bad_csv = "The provider returned CSV with inconsistent columns.";
    const std::string bad_xml = "The provider returned invalid XML. Try fewer records or increase Max tokens.";
    struct Case {
        MockDataFormat format;
        std::string answer;
        std::string expected;  // the data, or the error
        bool ok;
    };
    const Case cases[] = {
        {MockDataFormat::Json, "```json\n[{\"id\": 1}]\n```", "[{\"id\": 1}]", true},
        {MockDataFormat::Json, "```json\n```", no_data, false},
        {MockDataFormat::Json, "   ", no_data, false},
        {MockDataFormat::Json, "[1] [2]", bad_json, false},
        {MockDataFormat::Json, "[{\"id\": 1},", bad_json, false},
        {MockDataFormat::Json, std::string(100000, '[') + std::string(100000, ']'), std::string(100000, '[') + std::string(100000, ']'), true},
        {MockDataFormat::Csv, "id,name\n1,\"Ann, Jr.\"\n2,\"Bo \"\"B\"\"\"\n", "id,name\n1,\"Ann, Jr.\"\n2,\"Bo \"\"B\"\"\"", true},
        {MockDataFormat::Csv, "id,name\n1,Ann\n2,Bo,extra", bad_csv, false},
        {MockDataFormat::Csv, "id,name\n1,\"unterminated", bad_csv, false},
        {MockDataFormat::Csv, "id,name\n1,an\"inner quote", bad_csv, false},
        {MockDataFormat::Xml, "```xml\n<users><user id=\"1\"/></users>\n```", "<users><user id=\"1\"/></users>", true},
        {MockDataFormat::Xml, "<a/><b/>", bad_xml, false},
        {MockDataFormat::Xml, "<a><b></a>", bad_xml, false},
        {MockDataFormat::Xml, "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", bad_xml, false},
        {MockDataFormat::Xml, "just text", bad_xml, false},
    };
    for (const auto& c : cases) {
        auto checked = ai::check_generated_mock_data(c.format, c.answer);
        ASSERT_EQ(checked.ok(), c.ok) << c.answer.substr(0, 60);
        EXPECT_EQ(c.ok ? *checked : checked.error(), c.expected) << c.answer.substr(0, 60);
    }
}
