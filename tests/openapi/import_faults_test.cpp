// What published API descriptions carry that the model has no place for:
// extension members, boolean schemas, slips inside one operation or one
// schema. The import reads past them, with a warning naming the path, the
// method and where in the document; what still refuses a document says
// where.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "fixtures.hpp"
#include "openapi/document.hpp"
#include "openapi/import.hpp"

namespace json = corvane_client::json;
using namespace corvane_client::openapi;

namespace {

using Params = std::vector<ParameterValue>;

std::vector<std::string> operation_names(const ParsedApi& api) {
    std::vector<std::string> out;
    for (const auto& op : api.operations) out.push_back(op.method + " " + op.path);
    return out;
}

TEST(OpenApiImportFaults, SlipsCostOnlyTheirOperationOrExample) {
    for (const char* name : {"slips-3.0.yaml", "slips-3.0.json"}) {
        SCOPED_TRACE(name);
        auto api = load_openapi_spec(openapi_fixture(name));
        ASSERT_TRUE(api) << api.error().to_string();
        // "x-" members of the paths are no paths; /broken and GET /pets/{id} do not fit
        EXPECT_EQ(operation_names(*api),
                  (std::vector<std::string>{"GET /pets", "POST /pets", "PUT /pets/{id}", "DELETE /pets/{id}"}));
        const auto& list = api->operations[0];
        EXPECT_EQ(list.query_parameters, (Params{{"filter", std::nullopt}, {"limit", "0"}}));
        // boolean schemas give no example; Owner does not fit, so "owner" is left out
        EXPECT_EQ(api->operations[1].body, "{\n  \"name\": \"string\",\n  \"tags\": []\n}");
        EXPECT_FALSE(api->operations[2].body);
        EXPECT_EQ(api->operations[3].operation_id, "deletePet");

        // the left-out GET /pets/{id} says nothing about its unresolvable parameter
        EXPECT_EQ(api->warnings,
                  (std::vector<std::string>{
                      "/broken: the path's operations were left out: invalid type: map, expected a sequence at "
                      "/paths/~1broken/parameters",
                      "GET /pets/{id}: the operation was left out: invalid type: string \"no\", expected a boolean at "
                      "/paths/~1pets~1{id}/get/deprecated",
                      "POST /pets: a schema that does not fit gives no example: invalid type: boolean `false`, expected "
                      "a sequence at /components/schemas/Owner/required",
                      "PUT /pets/{id}: a schema that does not fit gives no example: invalid type: boolean `false`, "
                      "expected a sequence at /paths/~1pets~1{id}/put/requestBody/content/application~1json/schema/"
                      "required",
                  }));
    }
}

TEST(OpenApiImportFaults, ExtensionsAndBooleanSchemasEverywhere) {
    // Swagger 2: extensions among the paths and responses, boolean schemas
    // in definitions, properties, items and allOf
    auto swagger = load_openapi_spec(R"(swagger: '2.0'
info: {title: S}
x-top: 1
paths:
  x-note: {get: 5}
  /a:
    post:
      parameters:
        - {name: body, in: body, schema: {$ref: '#/definitions/Box'}}
      responses: {x-codes: [1, 2], '201': {description: made}}
definitions:
  Any: true
  Box:
    allOf:
      - true
      - type: object
        properties:
          any: {$ref: '#/definitions/Any'}
          list: {type: array, items: false}
          n: {type: integer}
)");
    ASSERT_TRUE(swagger) << swagger.error().to_string();
    ASSERT_EQ(swagger->operations.size(), 1u);
    EXPECT_EQ(swagger->operations[0].body, "{\n  \"list\": [],\n  \"n\": 0\n}");
    EXPECT_TRUE(swagger->warnings.empty());

    // an OpenAPI 3.1 body schema that is `true` itself: a body without example
    auto any = load_openapi_spec(R"({"openapi":"3.1.0","info":{"title":"T"},"paths":{"/a":{"put":{
        "requestBody":{"content":{"application/json":{"schema":true}}},"responses":{"x-a":null}}}}})");
    ASSERT_TRUE(any) << any.error().to_string();
    ASSERT_EQ(any->operations.size(), 1u);
    EXPECT_FALSE(any->operations[0].body);
}

TEST(OpenApiImportFaults, ReferencedPartsAreNamedWhereTheyAre) {
    // a parameter that does not fit, reached through a reference, costs the
    // operation; the warning points at the parameter itself
    auto api = load_openapi_spec(R"({"openapi":"3.0.0","info":{"title":"T"},
      "components":{"parameters":{"Bad":{"name":"q","in":"query","required":"yes"}}},
      "paths":{"/a":{"get":{"parameters":[{"$ref":"#/components/parameters/Bad"}]},"post":{}}}})");
    ASSERT_TRUE(api) << api.error().to_string();
    EXPECT_EQ(operation_names(*api), std::vector<std::string>{"POST /a"});
    EXPECT_EQ(api->warnings, std::vector<std::string>{
                                 "GET /a: the operation was left out: invalid type: string \"yes\", expected a boolean "
                                 "at /components/parameters/Bad/required"});
}

TEST(OpenApiImportFaults, RefusalsNameWhereTheyHappened) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"openapi":"3.0.0","info":{"title":5},"paths":{}})",
         "invalid type: integer `5`, expected a string at /info/title"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"servers":[{"url":"u"},{}],"paths":{}})",
         "missing field `url` at /servers/1"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":null})", "invalid type: null, expected a map at /paths"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"components":{"schemas":5}})",
         "invalid type: integer `5`, expected a map at /components/schemas"},
        {"swagger: '2.0'\ninfo: {title: T}\npaths: {}\ntags: [{description: d}]\n", "missing field `name` at /tags/0"},
        {"swagger: '2.0'\ninfo: [T, d, v, x]\npaths: {}\n", "invalid length 4, expected fewer elements in array at /info"},
    };
    for (const auto& [text, cause] : cases) {
        auto api = load_openapi_spec(text);
        ASSERT_FALSE(api) << text;
        EXPECT_EQ(api.error().to_string(), "Parse error: Failed to parse spec: " + cause) << text;
    }
}

// The model read without forgiving anything: the first fault refuses the
// document, and says where it is.
TEST(OpenApiImportFaults, StrictReadingPlacesTheFault) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {R"({"/pets":{"get":{"responses":{"200":null}}}})", "invalid type: null, expected struct Response",
         "/paths/~1pets/get/responses/200"},
        {R"({"/a~b/{c}":{"get":{"parameters":[{"name":"n","in":"query"},{"name":"m"}]}}})", "missing field `in`",
         "/paths/~1a~0b~1{c}/get/parameters/1"},
        {R"({"/a":{"parameters":[{"$ref":"#/components/parameters/P"}]}})", "invalid type: integer `1`, expected a string",
         "/components/parameters/P/name"},
        {R"({"/a":{"post":{"requestBody":{"content":{"a/b":{"schema":{"items":[{"type":"string"}]}}}}}}})",
         "invalid type: map, expected a string", "/paths/~1a/post/requestBody/content/a~1b/schema/items/0"},
        {R"({"/a":{"get":{"security":[{"k":["read",5]}]}}})", "invalid type: integer `5`, expected a string",
         "/paths/~1a/get/security/0/k/1"},
        {R"({"x-skipped":5,"/a":{"get":{"responses":{"x-skipped":5}}}})", "", ""},
    };
    for (const auto& [paths, message, pointer] : cases) {
        auto doc = json::parse_document(R"({"openapi":"3.0.0","info":{"title":"T"},"paths":)" + paths +
                                        R"(,"components":{"parameters":{"P":{"name":1,"in":"query"}}}})");
        ASSERT_TRUE(doc) << paths;
        auto spec = parse_openapi_spec(*doc);
        if (message.empty()) {
            EXPECT_TRUE(spec) << spec.error().to_string();
            continue;
        }
        ASSERT_FALSE(spec) << paths;
        EXPECT_EQ(spec.error().message, message) << paths;
        EXPECT_EQ(spec.error().pointer, pointer) << paths;
    }
}

}  // namespace
