/*
 * Checks the JSON writer that stops at 500,000 bytes: first its layout, then where it cuts.
 * write_capped serializes one value and returns both the outcome and the text that reached the
 * buffer, so a failed write can be inspected too. The size test builds strings whose written
 * length is known to the byte, which puts the cut at an exact spot.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/capped_json.hpp"

using namespace corvane_client;
using namespace corvane_client::models;

namespace {

struct Written {
    bool ok;
    std::string text;
};

Written write_capped(const nlohmann::json& v) {
    CappedJsonWriter w;
    auto r = serialize_json_capped(v, w);
    if (!r) {
        EXPECT_EQ(r.error().cause(), "failed to write whole buffer");
    }
    // The text is taken on failure as well, since the cap checks compare what was written before
    // the cut.
    return {static_cast<bool>(r), w.buffer.take()};
}

// ["xxx…"]: the text is the string's length plus 8 bytes ("[\n  \"" and "\"\n]").
nlohmann::json array_of_string(std::size_t text_len, char fill = 'x') {
    return nlohmann::json::array({std::string(text_len - 8, fill)});
}

}  // namespace

TEST(CappedJson, Layout) {
    struct Case { const char* body; const char* shown; };
    // Keys come out sorted and the later of two equal keys wins. 0.00001 and 1e15 are written in
    // full, 0.000001 and 1e16 with an exponent; 2^64 no longer fits an unsigned 64-bit integer and
    // is read as a double.
    const Case cases[] = {
        {R"({"b":1,"a":[]})", "{\n  \"a\": [],\n  \"b\": 1\n}"},
        {R"([1.50,1E2,0.0,0.00001,0.000001,1e16,1.5e-7,-3,18446744073709551616,1e15])",
         "[\n  1.5,\n  100.0,\n  0.0,\n  0.00001,\n  1e-6,\n  1e+16,\n  1.5e-7,\n  -3,\n  1.8446744073709552e+19,\n"
         "  1000000000000000.0\n]"},
        {R"({"s":"tab\tone\u0001 \"q\" \\ / \u00e9"})", "{\n  \"s\": \"tab\\tone\\u0001 \\\"q\\\" \\\\ / \xc3\xa9\"\n}"},
        {R"([[],{},[[1]],{"k":{"x":null}}])",
         "[\n  [],\n  {},\n  [\n    [\n      1\n    ]\n  ],\n  {\n    \"k\": {\n      \"x\": null\n    }\n  }\n]"},
        {R"({"a":1,"a":2})", "{\n  \"a\": 2\n}"},
        {"true", "true"},
        {"\"\"", "\"\""},
    };
    for (const auto& c : cases) {
        const Written w = write_capped(nlohmann::json::parse(c.body));
        EXPECT_TRUE(w.ok) << c.body;
        EXPECT_EQ(w.text, c.shown) << c.body;
    }
    // JSON text has no NaN, so this value is built directly instead of parsed from the table.
    EXPECT_EQ(write_capped(nlohmann::json(std::nan(""))).text, "null");
}

TEST(CappedJson, CapAtHalfAMillionBytes) {
    const Written exact = write_capped(array_of_string(500'000));
    EXPECT_TRUE(exact.ok);
    EXPECT_EQ(exact.text.size(), 500'000u);
    EXPECT_EQ(exact.text.substr(exact.text.size() - 2), "\n]");

    // The string has 499,993 letters; with 5 bytes before and 2 after it the cap is full, so just
    // the closing bracket is lost.
    const Written over = write_capped(array_of_string(500'001));
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.text == "[\n  \"" + std::string(499'993, 'x') + "\"\n");

    // A cut inside a two-byte character leaves its first byte at the end.
    nlohmann::json split = nlohmann::json::array({std::string(499'994, 'x') + "\xc3\xa9" + "tail"});
    const Written cut = write_capped(split);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.text.size(), 500'000u);
    EXPECT_EQ(cut.text.back(), '\xc3');

    // Escapes that would pass the cap are cut like any other text.
    const Written escapes = write_capped(nlohmann::json::array({std::string(300'000, '\x01')}));
    EXPECT_FALSE(escapes.ok);
    EXPECT_EQ(escapes.text.size(), 500'000u);
    EXPECT_EQ(escapes.text.substr(5, 12), "\\u0001\\u0001");

    // Many small pieces stop at the cap too, and deep nesting is fine.
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 200'000; ++i) many.push_back(i);
    const Written m = write_capped(many);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.text.size(), 500'000u);
    // Indentation grows by two spaces a level, so the text passes the cap after roughly 700 of the
    // 100,000 levels.
    nlohmann::json deep = nlohmann::json::array();
    for (int i = 0; i < 100'000; ++i) deep = nlohmann::json::array({std::move(deep)});
    EXPECT_FALSE(write_capped(deep).ok);
}
