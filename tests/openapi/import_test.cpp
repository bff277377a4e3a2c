/*
 * Feeds whole OpenAPI 3.0, OpenAPI 3.1 and Swagger 2.0 texts, in JSON or YAML, to
 * load_openapi_spec and compares the operations, parameter values, example bodies, base URL and
 * warnings that come back. Accepted documents go through load_ok and refused ones through
 * load_error, while find_op picks a single operation out of a result. Larger documents come from
 * fixture files and edge cases are written inline. Most expectations are exact texts, so a change
 * of wording, key order or indentation in the importer shows up here.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "openapi/import.hpp"

using namespace corvane_client::openapi;
using corvane_client::AppError;

namespace {

// A failed load is recorded but does not stop the test: the caller goes on with an empty
// ParsedApi. Tests that index into operations or warnings therefore assert the size first.
ParsedApi load_ok(std::string_view text) {
    auto api = load_openapi_spec(text);
    EXPECT_TRUE(api) << api.error().to_string();
    return api ? *api : ParsedApi{};
}

// Returns "" when the text loads. No expected error is empty, so an unexpected success still fails
// the caller's comparison. The error kind is checked here once for all callers.
std::string load_error(std::string_view text) {
    auto api = load_openapi_spec(text);
    if (api) return "";
    EXPECT_EQ(api.error().kind(), AppError::Kind::Parse);
    return api.error().to_string();
}

// The result points into api.operations, so it holds only while that object lives unchanged. It is
// null when nothing matches, and the method must be given in upper case, as the importer stores
// it.
const ParsedOperation* find_op(const ParsedApi& api, std::string_view method, std::string_view path) {
    for (const auto& op : api.operations)
        if (op.method == method && op.path == path) return &op;
    return nullptr;
}

using Params = std::vector<ParameterValue>;

TEST(OpenApiImport, OpenApi3Document) {
    auto api = load_ok(openapi_fixture("petstore-3.0.json"));
    EXPECT_EQ(api.title, "Petstore");
    EXPECT_EQ(api.description, "A sample pet store for trying out the client.");
    EXPECT_EQ(api.base_url, "https://petstore.example.com/api/v3");
    // Joining method and path into one list checks the order of the operations as well as their
    // presence; operations that share a path stand together.
    std::vector<std::string> order;
    for (const auto& op : api.operations) order.push_back(op.method + " " + op.path);
    EXPECT_EQ(order, (std::vector<std::string>{"GET /pets", "POST /pets", "GET /pets/{petId}", "PUT /pets/{petId}",
                                               "DELETE /pets/{petId}", "GET /store/inventory", "POST /store/orders",
                                               "HEAD /health"}));

    const auto* list = find_op(api, "GET", "/pets");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->operation_id, "listPets");
    EXPECT_EQ(list->summary, "List all pets");
    EXPECT_EQ(list->tags, std::vector<std::string>{"pets"});
    EXPECT_EQ(list->header_parameters, (Params{{"X-Request-Id", "req-1"}}));
    EXPECT_EQ(list->query_parameters,
              (Params{{"limit", "0"}, {"status", "string"}, {"since", "2024-01-01T00:00:00Z"}}));
    EXPECT_FALSE(list->body);

    // a request body given by reference, with a cycle through Owner.pets
    EXPECT_EQ(find_op(api, "POST", "/pets")->body,
              "{\n  \"name\": \"string\",\n  \"owner\": {\n    \"email\": \"user@example.com\",\n    \"pets\": []\n  },\n"
              "  \"tag\": \"string\"\n}");
    EXPECT_EQ(find_op(api, "PUT", "/pets/{petId}")->body, "{\n  \"name\": \"Rex\",\n  \"tag\": \"dog\"\n}");
    EXPECT_EQ(find_op(api, "GET", "/pets/{petId}")->header_parameters,
              (Params{{"X-Trace", "550e8400-e29b-41d4-a716-446655440000"}}));
    // Keys are expected in alphabetical order. The two zeros differ on purpose: petId is the
    // integer 0, while quantity is a floating value and keeps its fraction as 0.0.
    EXPECT_EQ(find_op(api, "POST", "/store/orders")->body,
              "{\n  \"complete\": false,\n  \"petId\": 0,\n  \"quantity\": 0.0,\n  \"shipDate\": \"2024-01-01\",\n"
              "  \"status\": \"placed\"\n}");
    EXPECT_FALSE(find_op(api, "GET", "/store/inventory")->body);

    // A reference that leads nowhere costs one parameter and one warning, not the whole import:
    // the query and header parameters checked above are still there.
    ASSERT_EQ(api.warnings.size(), 1u);
    EXPECT_EQ(api.warnings[0],
              "GET /pets: the parameter reference \"#/components/parameters/Missing\" could not be resolved and was "
              "skipped");
}

TEST(OpenApiImport, Swagger2YamlDocument) {
    auto api = load_ok(openapi_fixture("petstore-2.0.yaml"));
    EXPECT_EQ(api.title, "Swagger Petstore");
    EXPECT_EQ(api.description, "Pets, stores and users.\n");
    EXPECT_EQ(api.base_url, "http://petstore.example.org/v2");
    ASSERT_EQ(api.operations.size(), 4u);
    EXPECT_EQ(api.operations[0].method, "GET");
    EXPECT_EQ(api.operations[1].method, "POST");

    const auto* find = find_op(api, "GET", "/pet");
    // std::nullopt stands for a parameter that is listed but has no value to offer, which is not
    // the same as an empty text.
    EXPECT_EQ(find->query_parameters, (Params{{"pageSize", "0"}, {"tags", std::nullopt}, {"verbose", "false"}}));
    EXPECT_EQ(find->header_parameters, (Params{{"api_key", "string"}}));
    EXPECT_EQ(find_op(api, "POST", "/pet")->body,
              "{\n  \"category\": {\n    \"id\": 0,\n    \"name\": \"Dogs\"\n  },\n  \"id\": 0,\n  \"name\": \"doggie\",\n"
              "  \"photoUrls\": [\n    \"https://example.com\"\n  ],\n  \"status\": \"string\"\n}");
    const auto* upload = find_op(api, "POST", "/pet/{petId}/uploadImage");
    EXPECT_TRUE(upload->query_parameters.empty());
    EXPECT_FALSE(upload->body);
    EXPECT_TRUE(api.warnings.empty());
}

TEST(OpenApiImport, OpenApi31Document) {
    auto api = load_ok(openapi_fixture("events-3.1.yaml"));
    // The {tenant} placeholder stays in the base URL as text; no value is put in its place.
    EXPECT_EQ(api.base_url, "https://{tenant}.events.example.com/");
    ASSERT_EQ(api.operations.size(), 2u);
    EXPECT_EQ(api.operations[0].query_parameters, (Params{{"cursor", "string"}}));
    EXPECT_EQ(api.operations[1].body,
              "{\n  \"id\": 0,\n  \"name\": \"string\",\n  \"tags\": [\n    \"string\"\n  ],\n"
              "  \"when\": \"2024-01-01T00:00:00Z\"\n}");

    // The same text without paths is accepted as 3.1.0, with no operations and one warning, but
    // refused as 3.0.3, where paths is required.
    auto hooks = load_ok("openapi: 3.1.0\ninfo: {title: Hooks}\nwebhooks: {}\n");
    EXPECT_TRUE(hooks.operations.empty());
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(load_error("openapi: 3.0.3\ninfo: {title: Hooks}\nwebhooks: {}\n"),
              "Parse error: Failed to parse spec: missing field `paths`");
}

TEST(OpenApiImport, RecognitionAndFailures) {
    // A text that opens with a brace is reported as JSON: {openapi: 3.0.0} would pass as YAML, yet
    // it fails at column 2, where the unquoted key begins. In the trailing comma case the comma is
    // at column 19 and the error names column 21, the closing brace.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"openapi":"3.0.0","paths":{}})", "Parse error: Failed to parse spec: missing field `info`"},
        {"", "Parse error: Invalid YAML: the text holds no YAML document"},
        {" \n\t ", "Parse error: Invalid YAML: the text holds no YAML document"},
        {"{openapi: 3.0.0}", "Parse error: Invalid JSON: key must be a string at line 1 column 2"},
        {R"(["openapi"])",
         "Parse error: Not a valid OpenAPI or Swagger spec: missing 'openapi' or 'swagger' field"},
        {"title: x", "Parse error: Not a valid OpenAPI or Swagger spec: missing 'openapi' or 'swagger' field"},
        {R"({"openapi":3,"info":{"title":"T"},"paths":{}})",
         "Parse error: Failed to parse spec: invalid type: integer `3`, expected a string"},
        {"a: 1\n---\nb: 2\n",
         "Parse error: Invalid YAML: deserializing from YAML containing more than one document is not supported"},
        {R"({"openapi":"3.0.0", })", "Parse error: Invalid JSON: trailing comma at line 1 column 21"},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(load_error(text), error) << text;

    // a null version still selects OpenAPI 3; both members: OpenAPI 3 wins
    EXPECT_EQ(load_ok("\n\n{\"openapi\":null,\"info\":{\"title\":\"T\"},\"paths\":{}}").title, "T");
    // With both version members present, the base URL comes from servers and host is ignored.
    auto both = load_ok(R"({"openapi":"3.0.0","swagger":"2.0","host":"h.test","servers":[{"url":"https://s.test"}],
                             "info":{"title":"T"},"paths":{}})");
    EXPECT_EQ(both.base_url, "https://s.test");
    // Without servers the base URL is absent, not an empty text.
    EXPECT_FALSE(load_ok(R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{}})").base_url);
    // a byte-order mark is skipped, in either form
    EXPECT_EQ(load_ok("\xEF\xBB\xBF{\"openapi\":\"3.0.0\",\"info\":{\"title\":\"B\"},\"paths\":{}}").title, "B");
    // The s ends the last hex escape. A digit or a letter from a to f in its place would be read
    // as part of the escape.
    EXPECT_EQ(load_ok("\xEF\xBB\xBFswagger: '2.0'\ninfo: {title: Y}\npaths: {}\n").title, "Y");
}

TEST(OpenApiImport, SwaggerBaseUrl) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"("host":"api.test")", "https://api.test/"},
        {R"("host":"api.test","schemes":[])", "https://api.test/"},
        {R"("host":"api.test","schemes":[5])", "https://api.test/"},
        {R"("host":"api.test","schemes":["http","https"],"basePath":"v1")", "http://api.testv1"},
        {R"("host":"api.test:8443","basePath":"/v1/")", "https://api.test:8443/v1/"},
        {R"("host":null,"schemes":["http"],"basePath":"/v1")", std::nullopt},
        {R"("schemes":["http"])", std::nullopt},
    };
    for (const auto& [members, base] : cases) {
        // The fragment follows a comma at the end of the object, so it must hold at least one
        // member to keep the JSON valid.
        auto api = load_ok(R"({"swagger":"2.0","info":{"title":"T"},"paths":{},)" + members + "}");
        EXPECT_EQ(api.base_url, base) << members;
    }
}

TEST(OpenApiImport, ParametersAndBodies) {
    auto api = load_ok(R"({"swagger":"2.0","info":{"title":"T"},"paths":{
      "/a":{"parameters":[{"name":"q","in":"query","type":"string"},{"name":"h","in":"header"}],
            "get":{"parameters":[{"name":"q","in":"query","example":42},{"name":"Q","in":"QUERY","type":"string"},
                                 {"name":"c","in":"cookie","type":"string"}]},
            "post":{"parameters":[{"name":"b","in":"body","schema":{"example":{"from":"param"}}}],
                    "requestBody":{"content":{"application/json":{"example":{"from":"requestBody"}}}}},
            "put":{"parameters":[{"name":"b","in":"body","schema":{}}],
                   "requestBody":{"content":{"text/plain":{"example":"plain"}}}},
            "patch":{"parameters":[{"name":"b","in":"body"}],
                     "requestBody":{"content":{"multipart/form-data":{"example":"m"},
                                               "application/x-www-form-urlencoded":{"example":"f"}}}},
            "delete":{"requestBody":{"content":{}}},
            "options":{"requestBody":{"content":{"application/json":{}}}}}}})");
    ASSERT_EQ(api.operations.size(), 6u);
    const auto& get = api.operations[0];
    // Parameters of the path come first and those of the operation follow. The second q does not
    // replace the first, and its number 42 becomes text. "QUERY" in capitals and the cookie
    // parameter are left out.
    EXPECT_EQ(get.query_parameters, (Params{{"q", "string"}, {"q", "42"}}));
    EXPECT_EQ(get.header_parameters, (Params{{"h", std::nullopt}}));
    // A body parameter that yields an example wins over requestBody.
    EXPECT_EQ(api.operations[1].body, "{\n  \"from\": \"param\"\n}");
    // The empty schema yields nothing, so requestBody is used instead; its text is written as a
    // JSON string, quotes included.
    EXPECT_EQ(api.operations[2].body, "\"plain\"");
    // The urlencoded example is taken although multipart/form-data stands first in the text.
    EXPECT_EQ(api.operations[3].body, "\"f\"");
    EXPECT_FALSE(api.operations[4].body);
    EXPECT_FALSE(api.operations[5].body);
}

TEST(OpenApiImport, HostileDocumentsStayBounded) {
    // every level refers to the next one ten times: 10^20 paths without a budget
    std::string doc = R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{"/x":{"post":{"requestBody":{"content":)"
                      R"({"application/json":{"schema":{"$ref":"#/components/schemas/S0"}}}}}}},"components":{"schemas":{)";
    // S0 to S19 are declared, each with ten properties that refer to the next level.
    for (int i = 0; i < 20; ++i) {
        if (i) doc += ",";
        doc += "\"S" + std::to_string(i) + "\":{\"type\":\"object\",\"properties\":{";
        for (int p = 0; p < 10; ++p) {
            if (p) doc += ",";
            doc += "\"p" + std::to_string(p) + "\":{\"$ref\":\"#/components/schemas/S" + std::to_string(i + 1) + "\"}";
        }
        doc += "}}";
    }
    doc += "}}}";
    auto api = load_ok(doc);
    ASSERT_EQ(api.operations.size(), 1u);
    // Running out of budget still leaves a body, and the cut is told in a single warning for the
    // operation.
    EXPECT_TRUE(api.operations[0].body);
    ASSERT_EQ(api.warnings.size(), 1u);
    EXPECT_EQ(api.warnings[0], "POST /x: an example was cut short because its schema expands too far");

    // YAML aliases that multiply beyond the node budget
    std::string laughs = "openapi: 3.0.0\ninfo: {title: T}\npaths: {}\nx0: &a0 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n";
    // Each list repeats the one before it ten times, so x1 unfolds to 100 ones and x8 to 10^9,
    // from a text of a few hundred bytes.
    for (int i = 1; i < 9; ++i) {
        std::string prev = "*a" + std::to_string(i - 1);
        laughs += "x" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
        for (int k = 1; k < 10; ++k) laughs += ", " + prev;
        laughs += "]\n";
    }
    // Only the start of the message is compared, which leaves the limit itself free to change.
    EXPECT_NE(load_error(laughs).find("Invalid YAML: the document expands to more than"), std::string::npos);
}

}  // namespace
