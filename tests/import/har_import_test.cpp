/*
 * Feeds HAR text to import_har_collection and checks the folders, requests, warnings and errors
 * that come back. Documents are built from the inside out: request_json makes the request object,
 * entry_for wraps it with a stock response, and document puts the entries into an archive. The
 * larger archive comes from a fixture file instead. The body cases go one step further, through
 * har_collection_file, because body types and the final headers are checked on its records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "import/har_collection.hpp"
#include "import/har_documents.hpp"
#include "models/request.hpp"

namespace corvane_client::import_ {
namespace {

using test_har::document;

// The tail lands just before the closing brace, after the queryString member, so a non-empty tail
// must start with its own comma. Method and URL are not escaped; a quote or backslash in them
// would break the JSON.
std::string request_json(std::string_view method, std::string_view url, std::string_view tail = "") {
    return fmt::format(R"({{"method":"{}","url":"{}","httpVersion":"HTTP/1.1","cookies":[],"headers":[],"queryString":[]{}}})",
                       method, url, tail);
}

std::string entry_for(std::string_view method, std::string_view url, std::string_view tail = "") {
    return test_har::entry(request_json(method, url, tail), test_har::kResponse);
}

// Gives a pointer into the collection's own folder list, or null if no folder has that name. It is
// usable only while the collection lives and its folders stay unchanged, hence the null checks
// with ASSERT before the pointer is followed.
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
    // The URL keeps its capitals and its port, while the folder was found under the lower-case
    // host without the port. Grouping therefore must not rewrite the request's URL.
    EXPECT_EQ(post.url, "https://API.Shop.example:443/v2/cart/items?session=abc&debug");
    // pseudo-headers and Content-Length stay behind; the rest keeps its order
    const NameValueList headers = {{"content-type", "application/json"}, {"cookie", "sid=s3cr3t; theme=dark"}};
    EXPECT_EQ(post.headers, headers);
    // A query name without "=" still becomes a row, with an empty value.
    const NameValueList query = {{"session", "abc"}, {"debug", ""}};
    EXPECT_EQ(post.query_params, query);
    EXPECT_EQ(post.body, "{\"sku\":\"A-17\",\"qty\":2}");
    // the failed entry (status 0) is imported like any other, method as written
    EXPECT_EQ(api->requests[1].name, "get /v2/offline");
    EXPECT_EQ(api->requests[1].method, "get");

    const auto* cdn = folder(*r, "cdn.shop.example");
    ASSERT_NE(cdn, nullptr);
    ASSERT_EQ(cdn->requests.size(), 1u);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so a
    // comma inside the list could otherwise split the macro's arguments.
    EXPECT_EQ(cdn->requests[0].headers, (NameValueList{{"accept", "image/avif,image/webp,*/*"}}));
    // No body at all, which is distinct from a body that is an empty string.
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
    // An empty creator name selects the fallback title instead of "HAR - " with nothing after it.
    // The empty version has no such fallback, so the description ends in a bare "v".
    EXPECT_EQ(r->name, "Imported HAR Collection");
    EXPECT_EQ(r->description, "Imported from HAR v");
    ASSERT_EQ(r->folders.size(), 3u);
    EXPECT_EQ(r->folders[0].name, "127.0.0.1");
    // Folders stand in order of first appearance and requests in entry order, so the PATCH entry,
    // last in the document, is index 2 of the first folder.
    ASSERT_EQ(r->folders[0].requests.size(), 3u);
    EXPECT_EQ(r->folders[0].requests[0].name, "GET /users");
    EXPECT_EQ(r->folders[0].requests[0].url, "http://127.0.0.1:8080/users?page=2");
    EXPECT_EQ(r->folders[0].requests[1].name, "POST /users");
    // Post data with "text" set to an empty string yields an empty body, not a missing one.
    EXPECT_EQ(r->folders[0].requests[2].body, "");
    EXPECT_EQ(r->folders[1].name, "example.test");
    // The name is made from the normalised path: "/a/../b/c d" drops the "a/.." step to give "/b/c
    // d", then the space becomes %20. The URL checked next stays exactly as the entry wrote it.
    EXPECT_EQ(r->folders[1].requests[0].name, "GET /b/c%20d");
    EXPECT_EQ(r->folders[1].requests[0].url, "http://EXAMPLE.test/a/../b/c d");
    EXPECT_EQ(r->folders[2].name, "[::1]");
    ASSERT_EQ(r->requests.size(), 1u);
    EXPECT_EQ(r->requests[0].name, "GET /api/items");
    EXPECT_EQ(r->requests[0].url, "/api/items");
}

// Post data without "text" (as our own export writes a multipart body)
// keeps its "params"; without a Content-Type header the post data's media
// type says what the body is. A browser entry's text and header stay.
TEST(HarImport, BodiesFromParamsAndMediaType) {
    using models::BodyType;
    // One row per way of finding a body's type. The headers member is a JSON array spliced into
    // the request, and headers_after is what must remain of it, including a Content-Type that the
    // import adds or removes.
    struct Case {
        const char* what;
        const char* post_data;
        const char* headers;
        BodyType type;
        std::optional<std::string> body;
        NameValueList headers_after;
    };
    const std::string multipart_json = models::multipart_fields_to_json(
        {{"t", models::MultipartValue::Text{"x y"}}, {"f", models::MultipartValue::File{"a.png", "a.png"}}});
    // Only the last path component survives: "../../etc/passwd" is reduced to "passwd". The name
    // ".." leaves nothing usable, so field g keeps its place with an empty File.
    const std::string outside_json = models::multipart_fields_to_json(
        {{"f", models::MultipartValue::File{"passwd", "passwd"}}, {"g", models::MultipartValue::File{}}});
    // Types that the body type already expresses leave no Content-Type row. The multipart row even
    // drops the given header, whose boundary x1 belonged to the old body, and keeps X. Plain text
    // and CSV get a Content-Type row, since the Text type alone would lose it. For form params, "a
    // b" with "1&2" becomes a%20b=1%262, and c without a value becomes "c=".
    const Case cases[] = {
        {"multipart params", R"({"mimeType":"multipart/form-data","params":[{"name":"t","value":"x y"},{"name":"f","fileName":"a.png"}]})",
         "[]", BodyType::Multipart, multipart_json, {}},
        {"a file name names a file of the working folder only",
         R"({"mimeType":"multipart/form-data","params":[{"name":"f","fileName":"../../etc/passwd"},{"name":"g","fileName":".."}]})",
         R"([{"name":"Content-Type","value":"multipart/form-data; boundary=x1"},{"name":"X","value":"1"}])",
         BodyType::Multipart, outside_json, {{"X", "1"}}},
        {"form params", R"({"mimeType":"application/x-www-form-urlencoded","params":[{"name":"a b","value":"1&2"},{"name":"c"}]})",
         "[]", BodyType::FormUrlencoded, "a%20b=1%262&c=", {}},
        {"form text typed by its media type", R"({"mimeType":"application/x-www-form-urlencoded","text":"a=1"})", "[]",
         BodyType::FormUrlencoded, "a=1", {}},
        {"json text", R"({"mimeType":"application/json","text":"{\"a\":1}"})", "[]", BodyType::Json, "{\"a\":1}", {}},
        {"a JSON text declared as plain text keeps its type", R"({"mimeType":"text/plain","text":"[1]"})", "[]",
         BodyType::Text, "[1]", {{"Content-Type", "text/plain"}}},
        {"a media type no kind stands for", R"({"mimeType":"text/csv","text":"a,b"})", "[]", BodyType::Text, "a,b",
         {{"Content-Type", "text/csv"}}},
        {"the header decides over the media type", R"({"mimeType":"application/json","text":"a=1"})",
         R"([{"name":"content-type","value":"application/x-www-form-urlencoded"}])", BodyType::Text, "a=1",
         {{"content-type", "application/x-www-form-urlencoded"}}},
        {"params of a text body are not used", R"({"mimeType":"application/x-www-form-urlencoded","text":"a=%2B","params":[{"name":"a","value":"+"}]})",
         "[]", BodyType::FormUrlencoded, "a=%2B", {}},
        {"params that do not read are left out", R"({"mimeType":"multipart/form-data","params":[{"value":"x"}]})", "[]",
         BodyType::None, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::string request = request_json("POST", "http://127.0.0.1/p", std::string(R"(,"postData":)") + c.post_data);
        // The 12 is the length of "headers":[] with its quotes. The search takes the first match,
        // which is the template's own member because the post data is appended after it. If the
        // template's spelling changed, find would return npos and replace would throw.
        request.replace(request.find(R"("headers":[])"), 12, std::string(R"("headers":)") + c.headers);
        auto har = import_har_collection(document(test_har::entry(request, test_har::kResponse)));
        ASSERT_TRUE(har) << c.what << ": " << har.error().to_string();
        // The import puts this request into a host folder, yet the file form lists it directly in
        // its requests, so a single entry must give a size of 1.
        const auto file = har_collection_file(*har);
        ASSERT_EQ(file.requests.size(), 1u) << c.what;
        const auto& r = file.requests[0];
        EXPECT_EQ(r.body_type, c.type) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        EXPECT_EQ(r.headers, c.headers_after) << c.what;
    }

    // Each file read from the working folder is named for the user.
    auto har = import_har_collection(document(entry_for(
        "POST", "http://127.0.0.1/up",
        R"(,"postData":{"mimeType":"multipart/form-data","params":[{"name":"f","fileName":"C:\\tmp\\a.png"}]})")));
    ASSERT_TRUE(har);
    // After JSON unescaping the file name is C:\tmp\a.png, and only a.png is left, so a backslash
    // separates path components just as a slash does. The warning starts with the request's name,
    // "POST /up".
    EXPECT_EQ(har->warnings,
              std::vector<std::string>{"POST /up: multipart field f sends the file a.png from the working folder"});
}

// An empty entries array is a valid archive and gives an empty collection, whereas an absent
// entries member is a parse error.
TEST(HarImport, EmptyArchiveAndUnreadableArchive) {
    auto empty = import_har_collection(document("", "X"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "HAR - X");
    EXPECT_TRUE(empty->folders.empty());
    EXPECT_TRUE(empty->requests.empty());

    auto bad = import_har_collection(R"({"log": {"version": "1.2", "creator": {"name": "a", "version": "b"}}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), AppError::Kind::Parse);
    // The import puts "Invalid HAR JSON: " before the reader's message and position. A missing
    // member is only known once its object closes, and column 68 is the brace that closes "log".
    EXPECT_EQ(bad.error().cause(), "Invalid HAR JSON: missing field `entries` at line 1 column 68");
}

}  // namespace
}  // namespace corvane_client::import_
