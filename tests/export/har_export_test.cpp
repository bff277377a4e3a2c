/*
 * Checks the HAR 1.2 text that the exporter builds from sent request and response pairs and from
 * saved collections, down to single members. Small builders make the input, the exporter turns it
 * into text, and the text is compared as a whole or parsed and read member by member, in several
 * tests after a HAR 1.2 checker has found no problem in it. Collection tests start from saved
 * requests plus variables, because placeholders are filled in before a URL, header or body is
 * written. Start times are checked by their form, not their value. The date converter and the two
 * member writers are also called directly.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "export/har.hpp"
#include "export/har12_check.hpp"
#include "import/har_collection.hpp"

namespace corvane_client::export_ {
namespace {

using models::HttpMethod;
using models::HttpRequest;
using models::HttpResponse;
using nlohmann::json;

// The method is POST unless a test overwrites it. The body is optional so that a test can tell "no
// body" from "empty body": the first exports no postData, the second exports postData with an
// empty text.
HttpRequest request(std::string url, models::HeaderList headers = {}, std::optional<std::string> body = {}) {
    HttpRequest r;
    r.method = HttpMethod::Kind::Post;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

// The size is read before the body is moved out; the other way round it would be taken from a
// moved-from string. It counts the characters of the text as passed in, so a Base64 body counts
// its encoded length.
HttpResponse response(std::uint16_t status, models::HeaderList headers = {}, std::string body = "") {
    HttpResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.size = body.size();
    r.body = std::move(body);
    return r;
}

// The text with every startedDateTime value replaced by "T".
std::string without_dates(const std::string& text) {
    // The pattern includes the quoted key and the single space after the colon that the indented
    // output has. A stamp in another form, for example without milliseconds or with an offset in
    // place of Z, is left alone and so makes the comparison with the expected text fail.
    static const std::regex kStarted(R"("startedDateTime": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")");
    return std::regex_replace(text, kStarted, R"("startedDateTime": "T")");
}

// Returns a copy, which is needed because the parsed document is a temporary. Text that is not
// JSON makes the parse throw and so fails the calling test. With no entries the index yields null,
// not a crash, because the document is not const.
json first_entry(const std::string& text) { return json::parse(text)["log"]["entries"][0]; }

// An exact comparison fixes the layout as well as the content: two-space indentation, members in
// alphabetical order, no newline at the end, and an empty history that still gives an "entries"
// array.
TEST(HarExport, EmptyHistory) {
    EXPECT_EQ(export_history_har({}),
              "{\n"
              "  \"log\": {\n"
              "    \"creator\": {\n"
              "      \"name\": \"Corvane Client\",\n"
              "      \"version\": \"0.7.0\"\n"
              "    },\n"
              "    \"entries\": [],\n"
              "    \"version\": \"1.2\"\n"
              "  }\n"
              "}");
    // the HAR 1.2 check itself refuses what the exports must not lack
    const auto problems = test_har12::har12_problems(
        R"({"log":{"version":"1.2","creator":{"name":"a","version":"b"},"entries":[{"time":-1,"timings":{}}]}})");
    // The entry lacks startedDateTime, request, response and cache, its time is negative, and its
    // timings lack send, wait and receive: 4 + 1 + 3 = 8. Without this check a checker that
    // accepted everything would make the other tests pass for nothing.
    EXPECT_EQ(problems.size(), 8u);
}

// One rich pair is compared as complete text, so a member that is added, dropped, renamed or
// reordered shows up here. The other tests look at parts.
TEST(HarExport, HistoryEntryInFull) {
    // The empty piece in "&&" gives no query entry, "c" gets an empty value, "x+y" reads as "x y"
    // and %2F as "/", while the url member keeps the query as written and loses only "#frag". Two
    // headers name a content type, and the first one decides mimeType. In the Cookie header blank
    // pieces are skipped and spaces around names and values are trimmed.
    auto req = request("https://api.test/items?a=1&b=x+y&&c&d=%2F#frag",
                       {{"Content-Type", "application/xml"}, {"content-type", "text/plain"}, {"Cookie", "a=1; ; b = 2 ;c"}},
                       "<x/>");
    // Attribute names are matched in any letter case, and Max-Age leaves no trace in the cookie.
    // Dates with spaces and with hyphens both become the same expires value. The last two headers
    // have no cookie name in their first piece, so they give no cookie, yet all five headers stay
    // in the header list.
    auto resp = response(201,
                         {{"Content-Type", "application/json"},
                          {"Set-Cookie", "sid=abc; Path=/; DOMAIN=ex.test; HttpOnly; secure; Max-Age=5; "
                                         "Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
                          {"set-cookie", "x=1; expires=Wed, 21-Oct-2015 07:28:00 GMT"},
                          {"Set-Cookie", "; a=b"},
                          {"Set-Cookie", "=x"}},
                         "{}");
    // 1 s plus 999.9 ms is 1999.9 ms, which is cut to 1999 and not rounded to 2000. The whole time
    // goes to "wait", so send + wait + receive still equals "time".
    resp.duration = models::Duration{1, 999'900'000};
    const std::string text = export_history_har({{req, resp}});
    EXPECT_TRUE(test_har12::har12_problems(text).empty());
    const std::string expected = R"({
  "log": {
    "creator": {
      "name": "Corvane Client",
      "version": "0.7.0"
    },
    "entries": [
      {
        "cache": {},
        "request": {
          "bodySize": 4,
          "cookies": [
            {
              "name": "a",
              "value": "1"
            },
            {
              "name": "b",
              "value": "2"
            },
            {
              "name": "c",
              "value": ""
            }
          ],
          "headers": [
            {
              "name": "Content-Type",
              "value": "application/xml"
            },
            {
              "name": "content-type",
              "value": "text/plain"
            },
            {
              "name": "Cookie",
              "value": "a=1; ; b = 2 ;c"
            }
          ],
          "headersSize": -1,
          "httpVersion": "HTTP/1.1",
          "method": "POST",
          "postData": {
            "mimeType": "application/xml",
            "text": "<x/>"
          },
          "queryString": [
            {
              "name": "a",
              "value": "1"
            },
            {
              "name": "b",
              "value": "x y"
            },
            {
              "name": "c",
              "value": ""
            },
            {
              "name": "d",
              "value": "/"
            }
          ],
          "url": "https://api.test/items?a=1&b=x+y&&c&d=%2F"
        },
        "response": {
          "bodySize": 2,
          "content": {
            "mimeType": "application/json",
            "size": 2,
            "text": "{}"
          },
          "cookies": [
            {
              "domain": "ex.test",
              "expires": "2015-10-21T07:28:00.000Z",
              "httpOnly": true,
              "name": "sid",
              "path": "/",
              "secure": true,
              "value": "abc"
            },
            {
              "expires": "2015-10-21T07:28:00.000Z",
              "name": "x",
              "value": "1"
            }
          ],
          "headers": [
            {
              "name": "Content-Type",
              "value": "application/json"
            },
            {
              "name": "Set-Cookie",
              "value": "sid=abc; Path=/; DOMAIN=ex.test; HttpOnly; secure; Max-Age=5; Expires=Wed, 21 Oct 2015 07:28:00 GMT"
            },
            {
              "name": "set-cookie",
              "value": "x=1; expires=Wed, 21-Oct-2015 07:28:00 GMT"
            },
            {
              "name": "Set-Cookie",
              "value": "; a=b"
            },
            {
              "name": "Set-Cookie",
              "value": "=x"
            }
          ],
          "headersSize": -1,
          "httpVersion": "HTTP/1.1",
          "redirectURL": "",
          "status": 201,
          "statusText": "Created"
        },
        "startedDateTime": "T",
        "time": 1999,
        "timings": {
          "receive": 0,
          "send": 0,
          "wait": 1999
        }
      }
    ],
    "version": "1.2"
  }
})";
    // The checker above sees the real stamps; they are replaced only for this comparison.
    EXPECT_EQ(without_dates(text), expected);
}

TEST(HarExport, RequestAndResponseVariants) {
    // The expected parts are subsets at the top level only. A member that is named is compared as
    // a whole, so a "content" listed without "text" also demands that the export has no "text"
    // there.
    struct Case {
        HttpRequest req;
        HttpResponse resp;
        json request_part;   // expected members of the request (subset)
        json response_part;  // expected members of the response (subset)
    };
    // The four characters "AAEC" stand for three bytes, but size and bodySize are both expected to
    // be 4, the length of the stored text. The encoded text itself is not written to "content".
    auto base64 = response(200, {}, "AAEC");
    base64.body_encoding = models::BodyEncoding::Base64;
    auto custom = request("/only/a/path");
    custom.method = HttpMethod::custom("PURGE");
    // Status 418 and 402 have no reason phrase in the export and fall back to "Status N", while
    // 429 has one. The second request has an empty but present body and no content type, which
    // gives postData with application/json. Its URL starts with a placeholder, so it does not
    // parse: it is written unchanged, and "?a=1" gives no query entries.
    const Case cases[] = {
        {request("http://h/p"), response(418), {{"bodySize", 0}, {"queryString", json::array()}},
         {{"statusText", "Status 418"}, {"content", {{"mimeType", "text/plain"}, {"size", 0}, {"text", ""}}}}},
        {request("{{base}}/x?a=1", {}, ""), response(402), {{"postData", {{"mimeType", "application/json"}, {"text", ""}}},
                                                             {"queryString", json::array()}, {"url", "{{base}}/x?a=1"}},
         {{"statusText", "Status 402"}}},
        {request("http://h/p"), response(429), json::object(), {{"statusText", "Too Many Requests"}}},
        {custom, base64, {{"method", "PURGE"}, {"queryString", json::array()}},
         {{"content", {{"mimeType", "text/plain"}, {"size", 4}}}, {"bodySize", 4}}},
    };
    for (const auto& c : cases) {
        const std::string text = export_history_har({{c.req, c.resp}});
        EXPECT_TRUE(test_har12::har12_problems(text).empty()) << text;
        const json e = first_entry(text);
        for (const auto& [key, value] : c.request_part.items()) EXPECT_EQ(e["request"][key], value) << key;
        for (const auto& [key, value] : c.response_part.items()) EXPECT_EQ(e["response"][key], value) << key;
        // Presence of the body decides, not its length, so the request with an empty body must
        // have postData and the ones without a body must not. This holds for these cases because
        // none of them uses multipart fields.
        EXPECT_EQ(e["request"].contains("postData"), c.req.body.has_value());
    }
}

// An Expires value that cannot be converted is passed through, so nothing the server sent is lost.
// Comparing the whole array also shows that path, domain, httpOnly and secure are left out when
// the header does not give them.
TEST(HarExport, ExpiresThatIsNoDateStaysAsWritten) {
    const json e = first_entry(export_history_har({{request("http://h/"), response(200, {{"Set-Cookie", "a=1; Expires=soon"}})}}));
    EXPECT_EQ(e["response"]["cookies"], json::parse(R"([{"expires":"soon","name":"a","value":"1"}])"));
}

// Two pairs are used to show that entries keep the order of the history and that the stamp is not
// limited to the first one. The URL and status text of the second entry prove that its request and
// response stayed together.
TEST(HarExport, EveryEntryIsStampedWhenBuilt) {
    const std::string text = export_history_har({{request("http://h/a"), response(200)}, {request("http://h/b"), response(204)}});
    const json entries = json::parse(text)["log"]["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["request"]["url"], "http://h/b");
    EXPECT_EQ(entries[1]["response"]["statusText"], "No Content");
    // The whole string must match, so extra text before or after the stamp fails too.
    static const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const auto& e : entries) EXPECT_TRUE(std::regex_match(e["startedDateTime"].get<std::string>(), kStamp));
}

TEST(HarExport, HistoryRecordsReadBackFromTheirStoredForm) {
    // the history export task reads stored request/response texts back
    auto req = request("https://api.test/search?q=caf%C3%A9", {{"Accept", "*/*"}, {"X-Bytes", "\xFF"}}, "{\"q\":1}");
    // The header name is in lower case, so the text/html expected below also shows that the lookup
    // ignores case.
    auto resp = response(500, {{"content-type", "text/html"}}, "<p>oops</p>");
    // Both records go through their JSON form and back before the export. The byte 0xFF in a
    // header cannot stand in JSON text as it is, yet the export must still succeed and carry
    // U+FFFD in its place.
    auto req_back = models::parse_http_request_json(models::http_request_to_json(req));
    auto resp_back = models::parse_http_response_json(models::http_response_to_json(resp));
    // This has to stop the test, because both results are dereferenced next.
    ASSERT_TRUE(req_back && resp_back);
    const std::string text = export_history_har({{*req_back, *resp_back}});
    EXPECT_TRUE(test_har12::har12_problems(text).empty());
    const json e = first_entry(text);
    EXPECT_EQ(e["request"]["queryString"][0]["value"], "caf\xC3\xA9");
    EXPECT_EQ(e["response"]["content"]["mimeType"], "text/html");
    EXPECT_EQ(e["response"]["statusText"], "Internal Server Error");
    // text that is not UTF-8 is written with a replacement character
    EXPECT_EQ(e["request"]["headers"][1]["value"], "\xEF\xBF\xBD");
}

// Saved requests have no response, so the export has to fill that half of each entry with neutral
// values that the HAR 1.2 checker still accepts. The methods are stored in lower case to show that
// they are written in upper case, custom ones included.
TEST(HarExport, CollectionExport) {
    models::Collection collection;
    collection.name = "Shop API";
    models::CollectionRequest with_query;
    with_query.method = "get";
    with_query.url = "https://api.test/items?v=1";
    with_query.params = {{"q", "a b"}, {"x", "\xC3\xBC"}};
    with_query.headers = {{"Accept", "application/json"}};
    models::CollectionRequest plain = with_query;
    plain.method = "post";
    // The fragment has to go before the parameters are added; otherwise they would end up behind
    // "#top" and not be part of the query.
    plain.url = "https://api.test/items#top";
    plain.body = "{\"n\":1}";
    models::CollectionRequest custom;
    custom.method = "purge";
    custom.url = "{{base}}/cache";

    const std::string text = export_collection_har(collection, {with_query, plain, custom});
    EXPECT_TRUE(test_har12::har12_problems(text).empty()) << text;
    const json log = json::parse(text)["log"];
    EXPECT_EQ(log["creator"]["name"], "Corvane Client - Shop API");
    ASSERT_EQ(log["entries"].size(), 3u);
    const json& a = log["entries"][0];
    EXPECT_EQ(a["request"]["method"], "GET");
    // The query already in the URL comes first and the saved parameters follow with "&". The space
    // is written as %20, not "+", and the two UTF-8 bytes of the letter become %C3%BC. The next
    // URL has no query of its own, so there the parameters start with "?".
    EXPECT_EQ(a["request"]["url"], "https://api.test/items?v=1&q=a%20b&x=%C3%BC");
    EXPECT_EQ(a["request"]["queryString"].size(), 3u);
    EXPECT_EQ(log["entries"][1]["request"]["url"], "https://api.test/items?q=a%20b&x=%C3%BC");
    EXPECT_EQ(log["entries"][1]["request"]["postData"]["text"], "{\"n\":1}");
    EXPECT_EQ(log["entries"][2]["request"]["method"], "PURGE");
    // Status 0 marks an entry that was never sent. bodySize is -1, the HAR value for "not known",
    // while the size inside "content" is 0 to agree with its empty text.
    for (const auto& e : log["entries"]) {
        EXPECT_EQ(e["response"]["status"], 0);
        EXPECT_EQ(e["response"]["statusText"], "Status 0");
        EXPECT_EQ(e["response"]["bodySize"], -1);
        EXPECT_EQ(e["response"]["content"], json({{"mimeType", "text/plain"}, {"size", 0}, {"text", ""}}));
        EXPECT_EQ(e["time"], 0);
        EXPECT_EQ(e["timings"], json({{"receive", 0}, {"send", 0}, {"wait", 0}}));
    }

    // the importer reads the exported file back
    auto imported = import_::import_har_collection(text);
    ASSERT_TRUE(imported) << imported.error().to_string();
    // The importer puts "HAR - " in front of the creator name, which already contains the
    // collection name, so a round trip does not give back the plain "Shop API". All three requests
    // return, two in one folder and one outside it.
    EXPECT_EQ(imported->name, "HAR - Corvane Client - Shop API");
    ASSERT_EQ(imported->folders.size(), 1u);
    EXPECT_EQ(imported->folders[0].requests.size(), 2u);
    EXPECT_EQ(imported->requests.size(), 1u);
}

// The offset is kept and the time is not shifted to UTC: 07:28 +0200 stays 07:28 with +02:00. GMT
// and -0000 both become Z, missing seconds become 00, and the year 70 becomes 1970.
TEST(HarExport, Rfc2822Dates) {
    struct Case {
        std::string text;
        std::optional<std::string> out;
    };
    // The weekday may be missing, but if it is there it must fit the date: 21 Oct 2015 was a
    // Wednesday, so "Thu" is refused. A zone is required, and text after it is an error. The
    // hyphenated date is refused here although a cookie with the same date exports fine, so the
    // cookie code has to deal with hyphens itself.
    const Case cases[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", "2015-10-21T07:28:00.000Z"},
        {"21 Oct 2015 07:28 +0200", "2015-10-21T07:28:00.000+02:00"},
        {"Sat, 29 Feb 2020 23:59:59 -0000", "2020-02-29T23:59:59.000Z"},
        {"Thu, 1 Jan 70 00:00:00 EST", "1970-01-01T00:00:00.000-05:00"},
        {"mon, 04 mar 2024 10:00:00 -0130", "2024-03-04T10:00:00.000-01:30"},
        {"Thu, 21 Oct 2015 07:28:00 GMT", std::nullopt},  // wrong weekday
        {"Wed, 21-Oct-2015 07:28:00 GMT", std::nullopt},
        {"Sun, 30 Feb 2020 07:28:00 GMT", std::nullopt},
        {"21 Oct 2015 24:00:00 GMT", std::nullopt},
        {"21 Oct 2015 07:28:00", std::nullopt},
        {"21 Oct 2015 07:28:00 GMT junk", std::nullopt},
        {"2015-10-21T07:28:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc2822_to_rfc3339(c.text), c.out) << c.text;
}

// The same writers serve both JSON types, and the difference shows in the dump: the sorted type
// puts "headers" before "status" although status was set first, while the ordered type keeps the
// order of the calls. Headers are written as pairs, not as an object, so that the repeated "A"
// survives, and an empty list still gives an array.
TEST(HarExport, MemberWritersOfTheCommandLine) {
    json sorted = json::object();
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    ordered["url"] = "u";
    set_status_member(sorted, 404);
    set_status_member(ordered, 404);
    set_headers_member(ordered, {{"A", "1"}, {"A", "2"}, {"b", ""}});
    set_headers_member(sorted, {});
    EXPECT_EQ(sorted.dump(), R"({"headers":[],"status":404})");
    EXPECT_EQ(ordered.dump(), R"({"url":"u","status":404,"headers":[["A","1"],["A","2"],["b",""]]})");
}

}  // namespace
}  // namespace corvane_client::export_

namespace corvane_client::export_ {
namespace {

// The HAR says what is sent: parameters the URL carries are not repeated,
// the body's media type is the one sending gives it when no header names
// one, a multipart body is listed field by field, and a redacted Cookie
// header names no cookie.
TEST(HarExport, EntriesSayWhatIsSent) {
    using models::BodyType;
    // The URL already holds every named parameter, so none may be added again. The match is on
    // decoded values: "a%20b" equals "a b", and a bare "flag" equals a flag with an empty value.
    // The pair with an empty name is dropped.
    models::CollectionRequest carried;
    carried.method = "GET";
    carried.url = "https://api.test/s?q=a%20b&page=2&flag";
    carried.params = {{"q", "a b"}, {"page", "2"}, {"flag", ""}, {"", ""}};
    carried.headers = {{"Cookie", "__redacted__"}, {"Cookie", "sid=1"}};
    // Each request below is a copy of an earlier one and overrides just what its case needs, so a
    // change to one of them also reaches the copies made from it.
    auto form = carried;
    form.method = "POST";
    form.url = "https://api.test/f";
    form.params = {};
    form.body = "a=1";
    form.body_type = BodyType::FormUrlencoded;
    auto text = form;
    text.body = "hi";
    text.body_type = BodyType::Text;
    auto typed = text;
    // A content type named by a header, in any letter case, wins over the one that the body kind
    // would give.
    typed.headers = {{"content-type", "text/csv"}};
    auto multipart = form;
    // The file part has a path but no file name, so the export takes the last part of the path:
    // "/tmp/a.png" gives "a.png". The directory does not appear in the output.
    multipart.body = models::multipart_fields_to_json({{"t", models::MultipartValue::Text{"x y"}},
                                                      {"f", models::MultipartValue::File{"/tmp/a.png", std::nullopt}}});
    multipart.body_type = BodyType::Multipart;
    auto json_text = text;  // sent as JSON, as its text is
    // The leading space is deliberate: text that is JSON after white space still gives
    // application/json, although the body kind is Text.
    json_text.body = " {\"a\": 1}";
    auto kindless = text;  // a body without a kind is sent as text
    kindless.body_type = BodyType::None;

    const std::string har = export_collection_har({}, {carried, form, text, typed, multipart, json_text, kindless});
    EXPECT_TRUE(test_har12::har12_problems(har).empty()) << har;
    const json entries = json::parse(har)["log"]["entries"];
    EXPECT_EQ(entries[0]["request"]["url"], "https://api.test/s?q=a%20b&page=2&flag");
    // Just the second Cookie header yields a cookie. The redacted one is still listed among the
    // headers, as the next check shows.
    EXPECT_EQ(entries[0]["request"]["cookies"], json::parse(R"([{"name":"sid","value":"1"}])"));
    EXPECT_EQ(entries[0]["request"]["headers"][0]["value"], "__redacted__");
    EXPECT_EQ(entries[1]["request"]["postData"]["mimeType"], "application/x-www-form-urlencoded");
    EXPECT_EQ(entries[2]["request"]["postData"]["mimeType"], "text/plain");
    EXPECT_EQ(entries[3]["request"]["postData"]["mimeType"], "text/csv");
    const json listed = json::parse(R"({"mimeType":"multipart/form-data","params":[{"name":"t","value":"x y"},
                                        {"fileName":"a.png","name":"f"}]})");
    EXPECT_EQ(entries[4]["request"]["postData"], listed);
    EXPECT_EQ(entries[5]["request"]["postData"]["mimeType"], "application/json");
    EXPECT_EQ(entries[6]["request"]["postData"]["mimeType"], "text/plain");

    // A multipart body sent and kept in history.
    HttpRequest sent = request("https://api.test/f");
    // The fields are set without a body, which is how a multipart request differs from the others
    // in history: postData then comes from the fields, and bodySize is -1 because no body text
    // exists to be measured.
    sent.multipart_fields = *models::parse_multipart_fields_json(*multipart.body);
    auto back = models::parse_http_request_json(models::http_request_to_json(sent));
    ASSERT_TRUE(back);
    const json e = first_entry(export_history_har({{*back, response(200)}}));
    EXPECT_EQ(e["request"]["postData"], listed);
    EXPECT_EQ(e["request"]["bodySize"], -1);
}

}  // namespace
}  // namespace corvane_client::export_

namespace corvane_client::export_ {
namespace {

// Every "url" is the URL that sending gives: variables filled in (secret
// ones, and credential-named values of the environment, stay placeholders),
// escaped as sent, without user information and fragment. A placeholder
// that nothing fills stays as written.
TEST(HarExport, UrlsAreTheUrlsSent) {
    // "v" is defined here and in the environment with different values to show which one wins:
    // "env" with the environment, "col" without it.
    models::Collection collection;
    collection.name = "C";
    collection.variables = {{"baseUrl", "https://api.test"}, {"page", "2"}, {"tok", ""}, {"v", "col"}};
    collection.secret_keys = {"tok"};
    ExportEnvironment environment;
    // "pin" is withheld because it is listed as secret, "api_key" because of its name alone.
    // "plain" is neither, but its value is used in a parameter called "token", and there it is
    // written as __redacted__.
    environment.variables = {{"host2", "http://env.test"}, {"api_key", "k-1"}, {"pin", "p-9"}, {"plain", "abc"},
                             {"v", "env"}};
    environment.secret_keys = {"pin"};
    auto saved = [](std::string url, models::NamedValues params = {}) {
        models::CollectionRequest q;
        q.method = "GET";
        q.url = std::move(url);
        q.params = std::move(params);
        return q;
    };
    // The first URL has outer spaces to trim and inner characters to escape, and takes two
    // parameters whose values are placeholders. The third keeps its unfilled host and therefore
    // its raw space too. The last one has user information and a fragment, and both must go.
    const std::vector<models::CollectionRequest> requests = {
        saved(" {{baseUrl}}/r 01/\"q\"/<a>?required=my value&t=<b> ", {{"page", "{{page}}"}, {"v", "{{v}}"}}),
        saved("{{host2}}/k?key={{api_key}}&pin={{pin}}&tok={{tok}}&token={{plain}}"),
        saved("{{missing}}/x y?a=1"),
        saved("https://__redacted__@api.test/a#frag"),
    };
    const json with_env = json::parse(export_collection_har(collection, requests, &environment))["log"]["entries"];
    const std::string urls[] = {
        "https://api.test/r%2001/%22q%22/%3Ca%3E?required=my%20value&t=%3Cb%3E&page=2&v=env",
        "http://env.test/k?key={{api_key}}&pin={{pin}}&tok={{tok}}&token=__redacted__",
        "{{missing}}/x y?a=1",
        "https://api.test/a",
    };
    ASSERT_EQ(with_env.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(with_env[i]["request"]["url"], urls[i]) << i;
    EXPECT_EQ(with_env[0]["request"]["queryString"],
              json::parse(R"([{"name":"required","value":"my value"},{"name":"t","value":"<b>"},
                              {"name":"page","value":"2"},{"name":"v","value":"env"}])"));
    // A URL whose host stays a placeholder is not split up, so its "a=1" is not listed.
    EXPECT_EQ(with_env[2]["request"]["queryString"], json::array());
    // Without an environment nothing fills "host2", so the second URL is written as saved,
    // including "token={{plain}}": there is no value to redact.
    const json without = json::parse(export_collection_har(collection, requests))["log"]["entries"];
    EXPECT_EQ(without[0]["request"]["url"],
              "https://api.test/r%2001/%22q%22/%3Ca%3E?required=my%20value&t=%3Cb%3E&page=2&v=col");
    EXPECT_EQ(without[1]["request"]["url"], "{{host2}}/k?key={{api_key}}&pin={{pin}}&tok={{tok}}&token={{plain}}");

    // History URLs are escaped by the same rules even though no variables take part: the space,
    // "<", ">" and the quote are encoded and "#f" is removed.
    const json sent = first_entry(export_history_har({{request("http://h.test/a b?x=<1>&y=\"#f"), response(200)}}));
    EXPECT_EQ(sent["request"]["url"], "http://h.test/a%20b?x=%3C1%3E&y=%22");
}

// Header values and bodies are filled in as sending fills them; a
// placeholder nothing defines stays, and a credential header keeps what
// is written rather than the value a variable would bring into it.
TEST(HarExport, HeadersAndBodiesAreFilledAsSent) {
    using models::BodyType;
    models::Collection collection;
    collection.variables = {{"tenant", "acme"}, {"tok", "abc"}};
    models::CollectionRequest json_body;
    json_body.method = "POST";
    json_body.url = "https://api.test/t/{{tenant}}";
    // "tok" is defined and not secret, yet Authorization must keep its placeholder because the
    // header carries a credential. X-Tenant, an ordinary header, gets its value. The entry with an
    // empty name is left out, so four saved headers become three.
    json_body.headers = {{"X-Tenant", "{{tenant}}"}, {"Authorization", "Bearer {{tok}}"}, {"", "x"},
                         {"X-Missing", "{{missing}}"}};
    // One placeholder is defined and one is not, so the same body shows both filling in and
    // leaving alone. The rest of the JSON text has to come out character for character.
    json_body.body = R"({"t":"{{tenant}}","m":"{{missing}}"})";
    json_body.body_type = BodyType::Json;
    auto form = json_body;
    form.headers = {};
    // Filling comes with encoding for this kind: "b=x y" is written as "b=x%20y", while "=" and
    // "&" keep their role as separators.
    form.body = "a={{tenant}}&b=x y";
    form.body_type = BodyType::FormUrlencoded;
    auto multipart = form;
    multipart.body = models::multipart_fields_to_json({{"t", models::MultipartValue::Text{"{{tenant}}"}}});
    multipart.body_type = BodyType::Multipart;
    auto text = form;
    text.body = "{{tenant}}";
    text.body_type = BodyType::Text;

    const json entries = json::parse(export_collection_har(collection, {json_body, form, multipart, text}))["log"]["entries"];
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]["request"]["url"], "https://api.test/t/acme");
    EXPECT_EQ(entries[0]["request"]["headers"], json::parse(R"([{"name":"X-Tenant","value":"acme"},
        {"name":"Authorization","value":"Bearer {{tok}}"},{"name":"X-Missing","value":"{{missing}}"}])"));
    EXPECT_EQ(entries[0]["request"]["postData"],
              json::parse(R"({"mimeType":"application/json","text":"{\"t\":\"acme\",\"m\":\"{{missing}}\"}"})"));
    EXPECT_EQ(entries[1]["request"]["postData"],
              json::parse(R"({"mimeType":"application/x-www-form-urlencoded","text":"a=acme&b=x%20y"})"));
    EXPECT_EQ(entries[2]["request"]["postData"],
              json::parse(R"({"mimeType":"multipart/form-data","params":[{"name":"t","value":"acme"}]})"));
    EXPECT_EQ(entries[3]["request"]["postData"], json::parse(R"({"mimeType":"text/plain","text":"acme"})"));
}

}  // namespace
}  // namespace corvane_client::export_
