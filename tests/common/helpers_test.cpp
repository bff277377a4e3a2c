#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/helpers.hpp"

using namespace corvane_client;

TEST(Helpers, TrimLineEndingRemovesOneBreak) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\n\n", "a\n"}, {"\r\n", ""}, {"a\r", "a\r"}, {"a\r\n", "a"}, {"a", "a"}, {"", ""}, {"\n\r\n", "\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_line_ending(in), out) << in;
}

TEST(Helpers, DeadlinePassedAtTheExactInstant) {
    auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(deadline_passed(now));
    EXPECT_TRUE(deadline_passed(now - std::chrono::seconds(1)));
    EXPECT_FALSE(deadline_passed(now + std::chrono::hours(1)));
}

TEST(Helpers, JsonTexts) {
    auto j = nlohmann::json::parse(R"({"b":{"c":[1,2.5]},"a":"x\ty"})");
    EXPECT_EQ(pretty_json_text(j).value(),
              "{\n  \"a\": \"x\\ty\",\n  \"b\": {\n    \"c\": [\n      1,\n      2.5\n    ]\n  }\n}");
    EXPECT_EQ(compact_json_text(j), R"({"a":"x\ty","b":{"c":[1,2.5]}})");
    EXPECT_EQ(compact_json_text(j, json::Error{"ignored", 1, 1}), compact_json_text(j));
}

TEST(Helpers, OutputFormatNames) {
    EXPECT_EQ(output_format_names(), (std::vector<std::string>{"text", "json", "csv"}));
}
