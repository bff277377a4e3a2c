// The endpoint editor's form and what a save stores.
#include <gtest/gtest.h>

#include "protocols/mock_server_forms.hpp"

using namespace corvane_client;
using namespace corvane_client::protocols::mock_server;

// The form keeps status and delay as text, so the expectations compare strings, both for the
// defaults and for numbers taken from a stored endpoint.
TEST(MockEndpointEditor, NewAndEditedForms) {
    const auto fresh = new_mock_endpoint_editor(4);
    EXPECT_EQ(fresh.method, "GET");
    EXPECT_EQ(fresh.path, "/");
    EXPECT_EQ(fresh.status, "200");
    EXPECT_EQ(fresh.delay, "0");
    EXPECT_EQ(fresh.body, "{\"message\": \"Hello, World!\"}");
    EXPECT_EQ(fresh.body.size(), 28u);
    EXPECT_EQ(fresh.headers.add_label, "Add Header");
    EXPECT_EQ(fresh.headers.rows, (std::vector<models::KeyValueEditorRow>{{"", "", 0, false}}));
    // The single empty row already uses id 0, so the next one handed out is 1.
    EXPECT_EQ(fresh.headers.next_id, 1u);
    EXPECT_FALSE(fresh.endpoint_id);
    EXPECT_EQ(fresh.server_id, 4);

    models::MockEndpoint stored;
    stored.id = 12;
    stored.method = "POST";
    stored.path = "/items";
    stored.status = 201;
    stored.delay_ms = 250;
    // The name A occurs twice to show that rows follow the stored list one by one, with ids 0, 1
    // and 2, rather than being merged by name.
    stored.headers = {{"A", "1"}, {"Authorization", "Bearer x"}, {"A", "2"}};
    auto edited = mock_endpoint_editor_for(stored, 4);
    EXPECT_EQ(edited.status, "201");
    EXPECT_EQ(edited.delay, "250");
    // The stored endpoint has no body, which the form shows as empty text.
    EXPECT_EQ(edited.body, "");
    EXPECT_EQ(edited.endpoint_id, 12);
    EXPECT_EQ(edited.headers.rows, (std::vector<models::KeyValueEditorRow>{
                                       {"A", "1", 0, false}, {"Authorization", "Bearer x", 1, false}, {"A", "2", 2, false}}));
    models::update_kv_editor(edited.headers, models::KeyValueEditorMessage::AddRow{});
    EXPECT_EQ(edited.headers.rows.back().id, 3u);
}

TEST(MockEndpointEditor, SaveConvertsTheTypedTexts) {
    // A status must parse as a whole into 16 bits, with one leading plus allowed; otherwise 200 is
    // stored. So 65535 is kept while 70000, text with a space before or after it, and 0x10 fall
    // back.
    const std::pair<std::string_view, std::uint16_t> statuses[] = {
        {"201", 201}, {"+201", 201}, {"abc", 200}, {"70000", 200}, {"65535", 65535}, {"", 200},
        {" 201", 200}, {"201 ", 200}, {"-1", 200}, {"+", 200},    {"++1", 200},     {"0x10", 200},
    };
    // Unparsable or negative delays become 0. The text 18446744073709551615 is the largest
    // unsigned 64-bit number and is clamped to INT64_MAX; one more no longer fits and counts as
    // unparsable.
    const std::pair<std::string_view, std::int64_t> delays[] = {
        {"1500", 1500}, {"-5", 0}, {"+7", 7}, {"1.5", 0}, {"18446744073709551615", INT64_MAX}, {"18446744073709551616", 0},
    };
    auto editor = new_mock_endpoint_editor(1);
    for (const auto& [typed, stored] : statuses) {
        editor.status = std::string(typed);
        EXPECT_EQ(mock_endpoint_fields(editor).status, stored) << typed;
    }
    for (const auto& [typed, stored] : delays) {
        editor.delay = std::string(typed);
        EXPECT_EQ(mock_endpoint_fields(editor).delay_ms, stored) << typed;
    }

    editor.body.clear();
    // A row without a name is dropped even though it has a value, while a row with a name and no
    // value is stored as an empty header.
    editor.headers.rows = {{"X-A", "1", 0, false}, {"", "orphan value", 1, false}, {"X-B", "", 2, true}};
    const auto fields = mock_endpoint_fields(editor);
    EXPECT_FALSE(fields.body);
    EXPECT_EQ(fields.headers, (models::HeaderList{{"X-A", "1"}, {"X-B", ""}}));
    // Only truly empty text means no body; a single space is stored untrimmed.
    editor.body = " ";
    EXPECT_EQ(mock_endpoint_fields(editor).body, " ");
}

TEST(MockServerForm, FreePortAndAiPrompt) {
    auto port = find_free_mock_port();
    ASSERT_TRUE(port) << port.error().to_string();
    EXPECT_GT(*port, 0);
    // The description goes in exactly as typed, so its own leading space follows the one after the
    // colon and two appear in the prompt.
    EXPECT_EQ(mock_ai_prompt(" users list "),
              "Generate a realistic JSON mock response for an API endpoint. Description:  users list \n\n"
              "Return ONLY valid JSON, no explanation, no markdown code fences. The JSON should be a realistic "
              "example response matching the description.");
}
