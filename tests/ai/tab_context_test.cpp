// The context of the active tab: what each switch captures, the text form,
// and that no secret of the tab, its response, the environment or any
// collection reaches the text.
#include <gtest/gtest.h>

#include "ai/context/tab_context.hpp"

namespace {

namespace ai = corvane_client::ai;
namespace models = corvane_client::models;
namespace persistence = corvane_client::persistence;

models::KeyValueEditorRow row(std::string key, std::string value, bool secret = false) {
    return {std::move(key), std::move(value), 0, secret};
}

ai::AiTabInput plain_tab() {
    ai::AiTabInput tab;
    tab.method = "GET";
    tab.url = "https://api.test/items?token=tok-in-url-9&page=2";
    models::HttpResponse response;
    response.url = "https://api.test/items?token=tok-in-url-9&page=2";
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"items":[1,2]})";
    tab.response = response;
    return tab;
}

ai::AiContextSwitches attached(bool url, bool headers, bool bodies, bool environment) {
    ai::AiContextSwitches s;
    s.attach_context = true;
    s.context_include_url = url;
    s.context_include_headers = headers;
    s.context_include_bodies = bodies;
    s.context_include_environment = environment;
    return s;
}

std::string capture_text(const ai::AiContextSwitches& s, const ai::AiContextInput& input) {
    auto snapshot = ai::capture_ai_tab_context(s, input);
    EXPECT_TRUE(snapshot.has_value());
    return snapshot ? snapshot->text : std::string();
}

}  // namespace

TEST(TabContext, SwitchesChooseTheSections) {
    ai::AiContextInput input;
    input.tab = plain_tab();

    EXPECT_FALSE(ai::capture_ai_tab_context(ai::AiContextSwitches{}, input).has_value()) << "not attached";

    // The start switches: URL on, the rest off.
    ai::AiContextSwitches start;
    start.attach_context = true;
    EXPECT_EQ(capture_text(start, input),
              "CURRENT REQUEST DRAFT:\n"
              "  Method: GET\n"
              "  URL: https://api.test/items?token=__redacted__&page=2\n"
              "\n"
              "LATEST HTTP RESPONSE:\n"
              "  Status: 200\n"
              "  URL: https://api.test/items?token=__redacted__&page=2");

    // Every switch off still names the method and the status.
    input.tab->method = "POST";
    input.tab->response->status = 404;
    EXPECT_EQ(capture_text(attached(false, false, false, false), input),
              "CURRENT REQUEST DRAFT:\n  Method: POST\n\nLATEST HTTP RESPONSE:\n  Status: 404");
}

TEST(TabContext, NoTabAndNoEnvironmentGiveTheNoteAndAnEmptyRecord) {
    auto snapshot = ai::capture_ai_tab_context(attached(true, true, true, true), ai::AiContextInput{});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->text, "No context is available for this tab.");
    EXPECT_EQ(ai::render_ai_context(snapshot->record), "") << "the chat send appends nothing";
}

TEST(TabContext, NoSecretReachesTheText) {
    ai::AiTabInput tab;
    tab.method = "POST";
    tab.url = "https://user:url-pass-11@api.test/orders?api_key=query-key-12&q=shoes&sig={{sig}}";
    tab.headers = {row("Authorization", "Bearer bearer-tok-13"), row("X-Tenant", "tenant-secret-14", true),
                   row("Cookie", "sid=cookie-val-15; theme=dark"), row("Accept", "application/json"), row("", "x")};
    tab.params = {row("X-Api-Key", "param-key-16"), row("flag", "param-secret-17", true)};
    tab.auth = models::Auth(models::Auth::Basic{"ann", "basic-pass-18"});
    tab.body_mode = ai::AiTabBodyMode::Raw;
    // The body repeats values: one under a credential name, the others
    // known secrets in plain places.
    tab.raw_body = R"({"password":"json-pass-19","note":"uses bearer-tok-13 and col-secret-20 and env-secret-21"})";
    models::HttpResponse response;
    response.url = "https://api.test/orders?access_token=resp-tok-22";
    response.status = 201;
    response.headers = {{"Set-Cookie", "session=set-cookie-23; Path=/"}, {"X-Echo", "tenant-secret-14"}};
    response.body = R"({"refresh_token":"resp-refresh-24","id":7,"echo":"param-key-16"})";
    tab.response = response;

    ai::AiContextInput input;
    input.tab = tab;
    persistence::Environment env;
    env.name = "Staging";
    env.variables = {{"base_url", "https://api.test"}, {"password", "env-secret-21"}, {"tenant", "env-listed-25"}};
    env.secret_keys = {"tenant"};
    input.environment = env;
    persistence::Collection other;
    other.variables = {{"vault", "col-secret-20"}, {"region", "eu"}};
    other.secret_keys = {"vault"};
    input.collections = {other};

    const auto snapshot = ai::capture_ai_tab_context(attached(true, true, true, true), input);
    ASSERT_TRUE(snapshot);
    const std::string& text = snapshot->text;
    for (const char* secret : {"url-pass-11", "query-key-12", "bearer-tok-13", "tenant-secret-14", "cookie-val-15",
                               "param-key-16", "param-secret-17", "basic-pass-18", "json-pass-19", "col-secret-20",
                               "env-secret-21", "resp-tok-22", "set-cookie-23", "resp-refresh-24", "env-listed-25",
                               "YW5uOmJhc2ljLXBhc3MtMTg=" /* Base64 of ann:basic-pass-18 */})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;

    // What may be shown is shown, the rest is marked.
    for (const char* shown : {"  Method: POST", "https://__redacted__@api.test/orders?api_key=__redacted__&q=shoes",
                              "    Authorization: __redacted__", "    X-Tenant: __redacted__",
                              "    Accept: application/json", "    Set-Cookie: __redacted__", "  Status: 201",
                              "ENVIRONMENT (Staging):", "  {{base_url}} = https://api.test", "\"id\":7"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in\n" << text;
    EXPECT_EQ(text.find("{{password}}"), std::string::npos) << "credential-named variables are left out";
    EXPECT_EQ(text.find("{{tenant}}"), std::string::npos) << "listed secret variables are left out";
    EXPECT_EQ(text.find("region"), std::string::npos) << "collection variables are never shown";
    EXPECT_EQ(snapshot->text, ai::render_ai_context(snapshot->record)) << "the send renders the same text";
}

TEST(TabContext, ShortValuesAreNotScrubbed) {
    ai::AiContextInput input;
    input.tab = plain_tab();
    input.tab->url = "https://api.test/a?b=ok";
    input.tab->headers = {row("X-Flag", "ok", true)};
    const auto text = capture_text(attached(true, false, false, false), input);
    EXPECT_NE(text.find("?b=ok"), std::string::npos) << text;
}

TEST(TabContext, BodiesAreCapturedOnlyAsTextAndBounded) {
    ai::AiContextInput input;
    input.tab = plain_tab();
    const auto sw = attached(false, false, true, false);

    input.tab->body_mode = ai::AiTabBodyMode::Form;
    input.tab->raw_body = "left over raw text";
    input.tab->response->body_encoding = models::BodyEncoding::Base64;
    input.tab->response->body = "aGVsbG8=";
    EXPECT_EQ(capture_text(sw, input).find("Body:"), std::string::npos) << "form body and Base64 response";

    input.tab->body_mode = ai::AiTabBodyMode::Raw;
    input.tab->raw_body = "  \n ";
    EXPECT_EQ(capture_text(sw, input).find("Body:"), std::string::npos) << "blank body";

    input.tab->raw_body = std::string(2001, 'a');
    input.tab->response->body_encoding = models::BodyEncoding::Text;
    input.tab->response->body = std::string(4001, 'b');
    const auto text = capture_text(sw, input);
    EXPECT_NE(text.find("  Body: " + std::string(2000, 'a') + "...\n"), std::string::npos);
    EXPECT_NE(text.find("  Body: " + std::string(4000, 'b') + "..."), std::string::npos);
}

TEST(TabContext, BoundedBody) {
    const std::vector<std::string> none;
    struct Case {
        std::string body;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {std::string(10, 'x'), 10, std::string(10, 'x')},
        {std::string(11, 'x'), 10, std::string(10, 'x') + "..."},
        // "é" is two bytes; a cut through it drops it whole.
        {std::string(9, 'x') + "\xC3\xA9" + "y", 10, std::string(9, 'x') + "..."},
        // JSON credentials are masked before the cut.
        {R"({"token":"abcdefghijklmnop"})", 100, R"({"token":"__redacted__"})"},
        {"plain token=abcdefghijklmnop", 100, "plain token=abcdefghijklmnop"},
    };
    for (const auto& c : cases) EXPECT_EQ(ai::bounded_context_body(c.body, c.limit, none), c.expected) << c.body;
    const std::vector<std::string> secrets{"abcdefghijklmnop"};
    EXPECT_EQ(ai::bounded_context_body("plain token=abcdefghijklmnop", 100, secrets), "plain token=__redacted__");
}

TEST(TabContext, EnvironmentSection) {
    ai::AiContextInput input;
    persistence::Environment env;
    env.variables = {{"host", "example.test"}, {"session_token", "s3cr3t-value"}};
    input.environment = env;
    const auto sw = attached(true, false, false, true);

    // Only environment lines: the text starts with the section's empty
    // line, and an unnamed environment still has the parentheses.
    EXPECT_EQ(capture_text(sw, input), "\nENVIRONMENT ():\n  {{host}} = example.test");

    input.environment->variables = {{"api_key", "k-123456"}};
    EXPECT_EQ(capture_text(sw, input), "No context is available for this tab.") << "nothing left to show";
}
