// The GraphQL tab wired into the window's update, headless, against the
// Node GraphQL peer: queries with variables and placeholders, failures
// before any network work, introspection with the explorer's selection
// and scroll, the subscription road with its generations, the redacted
// history row and the saved collection request. (Its OAuth 2.0 flows are
// tested with those of request tabs.)
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_history.hpp"
#include "services/secret_store.hpp"
#include "support/test_server.hpp"
#include "support/ws_peer.hpp"
#include "ui/handlers/handlers.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace gql = corvane_client::protocols::graphql;
namespace gtab = corvane_client::ui::app;
namespace persistence = corvane_client::persistence;
namespace models = corvane_client::models;
namespace services = corvane_client::services;
using corvane_test::AppTest;
using GM = app::GraphQLMessage;
using namespace std::chrono_literals;

namespace {

// Wraps one of the tab's message variants in the two layers that the window's update takes.
ui::update::Message g(auto m) { return ui::update::Message{ui::update::GraphQL{GM{std::move(m)}}}; }

// The range from 0 to the text's size covers the whole text. The revision is the one the content
// has at this moment, so the action is built anew from the editor it is sent to.
corvane_client::ui::toolkit::EditorAction replace_all(const corvane_client::ui::toolkit::EditorContent& c, std::string text) {
    return corvane_client::ui::toolkit::EditorAction::make_edit(c.revision(), {0, c.text().size(), std::move(text)}, 0);
}

// Starts the Node script with the packages it needs. The result can be null, so callers assert on
// it before they use the peer.
std::unique_ptr<corvane_test::WsPeer> graphql_peer() {
    corvane_test::WsPeerOptions o;
    o.script = "graphql_peer.js";
    o.packages = {"ws", "graphql", "graphql-ws"};
    return corvane_test::WsPeer::start(o);
}

// Only the tag's type matters, its contents are ignored: holds(state, Failed{}) matches a failure
// with any text. Tests that care about the text read it from the variant themselves.
template <class S>
bool holds(const S& state, auto tag) {
    return std::holds_alternative<decltype(tag)>(state.value);
}

}  // namespace

// Edits of the query and the variables go through messages, so the handlers run as they do for
// typing, while the environment is put straight into the state. The request helper waits but does
// not judge the outcome.
class GraphQLHandlersTest : public AppTest {
protected:
    void set_query(std::string q) { send(g(GM::QueryEdited{replace_all(state().graphql_tab.query_editor, std::move(q))})); }
    void set_variables(std::string v) {
        send(g(GM::VariablesEdited{replace_all(state().graphql_tab.variables_editor, std::move(v))}));
    }
    // Returns as soon as the state is anything but Sending, so a failure ends the wait as well as
    // a success, and so does a request that was refused before it went out. Callers have to check
    // which of these it was.
    bool wait_request_done() {
        return settle([&] { return !holds(state().graphql_tab.response.request_state, gtab::GraphQLRequestState::Sending{}); });
    }
    // Replaces the whole selected environment, so variables of an earlier call are gone. The
    // entries of secrets are keys of vars and mark those variables as secret.
    void use_environment(std::vector<std::pair<std::string, std::string>> vars, std::vector<std::string> secrets) {
        persistence::Environment env;
        env.id = 1;
        env.name = "test";
        env.variables = std::move(vars);
        env.secret_keys = std::move(secrets);
        state().selected_environment = env;
    }
};

TEST_F(GraphQLHandlersTest, QueryWithVariablesPlaceholdersAndAuthReachesThePeer) {
    auto peer = graphql_peer();
    ASSERT_TRUE(peer);
    auto& s = boot();
    // The peer's address is reachable only through the {{base}} placeholder, so the arrival of the
    // request already shows that the endpoint was resolved.
    use_environment({{"base", peer->http_url("")}, {"token", "tok-123"}}, {"token"});
    send(g(GM::EndpointChanged{"{{base}}/graphql"}));
    set_query("query Q($id: ID!) { user(id: $id) { name role } }");
    set_variables(R"({"id": "1"})");
    // Type 1 is the Bearer token, as the "Bearer tok-123" header checked below shows.
    send(g(GM::AuthTypeSelected{1}));
    send(ui::update::Message{ui::update::GraphQL{app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::Token{"{{token}}"}})}});
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::KeyChanged{0, "X-Trace"}}));
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::ValueChanged{0, "t1"}}));

    send(g(GM::Execute{}));
    ASSERT_TRUE(wait_request_done());
    // A reference into the tab, so the later requests of this test are read through it too.
    const auto& rv = s.graphql_tab.response;
    // The streamed text is evaluated only when the assertion fails, which matters because std::get
    // throws if the state does not hold Failed.
    ASSERT_TRUE(holds(rv.request_state, gtab::GraphQLRequestState::Succeeded{}))
        << std::get<gtab::GraphQLRequestState::Failed>(rv.request_state.value).text;
    EXPECT_EQ(rv.status, 200);
    EXPECT_NE(s.graphql_tab.response_editor.text().find("\"Ada\""), std::string::npos);
    ASSERT_TRUE(rv.pretty_data);
    // The answer's own content type, as the peer sent it.
    EXPECT_EQ(rv.response_content_type, "application/graphql-response+json; charset=utf-8");

    // What the peer saw proves the resolution: {{token}} arrives as tok-123 in the authorization
    // header, and the variables arrive as a JSON object rather than as the text that was typed.
    auto seen = peer->wait_event("http");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["headers"]["authorization"], "Bearer tok-123");
    EXPECT_EQ((*seen)["headers"]["x-trace"], "t1");
    EXPECT_EQ((*seen)["headers"]["content-type"], "application/json");
    const auto body = nlohmann::json::parse((*seen)["body"].get<std::string>());
    EXPECT_EQ(body["variables"]["id"], "1");
    // What the user typed is not changed by the resolution.
    EXPECT_EQ(s.graphql_tab.endpoint, "{{base}}/graphql");

    // A GraphQL error answer with status 200 is a failed request.
    set_query("{ fail }");
    // The query takes no variables, so those of the first request are emptied.
    set_variables("");
    send(g(GM::Execute{}));
    ASSERT_TRUE(wait_request_done());
    ASSERT_TRUE(holds(rv.request_state, gtab::GraphQLRequestState::Failed{}));
    EXPECT_EQ(std::get<gtab::GraphQLRequestState::Failed>(rv.request_state.value).text, "GraphQL returned 1 error(s)");
    // The answer is kept although the request counts as failed, so the details of its errors can
    // still be shown.
    ASSERT_TRUE(rv.last_response);
    EXPECT_EQ(rv.last_response->errors.at(0).message, "this field always fails");

    // A secret variable whose entry the store lost holds its row's mark: a
    // send that uses it, directly or through another variable, is refused on
    // the tab and nothing goes out; one that does not use it is sent.
    use_environment({{"base", peer->http_url("")}, {"wrap", "w{{token}}"}, {"token", "__redacted__"}}, {"token"});
    const std::string refusal =
        "The credential for variable token of 'GraphQL' is missing from the credential store: enter it again or "
        "import the collection again";
    const auto token_auth = [](std::string t) {
        return ui::update::Message{ui::update::GraphQL{app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::Token{t}})}};
    };
    set_query("query Q($id: ID!) { user(id: $id) { name role } }");
    // The first pair uses the lost token directly in the auth field. The second has a plain auth
    // value and reaches the token through the tab's variables: {{wrap}} gives w{{token}}, which
    // leads to the row that holds the mark. Both have to end in the same refusal.
    for (const auto& [auth, variables] : std::vector<std::pair<std::string, std::string>>{
             {"x{{token}}", R"({"id": "1"})"}, {"plain", R"({"id": "{{wrap}}"})"}}) {
        SCOPED_TRACE(auth + " " + variables);
        send(token_auth(auth));
        set_variables(variables);
        send(g(GM::Execute{}));
        // Read right after the send, with no wait for a completion, since the refusal comes before
        // any network work.
        const auto* failed = std::get_if<gtab::GraphQLRequestState::Failed>(&rv.request_state.value);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->text, refusal);
    }
    // The schema's query does not take the tab's variables.
    send(g(GM::Introspect{}));
    EXPECT_TRUE(s.graphql_tab.schema.fetching_schema);
    ASSERT_TRUE(settle([&] { return !s.graphql_tab.schema.fetching_schema; }));

    // Neither field leads to the token any more, although the environment still holds its mark.
    // The request may therefore go out.
    send(token_auth("plain"));
    set_variables(R"({"id": "1"})");
    send(g(GM::Execute{}));
    ASSERT_TRUE(wait_request_done());
    // The peer has already logged other requests, and the introspection above carried the same
    // "Bearer plain" header. Leaving out bodies with "__schema" picks the query that was sent
    // last.
    seen = peer->wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "http" && j["headers"].value("authorization", "") == "Bearer plain" &&
               j.value("body", "").find("__schema") == std::string::npos;
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(nlohmann::json::parse((*seen)["body"].get<std::string>())["variables"]["id"], "1");
}

TEST_F(GraphQLHandlersTest, FailuresBeforeTheNetworkAndEndsWithoutAServer) {
    auto& s = boot();
    const auto& rv = s.graphql_tab.response;
    struct Case {
        std::string query, variables, error_start;
        models::Duration timeout{30, 0};
    };
    // The endpoint points at a closed port: only cases that fail before the
    // network are answered at once.
    send(g(GM::EndpointChanged{"http://127.0.0.1:" + std::to_string(corvane_test::free_local_port()) + "/graphql"}));
    // The first query lacks its closing brace and fails the query check. The second is valid, so
    // its failure comes from the variables text "{nope". Only the start of each message is
    // compared, because a parser's own wording follows it.
    for (const Case& c : {Case{"{ a ", "", "Validation error: "}, Case{"{ a }", "{nope", "Validation error: Invalid variables JSON: "}}) {
        set_query(c.query);
        set_variables(c.variables);
        // Calls update directly instead of send, so that the returned task can be looked at. An
        // empty task means that no work was started, and the state must already hold the failure
        // when update returns.
        auto task = ui::update::update(s, g(GM::Execute{}));
        EXPECT_TRUE(task.is_none()) << c.query;
        ASSERT_TRUE(holds(rv.request_state, gtab::GraphQLRequestState::Failed{})) << c.query;
        EXPECT_TRUE(std::get<gtab::GraphQLRequestState::Failed>(rv.request_state.value).text.starts_with(c.error_start))
            << std::get<gtab::GraphQLRequestState::Failed>(rv.request_state.value).text;
    }
    // A client that cannot be built (a CA file that is not there).
    set_query("{ a }");
    set_variables("");
    // The query is valid here, so the failure comes from building the client. Execute and
    // Introspect both have to end without a task.
    s.graphql_tab.config.tls.ca_cert_path = "/nonexistent/ca.pem";
    EXPECT_TRUE(ui::update::update(s, g(GM::Execute{})).is_none());
    EXPECT_TRUE(holds(rv.request_state, gtab::GraphQLRequestState::Failed{}));
    EXPECT_TRUE(ui::update::update(s, g(GM::Introspect{})).is_none());
    // An introspection reports its failure in the schema part of the tab, not in the request
    // state. The fetching flag must be down as well, because an introspection under way keeps
    // another from starting.
    EXPECT_TRUE(s.graphql_tab.schema.schema_error.has_value());
    EXPECT_FALSE(s.graphql_tab.schema.fetching_schema);
    // With the path still set, the next Execute would fail before it connects, and the refused
    // connection would not be tested.
    s.graphql_tab.config.tls.ca_cert_path.reset();

    // A refused connection comes back as the completion.
    send(g(GM::Execute{}));
    ASSERT_TRUE(wait_request_done());
    EXPECT_TRUE(holds(rv.request_state, gtab::GraphQLRequestState::Failed{}));

    // The handler's own variants never reach the view; the OAuth 2.0 ones
    // change nothing while the auth is not OAuth 2.0.
    const auto before = s.graphql_tab.auth;
    send(g(GM::StartOAuth2Authorization{}));
    send(g(GM::SetDeviceAutoPolling{true}));
    // Leaves time for an effect of either message to show before the auth is compared with its
    // earlier value.
    settle_for(50ms);
    EXPECT_EQ(s.graphql_tab.auth, before);
    // Saving closes the menu even when the save then fails.
    s.graphql_tab.save_menu_open = true;
    // A default-constructed database in place of the open one makes the save fail.
    s.db = persistence::Database{};
    send(g(GM::SaveToHistory{}));
    EXPECT_FALSE(s.graphql_tab.save_menu_open);
    EXPECT_TRUE(s.graphql_tab.save_status.value_or("").starts_with("Failed to save: "));
}

TEST_F(GraphQLHandlersTest, IntrospectionSelectsTheQueryRootAndTypeSelectionScrolls) {
    auto peer = graphql_peer();
    ASSERT_TRUE(peer);
    auto& s = boot();
    send(g(GM::EndpointChanged{peer->http_url("/graphql")}));
    set_query("{ not closed");  // no check for the introspection
    send(g(GM::Introspect{}));
    // The tab moves to the schema section when the fetch starts, before an answer is there.
    EXPECT_EQ(s.graphql_tab.section, app::kGraphQLSchemaSection);
    EXPECT_TRUE(s.graphql_tab.schema.fetching_schema);
    // One introspection at a time.
    EXPECT_TRUE(ui::update::update(s, g(GM::Introspect{})).is_none());
    ASSERT_TRUE(settle([&] { return !s.graphql_tab.schema.fetching_schema; }));
    ASSERT_TRUE(s.graphql_tab.schema.schema) << s.graphql_tab.schema.schema_error.value_or("");
    // No type was chosen by hand, so the selection comes from the fetched schema's query root.
    EXPECT_EQ(s.graphql_tab.schema.selected_type, "Query");

    send(g(GM::SchemaTypeSelected{"User"}));
    EXPECT_EQ(s.graphql_tab.schema.selected_type, "User");
    // The scroll is recorded by the test platform some time after the message, hence the wait. Its
    // target is the top of the detail pane (y = 0), so a newly selected type is shown from its
    // beginning.
    ASSERT_TRUE(settle([&] { return !platform.scrolls().empty(); }));
    EXPECT_EQ(platform.scrolls().back().id, "graphql-schema-detail");
    EXPECT_EQ(platform.scrolls().back().y, 0.0f);

    // Typing with a schema offers completions; applying one replaces the word.
    set_query("{ us");
    // The word at the end of the text is "us", and "user" is the one completion offered for it.
    // Applying it replaces those two letters, which gives "{ user" and not "{ ususer".
    EXPECT_EQ(s.graphql_tab.suggestions, (std::vector<std::string>{"user"}));
    send(g(GM::ApplySuggestion{"user"}));
    EXPECT_EQ(s.graphql_tab.query_editor.text(), "{ user");

    // A failing introspection keeps the schema and the selection.
    send(g(GM::EndpointChanged{peer->http_url("/introspection-errors")}));
    send(g(GM::Introspect{}));
    ASSERT_TRUE(settle([&] { return !s.graphql_tab.schema.fetching_schema; }));
    EXPECT_TRUE(s.graphql_tab.schema.schema);
    EXPECT_EQ(s.graphql_tab.schema.selected_type, "User");
    // The text joins the messages of both errors with a comma, so none of them is lost.
    EXPECT_EQ(s.graphql_tab.schema.schema_error, "Validation error: Introspection errors: first, second");
}

TEST_F(GraphQLHandlersTest, SubscriptionEventsInOrderAndStaleGenerationsDropped) {
    auto peer = graphql_peer();
    ASSERT_TRUE(peer);
    auto& s = boot();
    run_subscriptions();
    const auto& sub = s.graphql_tab.subscription;
    send(g(GM::EndpointChanged{peer->http_url("/graphql")}));
    set_query("subscription { counter(to: 3) }");
    send(g(GM::Subscribe{}));
    // Connecting and the subscription's id are both set by the time send returns, before the first
    // event.
    EXPECT_TRUE(holds(sub.state, gtab::GraphQLSubscriptionState::Connecting{}));
    ASSERT_TRUE(sub.subscription_id && sub.subscription_id->starts_with("sub_"));
    // Kept to show later that a new Subscribe raises the generation, which is what tells the
    // events of one subscription from those of another.
    const auto first_generation = s.graphql_subscription.generation;
    // The server sends three results and completes: Idle with the events.
    ASSERT_TRUE(settle([&] { return sub.events.size() == 3 && holds(sub.state, gtab::GraphQLSubscriptionState::Idle{}); }));
    // Events are kept oldest first: the event at index 0 holds 1, the one at index 2 holds 3. They
    // also outlive the subscription, which is already Idle here.
    for (int i = 0; i < 3; ++i) EXPECT_NE(sub.events[i].summary.find(std::to_string(i + 1)), std::string::npos) << i;
    EXPECT_NE(s.graphql_tab.response_editor.text().find("3"), std::string::npos);

    // A ticking subscription, then a second Subscribe replaces it: the
    // first one's events, should any still arrive, are dropped.
    set_query("subscription { tick(ms: 20) }");
    send(g(GM::Subscribe{}));
    ASSERT_TRUE(settle([&] { return sub.events.size() >= 2; }));
    send(g(GM::Subscribe{}));
    const auto second = s.graphql_subscription.generation;
    EXPECT_GT(second, first_generation);
    // These two messages stand in for late arrivals from the replaced subscription: an event with
    // the value 99 and an error, both one generation behind. If update ignored the generation, 99
    // would show up among the events and the error would turn the live subscription into Failed.
    send(g(GM::SubscriptionEvent{gql::GraphQLResponse{nlohmann::json{{"tick", 99}}, {}}, second - 1}));
    send(g(GM::SubscriptionError{"old", second - 1}));
    for (const auto& e : sub.events) EXPECT_EQ(e.summary.find("99"), std::string::npos);
    EXPECT_FALSE(holds(sub.state, gtab::GraphQLSubscriptionState::Failed{}));
    // The current subscription has to connect and deliver after the stale messages, so dropping
    // them must not disturb it.
    ASSERT_TRUE(settle([&] { return holds(sub.state, gtab::GraphQLSubscriptionState::Connected{}) && sub.events.size() >= 2; }));

    // Unsubscribe: Idle at once, the peer sees the live (last) connection
    // closed.
    int live = 0;
    // Each upgrade the peer logged carries a connection number, and the highest belongs to the
    // newest connection. Waiting for "closed" with that number matters, because the replaced
    // connection can log a close of its own.
    for (const auto& e : peer->events())
        if (e.value("event", "") == "upgrade") live = std::max(live, e.value("conn", 0));
    ASSERT_GT(live, 0);
    send(g(GM::Unsubscribe{}));
    // The state changes without waiting for the peer to confirm the close.
    EXPECT_TRUE(holds(sub.state, gtab::GraphQLSubscriptionState::Idle{}));
    EXPECT_FALSE(sub.subscription_id);
    EXPECT_TRUE(peer->wait_event("closed", live));
    // The subscription ticked every 20 ms, so one still alive would have added about five events
    // during these 100 ms. Those received before are kept.
    const auto count = sub.events.size();
    settle_for(100ms);
    EXPECT_EQ(sub.events.size(), count);

    // A query that fails the check ends Subscribe with the error.
    set_query("subscription { tick(ms: 20) ");
    // The closing brace is missing. The check fails before a connection is made, so Failed can be
    // read without a wait.
    send(g(GM::Subscribe{}));
    ASSERT_TRUE(holds(sub.state, gtab::GraphQLSubscriptionState::Failed{}));
    EXPECT_TRUE(std::get<gtab::GraphQLSubscriptionState::Failed>(sub.state.value).text.starts_with("Validation error: "));
}

TEST_F(GraphQLHandlersTest, HistoryRowIsRedactedAndCollectionSaveKeepsSecretsOut) {
    auto peer = graphql_peer();
    ASSERT_TRUE(peer);
    auto& s = boot();
    // The same text occurs in two ways in the URL below: written out as the api_key parameter, and
    // behind the {{key}} placeholder. The written one must not reach the row, while the
    // placeholder must stay as typed, which shows that the URL is saved unresolved.
    use_environment({{"key", "sekrit-value"}}, {"key"});
    // Saved before any query: no status, duration or response.
    send(g(GM::EndpointChanged{"https://user:pw@api.example.test/graphql?api_key=sekrit-value&x={{key}}"}));
    // No environment variable marks this password as secret, so it has to be recognised within the
    // variables JSON itself.
    set_variables(R"({"password": "hunter2", "id": 1})");
    send(g(GM::SaveToHistory{}));
    EXPECT_EQ(s.graphql_tab.save_status, "Saved to history");
    auto rows = persistence::list_history_entries(s.db, "", "", 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const auto& e = (*rows)[0];
    EXPECT_EQ(e.method, "GRAPHQL");
    EXPECT_EQ(e.url.find("sekrit-value"), std::string::npos) << e.url;
    EXPECT_EQ(e.url.find("pw@"), std::string::npos) << e.url;
    EXPECT_NE(e.url.find("{{key}}"), std::string::npos) << e.url;
    EXPECT_FALSE(e.status);
    EXPECT_FALSE(e.response_data);
    ASSERT_TRUE(e.request_data);
    EXPECT_EQ(e.request_data->find("hunter2"), std::string::npos) << *e.request_data;
    // The save also updates the history panel, and its first row shows the same redacted URL as
    // the database.
    ASSERT_FALSE(s.history_panel.rows.empty());
    EXPECT_EQ(s.history_panel.rows.front().url, e.url);

    // Into a collection: none exists, so "My Collection" is made.
    send(g(GM::EndpointChanged{std::string(60, 'e')}));
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::KeyChanged{0, "Authorization"}}));
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::ValueChanged{0, "Bearer abc"}}));
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::AddRow{}}));
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::KeyChanged{1, "X-Plain"}}));
    send(g(GM::HeadersEdited{models::KeyValueEditorMessage::ValueChanged{1, "v"}}));
    send(g(GM::AuthTypeSelected{1}));
    send(ui::update::Message{ui::update::GraphQL{app::graphql_auth_edited(app::AuthEdit{app::AuthEdit::Token{"bearer-secret"}})}});
    s.graphql_tab.save_menu_open = true;
    // The database and the credential store are read right after this, so the save has to run to
    // its end first.
    EXPECT_TRUE(send_to_end(g(GM::SaveToCollection{std::nullopt, 0})));
    EXPECT_FALSE(s.graphql_tab.save_menu_open);
    EXPECT_EQ(s.graphql_tab.save_status, "Saved to collection");
    auto collections = persistence::list_collections(s.db);
    ASSERT_TRUE(collections);
    ASSERT_EQ(collections->size(), 1u);
    EXPECT_EQ((*collections)[0].name, "My Collection");
    auto requests = persistence::list_collection_requests(s.db, (*collections)[0].id);
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    const auto& r = (*requests)[0];
    EXPECT_EQ(r.name, "GraphQL Request - " + std::string(50, 'e'));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body_type, models::BodyType::Graphql);
    // The Authorization header is left out as a whole, not saved with a masked value, while an
    // ordinary header is kept.
    EXPECT_EQ(r.headers, (models::NamedValues{{"X-Plain", "v"}}));
    ASSERT_TRUE(r.auth_data);
    EXPECT_EQ(r.auth_data->find("bearer-secret"), std::string::npos);
    // The token goes to the credential store instead, under the account "req_" plus the row's id
    // and the field "token". The row must therefore have its id before the secret can be filed.
    auto stored = services::get_secret(*store_, services::SecretCategory::Auth, "req_" + std::to_string(r.id), "token");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value_or(""), "bearer-secret");
}

// A saved GraphQL request whose Basic password or Bearer token the store
// lost is not sent from the tab it is opened into, until it is typed again.
TEST_F(GraphQLHandlersTest, ACredentialTheStoreLostStopsTheSavedRequestUntilTyped) {
    using CM = app::CollectionMessage;
    const auto col = [](CM m) { return ui::update::Message{ui::update::Collection{std::move(m)}}; };
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, R"({"data":{"ok":true}})", "application/json");
    });
    auto& s = boot();
    send(col(CM{CM::NewCollectionNameChanged{"GraphQL"}}));
    ASSERT_TRUE(send_to_end(col(CM{CM::CreateCollection{}})));
    ASSERT_TRUE(send_to_end(col(CM{CM::ToggleCollection{0}})));
    const auto collection = s.collections_view.collections.at(0).id;
    struct Case {
        std::string what;
        models::Auth::Value saved;
        std::string secret;
        std::string label;
        models::Auth::Value typed;
    };
    const std::vector<Case> cases = {
        {"a Basic password", models::Auth::Basic{"alice", "basic-SECRET-7"}, "basic-SECRET-7", "Basic auth password",
         models::Auth::Basic{"alice", "typed-7"}},
        {"a Bearer token", models::Auth::BearerToken{"bearer-SECRET-8"}, "bearer-SECRET-8", "Bearer token",
         models::Auth::BearerToken{"typed-8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The secrets are 14 and 15 characters long, so the cases use /graphql/14 and /graphql/15.
        // The saved requests thus get different endpoints.
        send(g(GM::EndpointChanged{server.url("/graphql/" + std::to_string(c.secret.size()))}));
        set_query("{ ok }");
        s.graphql_tab.auth.value = c.saved;
        ASSERT_TRUE(send_to_end(g(GM::SaveToCollection{std::nullopt, collection})));
        auto rows = persistence::list_collection_requests(s.db, collection);
        ASSERT_TRUE(rows);
        // The second case saves into the same collection, so the request of the current case is
        // the last row.
        const auto row = rows->back();
        bool removed = false;
        // The entry is found by its secret and not by an account name, so the test does not depend
        // on how accounts are named. The flag proves that there was an entry to lose.
        for (const auto& [account, secret] : store_->entries())
            if (secret == c.secret) removed = store_->remove(account.first, account.second).value_or(false);
        ASSERT_TRUE(removed);

        // Empties the tab's auth, so that what Execute uses afterwards comes from the opened
        // request and not from the value set above.
        s.graphql_tab.auth.value = models::Auth::None{};
        send(col(CM{CM::OpenRequest{row.id}}));
        ASSERT_TRUE(settle([&] { return s.graphql_tab.saved_request_name == row.name; }));
        // Both later checks build on this count: the refused send must leave it as it is, and the
        // send with a typed credential must add exactly one.
        const std::size_t before = server.request_count();
        send(g(GM::Execute{}));
        ASSERT_TRUE(wait_request_done());
        const auto* failed = std::get_if<gtab::GraphQLRequestState::Failed>(&s.graphql_tab.response.request_state.value);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->text, "The credential for " + c.label + " of '" + row.name +
                                    "' is missing from the credential store: enter it again or import the "
                                    "collection again");
        EXPECT_EQ(server.request_count(), before) << "nothing went out";

        // A credential typed into the tab is enough to send again; the request need not be saved
        // first.
        s.graphql_tab.auth.value = c.typed;
        send(g(GM::Execute{}));
        ASSERT_TRUE(wait_request_done());
        EXPECT_TRUE(holds(s.graphql_tab.response.request_state, gtab::GraphQLRequestState::Succeeded{}));
        EXPECT_EQ(server.request_count(), before + 1);
        // The next case then starts with a tab that no longer carries this request's name.
        s.graphql_tab.saved_request_name.clear();
    }
}

// The event stream turns each answer into the tab's message with its texts
// already made (it runs off the main thread); `update` only takes them.
TEST(GraphQLEventStream, AnswersArriveWithTheirTextsMade) {
    using E = gql::GraphQLSubscriptionEvent;
    // The 7 is the subscription's generation. It has to come out in the message unchanged, because
    // update compares it to drop events of a subscription that was replaced.
    GM m = ui::handlers::graphql_subscription_message(E{E::Data{gql::GraphQLResponse{nlohmann::json{{"n", 1}}, {}}}}, 7);
    const auto& event = std::get<GM::SubscriptionEvent>(m.value);
    EXPECT_EQ(event.generation, 7u);
    ASSERT_TRUE(event.texts);
    // For an answer without errors the response text and the pretty data are the same, namely the
    // data alone. The summary formats the whole answer and so includes the empty error list.
    EXPECT_EQ(event.texts->response_text, "{\n  \"n\": 1\n}");
    EXPECT_EQ(event.texts->pretty_data, "{\n  \"n\": 1\n}");
    EXPECT_EQ(event.texts->summary, "{\n  \"data\": {\n    \"n\": 1\n  },\n  \"errors\": []\n}");
    // A failure text has nothing to format.
    GM failed = ui::handlers::graphql_subscription_message(E{E::Data{std::string("bad frame")}}, 7);
    // A Data event can carry a failure text instead of an answer. It still becomes a
    // SubscriptionEvent, but its texts are empty, so code that takes them has to check first.
    EXPECT_FALSE(std::get<GM::SubscriptionEvent>(failed.value).texts);
}
