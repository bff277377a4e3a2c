// Code snippets: the exact text of each dialect, quoting that no value can
// escape, and the snippets run as written against the loopback server.
#include "ui/app/code_snippets.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/test_server.hpp"

namespace {

namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
using corvane_client::SnippetLanguage;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using Kind = models::HttpMethod::Kind;

// Headers, body and multipart fields stay at their defaults, so each test sets only what its case
// is about. A plain Kind converts to HttpMethod; other verbs go through HttpMethod::custom.
models::HttpRequest request(models::HttpMethod method, std::string url) {
    models::HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
}

// An empty name is passed on unchanged, which DialectTexts needs for its nameless field.
models::MultipartField text_field(std::string name, std::string value) {
    models::MultipartField f;
    f.name = std::move(name);
    f.value.value = models::MultipartValue::Text{std::move(value)};
    return f;
}

// The output of a command run by /bin/sh, and whether it exited with 0.
std::pair<bool, std::string> run(const std::string& command) {
    std::string out;
    // popen reads only standard output, so standard error is joined to it and an interpreter's
    // complaint ends up in the failure message. The redirect is appended as text and covers just
    // the last command of a compound line; the callers pass single commands.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {false, "popen failed"};
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the child and gives its wait status, not the bare exit code. Zero therefore
    // means a normal exit with 0, while a signal or a failed wait counts as failure.
    const int status = ::pclose(p);
    return {status == 0, out};
}

// Passing the snippet through a file keeps it out of the command line that /bin/sh parses. The
// callers put the returned path in single quotes, so it must not contain one.
std::string snippet_file(std::string_view name, std::string_view text) {
    return corvane_test::write_temp_file(name, text);
}

// Runs the snippet with the dialect's interpreter; an empty result means
// the interpreter (or the Python requests module) is missing.
std::optional<std::pair<bool, std::string>> run_snippet(SnippetLanguage language, const std::string& snippet) {
    switch (language) {
        case SnippetLanguage::Curl: {
            // The snippet ends with the quoted URL, so the added options join the same curl
            // command. They silence the progress meter, keep error messages and drop the response
            // body.
            const auto path = snippet_file("snippet.sh", snippet + " -sS -o /dev/null\n");
            // The substitution stands in double quotes, so /bin/sh hands the file's text to bash
            // as one argument without expanding it again; bash is the first to parse the snippet.
            // Curl is not probed for, so its absence is a failed run and not an empty result.
            return run("/bin/bash -c \"$(cat '" + path + "')\"");
        }
        case SnippetLanguage::Python:
            if (!run("python3 -c 'import requests'").first) return std::nullopt;
            return run("python3 '" + snippet_file("snippet.py", snippet) + "'");
        case SnippetLanguage::JavaScript:
            if (!run("node --version").first) return std::nullopt;
            return run("node '" + snippet_file("snippet.js", snippet) + "'");
        // Rust snippets are never compiled or run; tests can check only their text.
        case SnippetLanguage::Rust: break;
    }
    return std::nullopt;
}

TEST(CodeSnippets, DialectTexts) {
    auto get = request(Kind::Get, "https://example.test/a");
    EXPECT_EQ(ui::app::generate_code_snippet(get, SnippetLanguage::Curl), "curl \\\n  'https://example.test/a'");
    EXPECT_EQ(ui::app::generate_code_snippet(get, SnippetLanguage::Rust),
              "use reqwest;\n\n#[tokio::main]\nasync fn main() -> Result<(), Box<dyn std::error::Error>> {\n"
              "    let resp = reqwest::get(\"https://example.test/a\").await?;\n\n"
              "    println!(\"Status: {}\", resp.status());\n    println!(\"Body: {}\", resp.text().await?);\n"
              "    Ok(())\n}");

    auto post = request(Kind::Post, "https://example.test/a");
    post.headers = {{"Content-Type", "application/json"}};
    // The spaces around the object show that the body is carried over untrimmed in each of the
    // three snippets below.
    post.body = " {\"a\": true} ";
    EXPECT_EQ(ui::app::generate_code_snippet(post, SnippetLanguage::Curl),
              "curl \\\n  -X POST \\\n  -H 'Content-Type: application/json' \\\n  -d ' {\"a\": true} ' \\\n"
              "  'https://example.test/a'");
    // The JSON goes through json.loads as a string because `true` and `null` are not Python names,
    // so the body could not be pasted in as a dict.
    EXPECT_EQ(ui::app::generate_code_snippet(post, SnippetLanguage::Python),
              "import json\nimport requests\n\nheaders = {\n    \"Content-Type\": \"application/json\",\n}\n\n"
              "json_data = json.loads(\" {\\\"a\\\": true} \")\n\n"
              "response = requests.post(\"https://example.test/a\", headers=headers, json=json_data)\n"
              "print(response.status_code)\nprint(response.text)");
    // JSON can stand as a JavaScript expression, so here the body is pasted in unquoted; its outer
    // spaces show up inside the parentheses.
    EXPECT_EQ(ui::app::generate_code_snippet(post, SnippetLanguage::JavaScript),
              "fetch(\"https://example.test/a\", {\n    method: \"POST\",\n    headers: {\n"
              "            \"Content-Type\": \"application/json\",\n    },\n"
              "    body: JSON.stringify( {\"a\": true} )\n})\n"
              "  .then(response => response.text())\n  .then(data => console.log(data))\n"
              "  .catch(error => console.error(error));");

    // A custom method in every dialect; Python has no requests.purge.
    auto purge = request(models::HttpMethod::custom("PURGE"), "http://h/x");
    purge.headers = {{"X", "1"}};
    EXPECT_NE(ui::app::generate_code_snippet(purge, SnippetLanguage::Curl).find("-X PURGE"), std::string::npos);
    EXPECT_NE(ui::app::generate_code_snippet(purge, SnippetLanguage::Python).find("requests.request(\"PURGE\", \"http://h/x\""),
              std::string::npos);
    EXPECT_NE(ui::app::generate_code_snippet(purge, SnippetLanguage::JavaScript).find("method: \"PURGE\""), std::string::npos);
    EXPECT_NE(ui::app::generate_code_snippet(purge, SnippetLanguage::Rust).find("reqwest::Method::from_bytes(\"PURGE\""),
              std::string::npos);

    // Multipart fields without a name are left out of Python only.
    auto form = request(Kind::Post, "http://h/");
    form.multipart_fields = {text_field("", "skip"), text_field("k", "v")};
    EXPECT_EQ(ui::app::generate_code_snippet(form, SnippetLanguage::Python).find("skip"), std::string::npos);
    EXPECT_NE(ui::app::generate_code_snippet(form, SnippetLanguage::Curl).find("-F '=skip'"), std::string::npos);
    EXPECT_NE(ui::app::generate_code_snippet(form, SnippetLanguage::JavaScript).find("formData.append(\"\", \"skip\");"),
              std::string::npos);

    // The number 7 gives curl, so a number without a dialect of its own still yields a usable one.
    EXPECT_EQ(ui::app::snippet_language_from_number(7), SnippetLanguage::Curl);
    EXPECT_EQ(ui::app::snippet_syntax_name(SnippetLanguage::JavaScript), "javascript");
}

TEST(CodeSnippets, EscapingHelpers) {
    // The value holds a backslash followed by "n" as well as a real line break. The backslash has
    // to be doubled, or the two would look the same once escaped.
    EXPECT_EQ(ui::app::escape_control_chars("a\\nb\"\n\r\t\x01"), "a\\\\nb\\\"\\n\\r\\t\\x01");
    // A single-quoted shell word cannot contain a single quote. The word is closed, an escaped
    // quote is added and a new word opened: 'it', \' and 's' join to "it's".
    EXPECT_EQ(ui::app::shell_quote("it's"), "'it'\\''s'");
    // A body starting with "@" would make -d read a file.
    auto r = request(Kind::Post, "http://h/");
    r.body = "@/etc/passwd";
    EXPECT_NE(ui::app::generate_code_snippet(r, SnippetLanguage::Curl).find("--data-raw '@/etc/passwd'"), std::string::npos);
}

// Every string literal of a double-quoted dialect closes on its own line.
void expect_literals_closed(const std::string& snippet) {
    bool in_string = false;
    for (std::size_t i = 0; i < snippet.size(); ++i) {
        const char c = snippet[i];
        if (in_string && c == '\\') {
            ++i;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == '\n') {
            // ASSERT leaves only this helper, which must return void for it; the calling test goes
            // on with its next step.
            ASSERT_FALSE(in_string) << "literal runs over a line break at " << i << " in\n" << snippet;
        }
    }
    // Catches a literal still open at the end of a text that has no final line break.
    EXPECT_FALSE(in_string) << snippet;
}

// A URL, header and body built to break out of the dialect's quoting and
// create a marker file. Run by each interpreter, none of them may.
TEST(CodeSnippets, HostileValuesStayInsideTheirLiterals) {
    // The empty file is written only to learn the temporary directory, where the marker then goes.
    const auto dir = std::filesystem::path(corvane_test::write_temp_file("x", "")).parent_path();
    const auto marker = (dir / "pwned").string();
    // The first quote would end a single-quoted word and make `touch` a command of its own. The
    // $() and backtick forms would run wherever the text lands unquoted or in double quotes.
    const std::string escape_shell = "'; touch " + marker + "; echo '$(touch " + marker + ")`touch " + marker + "`";
    // The quote and parenthesis would end a string and its call in Python or JavaScript. One
    // statement then writes the marker with Node, the other with Python's open. The tail adds a
    // backslash right before a real line break.
    const std::string escape_string = "\"); require('fs').writeFileSync('" + marker + "', ''); open(\"" + marker +
                                      "\", \"w\"); (\"\\\n\"";
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    auto r = request(Kind::Post, server.url("/q?x=" + escape_shell + "\n" + escape_string));
    r.headers = {{"X-Note", escape_shell + escape_string}};
    r.body = escape_shell + "\n" + escape_string;

    for (auto language : {SnippetLanguage::Curl, SnippetLanguage::Python, SnippetLanguage::JavaScript,
                          SnippetLanguage::Rust}) {
        const auto snippet = ui::app::generate_code_snippet(r, language);
        // Curl's values are single-quoted and may span lines, so the double-quote scan does not
        // apply to them.
        if (language != SnippetLanguage::Curl) expect_literals_closed(snippet);
        // The interpreters may refuse the URL with its line break; they
        // must not run anything of it.
        run_snippet(language, snippet);
        EXPECT_FALSE(std::filesystem::exists(marker)) << ui::app::snippet_syntax_name(language) << "\n" << snippet;
        // Clears the marker so that a failure in one dialect is not reported again for the next.
        std::filesystem::remove(marker);
    }
}

TEST(CodeSnippets, RunAsWrittenTheySendTheSameRequest) {
    TestServer server([](const TestRequest&) { return TestResponse::text(200, "ok"); });
    // The %20 must arrive as written, neither decoded nor encoded a second time.
    auto text_body = request(models::HttpMethod::custom("PATCH"), server.url("/items/7?q=a%20b&x=1"));
    text_body.headers = {{"Content-Type", "text/plain"}, {"X-Note", "it's $(date) `id` \"q\" \\ tab\there"}};
    // The body mixes a real line break, a backslash followed by "n" that must stay two characters,
    // and a two-byte UTF-8 character.
    text_body.body = "line 'one' $(id)\nline \"two\" \\n \xc3\xa9";
    auto json_body = request(Kind::Put, server.url("/j"));
    json_body.headers = {{"Content-Type", "application/json"}};
    json_body.body = "{\"name\": \"a'b\\\"c\", \"n\": [1, 2.5, null, true]}";

    for (const auto& req : {text_body, json_body}) {
        std::size_t ran = 0;
        for (auto language : {SnippetLanguage::Curl, SnippetLanguage::Python, SnippetLanguage::JavaScript}) {
            const auto outcome = run_snippet(language, ui::app::generate_code_snippet(req, language));
            if (!outcome) continue;
            // This has to hold before the server's last request is read: if nothing had arrived,
            // back() would be called on an empty list.
            ASSERT_TRUE(outcome->first) << ui::app::snippet_syntax_name(language) << ": " << outcome->second;
            ++ran;
            // run_snippet returns only after the interpreter has exited, so the last request
            // recorded is the one this snippet sent.
            const auto seen = server.requests().back();
            const std::string method = req.method.kind == Kind::Put ? "PUT" : "PATCH";
            EXPECT_EQ(seen.method, method) << ui::app::snippet_syntax_name(language);
            EXPECT_EQ(seen.target, req.url.substr(server.url("/").size() - 1)) << ui::app::snippet_syntax_name(language);
            for (const auto& [name, value] : req.headers)
                EXPECT_EQ(seen.header(name).value_or("<none>"), value) << ui::app::snippet_syntax_name(language) << " " << name;
            // Python and JavaScript send JSON as their own JSON writer
            // spells it; the value is the same.
            if (req.method.kind == Kind::Put)
                EXPECT_EQ(nlohmann::json::parse(seen.body), nlohmann::json::parse(*req.body)) << ui::app::snippet_syntax_name(language);
            else
                EXPECT_EQ(seen.body, *req.body) << ui::app::snippet_syntax_name(language);
        }
        // The server serves both rounds, so its count includes the earlier one. Curl is never
        // skipped, so a round that gets here has `ran` of at least 1.
        EXPECT_EQ(server.request_count() > 0, ran > 0);
    }
}

}  // namespace
