// The GraphQL tab's view, headless: what the endpoint bar, the options row
// and the sections offer in each state, the auth forms, the response pane's
// texts and the schema explorer's layouts, found in the element tree and
// pressed for their messages.
#include <chrono>

#include <gtest/gtest.h>

#include "protocols/graphql_http.hpp"
#include "ui/app/state.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/testing.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace gql = corvane_client::protocols::graphql;
namespace models = corvane_client::models;
namespace t = corvane_client::ui::views::testing;
using GM = app::GraphQLMessage;
using corvane_client::ui::toolkit::Kind;
using namespace std::chrono_literals;

namespace {

app::GraphQLTabState tab() { return app::default_graphql_tab(models::default_request_config()); }

// Builds the whole view at a fixed height of 700. It is a snapshot of the state, so the tests call
// it again after each change.
auto view(const app::GraphQLTabState& s, float width = 1000) { return ui::views::graphql_view::view_graphql(s, true, width, 700); }

template <class V>
bool is(const GM& m) {
    return std::holds_alternative<V>(m.value);
}

// A schema just large enough for the explorer: a type to link to, a query type with one deprecated
// field and one with arguments, and an input type that brings the count to three.
gql::SchemaModel small_schema() {
    gql::SchemaModel m;
    gql::SchemaType post{.name = "Post", .kind = gql::SchemaTypeKind::Object};
    post.fields.push_back(gql::SchemaField{.name = "title", .type_text = "String!"});
    gql::SchemaType query{.name = "Query", .kind = gql::SchemaTypeKind::Object};
    // A wrapped type text and a deprecation with its reason in one field, for the link and for the
    // notice that the explorer shows.
    query.fields.push_back(gql::SchemaField{.name = "posts", .type_text = "[Post!]!", .deprecation_reason = "use feed",
                                            .is_deprecated = true});
    // The first argument is required and has no default, the second is optional and has one, which
    // the explorer shows as "= 10".
    query.fields.push_back(gql::SchemaField{
        .name = "user", .args = {gql::SchemaInputValue{.name = "id", .type_text = "ID!"},
                                 gql::SchemaInputValue{.name = "first", .type_text = "Int", .default_value = "10"}},
        .type_text = "String"});
    gql::SchemaType user_input{.name = "UserInput", .kind = gql::SchemaTypeKind::InputObject};
    m.types = {post, query, user_input};
    m.query_type = "Query";
    m.mutation_type = "Mutation";  // named, but no such type: no button
    return m;
}

}  // namespace

// Takes one state through editing, sending and subscribing, and builds the view anew at each step.
// The order matters, since the later steps build on what the earlier ones left in the state.
TEST(GraphQLView, EndpointBarAndOptionsFollowTheState) {
    auto s = tab();
    {
        auto tree = view(s);
        EXPECT_TRUE(is<GM::Execute>(t::get(tree, t::by_id("graphql-send")).press()));
        // Enter in the endpoint field sends the same message as the send button.
        EXPECT_TRUE(is<GM::Execute>(t::get(tree, t::by_id("graphql-endpoint")).submit()));
        EXPECT_TRUE(is<GM::Introspect>(t::get(tree, t::by_text("Introspect")).press()));
        EXPECT_TRUE(is<GM::Subscribe>(t::get(tree, t::by_id("graphql-subscribe")).press()));
        // The save menu is closed by default, and its entries are then absent from the tree, not
        // just disabled.
        EXPECT_FALSE(t::find(tree, t::by_text("Save to History")));
        EXPECT_FALSE(t::find(tree, t::by_id("graphql-plaintext-warning")));
        auto timeout = t::get(tree, t::by_id("graphql-timeout"));
        EXPECT_EQ(timeout.node().text, std::to_string(s.config.timeout.secs));
        // The number sent is one less than the place of the option: 5 gives 4, and 0 gives 255,
        // which is what -1 becomes in an unsigned byte.
        auto theme = t::get(tree, t::by_id("graphql-code-theme")).select(0);
        EXPECT_EQ(std::get<GM::HighlightThemeSelected>(theme.value).theme, 255);
        EXPECT_EQ(std::get<GM::HighlightThemeSelected>(t::get(tree, t::by_id("graphql-code-theme")).select(5).value).theme, 4);
    }
    // Blanks only: nothing that sends is enabled, the subscription button is.
    s.endpoint = " \t ";
    {
        auto tree = view(s);
        EXPECT_FALSE(t::get(tree, t::by_id("graphql-send")).enabled());
        // The field itself stays, but has no submit message, so Enter cannot send what the
        // disabled button would not.
        EXPECT_FALSE(t::get(tree, t::by_id("graphql-endpoint")).node().on_submit.has_value());
        EXPECT_FALSE(t::get(tree, t::by_text("Introspect")).enabled());
        EXPECT_TRUE(t::get(tree, t::by_id("graphql-subscribe")).enabled());
    }
    // The plain-HTTP warning: exactly "http://" and an auth.
    struct Case {
        std::string endpoint;
        std::uint8_t auth;
        bool warned;
    };
    // Each later row changes a single thing of the first: the letter case of the scheme, the
    // scheme itself, or the auth.
    for (const Case& c : {Case{"http://api.test", 1, true}, Case{"HTTP://api.test", 1, false},
                          Case{"https://api.test", 1, false}, Case{"http://api.test", 0, false}}) {
        // The endpoint is written straight into the state, while the auth goes through the update,
        // which builds the form for the chosen kind.
        s.endpoint = c.endpoint;
        (void)app::update_graphql_view(s, GM{GM::AuthTypeSelected{c.auth}});
        EXPECT_EQ(t::find(view(s), t::by_id("graphql-plaintext-warning")).has_value(), c.warned) << c.endpoint;
    }
    // Sending, a connecting subscription and an open save menu.
    s.endpoint = "https://api.test";
    (void)app::update_graphql_view(s, GM{GM::QueryStarted{}});
    (void)app::update_graphql_view(s, GM{GM::Subscribe{}});
    // Opens the menu in the state directly. Its entries can then be found and pressed although a
    // query is running.
    s.save_menu_open = true;
    {
        auto tree = view(s);
        auto send = t::get(tree, t::by_id("graphql-send"));
        EXPECT_FALSE(send.enabled());
        // The button's name follows the state as well, so a reader is told why it is disabled.
        EXPECT_EQ(send.name(), "Sending…");
        EXPECT_FALSE(t::get(tree, t::by_id("graphql-subscribe")).enabled());
        EXPECT_EQ(t::get(tree, t::by_id("graphql-subscribe")).name(), "Connecting…");
        auto save = t::get(tree, t::by_text("Save to Collection")).press();
        EXPECT_EQ(std::get<GM::SaveToCollection>(save.value).collection_id, 0);
    }
    (void)app::update_graphql_view(s, GM{GM::SubscriptionConnected{}});
    // The same button, by the same id, now ends the subscription: it went from subscribing over
    // disabled to unsubscribing.
    EXPECT_TRUE(is<GM::Unsubscribe>(t::get(view(s), t::by_id("graphql-subscribe")).press()));
    EXPECT_TRUE(t::find(view(s), t::by_text("Subscription: Connected (0 events)")));
}

// Goes through the states of the schema section: nothing loaded, a failed fetch, a fetch under way
// and a loaded schema.
TEST(GraphQLView, SchemaSectionHidesOptionsAndTheLowerArea) {
    auto s = tab();
    s.section = app::kGraphQLSchemaSection;
    auto tree = view(s);
    EXPECT_FALSE(t::find(tree, t::by_text("Introspect")));
    EXPECT_FALSE(t::find(tree, t::by_text("Prettify")));
    EXPECT_FALSE(t::find(tree, t::by_id("graphql-code-theme")));
    EXPECT_FALSE(t::find(tree, t::by_text("Response")));
    EXPECT_TRUE(t::find(tree, t::by_text("No schema loaded")));
    // This refers to a node inside `tree`, so its checks have to come before `tree` is assigned
    // anew below.
    const auto& empty = t::get(tree, t::by_id("graphql-schema-empty")).node();
    EXPECT_TRUE(t::styled_like(empty, corvane_client::ui::theme::empty_state_style));
    EXPECT_EQ(empty.padding, corvane_client::ui::toolkit::Padding(8));
    EXPECT_EQ(empty.children[0]->spacing, 6);
    EXPECT_EQ(t::get(tree, t::by_id("graphql-fetch-schema")).name(), "Fetch schema");
    // By default the schema section takes the room of the response. This flag brings the response
    // back below it.
    s.show_response_on_schema = true;
    s.schema.schema_error = "HTTP error: refused";
    tree = view(s);
    EXPECT_TRUE(t::find(tree, t::by_text("Response")));
    // The view puts its own words in front of the error, and the heading changes from "No schema
    // loaded" to "Schema unavailable".
    EXPECT_TRUE(t::find(tree, t::by_text("Schema fetch failed · HTTP error: refused")));
    EXPECT_TRUE(t::find(tree, t::by_text("Schema unavailable")));
    // The error is still set here: a fetch under way shows its own text and disables the button,
    // so that a second one cannot be started with it.
    s.schema.fetching_schema = true;
    tree = view(s);
    EXPECT_FALSE(t::get(tree, t::by_id("graphql-fetch-schema")).enabled());
    EXPECT_TRUE(t::find(tree, t::by_text("Fetching schema")));
    s.schema.fetching_schema = false;
    s.schema.schema = small_schema();
    // Once there is a schema the button reads "Refresh", even with the old error still in the
    // state.
    EXPECT_EQ(t::get(view(s), t::by_id("graphql-fetch-schema")).name(), "Refresh");
}

// Walks through the auth section as a user would. Messages taken from the controls are handed to
// the update, and the view is then built again to see their effect.
TEST(GraphQLView, AuthFormsAndTheirMessages) {
    auto s = tab();
    s.section = 3;
    EXPECT_TRUE(t::find(view(s), t::by_text("No authentication required.")));
    (void)app::update_graphql_view(s, GM{GM::AuthTypeSelected{1}});
    const auto shown = view(s);  // the tree the found node lives in
    EXPECT_TRUE(t::get(shown, t::by_id("graphql-bearer-token")).node().secure);
    // The toggle only yields the message. The field is unmasked by the update that follows, after
    // which the same control reads "Hide".
    EXPECT_TRUE(is<GM::ToggleBearerTokenReveal>(t::get(view(s), t::by_text("Show")).toggle(true)));
    (void)app::update_graphql_view(s, GM{GM::ToggleBearerTokenReveal{}});
    EXPECT_FALSE(t::get(view(s), t::by_id("graphql-bearer-token")).node().secure);
    EXPECT_TRUE(t::find(view(s), t::by_text("Hide")));
    // Typing returns an edit message and leaves the state alone. The token is "abc" only after the
    // update has taken it.
    auto edit = t::get(view(s), t::by_id("graphql-bearer-token")).input("abc");
    (void)app::update_graphql_view(s, std::move(edit));
    EXPECT_EQ(s.auth.get<models::Auth::BearerToken>()->token, "abc");
    // Choosing the same kind again empties it.
    (void)app::update_graphql_view(s, GM{GM::AuthTypeSelected{1}});
    EXPECT_EQ(s.auth.get<models::Auth::BearerToken>()->token, "");

    // OAuth 2.0, device grant: the start button, then the code box.
    (void)app::update_graphql_view(s, GM{GM::AuthTypeSelected{5}});
    // A reference to the config inside the auth, so the assignments below change what the next
    // view shows. Choosing an auth kind again would replace the auth, so no such message may come
    // while `c` is in use.
    auto& c = *s.auth.get<models::Auth::OAuth2>()->config;
    c.grant_type = models::OAuth2GrantType::DeviceCode;
    EXPECT_TRUE(is<GM::StartDeviceAuthorization>(t::get(view(s), t::by_text("Start Device Authorization")).press()));
    // With a user code in place the start button gives way to the code box, and the polling flag
    // decides between the start and stop buttons in it.
    c.user_code = "WXYZ";
    c.verification_uri = "https://idp.test/device";
    c.auto_polling = true;
    auto tree = view(s);
    EXPECT_FALSE(t::find(tree, t::by_text("Start Device Authorization")));
    EXPECT_TRUE(t::find(tree, t::by_text("  WXYZ  ")));
    EXPECT_TRUE(t::find(tree, t::by_text("Open: https://idp.test/device")));
    EXPECT_TRUE(t::find(tree, t::by_text("Polling...")));
    EXPECT_EQ(std::get<GM::CopyUserCode>(t::get(tree, t::by_text("Copy User Code")).press().value).text, "WXYZ");
    EXPECT_FALSE(std::get<GM::SetDeviceAutoPolling>(t::get(tree, t::by_text("Stop Auto-Polling")).press().value).on);
    // The copy buttons send the current text, also when empty.
    EXPECT_EQ(std::get<GM::CopyAccessToken>(t::get(tree, t::by_text("Copy access token")).press().value).text, "");
    // With the default status there is no progress text. An error status, set next, does show up,
    // with "Error: " in front.
    EXPECT_FALSE(t::find(tree, t::by_text("Loading...")));
    c.status = models::OAuth2Status::error("denied");
    EXPECT_TRUE(t::find(view(s), t::by_text("Error: denied")));
    c.grant_type = models::OAuth2GrantType::AuthorizationCode;
    EXPECT_TRUE(is<GM::StartOAuth2Authorization>(t::get(view(s), t::by_text("Get Authorization")).press()));
    // "ON" is the PKCE button. Its message holds the edit through a pointer, which must not be
    // null.
    EXPECT_FALSE(std::get<GM::AuthEdited>(t::get(view(s), t::by_text("ON")).press().value).edit == nullptr);
}

// Starts with the plain text helpers at their limits, then goes on to the subscription's event
// lines and the pane of a finished query.
TEST(GraphQLView, ResponsePaneTexts) {
    // Below one second the time is given in whole milliseconds, from 1000 on in seconds with one
    // decimal.
    EXPECT_EQ(ui::views::graphql_view::graphql_sending_text(999ms), "Sending request... (999ms)");
    EXPECT_EQ(ui::views::graphql_view::graphql_sending_text(1000ms), "Sending request... (1.0s)");
    EXPECT_EQ(ui::views::graphql_view::graphql_status_badge_text(200), "200 OK");
    // 599 has no known reason phrase, and the blank after the number stays.
    EXPECT_EQ(ui::views::graphql_view::graphql_status_badge_text(599), "599 ");
    // Exactly 1024 is still written in bytes. Above that the size is divided by 1024: 1536 gives
    // 1.5 KB.
    EXPECT_EQ(ui::views::graphql_view::graphql_response_size_text(1024), "1024 B");
    EXPECT_EQ(ui::views::graphql_view::graphql_response_size_text(1536), "1.5 KB");
    // 512000 / 1024 is 500 KB for the whole body. The first part is 500000 bytes, and 500000 /
    // 1024 gives the 488.28125.
    EXPECT_EQ(ui::views::graphql_view::graphql_preview_notice(512000),
              "Showing first 488.28125 KB of 500 KB with syntax highlighting. Full response available via Copy.");

    auto s = tab();
    // Six events show six lines; a thousand show the newest ten, oldest first.
    for (int i = 0; i < 1000; ++i)
        (void)app::update_graphql_view(s, GM{GM::SubscriptionEvent{gql::GraphQLResponse{nlohmann::json{{"n", i}}, {}}}});
    // The events are numbered 0 to 999, so the ten newest are 990 to 999, with the newest at the
    // end.
    auto lines = ui::views::graphql_view::graphql_event_lines(s);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_NE(lines.front().find("990"), std::string::npos);
    EXPECT_NE(lines.back().find("999"), std::string::npos);
    EXPECT_TRUE(lines.front().starts_with("evt_")) << lines.front();
    // The label is "evt_" and four more characters, which puts the colon at index 8. With the
    // blank after it the text starts at index 10, where the check below cuts.
    EXPECT_EQ(lines.front().find(':'), 8u);
    // Each event is one line: the indented JSON's breaks become blanks.
    EXPECT_EQ(lines.back().substr(10), R"({ "data": { "n": 999 }, "errors": [] })");

    // A succeeded answer: Copy and Wrap; errors listed on the second tab.
    gql::GraphQLQueryResult answer;
    answer.status = 200;
    answer.response.data = nlohmann::json{{"a", 1}};
    (void)app::update_graphql_view(s, GM{GM::QueryCompleted{{answer, false}}});
    auto area = ui::views::graphql_view::view_graphql_response_area(s, true, std::chrono::steady_clock::now());
    EXPECT_TRUE(t::find(area, t::by_text("200 OK")));
    EXPECT_TRUE(is<GM::ToggleWrap>(t::get(area, t::by_text("Wrap")).press()));
    EXPECT_TRUE(t::find(area, t::by_id("graphql-response-editor")));
    // The context menu is a tree of its own, so its entries are looked up in `menu` and not in
    // `area`.
    auto menu = t::get(area, t::by_id("graphql-response-editor")).context_menu();
    EXPECT_TRUE(is<GM::CopySelection>(t::get(menu, t::by_text("Copy Selection")).press()));

    // The two errors differ on purpose: the first has no place or path and a number as its code,
    // the second has both and a string.
    answer.response.errors.push_back(gql::GraphQLError{"bad", {}, {}, nlohmann::json{{"code", 42}}});
    answer.response.errors.push_back(
        gql::GraphQLError{"worse", {{2, 3}}, {gql::GraphQLPathSegment{std::string("a")}, gql::GraphQLPathSegment{0u}},
                          nlohmann::json{{"code", "E1"}}});
    (void)app::update_graphql_view(s, GM{GM::QueryCompleted{{answer, false}}});
    s.response_tab = 1;
    area = ui::views::graphql_view::view_graphql_response_area(s, true, std::chrono::steady_clock::now());
    EXPECT_TRUE(t::find(area, t::by_text("Error: GraphQL returned 2 error(s)")));
    // The answer itself stays readable under the error line.
    EXPECT_TRUE(t::find(area, t::by_text("Wrap")));
    EXPECT_TRUE(t::find(area, t::by_text("Copy")));
    EXPECT_TRUE(t::find(area, t::by_text("1. bad")));
    EXPECT_TRUE(t::find(area, t::by_id("graphql-response-tabs")));

    // On the body tab the data's JSON is coloured, the error sentences
    // after it are not; an answer of errors alone is plain text.
    s.response_tab = 0;
    // The message has quoted words in it, which the JSON highlighter would colour if it were let
    // loose on the error sentences.
    answer.response.errors[0].message = "Cannot query field \"nope\" on type \"Query\".";
    (void)app::update_graphql_view(s, GM{GM::QueryCompleted{{answer, false}}});
    // Returns the lines of the response editor that get any colour. It captures the state by
    // reference, so each call sees the latest answer.
    auto coloured_lines = [&] {
        // The node is copied, because the tree it is taken from is a temporary that is gone after
        // this statement.
        const auto node = t::get(ui::views::graphql_view::view_graphql_response_area(s, true, std::chrono::steady_clock::now()),
                                 t::by_id("graphql-response-editor"))
                              .node();
        std::vector<std::string> out;
        const std::string text = s.response_editor.text();
        std::size_t start = 0;
        // Without a further break `end` is the size of the text, and `start` then passes it, which
        // ends the loop. For "a\nb" the lines are 0 to 1 and 2 to 3, then `start` is 4.
        for (std::size_t line = 0; start <= text.size(); ++line) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::vector<ui::toolkit::HighlightSpan> spans;
            if (node.highlighter) node.highlighter->highlight_line(line, std::string_view(text).substr(start, end - start), spans);
            if (!spans.empty()) out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    // Makes sure that data and error sentences really stand in one text, without which the checks
    // on colouring would prove nothing.
    ASSERT_NE(s.response_editor.text().find("Error 1: Cannot query field"), std::string::npos) << s.response_editor.text();
    auto coloured = coloured_lines();
    // An empty list would pass the loop below unnoticed, so it is ruled out first.
    EXPECT_FALSE(coloured.empty());
    for (const auto& line : coloured) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    // Without data the text begins with the first error, and no line of it may be coloured.
    answer.response.data.reset();
    (void)app::update_graphql_view(s, GM{GM::QueryCompleted{{answer, false}}});
    ASSERT_TRUE(s.response_editor.text().starts_with("Error 1: ")) << s.response_editor.text();
    EXPECT_TRUE(coloured_lines().empty());
}

// The explorer is built directly, without the rest of the view, so that the width given is the one
// its layout goes by. 760 is the smallest width tested as wide, 759 is narrow.
TEST(GraphQLView, SchemaExplorerLayoutsLinksAndInsert) {
    auto s = tab();
    const auto schema = small_schema();
    s.schema.selected_type = "Query";
    auto wide = ui::views::graphql_view::view_schema_explorer(s, schema, 760);
    EXPECT_TRUE(t::find(wide, t::by_id("graphql-schema-types")));
    EXPECT_TRUE(t::find(wide, t::by_text("Query")));
    EXPECT_FALSE(t::find(wide, t::by_text("Mutation")));
    EXPECT_TRUE(t::find(wide, t::by_text("3 types")));
    EXPECT_TRUE(t::find(wide, t::by_text("Fields (2)")));
    EXPECT_TRUE(t::find(wide, t::by_text("Deprecated · use feed")));
    EXPECT_TRUE(t::find(wide, t::by_text("= 10")));
    // The link of a wrapped type selects its named type; a missing type is text.
    EXPECT_EQ(std::get<GM::SchemaTypeSelected>(t::get(wide, t::by_text("[Post!]!")).press().value).name, "Post");
    // The schema lists no type "String", so there is nothing to link to.
    EXPECT_EQ(t::get(wide, t::by_text("String")).kind(), Kind::Text);
    // The buttons only: the label inside each matches the text as well.
    auto inserts = t::find_all(wide, t::by_text("Insert"));
    std::erase_if(inserts, [](const auto& c) { return c.kind() != Kind::Button; });
    // One button for each field of the selected type, in the order of the fields.
    ASSERT_EQ(inserts.size(), 2u);
    // The second field is "user", whose argument `id` has the type "ID!" and no default. That is a
    // required variable, as the tooltip says.
    EXPECT_EQ(inserts[1].tooltip(), "Insert at the query cursor and declare the required variables.");
    EXPECT_EQ(std::get<GM::InsertField>(inserts[1].press().value).field.name, "user");

    // Narrow: a pick list; a selection outside the matches shows the placeholder.
    s.schema.schema_search = "  POST ";
    auto narrow = ui::views::graphql_view::view_schema_explorer(s, schema, 759);
    auto picker = t::get(narrow, t::by_id("graphql-schema-type-picker"));
    EXPECT_EQ(picker.node().options, (std::vector<std::string>{"Post"}));
    // The selected type is still "Query", which the search leaves out, so the picker has no entry
    // to mark.
    EXPECT_FALSE(picker.node().selected.has_value());
    EXPECT_TRUE(t::find(narrow, t::by_text("1/3 types")));
    EXPECT_TRUE(t::find(narrow, t::by_text("Fields (2)")));  // the selection stays shown
    s.schema.schema_search = "zzz";
    EXPECT_TRUE(t::find(ui::views::graphql_view::view_schema_explorer(s, schema, 759), t::by_text("No matching types")));
    // With the selection gone the details ask for a type, although the search still matches none.
    s.schema.selected_type.reset();
    EXPECT_TRUE(t::find(ui::views::graphql_view::view_schema_explorer(s, schema, 1000), t::by_text("Choose a type")));
}

// What assistive technology reads for the fields whose placeholder is an
// example (or that have none): the name of what they hold.
TEST(GraphQLView, FieldsAreNamedForAssistiveTechnology) {
    auto s = tab();
    gql::GraphQLQueryResult answer;
    answer.status = 200;
    // The answer is put in first because the response editor is one of the fields looked up below.
    answer.response.data = nlohmann::json{{"a", 1}};
    (void)app::update_graphql_view(s, GM{GM::QueryCompleted{{answer, false}}});
    // Each row gives the section to open, then the id of the field and the name it should have.
    // The variables editor is looked up in section 1, the others in section 0.
    const std::pair<std::uint8_t, std::pair<const char*, const char*>> fields[] = {
        {0, {"graphql-query-editor", "Query"}},
        {0, {"graphql-timeout", "Timeout (s)"}},
        {0, {"graphql-response-editor", "Response body"}},
        {1, {"graphql-variables-editor", "Variables"}},
    };
    for (const auto& [section, field] : fields) {
        s.section = section;
        EXPECT_EQ(t::get(view(s), t::by_id(field.first)).name(), field.second) << field.first;
    }
}

// The Headers section says when the auth's header takes the place of a row.
TEST(GraphQLView, HeadersSectionNamesTheRowTheAuthReplaces) {
    auto s = tab();
    s.section = 2;
    // The row has the name of the very header that a bearer token is sent in, which is what the
    // note is about.
    s.headers.rows = {{"Authorization", "Bearer row", 7, false}};
    const std::string note = "The Auth tab sends Authorization, in place of the header row of that name.";
    // Without an auth nothing takes the place of the row, so there is no note. The same row brings
    // it up once a bearer token is set.
    EXPECT_FALSE(t::find(view(s), t::by_text(note)));
    s.auth = models::Auth::BearerToken{"tok"};
    EXPECT_TRUE(t::find(view(s), t::by_text(note)));
}
