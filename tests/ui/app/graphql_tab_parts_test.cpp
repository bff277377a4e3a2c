// The GraphQL tab's records and updates that need no window, and the
// requests built from the tab's texts.
#include <gtest/gtest.h>

#include "protocols/graphql_draft.hpp"
#include "protocols/graphql_subscription.hpp"
#include "common/view_text.hpp"
#include "ui/app/graphql_tab_parts.hpp"

namespace {

using namespace corvane_client;
using namespace corvane_client::protocols::graphql;
using namespace corvane_client::ui::app;
using models::Auth;

// Builds an answer without headers and with a fixed size of 9. body_data is parsed as JSON, so the
// default "1" is the number 1, not a string. The errors all carry the same text, since the failure
// message is checked by their count.
GraphQLQueryResult result_with(std::uint16_t status, std::size_t errors, std::string body_data = "1") {
    GraphQLQueryResult r;
    r.status = status;
    r.size = 9;
    r.response.data = nlohmann::json::parse(body_data);
    for (std::size_t i = 0; i < errors; ++i) r.response.errors.push_back(GraphQLError{"e"});
    return r;
}

// Flattens the state variant into one string, so a failed expectation prints the state by name and
// a Failed state can be compared together with its message.
std::string state_text(const GraphQLRequestState& s) {
    if (std::holds_alternative<GraphQLRequestState::Succeeded>(s.value)) return "Succeeded";
    if (const auto* f = std::get_if<GraphQLRequestState::Failed>(&s.value)) return "Failed: " + f->text;
    return std::holds_alternative<GraphQLRequestState::Sending>(s.value) ? "Sending" : "Idle";
}

TEST(GraphQLTab, QueryCompletion) {
    struct Case { std::uint16_t status; std::size_t errors; const char* state; };
    // The last row has both a bad status and a GraphQL error and expects "HTTP 500": the status is
    // judged before the errors. The 204 row shows the error count deciding once the status is a
    // success.
    const Case cases[] = {{200, 0, "Succeeded"}, {204, 2, "Failed: GraphQL returned 2 error(s)"}, {404, 0, "Failed: HTTP 404"},
                          {500, 1, "Failed: HTTP 500"}};
    for (const auto& c : cases) {
        GraphQLResponseView v;
        apply_query_completed(v, result_with(c.status, c.errors));
        EXPECT_EQ(state_text(v.request_state), c.state);
        EXPECT_EQ(v.status, c.status);
        // result_with sets no headers, so this is the fallback type. An answer with a Content-Type
        // header of its own replaces it, as checked below.
        EXPECT_EQ(v.response_content_type, "application/json");
        // The decoded response is kept for the failed rows too; their state is Failed, but the
        // answer remains available to show.
        EXPECT_TRUE(v.last_response);
    }

    GraphQLResponseView v;
    auto ok = result_with(200, 0, R"({"a":1})");
    // The header sits second and in mixed case, so the lookup has to go through the whole list and
    // ignore case.
    ok.headers = {{"x", "1"}, {"CONTENT-type", "application/graphql-response+json"}};
    apply_query_completed(v, ok);
    EXPECT_EQ(v.response_content_type, "application/graphql-response+json");
    EXPECT_EQ(v.pretty_data, "{\n  \"a\": 1\n}");
    // The text holds the data alone, indented by two blanks, without a "data" wrapper. The
    // summaries of subscription events differ here: they are made from the whole envelope.
    EXPECT_EQ(v.response_text, "{\n  \"a\": 1\n}");

    // A failure keeps the headers of the last answer and clears the rest.
    apply_query_completed(v, err(AppError::validation("Query cannot be empty")));
    EXPECT_EQ(state_text(v.request_state), "Failed: Validation error: Query cannot be empty");
    // The two headers come from the earlier successful answer; the error result brings none of its
    // own.
    EXPECT_EQ(v.response_headers.size(), 2u);
    EXPECT_FALSE(v.status || v.last_response || v.pretty_data);
    EXPECT_TRUE(v.response_text.empty());

    // Fills the view again first. Started on the view just emptied by the failure, the checks that
    // fields are cleared would pass without proving anything.
    apply_query_completed(v, ok);
    apply_query_started(v, std::chrono::steady_clock::now());
    EXPECT_EQ(state_text(v.request_state), "Sending");
    EXPECT_FALSE(v.status || v.last_response || v.response_content_type || v.elapsed || v.response_size);
    EXPECT_EQ(v.response_headers.size(), 2u);
}

TEST(GraphQLTab, PreviewOfLongAnswers) {
    // The limit is inclusive: 500000 bytes need no cut and give no value, and one byte more gives
    // a cut at 500000.
    EXPECT_FALSE(graphql_preview_cut(std::string(500000, 'a')));
    EXPECT_EQ(graphql_preview_cut(std::string(500001, 'a')), 500000u);
    std::string inside = std::string(499999, 'a') + "\xE2\x82\xAC" + "tail";  // the euro sign spans bytes 499999..500001
    // A cut at 500000 would fall on the second byte of the three-byte sign and leave broken UTF-8.
    // It moves forward past the sign to 500002, so a preview may be slightly longer than the
    // limit.
    EXPECT_EQ(graphql_preview_cut(inside), 500002u);

    GraphQLResponseView v;
    GraphQLQueryResult big;
    big.status = 200;
    // The data is one JSON string, so its text gains two quotes and has 600002 bytes. The full
    // text stays in response_text while preview_text holds the first 500000.
    big.response.data = std::string(600000, 'x');
    apply_query_completed(v, big);
    EXPECT_TRUE(v.preview_cut);
    EXPECT_EQ(v.preview_text.size(), 500000u);
    EXPECT_GT(v.response_text.size(), 600000u);
}

TEST(GraphQLTab, IntrospectionKeepsOrMovesTheSelection) {
    // query_root is stored as given, even if no type of that name is in the list; the third answer
    // below depends on that.
    const auto schema_of = [](std::vector<std::string> names, std::optional<std::string> query_root) {
        SchemaModel m;
        for (auto& n : names) m.types.push_back(SchemaType{std::move(n)});
        m.query_type = std::move(query_root);
        return m;
    };
    GraphQLSchemaView v;
    // The selection is set by hand as if left from an earlier schema. A completed introspection
    // keeps it while the new schema still has that type.
    v.selected_type = "User";
    apply_introspect(v);
    EXPECT_TRUE(v.fetching_schema);
    apply_introspection_completed(v, schema_of({"Query", "User"}, "Query"));
    EXPECT_EQ(v.selected_type, "User");
    // "User" is gone from this schema, so the selection moves to the query root.
    apply_introspection_completed(v, schema_of({"Query"}, "Query"));
    EXPECT_EQ(v.selected_type, "Query");
    v.selected_type = "User";
    // Neither "User" nor the named root "Query" exists among the types, so the selection is
    // cleared instead of pointing at a type that can't be found.
    apply_introspection_completed(v, schema_of({"Root"}, "Query"));
    EXPECT_FALSE(v.selected_type);
    EXPECT_FALSE(v.fetching_schema);

    v.selected_type = "Root";
    apply_introspect(v);
    // A failed fetch records the error and ends the fetching state, but the schema of the last
    // success and the selection in it remain usable.
    apply_introspection_completed(v, err(AppError::validation("No data in introspection response")));
    EXPECT_EQ(v.schema_error, "Validation error: No data in introspection response");
    EXPECT_EQ(v.schema->types.at(0).name, "Root");
    EXPECT_EQ(v.selected_type, "Root");
    EXPECT_FALSE(v.fetching_schema);
}

TEST(GraphQLTab, SubscriptionLog) {
    GraphQLSubscriptionView s;
    GraphQLResponseView r;
    // Leftovers of an earlier query are planted here, so that the checks after the loop can see
    // the first event remove them.
    r.status = 200;
    r.preview_cut = true;
    // A fixed time makes the ids predictable. The id takes the full milliseconds, 1700000000123,
    // while the timestamp is cut to whole seconds, 1700000000.
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
    // One event more than the log holds. Events 0 to 1000 arrive, number 0 is dropped from the
    // front, and the log ends with 1 to 1000.
    for (int i = 0; i < 1001; ++i) {
        GraphQLResponse event{nlohmann::json(i), {}};
        apply_subscription_event(s, r, event, now);
    }
    ASSERT_EQ(s.events.size(), 1000u);
    EXPECT_EQ(s.events.front().value["data"], 1);  // the first event went
    EXPECT_EQ(s.events.back().id, "evt_1700000000123");
    EXPECT_EQ(s.events.back().timestamp, "1700000000");
    // The response view follows the newest event, not the log: it shows 1000, the number sent
    // last.
    EXPECT_EQ(r.last_response->data, 1000);
    EXPECT_EQ(r.pretty_data, "1000");
    // The pane is the subscription's: nothing of the earlier query's answer
    // stays in its header, and the preview is the event's.
    EXPECT_TRUE(r.from_subscription);
    EXPECT_FALSE(r.status);
    EXPECT_FALSE(r.preview_cut);
    EXPECT_TRUE(std::holds_alternative<GraphQLRequestState::Succeeded>(r.request_state.value));
    // The badge is worded from the state and the size of the log. Unsubscribing changes the
    // wording and keeps the events, so the count stays readable after the end.
    s.state.value = GraphQLSubscriptionState::Connected{};
    EXPECT_EQ(graphql_subscription_badge_text(s), "Subscription: 1000 events");
    apply_unsubscribe(s);
    EXPECT_EQ(graphql_subscription_badge_text(s), "Subscription ended: 1000 events");
    // A query on its way keeps the pane: its answer comes next.
    GraphQLResponseView sending;
    // The view is put into Sending first. An event arriving then may not mark the pane as the
    // subscription's or turn its state into Succeeded, or the pending answer would seem to have
    // come.
    apply_query_started(sending, std::chrono::steady_clock::now());
    apply_subscription_event(s, sending, GraphQLResponse{nlohmann::json(1), {}}, now);
    EXPECT_TRUE(std::holds_alternative<GraphQLRequestState::Sending>(sending.request_state.value));
    EXPECT_FALSE(sending.from_subscription);

    // Summaries: the JSON text up to 100 characters, then "...".
    const std::string pretty_prefix = "{\n  \"data\": \"";
    const std::string pretty_suffix = "\",\n  \"errors\": []\n}";
    // The prefix has 13 characters and the suffix 19, which leaves 68 for the data. With 68 the
    // summary is exactly 100 long and uncut.
    const std::size_t room = 100 - pretty_prefix.size() - pretty_suffix.size();
    GraphQLResponse exact{nlohmann::json(std::string(room, 'x')), {}};
    apply_subscription_event(s, r, exact, now);
    EXPECT_EQ(s.events.back().summary.size(), 100u);
    EXPECT_FALSE(s.events.back().summary.ends_with("..."));
    // With 69 the text has 101 characters. The first 100 lose just the closing brace, and "..."
    // makes 103, which is why the end reads "[]", a line break and the dots.
    GraphQLResponse longer{nlohmann::json(std::string(room + 1, 'x')), {}};
    apply_subscription_event(s, r, longer, now);
    EXPECT_EQ(s.events.back().summary.size(), 103u);
    EXPECT_TRUE(s.events.back().summary.ends_with("[]\n..."));

    // An error text changes nothing.
    apply_subscription_event(s, r, std::string("broken"), now);
    EXPECT_EQ(s.events.size(), 1000u);

    // The count saturates. 5 plus the maximum less 3 would pass the 64-bit range and wrap round to
    // 1, so a long loss would look like a single dropped event.
    s.dropped_events = 5;
    apply_subscription_dropped(s, std::numeric_limits<std::uint64_t>::max() - 3);
    EXPECT_EQ(s.dropped_events, std::numeric_limits<std::uint64_t>::max());
    // A new subscription starts with an empty log and a drop count of zero, so neither is carried
    // over from the previous one.
    apply_subscribe(s);
    EXPECT_TRUE(s.events.empty());
    EXPECT_EQ(s.dropped_events, 0u);
    // The id is given by hand here, so that the error below has something to clear. It is built
    // from the milliseconds like the event ids, with its own prefix.
    s.subscription_id = graphql_subscription_id(now);
    EXPECT_EQ(s.subscription_id, "sub_1700000000123");
    // The text is stored as passed, already complete with its "WebSocket error: " part, and the id
    // is dropped together with the connection it named.
    apply_subscription_error(s, "WebSocket error: Connection closed");
    EXPECT_FALSE(s.subscription_id);
    EXPECT_EQ(std::get<GraphQLSubscriptionState::Failed>(s.state.value).text, "WebSocket error: Connection closed");
    // A clock before the epoch is held at zero, so no minus sign or huge unsigned number gets into
    // an id.
    EXPECT_EQ(graphql_event_id(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5))), "evt_0");
}

// Schema shared by the suggestion and insertion tests. "user" is a field of both roots, to show
// that duplicates merge, and the types are not in sorted order, to show that the suggestions sort.
// The kinds of User and Role decide whether a field of that type needs a selection of its own.
SchemaModel suggestion_schema() {
    SchemaModel m;
    SchemaType query{"Query"};
    query.fields = {SchemaField{"users"}, SchemaField{"user"}};
    SchemaType mutation{"Mutation"};
    mutation.fields = {SchemaField{"user"}, SchemaField{"addUser"}};
    SchemaType user{"User"};
    user.kind = SchemaTypeKind::Object;
    user.fields = {SchemaField{"name"}, SchemaField{"id"}};
    SchemaType role{"Role"};
    role.kind = SchemaTypeKind::Enum;
    m.types = {mutation, query, role, user, SchemaType{"UserInput"}};
    m.query_type = "Query";
    m.mutation_type = "Mutation";
    return m;
}

TEST(GraphQLTab, Suggestions) {
    const SchemaModel m = suggestion_schema();
    // Matching respects case: "us" finds the two fields and not the type User, while "U" in the
    // next check finds the types and not the fields.
    EXPECT_EQ(query_suggestions("query { us", m), (std::vector<std::string>{"user", "users"}));
    EXPECT_EQ(query_suggestions("{ U", m), (std::vector<std::string>{"User", "UserInput"}));
    auto all = query_suggestions("{ ", m);
    // An empty prefix offers everything: five types and six field entries make 11, and "user",
    // listed under both roots, counts once.
    EXPECT_EQ(all.size(), 10u);  // each name once
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // The prefix is the word at the very end of the text, so the text is taken to end at the
    // cursor. Brackets and colons end a word as blanks do.
    EXPECT_EQ(query_completion_prefix("user(id:x"), "x");
    EXPECT_EQ(query_completion_prefix("abc"), "abc");
    // The no-break space counts as a blank although it takes two bytes in UTF-8. Split bytewise,
    // part of it could end up in the prefix.
    EXPECT_EQ(query_completion_prefix("abc\u00A0"), "");

    // Accepting a suggestion replaces the prefix and leaves everything before it unchanged,
    // including a no-break space in the last of these checks.
    EXPECT_EQ(apply_query_suggestion("query { us", "users"), "query { users");
    EXPECT_EQ(apply_query_suggestion("us", "users"), "users");
    EXPECT_EQ(apply_query_suggestion("{ a\u00A0u", "user"), "{ a\u00A0user");

    SchemaModel many;
    // Makes T100 down to T71, 30 matches for a list limited to 20. Sorting compares text, not
    // numbers, so "T100" comes before "T71" and leads the list.
    for (int i = 0; i < 30; ++i) many.types.push_back(SchemaType{"T" + std::to_string(100 - i)});
    EXPECT_EQ(query_suggestions("{ T", many).size(), 20u);
    EXPECT_EQ(query_suggestions("{ T", many).front(), "T100");
}

TEST(GraphQLTab, InsertingAField) {
    const SchemaModel m = suggestion_schema();
    // The list and non-null marks are stripped to reach User, an object type. GraphQL demands a
    // selection on such a field, so a minimal one is added; without a schema the kind is unknown
    // and the bare name is given.
    SchemaField countries{"countries", {}, "[User!]!"};
    // Only id and org must be given by the caller. "first" may be null and "after" has a default,
    // so both are left out of the snippet. Role is an enum and takes no selection.
    SchemaField user{"user",
                     {SchemaInputValue{"id", "ID!"}, SchemaInputValue{"first", "Int"},
                      SchemaInputValue{"after", "String!", std::nullopt, "\"x\""}, SchemaInputValue{"org", "ID!"}},
                     "Role"};
    EXPECT_EQ(field_insert_snippet(&m, countries), "countries { __typename }");
    EXPECT_EQ(field_insert_snippet(nullptr, countries), "countries");
    EXPECT_EQ(field_insert_snippet(&m, user), "user(id: $id, org: $org)");

    // A text of blanks only is replaced as a whole by a new query around the snippet, and the
    // cursor position given here plays no part.
    auto blank = field_insertion("  \n ", 1, 0, "countries { __typename }");
    EXPECT_EQ(blank.replace_text, "{\n  countries { __typename }\n}");

    // Pasted at the cursor, before the brace, the field would stand outside the selection. The
    // position is therefore moved to column 1, just behind the brace.
    auto at_brace = field_insertion("{\n}", 0, 0, "countries { __typename }");
    EXPECT_FALSE(at_brace.replace_text);
    EXPECT_EQ(at_brace.line, 0u);
    EXPECT_EQ(at_brace.column, 1u);
    EXPECT_EQ(at_brace.paste_text, "\n  countries { __typename }\n");
    // Pasting there gives the expected query.
    std::string q = "{\n}";
    q.insert(1, at_brace.paste_text);
    EXPECT_EQ(q, "{\n  countries { __typename }\n\n}");

    // Columns count characters, not bytes: blank, no-break space and brace make 3, where a count
    // of bytes would give 4.
    EXPECT_EQ(field_insertion(" \u00A0{ a }", 0, 0, "x").column, 3u);
    // A cursor elsewhere in the text is kept as it is, and so is one in front of a query that
    // opens with a keyword instead of a brace.
    auto elsewhere = field_insertion("query {\n  a\n}", 1, 3, "x");
    EXPECT_EQ(elsewhere.line, 1u);
    EXPECT_EQ(elsewhere.column, 3u);
    EXPECT_EQ(field_insertion("query { a }", 0, 0, "x").column, 0u);
}

TEST(GraphQLTab, TimeoutInputAndAuthKinds) {
    struct Case { const char* text; std::optional<std::uint64_t> seconds; };
    // One leading plus is accepted, and zero is a value of its own, distinct from no value.
    // Blanks, units, a minus or a second plus reject the whole text. The largest 64-bit number is
    // still read, and one more is rejected instead of wrapping.
    const Case cases[] = {{"+30", 30}, {"0", 0}, {"18446744073709551615", 18446744073709551615ull},
                          {"", std::nullopt}, {" 5", std::nullopt}, {"5s", std::nullopt}, {"-1", std::nullopt},
                          {"+", std::nullopt}, {"++1", std::nullopt}, {"18446744073709551616", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_timeout_seconds(c.text), c.seconds) << c.text;

    EXPECT_EQ(empty_auth_of_kind(3), Auth(Auth::ApiKey{}));
    EXPECT_EQ(std::get<Auth::ApiKey>(empty_auth_of_kind(3).value).location, models::ApiKeyLocation::Header);
    EXPECT_EQ(empty_auth_of_kind(5).kind(), Auth::Kind::OAuth2);
    // The OAuth2 config is held through a pointer, so an empty auth of this kind must come with a
    // default config; the comparison dereferences it.
    EXPECT_EQ(*std::get<Auth::OAuth2>(empty_auth_of_kind(5).value).config, models::OAuth2Config{});
}

// ---- requests from the tab's texts --------------------------------------------------

GraphQLDraft draft_with(Auth auth) {
    // A draft with placeholders in the endpoint, a header value and a header key, plus one header
    // without a name, which the built request must leave out.
    GraphQLDraft d;
    d.endpoint = "https://{{host}}/graphql";
    d.query = "query Q { hello }";
    d.headers = {{"X-Team", "{{team}}", 0, false}, {"", "dropped", 1, false}, {"{{key}}", "v", 2, true}};
    d.auth = std::move(auth);
    return d;
}

TEST(GraphQLDraftRequests, HttpRequest) {
    auto r = build_graphql_http_request(draft_with(Auth::BearerToken{"tok"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method.kind, models::HttpMethod::Kind::Post);
    EXPECT_EQ(r->url, "https://{{host}}/graphql");  // no environment: as typed
    // The order is part of the check: the user's headers first, then the content type, then the
    // one made from the auth. The cases below rely on it when they look at the last header.
    const models::HeaderList expected = {
        {"X-Team", "{{team}}"}, {"{{key}}", "v"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer tok"}};
    EXPECT_EQ(r->headers, expected);
    EXPECT_EQ(r->body, "{\n  \"query\": \"query Q { hello }\"\n}");
    // The auth stays on the request as well, next to the header already written from it.
    EXPECT_EQ(r->auth, Auth(Auth::BearerToken{"tok"}));

    // An empty "last" means that the auth adds no header, so the content type is still at the end.
    struct Case { Auth auth; std::string url; std::optional<models::HeaderList::value_type> last; };
    // Basic with both parts empty adds nothing, but a password alone is enough for a header. A
    // query key is percent-encoded in name and value, with a blank as %20, while the placeholder
    // in the host stays untouched. Digest adds no header here, as its answer depends on a
    // challenge from the server.
    const std::vector<Case> cases = {
        {Auth::Basic{"", ""}, "https://{{host}}/graphql", std::nullopt},
        {Auth::Basic{"", "pw"}, "https://{{host}}/graphql", std::pair<std::string, std::string>{"Authorization", "Basic OnB3"}},
        {Auth::ApiKey{"api key", "a b/c", models::ApiKeyLocation::Query}, "https://{{host}}/graphql?api%20key=a%20b%2Fc", std::nullopt},
        {Auth::ApiKey{"X-Key", "v", models::ApiKeyLocation::Header}, "https://{{host}}/graphql", std::pair<std::string, std::string>{"X-Key", "v"}},
        {Auth::Digest{"u", "p"}, "https://{{host}}/graphql", std::nullopt},
    };
    for (const auto& c : cases) {
        auto built = build_graphql_http_request(draft_with(c.auth));
        ASSERT_TRUE(built);
        EXPECT_EQ(built->url, c.url);
        if (c.last) {
            EXPECT_EQ(built->headers.back(), *c.last);
        } else {
            EXPECT_EQ(built->headers.back().first, "Content-Type");
        }
    }
    auto with_query = draft_with(Auth::ApiKey{"k", "v", models::ApiKeyLocation::Query});
    // An endpoint that already has a query gets the key joined with "&" instead of a second "?".
    with_query.endpoint = "http://h/g?x=1";
    EXPECT_EQ(build_graphql_http_request(with_query)->url, "http://h/g?x=1&k=v");

    // A content type of the user's, in any case, replaces the JSON one.
    auto typed = draft_with(Auth::None{});
    typed.headers.push_back({"content-TYPE", "application/graphql", 3, false});
    auto typed_request = build_graphql_http_request(typed);
    EXPECT_EQ(typed_request->headers.back(), (std::pair<std::string, std::string>{"content-TYPE", "application/graphql"}));
}

TEST(GraphQLDraftRequests, OperationChecksAndPlaceholders) {
    auto d = draft_with(Auth::Basic{"{{user}}", "pw"});
    // The placeholder sits inside JSON text. It has to be replaced before the variables are
    // parsed, which is why substitution runs ahead of the build.
    d.variables = R"({"id": "{{id}}"})";
    // A name of blanks only counts as none, so no operation name is sent.
    d.operation_name = "  ";
    // The pairs work in order: X-Team goes from {{team}} to {{id}} and then to 42. "key" has a
    // value as well, so the header key that stays unresolved below is left alone on purpose and
    // not for want of a value.
    substitute_graphql_placeholders(d, {{"host", "example.test"}, {"team", "{{id}}"}, {"id", "42"}, {"key", "no"},
                                        {"user", "ada"}});
    EXPECT_EQ(d.endpoint, "https://example.test/graphql");
    EXPECT_EQ(d.headers[0].value, "42");     // resolved by the later pair
    EXPECT_EQ(d.headers[2].key, "{{key}}");  // keys are left alone
    EXPECT_EQ(std::get<Auth::Basic>(d.auth.value).user, "ada");
    auto op = build_graphql_request(d);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->variables, nlohmann::json::parse(R"({"id":"42"})"));
    EXPECT_FALSE(op->operation_name);

    d.query = "{ unclosed";
    EXPECT_EQ(build_graphql_http_request(d).error().to_string(), "Validation error: Unclosed '{' opened at line 1, column 1");
    // Introspection does not look at the query.
    EXPECT_NE(build_graphql_introspection_request(d).body->find("IntrospectionQuery"), std::string::npos);
    // With a valid query the checks get as far as the variables. The rest of the message is the
    // JSON parser's own wording, so only its beginning is compared.
    d.query = "{ a }";
    d.variables = "{";
    EXPECT_TRUE(build_graphql_http_request(d).error().to_string().starts_with("Validation error: Invalid variables JSON: "));
    // Saving keeps the query as typed and leaves bad variables out.
    d.query = "{ unclosed";
    d.operation_name = "Op";
    const GraphQLRequest saved = graphql_request_for_saving(d);
    EXPECT_EQ(saved.query, "{ unclosed");
    EXPECT_FALSE(saved.variables);
    EXPECT_EQ(saved.operation_name, "Op");
}

TEST(GraphQLDraftRequests, SubscriptionOptions) {
    models::HttpRequest r;
    r.url = "https://api.test/graphql?k=v";
    // Host, Connection, Content-Type and the WebSocket protocol header are left out in any case of
    // their names, since the handshake sets its own or has no use for them. The other two keep
    // their order, and the configured user agent follows.
    r.headers = {{"Host", "x"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer t"},
                 {"SEC-WEBSOCKET-PROTOCOL", "x"}, {"Connection", "keep"}, {"X-A", "1"}};
    r.config.user_agent = "Corvane/test";
    r.config.timeout = models::Duration{5, 0};
    r.config.tls.verify_ssl = false;
    r.config.tls.ca_cert_path = "/nonexistent/ca.pem";  // logged and left out
    cookie::CookieJar jar;
    auto shared = cookie::make_shared_jar();
    auto o = graphql_subscription_options(r, shared);
    EXPECT_EQ(o.url, "wss://api.test/graphql?k=v");
    const models::HeaderList expected = {{"Authorization", "Bearer t"}, {"X-A", "1"}, {"User-Agent", "Corvane/test"}};
    EXPECT_EQ(o.headers, expected);
    EXPECT_EQ(o.subprotocol, "graphql-transport-ws");
    // The request's timeout of 5 seconds becomes the connect timeout in milliseconds.
    EXPECT_EQ(o.config.connect_timeout_ms, 5000u);
    EXPECT_EQ(o.config.ping_interval_ms, 30000u);
    EXPECT_TRUE(o.config.tls.skip_verify);
    EXPECT_FALSE(o.config.tls.ca_cert_pem);

    // Zero seconds would leave no time to connect, so the default of 10000 ms is used instead.
    r.config.timeout = models::Duration{0, 0};
    r.config.tls.verify_ssl = true;
    EXPECT_EQ(graphql_subscription_options(r, shared).config.connect_timeout_ms, 10000u);
    EXPECT_FALSE(graphql_subscription_options(r, shared).config.tls.skip_verify);
    // This many seconds can't be expressed in milliseconds without overflow; the default is used
    // here too.
    r.config.timeout = models::Duration{std::numeric_limits<std::uint64_t>::max(), 0};
    EXPECT_EQ(graphql_subscription_options(r, shared).config.connect_timeout_ms, 10000u);

    // Only the scheme changes, and it is matched in lower case: a WebSocket address or an
    // upper-case scheme comes back as it went in.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"http://h/g", "ws://h/g"}, {"ws://h/g", "ws://h/g"}, {"wss://h/g", "wss://h/g"}, {"HTTPS://h/g", "HTTPS://h/g"}}) {
        EXPECT_EQ(graphql_subscription_url(in), out);
    }
}

}  // namespace

namespace {

// An answer whose pretty form would be huge (a 100-deep nest around half a
// million numbers: each on a line of 200 blanks) is bounded: the response
// text within the editor's bound, the pretty data within a text block's
// with the size note; the summary is written from the head only.
TEST(GraphQLTab, HugeAnswersAreBoundedWhereverTheyAreShown) {
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < 500000; ++i) data.push_back(i);
    // Each pass wraps the value in one more array. Calling array() outright matters, since bare
    // braces around a single JSON value can be read as a copy of it.
    for (int i = 0; i < 100; ++i) data = nlohmann::json::array({std::move(data)});
    GraphQLResponse response{std::move(data), {}};

    const GraphQLAnswerTexts texts = graphql_answer_texts(response, true);
    // Its compact form fits the editor's bound: it stands in, whole.
    EXPECT_LE(texts.response_text.size(), view_text::kEditorLimit);
    // The 100 wrappers and the list itself open 101 brackets. The compact form has 3389091 bytes:
    // 2888890 digits, 499999 commas and 202 brackets.
    EXPECT_TRUE(texts.response_text.starts_with(std::string(101, '[') + "0,1,2"));
    EXPECT_EQ(texts.response_text.find("Showing"), std::string::npos);
    ASSERT_TRUE(texts.pretty_data);
    // The extra 100 bytes leave room for the size note that follows the cut text.
    EXPECT_LE(texts.pretty_data->size(), view_text::kShownLimit + 100);
    EXPECT_TRUE(texts.pretty_data->ends_with(" as received"));
    EXPECT_TRUE(texts.summary.starts_with("{\n  \"data\": [\n    [")) << texts.summary;
    EXPECT_TRUE(texts.summary.ends_with("..."));

    // Applied with the texts made elsewhere, the views take them as they are.
    GraphQLResponseView v;
    GraphQLQueryResult r;
    r.status = 200;
    r.response = response;
    apply_query_completed(v, r, &texts);
    EXPECT_EQ(v.response_text, texts.response_text);
    EXPECT_EQ(v.pretty_data, texts.pretty_data);
    // The compact text fits the editor but is longer than the 500000 bytes of a preview, so the
    // cut still applies.
    EXPECT_TRUE(v.preview_cut);
    GraphQLSubscriptionView s;
    apply_subscription_event(s, v, response, std::chrono::system_clock::now(), &texts);
    EXPECT_EQ(s.events.back().summary, texts.summary);
}

}  // namespace
