#include "services/json_tokens.hpp"

#include <gtest/gtest.h>

namespace corvane_client::services {
namespace {

using K = JsonTokenKind;

struct Case {
    const char* line;
    std::vector<JsonToken> tokens;
};

TEST(TokenizeJson, OneLineCases) {
    const std::vector<Case> cases = {
        {R"("name": 12)", {{0, 6, K::Key}, {8, 10, K::Number}}},
        {R"("name" : 1)", {{0, 6, K::StringValue}, {9, 10, K::Number}}},
        {R"("a\"b":"c")", {{0, 6, K::Key}, {7, 10, K::StringValue}}},
        {"[true, false, null, xyz]", {{1, 5, K::Keyword}, {7, 12, K::Keyword}, {14, 18, K::Keyword}}},
        {"-1.5e+3 -", {{0, 7, K::Number}, {8, 9, K::Number}}},
        {R"("open)", {{0, 5, K::StringValue}}},
        {R"("esc\)", {{0, 5, K::StringValue}}},
    };
    for (const auto& c : cases) {
        auto t = tokenize_json(c.line);
        EXPECT_EQ(t.tokens, c.tokens) << c.line;
        EXPECT_EQ(t.line_starts, (std::vector<std::uint64_t>{0, c.tokens.size()})) << c.line;
    }
}

TEST(TokenizeJson, LinesAndEmptyText) {
    EXPECT_EQ(tokenize_json("").line_starts, (std::vector<std::uint64_t>{0, 0}));
    auto t = tokenize_json("{\n  \"a\": 1,\n  \"b\": [\n  ]\n}\n");
    EXPECT_EQ(t.line_starts, (std::vector<std::uint64_t>{0, 0, 2, 3, 3, 3, 3}));
    EXPECT_EQ(t.tokens[0], (JsonToken{2, 5, K::Key}));
}

}  // namespace
}  // namespace corvane_client::services
