/*
 * Runs Postman collections through parse_collection_document and import_postman_collection and
 * checks the resulting file records and warnings. Two fixtures cover whole collections in formats
 * 2.1 and 2.0, and short inline documents cover single rules such as path variables, query
 * encoding and refusals. Auth data, scripts and multipart bodies are stored as JSON text inside a
 * request, so the tests parse them back before comparing. Two tests also pass an imported request
 * to assemble_http_request, because the stored URL and its parameter rows must agree when the
 * request is sent.
 */
#include "import/postman.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "models/assembly.hpp"
#include "models/auth.hpp"
#include "models/request.hpp"
#include "protocols/scripts_records.hpp"

using namespace corvane_client;
using namespace corvane_client::import_;

namespace {

// Joins the two stages so that a test sees one result. A failure to parse the document is passed
// on as it is, and the import does not run.
AppResult<PostmanImport> import_text(std::string_view text) {
    auto doc = parse_collection_document(text);
    if (!doc) return err(std::move(doc).error());
    return import_postman_collection(*doc);
}

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_FIXTURES) + "/postman/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns a reference into the import result, so the result must outlive it. The first request
// with the name wins. A missing name throws, which GoogleTest reports as a failure of that test
// while the others still run.
const models::CollectionRequest& by_name(const PostmanImport& r, std::string_view name) {
    for (const auto& q : r.file.requests)
        if (q.name == name) return q;
    throw std::runtime_error("no request " + std::string(name));
}

using Pairs = models::NamedValues;

}  // namespace

TEST(PostmanImport, OwnShopCollection) {
    auto r = import_text(fixture("shop_v21.json"));
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& c = r->file.collection;
    EXPECT_EQ(c.name, "Shop API");
    EXPECT_EQ(c.description, "Test shop");
    EXPECT_EQ(c.variables, (Pairs{{"base", "https://api.test"}, {"api_token", "tok-123456"}, {"hidden", "h-value"}}));
    // The secret keys name variables that also stay in the list above with their values; marking a
    // variable as secret does not remove it.
    EXPECT_EQ(c.secret_keys, (std::vector<std::string>{"api_token", "hidden"}));
    ASSERT_EQ(r->file.folders.size(), 3u);
    // A folder without requests is still imported, and its sort order equals its place in the
    // list, here 2.
    EXPECT_EQ(r->file.folders[2].name, "Empty");
    EXPECT_EQ(r->file.folders[2].sort_order, 2);
    EXPECT_EQ(r->file.requests.size(), 11u);

    const auto& list = by_name(*r, "List");
    EXPECT_EQ(list.url, "https://api.test/items?a=1#top");
    // The query is held twice, in the URL and as parameter rows.
    EXPECT_EQ(list.params, (Pairs{{"a", "1"}}));
    EXPECT_EQ(list.folder_id, 1);
    EXPECT_EQ(list.auth_type, models::AuthType::Basic);
    ASSERT_TRUE(list.auth_data);
    // The auth data is JSON text, so it has to go through parse_auth_json before its typed form
    // can be read.
    EXPECT_EQ(models::parse_auth_json(*list.auth_data)->get<models::Auth::Basic>()->pass, "s3cr3t-pass");
    auto scripts = protocols::parse_request_scripts(*list.scripts);
    ASSERT_TRUE(scripts);
    // Scripts from the outer levels come first, the collection before the folder. Each source gets
    // a heading and its lines are commented out, so an imported script does nothing until the user
    // enables it.
    EXPECT_EQ(scripts->js_pre_request,
              "// Postman Pre-request script from Collection. Review and uncomment to enable.\n"
              "// console.log('collection');\n"
              "// Postman Pre-request script from Items. Review and uncomment to enable.\n"
              "// pm.folder = 1;\n");

    const auto& create = by_name(*r, "Create");
    EXPECT_EQ(create.body_type, models::BodyType::Json);
    EXPECT_EQ(create.headers, (Pairs{{"Content-Type", "application/json"}}));
    // Searches for the two script lines instead of comparing the whole text, so the heading before
    // them is not part of this check.
    EXPECT_NE(protocols::parse_request_scripts(*create.scripts)->js_post_response.find("// pm.test('ok');\n// done();\n"),
              std::string::npos);

    const auto& search = by_name(*r, "Search");
    EXPECT_EQ(search.url, "https://api.test:8443/search");
    EXPECT_EQ(search.body, "q=a+b");
    EXPECT_EQ(search.body_type, models::BodyType::FormUrlencoded);

    const auto& upload = by_name(*r, "Upload");
    EXPECT_EQ(upload.headers, (Pairs{{"X-Trace", "a:b"}}));
    auto fields = models::parse_multipart_fields_json(*upload.body);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 3u);
    // The first member of File stays empty and only the file name is taken over. The user has to
    // choose the file again, which the reselect warning below asks for.
    EXPECT_EQ((*fields)[1].value, models::MultipartValue(models::MultipartValue::File{"", "a.png"}));
    EXPECT_EQ((*fields)[2].value, models::MultipartValue(models::MultipartValue::File{"", "b.pdf"}));

    // A body mode that cannot be carried over leaves the request without a body type, but the
    // request itself is kept and a warning names it.
    EXPECT_EQ(by_name(*r, "Graph").body_type, models::BodyType::None);
    auto key = models::parse_auth_json(*by_name(*r, "Key").auth_data);
    EXPECT_EQ(key->get<models::Auth::ApiKey>()->location, models::ApiKeyLocation::Query);
    auto oauth = models::parse_auth_json(*by_name(*r, "OAuth").auth_data);
    EXPECT_EQ(oauth->get<models::Auth::OAuth2>()->config->grant_type, models::OAuth2GrantType::ClientCredentials);
    // Hawk has no counterpart among the auth types, so it falls back to None with a warning. The
    // request named None gets no auth data and no warning.
    EXPECT_EQ(by_name(*r, "Hawk").auth_type, models::AuthType::None);
    EXPECT_FALSE(by_name(*r, "None").auth_data);

    // The whole list is compared, so the order matters: the collection first, then the folder,
    // then the requests. An item that holds no HTTP request appears only as a warning and does not
    // stop the import.
    const std::vector<std::string> expected = {
        "Collection: Pre-request Postman script needs adaptation",
        "Items: Pre-request Postman script needs adaptation",
        "Create: Post-response/tests Postman script needs adaptation",
        "Upload: multipart content type for meta needs review",
        "Upload: reselect the file for multipart field file",
        "Graph: body mode needs manual adaptation",
        "OAuth: review imported OAuth2 settings and authenticate again if needed",
        "Hawk: authentication type needs manual adaptation",
        "Orphan line: no HTTP request found",
    };
    EXPECT_EQ(r->warnings, expected);
    // The walk's records pass the own file's structure checks.
    EXPECT_TRUE(folder_creation_order(r->file));
}

TEST(PostmanImport, Refusals) {
    struct Case { std::string text; std::string message; };
    // The second row also has no requests, yet it reports the version, so the schema is checked
    // before the requests are counted. The last two rows show that a URL of blanks and a URL
    // object without parts both count as empty, where the whole import is refused and not just
    // that request.
    const std::vector<Case> cases = {
        {R"({"info":{"name":"P"},"item":[{"name":"f","item":[]}]})", "The Postman collection contains no HTTP requests"},
        {R"({"info":{"name":"P","schema":"https://schema.getpostman.com/json/collection/v2.2.0/"},"item":[]})",
         "Only Postman collection versions 2.0 and 2.1 are supported"},
        {R"({"info":{"name":"P"},"item":[{"request":"   "}]})", "A Postman request has an empty URL"},
        {R"({"info":{"name":"P"},"item":[{"request":{"url":{}}}]})", "A Postman request has an empty URL"},
    };
    for (const auto& c : cases) {
        auto r = import_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().cause(), c.message);
    }
}

TEST(PostmanImport, Helpers) {
    // A null segment counts as an empty one and keeps its separator: a, nothing and 3 joined by
    // "/" give "a//3". A missing list, checked next, gives an empty string.
    EXPECT_EQ(join_postman_url_segments(nlohmann::json::parse(R"(["a",null,3])"), '/'), "a//3");
    EXPECT_EQ(join_postman_url_segments(std::nullopt, '.'), "");
    // Names and values are trimmed around the colon. A line without a colon is dropped, while a
    // lone ":" still makes a pair of two empty strings.
    EXPECT_EQ(header_text_pairs("A : 1\r\nnope\n:\n"), (Pairs{{"A", "1"}, {"", ""}}));
    // Carriage return and line feed turn into a space each, hence two spaces after a. The three
    // bytes E2 80 A8 are one character, the Unicode line separator, and give one space. The
    // literal is split before "c" because c is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(replace_line_breaks("a\r\nb\xE2\x80\xA8" "c"), "a  b c");
    ScriptPair pair;
    Warnings warnings;
    // The first event has a lone carriage return, which must split it into two commented lines;
    // otherwise y could end up outside the comment. The second holds only blank lines and adds
    // neither a heading nor a warning. The third has its flag set and is skipped, so the
    // post-response text stays empty and just one warning remains.
    std::vector<PostmanEvent> events(3);
    events[0] = {"prerequest", PostmanScript{nlohmann::json("x\ry")}, false};
    events[1] = {"prerequest", PostmanScript{nlohmann::json::parse(R"(["", " "])")}, false};
    events[2] = {"test", PostmanScript{nlohmann::json("z")}, true};
    postman_events_to_scripts(pair, events, "N", warnings);
    EXPECT_EQ(pair.pre_request, "// Postman Pre-request script from N. Review and uncomment to enable.\n// x\n// y\n");
    EXPECT_TRUE(pair.post_response.empty());
    EXPECT_EQ(warnings.size(), 1u);
}

// The token appears in the request's name as well as in the auth block, and warnings begin with
// the request's name. The unsupported body mode "file" forces a warning, whose text must then not
// contain the token.
TEST(PostmanImport, WarningsCarryNoSecrets) {
    auto r = import_text(R"({"info":{"name":"P"},"auth":{"type":"bearer","bearer":{"token":"tok-secret-1"}},
      "item":[{"name":"r tok-secret-1","request":{"url":"https://a.test","body":{"mode":"file"}}}]})");
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_EQ(r->warnings[0].find("tok-secret-1"), std::string::npos) << r->warnings[0];
}

TEST(PostmanImport, OwnNotesCollectionV20) {
    auto r = import_text(fixture("notes_v20.json"));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->file.collection.description, "v2.0 notes");
    EXPECT_EQ(r->file.collection.secret_keys, (std::vector<std::string>{"client_secret"}));
    const auto& read = by_name(*r, "Read");
    // Variable references such as {{host}} stay unresolved in the stored URL; they are filled in
    // when a request is assembled.
    EXPECT_EQ(read.url, "{{host}}/notes/1?full=true");
    EXPECT_EQ(read.params, (Pairs{{"full", "true"}}));
    EXPECT_EQ(read.headers, (Pairs{{"Accept", "text/plain"}}));
    EXPECT_EQ(read.auth_type, models::AuthType::ApiKey);
    const auto& write = by_name(*r, "Write");
    EXPECT_EQ(write.body_type, models::BodyType::Text);
    EXPECT_EQ(write.auth_type, models::AuthType::ApiKey);
    const auto& plain = by_name(*r, "Plain");
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.url, "https://notes.test/ping?x=1");
    // The query stays in the URL but gives no parameter rows here, unlike for Read above, so
    // callers cannot expect rows for each URL with a query.
    EXPECT_TRUE(plain.params.empty());
    auto basic = models::parse_auth_json(*plain.auth_data);
    ASSERT_TRUE(basic);
    EXPECT_EQ(*basic->get<models::Auth::Basic>(), (models::Auth::Basic{"note-user", "note-pass"}));
    EXPECT_EQ(r->warnings, (std::vector<std::string>{"Write: Pre-request Postman script needs adaptation",
                                                     "Binary: body mode needs manual adaptation"}));
}

// What a Postman request sends: path variables from the URL's variable
// list, value-less query names as written, and no body for an empty raw.
TEST(PostmanImport, RequestsSendWhatTheCollectionSays) {
    auto r = import_text(R"({"info":{"name":"P"},"item":[
      {"name":"Vars","request":{"url":{"raw":"https://a.test/:version/items/:id/:action?x=1",
        "query":[{"key":"x","value":"1"}],
        "variable":[{"key":"version","value":"v2"},{"key":"id","value":"{{item}}"},{"key":"action"},
                    {"key":"unused","value":"u"}]}}},
      {"name":"Composed","request":{"url":{"protocol":"http","host":["h","test"],"path":[":id","x"],
        "variable":[{"key":"id","value":"7"},{"key":"skip","value":"9","disabled":true}]}}},
      {"name":"Unlisted","request":{"url":{"raw":"https://a.test/:id","variable":"not a list"}}},
      {"name":"Flags","request":{"url":{"raw":"https://a.test/f?foo&a=1&bar&gone#frag",
        "query":[{"key":"foo","value":null},{"key":"a","value":"1"},{"key":"bar"},{"key":"gone","disabled":true}]}}},
      {"name":"Empty raw","request":{"method":"GET","url":"https://a.test/e","body":{"mode":"raw","raw":""}}},
      {"name":"Some raw","request":{"method":"POST","url":"https://a.test/e","body":{"mode":"raw","raw":" "}}}]})");
    ASSERT_TRUE(r) << r.error().to_string();
    // The path variable version becomes v2, and id takes the text {{item}}, itself a reference
    // left for sending. The variable action has no value, so ":action" stays in the path and
    // causes the one warning at the end. The variable unused matches nothing in the path and is
    // passed over silently.
    EXPECT_EQ(by_name(*r, "Vars").url, "https://a.test/v2/items/{{item}}/:action?x=1");
    EXPECT_EQ(by_name(*r, "Vars").params, (Pairs{{"x", "1"}}));
    // Without a raw URL the parts are joined, the host with dots and the path with slashes, and
    // :id is replaced by 7. A variable member that is not a list, as in the next check, is ignored
    // and leaves :id standing.
    EXPECT_EQ(by_name(*r, "Composed").url, "http://h.test/7/x");
    EXPECT_EQ(by_name(*r, "Unlisted").url, "https://a.test/:id");
    // The list is the query, in its order, "foo" and "bar" without "=";
    // the rows do not add them again.
    const auto& flags = by_name(*r, "Flags");
    // The disabled entry gone is taken out of the URL although the raw text has it, and the
    // fragment is kept after the rebuilt query.
    EXPECT_EQ(flags.url, "https://a.test/f?foo&a=1&bar#frag");
    EXPECT_EQ(flags.params, (Pairs{{"foo", ""}, {"a", "1"}, {"bar", ""}}));
    models::RequestDraft draft;
    draft.url = flags.url;
    for (const auto& [k, v] : flags.params) draft.params.push_back({k, v, false});
    EXPECT_EQ(models::assemble_http_request(draft, {}, true)->url, "https://a.test/f?foo&a=1&bar#frag");
    // An empty raw body means no body, but a single space is content and is kept as written.
    EXPECT_FALSE(by_name(*r, "Empty raw").body);
    EXPECT_EQ(by_name(*r, "Some raw").body, " ");
    EXPECT_EQ(r->warnings, (std::vector<std::string>{"Vars: path variable action has no value"}));
}

// A query list's values are in their URL form and go out as they stand, as
// the format's runner sends them: nothing is encoded a second time, also
// after an edit elsewhere in the request.
TEST(PostmanImport, EncodedQueryValuesAreSentAsWritten) {
    auto r = import_text(R"({"info":{"name":"P"},"item":[
      {"name":"Q","request":{"url":{"raw":"https://a.test/v?old=1#f","query":[
        {"key":"features","value":"hls%2Caes"},{"key":"q","value":"caf%C3%A9"},{"key":"plus","value":"a+b"},
        {"key":"v","value":"{{v}}"},{"key":"amp","value":"x&y"},{"key":"k=","value":"1"},
        {"key":"off","value":"1","disabled":true}]}}},
      {"name":"No raw","request":{"url":{"protocol":"http","host":["h"],"path":["p"],
        "query":[{"key":"q","value":"caf%C3%A9"}]}}}]})");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& q = by_name(*r, "Q");
    // The list replaces the raw query, so old=1 is gone while #f stays. Escapes already present,
    // such as %2C, are not touched, nor is the plus sign. Only characters that would change how
    // the query splits are escaped: the & in the value x&y becomes %26, and the = in the key "k="
    // becomes %3D.
    EXPECT_EQ(q.url, "https://a.test/v?features=hls%2Caes&q=caf%C3%A9&plus=a+b&v={{v}}&amp=x%26y&k%3D=1#f");
    // The rows hold the decoded form: %2C reads as a comma, the plus sign as a space, and the
    // bytes C3 A9 are the UTF-8 for the last letter of café.
    EXPECT_EQ(q.params, (Pairs{{"features", "hls,aes"}, {"q", "caf\xC3\xA9"}, {"plus", "a b"}, {"v", "{{v}}"},
                               {"amp", "x&y"}, {"k=", "1"}}));
    models::RequestDraft draft;
    draft.url = q.url;
    draft.method = "GET";
    for (const auto& [k, v] : q.params) draft.params.push_back({k, v, false});
    // The added header stands for an edit outside the query. It must not cause the query to be
    // rebuilt from the decoded rows, which no longer show whether a character was escaped in the
    // original.
    draft.headers.push_back({"X-Edited", "1", false});
    models::VariableContext ctx;
    ctx.variables.insert_or_assign("v", "val");
    auto sent = models::assemble_http_request(draft, ctx, true);
    ASSERT_TRUE(sent) << sent.error().to_string();
    // Equal to the stored URL except that {{v}} has become val, so variables are filled in without
    // encoding the rest again.
    EXPECT_EQ(sent->url, "https://a.test/v?features=hls%2Caes&q=caf%C3%A9&plus=a+b&v=val&amp=x%26y&k%3D=1#f");
    // The same rule holds for a URL put together from its parts: %C3%A9 is not turned into
    // %25C3%25A9.
    EXPECT_EQ(by_name(*r, "No raw").url, "http://h/p?q=caf%C3%A9");
}
