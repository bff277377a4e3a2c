/*
 * Checks how assemble_http_request turns a RequestDraft and a VariableContext into an HttpRequest.
 * Small builders make the context and the draft, and two wrappers run the assembly, one for drafts
 * that must succeed and one that returns the refusal text. The for_send flag decides whether
 * missing values are refused and whether auth is written into the request. The tests go through
 * URL and parameters, headers, auth, bodies and settings, and the last one asks
 * lost_secret_in_draft which lost variable a draft uses.
 */
#include <gtest/gtest.h>

#include "models/assembly.hpp"

using namespace corvane_client;
using namespace corvane_client::models;

namespace {

// A name in secret is only marked, so its value must also come in pairs; a name given twice in
// pairs keeps the last value.
VariableContext vars(std::vector<std::pair<std::string, std::string>> pairs, std::vector<std::string> secret = {}) {
    VariableContext ctx;
    for (auto& [k, v] : pairs) ctx.variables[k] = v;
    for (auto& k : secret) ctx.secret_keys.insert(k);
    return ctx;
}

RequestDraft draft(std::string url, std::vector<KeyValueRow> params = {}, std::vector<KeyValueRow> headers = {}) {
    RequestDraft d;
    d.url = std::move(url);
    d.method = "GET";
    d.params = std::move(params);
    d.headers = std::move(headers);
    return d;
}

// A refusal is recorded as a failure without ending the test, and an empty request is handed back
// so that the caller's own checks can still run.
HttpRequest assemble_ok(const RequestDraft& d, const VariableContext& ctx = {}, bool for_send = true) {
    auto r = assemble_http_request(d, ctx, for_send);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return r ? *r : HttpRequest{};
}

// Gives "(ok)" when assembly succeeds, so tables can list successes and refusals in one column. A
// refusal must also be of the Validation kind.
std::string failure(const RequestDraft& d, const VariableContext& ctx = {}, bool for_send = true) {
    auto r = assemble_http_request(d, ctx, for_send);
    if (r) return "(ok)";
    EXPECT_EQ(r.error().kind(), AppError::Kind::Validation);
    return r.error().cause();
}

}  // namespace

TEST(Assembly, UrlAndParameterRows) {
    struct Case { std::string url; std::vector<KeyValueRow> params; std::string out; };
    // A row already in the URL is not added again, but it accounts for one pair only, so a second
    // a=1 row is appended. Pairs are compared decoded: a%20b equals the row "a b", whereas a row
    // "a+b" is another value and is added as a%2Bb. Added pairs go before the fragment, and a bare
    // trailing ? is reused. A row without a name is left out.
    const Case cases[] = {
        {" {{host}}/a ", {}, "h /a"},
        {"h/p?a=1", {{"a", "1"}}, "h/p?a=1"},
        {"h/p?a=1", {{"a", "1"}, {"a", "1"}}, "h/p?a=1&a=1"},
        {"h/p?q=a%20b", {{"q", "a b"}}, "h/p?q=a%20b"},
        {"h/p?q=a%20b", {{"q", "a+b"}}, "h/p?q=a%20b&q=a%2Bb"},
        {"h/p#top", {{"a", "1"}}, "h/p?a=1#top"},
        {"h/p?", {{"a", "1"}}, "h/p?a=1"},
        {"h/p", {{"", "", true}, {"{{k}}", "x y/\xc3\xa9"}}, "h/p?K=x%20y%2F%C3%A9"},
    };
    const auto ctx = vars({{"host", "h "}, {"k", "K"}});
    for (const auto& c : cases) EXPECT_EQ(assemble_ok(draft(c.url, c.params), ctx).url, c.out) << c.url;
}

// A row written as the URL writes its pair stands for that pair whatever the
// value brings once filled (query syntax, '+', escapes): the URL carries it
// once, filled where it stands.
TEST(Assembly, RowOfAPlaceholderPairIsSentOnce) {
    struct Case { std::string value, out; };
    const Case cases[] = {
        {"plain", "h/q?k=plain"},   {"a+b", "h/q?k=a+b"},       {"a&b", "h/q?k=a&b"},
        {"a#b", "h/q?k=a#b"},       {"50%2F", "h/q?k=50%2F"},   {"a=b", "h/q?k=a=b"},
        {"x y", "h/q?k=x y"},       {"ab+c/d==", "h/q?k=ab+c/d=="},
    };
    // With a&b, a comparison of filled text alone would read the URL as k=a followed by b, miss
    // the row and append k=a%26b as well. The expected URLs also show that a value filled into the
    // URL is not encoded.
    for (const auto& c : cases) {
        const auto ctx = vars({{"v", c.value}});
        EXPECT_EQ(assemble_ok(draft("h/q?k={{v}}", {{"k", "{{v}}"}}), ctx).url, c.out) << c.value;
    }
    // Two rows for one pair: the second is added, encoded.
    const auto ctx = vars({{"one", "1"}, {"plus", "a+b"}, {"v", "a&b"}});
    EXPECT_EQ(assemble_ok(draft("h/q?k={{v}}", {{"k", "{{v}}"}, {"k", "{{v}}"}}), ctx).url, "h/q?k=a&b&k=a%26b");
    // A row written otherwise still stands for a pair of the same filled value.
    EXPECT_EQ(assemble_ok(draft("h/q?a={{one}}", {{"a", "1"}}), ctx).url, "h/q?a=1");
    EXPECT_EQ(assemble_ok(draft("h/q?a=1", {{"a", "{{one}}"}}), ctx).url, "h/q?a=1");
    // The URL's "a+b" reads "a b": a row "a+b" is another value.
    EXPECT_EQ(assemble_ok(draft("h/q?a={{plus}}", {{"a", "a+b"}}), ctx).url, "h/q?a=a+b&a=a%2Bb");
}

TEST(Assembly, SecretRowChecks) {
    const auto ctx = vars({{"hname", "X-H"}, {"empty_secret", ""}}, {"empty_secret"});
    struct Case { RequestDraft d; bool for_send; std::string outcome; };
    // The third member marks a row as secret. A secret row with no value is refused when sending,
    // a plain one is not, and __redacted__ counts as no value even on a plain row. The message
    // quotes the name as typed, placeholder included, and parameters are checked before headers. A
    // value that is a placeholder counts as entered even if its variable is empty.
    const Case cases[] = {
        {draft("u", {}, {{"{{hname}}", "", true}}), true, "Enter a value for header '{{hname}}'"},
        {draft("u", {}, {{"X", "__redacted__"}}), true, "Enter a value for header 'X'"},
        {draft("u", {}, {{"X", ""}}), true, "(ok)"},
        {draft("u", {{"p", "", true}}, {{"X", "", true}}), true, "Enter a value for query parameter 'p'"},
        {draft("u", {{"p", "{{empty_secret}}", true}}), true, "(ok)"},
        {draft("u", {{"p", "", true}}, {{"X", "", true}}), false, "(ok)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.d, ctx, c.for_send), c.outcome);

    const HttpRequest kept = assemble_ok(draft("u", {{"p", "{{empty_secret}}", true}}), ctx);
    // A secret variable with an empty value is not filled in: the placeholder itself stays and is
    // encoded, with { as %7B and } as %7D.
    EXPECT_EQ(kept.url, "u?p=%7B%7Bempty_secret%7D%7D");
    const HttpRequest saved = assemble_ok(draft("u", {}, {{"{{hname}}", "", true}, {"Y", "v"}}), ctx, false);
    // The names are listed after filling, so they match the header names in the request and not
    // the ones typed in the draft.
    EXPECT_EQ(saved.config.secret_header_names, std::vector<std::string>{"X-H"});
    EXPECT_EQ(saved.headers, (HeaderList{{"X-H", ""}, {"Y", "v"}}));
}

TEST(Assembly, AuthIsAppliedOnlyForSend) {
    OAuth2Config oauth;
    oauth.access_token = "{{tok}}";
    struct Case { Auth auth; std::vector<KeyValueRow> headers; std::string url; HeaderList out; };  // url after the row x=1
    // An auth that yields a header removes the rows of that name in any case and puts its own
    // last. One that yields none, such as Digest, an empty token or a key sent in the query,
    // leaves an Authorization row alone. Basic needs a user or a password: "u" with no password
    // encodes "u:" as dTo=, and both empty add nothing. A query key follows the parameter rows
    // with its name encoded, so "k y" becomes k%20y.
    const Case cases[] = {
        {Auth::Basic{"u", ""}, {}, "h?x=1", {{"Authorization", "Basic dTo="}}},
        {Auth::Basic{"", ""}, {}, "h?x=1", {}},
        {Auth::Basic{"{{user}}", "p"}, {}, "h?x=1", {{"Authorization", "Basic YWxpY2U6cA=="}}},
        {Auth::BearerToken{""}, {}, "h?x=1", {}},
        // The auth's header takes the place of rows of its name (any case).
        {Auth::BearerToken{"{{tok}}"}, {{"Authorization", "row"}, {"X", "1"}, {"authorization", "2"}}, "h?x=1",
         {{"X", "1"}, {"Authorization", "Bearer T"}}},
        {Auth::Basic{"u", ""}, {{"AUTHORIZATION", "row"}}, "h?x=1", {{"Authorization", "Basic dTo="}}},
        {Auth::ApiKey{"X-Key", "v", ApiKeyLocation::Header}, {{"x-key", "row"}, {"Authorization", "a"}}, "h?x=1",
         {{"Authorization", "a"}, {"X-Key", "v"}}},
        {Auth::BearerToken{""}, {{"Authorization", "row"}}, "h?x=1", {{"Authorization", "row"}}},
        {Auth::Digest{"u", "p"}, {{"Authorization", "row"}}, "h?x=1", {{"Authorization", "row"}}},
        {Auth::ApiKey{"Authorization", "q", ApiKeyLocation::Query}, {{"Authorization", "row"}}, "h?x=1&Authorization=q",
         {{"Authorization", "row"}}},
        {Auth::ApiKey{"k y", "{{tok}}", ApiKeyLocation::Query}, {}, "h?x=1&k%20y=T", {}},
        {Auth::ApiKey{"X-Key", "v", ApiKeyLocation::Header}, {}, "h?x=1", {{"X-Key", "v"}}},
        {Auth::ApiKey{"", "v", ApiKeyLocation::Header}, {}, "h?x=1", {}},
        {Auth::Digest{"u", "p"}, {}, "h?x=1", {}},
        {Auth::OAuth2{oauth}, {}, "h?x=1", {{"Authorization", "Bearer T"}}},
        {Auth::OAuth2{}, {}, "h?x=1", {}},
    };
    const auto ctx = vars({{"tok", "T"}, {"user", "alice"}});
    for (const auto& c : cases) {
        RequestDraft d = draft("h", {{"x", "1"}}, c.headers);
        d.auth = c.auth;
        const HttpRequest r = assemble_ok(d, ctx);
        HeaderList expected = c.out;
        EXPECT_EQ(r.headers, expected) << json::to_text(c.auth);
        ASSERT_TRUE(r.auth);
        // Only the kind can be compared here, because the request carries the auth with its
        // placeholders filled.
        EXPECT_EQ(r.auth->kind(), c.auth.kind());
        EXPECT_EQ(r.url, c.url);
    }
    RequestDraft d = draft("h");
    d.auth = Auth::BearerToken{"{{tok}}"};
    const HttpRequest resolved = assemble_ok(d, ctx);
    EXPECT_EQ(resolved.auth, Auth(Auth::BearerToken{"T"}));
    // Without for_send the auth is replaced by the empty one and no header is derived from it, so
    // the token does not appear in either place.
    const HttpRequest saved = assemble_ok(d, ctx, false);
    EXPECT_EQ(saved.auth, Auth{});
    EXPECT_TRUE(saved.headers.empty());
}

TEST(Assembly, BodiesAndContentType) {
    using Raw = DraftBody::Raw;
    struct Case { DraftBody body; std::vector<KeyValueRow> headers; std::optional<std::string> out_body; HeaderList out_headers; };
    // A text/plain body that is JSON as a whole is labelled application/json with its blanks
    // untouched; a trailing word is enough to keep text/plain, and another declared type such as
    // application/xml stays. A Content-Type row wins in any case and keeps its spelling. Form
    // fields without a name are dropped, and if none remain there is neither a body nor a header.
    const Case cases[] = {
        {Raw{"  {\"a\": 1}\n", "text/plain"}, {}, "  {\"a\": 1}\n", {{"Content-Type", "application/json"}}},
        {Raw{"{\"a\": 1} word", "text/plain"}, {}, "{\"a\": 1} word", {{"Content-Type", "text/plain"}}},
        {Raw{"word", "text/plain"}, {}, "word", {{"Content-Type", "text/plain"}}},
        {Raw{"[1]", "application/xml"}, {}, "[1]", {{"Content-Type", "application/xml"}}},
        {Raw{"x={{v}}", "text/csv"}, {{"content-TYPE", "a/b"}}, "x=V", {{"content-TYPE", "a/b"}}},
        {Raw{std::nullopt, "application/json"}, {}, std::nullopt, {}},
        {DraftBody::FormUrlencoded{{{"", "x"}}}, {}, std::nullopt, {}},
        {DraftBody::FormUrlencoded{{{"a", "x y"}, {"", "skip"}, {"b", "1&2"}, {"{{v}}", "{{v}}"}}}, {},
         "a=x%20y&b=1%262&V=V", {{"Content-Type", "application/x-www-form-urlencoded"}}},
    };
    const auto ctx = vars({{"v", "V"}});
    for (const auto& c : cases) {
        RequestDraft d = draft("u", {}, c.headers);
        d.body = c.body;
        const HttpRequest r = assemble_ok(d, ctx);
        EXPECT_EQ(r.body, c.out_body);
        EXPECT_EQ(r.headers, c.out_headers);
        EXPECT_TRUE(r.multipart_fields.empty());
    }

    RequestDraft d = draft("u");
    // Placeholders are filled in field names, text values, file paths and file names alike, and
    // the field without a name is dropped.
    d.body = DraftBody::Multipart{{{"{{v}}", MultipartValue::Text{"{{v}}"}},
                                   {"", MultipartValue::Text{"dropped"}},
                                   {"f", MultipartValue::File{"/{{v}}", "{{v}}.txt"}}}};
    const HttpRequest r = assemble_ok(d, ctx);
    EXPECT_FALSE(r.body);
    // A multipart Content-Type has to name the boundary of the encoded body, and at this point the
    // fields are still separate, so no header is set.
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.multipart_fields, (std::vector<MultipartField>{{"V", MultipartValue::Text{"V"}},
                                                               {"f", MultipartValue::File{"/V", "V.txt"}}}));
}

TEST(Assembly, MethodAndConfig) {
    RequestDraft d = draft("u");
    d.method = "get";
    d.config.max_redirects = 2;
    HttpRequest r = assemble_ok(d);
    EXPECT_EQ(r.method, HttpMethod(HttpMethod::Kind::Get));
    EXPECT_EQ(r.config.max_redirects, 2u);
    d.method = "";
    // An empty method is kept as a custom one and does not fall back to GET, while a lower-case
    // "get" above is recognised as the standard method.
    EXPECT_EQ(assemble_ok(d).method, HttpMethod::custom(""));
}

// Every place of a draft that placeholders fill finds a secret variable the
// store lost; an unused one finds nothing.
TEST(Assembly, ALostSecretVariableIsFoundWhereverTheDraftUsesIt) {
    VariableContext ctx = vars({{"tok", ""}, {"host", "h"}}, {"tok"});
    // Being lost is recorded apart from the value and the secret mark, so an empty secret alone
    // would not count as lost.
    ctx.lost_secrets.insert("tok");
    // Applies one change to a fresh draft. The base URL uses only host, which is not lost, so a
    // reported tok must come from the change itself.
    const auto with = [](auto change) {
        RequestDraft d = draft("https://{{host}}/");
        change(d);
        return d;
    };
    const std::vector<std::pair<std::string, RequestDraft>> cases{
        {"url", with([](RequestDraft& d) { d.url = "https://h/?t={{tok}}"; })},
        {"param", with([](RequestDraft& d) { d.params = {{"t", "{{tok}}"}}; })},
        {"header", with([](RequestDraft& d) { d.headers = {{"X-{{tok}}", "v"}}; })},
        {"auth", with([](RequestDraft& d) { d.auth = Auth(Auth::BearerToken{"{{tok}}"}); })},
        {"raw body", with([](RequestDraft& d) { d.body = DraftBody(DraftBody::Raw{"{\"t\":\"{{tok}}\"}", "text/plain"}); })},
        {"form body", with([](RequestDraft& d) { d.body = DraftBody(DraftBody::FormUrlencoded{{{"t", "{{tok}}"}}}); })},
        {"multipart", with([](RequestDraft& d) {
             d.body = DraftBody(DraftBody::Multipart{{MultipartField{"t", MultipartValue{MultipartValue::Text{"{{tok}}"}}}}});
         })},
    };
    for (const auto& [place, d] : cases) EXPECT_EQ(lost_secret_in_draft(d, ctx), "tok") << place;
    // A draft that uses other variables gives no name, even though the context still holds a lost
    // one.
    EXPECT_EQ(lost_secret_in_draft(with([](RequestDraft& d) { d.headers = {{"X-Host", "{{host}}"}}; }), ctx),
              std::nullopt);
}
