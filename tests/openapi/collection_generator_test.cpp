#include <gtest/gtest.h>

#include "openapi/collection_generator.hpp"

using namespace corvane_client::openapi;

namespace {

ParsedOperation op(std::string method, std::string path, std::vector<std::string> tags = {}) {
    ParsedOperation o;
    o.method = std::move(method);
    o.path = std::move(path);
    o.tags = std::move(tags);
    return o;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(CollectionGenerator, PetstoreImportEndToEnd) {
    auto result = import_openapi_collection(R"({
      "openapi": "3.0.0",
      "info": {"title": "Petstore", "description": "Pets"},
      "servers": [{"url": "https://api.test/v1/"}],
      "paths": {
        "/pets": {"get": {"operationId": "listPets",
                          "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}},
                                         {"name": "page", "in": "query"}]},
                  "post": {"summary": "Create a pet",
                           "requestBody": {"content": {"application/json": {"example": {"name": "Rex"}}}}}},
        "/pets/{petId}": {"get": {"parameters": [{"name": "X-Trace", "in": "header"}]}}
      }
    })", 7);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->summary, "Imported 3 endpoints from OpenAPI spec");
    const auto& g = result->generated;
    EXPECT_EQ(g.collection.id, 7);
    EXPECT_EQ(g.collection.name, "Petstore (OpenAPI)");
    EXPECT_EQ(g.collection.description, "Pets");
    EXPECT_TRUE(g.folders.empty());
    ASSERT_EQ(g.requests.size(), 3u);

    const auto& list = g.requests[0];
    EXPECT_EQ(list.name, "listPets");
    EXPECT_EQ(list.url, "https://api.test/v1/pets");
    EXPECT_EQ(list.headers, (Pairs{{"Accept", "application/json"}}));
    EXPECT_EQ(list.query_parameters, (Pairs{{"limit", "0"}}));
    EXPECT_FALSE(list.folder_id);

    const auto& create = g.requests[1];
    EXPECT_EQ(create.name, "Create a pet");
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.headers, (Pairs{{"Accept", "application/json"}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(create.body, "{\n  \"name\": \"Rex\"\n}");

    const auto& show = g.requests[2];
    EXPECT_EQ(show.name, "GetPets");
    EXPECT_EQ(show.url, "https://api.test/v1/pets/{{petId}}");
    EXPECT_EQ(show.headers, (Pairs{{"Accept", "application/json"}, {"X-Trace", "value"}}));

    auto failed = import_openapi_collection(R"({"openapi":"3.0.0","paths":{}})", 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(openapi_import_failure_text(failed.error()),
              "Invalid OpenAPI spec: Parse error: Failed to parse spec: missing field `info`");
}

TEST(CollectionGenerator, Groups) {
    ParsedApi api;
    api.title = "T";
    EXPECT_TRUE(generate_openapi_collection(api, 1).requests.empty());

    for (int i = 0; i < 3; ++i) api.operations.push_back(op("GET", "/a"));
    EXPECT_TRUE(generate_openapi_collection(api, 1).folders.empty());
    api.operations.push_back(op("GET", "/a"));
    auto four = generate_openapi_collection(api, 1);
    ASSERT_EQ(four.folders.size(), 1u);
    EXPECT_EQ(four.folders[0].name, "default");
    EXPECT_EQ(four.requests[3].folder_id, 1);

    ParsedApi mixed;
    mixed.operations = {op("GET", "/1", {"users"}), op("GET", "/2"), op("GET", "/3", {"Users"}),
                        op("GET", "/4", {"b", "a"}), op("GET", "/5", {"admin"}), op("GET", "/6", {"users"})};
    auto g = generate_openapi_collection(mixed, 9);
    std::vector<std::string> names;
    for (const auto& f : g.folders) {
        names.push_back(f.name);
        EXPECT_EQ(f.collection_id, 9);
        EXPECT_EQ(f.sort_order, f.id);
        EXPECT_FALSE(f.parent_folder_id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Users", "admin", "b", "default", "users"}));
    std::vector<std::string> order;
    for (const auto& r : g.requests) order.push_back(r.url.substr(16) + "@" + std::to_string(*r.folder_id));
    EXPECT_EQ(order, (std::vector<std::string>{"/3@1", "/5@2", "/4@3", "/2@4", "/1@5", "/6@5"}));
}

TEST(CollectionGenerator, NamesAndUrls) {
    const std::tuple<std::string, std::string, std::string> names[] = {
        {"GET", "/pets/{petId}/toys", "GetPetsToys"}, {"POST", "/users", "CreateUsers"},
        {"PUT", "/users/{id}", "UpdateUsers"},        {"HEAD", "/status", "RequestStatus"},
        {"GET", "/", "Get"},                          {"GET", "/store/inventory", "GetStoreInventory"},
        {"OPTIONS", "/{id}.json/x", "RequestX"},      {"PATCH", "/ßtraße", "PatchSStraße"},
        {"DELETE", "", "Delete"},
    };
    for (const auto& [method, path, name] : names) {
        ParsedApi api;
        api.operations = {op(method, path)};
        EXPECT_EQ(generate_openapi_collection(api, 1).requests[0].name, name) << path;
    }
    ParsedApi named;
    named.operations = {op("GET", "/a"), op("GET", "/b")};
    named.operations[0].operation_id = "";
    named.operations[0].summary = "ignored";
    named.operations[1].summary = "";
    auto g = generate_openapi_collection(named, 1);
    EXPECT_EQ(g.requests[0].name, "");
    EXPECT_EQ(g.requests[1].name, "");

    const std::tuple<std::optional<std::string>, std::string, std::string> urls[] = {
        {std::nullopt, "/pets", "http://localhost/pets"},
        {"https://h.test///", "/pets/{petId}", "https://h.test/pets/{{petId}}"},
        {"https://h.test", "pets", "https://h.test/pets"},
        {"https://h.test", "", "https://h.test/"},
        {"https://h.test", "/a/{}/b{c}.json/{x}", "https://h.test/a/{{}}/b{c}.json/{{x}}"},
        {"", "/x", "/x"},
        // the server's query (and fragment) stay after the joined path
        {"http://h/api?api_key=K", "/login", "http://h/api/login?api_key=K"},
        {"https://h.test/v1/?a=1&b=/c#top", "/x", "https://h.test/v1/x?a=1&b=/c#top"},
        {"https://h.test#f", "", "https://h.test/#f"},
    };
    for (const auto& [base, path, url] : urls) {
        ParsedApi api;
        api.base_url = base;
        api.operations = {op("GET", path)};
        EXPECT_EQ(generate_openapi_collection(api, 1).requests[0].url, url) << path;
    }
}

TEST(CollectionGenerator, HeadersAndQuery) {
    ParsedApi api;
    auto get = op("GET", "/a");
    get.body = "{}";
    get.header_parameters = {{"Accept", "text/plain"}, {"X-Empty", std::nullopt}};
    get.query_parameters = {{"q", std::nullopt}, {"r", "1"}};
    auto put = op("PUT", "/a");
    put.body = "{}";
    auto post = op("POST", "/a");
    api.operations = {get, put, post};
    auto g = generate_openapi_collection(api, 1);
    EXPECT_EQ(g.requests[0].headers,
              (Pairs{{"Accept", "application/json"}, {"Accept", "text/plain"}, {"X-Empty", "value"}}));
    EXPECT_EQ(g.requests[0].body, "{}");
    EXPECT_EQ(g.requests[0].query_parameters, (Pairs{{"r", "1"}}));
    EXPECT_EQ(g.requests[1].headers.back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    EXPECT_EQ(g.requests[2].headers, (Pairs{{"Accept", "application/json"}}));
    EXPECT_EQ(capitalize_first_letter(""), "");
    EXPECT_EQ(capitalize_first_letter("ßa"), "SSa");
    EXPECT_EQ(capitalize_first_letter("élan"), "Élan");
}

// User information in the server URL becomes the request's Basic auth on
// import, which sends an Authorization header of its own: a header
// parameter of that name is left out, so that a request carries one.
TEST(CollectionGenerator, AuthorizationParameterGivesWayToServerUserInfo) {
    const auto headers = [](std::optional<std::string> base) {
        ParsedApi api;
        api.base_url = std::move(base);
        auto get = op("GET", "/a");
        get.header_parameters = {{"authorization", "Bearer x"}, {"X-Trace", std::nullopt}};
        api.operations = {get};
        return generate_openapi_collection(api, 1).requests[0].headers;
    };
    const Pairs without = {{"Accept", "application/json"}, {"X-Trace", "value"}};
    const Pairs with = {{"Accept", "application/json"}, {"authorization", "Bearer x"}, {"X-Trace", "value"}};
    EXPECT_EQ(headers("https://u:pw@h.test/v1"), without);
    EXPECT_EQ(headers("https://u@h.test"), without);
    EXPECT_EQ(headers("https://h.test/v1?next=a@b"), with);  // an '@' after the authority
    EXPECT_EQ(headers("https://@h.test"), with);
    EXPECT_EQ(headers(std::nullopt), with);
}

// Requests whose bodies come from one named schema share one text; each
// request still takes a body of its own from it.
TEST(CollectionGenerator, BodiesOfOneNamedSchemaShareOneText) {
    auto result = import_openapi_collection(R"({"openapi":"3.0.0","info":{"title":"T"},
      "components":{"schemas":{"Pet":{"type":"object","properties":{"name":{"type":"string"}}}}},
      "paths":{
        "/a":{"post":{"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Pet"}}}}}},
        "/b":{"put":{"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Pet"}}}}}}}})",
                                            1);
    ASSERT_TRUE(result) << result.error().to_string();
    auto& requests = result->generated.requests;
    ASSERT_EQ(requests.size(), 2u);
    const std::string pet = "{\n  \"name\": \"string\"\n}";
    EXPECT_EQ(requests[0].body, pet);
    ASSERT_TRUE(requests[1].body);
    EXPECT_EQ(&*requests[0].body, &*requests[1].body);
    const std::optional<std::string> first = std::move(requests[0].body).take();
    EXPECT_FALSE(requests[0].body);
    EXPECT_EQ(requests[1].body, pet);
    EXPECT_EQ(first, pet);
    EXPECT_EQ(std::move(requests[1].body).take(), pet);
    EXPECT_EQ(std::move(requests[1].body).take(), std::nullopt);
}

}  // namespace
