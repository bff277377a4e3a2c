#include <gtest/gtest.h>

#include "common/json.hpp"
#include "openapi/document.hpp"
#include "openapi/example_values.hpp"

namespace json = corvane_client::json;
using namespace corvane_client::openapi;

namespace {

// Named schemas from a JSON object text.
SchemaMap schemas(std::string_view text) {
    auto v = json::parse_document(text);
    EXPECT_TRUE(v);
    auto map = parse_openapi_schema_map(*v);
    EXPECT_TRUE(map) << map.error().message;
    return map ? *map : SchemaMap{};
}

OpenApiSchema schema(std::string_view text) {
    auto v = json::parse_document(text);
    EXPECT_TRUE(v);
    auto s = parse_openapi_schema(*v);
    EXPECT_TRUE(s) << s.error().message;
    return s ? *s : OpenApiSchema{};
}

std::optional<std::string> example(std::string_view text, const SchemaMap* named = nullptr) {
    std::vector<std::string> trail;
    return schema_example_text(schema(text), named, trail, 0);
}

const std::optional<std::string> kNone;

TEST(ExampleValues, FromSchemas) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"type":"string","example":{"a":1}})", "{\n  \"a\": 1\n}"},
        {R"({"type":"string","format":"uri"})", "\"https://example.com\""},
        {R"({"type":"string","format":"url"})", "\"https://example.com\""},
        {R"({"type":"string","format":"email"})", "\"user@example.com\""},
        {R"({"type":"string","format":"byte"})", "\"base64EncodedString\""},
        {R"({"type":"string","format":"password"})", "\"string\""},
        {R"({"type":"number"})", "0.0"},
        {R"({"type":"boolean"})", "false"},
        {R"({"type":"array","items":{"type":"integer"}})", "[\n  0\n]"},
        {R"({"type":"array"})", "[]"},
        {R"({"type":"array","items":{}})", "[]"},
        {R"({"type":"object"})", "{}"},
        {R"({"properties":{"a":{"type":"integer"}}})", kNone},
        {R"({"type":"string","format":"date","enum":["x"]})", "\"2024-01-01\""},
        {R"({"format":"date","enum":["x", "y"]})", "\"x\""},
        {R"({"type":"String","enum":[null]})", "null"},
        {R"({"type":"String"})", kNone},
        {R"({"allOf":[{"type":"object","properties":{"a":{"type":"integer"},"b":{"type":"integer"}}},
                      {"example":{"a":"second"}}]})", "{\n  \"a\": \"second\",\n  \"b\": 0\n}"},
        {R"({"allOf":[{"type":"string"},{"type":"string"}]})", "{}"},
        {R"({"allOf":[],"type":"integer"})", "{}"},
        {R"({"oneOf":[{"type":"string"},{"type":"integer"}]})", "\"string\""},
        {R"({"oneOf":[],"anyOf":[{"type":"integer"}]})", "0"},
        {R"({"$ref":"#/components/schemas/Nowhere","type":"integer"})", "0"},
        {R"({"$ref":"#/components/schemas/Nowhere"})", kNone},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(example(text), expected) << text;
}

TEST(ExampleValues, ReferencesCyclesAndDepth) {
    auto named = schemas(R"({
        "Node":{"type":"object","properties":{"name":{"type":"string"},"next":{"$ref":"#/x/Node"}}},
        "Wrapper":{"$ref":"#/components/schemas/Node","type":"integer"}})");
    EXPECT_EQ(example(R"({"$ref":"#/components/schemas/Node"})", &named), "{\n  \"name\": \"string\"\n}");
    // a found reference is final, even though "type" stands beside it
    EXPECT_EQ(example(R"({"$ref":"Wrapper"})", &named), "{\n  \"name\": \"string\"\n}");

    // a chain of 40 distinct references gives nothing: depth 33 is not looked at
    std::string chain = "{";
    for (int i = 0; i < 40; ++i)
        chain += "\"C" + std::to_string(i) + "\":{\"$ref\":\"#/d/C" + std::to_string(i + 1) + "\"},";
    chain += "\"C40\":{\"type\":\"integer\"}}";
    auto long_chain = schemas(chain);
    EXPECT_EQ(example(R"({"$ref":"C0"})", &long_chain), kNone);
    EXPECT_EQ(example(R"({"$ref":"C9"})", &long_chain), "0");
}

TEST(ExampleValues, ParameterValues) {
    auto param = [](std::string_view text) {
        auto v = json::parse_document(text);
        auto list = parse_openapi_parameters(*v);
        EXPECT_TRUE(list) << list.error().message;
        return parameter_example_value(list->at(0), nullptr);
    };
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"([{"name":"a","in":"query","schema":{"type":"string","format":"uuid"}}])",
         "550e8400-e29b-41d4-a716-446655440000"},
        {R"([{"name":"a","in":"query","schema":{"type":"integer"}}])", "0"},
        {R"([{"name":"a","in":"query","example":42,"schema":{"type":"string"}}])", "42"},
        {R"([{"name":"a","in":"query","example":"plain text"}])", "plain text"},
        {R"([{"name":"a","in":"query","example":{"k":[1]}}])", "{\n  \"k\": [\n    1\n  ]\n}"},
        {R"([{"name":"a","in":"query","schema":{"example":[1]}}])", "[\n  1\n]"},
        {R"([{"name":"a","in":"query","schema":{}}])", kNone},
        {R"([{"name":"a","in":"query","type":"boolean"}])", "false"},
        {R"([{"name":"a","in":"query","type":"number"}])", "0"},
        {R"([{"name":"a","in":"query","type":"array"}])", kNone},
        {R"([{"name":"a","in":"query"}])", kNone},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(param(text), expected) << text;
}

}  // namespace
