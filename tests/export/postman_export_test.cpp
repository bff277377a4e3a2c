#include "export/postman_collection.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/url.hpp"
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
    ASSERT_EQ(f.folders.size(), 3u);  // the empty folder is written with an empty item list
    EXPECT_FALSE(f.folders[1].parent_folder_id);  // nesting is flattened
    ASSERT_EQ(f.requests.size(), 3u);
    EXPECT_FALSE(f.requests[0].body);  // an empty raw body reads back as no body
    EXPECT_EQ(f.requests[0].headers, (models::NamedValues{{"X-One", "1"}}));
    EXPECT_EQ(f.requests[1].folder_id, 2);
    EXPECT_EQ(f.requests[2].url, "{{base}}/items?a=1&b=two%20words#frag");
    EXPECT_EQ(f.requests[2].params, (models::NamedValues{{"a", "1"}, {"b", "two words"}}));
    EXPECT_TRUE(back->warnings.empty());
}

TEST(PostmanExport, StoredParamsJoinTheUrl) {
    struct Case { std::string url; models::NamedValues params; std::string expected; };
    const std::vector<Case> cases = {
        {"https://a.test/p", {}, "https://a.test/p"},
        {"https://a.test/p#h", {{"a", "1"}}, "https://a.test/p?a=1#h"},
        {"https://a.test/p?", {{"a", "x&y"}}, "https://a.test/p?a=x%26y"},
        {"https://a.test/p?a=b%20c", {{"a", "b c"}}, "https://a.test/p?a=b%20c"},
        {"https://a.test/p?t={{tok}}", {{"t", "{{tok}}"}, {"u", "{{v}}"}}, "https://a.test/p?t={{tok}}&u={{v}}"},
        // an empty row is no parameter; a row given twice is carried once per pair
        {"https://a.test/p?status=available", {{"status", "available"}, {"", ""}}, "https://a.test/p?status=available"},
        {"https://a.test/p?a=1", {{"a", "1"}, {"a", "1"}}, "https://a.test/p?a=1&a=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_with_stored_params(c.url, c.params), c.expected) << c.url;
}

namespace {

nlohmann::json exported_item(const models::CollectionRequest& q) {
    import_::CollectionFile file;
    file.collection.name = "C";
    file.requests = {q};
    auto text = export_postman_collection(file);
    EXPECT_TRUE(text);
    return nlohmann::json::parse(*text)["item"][0];
}

nlohmann::json exported_request(const models::CollectionRequest& q) { return exported_item(q)["request"]; }

}  // namespace

// Each body kind in the mode that makes the format's runners send what this
// program sends, and a GET body that they would otherwise drop.
TEST(PostmanExport, BodiesKeepTheirKind) {
    using models::BodyType;
    using nlohmann::json;
    struct Case { BodyType type; std::string method; std::string body; json expected; };
    const json json_language = {{"raw", {{"language", "json"}}}};
    const std::vector<Case> cases = {
        {BodyType::Json, "POST", "{\"a\":1}", {{"mode", "raw"}, {"raw", "{\"a\":1}"}, {"options", json_language}}},
        {BodyType::Text, "POST", " [1]", {{"mode", "raw"}, {"raw", " [1]"}, {"options", json_language}}},
        {BodyType::Text, "POST", "plain", {{"mode", "raw"}, {"raw", "plain"}}},
        {BodyType::Xml, "PUT", "<a/>", {{"mode", "raw"}, {"raw", "<a/>"}, {"options", {{"raw", {{"language", "xml"}}}}}}},
        {BodyType::FormUrlencoded, "POST", "k=%7B%7Bv%7D%7D&a+b=c%26d&=x",
         {{"mode", "urlencoded"}, {"urlencoded", json::parse(R"([{"key":"k","value":"{{v}}"},{"key":"a b","value":"c&d"}])")}}},
        {BodyType::Multipart, "POST",
         models::multipart_fields_to_json({{"t", models::MultipartValue::Text{"{{v}}"}},
                                           {"f", models::MultipartValue::File{"/tmp/a.png", "a.png"}},
                                           {"g", models::MultipartValue::File{"", std::nullopt}},
                                           {"h", models::MultipartValue::File{"", "report.pdf"}}}),
         {{"mode", "formdata"},
          {"formdata", json::parse(R"([{"key":"t","value":"{{v}}","type":"text"},{"key":"f","type":"file","src":"/tmp/a.png"},
                                       {"key":"g","type":"file"},{"key":"h","type":"file","src":"report.pdf"}])")}}},
    };
    for (const auto& c : cases) {
        auto q = request("r", std::nullopt);
        q.method = c.method;
        q.body_type = c.type;
        q.body = c.body;
        const json item = exported_item(q);
        EXPECT_EQ(item["request"]["body"], c.expected) << c.body;
        EXPECT_FALSE(item.contains("protocolProfileBehavior"));
    }
    auto get = request("g", std::nullopt);  // method "get": compared without letter case
    get.body = "{\"q\":1}";
    get.body_type = BodyType::Json;
    EXPECT_EQ(exported_item(get)["protocolProfileBehavior"], json({{"disableBodyPruning", true}}));
    auto binary = request("b", std::nullopt);
    binary.body = "bytes";
    binary.body_type = BodyType::Binary;
    EXPECT_EQ(exported_request(binary)["header"],
              json::parse(R"([{"key":"Content-Type","value":"application/octet-stream"}])"));
}

// The URL's parts as the format's reader splits the raw text (the readers
// test checks the same against the reader itself).
TEST(PostmanExport, UrlParts) {
    using nlohmann::json;
    auto q = request("r", std::nullopt);
    q.url = "https://u:p@api.test:8443/v1/items/?a=hls%2Caes&flag&e=#top";
    EXPECT_EQ(exported_request(q)["url"], json::parse(R"({"raw":"https://u:p@api.test:8443/v1/items/?a=hls%2Caes&flag&e=#top",
        "protocol":"https","auth":{"user":"u","password":"p"},"host":["api","test"],"port":"8443",
        "path":["v1","items",""],"query":[{"key":"a","value":"hls%2Caes"},{"key":"flag"},{"key":"e","value":""}],
        "hash":"top"})"));
    q.url = "{{base}}/x";
    EXPECT_EQ(exported_request(q)["url"], json::parse(R"({"raw":"{{base}}/x","host":["{{base}}"],"path":["x"]})"));
    q.url = "http://[::1]:9";
    EXPECT_EQ(exported_request(q)["url"], json::parse(R"({"raw":"http://[::1]:9","protocol":"http","host":["[::1]"],"port":"9"})"));
}

// What our own import reads back from the export is the request as stored:
// URL with its query, the query rows decoded, headers, body kind and body.
TEST(PostmanExport, OwnImportReadsTheRequestBack) {
    using models::BodyType;
    auto json_req = request("json", std::nullopt);
    json_req.method = "POST";
    json_req.url = "{{base}}/items?features=hls%2Caes&q=caf%C3%A9&flag#part";
    json_req.params = {{"features", "hls,aes"}, {"q", "caf\xC3\xA9"}, {"flag", ""}};
    json_req.headers = {{"X-Trace", "{{trace}}"}};
    json_req.body = "{\"a\": [1, 2]}";
    json_req.body_type = BodyType::Json;
    auto xml = request("xml", std::nullopt);
    xml.body = "<a/>";
    xml.body_type = BodyType::Xml;
    auto form = request("form", std::nullopt);
    form.method = "POST";
    form.body = "k=%7B%7Bv%7D%7D&a=b%20c";
    form.body_type = BodyType::FormUrlencoded;
    auto multipart = request("multipart", std::nullopt);
    multipart.method = "POST";
    multipart.body = models::multipart_fields_to_json({{"t", models::MultipartValue::Text{"x y"}}});
    multipart.body_type = BodyType::Multipart;
    import_::CollectionFile file;
    file.collection.name = "C";
    file.requests = {json_req, xml, form, multipart};

    auto doc = import_::parse_collection_document(*export_postman_collection(file));
    ASSERT_TRUE(doc);
    auto back = import_::import_postman_collection(*doc);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->file.requests.size(), 4u);
    EXPECT_TRUE(back->warnings.empty());
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& a = file.requests[i];
        const auto& b = back->file.requests[i];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.method, a.method);
        EXPECT_EQ(b.url, a.url);
        EXPECT_EQ(b.params, a.params);
        EXPECT_EQ(b.headers, a.headers);
        EXPECT_EQ(b.body_type, a.body_type) << a.name;
        if (a.body_type == BodyType::FormUrlencoded)  // the same pairs, written by the form serializer
            EXPECT_EQ(url::form_urlencoded_parse(*b.body), url::form_urlencoded_parse(*a.body));
        else
            EXPECT_EQ(b.body, a.body) << a.name;
    }
}

// A file field whose file is to be selected again keeps its file name
// through an export and a new import.
TEST(PostmanExport, FileFieldNameSurvivesAReimport) {
    auto q = request("upload", std::nullopt);
    q.method = "POST";
    q.body_type = models::BodyType::Multipart;
    q.body = models::multipart_fields_to_json({{"doc", models::MultipartValue::File{"", "report.pdf"}},
                                               {"pic", models::MultipartValue::File{"/tmp/a.png", "a.png"}}});
    import_::CollectionFile file;
    file.collection.name = "C";
    file.requests = {q};
    auto doc = import_::parse_collection_document(*export_postman_collection(file));
    ASSERT_TRUE(doc);
    auto back = import_::import_postman_collection(*doc);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->file.requests.size(), 1u);
    auto fields = models::parse_multipart_fields_json(back->file.requests[0].body.value_or(""));
    ASSERT_TRUE(fields);
    const std::vector<models::MultipartField> expected = {{"doc", models::MultipartValue::File{"", "report.pdf"}},
                                                          {"pic", models::MultipartValue::File{"", "a.png"}}};
    EXPECT_EQ(*fields, expected);
}
