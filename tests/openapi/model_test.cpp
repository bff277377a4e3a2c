/*
 * Checks how parse_openapi_spec turns a JSON document into typed records, and how
 * write_openapi_spec and write_openapi_schema turn records back into text. Faulty documents go
 * through read_error, which hands back the bare message, and good ones through read_ok. The
 * helpers with_operation and with_schema wrap a fragment in a small valid document, so that a case
 * shows just the part under test. The round trip joins both directions: read, write, read again
 * and compare the records. The last test stands apart and exercises OrderedMap, the keyed
 * container, on its own.
 */
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "openapi/document.hpp"

namespace json = corvane_client::json;
using namespace corvane_client::openapi;

namespace {

// Reads a whole document; the failure text, or "" on success.
std::string read_error(std::string_view text, SpecReadOptions options = {}) {
    auto doc = json::parse_document(text);
    EXPECT_TRUE(doc) << doc.error().to_string();
    // Malformed JSON would be a slip in the test text itself. The marker equals no expected
    // message, so such a case cannot pass as a read failure.
    if (!doc) return "<not json>";
    auto spec = parse_openapi_spec(*doc, options);
    return spec ? "" : spec.error().message;
}

// Reads with the default options, under which a fault fails the whole read and paths is required.
// On failure the caller gets an empty spec after the failure has been recorded.
OpenApiSpec read_ok(std::string_view text) {
    auto doc = json::parse_document(text);
    EXPECT_TRUE(doc);
    auto spec = parse_openapi_spec(*doc);
    EXPECT_TRUE(spec) << spec.error().message;
    return spec ? *spec : OpenApiSpec{};
}

// The fragment becomes the value of "get" and must be one complete JSON value, though not an
// object: "5" and "[]" are used to try other shapes. The closing braces end the path item, paths
// and the document.
std::string with_operation(std::string_view op) {
    return std::string(R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{"/p":{"get":)") + std::string(op) + "}}}";
}

// The fragment is stored as the named schema S, under which the tests look it up again. An empty
// paths is included because the read would otherwise fail on the missing field before the schema
// mattered.
std::string with_schema(std::string_view schema) {
    return std::string(R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"components":{"schemas":{"S":)") +
           std::string(schema) + "}}}";
}

// An empty error means that the document must be read without a fault.
struct Case {
    std::string doc;
    std::string error;
};

// Members are visited in the byte order of their keys, not in the order of the text. With
// {"description":5,"allOf":5} the fault in allOf is reported, since "a" sorts before "d"; adding
// "$ref":5 moves the report to $ref, since "$" sorts before letters. Missing fields follow the
// order of the record instead: an empty parameter lacks both name and in, and name is the one
// reported.
TEST(OpenApiModel, ReadFailuresNameTheFirstFaultInByteOrder) {
    // Null passes for an optional field such as summary or requestBody, but it is a fault for
    // tags, deprecated or responses, which may only be left out. An array can stand for a record,
    // with its elements taken as fields in order. The length reported then is the position of the
    // first required field not reached: ["3.0.0",null,{"title":"T"}] gives 4, because servers, the
    // fourth field, may be absent and paths, the fifth, may not.
    const Case cases[] = {
        // document level
        {R"({"openapi":"3.0.0","paths":{}})", "missing field `info`"},
        {R"({"openapi":"3.0.0"})", "missing field `info`"},
        {R"({"openapi":"3.0.0","info":{"title":"T"}})", "missing field `paths`"},
        {R"({"openapi":3,"info":{"title":"T"},"paths":{}})", "invalid type: integer `3`, expected a string"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"servers":null})",
         "invalid type: null, expected a sequence"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":null})", "invalid type: null, expected a map"},
        {R"({"openapi":"3.0.0","info":"x","paths":{}})", "invalid type: string \"x\", expected struct Info"},
        {R"({"openapi":"3.0.0","info":[],"paths":{}})", "invalid length 0, expected struct Info with 3 elements"},
        {R"({"openapi":"3.0.0","info":{},"paths":{}})", "missing field `title`"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"servers":[{}]})", "missing field `url`"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"tags":[{"name":null}]})",
         "invalid type: null, expected a string"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{"/a":5}})",
         "invalid type: integer `5`, expected struct PathItem"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"components":5})",
         "invalid type: integer `5`, expected struct Components"},
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"definitions":[]})",
         "invalid type: sequence, expected a map"},
        // two faults: "info" sorts before "servers"
        {R"({"servers":null,"openapi":"3.0.0","info":{"title":5},"paths":{}})",
         "invalid type: integer `5`, expected a string"},
        // a repeated key: the last one counts
        {R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{},"tags":null,"tags":[]})", ""},
        // positional forms
        {R"(["3.0.0",null,{"title":"T"}])", "invalid length 4, expected struct OpenApiSpec with 8 elements"},
        {R"({"openapi":"3.0.0","info":["T","d","v","x"],"paths":{}})",
         "invalid length 4, expected fewer elements in array"},
        // operations
        {with_operation(R"({"deprecated":null})"), "invalid type: null, expected a boolean"},
        {with_operation(R"({"tags":null})"), "invalid type: null, expected a sequence"},
        {with_operation(R"({"responses":null})"), "invalid type: null, expected a map"},
        {with_operation(R"({"responses":{"200":null}})"), "invalid type: null, expected struct Response"},
        {with_operation(R"({"security":[[]]})"), "invalid type: sequence, expected a map"},
        {with_operation(R"({"deprecated":1,"tags":1})"), "invalid type: integer `1`, expected a boolean"},
        {with_operation(R"({"parameters":[{"name":"a"}]})"), "missing field `in`"},
        {with_operation(R"({"parameters":[{}]})"), "missing field `name`"},
        {with_operation(R"({"parameters":[null]})"), "invalid type: null, expected struct Parameter"},
        {with_operation(R"({"parameters":[{"name":"a","in":"query","required":"true"}]})"),
         "invalid type: string \"true\", expected a boolean"},
        {with_operation(R"({"parameters":[["a"]]})"), "invalid length 1, expected struct Parameter with 7 elements"},
        {with_operation(R"({"requestBody":{}})"), "missing field `content`"},
        {with_operation(R"({"requestBody":[null]})"), "invalid length 1, expected struct RequestBody with 3 elements"},
        {with_operation(R"({"requestBody":{"content":{"a/b":null}}})"), "invalid type: null, expected struct MediaType"},
        {with_operation(R"({"requestBody":null,"summary":null,"responses":{"x":{"$ref":"#/r"}}})"), ""},
        {with_operation("5"), "invalid type: integer `5`, expected struct Operation"},
        // schemas
        {with_schema(R"({"items":[{"type":"string"}]})"), "invalid type: map, expected a string"},
        {with_schema(R"({"required":null})"), "invalid type: null, expected a sequence"},
        {with_schema(R"({"required":["id",5]})"), "invalid type: integer `5`, expected a string"},
        {with_schema(R"({"properties":{"a":true}})"), "invalid type: boolean `true`, expected struct Schema"},
        {with_schema(R"({"allOf":[null]})"), "invalid type: null, expected struct Schema"},
        {with_schema(R"({"enum":{}})"), "invalid type: map, expected a sequence"},
        {with_schema(R"({"description":5,"allOf":5,"$ref":5})"), "invalid type: integer `5`, expected a string"},
        {with_schema(R"({"description":5,"allOf":5})"), "invalid type: integer `5`, expected a sequence"},
        {with_schema("[1,2,3,4,5,6,7,8,9,10,11,12,13,14]"), "invalid type: integer `1`, expected a string"},
        {with_schema(R"([null,null,null,null,null,null,[],null,null,null,null,null,null,null])"),
         "invalid length 14, expected fewer elements in array"},
        {with_schema(R"({"type":[5]})"), "invalid type: integer `5`, expected a string"},
        {with_schema(R"({"nullable":true,"default":1,"x-any":[]})"), ""},
    };
    // The document is printed with a mismatch because the messages alone do not tell the cases
    // apart; several expect the same text.
    for (const auto& c : cases) EXPECT_EQ(read_error(c.doc), c.error) << c.doc;
}

TEST(OpenApiModel, ReadsWhatTheRecordsHold) {
    // Members that the records do not hold are skipped whatever their shape, so "host": 5 and
    // "security": "anything" at the top level are no faults. The same goes for summary and trace
    // inside a path item.
    auto spec = read_ok(R"({
      "openapi": "3.0.3", "swagger": "2.0", "host": 5, "security": "anything", "x-ext": {},
      "info": {"title": "Pets", "version": "1.0", "contact": {}},
      "servers": [{"url": "https://{region}.api.test/v1", "variables": {"region": {"default": "eu"}}}],
      "components": {"schemas": {"Pet": {"type": "object", "required": ["id"],
                                          "properties": {"id": {"type": "integer", "format": "int64"}}}},
                     "parameters": {}},
      "paths": {
        "/pets": {
          "summary": "ignored", "trace": {"operationId": "t"},
          "parameters": [{"name": "trace", "in": "header"}],
          "post": null,
          "get": {"operationId": "listPets", "tags": ["pets"], "deprecated": true,
                  "parameters": [{"name": "limit", "in": "query", "example": 20, "schema": {"type": "integer"}}],
                  "responses": {"200": {"description": "ok", "content": {"application/json": {
                      "schema": {"$ref": "#/components/schemas/Pet", "description": "kept"},
                      "examples": {"a": {}}}}}},
                  "security": [{"key": []}, {}]}
        }
      }
    })");
    EXPECT_EQ(spec.openapi, "3.0.3");
    EXPECT_EQ(spec.swagger, "2.0");
    EXPECT_EQ(spec.info.title, "Pets");
    ASSERT_EQ(spec.servers.size(), 1u);
    EXPECT_EQ(spec.servers[0].url, "https://{region}.api.test/v1");
    // The assertion comes before the lookups because components and schemas are both optional, and
    // the next line reaches through them.
    ASSERT_TRUE(spec.components && spec.components->schemas);
    const OpenApiSchema* pet = spec.components->schemas->find("Pet");
    ASSERT_TRUE(pet);
    EXPECT_EQ(pet->required, std::vector<std::string>{"id"});
    EXPECT_EQ(pet->properties->find("id")->format, "int64");

    const OpenApiPathItem* item = spec.paths.find("/pets");
    ASSERT_TRUE(item);
    // A null operation counts as absent, so the path offers get but not post.
    EXPECT_FALSE(item->post);
    ASSERT_EQ(item->parameters.size(), 1u);
    ASSERT_TRUE(item->get);
    const auto& get = *item->get;
    EXPECT_EQ(get.operation_id, "listPets");
    EXPECT_TRUE(get.deprecated);
    // The example stays a JSON number in the records; turning it into text is left to the import
    // step.
    EXPECT_EQ(get.parameters[0].example, nlohmann::json(20));
    // The empty requirement {} is kept as an entry of its own and not dropped.
    ASSERT_EQ(get.security.size(), 2u);
    EXPECT_TRUE(get.security[0].contains("key"));
    const auto* media = get.responses.find("200")->content.find("application/json");
    ASSERT_TRUE(media && media->schema);
    // Reading does not follow references: the schema keeps the reference text, and the description
    // beside it survives too.
    EXPECT_EQ(media->schema->ref, "#/components/schemas/Pet");
    EXPECT_EQ(media->schema->description, "kept");
    // The plural "examples" does not fill the example field.
    EXPECT_FALSE(media->example);
}

TEST(OpenApiModel, ExamplesAndPositionalForms) {
    auto spec = read_ok(with_schema(R"({"type":"object","properties":{
        "a":{"example":null},"b":{"example":false},"c":{"example":""},"d":{"example":{}},
        "e":{"enum":[null,1]},"f":{"enum":null},"g":[],"h":["string",null,"Title"]}})"));
    // props refers into spec, which is why the document is held in a local variable for the length
    // of the test.
    const auto& props = *spec.components->schemas->find("S")->properties;
    // A null example counts as no example, while false, "" and {} are real values and must not be
    // mistaken for absent ones.
    EXPECT_FALSE(props.find("a")->example);
    EXPECT_EQ(props.find("b")->example, nlohmann::json(false));
    EXPECT_EQ(props.find("c")->example, nlohmann::json(""));
    EXPECT_EQ(props.find("d")->example, nlohmann::json::object());
    // Null inside the list is an element like any other, so [null,1] has two values. Null in place
    // of the list means there is no list.
    EXPECT_EQ(props.find("e")->enum_values->size(), 2u);
    EXPECT_FALSE(props.find("f")->enum_values);
    // No schema field is required, so an empty array gives a schema with nothing set.
    EXPECT_EQ(*props.find("g"), OpenApiSchema{});
    // Elements are matched by position: the first is the type, the null leaves the second field
    // unset and the third is the title.
    EXPECT_EQ(props.find("h")->type, "string");
    EXPECT_EQ(props.find("h")->title, "Title");

    // One element is enough for info, since title is its only required field. An empty array there
    // would be a fault, while for the path item it is accepted.
    auto positional = read_ok(R"({"openapi":"3.0.0","info":["Only"],"paths":{"/x":[]}})");
    EXPECT_EQ(positional.info.title, "Only");
    EXPECT_FALSE(positional.info.description);
    EXPECT_EQ(*positional.paths.find("/x"), OpenApiPathItem{});

    auto empty_op = read_ok(with_operation("[]"));
    EXPECT_EQ(*empty_op.paths.find("/p")->get, OpenApiOperation{});
}

TEST(OpenApiModel, OpenApi31TypeListsAndOptionalPaths) {
    auto spec = read_ok(with_schema(R"({"properties":{"a":{"type":["null","string"]},"b":{"type":["null"]},
                                                      "c":{"type":[]}}})"));
    const auto& props = *spec.components->schemas->find("S")->properties;
    // From a list of types the first one other than "null" is taken, even when it comes later.
    // "null" is used if the list holds nothing else, and an empty list leaves the type unset.
    EXPECT_EQ(props.find("a")->type, "string");
    EXPECT_EQ(props.find("b")->type, "null");
    EXPECT_FALSE(props.find("c")->type);
    SpecReadOptions optional_paths;
    optional_paths.paths_optional = true;
    // Without this option a document that lacks paths is refused with "missing field `paths`".
    EXPECT_EQ(read_error(R"({"openapi":"3.1.0","info":{"title":"T"},"webhooks":{}})", optional_paths), "");
}

TEST(OpenApiModel, WriteFollowsFieldOrderAndReadsBackEqual) {
    OpenApiSpec spec;
    spec.openapi = "3.0.3";
    spec.info.title = "T";
    OpenApiOperation op;
    op.summary = "only a summary";
    OpenApiPathItem item;
    item.get = op;
    // The paths go in as /b, /B, /b/c, /a and must come out as /B, /a, /b, /b/c. This is byte
    // order, in which capitals come before small letters.
    spec.paths.insert_or_assign("/b", item);
    spec.paths.insert_or_assign("/B", item);
    spec.paths.insert_or_assign("/b/c", OpenApiPathItem{});
    spec.paths.insert_or_assign("/a", OpenApiPathItem{});

    json::Writer w;
    write_openapi_spec(w, spec);
    // Absent optional fields such as swagger or components are not written, but empty lists and a
    // false deprecated are.
    EXPECT_EQ(w.text(),
              R"({"openapi":"3.0.3","info":{"title":"T"},"servers":[],"paths":{"/B":{"get":{"summary":"only a summary",)"
              R"("tags":[],"parameters":[],"responses":{},"deprecated":false,"security":[]},"parameters":[]},)"
              R"("/a":{"parameters":[]},"/b":{"get":{"summary":"only a summary","tags":[],"parameters":[],)"
              R"("responses":{},"deprecated":false,"security":[]},"parameters":[]},"/b/c":{"parameters":[]}},"tags":[]})");

    // A schema writes only what has been set: its empty required list is left out, unlike the
    // empty tags of an operation.
    OpenApiSchema schema;
    schema.type = "integer";
    schema.format = "int64";
    json::Writer ws;
    write_openapi_schema(ws, schema);
    EXPECT_EQ(ws.text(), R"({"type":"integer","format":"int64"})");

    // a rich document survives a round trip
    auto rich = read_ok(R"({"openapi":"3.0.0","info":{"title":"T","description":"d","version":"1"},
      "servers":[{"url":"u","description":"s"}],"tags":[{"name":"n","description":"x"}],
      "components":{"schemas":{"A":{"type":"array","items":{"$ref":"#/components/schemas/B"},"required":["q"],
        "allOf":[{}],"oneOf":[{"type":"string"}],"anyOf":[],"enum":[1,"a",null],"example":[1]}}},
      "paths":{"/x/{id}":{"parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"string"}}],
        "put":{"requestBody":{"description":"b","required":true,"content":{"application/json":{"example":{"k":1}}}},
               "responses":{"default":{"description":"e","content":{"text/plain":{"schema":{"type":"string"}}}}},
               "security":[{"oauth":["read","write"]}]}}}})");
    json::Writer wr;
    write_openapi_spec(wr, rich);
    auto reread = json::parse_document(wr.text());
    ASSERT_TRUE(reread);
    auto again = parse_openapi_spec(*reread);
    ASSERT_TRUE(again) << again.error().message;
    // Records are compared rather than texts, since the written form adds defaults such as empty
    // lists. The equality also covers an empty anyOf, which must not turn into an absent one, and
    // the null inside enum.
    EXPECT_EQ(*again, rich);
}

// Small maps look keys up by going through them, larger ones by an index:
// both find every key, replace in place, and copies stay apart.
TEST(OpenApiModel, OrderedMapsOfEverySizeFindAndReplaceInPlace) {
    for (int size : {1, 8, 9, 30}) {
        OrderedMap<int> map;
        for (int i = 0; i < size; ++i) map.insert_or_assign("key" + std::to_string(i) + "-of-a-long-name", i);
        // Assigning to a key that exists replaces its value and keeps its place, so the size is
        // unchanged and key0 still stands first.
        map.insert_or_assign("key0-of-a-long-name", 100);
        OrderedMap<int> copy = map;
        copy.insert_or_assign("added", -1);
        // This replaces the last original key in the copy alone. At size 1 that key is key0, so
        // the original must still hold 100 while the copy holds -2.
        copy.insert_or_assign("key" + std::to_string(size - 1) + "-of-a-long-name", -2);
        ASSERT_EQ(map.size(), static_cast<std::size_t>(size));
        ASSERT_EQ(copy.size(), static_cast<std::size_t>(size + 1));
        EXPECT_EQ(map.begin()->first, "key0-of-a-long-name");
        EXPECT_EQ(map.begin()->second, 100);
        // The first and last keys are left out because their values were changed above. At size 1
        // the loop does not run.
        for (int i = 1; i + 1 < size; ++i) {
            const std::string key = "key" + std::to_string(i) + "-of-a-long-name";
            ASSERT_TRUE(map.find(key) && copy.find(key)) << key;
            EXPECT_EQ(*map.find(key), i);
            EXPECT_EQ(*copy.find(key), i);
        }
        EXPECT_EQ(*copy.find("key" + std::to_string(size - 1) + "-of-a-long-name"), -2);
        // The map keeps the order of insertion: "added" would sort before the other keys but
        // stands last.
        EXPECT_EQ((copy.end() - 1)->first, "added");
        EXPECT_FALSE(map.find("added"));
        // "key" is a prefix of the stored keys, so a lookup that compared only part of a key would
        // wrongly find it.
        EXPECT_FALSE(map.find("key"));
        EXPECT_FALSE(map == copy);
        // Lookup has to work in the new map after the move; the moved-from copy is not read again.
        OrderedMap<int> moved = std::move(copy);
        EXPECT_EQ(*moved.find("added"), -1);
    }
}

}  // namespace
