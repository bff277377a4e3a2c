// The endpoint editor's form and what a save stores.
#include <gtest/gtest.h>

#include "ui/app/mock_server_forms.hpp"

using namespace corvane_client;
using namespace corvane_client::ui::app;

// A new form opens with one blank header row that already holds id 0, so the id counter stands at
// 1. A form for a stored endpoint gets its texts from the stored numbers, and its rows are
// numbered by position.
TEST(MockEndpointEditor, NewAndEditedForms) {
    const auto fresh = new_mock_endpoint_editor(4);
    EXPECT_EQ(fresh.method, "GET");
    EXPECT_EQ(fresh.path, "/");
    EXPECT_EQ(fresh.status, "200");
    EXPECT_EQ(fresh.delay, "0");
    EXPECT_EQ(fresh.body, "{\"message\": \"Hello, World!\"}");
    // The backslashes belong to the C++ literal, so the text itself is 28 characters long.
    EXPECT_EQ(fresh.body.size(), 28u);
    EXPECT_EQ(fresh.headers.add_label, "Add Header");
    EXPECT_EQ(fresh.headers.rows, (std::vector<models::KeyValueEditorRow>{{"", "", 0, false}}));
    EXPECT_EQ(fresh.headers.next_id, 1u);
    EXPECT_FALSE(fresh.endpoint_id);
    EXPECT_EQ(fresh.server_id, 4);

    models::MockEndpoint stored;
    stored.id = 12;
    stored.method = "POST";
    stored.path = "/items";
    stored.status = 201;
    stored.delay_ms = 250;
    // The name A appears twice on purpose: both rows must survive in their order, which a lookup
    // by name would not allow.
    stored.headers = {{"A", "1"}, {"Authorization", "Bearer x"}, {"A", "2"}};
    auto edited = mock_endpoint_editor_for(stored, 4);
    EXPECT_EQ(edited.status, "201");
    EXPECT_EQ(edited.delay, "250");
    // The stored endpoint was given no body, and the form shows that as an empty text.
    EXPECT_EQ(edited.body, "");
    EXPECT_EQ(edited.endpoint_id, 12);
    EXPECT_EQ(edited.headers.rows, (std::vector<models::KeyValueEditorRow>{
                                       {"A", "1", 0, false}, {"Authorization", "Bearer x", 1, false}, {"A", "2", 2, false}}));
    // Three stored headers take ids 0, 1 and 2, so the added row must get 3 and never share an id
    // with a row already there.
    models::update_kv_editor(edited.headers, models::KeyValueEditorMessage::AddRow{});
    EXPECT_EQ(edited.headers.rows.back().id, 3u);
}

TEST(MockEndpointEditor, SaveConvertsTheTypedTexts) {
    // Leading zeros do not make the number octal, so "0042" is 42, and 65535 is the largest value
    // the 16-bit field can hold. An empty text falls back to 200.
    const std::pair<std::string_view, std::uint16_t> statuses[] = {
        {"201", 201}, {"+201", 201}, {"0042", 42}, {"65535", 65535}, {"", 200},
    };
    // The last text is 2^64 - 1: it is accepted as a number but exceeds the signed field, so it is
    // stored as INT64_MAX instead of wrapping to -1.
    const std::pair<std::string_view, std::int64_t> delays[] = {
        {"1500", 1500}, {"+7", 7}, {"", 0}, {"18446744073709551615", INT64_MAX},
    };
    // One editor serves both loops, so the status goes back to "200" before the delays are tried.
    auto editor = new_mock_endpoint_editor(1);
    for (const auto& [typed, stored] : statuses) {
        editor.status = std::string(typed);
        auto fields = mock_endpoint_fields(editor);
        ASSERT_TRUE(fields) << typed;
        EXPECT_EQ(fields->status, stored) << typed;
    }
    editor.status = "200";
    for (const auto& [typed, stored] : delays) {
        editor.delay = std::string(typed);
        auto fields = mock_endpoint_fields(editor);
        ASSERT_TRUE(fields) << typed;
        EXPECT_EQ(fields->delay_ms, stored) << typed;
    }

    editor.delay = "0";
    editor.body.clear();
    // A row without a name is dropped together with its value, while a name with an empty value is
    // kept. The last flag differs between the two kept rows and does not affect what is saved.
    editor.headers.rows = {{"X-A", "1", 0, false}, {"", "orphan value", 1, false}, {"X-B", "", 2, true}};
    auto fields = mock_endpoint_fields(editor);
    ASSERT_TRUE(fields);
    // An empty body is stored as no body at all, whereas the single space tried next is kept,
    // because the body is not trimmed.
    EXPECT_EQ(*fields, (models::MockEndpointFields{"GET", "/", 200, {{"X-A", "1"}, {"X-B", ""}}, std::nullopt, 0}));
    editor.body = " ";
    EXPECT_EQ(mock_endpoint_fields(editor)->body, " ");
}

TEST(MockEndpointEditor, TextsThatCannotBeStoredAreNamedInTheError) {
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(MockEndpointEditor&);
        const char* error;
    };
    // The numbers sit just outside what is stored: 70000 is above 65535, and 18446744073709551616
    // is one more than the largest delay text that is still accepted. The space in " 201" shows
    // that numbers are not trimmed either.
    const Case cases[] = {
        {[](MockEndpointEditor& e) { e.status = "abc"; },
         "Validation error: Status code 'abc' is not a whole number from 0 to 65535"},
        {[](MockEndpointEditor& e) { e.status = "70000"; },
         "Validation error: Status code '70000' is not a whole number from 0 to 65535"},
        {[](MockEndpointEditor& e) { e.status = " 201"; },
         "Validation error: Status code ' 201' is not a whole number from 0 to 65535"},
        {[](MockEndpointEditor& e) { e.status = "+"; },
         "Validation error: Status code '+' is not a whole number from 0 to 65535"},
        {[](MockEndpointEditor& e) { e.delay = "-5"; },
         "Validation error: Delay '-5' is not a whole number of milliseconds"},
        {[](MockEndpointEditor& e) { e.delay = "1.5"; },
         "Validation error: Delay '1.5' is not a whole number of milliseconds"},
        {[](MockEndpointEditor& e) { e.delay = "18446744073709551616"; },
         "Validation error: Delay '18446744073709551616' is not a whole number of milliseconds"},
        {[](MockEndpointEditor& e) { e.method = "GE T"; }, "Validation error: Method 'GE T' is not a valid HTTP method"},
        {[](MockEndpointEditor& e) { e.method = ""; }, "Validation error: Method '' is not a valid HTTP method"},
        {[](MockEndpointEditor& e) { e.path = "users"; }, "Validation error: Path 'users' must begin with '/'"},
        {[](MockEndpointEditor& e) { e.headers.rows = {{"Bad Name", "x", 0, false}}; },
         "Validation error: Header name 'Bad Name' is not a valid HTTP header name"},
        {[](MockEndpointEditor& e) { e.headers.rows = {{"X-A", "a\r\nInjected: 1", 0, false}}; },
         "Validation error: The value of header 'X-A' holds a control character"},
    };
    for (const auto& c : cases) {
        // Each case starts from a new form that would save as it is, so the one edited field must
        // be what causes the error.
        auto editor = new_mock_endpoint_editor(1);
        c.edit(editor);
        auto fields = mock_endpoint_fields(editor);
        ASSERT_FALSE(fields) << c.error;
        EXPECT_EQ(fields.error().to_string(), c.error);
    }
    // The path "*" is the exception to the rule of the leading slash; here it is used with
    // OPTIONS, the method HTTP defines it for.
    auto star = new_mock_endpoint_editor(1);
    star.method = "OPTIONS";
    star.path = "*";
    EXPECT_TRUE(mock_endpoint_fields(star));
}

TEST(MockServerForm, NewServerName) {
    // Blanks and tabs go from both ends while the inner space stays. A name with nothing left
    // gives nullopt, not an empty string.
    EXPECT_EQ(new_mock_server_name("  Orders API \t"), "Orders API");
    EXPECT_EQ(new_mock_server_name("   "), std::nullopt);
    EXPECT_EQ(new_mock_server_name(""), std::nullopt);
}

TEST(MockServerForm, FreePortAndAiPrompt) {
    auto port = find_free_mock_port();
    ASSERT_TRUE(port) << port.error().to_string();
    // Port 0 asks the system to choose when binding, so it would be no usable answer here.
    EXPECT_GT(*port, 0);
    // The description goes in untrimmed: one of the two spaces after "Description:" is the
    // template's, the other comes from the input.
    EXPECT_EQ(mock_ai_prompt(" users list "),
              "Generate a realistic JSON mock response for an API endpoint. Description:  users list \n\n"
              "Return ONLY valid JSON, no explanation, no markdown code fences. The JSON should be a realistic "
              "example response matching the description.");
}
