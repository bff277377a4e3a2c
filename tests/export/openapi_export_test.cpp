/*
 * Checks the OpenAPI 3.0 document that the exporter makes from a collection, its folders and its
 * requests. Small builders create the input, export_text runs the export and reports an error, and
 * exported parses the result so that tests can look at single parts. Requests are grouped by path
 * template and method, so several tests depend on the order in which requests are passed in. One
 * test hands the finished document to an external Python script that checks it against the
 * published schema.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "export/openapi.hpp"
#include "support/test_deps.hpp"

namespace ex = corvane_client::export_;
using corvane_client::models::BodyType;
using corvane_client::models::Collection;
using corvane_client::models::CollectionFolder;
using corvane_client::models::CollectionRequest;

namespace {

// No folder, body, headers or parameters are set, so a test adds what its case needs.
CollectionRequest request(std::string name, std::string method, std::string url) {
    CollectionRequest r;
    r.name = std::move(name);
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
}

CollectionFolder folder(std::int32_t id, std::string name) {
    CollectionFolder f;
    f.id = id;
    f.name = std::move(name);
    return f;
}

Collection collection(std::string name = "Shop") {
    Collection c;
    c.name = std::move(name);
    return c;
}

// A failed export is recorded without stopping, since a fatal gtest assertion cannot be used in a
// function that returns a value. The empty text returned then makes a caller that parses it fail
// as well.
std::string export_text(const std::vector<CollectionRequest>& requests, const std::vector<CollectionFolder>& folders = {},
                        const Collection& c = collection()) {
    auto text = ex::export_collection_openapi(c, folders, requests);
    EXPECT_TRUE(text) << text.error().to_string();
    return text ? *text : "";
}

// The parsed form sorts its members, so tests that use it do not see the order in the text. Member
// order is checked on the raw text in EmptyCollectionLayout.
nlohmann::json exported(const std::vector<CollectionRequest>& requests, const std::vector<CollectionFolder>& folders = {}) {
    return nlohmann::json::parse(export_text(requests, folders));
}

TEST(OpenApiExport, PathTemplates) {
    // A segment becomes {id} when it reads as a number, and that includes NaN, -inf, "+3", ".5"
    // and "5.", but not "e5", "1e" or "v1". Slashes at both ends are reduced to one leading slash,
    // while an empty segment in the middle stays. Repeated {id} names are allowed at this stage;
    // the finished document numbers them, as in /a/{id}/b/{id2}.
    const std::pair<std::string, std::string> cases[] = {
        {"/users/42/orders/7", "/users/{id}/orders/{id}"},
        {"/api/v1/items", "/api/v1/items"},
        {"/x/1.5/NaN/-inf/+3/1e5/.5/5./e5/1e", "/x/{id}/{id}/{id}/{id}/{id}/{id}/{id}/e5/1e"},
        {"/users/", "/users"},
        {"//a//b//", "/a//b"},
        {"/", "/"},
        {"", "/"},
        {"{{base}}/users/3?full=1", "/{{base}}/users/{id}"},
        {"{{base}}/a/#top?x", "/{{base}}/a"},
    };
    for (const auto& [path, tmpl] : cases) EXPECT_EQ(ex::openapi_path_template(path), tmpl) << path;

    // Runs of other characters and underscores shrink to one underscore, and none is left at
    // either end. Lower-casing covers non-ASCII letters one by one, so the last Σ becomes σ and
    // not the word-final form. A name may leave nothing, and the export then needs a fallback.
    const std::pair<std::string, std::string> ids[] = {
        {"Get User #1", "get_user_1"}, {"#!", ""}, {"Ärger Über", "ärger_über"}, {"a__b", "a_b"}, {"ΣΑΣ", "σασ"},
    };
    for (const auto& [name, id] : ids) EXPECT_EQ(ex::openapi_operation_id(name), id) << name;
}

TEST(OpenApiExport, EmptyCollectionLayout) {
    Collection c = collection("Empty");
    c.description = "Nothing yet";
    auto text = export_text({}, {folder(1, "users"), folder(2, "default")}, c);
    EXPECT_EQ(text, R"({
  "openapi": "3.0.3",
  "info": {
    "title": "Empty",
    "description": "Nothing yet",
    "version": "1.0.0"
  },
  "servers": [
    {
      "url": "http://localhost"
    }
  ],
  "paths": {},
  "tags": [
    {
      "name": "users"
    }
  ]
})");
}

TEST(OpenApiExport, ServersPathsAndOperations) {
    // This request is replaced by the next GET on the same template, so its headers and parameters
    // are checked at the end in an export of its own.
    auto get_user = request("Get User #1", "get", "https://api.test:8080/users/42?x=1");
    get_user.folder_id = 1;
    get_user.headers = {{"Accept", "*/*"}, {"Content-Type", "x"}, {"Cookie", "c"}, {"X-Api", "v"}, {"x-api", "w"}};
    get_user.params = {{"tag", "a"}, {"tag", "b"}};
    auto second_get = request("Second", "GET", "https://api.test/users/7/");
    auto post = request("Create", "POST", "https://api.test/users/7");
    post.body = R"( {"b": 1, "a": [1.50, 2]} )";
    post.body_type = BodyType::Json;
    // TRACE gives no operation, but its path still appears, with an empty parameter list.
    auto trace = request("Trace", "TRACE", "https://api.test/trace-only");
    auto bad_json = request("", "PUT", "https://api.test/users/1");
    // A body that is marked as JSON but does not parse keeps its media type and loses its example.
    // The empty name makes the operation id come from method and path: PUT on /users/{id} gives
    // "put_users_id".
    bad_json.body = "{not json";
    bad_json.body_type = BodyType::Json;
    auto text = request("Text", "patch", "https://api.test/notes");
    text.body = "hello";
    text.body_type = BodyType::Text;
    // No folder has this id, so the operation falls back to the "default" tag.
    text.folder_id = 99;
    auto empty_body = request("Text", "delete", "https://api.test/notes");
    // An empty body counts as no body here. The name repeats "Text" on purpose: the second
    // operation id gets the suffix "_2", because ids must be unique in the document.
    empty_body.body = "";

    auto doc = exported({get_user, second_get, post, trace, bad_json, text, empty_body}, {folder(1, "users")});
    // The first request supplies the single server, port included; the requests without a port do
    // not add another.
    EXPECT_EQ(doc["servers"], nlohmann::json::parse(R"([{"url":"https://api.test:8080"}])"));
    EXPECT_FALSE(doc.contains("swagger") || doc.contains("components") || doc.contains("definitions"));

    const auto& users = doc["paths"]["/users/{id}"];
    EXPECT_EQ(users["parameters"],
              nlohmann::json::parse(R"([{"name":"id","in":"path","required":true,"schema":{"type":"string"}}])"));
    EXPECT_EQ(users["get"]["summary"], "Second");  // the last request of a path and method wins
    EXPECT_EQ(users["get"]["operationId"], "second");
    EXPECT_EQ(users["get"]["tags"], nlohmann::json::parse(R"(["default"])"));
    EXPECT_EQ(users["post"]["requestBody"], nlohmann::json::parse(R"({"content":{"application/json":
                                                 {"example":{"a":[1.5,2],"b":1}}},"required":true})"));
    EXPECT_EQ(users["put"]["requestBody"]["content"]["application/json"], nlohmann::json::object());
    EXPECT_EQ(users["put"]["operationId"], "put_users_id");
    EXPECT_EQ(users["post"]["responses"],
              nlohmann::json::parse(R"({"200":{"description":"Successful response","content":{}}})"));
    EXPECT_EQ(doc["paths"]["/trace-only"], nlohmann::json::parse(R"({"parameters":[]})"));

    const auto& notes = doc["paths"]["/notes"];
    EXPECT_EQ(notes["patch"]["requestBody"]["content"], nlohmann::json::parse(R"({"text/plain":{"example":"hello"}})"));
    EXPECT_EQ(notes["patch"]["tags"], nlohmann::json::parse(R"(["default"])"));
    EXPECT_FALSE(notes["delete"].contains("requestBody"));
    EXPECT_EQ(notes["patch"]["operationId"], "text");
    EXPECT_EQ(notes["delete"]["operationId"], "text_2");

    // headers: Accept, Content-Type and Cookie left out, a repeat dropped;
    // a repeated query name given once
    auto first = exported({get_user}, {folder(1, "users")});
    EXPECT_EQ(first["paths"]["/users/{id}"]["get"]["parameters"], nlohmann::json::parse(R"([
        {"name":"X-Api","in":"header","required":true,"schema":{"type":"string"}},
        {"name":"tag","in":"query","required":false,"schema":{"type":"string"}}])"));
    EXPECT_EQ(first["paths"]["/users/{id}"]["get"]["tags"], nlohmann::json::parse(R"(["users"])"));
    EXPECT_EQ(first["paths"]["/users/{id}"]["get"]["operationId"], "get_user_1");
}

TEST(OpenApiExport, UrlsThatDoNotParse) {
    // Requests on one path with different queries share its path item.
    auto itv = request("ITV", "GET", "{{baseUrl}}/users/3?broadcaster=itv&full=1");
    // The saved parameters repeat the query of the URL. They become query parameters of the
    // operation, while the template drops the query.
    itv.params = {{"broadcaster", "itv"}, {"full", "1"}};
    auto bbc = request("BBC", "GET", "{{baseUrl}}/users/4?broadcaster=bbc#top");
    bbc.params = {{"broadcaster", "bbc"}};
    auto doc = exported({itv, request("Abs", "GET", "https://h.test/a/1/b/2"), bbc,
                         request("Post", "POST", "{{baseUrl}}/users/5#x?y")});
    EXPECT_EQ(doc["servers"][0]["url"], "http://localhost");
    // The three placeholder URLs share one template, so four requests give two paths. In "#x?y"
    // the question mark belongs to the fragment and does not start a query.
    ASSERT_EQ(doc["paths"].size(), 2u) << doc["paths"].dump();
    const auto& users = doc["paths"]["/{baseUrl}/users/{id}"];
    EXPECT_EQ(users["parameters"][0]["name"], "baseUrl");
    EXPECT_EQ(users["get"]["summary"], "BBC");
    // The later GET replaces the earlier one completely: "full" from the first request is not
    // merged in.
    ASSERT_EQ(users["get"]["parameters"].size(), 1u);
    EXPECT_EQ(users["get"]["parameters"][0]["name"], "broadcaster");
    EXPECT_EQ(users["post"]["summary"], "Post");
    // one template names each parameter once
    ASSERT_TRUE(doc["paths"].contains("/a/{id}/b/{id2}"));
    EXPECT_EQ(doc["paths"]["/a/{id}/b/{id2}"]["parameters"].size(), 2u);
    // Port 80 is the default for http and is left out of the server URL.
    EXPECT_EQ(exported({request("x", "GET", "http://h.test:80/")})["servers"][0]["url"], "http://h.test");
}

TEST(OpenApiExport, PassesTheOpenApi30Schema) {
    const std::string deps = test_deps_dir();
    const std::string schema = deps + "/openapi-schemas/v3.0/schema.json";
    ASSERT_TRUE(std::filesystem::exists(schema)) << "run scripts/bootstrap: " << schema << " is missing";

    std::vector<CollectionRequest> requests;
    auto a = request("List users", "GET", "https://api.test/v2/users?page=1");
    a.params = {{"page", "1"}, {"page", "2"}};
    a.headers = {{"Authorization", "Bearer {{token}}"}, {"X-Trace", "1"}};
    a.folder_id = 1;
    requests.push_back(a);
    auto b = request("Create user", "POST", "https://api.test/v2/users");
    b.body = R"({"name":"Ann","roles":["admin"],"age":41})";
    b.body_type = BodyType::Json;
    b.folder_id = 1;
    requests.push_back(b);
    // This name and the one of the DELETE below contain nothing usable for an operation id, so
    // both ids must come from method and path and still differ.
    auto c = request("!!!", "PUT", "https://api.test/v2/users/17/roles/3");
    c.body = "name=Ann&x=1";
    c.body_type = BodyType::FormUrlencoded;
    c.folder_id = 2;
    requests.push_back(c);
    requests.push_back(request("!!!", "DELETE", "{{base}}/users/17"));
    requests.push_back(request("Odd", "TRACE", "https://api.test/odd"));
    auto d = request("Upload", "POST", "https://api.test/v2/files");
    d.body = "<xml/>";
    d.body_type = BodyType::Xml;
    requests.push_back(d);
    // Two folders share a name and one is called "default", which puts the tag list to the test
    // along with the paths.
    std::vector<CollectionFolder> folders = {folder(1, "Users"), folder(2, "Admin"), folder(3, "Users"),
                                             folder(4, "default")};

    const auto doc = std::filesystem::temp_directory_path() / "corvane-openapi-export-check.json";
    {
        // The inner scope closes the stream, so the whole document is on disk before the script
        // opens it.
        std::ofstream out(doc, std::ios::binary);
        out << export_text(requests, folders);
    }
    // Error output is merged into standard output, so the script's messages can be shown when the
    // check fails.
    const std::string command = "/usr/bin/python3 " + std::string(CORVANE_TEST_FIXTURES) +
                                "/../support/openapi_schema_check.py '" + schema + "' '" + doc.string() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    // The pipe has been read to its end before this call. The status is 0 when the script exits
    // normally with code 0. The file is removed before the status is checked.
    int status = pclose(pipe);
    std::filesystem::remove(doc);
    EXPECT_EQ(status, 0) << output;
}

// A multipart body is described field by field, never as the stored text.
TEST(OpenApiExport, MultipartBodyHasOneSchemaPropertyPerField) {
    auto r = request("Upload", "POST", "https://api.test/files");
    // The stored body is a JSON text that lists the fields, and it must not show up as an example.
    // A text field becomes a string property with its value as example; a file field becomes a
    // binary string, without its path or file name.
    r.body = corvane_client::models::multipart_fields_to_json(
        {{"title", corvane_client::models::MultipartValue::Text{"Report"}},
         {"file", corvane_client::models::MultipartValue::File{"/tmp/r.pdf", "r.pdf"}}});
    r.body_type = BodyType::Multipart;
    const auto doc = exported({r});
    EXPECT_EQ(doc["paths"]["/files"]["post"]["requestBody"]["content"],
              nlohmann::json::parse(R"({"multipart/form-data":{"schema":{"type":"object","properties":{
                  "title":{"type":"string","example":"Report"},"file":{"type":"string","format":"binary"}}}}})"));
}

}  // namespace
