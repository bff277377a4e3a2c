// Importing own collection files: one transaction, nothing left on failure,
// no credential reaching the database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "../persistence/db_fixture.hpp"
#include "../persistence/memory_store_fixture.hpp"
#include "http_client/client.hpp"
#include "import/har_collection.hpp"
#include "models/request_config.hpp"
#include "services/collection_import.hpp"
#include "services/collection_ops.hpp"
#include "persistence/credential_journal.hpp"
#include "services/credential_journal.hpp"
#include "services/secret_store.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

using testing::scalar;

class CollectionImport : public testing::MemoryStoreTest {
protected:
    std::int64_t rows() const {
        return scalar(db, "SELECT (SELECT count(*) FROM collections) + (SELECT count(*) FROM collection_folders) + "
                          "(SELECT count(*) FROM collection_requests)");
    }
    Database db = testing::memory_db_with_schema();
};

std::string folder(int id, std::string parent, int sort) {
    return R"({"id":)" + std::to_string(id) + R"(,"collection_id":0,"name":"f)" + std::to_string(id) +
           R"(","parent_folder_id":)" + parent + R"(,"sort_order":)" + std::to_string(sort) + "}";
}

std::string request(std::string name, std::string folder_id, int sort, std::string extra = "") {
    return R"({"id":9,"collection_id":0,"folder_id":)" + folder_id + R"(,"name":")" + name +
           R"(","method":"GET","url":"https://api.test/x","headers":[["Authorization","Bearer lit-token-123"]],)"
           R"("body":null,"body_type":"None","auth_type":"None","auth_data":null,"params":[],)" +
           (extra.empty() ? R"("config_json":null,)" : extra) + R"("scripts":null,"sort_order":)" +
           std::to_string(sort) + "}";
}

std::string own_file(std::string folders, std::string requests, std::string version = "1") {
    return R"({"format_version":)" + version +
           R"(,"collection":{"id":3,"name":"Imported","description":null,"sort_order":0,)"
           R"("variables":[["host","h"],["api_token","var-secret"]],"secret_keys":[]},"folders":[)" +
           folders + R"(],"requests":[)" + requests + "]}";
}

std::string own_config() {
    models::RequestConfig config;
    config.user_agent = "mine";
    config.keyring_revision = "old";
    return json::to_text(json::to_text(config));
}

TEST_F(CollectionImport, OwnFileImportsWithoutCredentials) {
    auto text = own_file(folder(10, "null", 5) + "," + folder(11, "10", 7),
                         request("top", "null", 4) + "," + request("deep", "11", 4) + "," +
                             request("own", "10", 2, "\"config_json\":" + own_config() + ","));
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->collection_name, "Imported");
    EXPECT_EQ(result->imported_requests, 3u);
    EXPECT_TRUE(result->warnings.empty());

    EXPECT_EQ(testing::column_texts(db, "SELECT variables || secret_keys FROM collections"),
              (std::vector<std::string>{R"([["host","h"],["api_token","__redacted__"]]["api_token"])"}));
    auto all = testing::column_texts(db, "SELECT headers || coalesce(config_json,'') FROM collection_requests");
    for (const auto& t : all) {
        EXPECT_EQ(t.find("lit-token-123"), std::string::npos) << t;
        EXPECT_EQ(t.find("\"old\""), std::string::npos) << t;
    }
    // The variable named like a credential goes to the store, as do the
    // credential header rows, one entry per request.
    EXPECT_EQ(store->entries().size(), 4u);
    for (const auto& [where, value] : store->entries()) {
        if (where.second.rfind("collection:col_vars_", 0) == 0) {
            EXPECT_EQ(where.second.substr(where.second.rfind(':')), ":api_token");
            EXPECT_EQ(value, "var-secret");
            continue;
        }
        EXPECT_EQ(where.second.rfind("request_field:req_", 0), 0u) << where.second;
        EXPECT_EQ(value, "Bearer lit-token-123");
    }
    EXPECT_EQ(scalar(db, "SELECT sort_order FROM collection_folders WHERE name = 'f11'"), 7);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests r JOIN collection_folders f ON r.folder_id = f.id "
                         "WHERE f.name = 'f11' AND r.name = 'deep' AND r.sort_order = 4"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests WHERE config_json LIKE '%\"mine\"%' "
                         "AND coalesce(json_extract(config_json, '$.inherit_network_settings'), 0) = 0"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests "
                         "WHERE json_extract(config_json, '$.inherit_network_settings') = 1"), 2);
    EXPECT_EQ(scalar(db, "SELECT count(DISTINCT json_extract(config_json, '$.keyring_revision')) "
                         "FROM collection_requests"), 3);
}

TEST_F(CollectionImport, FailuresLeaveNothingBehind) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {own_file(folder(1, "2", 0) + "," + folder(2, "1", 0), request("r", "null", 0)), std::nullopt,
         "The collection has missing or cyclic folder references"},
        {own_file(folder(1, "77", 0), request("r", "null", 0)), std::nullopt,
         "The collection has missing or cyclic folder references"},
        {own_file(folder(1, "null", 0) + "," + folder(1, "null", 1), request("r", "null", 0)), std::nullopt,
         "Duplicate collection folder ID"},
        {own_file("", request("r", "5", 0)), std::nullopt, "A request refers to a missing folder"},
        {own_file("", "", "2"), std::nullopt, "Unsupported Corvane collection version 2"},
        {own_file("", "", "-1"), std::nullopt, "Invalid Corvane collection: "},
        {own_file("", ""), std::string("  "), "Collection name is empty"},
        // a repeated member, at any level of an own file
        {own_file("", request("r", "null", 0, R"("url":"https://api.test/y","config_json":null,)")), std::nullopt,
         "Invalid Corvane collection: duplicate field `url`"},
        {R"({"collection":{"name":"a","name":"b"},"requests":[]})", std::nullopt,
         "Invalid Corvane collection: duplicate field `name`"},
        {R"({"collection":{"name":"a"},"requests":[],"requests":[]})", std::nullopt,
         "Invalid Corvane collection: duplicate field `requests`"},
        {"[1]", std::nullopt, "Unsupported collection format. Choose a Corvane export or a Postman v2 collection."},
        {R"({"collection":{}})", std::nullopt, "Unsupported collection format."},
        {"{", std::nullopt, "Invalid collection JSON: "},
    };
    for (const auto& c : cases) {
        auto result = import_collection_json(db, *store, c.text, c.name);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_NE(result.error().to_string().find(c.message), std::string::npos) << result.error().to_string();
        EXPECT_EQ(rows(), 0) << c.message;
    }
}

TEST_F(CollectionImport, NameOverrideAndEmptyFile) {
    auto result = import_collection_json(db, *store, own_file("", ""), std::string(" Mine "));
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->collection_name, " Mine ");
    EXPECT_EQ(result->imported_requests, 0u);
    EXPECT_EQ(testing::column_texts(db, "SELECT name FROM collections"), (std::vector<std::string>{" Mine "}));
}

}  // namespace
}  // namespace corvane_client::persistence

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

// A Postman collection carrying a secret variable and two requests with auth.
std::string postman_file() {
    return R"({"info":{"name":"Shop","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
      "variable":[{"key":"host","value":"api.test"},{"key":"api_token","value":"var-secret-42"}],
      "item":[
        {"name":"Bearer","request":{"method":"GET","url":"https://{{host}}/b",
          "auth":{"type":"bearer","bearer":[{"key":"token","value":"bearer-tok-77"}]}}},
        {"name":"Folder","item":[
          {"name":"Basic","request":{"method":"POST","url":"https://{{host}}/p",
            "auth":{"type":"basic","basic":[{"key":"username","value":"bob"},{"key":"password","value":"pw-9999"}]}}}]}]})";
}

TEST_F(CollectionImport, PostmanCredentialsMoveToTheStore) {
    auto result = import_collection_json(db, *store, postman_file(), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->collection_name, "Shop");
    EXPECT_EQ(result->imported_requests, 2u);

    // No credential text anywhere in the database; every one is in the store.
    for (const char* secret : {"var-secret-42", "bearer-tok-77", "pw-9999"}) {
        EXPECT_EQ(scalar(db, std::string("SELECT count(*) FROM collection_requests WHERE instr(ifnull(auth_data,''), '") +
                                 secret + "') > 0 OR instr(ifnull(config_json,''), '" + secret + "') > 0"),
                  0)
            << secret;
        EXPECT_EQ(scalar(db, std::string("SELECT count(*) FROM collections WHERE instr(variables, '") + secret + "') > 0"),
                  0)
            << secret;
        bool stored = false;
        for (const auto& [id, value] : store->entries()) stored = stored || value == secret;
        EXPECT_TRUE(stored) << secret;
    }
}

TEST_F(CollectionImport, EntriesGoToTheStoreItIsGiven) {
    corvane_test::InMemorySecretStore given;
    ASSERT_TRUE(import_collection_json(db, given, postman_file(), std::nullopt).ok());
    EXPECT_EQ(given.entries().size(), 3u);
    EXPECT_TRUE(store->entries().empty());
}

TEST_F(CollectionImport, PostmanStoreFailureHalfwayLeavesNothing) {
    store->fail_writes_after(1);  // the collection variable is written, the first auth secret is refused
    auto result = import_collection_json(db, *store, postman_file(), std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(store->entries().empty());
}

}  // namespace
}  // namespace corvane_client::persistence

#include "common/base64.hpp"
#include "models/assembly.hpp"
#include "services/saved_request.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

std::string own_request(std::string name, std::string url, std::string headers, std::string params,
                        std::string body_type = "None", std::string body = "null") {
    return R"({"name":")" + name + R"(","method":"POST","url":)" + json::to_text(url) + R"(,"headers":)" + headers +
           R"(,"params":)" + params + R"(,"body_type":")" + body_type + R"(","body":)" + body + "}";
}

std::string own_with(std::string requests) {
    return R"({"collection":{"name":"Own"},"requests":[)" + requests + "]}";
}

// The request as the command line would send it, secrets restored.
models::HttpRequest sendable(const Database& db, SecretStore& store, std::string_view name) {
    auto collections = list_collections(db);
    EXPECT_TRUE(collections.ok() && !collections->empty());
    auto all = list_collection_requests(db, collections->front().id);
    EXPECT_TRUE(all.ok());
    for (const auto& r : *all) {
        if (r.name != name) continue;
        auto draft = saved_request_to_draft(store, r, models::default_request_config(), MissingSecret::Fail);
        EXPECT_TRUE(draft.ok()) << draft.error().to_string();
        auto sent = models::assemble_http_request(draft->draft, {}, true);
        EXPECT_TRUE(sent.ok()) << sent.error().to_string();
        return *sent;
    }
    ADD_FAILURE() << "no request " << name;
    return {};
}

std::optional<std::string> header_of(const models::HttpRequest& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return std::nullopt;
}

TEST_F(CollectionImport, CredentialRowsAndUrlPasswordsBecomeSecretRows) {
    auto text = own_with(own_request("Keys", "https://alice:p%40ss-4410@api.test/x?api_key=qk-8812&page=2#f",
                                     R"([["X-Api-Key","hk-7731"],["Accept","*/*"],["Authorization","Bearer {{tok}}"]])",
                                     R"([["page","2"],["session_token","st-6650"]])"));
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_TRUE(result->warnings.empty()) << result->warnings.front();

    const auto rows = testing::column_texts(db, "SELECT url || ' ' || headers || params || auth_data FROM collection_requests");
    ASSERT_EQ(rows.size(), 1u);
    for (const char* secret : {"hk-7731", "qk-8812", "st-6650", "p%40ss-4410", "p@ss-4410"})
        EXPECT_EQ(rows[0].find(secret), std::string::npos) << rows[0];
    // The URL keeps its query as written, the credential's place held by
    // a placeholder of the store's entry.
    EXPECT_EQ(rows[0].rfind("https://api.test/x?api_key=__corvane_secret_field_", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find("&page=2#f "), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find(R"("Authorization","Bearer {{tok}}")"), std::string::npos) << rows[0];
    // Three rows and the Basic password: four entries under the request's key.
    EXPECT_EQ(store->entries().size(), 4u);

    auto sent = sendable(db, *store, "Keys");
    EXPECT_EQ(sent.url, "https://api.test/x?api_key=qk-8812&page=2&session_token=st-6650#f");
    EXPECT_EQ(header_of(sent, "X-Api-Key"), "hk-7731");
    EXPECT_EQ(header_of(sent, "Accept"), "*/*");
    // Basic auth from the user information, in place of the header row.
    std::vector<std::string> authorization;
    for (const auto& [n, v] : sent.headers)
        if (n == "Authorization") authorization.push_back(v);
    EXPECT_EQ(authorization, (std::vector<std::string>{"Basic " + base64::encode("alice:p@ss-4410")}));
}

// An own file written by hand carries its secrets in the clear: they go to
// the store as a Postman file's do; a marker an export left is named.
TEST_F(CollectionImport, OwnFileSecretVariablesAndAuthGoToTheStore) {
    const std::string text = R"({"collection":{"name":"Pins","variables":[["pin","pin-5150"],["host","h"]],
        "secret_keys":["pin"]},"requests":[
      {"name":"Own","method":"GET","url":"https://api.test/?p={{pin}}","auth_type":"Bearer",
       "auth_data":"{\"BearerToken\":\"own-tok-6161\"}"},
      {"name":"Exported","method":"GET","url":"https://api.test/e","auth_type":"Basic",
       "auth_data":"{\"Basic\":{\"user\":\"bob\",\"pass\":\"__redacted__\"}}"}]})";
    // Inside the import's undo: a store that refuses the token after the
    // variable leaves no row and no entry.
    store->fail_writes_after(1);
    ASSERT_FALSE(import_collection_json(db, *store, text, std::nullopt).ok());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(store->entries().empty());

    store->fail_writes_after(2);
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{"Exported: credentials not imported, enter them again: auth"}));

    const auto stored = testing::column_texts(
        db, "SELECT variables || secret_keys FROM collections UNION ALL "
            "SELECT coalesce(auth_data, '') || url FROM collection_requests");
    for (const auto& t : stored) {
        EXPECT_EQ(t.find("pin-5150"), std::string::npos) << t;
        EXPECT_EQ(t.find("own-tok-6161"), std::string::npos) << t;
    }
    std::vector<std::string> values;
    for (const auto& [where, value] : store->entries())
        values.push_back(where.second.substr(0, where.second.find(':')) + "=" + value);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"auth=own-tok-6161", "collection=pin-5150"}));

    auto collections = list_collections(db);
    ASSERT_TRUE(collections.ok());
    auto restored = collections->front();
    restore_collection_secret_variables(*store, restored);
    EXPECT_EQ(restored.variables, (models::NamedValues{{"pin", "pin-5150"}, {"host", "h"}}));
    EXPECT_EQ(header_of(sendable(db, *store, "Own"), "Authorization"), "Bearer own-tok-6161");
}

// A proxy's password and the credentials in its URL leave the saved
// configuration for the store, and come back when the request is sent.
TEST_F(CollectionImport, OwnFileProxyCredentialsGoToTheStore) {
    models::RequestConfig config;
    config.proxy = models::ProxyConfig{"http://carol:url-pw-7781@proxy.test:3128", models::ProxyAuth{"bob", "pp-4242"}};
    const std::string text = own_with(R"({"name":"Proxied","method":"GET","url":"https://api.test/p","config_json":)" +
                                      json::to_text(json::to_text(config)) + "}");
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->warnings, (std::vector<std::string>{"Proxied: sends through a proxy; review the settings"}));
    for (const auto& t : testing::column_texts(db, "SELECT config_json FROM collection_requests")) {
        EXPECT_EQ(t.find("pp-4242"), std::string::npos) << t;
        EXPECT_EQ(t.find("url-pw-7781"), std::string::npos) << t;
        EXPECT_NE(t.find("bob"), std::string::npos) << t;
    }
    std::vector<std::string> values;
    for (const auto& [where, value] : store->entries()) values.push_back(value);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"http://carol:url-pw-7781@proxy.test:3128", "pp-4242"}));

    const auto sent = sendable(db, *store, "Proxied");
    ASSERT_TRUE(sent.config.proxy && sent.config.proxy->auth);
    EXPECT_EQ(sent.config.proxy->url, "http://carol:url-pw-7781@proxy.test:3128");
    EXPECT_EQ(sent.config.proxy->auth->password, "pp-4242");

    // A store that refuses the password leaves no row and no entry.
    store->fail_writes_after(0);
    EXPECT_FALSE(import_collection_json(db, *store, text, std::string("Again")).ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collections WHERE name = 'Again'"), 0);
}

TEST_F(CollectionImport, BodiesKeepTheirLayoutAndEachRequestNamesWhatToEnterAgain) {
    const std::string json_body = "{\n  \"user\": \"bob\",\n  \"password\" : \"pw-1234\",\n  \"n\": 1.50,\n"
                                  "  \"nested\": [ {\"client_secret\":\"cs-1\"} ]\n}";
    auto text = own_with(
        own_request("Login", "https://api.test/login", R"([["Cookie","__redacted__"],["X-Trace","t"]])", "[]", "Json",
                    json::to_text(json_body)) +
        "," + own_request("Form", "https://api.test/form", R"([["X-Api-Key","hk-55501"]])", "[]", "FormUrlencoded",
                          R"("client_secret=cs-999&x=1")") +
        "," + own_request("Text", "https://api.test/text?token=__redacted__", "[]", "[]", "Text",
                          R"("key is hk-55501 here")") +
        "," + own_request("Parts", "https://api.test/parts", "[]", "[]", "Multipart",
                          json::to_text(std::string(R"([{"name":"client_secret","value":{"Text":"mp-31"}},)"
                                                    R"({"name":"n","value":{"Text":"1"}}])"))) +
        "," + own_request("Nested", "{{base}}/n?next=https://u:p@other.test/", "[]", "[]") + "," +
        own_request("Clean", "https://api.test/clean", "[]", "[]"));
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{
                  "Login: credentials not imported, enter them again: header Cookie, body field password, "
                  "body field client_secret",
                  "Form: credentials not imported, enter them again: body field client_secret",
                  "Text: credentials not imported, enter them again: query parameter token, body",
                  "Parts: credentials not imported, enter them again: body field client_secret",
                  "Nested: credentials not imported, enter them again: URL"}));
    const auto bodies = testing::column_texts(db, "SELECT coalesce(body, '') FROM collection_requests ORDER BY id");
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_EQ(bodies[0], "{\n  \"user\": \"bob\",\n  \"password\" : \"__redacted__\",\n  \"n\": 1.50,\n"
                         "  \"nested\": [ {\"client_secret\":\"__redacted__\"} ]\n}");
    EXPECT_EQ(bodies[1], "client_secret=__redacted__&x=1");
    EXPECT_EQ(bodies[2], "key is __redacted__ here");
    // Only the authority's user information becomes the request's auth; one
    // inside the query is redacted where it stands.
    EXPECT_EQ(testing::column_texts(db, "SELECT url || ' ' || auth_type FROM collection_requests WHERE name = 'Nested'"),
              (std::vector<std::string>{"{{base}}/n?next=https://__redacted__@other.test/ none"}));
    // The header secret itself was kept; the rest of the file is scrubbed of it.
    EXPECT_EQ(header_of(sendable(db, *store, "Form"), "X-Api-Key"), "hk-55501");
}

// A Postman query list that holds a credential: the credential goes to the
// store, the other values go out as the file writes them, and a name
// written without "=" stays without one.
TEST_F(CollectionImport, PostmanQueryWithACredentialKeepsTheRestAsWritten) {
    auto result = import_collection_json(db, *store, R"({"info":{"name":"Q"},"item":[{"name":"Q","request":{"url":{
      "raw":"https://a.test/q","query":[{"key":"access_token","value":"at-5151"},{"key":"flag","value":null},
      {"key":"f","value":"hls%2Caes"}]}}}]})", std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(store->entries().size(), 1u);
    const auto stored = testing::column_texts(db, "SELECT url || ' ' || params FROM collection_requests");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].find("at-5151"), std::string::npos) << stored[0];
    // In the order of the file's query list, as the URL is written.
    EXPECT_EQ(sendable(db, *store, "Q").url, "https://a.test/q?access_token=at-5151&flag&f=hls%2Caes");
}

// A browser writes the query-string entries of a HAR as they stand in the
// URL; the imported request sends exactly the recorded URL.
TEST_F(CollectionImport, HarEntrySendsItsRecordedUrl) {
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "ok");
    });
    const std::string target = "/x?a=1%202&p=%7B%22s%22%7D&b&q=a+b&utmfl=26.0%20r0&e=";
    const std::string har = R"({"log":{"version":"1.2","creator":{"name":"Browser","version":"1"},"entries":[
      {"startedDateTime":"2024-01-01T00:00:00.000Z","time":1,"timings":{"send":0,"wait":1,"receive":0},
       "request":{"method":"GET","url":")" + server.url(target) + R"(","httpVersion":"HTTP/1.1","cookies":[],
         "headers":[{"name":"Accept","value":"*/*"}],
         "queryString":[{"name":"a","value":"1%202"},{"name":"p","value":"%7B%22s%22%7D"},{"name":"b","value":""},
                        {"name":"q","value":"a+b"},{"name":"utmfl","value":"26.0%20r0"},{"name":"e","value":""}]},
       "response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","cookies":[],"headers":[],
         "content":{"size":0,"mimeType":"text/plain"},"redirectURL":""}}]}})";
    auto imported = import_::import_har_collection(har);
    ASSERT_TRUE(imported) << imported.error().to_string();
    auto stored = import_collection_records(db, *store, import_::har_collection_file(std::move(*imported)), {});
    ASSERT_TRUE(stored.ok()) << stored.error().to_string();

    const models::HttpRequest request = sendable(db, *store, "GET /x");
    auto client = http_client::build_http_client(request.config);
    ASSERT_TRUE(client);
    auto sent = corvane_test::run_sync(http_client::send_request(request, *client, 1 << 20));
    ASSERT_TRUE(sent) << sent.error().to_string();
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().back().target, target);
}

// The scrub of the collection takes a short secret out only where it
// stands whole (a value, or a piece between delimiters), never from inside
// a word of a name or of another value; a secret of 8 bytes or more goes
// wherever it stands. The warning names each request and field it changed.
TEST_F(CollectionImport, ShortSecretsAreScrubbedOnlyWhereTheyStandWhole) {
    const std::string text =
        R"({"collection":{"name":"Auth rows","description":"rows of row"},"requests":[)" +
        own_request("Keys", "https://a.test/k", R"([["X-Api-Key","row"],["Authorization","Bearer long-token-77"]])", "[]") +
        "," +
        own_request("Other rows", "https://a.test/rows/row?utmcc=__utma%3Drow1.row&x=row&t=pre-long-token-77-post",
                    R"([["X-Note","arrow rows, row"],["X-Quoted","'row'"]])", "[]", "Json",
                    json::to_text(std::string(R"({"a":"row","b":"rows"})"))) +
        "]}";
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->collection_name, "Auth rows");
    EXPECT_EQ(result->warnings, std::vector<std::string>{
                                    "Other rows: credentials not imported, enter them again: header X-Note, header "
                                    "X-Quoted, URL, body field a"});
    EXPECT_EQ(testing::column_texts(db, "SELECT name || '|' || description FROM collections"),
              std::vector<std::string>{"Auth rows|rows of __redacted__"});
    const auto other = testing::column_texts(
        db, "SELECT name || '|' || url || '|' || headers || '|' || body FROM collection_requests WHERE name = 'Other rows'");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0],
              "Other rows|https://a.test/rows/__redacted__?utmcc=__utma%3Drow1.row&x=__redacted__&t=pre-__redacted__-post|"
              R"([["X-Note","arrow rows, __redacted__"],["X-Quoted","'__redacted__'"]]|{"a":"__redacted__","b":"rows"})");
}

// An imported request sends its URL as written: a credential of the query
// comes back from the store in the spelling it was taken from, in its
// place, empty pieces kept.
TEST_F(CollectionImport, QueryCredentialGoesBackInTheSpellingItWasTakenFrom) {
    const std::string url = "https://a.test/q?token=100483?&&x=1&api_key=a%2Bb+c&flag#f";
    auto result = import_collection_json(db, *store, own_with(own_request("Q", url, "[]", "[]")), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(store->entries().size(), 2u);
    const auto stored = testing::column_texts(db, "SELECT url || ' ' || params FROM collection_requests");
    ASSERT_EQ(stored.size(), 1u);
    for (const char* secret : {"100483", "a%2Bb", "a+b"}) EXPECT_EQ(stored[0].find(secret), std::string::npos) << stored[0];
    EXPECT_EQ(sendable(db, *store, "Q").url, url);

    // A value an export took out leaves the URL for a row that stops the
    // send until it is entered again.
    auto marked = import_collection_json(
        db, *store, own_with(own_request("M", "https://a.test/m?a=1&token=__redacted__&&b=2", "[]", "[]")), "M");
    ASSERT_TRUE(marked.ok()) << marked.error().to_string();
    EXPECT_EQ(marked->warnings,
              std::vector<std::string>{"M: credentials not imported, enter them again: query parameter token"});
    EXPECT_EQ(testing::column_texts(db, "SELECT url || ' ' || params FROM collection_requests WHERE name = 'M'"),
              std::vector<std::string>{R"(https://a.test/m?a=1&&b=2 [["token","__redacted__"]])"});
}

// Every store write of an import may fail; whichever does, nothing stays.
TEST_F(CollectionImport, StoreFailureAtAnyWriteLeavesNoRowAndNoEntry) {
    const std::string text = R"({"info":{"name":"Fail"},"variable":[{"key":"api_token","value":"var-1111"}],
      "item":[
        {"name":"A","request":{"url":"https://a.test/a","header":[{"key":"X-Api-Key","value":"hk-2222"}],
          "auth":{"type":"bearer","bearer":[{"key":"token","value":"tok-3333"}]}}},
        {"name":"B","request":{"url":{"raw":"https://a.test/b?access_token=at-4444","query":[{"key":"access_token","value":"at-4444"}]}}}]})";
    for (std::size_t allowed = 0; allowed < 4; ++allowed) {
        store->fail_writes_after(allowed);
        auto result = import_collection_json(db, *store, text, std::nullopt);
        ASSERT_FALSE(result.ok()) << allowed;
        EXPECT_EQ(rows(), 0) << allowed;
        EXPECT_TRUE(store->entries().empty()) << allowed;
    }
    store->fail_writes_after(4);
    auto result = import_collection_json(db, *store, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(store->entries().size(), 4u);
    EXPECT_EQ(sendable(db, *store, "B").url, "https://a.test/b?access_token=at-4444");
    EXPECT_EQ(header_of(sendable(db, *store, "A"), "Authorization"), "Bearer tok-3333");
}

}  // namespace
}  // namespace corvane_client::persistence

#include <chrono>

#include "services/collection_runner.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

// A Postman file of `count` requests, each with its own bearer token.
std::string tokens_file(int count) {
    std::string items;
    for (int i = 0; i < count; ++i) {
        if (i) items += ",";
        items += R"({"name":"R)" + std::to_string(i) + R"(","request":{"url":"https://a.test/r)" + std::to_string(i) +
                 R"(","auth":{"type":"bearer","bearer":[{"key":"token","value":"tok-)" + std::to_string(100000 + i) +
                 R"("}]}}})";
    }
    return R"({"info":{"name":"Tokens"},"item":[)" + items + "]}";
}

// A store that, when a batch of new entries comes, sees whether another
// connection can write to the database meanwhile.
class WatchingStore final : public SecretStore {
public:
    WatchingStore(SecretStore& inner, std::filesystem::path database) : inner_(inner), database_(std::move(database)) {}
    Result<void, std::string> open_entry(std::string_view service, std::string_view account) override {
        return inner_.open_entry(service, account);
    }
    Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
        return inner_.read(service, account);
    }
    Result<void, std::string> write(std::string_view service, std::string_view account, std::string_view secret) override {
        check_database();
        return inner_.write(service, account, secret);
    }
    Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
        return inner_.remove(service, account);
    }
    Result<void, SecretBatchFailure> write_new(std::string_view service,
                                               std::span<const SecretEntryWrite> entries) override {
        check_database();
        return inner_.write_new(service, entries);
    }
    std::vector<std::string> failures;

private:
    void check_database() {
        auto other = open_database(database_, std::chrono::milliseconds(0));
        if (!other) return failures.push_back(other.error().to_string());
        if (auto w = other->execute("INSERT INTO app_settings (key, value) VALUES ('probe', '1')"); !w)
            failures.push_back(w.error().to_string());
        else (void)other->execute("DELETE FROM app_settings WHERE key = 'probe'");
    }
    SecretStore& inner_;
    std::filesystem::path database_;
};

TEST_F(CollectionImport, TheStoreIsWrittenInOneBatchOutsideTheDatabaseWriteLock) {
    testing::TempDir dir;
    auto file_db = open_database(dir.path() / "corvane.db");
    ASSERT_TRUE(file_db) << file_db.error().to_string();
    ASSERT_TRUE(init_schema(*file_db));
    WatchingStore watching(*store, dir.path() / "corvane.db");

    auto result = import_collection_json(*file_db, watching, tokens_file(300), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_TRUE(watching.failures.empty()) << watching.failures.front();
    // In batches, so that an import stopped midway has little to take back.
    EXPECT_EQ(store->batch_writes(), (300 + kJournalBatch - 1) / kJournalBatch);
    EXPECT_EQ(store->writes(), 0u);
    EXPECT_EQ(store->entries().size(), 300u);

    // Every request sends its own token, asked for together with the others.
    auto collections = list_collections(*file_db);
    ASSERT_TRUE(collections.ok() && collections->size() == 1);
    auto saved = list_collection_requests(*file_db, collections->front().id);
    ASSERT_TRUE(saved.ok());
    auto prepared = prepare_run_requests(*store, *saved, models::default_request_config());
    ASSERT_EQ(prepared.size(), 300u);
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        ASSERT_TRUE(prepared[i].ok()) << prepared[i].error();
        const auto* bearer = prepared[i]->draft.auth.get<models::Auth::BearerToken>();
        ASSERT_NE(bearer, nullptr);
        const auto& name = (*saved)[i].name;
        EXPECT_EQ(bearer->token, "tok-" + std::to_string(100000 + std::stoi(name.substr(1)))) << name;
    }
    EXPECT_EQ(store->bulk_reads(), 1u);
    EXPECT_EQ(store->reads(), 0u);
}

TEST_F(CollectionImport, AStoreFailureInTheMiddleOfALargeImportLeavesNeitherRowsNorEntries) {
    store->fail_writes_after(500);
    auto result = import_collection_json(db, *store, tokens_file(1000), std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string().rfind("IO error: Failed to store secret in keyring 'auth:req_", 0), 0u)
        << result.error().to_string();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(store->entries().empty());
}

// A store that asks the import to stop after a number of batches written,
// and whose deletes may fail (a store gone away meanwhile).
class StoppingStore final : public SecretStore {
public:
    explicit StoppingStore(SecretStore& inner) : inner_(inner) {}
    Result<void, std::string> open_entry(std::string_view service, std::string_view account) override {
        return inner_.open_entry(service, account);
    }
    Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
        return inner_.read(service, account);
    }
    Result<void, std::string> write(std::string_view service, std::string_view account, std::string_view secret) override {
        return inner_.write(service, account, secret);
    }
    Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
        return inner_.remove(service, account);
    }
    Result<void, SecretBatchFailure> write_new(std::string_view service,
                                               std::span<const SecretEntryWrite> entries) override {
        auto written = inner_.write_new(service, entries);
        if (++batches == stop_after && stopper) stopper->stop_and_wait(std::chrono::milliseconds(0));
        if (batches == fail_after) return unexpected(SecretBatchFailure{0, "the store went away"});
        return written;
    }
    Result<void, std::string> remove_all(std::string_view service, std::span<const std::string> accounts) override {
        if (removes_fail) return unexpected(std::string("the store went away"));
        return inner_.remove_all(service, accounts);
    }

    ImportStopper* stopper = nullptr;
    std::size_t batches = 0;
    std::size_t stop_after = 0;
    std::size_t fail_after = 0;
    bool removes_fail = false;

private:
    SecretStore& inner_;
};

class CredentialJournal : public testing::MemoryStoreTest {
protected:
    std::int64_t rows() const {
        return scalar(db, "SELECT (SELECT count(*) FROM collections) + (SELECT count(*) FROM collection_requests)");
    }
    std::int64_t journaled() const { return scalar(db, "SELECT count(*) FROM credential_journal"); }
    std::int64_t works() const { return scalar(db, "SELECT count(*) FROM credential_work"); }
    Database db = testing::memory_db_with_schema();
};

// Stopped before its entries, amid them, after the last one and before the
// rows, or not at all: the whole collection with every credential, or
// nothing anywhere.
TEST_F(CredentialJournal, AnImportStoppedAnywhereIsWholeOrAbsent) {
    constexpr int kCount = 300;
    const std::size_t batches = (kCount + kJournalBatch - 1) / kJournalBatch;
    struct Case {
        const char* name;
        bool stop_first;
        std::size_t stop_after_batch;  // 0: not amid the entries
        bool whole;
    };
    const Case cases[] = {
        {"before its entries", true, 0, false},
        {"amid its entries", false, 2, false},
        {"between its entries and its rows", false, batches, false},
        {"not stopped", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<corvane_test::InMemorySecretStore>();
        db = testing::memory_db_with_schema();
        StoppingStore stopping(*store);
        ImportStopper stopper;
        stopping.stopper = &stopper;
        stopping.stop_after = c.stop_after_batch;
        if (c.stop_first) {
            EXPECT_TRUE(stopper.stop_and_wait(std::chrono::milliseconds(0)));
        }
        ImportCommitWatch watch;
        watch.stopper = &stopper;
        auto imported = import_collection_text(db, stopping, tokens_file(kCount), std::nullopt, watch);
        EXPECT_EQ(imported.ok(), c.whole);
        EXPECT_EQ(rows(), c.whole ? kCount + 1 : 0);
        EXPECT_EQ(store->entries().size(), c.whole ? static_cast<std::size_t>(kCount) : 0u);
        EXPECT_EQ(works(), 0);
        EXPECT_EQ(journaled(), 0);
        EXPECT_EQ(stopping.batches, c.stop_first ? 0u : c.stop_after_batch ? c.stop_after_batch : batches);
        // A stop asked for once the import is done waits for nothing.
        EXPECT_TRUE(stopper.stop_and_wait(std::chrono::milliseconds(0)));
    }
}

// A store that gives out halfway and cannot delete either: the entries
// written stay in the journal, left alone while their program runs, and
// go once the next program finds it ended.
TEST_F(CredentialJournal, EntriesAFailedImportCouldNotRemoveGoAtTheNextStart) {
    StoppingStore failing(*store);
    failing.fail_after = 3;
    failing.removes_fail = true;
    auto imported = import_collection_text(db, failing, tokens_file(300), std::nullopt);
    ASSERT_FALSE(imported.ok());
    const std::string error = imported.error().to_string();
    EXPECT_EQ(error.rfind("IO error: Failed to store secret in keyring 'auth:req_", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with("': the store went away")) << error;
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(store->entries().size(), 3 * kJournalBatch);
    EXPECT_EQ(works(), 1);
    EXPECT_EQ(journaled(), 300);

    // Still this program's work: nothing is touched.
    auto own = finish_left_over_credential_work(db, *store);
    EXPECT_EQ(own.finished, 0u);
    EXPECT_EQ(store->entries().size(), 3 * kJournalBatch);

    // The program has ended; the store is back.
    ASSERT_TRUE(db.execute("UPDATE credential_work SET owner = ?1", "another-boot:1:1").ok());
    auto unreachable = finish_left_over_credential_work(db, failing);
    EXPECT_EQ(unreachable.finished, 0u);
    EXPECT_TRUE(unreachable.failure.has_value());
    EXPECT_EQ(journaled(), 300);
    auto next = finish_left_over_credential_work(db, *store);
    EXPECT_EQ(next.finished, 1u);
    EXPECT_FALSE(next.failure.has_value());
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(works(), 0);
    EXPECT_EQ(journaled(), 0);

    // Nothing left: the store is not asked.
    auto nothing = finish_left_over_credential_work(db, failing);
    EXPECT_EQ(nothing.finished, 0u);
    EXPECT_FALSE(nothing.failure.has_value());
}

TEST(CredentialWorkOwner, NamesThisProcessAndNoOther) {
    const std::string& me = credential_work_owner();
    EXPECT_TRUE(credential_work_owner_running(me)) << me;
    const std::string pid = ":" + std::to_string(::getpid()) + ":";
    ASSERT_NE(me.find(pid), std::string::npos) << me;
    const std::string boot = me.substr(0, me.find(pid));
    for (const std::string& other : {boot + pid + "1", std::string("another-boot") + pid + me.substr(me.rfind(':') + 1),
                                     boot + ":999999999:1", std::string(""), std::string("garbage")})
        EXPECT_FALSE(credential_work_owner_running(other)) << other;
}

}  // namespace
}  // namespace corvane_client::persistence
