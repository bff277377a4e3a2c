/*
 * Runs single script steps on their own, against a request before sending or a response
 * afterwards. The ScriptRunContext is the shared state: steps read variables from it to fill
 * {{name}} placeholders and leave variables, logs and errors behind, so the order of steps on one
 * context matters. A failed post-response assertion shows up both as a returned error and as an
 * entry in ctx.errors, which is why the tests compare both.
 */
#include "protocols/scripts_steps.hpp"

#include <gtest/gtest.h>

using namespace corvane_client;
using namespace corvane_client::protocols;
using A = ScriptAction;

namespace {

models::HttpRequest request_with(std::string url, models::HeaderList headers = {},
                                 std::optional<std::string> body = std::nullopt) {
    models::HttpRequest r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

models::HttpResponse response_with(std::uint16_t status, std::string body, models::HeaderList headers = {}) {
    models::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// The request is taken by value and the context is local, so the step's edits and recorded errors
// are dropped and just the outcome remains, with "ok" for success.
std::string pre_error(const A& a, models::HttpRequest req = request_with("http://x/")) {
    ScriptRunContext ctx;
    auto r = run_pre_request_action(a, req, ctx);
    return r.ok() ? std::string("ok") : r.error().to_string();
}

// Uses the caller's context, since the tests go on to inspect the variables and errors the step
// left in it.
std::string post_error(const A& a, const models::HttpResponse& res, ScriptRunContext& ctx) {
    auto r = run_post_response_action(a, res, ctx);
    return r.ok() ? std::string("ok") : r.error().to_string();
}

}  // namespace

TEST(ScriptSteps, TransformsAndDigests) {
    ScriptRunContext ctx;
    ctx.variables = {{"name", "  straße  "}};
    // Order matters for the last step: the log reads {{v}}, which the first step stores.
    const A steps[] = {
        A::SetVariable{"v", "[{{name}}]"},
        A::TransformToUpper{"straße", "up"},
        A::TransformToLower{"ÀB", "low"},
        A::TransformTrim{"{{name}}", "trim"},
        A::EncodeBase64{"a", "b64"},
        A::DecodeBase64{"YQ==", "dec"},
        A::DecodeBase64{"/w==", "bad_utf8"},
        A::HashSha256{"abc", "sha"},
        A::HmacSha256{"key", "The quick brown fox jumps over the lazy dog", "hmac"},
        A::Log{"hello {{v}}"},
    };
    for (const auto& s : steps) {
        auto r = run_transform_action(s, ctx);
        ASSERT_TRUE(r.ok() && *r);
    }
    EXPECT_EQ(ctx.variables["v"], "[  straße  ]");
    // Upper-casing maps ß to two letters, so a conversion that works one character at a time would
    // fail here.
    EXPECT_EQ(ctx.variables["up"], "STRASSE");
    EXPECT_EQ(ctx.variables["low"], "àb");
    EXPECT_EQ(ctx.variables["trim"], "straße");
    EXPECT_EQ(ctx.variables["b64"], "YQ==");
    EXPECT_EQ(ctx.variables["dec"], "a");
    // The input /w== decodes to the single byte 0xFF, which is not valid UTF-8 and is replaced by
    // U+FFFD, stored as these three bytes.
    EXPECT_EQ(ctx.variables["bad_utf8"], "\xEF\xBF\xBD");
    EXPECT_EQ(ctx.variables["sha"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ctx.variables["hmac"], "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    EXPECT_EQ(ctx.logs, std::vector<std::string>{"hello [  straße  ]"});
    EXPECT_TRUE(ctx.errors.empty());

    // Without its padding "YQ" is refused. The returned error has the "Validation error: " prefix,
    // the entry in ctx.errors does not.
    auto bad = run_transform_action(A::DecodeBase64{"YQ", "x"}, ctx);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().to_string(), "Validation error: Base64 decode failed: Invalid padding");
    EXPECT_EQ(ctx.errors, std::vector<std::string>{"Base64 decode failed: Invalid padding"});

    // SetUrl is no transform: the call succeeds but yields false, in contrast to the true of the
    // steps above.
    auto other = run_transform_action(A::SetUrl{"x"}, ctx);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(*other);
}

TEST(ScriptSteps, PreRequestEdits) {
    ScriptRunContext ctx;
    auto req = request_with("http://api.test/p", {{"Content-Type", "a"}, {"X", "1"}, {"CONTENT-TYPE", "b"}});
    ASSERT_TRUE(run_pre_request_action(A::SetHeader{"content-type", "c"}, req, ctx).ok());
    // Both spellings of Content-Type are removed before the new entry goes to the end, so X comes
    // first and the header keeps the spelling given in the step.
    EXPECT_EQ(req.headers, (models::HeaderList{{"X", "1"}, {"content-type", "c"}}));
    ASSERT_TRUE(run_pre_request_action(A::RemoveHeader{"x"}, req, ctx).ok());
    EXPECT_EQ(req.headers, (models::HeaderList{{"content-type", "c"}}));
    ASSERT_TRUE(run_pre_request_action(A::SetBody{"b"}, req, ctx).ok());
    EXPECT_EQ(req.body, "b");
    ASSERT_TRUE(run_pre_request_action(A::SetMethod{"patch"}, req, ctx).ok());
    EXPECT_EQ(req.method, models::HttpMethod(models::HttpMethod::Kind::Patch));
    ASSERT_TRUE(run_pre_request_action(A::SetMethod{"connect"}, req, ctx).ok());
    // The name connect is accepted as a custom method in upper case, whereas FOO is refused, so
    // not just any word becomes a custom method.
    EXPECT_EQ(req.method, models::HttpMethod::custom("CONNECT"));
    EXPECT_EQ(pre_error(A::SetMethod{"FOO"}), "Validation error: Invalid HTTP method: FOO");
    EXPECT_TRUE(ctx.errors.empty());

    // Steps that need a response change nothing before sending.
    auto before = req;
    // IfStatus carries a SetUrl so that a branch run before sending would show as a changed URL.
    // The A( ) wrappers give the braced list one element type, which the range-for needs.
    for (const A& s : {A(A::AssertStatus{1}), A(A::AssertBody{std::string("x"), std::nullopt}),
                       A(A::ExtractJson{"v", "a"}), A(A::ExtractHeader{"v", "h"}),
                       A(A::AssertJsonPath{"a", std::nullopt, std::nullopt}),
                       A(A::IfStatus{1, {A::SetUrl{"changed"}}, std::nullopt}), A(A::Delay{5})}) {
        ASSERT_TRUE(run_pre_request_action(s, req, ctx).ok());
    }
    EXPECT_EQ(req, before);
    EXPECT_TRUE(ctx.errors.empty());

    // Regex extraction from the URL.
    ASSERT_TRUE(run_pre_request_action(A::ExtractRegex{"seg", "api\\.(\\w+)"}, req, ctx).ok());
    EXPECT_EQ(ctx.variables["seg"], "test");
    EXPECT_EQ(pre_error(A::ExtractRegex{"v", "("}).rfind("Validation error: Invalid regex: ", 0), 0u);
    EXPECT_TRUE(ctx.errors.empty());
}

TEST(ScriptSteps, SetQuery) {
    struct Case { const char* url; const char* key; const char* value; const char* want; };
    // An absolute URL gets form encoding, so a space becomes + and & becomes %26, and an empty
    // path gains a slash. The pair is appended even when the key exists, ahead of the fragment,
    // and a bare ? gets no extra &. A relative URL or one starting with a placeholder is extended
    // as plain text, unencoded, with ? or & depending on whether a query is there.
    const Case cases[] = {
        {"http://h.test", "a b", "c&d", "http://h.test/?a+b=c%26d"},
        {"http://h.test/p?x=1#frag", "x", "2", "http://h.test/p?x=1&x=2#frag"},
        {"http://h.test/p?", "k", "v", "http://h.test/p?k=v"},
        {"/relative", "a b", "c&d", "/relative?a b=c&d"},
        {"{{base}}/p?x=1", "k", "v", "{{base}}/p?x=1&k=v"},
    };
    for (const auto& c : cases) {
        ScriptRunContext ctx;
        auto req = request_with(c.url);
        ASSERT_TRUE(run_pre_request_action(A::SetQuery{c.key, c.value}, req, ctx).ok());
        EXPECT_EQ(req.url, c.want) << c.url;
    }
}

TEST(ScriptSteps, SetBodyJson) {
    struct Case { std::optional<std::string> body; const char* path; const char* value; const char* want; };
    // A missing or non-JSON body starts from an empty object, and a value that is not JSON, such
    // as abc, is stored as a string. A final array index inserts: 0 at items[0] turns [1,2] into
    // [0,1,2], index 2 equals the length and appends, index 5 changes nothing. A path through a
    // string, or a name on an array, also leaves the data alone, yet the step succeeds. Object
    // keys come out sorted.
    const Case cases[] = {
        {std::nullopt, "user.name", "abc", R"({"user":{"name":"abc"}})"},
        {std::string("not json"), "a", "42", R"({"a":42})"},
        {std::string(R"({"b": 1, "a": 2})"), "c", "true", R"({"a":2,"b":1,"c":true})"},
        {std::string(R"({"items": [1, 2]})"), "items[0]", "0", R"({"items":[0,1,2]})"},
        {std::string(R"({"items": [1, 2]})"), "items[2]", "3", R"({"items":[1,2,3]})"},
        {std::string(R"({"items": [1, 2]})"), "items[5]", "3", R"({"items":[1,2]})"},
        {std::string(R"({"items": [{"a": 1}]})"), "items.0.b", "[1]", R"({"items":[{"a":1,"b":[1]}]})"},
        {std::string(R"({"s": "x"})"), "s.t", "1", R"({"s":"x"})"},
        {std::string("[1]"), "a", "1", "[1]"},
    };
    for (const auto& c : cases) {
        ScriptRunContext ctx;
        auto req = request_with("http://x/", {}, c.body);
        ASSERT_TRUE(run_pre_request_action(A::SetBodyJson{c.path, c.value}, req, ctx).ok());
        EXPECT_EQ(req.body, c.want) << c.path;
    }
}

TEST(ScriptSteps, PostResponseAssertionsAndExtractions) {
    std::string long_body(300, 'x');
    auto res = response_with(200, R"({"id": 7, "name": "Ann", "tags": ["a"], "text": "id=42"})",
                             {{"Content-Type", "application/json"}, {"X-Id", "9"}});
    struct Case { A step; const char* want; };
    // The two optional arguments change places between steps: AssertHeader and AssertBody take the
    // contained text first and the exact text second, AssertJsonPath the other way round. A JSON
    // value that is not a string is compared by its compact text, such as 7 or ["a"].
    const Case cases[] = {
        {A::AssertStatus{200}, "ok"},
        {A::AssertStatus{404}, "Validation error: Assertion failed: expected status 404, got 200"},
        {A::AssertHeader{"content-type", std::string("json"), std::nullopt}, "ok"},
        {A::AssertHeader{"x-missing", std::nullopt, std::nullopt}, "Validation error: Assertion failed: header 'x-missing' not found"},
        {A::AssertHeader{"X-Id", std::nullopt, std::string("8")}, "Validation error: Assertion failed: header 'X-Id' expected '8', got '9'"},
        {A::AssertHeader{"X-Id", std::string("z"), std::nullopt}, "Validation error: Assertion failed: header 'X-Id' should contain 'z', got '9'"},
        {A::AssertBody{std::string("Ann"), std::nullopt}, "ok"},
        {A::AssertBody{std::string("Bob"), std::nullopt}, "Validation error: Assertion failed: body should contain 'Bob'"},
        {A::AssertBody{}, "ok"},
        {A::AssertJsonPath{"name", std::string("Ann"), std::string("n")}, "ok"},
        {A::AssertJsonPath{"tags", std::string(R"(["a"])"), std::nullopt}, "ok"},
        {A::AssertJsonPath{"nope", std::nullopt, std::nullopt}, "Validation error: AssertJsonPath: path 'nope' not found"},
        {A::AssertJsonPath{"id", std::string("8"), std::nullopt}, "Validation error: AssertJsonPath 'id' expected '8', got '7'"},
        {A::AssertJsonPath{"name", std::nullopt, std::string("x")}, "Validation error: AssertJsonPath 'name' should contain 'x', got 'Ann'"},
        {A::ExtractRegex{"v", "("}, "Validation error: Invalid regex '(': missing ): ("},
        {A::SetUrl{"ignored"}, "ok"},
        {A::Delay{10}, "ok"},
    };
    for (const auto& c : cases) {
        ScriptRunContext ctx;
        EXPECT_EQ(post_error(c.step, res, ctx), c.want);
        if (std::string(c.want) != "ok") {
            ASSERT_EQ(ctx.errors.size(), 1u);
            EXPECT_EQ("Validation error: " + ctx.errors[0], c.want);
        }
    }

    ScriptRunContext ctx;
    // The two-byte é fills bytes 100 and 101. The quoted body must stop after the 99 a's, because
    // a cut at byte 100 would split the character and leave invalid UTF-8 in the message.
    auto body_long = response_with(200, std::string(99, 'a') + "\xC3\xA9" + std::string(199, 'b'));
    EXPECT_EQ(post_error(A::AssertBody{std::nullopt, std::string("zz")}, body_long, ctx),
              "Validation error: Assertion failed: body expected 'zz', got '" + std::string(99, 'a') + "'");
    ASSERT_EQ(post_error(A::ExtractJson{"id", "id"}, res, ctx), "ok");
    // Extractions that find nothing still return ok; they record a note in ctx.errors, where the
    // failed assertion above is the first entry.
    ASSERT_EQ(post_error(A::ExtractJson{"missing", "no.such"}, res, ctx), "ok");
    ASSERT_EQ(post_error(A::ExtractHeader{"xid", "x-id"}, res, ctx), "ok");
    ASSERT_EQ(post_error(A::ExtractHeader{"h", "X-None"}, res, ctx), "ok");
    ASSERT_EQ(post_error(A::ExtractRegex{"num", "id=(\\d+)"}, res, ctx), "ok");
    ASSERT_EQ(post_error(A::ExtractRegex{"whole", "A\\w+"}, res, ctx), "ok");
    // The optional group takes no part in this match, so the whole match is stored, as for a
    // pattern without groups.
    ASSERT_EQ(post_error(A::ExtractRegex{"opt", "(zzz)?Ann"}, res, ctx), "ok");
    ASSERT_EQ(post_error(A::ExtractRegex{"none", "qqq"}, res, ctx), "ok");
    EXPECT_EQ(ctx.variables["id"], "7");
    EXPECT_EQ(ctx.variables["xid"], "9");
    EXPECT_EQ(ctx.variables["num"], "42");
    EXPECT_EQ(ctx.variables["whole"], "Ann");
    EXPECT_EQ(ctx.variables["opt"], "Ann");
    EXPECT_EQ(ctx.errors, (std::vector<std::string>{"Assertion failed: body expected 'zz', got '" + std::string(99, 'a') + "'",
                                                    "JSON path 'no.such' not found", "Header 'X-None' not found",
                                                    "Regex pattern 'qqq' not found in response"}));

    // Not JSON: the JSON path assertion passes, the extraction does nothing.
    ScriptRunContext plain;
    auto text = response_with(200, "plain");
    EXPECT_EQ(post_error(A::AssertJsonPath{"a", std::string("1"), std::nullopt}, text, plain), "ok");
    EXPECT_EQ(post_error(A::ExtractJson{"v", "a"}, text, plain), "ok");
    EXPECT_TRUE(plain.errors.empty());
    // Uses contains because operator[] would itself create the missing key.
    EXPECT_FALSE(plain.variables.contains("v"));
}

TEST(ScriptSteps, IfStatusBranchesAndCollectsNestedFailures) {
    auto res = response_with(404, "");
    ScriptRunContext ctx;
    A step = A::IfStatus{404,
                         {A::AssertStatus{200}, A::SetVariable{"after", "yes"}},
                         std::vector<A>{A::SetVariable{"else", "ran"}}};
    EXPECT_EQ(post_error(step, res, ctx), "ok");
    // The nested failure is listed twice: the assertion records its bare message, then the
    // enclosing IfStatus adds the prefixed error and goes on, so SetVariable still runs and the
    // step itself returns ok.
    EXPECT_EQ(ctx.errors, (std::vector<std::string>{"Assertion failed: expected status 200, got 404",
                                                    "Validation error: Assertion failed: expected status 200, got 404"}));
    EXPECT_EQ(ctx.variables["after"], "yes");
    EXPECT_FALSE(ctx.variables.contains("else"));

    ScriptRunContext other;
    EXPECT_EQ(post_error(A::IfStatus{200, {A::SetVariable{"then", "1"}}, std::vector<A>{A::SetVariable{"else", "1"}}}, res, other), "ok");
    EXPECT_TRUE(other.variables.contains("else"));
    EXPECT_FALSE(other.variables.contains("then"));
}

TEST(ScriptSteps, UnresolvedPlaceholdersAreNotedAndStepsGoOn) {
    ScriptRunContext ctx;
    auto req = request_with("http://x/");
    ASSERT_TRUE(run_pre_request_action(A::SetHeader{"X", "{{missing}}"}, req, ctx).ok());
    // The header value keeps the placeholder as written, while the recorded error puts spaces
    // inside the braces.
    EXPECT_EQ(req.headers.back().second, "{{missing}}");
    EXPECT_EQ(ctx.errors, std::vector<std::string>{"Unresolved variable: {{ missing }}"});
}
