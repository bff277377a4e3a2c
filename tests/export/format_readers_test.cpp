// Our exports handed to the readers of their formats, run as black boxes:
// the Postman collection reader library, har-validator and swagger-parser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/har.hpp"
#include "export/openapi.hpp"
#include "export/postman_collection.hpp"
#include "support/format_readers.hpp"
#include "support/test_server.hpp"

namespace corvane_client::export_ {
namespace {

using models::BodyType;
using nlohmann::json;

// Builds a request with only the members these tests vary; body, parameters and headers are set by
// the caller afterwards. Without a folder the request sits at the top of the collection.
models::CollectionRequest saved(std::string name, std::string method, std::string url,
                                std::optional<std::int32_t> folder = std::nullopt) {
    models::CollectionRequest q;
    q.name = std::move(name);
    q.method = std::move(method);
    q.url = std::move(url);
    q.folder_id = folder;
    return q;
}

// The id is what a request's folder_id and a child's parent_folder_id refer to, so it must be
// unique within one collection. Without a parent the folder is at the top level.
models::CollectionFolder folder(std::int32_t id, std::string name, std::optional<std::int32_t> parent = std::nullopt) {
    models::CollectionFolder f;
    f.id = id;
    f.name = std::move(name);
    f.parent_folder_id = parent;
    return f;
}

// One text and one file field in the JSON form in which a saved request stores a multipart body.
// Nothing here creates /tmp/r.pdf, so the exports are expected to work from the path and name
// alone.
std::string multipart_body() {
    return models::multipart_fields_to_json({{"title", models::MultipartValue::Text{"Report"}},
                                             {"file", models::MultipartValue::File{"/tmp/r.pdf", "r.pdf"}}});
}

// The reader loads every request with its URL, also from its own toJSON();
// folders without requests of their own are not taken for requests.
TEST(FormatReaders, PostmanReaderKeepsEveryRequestsUrl) {
    import_::CollectionFile file;
    file.collection.name = "Shapes";
    // Child lies inside Parent, and Empty holds nothing. If an exported folder were read as a
    // request, the reader would list more than the eight entries expected below.
    file.folders = {folder(1, "Parent"), folder(2, "Child", 1), folder(3, "Empty")};
    std::vector<models::CollectionRequest>& r = file.requests;
    // Escapes, a flag without "=", an empty value and the fragment must all survive as written;
    // decoding and encoding the URL again could change any of them.
    r.push_back(saved("encoded", "GET", "https://api.test/v1/items/?features=hls%2Caes&q=caf%C3%A9&flag&e=#top", 2));
    r.push_back(saved("placeholder host", "POST", "{{base}}/users/{{id}}?x={{x}}", 2));
    r.push_back(saved("port and user", "GET", "http://u:p@127.0.0.1:8080/a", 1));
    r.push_back(saved("ipv6", "GET", "http://[::1]:9/p"));
    r.push_back(saved("bare", "GET", "https://api.test"));
    // The rows overlap with the query already in the URL. The status row must not be added a
    // second time, the blank row is dropped and page is appended, which gives
    // ?status=available&page=2.
    auto with_rows = saved("rows", "GET", "https://api.test/s?status=available");
    with_rows.params = {{"status", "available"}, {"", ""}, {"page", "2"}};
    r.push_back(with_rows);
    auto form = saved("form", "POST", "https://api.test/f");
    form.body = "k=%7B%7Bv%7D%7D";
    form.body_type = BodyType::FormUrlencoded;
    r.push_back(form);
    auto multipart = saved("multipart", "POST", "https://api.test/m");
    multipart.body = multipart_body();
    multipart.body_type = BodyType::Multipart;
    r.push_back(multipart);

    const std::string path = corvane_test::write_temp_file("shapes.postman.json", *export_postman_collection(file));
    const json answer = corvane_test::run_format_reader({"postman", path});
    ASSERT_TRUE(answer.is_object());
    // This is the order of the export, not the order of the pushes above. Parent's own request
    // comes first, then the two in Child, then the requests without a folder in the order they
    // were added.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"port and user", "http://u:p@127.0.0.1:8080/a"},
        {"encoded", "https://api.test/v1/items/?features=hls%2Caes&q=caf%C3%A9&flag&e=#top"},
        {"placeholder host", "{{base}}/users/{{id}}?x={{x}}"},
        {"ipv6", "http://[::1]:9/p"},
        {"bare", "https://api.test"},
        {"rows", "https://api.test/s?status=available&page=2"},
        {"form", "https://api.test/f"},
        {"multipart", "https://api.test/m"},
    };
    for (const char* pass : {"loaded", "again"}) {
        const json& got = answer[pass];
        // Stops the test on a wrong count, since the loop and the fixed positions 6 and 7 below
        // index into the array.
        ASSERT_EQ(got.size(), expected.size()) << pass << ": " << got.dump();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got[i]["name"], expected[i].first) << pass;
            EXPECT_EQ(got[i]["url"], expected[i].second) << pass << " " << expected[i].first;
        }
        // Positions 6 and 7 are the form and multipart entries of the expected list. Their body
        // mode has to survive both passes, not just their URL.
        EXPECT_EQ(got[6]["body"], "urlencoded");
        EXPECT_EQ(got[7]["body"], "formdata");
    }
}

// har-validator accepts both exports, with multipart bodies, cookies, a
// redacted Cookie header, and URLs written with a space, '"', '<' and '>'
// in path and query or starting with a collection variable among them.
TEST(FormatReaders, HarValidatorAcceptsBothExports) {
    // Both the query and the extra row contain characters that a URL may not hold unescaped, and
    // the host comes from a variable, so the export has to produce a valid URL from all three.
    auto odd = saved("odd", "GET", "{{baseUrl}}/r 01/\"a\"/<b>?required=my value&q=\"x\"&t=<y>");
    odd.params = {{"more", "a <b>"}};
    auto multipart = saved("multipart", "POST", "https://api.test/m?x=1");
    multipart.body = multipart_body();
    multipart.body_type = BodyType::Multipart;
    // x is in the URL as well as in the rows, and y has a non-ASCII value given as UTF-8 bytes.
    multipart.params = {{"x", "1"}, {"y", "caf\xC3\xA9"}};
    multipart.headers = {{"Cookie", "__redacted__"}};
    // The lower-case method is deliberate: saved requests may carry it, and the export must still
    // validate.
    auto form = saved("form", "post", "https://api.test/f");
    form.body = "a=1";
    form.body_type = BodyType::FormUrlencoded;
    models::Collection collection;
    collection.name = "C";
    collection.variables = {{"baseUrl", "https://api.test"}};
    const std::string collection_har =
        corvane_test::write_temp_file("collection.har", export_collection_har(collection, {multipart, form, odd}));

    models::HttpRequest sent;
    sent.method = models::HttpMethod::Kind::Post;
    sent.url = "https://api.test/m?y=caf%C3%A9";
    // One Cookie header splits into name and value pairs; the other is a redaction mark without
    // "=", which must not lead to a malformed cookie entry.
    sent.headers = {{"Cookie", "a=1; b=2"}, {"Cookie", "__redacted__"}};
    sent.multipart_fields = *models::parse_multipart_fields_json(multipart_body());
    // Starts as a copy, so it keeps the method and both Cookie headers. The multipart fields are
    // cleared to make the plain text body the only one.
    models::HttpRequest text = sent;
    text.multipart_fields.clear();
    text.body = "hi";
    text.url = "https://api.test/r 01/\"a\"/<b>?required=my value&q=\"x\"&t=<y>";
    models::HttpResponse answer;
    answer.status = 201;
    // Expires is written in the HTTP date form, while HAR wants ISO 8601 dates, so copying it over
    // unchanged would fail validation.
    answer.headers = {{"Set-Cookie", "sid=1; Path=/; HttpOnly; Expires=Wed, 21 Oct 2015 07:28:00 GMT"}};
    answer.body = "ok";
    answer.size = 2;
    const std::string history_har =
        corvane_test::write_temp_file("history.har", export_history_har({{sent, answer}, {text, answer}}));

    // Verdicts are keyed by file path, and the whole object is compared, so a failing file shows
    // up together with what the reader said about it.
    const json verdicts = corvane_test::run_format_reader({"har", collection_har, history_har});
    EXPECT_EQ(verdicts, json({{collection_har, "valid"}, {history_har, "valid"}}));
}

// swagger-parser validates the OpenAPI export of multipart, JSON and form bodies.
TEST(FormatReaders, SwaggerParserValidatesTheOpenApiExport) {
    // The three requests use different paths and body types, so each body description is validated
    // on its own operation.
    auto multipart = saved("Upload", "POST", "https://api.test/files");
    multipart.body = multipart_body();
    multipart.body_type = BodyType::Multipart;
    auto json_body = saved("Create", "POST", "https://api.test/items/7");
    json_body.body = R"({"a":[1,2]})";
    json_body.body_type = BodyType::Json;
    json_body.params = {{"dry", "1"}};
    auto form = saved("Login", "PUT", "https://api.test/login");
    form.body = "user=a";
    form.body_type = BodyType::FormUrlencoded;
    models::Collection collection;
    collection.name = "C";
    auto text = export_collection_openapi(collection, {}, {multipart, json_body, form});
    // The export can fail, so it is checked before the text is taken out of it.
    ASSERT_TRUE(text);
    const std::string path = corvane_test::write_temp_file("openapi.json", *text);
    EXPECT_EQ(corvane_test::run_format_reader({"openapi", path}), json({{"verdict", "valid"}}));
}

}  // namespace
}  // namespace corvane_client::export_
