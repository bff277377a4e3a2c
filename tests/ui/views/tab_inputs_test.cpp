// The cURL import flow's guards and editor values, and the name a saved
// response body is proposed under.
#include <gtest/gtest.h>

#include "ui/views/http_request_view/curl_import.hpp"
#include "ui/views/http_request_view/tab_files.hpp"

namespace {

namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
namespace import_ = corvane_client::import_;

TEST(CurlImport, PasteGuardsAndConfirmation) {
    // Leading blanks are allowed, but "curl" has to be a whole word with something after it.
    EXPECT_TRUE(ui::views::http_request_view::looks_like_curl_command("  curl x"));
    EXPECT_FALSE(ui::views::http_request_view::looks_like_curl_command("curl"));
    EXPECT_FALSE(ui::views::http_request_view::looks_like_curl_command("curlx http://a"));

    ui::views::http_request_view::CurlImportPane pane;
    // A command naming a data file opens the import pane and imports nothing.
    const std::string with_file = "curl -d @body.json https://api.test/x";
    auto step = ui::views::http_request_view::curl_pasted_into_url(pane, with_file);
    ASSERT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlConfirmFiles>(step));
    // The files to confirm are listed without the "@" that marks them in the command.
    EXPECT_EQ(std::get<ui::views::http_request_view::CurlConfirmFiles>(step).files, (std::vector<std::string>{"body.json"}));
    EXPECT_TRUE(pane.code_panel_open && pane.curl_import_open);
    EXPECT_EQ(pane.curl_text, with_file);
    // Being asked once does not count as consent: importing the unchanged box asks again.
    EXPECT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlConfirmFiles>(ui::views::http_request_view::import_curl(pane)));
    // A form file is sent by the client, so it needs the confirmation too.
    pane.curl_text = "curl -F f=@secret.key https://api.test/x";
    EXPECT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlConfirmFiles>(ui::views::http_request_view::import_curl(pane)));

    // An unparsable paste stays the URL text; a bad box imports nothing.
    ui::views::http_request_view::CurlImportPane other;
    EXPECT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlKeepAsUrl>(ui::views::http_request_view::curl_pasted_into_url(other, "curl 'unclosed")));
    // A paste that stays a URL must leave the pane untouched.
    EXPECT_FALSE(other.code_panel_open);
    other.curl_text = "curl 'unclosed";
    EXPECT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlNothing>(ui::views::http_request_view::import_curl(other)));

    // The confirmed parse is dropped when the box changed meanwhile.
    pane.curl_text = with_file;
    auto parsed = import_::parse_curl_command(with_file, false);
    ASSERT_TRUE(parsed);
    // The box is compared as text, so even a trailing blank, which leaves the command's meaning
    // alone, discards the parse. With the exact text restored, the same parse is accepted.
    pane.curl_text += " ";
    EXPECT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlNothing>(ui::views::http_request_view::curl_import_parsed(pane, with_file, parsed)));
    pane.curl_text = with_file;
    EXPECT_TRUE(std::holds_alternative<ui::views::http_request_view::CurlImport>(ui::views::http_request_view::curl_import_parsed(pane, with_file, parsed)));
    // Finishing closes the import box and empties it, but leaves the surrounding code panel open.
    ui::views::http_request_view::finish_curl_import(pane);
    EXPECT_FALSE(pane.curl_import_open);
    EXPECT_TRUE(pane.curl_text.empty());
    EXPECT_TRUE(pane.code_panel_open);

    // This pane still holds the unparsable command from above; opening the import by hand starts
    // with an empty box and opens the code panel around it.
    ui::views::http_request_view::toggle_curl_import(other);
    EXPECT_TRUE(other.curl_import_open && other.code_panel_open);
    EXPECT_TRUE(other.curl_text.empty());
}

TEST(CurlImport, EditorValuesOfACommand) {
    auto parse = [](std::string_view text) {
        auto c = import_::parse_curl_command(text, false);
        EXPECT_TRUE(c) << text;
        return ui::views::http_request_view::curl_editor_values(*c);
    };
    auto v = parse("curl -X PUT -H 'A: 1' -H 'B: 2' -u me:pw -k --data-raw '{\"x\":1}' 'https://api.test/p?q=1&r=two'");
    // The query stays in the URL and is also split into parameter rows, so both views of it agree.
    EXPECT_EQ(v.url, "https://api.test/p?q=1&r=two");
    EXPECT_EQ(v.method, "PUT");
    EXPECT_EQ(v.params, (std::vector<std::pair<std::string, std::string>>{{"q", "1"}, {"r", "two"}}));
    ASSERT_EQ(v.headers.size(), 2u);
    // Rows are numbered from 0 in the order of the command, so the second header carries 1.
    EXPECT_EQ(v.headers[1], (models::KeyValueEditorRow{"B", "2", 1, false}));
    // The single quotes belong to the shell syntax and are gone; the JSON inside arrives
    // unchanged.
    EXPECT_EQ(v.body, std::optional<std::string>("{\"x\":1}"));
    ASSERT_TRUE(v.auth.has_value());
    EXPECT_EQ(std::get<models::Auth::Basic>(v.auth->value).user, "me");
    EXPECT_TRUE(v.insecure);
    // Without -F there is no form, and the data stays in the body.
    EXPECT_FALSE(v.multipart.has_value());

    // A user without a password keeps the tab's auth.
    EXPECT_FALSE(parse("curl -u me https://api.test/").auth.has_value());

    // Only the first "@" marks a file. "a=@" is therefore a file row whose path is still empty,
    // "b=@@x" names the file "@x", and "c=text" is a plain value.
    auto form = parse("curl -F a=@ -F b=@@x -F c=text https://api.test/");
    ASSERT_TRUE(form.multipart.has_value());
    const auto& rows = form.multipart->rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].is_file);
    EXPECT_EQ(rows[0].value, "");
    EXPECT_EQ(rows[1].value, "@x");
    EXPECT_FALSE(rows[2].is_file);
    // Three rows leave the next id at 3, so a row added later does not reuse one of theirs.
    EXPECT_EQ(form.multipart->next_id, 3u);
}

TEST(TabFiles, ExtensionsAndProposedNames) {
    // Parameters after ";" are ignored, but the rest must match exactly and in lower case. That is
    // stricter than the preview's choice of syntax: "application/vnd.api+json" is shown as JSON
    // there, yet saved as "bin" here, the fallback that an empty type gets too.
    const std::pair<const char*, const char*> cases[] = {
        {"image/svg+xml", "svg"},          {"application/json; charset=utf-8", "json"},
        {"application/vnd.api+json", "bin"}, {"APPLICATION/JSON", "bin"},
        {"image/jpg", "jpg"},              {"application/x-gzip", "gz"},
        {"text/xml", "xml"},               {"", "bin"},
    };
    for (const auto& [type, ext] : cases) EXPECT_EQ(ui::views::http_request_view::response_file_extension(type), ext) << type;
    models::HttpResponse r;
    // A response without headers has no content type and so takes the fallback extension.
    EXPECT_EQ(ui::views::http_request_view::proposed_response_file_name(r), "response.bin");
    // The header's name is found in whatever case it arrives, unlike the type in its value.
    r.headers = {{"CONTENT-TYPE", "application/json"}};
    // A truncated body is marked in the name, ahead of the extension, so the file is not taken for
    // the whole response.
    r.truncated = true;
    EXPECT_EQ(ui::views::http_request_view::proposed_response_file_name(r), "response-partial.json");
}

}  // namespace
