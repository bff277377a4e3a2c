#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "import/har_collection.hpp"
#include "import/har_documents.hpp"

namespace corvane_client::import_ {
namespace {

using test_har::document;

std::string request_json(std::string_view method, std::string_view url, std::string_view tail = "") {
    return fmt::format(R"({{"method":"{}","url":"{}","httpVersion":"HTTP/1.1","cookies":[],"headers":[],"queryString":[]{}}})",
                       method, url, tail);
}

std::string entry_for(std::string_view method, std::string_view url, std::string_view tail = "") {
    return test_har::entry(request_json(method, url, tail), test_har::kResponse);
}

const ImportedFolder* folder(const ImportedCollection& c, std::string_view name) {
    auto it = std::find_if(c.folders.begin(), c.folders.end(), [&](const auto& f) { return f.name == name; });
    return it == c.folders.end() ? nullptr : &*it;
}

TEST(HarImport, BrowserArchiveGivesOneFolderPerHost) {
    auto r = import_har_collection(test_har::fixture("browser.har"));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->name, "HAR - WebInspector");
    EXPECT_EQ(r->description, "Imported from HAR v1.2");
    EXPECT_TRUE(r->requests.empty());
    ASSERT_EQ(r->folders.size(), 3u);

    const auto* api = folder(*r, "api.shop.example");
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->requests.size(), 2u);
    const auto& post = api->requests[0];
    EXPECT_EQ(post.name, "POST /v2/cart/items");
    EXPECT_EQ(post.url, "https://API.Shop.example:443/v2/cart/items?session=abc&debug");
    // pseudo-headers and Content-Length stay behind; the rest keeps its order
    const NameValueList headers = {{"content-type", "application/json"}, {"cookie", "sid=s3cr3t; theme=dark"}};
    EXPECT_EQ(post.headers, headers);
    const NameValueList query = {{"session", "abc"}, {"debug", ""}};
    EXPECT_EQ(post.query_params, query);
    EXPECT_EQ(post.body, "{\"sku\":\"A-17\",\"qty\":2}");
    // the failed entry (status 0) is imported like any other, method as written
    EXPECT_EQ(api->requests[1].name, "get /v2/offline");
    EXPECT_EQ(api->requests[1].method, "get");

    const auto* cdn = folder(*r, "cdn.shop.example");
    ASSERT_NE(cdn, nullptr);
    ASSERT_EQ(cdn->requests.size(), 1u);
    EXPECT_EQ(cdn->requests[0].headers, (NameValueList{{"accept", "image/avif,image/webp,*/*"}}));
    EXPECT_FALSE(cdn->requests[0].body);

    // ports are not part of the folder name; a URL without path names "/"
    const auto* local = folder(*r, "localhost");
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->requests.size(), 2u);
    EXPECT_EQ(local->requests[0].body, "a=1&b=caf%C3%A9");
    EXPECT_EQ(local->requests[1].name, "OPTIONS /");
}

TEST(HarImport, HostsPathsAndNames) {
    const std::string entries = entry_for("GET", "http://127.0.0.1:8080/users?page=2") + "," +
                                entry_for("POST", "http://127.0.0.1:8080/users") + "," +
                                entry_for("GET", "/api/items") + "," +
                                entry_for("GET", "http://EXAMPLE.test/a/../b/c d") + "," +
                                entry_for("GET", "http://[::1]:3000/x") + "," +
                                entry_for("PATCH", "http://127.0.0.1/z", R"(,"postData":{"mimeType":"x","text":""})");
    auto r = import_har_collection(document(entries, "", ""));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->name, "Imported HAR Collection");
    EXPECT_EQ(r->description, "Imported from HAR v");
    ASSERT_EQ(r->folders.size(), 3u);
    EXPECT_EQ(r->folders[0].name, "127.0.0.1");
    ASSERT_EQ(r->folders[0].requests.size(), 3u);
    EXPECT_EQ(r->folders[0].requests[0].name, "GET /users");
    EXPECT_EQ(r->folders[0].requests[0].url, "http://127.0.0.1:8080/users?page=2");
    EXPECT_EQ(r->folders[0].requests[1].name, "POST /users");
    EXPECT_EQ(r->folders[0].requests[2].body, "");
    EXPECT_EQ(r->folders[1].name, "example.test");
    EXPECT_EQ(r->folders[1].requests[0].name, "GET /b/c%20d");
    EXPECT_EQ(r->folders[1].requests[0].url, "http://EXAMPLE.test/a/../b/c d");
    EXPECT_EQ(r->folders[2].name, "[::1]");
    ASSERT_EQ(r->requests.size(), 1u);
    EXPECT_EQ(r->requests[0].name, "GET /api/items");
    EXPECT_EQ(r->requests[0].url, "/api/items");
}

TEST(HarImport, EmptyArchiveAndUnreadableArchive) {
    auto empty = import_har_collection(document("", "X"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "HAR - X");
    EXPECT_TRUE(empty->folders.empty());
    EXPECT_TRUE(empty->requests.empty());

    auto bad = import_har_collection(R"({"log": {"version": "1.2", "creator": {"name": "a", "version": "b"}}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), AppError::Kind::Parse);
    EXPECT_EQ(bad.error().cause(), "Invalid HAR JSON: missing field `entries` at line 1 column 68");
}

}  // namespace
}  // namespace corvane_client::import_
