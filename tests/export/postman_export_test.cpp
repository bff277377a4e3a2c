#include "export/postman_collection.hpp"

#include <gtest/gtest.h>

#include "import/postman.hpp"

using namespace corvane_client;
using namespace corvane_client::export_;

namespace {

models::CollectionRequest request(std::string name, std::optional<std::int32_t> folder) {
    models::CollectionRequest q;
    q.name = std::move(name);
    q.method = "get";
    q.url = "https://a.test/x";
    q.folder_id = folder;
    return q;
}

}  // namespace

TEST(PostmanExport, EmptyCollection) {
    import_::CollectionFile file;
    file.collection.name = "E";
    auto text = export_postman_collection(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n  \"info\": {\n    \"name\": \"E\",\n    \"schema\": "
              "\"https://schema.getpostman.com/json/collection/v2.1.0/collection.json\"\n  },\n  \"item\": []\n}");
    file.collection.description = "";
    EXPECT_NE(export_postman_collection(file)->find("\"description\": \"\""), std::string::npos);
}

TEST(PostmanExport, FlattensFoldersAndReadsBack) {
    import_::CollectionFile file;
    file.collection.name = "Ünï \"q\"";
    models::CollectionFolder a, b, empty;
    a.id = 1; a.name = "A";
    b.id = 2; b.name = "B"; b.parent_folder_id = 1;
    empty.id = 3; empty.name = "Empty";
    file.folders = {a, b, empty};
    auto in_a = request("in A", 1);
    in_a.headers = {{"X-One", "1"}};
    in_a.body = "";
    auto in_b = request("in B", 2);
    in_b.body = "q=a+b";
    in_b.body_type = models::BodyType::FormUrlencoded;
    auto top = request("top", std::nullopt);
    top.url = "{{base}}/items?a=1#frag";
    top.params = {{"a", "1"}, {"b", "two words"}};
    auto orphan = request("orphan", 99);
    file.requests = {in_a, in_b, top, orphan};

    auto text = export_postman_collection(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("orphan"), std::string::npos);
    EXPECT_NE(text->find("Ünï \\\"q\\\""), std::string::npos);
    EXPECT_NE(text->find("\"method\": \"get\""), std::string::npos);

    auto doc = import_::parse_collection_document(*text);
    ASSERT_TRUE(doc);
    auto back = import_::import_postman_collection(*doc);
    ASSERT_TRUE(back) << back.error().to_string();
    const auto& f = back->file;
    ASSERT_EQ(f.folders.size(), 2u);  // the empty folder is written with its name only
    EXPECT_FALSE(f.folders[1].parent_folder_id);  // nesting is flattened
    ASSERT_EQ(f.requests.size(), 3u);
    EXPECT_FALSE(f.requests[0].body);  // an empty raw body reads back as no body
    EXPECT_EQ(f.requests[0].headers, (models::NamedValues{{"X-One", "1"}}));
    EXPECT_EQ(f.requests[1].folder_id, 2);
    EXPECT_EQ(f.requests[2].url, "{{base}}/items?a=1&b=two%20words#frag");
    EXPECT_EQ(back->warnings, (std::vector<std::string>{"Empty: no HTTP request found"}));
}

TEST(PostmanExport, StoredParamsJoinTheUrl) {
    struct Case { std::string url; models::NamedValues params; std::string expected; };
    const std::vector<Case> cases = {
        {"https://a.test/p", {}, "https://a.test/p"},
        {"https://a.test/p#h", {{"a", "1"}}, "https://a.test/p?a=1#h"},
        {"https://a.test/p?", {{"a", "x&y"}}, "https://a.test/p?a=x%26y"},
        {"https://a.test/p?a=b%20c", {{"a", "b c"}}, "https://a.test/p?a=b%20c"},
        {"https://a.test/p?t={{tok}}", {{"t", "{{tok}}"}, {"u", "{{v}}"}}, "https://a.test/p?t={{tok}}&u={{v}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_with_stored_params(c.url, c.params), c.expected) << c.url;
}
