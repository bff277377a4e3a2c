/*
 * Checks read_har_document directly, below the import: which spellings and shapes it accepts, and
 * the exact message and position it gives when it refuses. Most inputs start as a valid document
 * made by document and entry, and replace then changes one spot, so a failure can be traced to
 * that change. read_error reduces a result to its message for the table of refusals, while
 * separate tests cover positions and the nesting limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/har_model.hpp"
#include "import/har_documents.hpp"

namespace corvane_client::import_ {
namespace {

using test_har::document;
using test_har::entry;
using test_har::kRequest;
using test_har::kResponse;

// Changes the first match only, so callers rely on where a piece first occurs. A pattern that is
// not found fails the test but still returns the unchanged text; EXPECT is used because ASSERT
// cannot return from a function with a result.
std::string replace(std::string_view original, std::string_view from, std::string_view to) {
    std::string text(original);
    auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

// Gives the bare message, without line and column. A read that succeeds returns a marker text that
// matches none of the expected messages, so a wrongly accepted document shows up as a mismatch.
std::string read_error(std::string_view text) {
    auto r = read_har_document(text);
    if (r) return "(read without error)";
    return r.error().message;
}

TEST(HarReader, BrowserFixtureReadsEveryEntry) {
    auto r = read_har_document(test_har::fixture("browser.har"));
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& log = r->log;
    EXPECT_EQ(log.version, "1.2");
    EXPECT_EQ(log.creator.name, "WebInspector");
    ASSERT_EQ(log.entries.size(), 5u);
    const auto& first = log.entries[0];
    EXPECT_DOUBLE_EQ(first.time, 72.449);
    EXPECT_DOUBLE_EQ(first.timings.wait, 69.931);
    EXPECT_DOUBLE_EQ(first.timings.receive, 0.512);
    EXPECT_EQ(first.request.headers.at(0).name, ":authority");
    ASSERT_TRUE(first.request.post_data);
    EXPECT_EQ(first.request.post_data->mime_type, "application/json");
    ASSERT_EQ(first.request.cookies.size(), 1u);
    // Cookies are kept as plain JSON values and looked up by key, unlike headers, which have
    // fields of their own.
    EXPECT_EQ(first.request.cookies[0]["httpOnly"], true);
    EXPECT_EQ(log.entries[1].response.content.text, "iVBORw0KGgo=");
    // Status 0 is a legal value, and a content without text reads as absent rather than as an
    // empty string.
    EXPECT_EQ(log.entries[2].response.status, 0);
    EXPECT_FALSE(log.entries[2].response.content.text);
    EXPECT_EQ(log.entries[3].response.redirect_url, "/done");
    EXPECT_EQ(log.entries[3].request.post_data->text, "a=1&b=caf%C3%A9");
}

TEST(HarReader, SecondSpellingsAndIntegerTimesReadToTheSameRecords) {
    const std::string post = R"("postData":{"mimeType":"text/plain","text":"hi"})";
    // kRequest holds a single "}", its last character, so replacing it with a comma, the post data
    // and a new brace appends a member to the request object.
    const std::string canonical = document(entry(replace(kRequest, "}", "," + post + "}"), kResponse, "12.0"));
    // The request precedes the response in an entry, so the first text/plain match is the one in
    // the post data. The response content keeps the spelling mimeType, and one document thus mixes
    // both spellings.
    std::string other = replace(replace(canonical, "mimeType\":\"text/plain", "mime_type\":\"text/plain"),
                                "redirectURL", "redirectUrl");
    other = replace(other, "\"time\":12.0", "\"time\":12");
    auto a = read_har_document(canonical);
    auto b = read_har_document(other);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    const auto& pa = a->log.entries[0].request.post_data;
    const auto& pb = b->log.entries[0].request.post_data;
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->mime_type, pb->mime_type);
    EXPECT_EQ(pa->text, pb->text);
    // Exact equality is fine here: 12 and 12.0 are the same double.
    EXPECT_EQ(a->log.entries[0].time, b->log.entries[0].time);
}

TEST(HarReader, OptionalPostDataAndText) {
    struct Case {
        std::string request_tail;
        bool has_post;
        bool has_text;
    };
    // An absent member and an explicit null count the same, for the post data as well as for its
    // text. An empty string counts as present, which the import needs to tell an empty body from
    // none.
    const Case cases[] = {
        {"", false, false},
        {R"(,"postData":null)", false, false},
        {R"(,"postData":{"mimeType":"a/b","text":null})", true, false},
        {R"(,"postData":{"mimeType":"a/b","params":[]})", true, false},
        {R"(,"postData":{"mimeType":"a/b","text":""})", true, true},
    };
    for (const auto& c : cases) {
        auto r = read_har_document(document(entry(replace(kRequest, "}", c.request_tail + "}"), kResponse)));
        ASSERT_TRUE(r) << c.request_tail << ": " << r.error().to_string();
        const auto& post = r->log.entries[0].request.post_data;
        EXPECT_EQ(post.has_value(), c.has_post) << c.request_tail;
        if (post) {
            EXPECT_EQ(post->text.has_value(), c.has_text) << c.request_tail;
        }
    }
}

// The reader stops at the first problem, so a row may contain only the fault it names or place
// that fault ahead of others. A change in the order of checks would show here as a different
// message.
TEST(HarReader, RefusesWithTheFirstFailureInDocumentOrder) {
    const std::string ok = document(entry(kRequest, kResponse));
    struct Case {
        std::string text;
        std::string message;
    };
    // Several rows depend on the first match. "version":"1.2" is the log's, since the creator's
    // version is "1", and the first 200 is the status. The first "]}}" is the document's end, so
    // adding a brace there closes the object that replaces the entries array. The range rows step
    // just outside the type: 70000 exceeds the u16 maximum of 65535, and -1 is below zero for a
    // u64. Both spellings of one member together count as a duplicate, reported under the main
    // spelling.
    const Case cases[] = {
        {"{}", "missing field `log`"},
        {R"({"log":{"version":"1.2"}})", "missing field `creator`"},
        {R"({"log":{"version":"1.2","creator":{"name":"a","version":"b"}}})", "missing field `entries`"},
        {replace(ok, "\"version\":\"1.2\"", "\"version\":1.2"), "invalid type: floating point `1.2`, expected a string"},
        {replace(ok, "\"log\":{", "\"log\":\"x\",\"y\":{"), "invalid type: string \"x\", expected struct HarLog"},
        {replace(replace(ok, "\"entries\":[", "\"entries\":{\"a\":["), "]}}", "]}}}"), "invalid type: map, expected a sequence"},
        {document(entry(replace(kRequest, "}", R"(,"postData":{"mimeType":"a","mime_type":"b"}})"), kResponse)),
         "duplicate field `mimeType`"},
        {document(entry(replace(kRequest, "}", R"(,"postData":{"text":"b"}})"), kResponse)),
         "missing field `mimeType`"},
        {document(entry(kRequest, replace(kResponse, "\"redirectURL\":\"\"", "\"redirectURL\":\"\",\"redirectUrl\":\"\""))),
         "duplicate field `redirectURL`"},
        {document(entry(kRequest, replace(kResponse, "\"redirectURL\":\"\"", "\"redirectURL\":null"))),
         "invalid type: null, expected a string"},
        {document(entry(kRequest, replace(kResponse, "\"content\":{\"size\":0,\"mimeType\":\"text/plain\"},", ""))),
         "missing field `content`"},
        {document(entry(kRequest, replace(kResponse, "200", "70000"))), "invalid value: integer `70000`, expected u16"},
        {document(entry(kRequest, replace(kResponse, "200", "200.5"))), "invalid type: floating point `200.5`, expected u16"},
        {document(entry(kRequest, replace(kResponse, "\"size\":0", "\"size\":-1"))), "invalid value: integer `-1`, expected u64"},
        {document(entry(kRequest, kResponse, "-1")), "invalid value: integer `-1`, expected a non-negative number"},
        {document(entry(kRequest, kResponse, "\"7\"")), "invalid type: string \"7\", expected f64"},
        {replace(ok, "\"wait\":0", "\"wait\":-0.5"), "invalid value: floating point `-0.5`, expected a non-negative number"},
        {ok + " {}", "trailing characters"},
        {"", "EOF while parsing a value"},
        {" \n\t", "EOF while parsing a value"},
        {"\xEF\xBB\xBF" + ok, "expected value"},
        {R"({"log":{"version":"1.2","creator":{"name":"a","version":"b"},"entries":[],)", "EOF while parsing a value"},
        // a malformed value under a skipped key still fails the read
        {replace(ok, "\"log\":{", "\"_x\":[1,],\"log\":{"), "trailing comma"},
        // positional records
        {"[]", "invalid length 0, expected struct HarRoot with 1 element"},
        {R"({"log":["1.2",{"name":"a","version":"b"}]})", "invalid length 2, expected struct HarLog with 3 elements"},
        {R"({"log":["1.2",["a","b"],[],"extra"]})", "trailing characters"},
        {document(entry(kRequest, replace(kResponse, "\"content\":{\"size\":0,\"mimeType\":\"text/plain\"}",
                                          "\"content\":[0,\"text/plain\"]"))),
         "invalid length 2, expected struct HarContent with 3 elements"},
    };
    // The input is printed on a mismatch because the rows have no names.
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;

    // the positional form reads with optional positions given as null
    auto positional = read_har_document(
        R"([["1.2",["n","v"],[["t",1.5,["GET","/x","HTTP/1.1",[],[["a","b"]],[["q","1"]],null],)"
        R"([204,"No Content","HTTP/1.1",[],[],[0,"text/plain",null],""],[0,1,0]]]]])");
    ASSERT_TRUE(positional) << positional.error().to_string();
    // Positions replace keys: the request array is method, URL, HTTP version, cookies, headers,
    // query and post data. The header ["a","b"] is therefore name a with value b.
    EXPECT_EQ(positional->log.entries[0].request.headers[0].value, "b");
    EXPECT_EQ(positional->log.entries[0].response.status, 204);
}

TEST(HarReader, ErrorsCarryTheirPosition) {
    auto missing = read_har_document("{\n  \"log\": {\n    \"version\": \"1.2\",\n    \"creator\": {\"name\": \"a\", \"version\": \"b\"}\n  }\n}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "missing field `entries` at line 5 column 3");
    auto bom = read_har_document("\xEF\xBB\xBF{}");
    ASSERT_FALSE(bom);
    EXPECT_EQ(bom.error().to_string(), "expected value at line 1 column 1");
    auto empty = read_har_document("{}");
    EXPECT_EQ(empty.error().to_string(), "missing field `log` at line 1 column 2");
}

TEST(HarReader, CookieValuesNestAtMostToTheMappedLimit) {
    // the cookie value itself is level 7: 121 nested arrays inside it reach
    // level 127, one more reaches the limit
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Six containers surround a cookie: the document, log, entries, the entry, request and
    // cookies. With 121 arrays the depth is 6 + 121 = 127, which still reads; 122 makes 128 and is
    // refused. Another wrapper in the document would shift both numbers.
    auto with_cookie = [&](int levels) {
        return document(entry(replace(kRequest, "\"cookies\":[]", "\"cookies\":[" + nested(levels) + "]"), kResponse));
    };
    EXPECT_TRUE(read_har_document(with_cookie(121)));
    EXPECT_EQ(read_error(with_cookie(122)), "recursion limit exceeded");
}

}  // namespace
}  // namespace corvane_client::import_
