// The cURL import flow's guards and editor values, and the tab's file
// parts (save the response body, load a body file).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base64.hpp"
#include "support/test_server.hpp"
#include "ui/views/http_request_view/curl_import.hpp"
#include "ui/views/http_request_view/tab_files.hpp"

namespace {

namespace ui = corvane_client::ui;
namespace models = corvane_client::models;
namespace import_ = corvane_client::import_;

TEST(CurlImport, PasteGuardsAndConfirmation) {
    EXPECT_TRUE(ui::looks_like_curl_command("  curl x"));
    EXPECT_FALSE(ui::looks_like_curl_command("curl"));
    EXPECT_FALSE(ui::looks_like_curl_command("curlx http://a"));

    ui::CurlImportPane pane;
    // A command naming a data file opens the import pane and imports nothing.
    const std::string with_file = "curl -d @body.json https://api.test/x";
    auto step = ui::curl_pasted_into_url(pane, with_file);
    ASSERT_TRUE(std::holds_alternative<ui::CurlConfirmFiles>(step));
    EXPECT_EQ(std::get<ui::CurlConfirmFiles>(step).files, (std::vector<std::string>{"body.json"}));
    EXPECT_TRUE(pane.code_panel_open && pane.curl_import_open);
    EXPECT_EQ(pane.curl_text, with_file);
    EXPECT_TRUE(std::holds_alternative<ui::CurlConfirmFiles>(ui::import_curl(pane)));
    // A form file is sent by the client, so it needs the confirmation too.
    pane.curl_text = "curl -F f=@secret.key https://api.test/x";
    EXPECT_TRUE(std::holds_alternative<ui::CurlConfirmFiles>(ui::import_curl(pane)));

    // An unparsable paste stays the URL text; a bad box imports nothing.
    ui::CurlImportPane other;
    EXPECT_TRUE(std::holds_alternative<ui::CurlKeepAsUrl>(ui::curl_pasted_into_url(other, "curl 'unclosed")));
    EXPECT_FALSE(other.code_panel_open);
    other.curl_text = "curl 'unclosed";
    EXPECT_TRUE(std::holds_alternative<ui::CurlNothing>(ui::import_curl(other)));

    // The confirmed parse is dropped when the box changed meanwhile.
    pane.curl_text = with_file;
    auto parsed = import_::parse_curl_command(with_file, false);
    ASSERT_TRUE(parsed);
    pane.curl_text += " ";
    EXPECT_TRUE(std::holds_alternative<ui::CurlNothing>(ui::curl_import_parsed(pane, with_file, parsed)));
    pane.curl_text = with_file;
    EXPECT_TRUE(std::holds_alternative<ui::CurlImport>(ui::curl_import_parsed(pane, with_file, parsed)));
    ui::finish_curl_import(pane);
    EXPECT_FALSE(pane.curl_import_open);
    EXPECT_TRUE(pane.curl_text.empty());
    EXPECT_TRUE(pane.code_panel_open);

    ui::toggle_curl_import(other);
    EXPECT_TRUE(other.curl_import_open && other.code_panel_open);
    EXPECT_TRUE(other.curl_text.empty());
}

TEST(CurlImport, EditorValuesOfACommand) {
    auto parse = [](std::string_view text) {
        auto c = import_::parse_curl_command(text, false);
        EXPECT_TRUE(c) << text;
        return ui::curl_editor_values(*c);
    };
    auto v = parse("curl -X PUT -H 'A: 1' -H 'B: 2' -u me:pw -k --data-raw '{\"x\":1}' 'https://api.test/p?q=1&r=two'");
    EXPECT_EQ(v.url, "https://api.test/p?q=1&r=two");
    EXPECT_EQ(v.method, "PUT");
    EXPECT_EQ(v.params, (std::vector<std::pair<std::string, std::string>>{{"q", "1"}, {"r", "two"}}));
    ASSERT_EQ(v.headers.size(), 2u);
    EXPECT_EQ(v.headers[1], (models::KeyValueEditorRow{"B", "2", 1, false}));
    EXPECT_EQ(v.body, std::optional<std::string>("{\"x\":1}"));
    ASSERT_TRUE(v.auth.has_value());
    EXPECT_EQ(std::get<models::Auth::Basic>(v.auth->value).user, "me");
    EXPECT_TRUE(v.insecure);
    EXPECT_FALSE(v.multipart.has_value());

    // A user without a password keeps the tab's auth.
    EXPECT_FALSE(parse("curl -u me https://api.test/").auth.has_value());

    auto form = parse("curl -F a=@ -F b=@@x -F c=text https://api.test/");
    ASSERT_TRUE(form.multipart.has_value());
    const auto& rows = form.multipart->rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].is_file);
    EXPECT_EQ(rows[0].value, "");
    EXPECT_EQ(rows[1].value, "@x");
    EXPECT_FALSE(rows[2].is_file);
    EXPECT_EQ(form.multipart->next_id, 3u);
}

struct FakeDialogs : ui::FileDialogs {
    std::optional<std::string> answer;
    std::vector<std::string> proposed;
    std::optional<std::string> open_file() override { return answer; }
    std::optional<std::string> save_file(std::string_view name) override {
        proposed.emplace_back(name);
        return answer;
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TabFiles, ExtensionsAndProposedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"image/svg+xml", "svg"},          {"application/json; charset=utf-8", "json"},
        {"application/vnd.api+json", "bin"}, {"APPLICATION/JSON", "bin"},
        {"image/jpg", "jpg"},              {"application/x-gzip", "gz"},
        {"text/xml", "xml"},               {"", "bin"},
    };
    for (const auto& [type, ext] : cases) EXPECT_EQ(ui::response_file_extension(type), ext) << type;
    models::HttpResponse r;
    EXPECT_EQ(ui::proposed_response_file_name(r), "response.bin");
    r.headers = {{"CONTENT-TYPE", "application/json"}};
    r.truncated = true;
    EXPECT_EQ(ui::proposed_response_file_name(r), "response-partial.json");
}

TEST(TabFiles, SaveWritesTheExactBytesAndNeverLosesAnExistingFile) {
    FakeDialogs dialogs;
    EXPECT_EQ(std::get<ui::ResponseSaveFailed>(ui::save_response_body(dialogs, std::nullopt)).text, "No response");
    EXPECT_TRUE(dialogs.proposed.empty());

    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    models::HttpResponse r;
    r.headers = {{"Content-Type", "image/png"}};
    r.body = corvane_client::base64::encode(bytes);
    r.body_encoding = models::BodyEncoding::Base64;
    EXPECT_EQ(std::get<ui::ResponseSaveFailed>(ui::save_response_body(dialogs, r)).text, "Cancelled");
    EXPECT_EQ(dialogs.proposed, (std::vector<std::string>{"response.png"}));

    const auto path = corvane_test::write_temp_file("old.png", "previous content");
    dialogs.answer = path;
    auto saved = ui::save_response_body(dialogs, r);
    ASSERT_TRUE(std::holds_alternative<ui::ResponseSaved>(saved));
    EXPECT_EQ(std::get<ui::ResponseSaved>(saved).path, path);
    EXPECT_EQ(read_file(path), bytes);

    // A stored body that is not Base64 is an error, and the file stays.
    r.body = "not base64!";
    auto failed = ui::save_response_body(dialogs, r);
    ASSERT_TRUE(std::holds_alternative<ui::ResponseSaveFailed>(failed));
    EXPECT_EQ(std::get<ui::ResponseSaveFailed>(failed).text.rfind("Write error: ", 0), 0u);
    EXPECT_EQ(read_file(path), bytes);

    // A folder that does not exist.
    dialogs.answer = path + ".d/missing/file.txt";
    r.body_encoding = models::BodyEncoding::Text;
    failed = ui::save_response_body(dialogs, r);
    ASSERT_TRUE(std::holds_alternative<ui::ResponseSaveFailed>(failed));
    EXPECT_EQ(std::get<ui::ResponseSaveFailed>(failed).text.rfind("Write error: ", 0), 0u);
}

TEST(TabFiles, LoadBodyFile) {
    const auto path = corvane_test::write_temp_file("body.json", "{\"a\": \"\xc3\xa9\"}");
    EXPECT_EQ(*ui::load_body_file(path, 1 << 20), "{\"a\": \"\xc3\xa9\"}");
    auto too_big = ui::load_body_file(path, 4);
    ASSERT_FALSE(too_big);
    EXPECT_NE(too_big.error().cause().find(path), std::string::npos);
    EXPECT_FALSE(ui::load_body_file(corvane_test::write_temp_file("bin", std::string("\xff\xfe", 2)), 100));
    EXPECT_FALSE(ui::load_body_file(std::filesystem::path(path).parent_path().string(), 100));
    FakeDialogs dialogs;
    EXPECT_FALSE(ui::pick_body_file(dialogs).has_value());
}

}  // namespace
