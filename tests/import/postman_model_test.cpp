/*
 * Checks how the text of a Postman collection becomes a PostmanCollection, and which input is
 * turned away with which message. Text goes through parse_collection_document and the resulting
 * document through read_postman_collection, so a refusal can come from either step. One test feeds
 * malformed shapes and compares the start of the error, another reads the looser shapes that are
 * accepted, and the last follows single fields to name and value pairs.
 */
#include "import/postman_model.hpp"

#include <gtest/gtest.h>

#include "import/collection_file.hpp"

using namespace corvane_client;
using namespace corvane_client::import_;

namespace {

// Joins both steps into one result: a parse failure is passed on as it is, and the second step
// runs only on a parsed document.
AppResult<PostmanCollection> read_postman_text(std::string_view text) {
    auto doc = parse_collection_document(text);
    if (!doc) return err(std::move(doc).error());
    return read_postman_collection(*doc);
}

// Both arguments are spliced in as raw JSON, so a string schema must bring its own quotes. With
// "[]" alone the result is {"info":{"name":"P","schema":null},"item":[]}.
std::string with_items(std::string_view items, std::string_view schema = "null") {
    return std::string(R"({"info":{"name":"P","schema":)") + std::string(schema) + R"(},"item":)" + std::string(items) + "}";
}

const std::string kRequestMismatch = "Invalid Postman collection: data did not match any variant of untagged enum Request";

}  // namespace

TEST(PostmanModel, Refusals) {
    struct Case { std::string text; std::string expected_prefix; };
    // A request that fits no accepted form gets one message whatever is wrong inside it, while a
    // wrong auth, event or name on the item keeps its own. Shape is judged before version: null
    // items with schema "v2.2" give the shape error, not the version one. The version must be
    // written in full, so v2.1 without its last number is refused.
    const std::vector<Case> cases = {
        {with_items("null"), "Invalid Postman collection: invalid type: null, expected a sequence"},
        {with_items(R"([{"name":null}])"), "Invalid Postman collection: invalid type: null, expected a string"},
        {with_items(R"([{"event":null}])"), "Invalid Postman collection: invalid type: null, expected a sequence"},
        {with_items(R"([{"request":5}])"), kRequestMismatch},
        {with_items(R"([{"request":{"method":"GET"}}])"), kRequestMismatch},
        {with_items(R"([{"request":{"url":"u","header":null}}])"), kRequestMismatch},
        {with_items(R"([{"request":{"url":{"port":80}}}])"), kRequestMismatch},
        {with_items(R"([{"request":{"url":"u","body":{"formdata":null}}}])"), kRequestMismatch},
        {with_items(R"([{"request":{"url":"u","header":["a"]}}])"), kRequestMismatch},
        {with_items(R"([{"auth":{}}])"), "Invalid Postman collection: missing field `type`"},
        {with_items(R"([{"auth":[]}])"), "Invalid Postman collection: invalid type: sequence, expected struct PostmanAuth"},
        {with_items(R"([{"auth":[],"name":5}])"), "Invalid Postman collection: invalid type: sequence, expected struct PostmanAuth"},
        {with_items(R"([[]])"), "Invalid Postman collection: invalid length 1, expected struct Item with 5 elements"},
        {with_items(R"([{"event":[{"listen":"test","disabled":"true"}]}])"), "Invalid Postman collection: invalid type"},
        {with_items("[]", R"("https://schema.getpostman.com/json/collection/v2.2.0/collection.json")"),
         "Only Postman collection versions 2.0 and 2.1 are supported"},
        {with_items("[]", R"("https://schema.getpostman.com/json/collection/v2.1/collection.json")"),
         "Only Postman collection versions 2.0 and 2.1 are supported"},
        {with_items("null", R"("v2.2")"), "Invalid Postman collection: "},
        {R"({"info":{"name":"P"},"item":[],"variable":[["k",null,"v"]]})",
         "Invalid Postman collection: invalid length 3, expected struct Field with 7 elements"},
    };
    for (const auto& c : cases) {
        auto r = read_postman_text(c.text);
        // Has to be fatal, since the next line reads error(), which only a failed result holds.
        ASSERT_FALSE(r) << c.text;
        // Searching backwards from 0 can match only at position 0, so this tests for a prefix and
        // leaves the rest of the message open.
        EXPECT_EQ(r.error().cause().rfind(c.expected_prefix, 0), 0u) << c.text << " -> " << r.error().cause();
    }
}

TEST(PostmanModel, ReadsForms) {
    // Extra members such as responses do not cause a refusal, and an item or a body may be an
    // array whose values go by position instead of by name.
    auto r = read_postman_text(with_items(R"([
      {"id":"x","responses":[1,2],"item":[]},
      ["named",null,null,null],
      {"name":"s","request":"https://a.test"},
      {"name":"d","request":{"method":"post","header":"A: 1\nB: 2","url":{"host":["api","test"],"port":"8080","path":"/p"},
        "body":["urlencoded",null,[],[],null],
        "auth":{"type":"basic","basic":[{"key":"username","value":"u"}]},
        "event":[{"listen":"prerequest","script":{"type":"text/javascript"}}]}}
    ])", R"("https://schema.getpostman.com/json/collection/v2.1.0/collection.json")"));
    ASSERT_TRUE(r) << r.error().cause();
    ASSERT_EQ(r->item.size(), 4u);
    EXPECT_EQ(r->item[0].name, "Unnamed item");
    // An empty item array is kept as present but empty, which stays distinct from the null one in
    // the next item.
    ASSERT_TRUE(r->item[0].item);
    EXPECT_TRUE(r->item[0].item->empty());
    EXPECT_EQ(r->item[1].name, "named");
    EXPECT_FALSE(r->item[1].item);
    EXPECT_EQ(std::get<std::string>(*r->item[2].request), "https://a.test");
    const auto& d = std::get<RequestDetails>(*r->item[3].request);
    EXPECT_EQ(d.method, "post");
    EXPECT_EQ(std::get<std::string>(d.header), "A: 1\nB: 2");
    const auto& url = std::get<UrlParts>(d.url);
    // The host keeps the JSON shape it came in, here an array, so it is compared as dumped text.
    EXPECT_EQ(url.host->dump(), R"(["api","test"])");
    EXPECT_EQ(url.port, "8080");
    EXPECT_EQ(d.body->mode, "urlencoded");
    EXPECT_EQ(d.auth->type, "basic");
    // The auth object has two members; type is held apart, which leaves only basic in the details.
    EXPECT_EQ(d.auth->details.size(), 1u);
    ASSERT_TRUE(d.event[0].script);
    EXPECT_TRUE(d.event[0].script->exec.is_null());
    EXPECT_FALSE(d.event[0].disabled);
}

TEST(PostmanModel, FieldPairs) {
    // Runs one field from text to pair; the text must be valid JSON. An empty result can mean a
    // field that failed to read or one that yields no pair, so the check inside marks the first
    // case as a failure.
    auto pair = [](std::string_view field_json) {
        auto doc = parse_collection_document(field_json);
        auto f = read_postman_field_value(*doc);
        EXPECT_TRUE(f) << field_json;
        return f ? postman_kv_to_pair(*f) : std::nullopt;
    };
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(pair(R"({"key":"a","value":1.5})"), P("a", "1.5"));
    EXPECT_EQ(pair(R"({"key":"a","value":{"b":[1,true]}})"), P("a", R"({"b":[1,true]})"));
    // The id stands in for the name only when key is absent: an empty key still wins over it.
    EXPECT_EQ(pair(R"({"id":"i","value":"v"})"), P("i", "v"));
    EXPECT_EQ(pair(R"({"key":"","id":"i"})"), P("", ""));
    // The last of two equal members wins, and a null value becomes empty text.
    EXPECT_EQ(pair(R"({"key":"k","key":"k2","value":null})"), P("k2", ""));
    EXPECT_EQ(pair(R"(["k",null,"v",null,false,null,null])"), P("k", "v"));
    EXPECT_EQ(pair(R"({"key":"a","disabled":true})"), std::nullopt);
    EXPECT_EQ(pair("{}"), std::nullopt);
    // A number is accepted as a value but not as a key.
    auto doc = parse_collection_document(R"({"key":5})");
    EXPECT_FALSE(read_postman_field_value(*doc));
}
