/*
 * Covers the JSON forms of requests, responses and multipart fields, along with the parsing of
 * method and body type names. Requests and responses are written, compared with exact text and
 * read back, which ties writer and reader together. Small builders supply an otherwise valid
 * record, so each table case varies one part of it. Errors are compared by their beginning, with
 * "(ok)" standing for success.
 */
#include <gtest/gtest.h>

#include "models/request.hpp"

using namespace corvane_client;
using namespace corvane_client::models;

namespace {

// Spliced into the request texts, so a change of the default settings needs no edit here.
const std::string kConfig = json::to_text(RequestConfig{});

// The members go after config and need their own leading comma. On its own the text is incomplete,
// because multipart_fields is required and has to come from the caller.
std::string request_text(std::string_view members) {
    return R"({"method":"get","url":"u","headers":[],"config":)" + kConfig + std::string(members) + "}";
}

template <class T>
std::string outcome(const json::JResult<T>& r) {
    return r ? std::string("(ok)") : r.error().to_string();
}

// Duration, status and headers are passed as raw JSON, which lets a case put in values of the
// wrong type or range. The extra members need a leading comma.
std::string response_text(std::string_view extra, std::string_view duration = "1500", std::string_view status = "200",
                          std::string_view headers = R"([["a","b"]])") {
    return R"({"url":"u","method":"POST","status":)" + std::string(status) + R"(,"headers":)" + std::string(headers) +
           R"(,"body":"b","duration":)" + std::string(duration) + R"(,"size":1,"redirect_chain":["r"])" +
           std::string(extra) + "}";
}

}  // namespace

TEST(HttpMethod, ParsingAndNames) {
    struct Case { const char* text; HttpMethod method; };
    // Known names match in any case; other names become custom methods in upper case. Nothing is
    // trimmed, so " get" is custom and not Get. Upper-casing goes beyond ASCII: the sharp s turns
    // into "SS". Its literal is split because the following "e" would otherwise be taken as part
    // of the hex escape.
    const Case cases[] = {
        {"get", HttpMethod::Kind::Get},
        {"Get", HttpMethod::Kind::Get},
        {"TRACE", HttpMethod::Kind::Trace},
        {"options", HttpMethod::Kind::Options},
        {"propfind", HttpMethod::custom("PROPFIND")},
        {"", HttpMethod::custom("")},
        {" get", HttpMethod::custom(" GET")},
        {"stra\xc3\x9f" "e", HttpMethod::custom("STRASSE")},
    };
    for (const auto& c : cases) {
        const HttpMethod m = parse_http_method(c.text);
        EXPECT_EQ(m, c.method) << c.text;
        // The name of a method must parse back to the same method, custom ones included.
        EXPECT_EQ(parse_http_method(http_method_name(m)), m) << c.text;
    }
    EXPECT_EQ(http_method_name(HttpMethod::Kind::Delete), "DELETE");
}

TEST(BodyType, ParsingAndNames) {
    struct Case { const char* text; BodyType type; };
    // An empty name means None, but an unrecognized one falls back to Text. That also catches "
    // json", since spaces are kept, and the full media type "application/json". Some types have
    // several names, such as "form" and "form-urlencoded".
    const Case cases[] = {
        {"", BodyType::None},          {"none", BodyType::None},
        {"JSON", BodyType::Json},      {"form-data", BodyType::Multipart},
        {"octet-stream", BodyType::Binary}, {"application/json", BodyType::Text},
        {" json", BodyType::Text},     {"Form", BodyType::FormUrlencoded},
        {"form-urlencoded", BodyType::FormUrlencoded}, {"graphql", BodyType::Graphql},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_body_type(c.text), c.type) << c.text;
    // Relies on the enumerators running from 0 without gaps and on Graphql being the last; a type
    // added after it would not be tested.
    for (int i = 0; i <= static_cast<int>(BodyType::Graphql); ++i) {
        const auto t = static_cast<BodyType>(i);
        EXPECT_EQ(parse_body_type(body_type_name(t)), t);
        auto back = json::from_text<BodyType>(json::to_text(t));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, t);
    }
    // The two written forms differ: body_type_name gives lower case with an underscore, JSON uses
    // the enumerator's spelling.
    EXPECT_EQ(body_type_name(BodyType::FormUrlencoded), "form_urlencoded");
    EXPECT_EQ(json::to_text(BodyType::FormUrlencoded), R"("FormUrlencoded")");
}

TEST(HttpRequest, WritesAllMembersAndRoundTrips) {
    HttpRequest bare;
    bare.method = HttpMethod::custom("PROPFIND");
    bare.url = "http://h/\x01/";
    const std::string text = http_request_to_json(bare);
    // Unset members are still written, as null or an empty list, and the control character in the
    // URL becomes an escape.
    EXPECT_EQ(text, R"({"method":"PROPFIND","url":"http://h/\u0001/","headers":[],"body":null,"config":)" + kConfig +
                        R"(,"multipart_fields":[],"auth":null})");
    auto back = parse_http_request_json(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, bare);

    HttpRequest full = bare;
    // The same header name twice must survive with both values in order, which a map of headers
    // would lose.
    full.headers = {{"A", "1"}, {"A", "2"}};
    full.body = "{\"x\":\"\xc3\xa9/\"}";
    full.multipart_fields = {{"t", MultipartValue::Text{"v"}},
                             {"f", MultipartValue::File{"/p", std::nullopt}},
                             {"g", MultipartValue::File{"/q", "q.bin"}}};
    full.auth = Auth{Auth::Basic{"u", "p"}};
    const std::string full_text = http_request_to_json(full);
    // A file without a filename is written with an explicit null instead of leaving the member
    // out.
    EXPECT_NE(full_text.find(R"("multipart_fields":[{"name":"t","value":{"Text":"v"}},)"
                             R"({"name":"f","value":{"File":{"path":"/p","filename":null}}},)"
                             R"({"name":"g","value":{"File":{"path":"/q","filename":"q.bin"}}}])"),
              std::string::npos)
        << full_text;
    // The added line break and spaces check that whitespace after the record is accepted.
    back = parse_http_request_json(full_text + "\n  ");
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, full);
}

TEST(HttpRequest, ReadingRules) {
    // Here multipart_fields is present but empty, and body and auth are absent: the first is
    // required, the other two read as unset.
    auto lower = parse_http_request_json(request_text(R"(,"multipart_fields":[])"));
    ASSERT_TRUE(lower) << lower.error().to_string();
    EXPECT_EQ(lower->method, HttpMethod(HttpMethod::Kind::Get));
    EXPECT_FALSE(lower->body);
    EXPECT_FALSE(lower->auth);

    auto none_auth = parse_http_request_json(request_text(R"(,"multipart_fields":[],"auth":"None","body":null)"));
    ASSERT_TRUE(none_auth) << none_auth.error().to_string();
    // "None" is an actual auth value, so the optional is filled with kind None; an absent auth
    // leaves it empty.
    ASSERT_TRUE(none_auth->auth);
    EXPECT_EQ(none_auth->auth->kind(), Auth::Kind::None);

    struct Case { std::string text; std::string outcome; };
    // A repeated method is reported as a duplicate even though its value, 1, also has the wrong
    // type, so the name is checked before the value. In the array form auth comes last and may be
    // left out: six elements read, five are too few, and an eighth is reported as trailing
    // characters.
    const Case cases[] = {
        {request_text(""), "missing field `multipart_fields`"},
        {request_text(R"(,"multipart_fields":[],"url":"v")"), "duplicate field `url`"},
        {request_text(R"(,"multipart_fields":[],"method":1)"), "duplicate field `method`"},
        {request_text(R"(,"multipart_fields":[]} {})"), "trailing characters"},
        {request_text(R"(,"multipart_fields":[],"headers2":{"a":1})"), "(ok)"},
        {R"({"method":5,"url":"u","headers":[],"config":)" + kConfig + R"(,"multipart_fields":[]})",
         "invalid type: integer `5`, expected a string"},
        {R"({"method":"GET","url":"u","headers":{"a":"b"},"config":)" + kConfig + R"(,"multipart_fields":[]})",
         "invalid type: map, expected a sequence"},
        {R"(["GET","u",[],null,)" + kConfig + ",[]]", "(ok)"},
        {R"(["GET","u",[],null,)" + kConfig + "]",
         "invalid length 5, expected struct HttpRequest with 7 elements"},
        {R"(["GET","u",[],null,)" + kConfig + R"(,[],"None",1])", "trailing characters"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        const std::string got = outcome(parse_http_request_json(c.text));
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.text << "\n-> " << got;
    }
}

TEST(HttpResponse, WritesSortedKeysAndReads) {
    HttpResponse r;
    r.url = "u";
    r.method = HttpMethod::Kind::Head;
    r.status = 204;
    r.headers = {{"a", "b"}};
    r.body = "AAE=";
    r.body_encoding = BodyEncoding::Base64;
    // One nanosecond short of 2 seconds, to show that the written milliseconds are cut off and not
    // rounded: 1999, not 2000.
    r.duration = Duration{1, 999'999'999};
    r.size = 2;
    r.truncated = true;
    r.redirect_chain = {"x", "y"};
    const std::string text = http_response_to_json(r);
    // Response keys are written in alphabetical order, unlike the request, which starts with
    // method and url.
    EXPECT_EQ(text, R"({"body":"AAE=","body_encoding":"Base64","duration":1999,"headers":[["a","b"]],)"
                    R"("method":"HEAD","redirect_chain":["x","y"],"size":2,"status":204,"truncated":true,"url":"u"})");
    auto back = parse_http_response_json(text);
    ASSERT_TRUE(back) << back.error().to_string();
    // The text holds whole milliseconds, so 1999 reads back as 1 s and 999,000,000 ns; the
    // expected value has to lose the same 999,999 ns.
    r.duration = Duration{1, 999'000'000};
    EXPECT_EQ(*back, r);

    auto defaults = parse_http_response_json(response_text(""));
    ASSERT_TRUE(defaults) << defaults.error().to_string();
    // body_encoding and truncated may be missing from the text and then read as Text and false.
    EXPECT_EQ(defaults->body_encoding, BodyEncoding::Text);
    EXPECT_FALSE(defaults->truncated);
    EXPECT_EQ(defaults->duration, (Duration{1, 500'000'000}));

    struct Case { std::string text; std::string outcome; };
    // 65536 is one more than a 16-bit status can hold. A header must be a pair: column 61 is where
    // the third string begins. The two members with defaults may be absent but not null, and the
    // encoding name is case-sensitive, though it may also be given as an object holding null.
    const Case cases[] = {
        {response_text("", "-1"), "invalid value: integer `-1`, expected u64"},
        {response_text("", "1.5"), "invalid type: floating point `1.5`, expected u64"},
        {response_text("", "1500", "65536"), "invalid value: integer `65536`, expected u16"},
        {response_text("", "1500", "200", R"([["a","b","c"]])"), "trailing characters at line 1 column 61"},
        {response_text(R"(,"truncated":null)"), "invalid type: null, expected a boolean"},
        {response_text(R"(,"body_encoding":null)"), "expected value"},
        {response_text(R"(,"body_encoding":"base64")"), "unknown variant `base64`, expected `Text` or `Base64`"},
        {response_text(R"(,"body_encoding":{"Base64":null})"), "(ok)"},
    };
    for (const auto& c : cases) {
        const std::string got = outcome(parse_http_response_json(c.text));
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.text << "\n-> " << got;
    }
}

TEST(Multipart, ValueForms) {
    struct Case { const char* text; std::string outcome; };
    // A file needs its path but not its filename, and can also be given as an array in that order.
    // The value must be an object with exactly one variant; the bare names "Text" and "File" are
    // refused because both carry data.
    const Case cases[] = {
        {R"([{"name":"f","value":{"File":{"path":"/p"}}}])", "(ok)"},
        {R"([{"value":{"Text":"v"},"name":"t"}])", "(ok)"},
        {R"([{"name":"f","value":{"File":["/p",null]}}])", "(ok)"},
        {R"([{"name":"f","value":{"File":{"filename":"x"}}}])", "missing field `path`"},
        {R"([{"name":"t","value":{"Text":"v","File":{"path":"p"}}}])", "expected value"},
        {R"([{"name":"t","value":"Text"}])", "invalid type: unit variant, expected newtype variant"},
        {R"([{"name":"t","value":"File"}])", "invalid type: unit variant, expected struct variant"},
        {R"([{"name":"t","value":{"Blob":1}}])", "unknown variant `Blob`, expected `Text` or `File`"},
        {R"([{"name":"t"}])", "missing field `value`"},
        {R"({"name":"t"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        const std::string got = outcome(parse_multipart_fields_json(c.text));
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << c.text << "\n-> " << got;
    }
    // The first case is read again to check its content: a filename missing from the text must end
    // up unset, not as an empty string.
    auto file = parse_multipart_fields_json(cases[0].text);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->at(0).value, MultipartValue(MultipartValue::File{"/p", std::nullopt}));
    const std::vector<MultipartField> fields = {{"a", MultipartValue::Text{"1"}}};
    EXPECT_EQ(multipart_fields_to_json(fields), R"([{"name":"a","value":{"Text":"1"}}])");
    EXPECT_EQ(multipart_fields_to_json({}), "[]");
}
