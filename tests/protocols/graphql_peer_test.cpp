// GraphQL over HTTP and subscriptions over graphql-transport-ws against
// the Node GraphQL peer (graphql-js, graphql-ws, ws) on 127.0.0.1, over
// plain TCP and over TLS with the test certificates.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "protocols/graphql_draft.hpp"
#include "protocols/graphql_explorer.hpp"
#include "protocols/graphql_http.hpp"
#include "protocols/graphql_subscription.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"
#include "support/ws_peer.hpp"

namespace {

using namespace corvane_client;
using namespace corvane_client::protocols::graphql;
using std::chrono::milliseconds;

// Runs each test twice, with the parameter false for plain TCP and true for TLS. SetUp starts a
// peer for every test, so the event list and connection numbers that the checks rely on belong to
// that test alone.
class GraphQLPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        corvane_test::WsPeerOptions po;
        po.script = "graphql_peer.js";
        po.packages = {"ws", "graphql", "graphql-ws"};
        // The certificate and key are given for the TLS run alone; without them the peer serves
        // plain TCP.
        if (tls()) {
            const auto& certs = corvane_test::TestCertificates::get();
            po.cert_path = certs.server_cert;
            po.key_path = certs.server_key;
        }
        peer_ = corvane_test::WsPeer::start(po);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use peer_
        // without checking it again.
        ASSERT_TRUE(peer_);
        ca_path_ = corvane_test::TestCertificates::get().ca_cert;
    }

    bool tls() const { return GetParam(); }

    // Adds the test CA under TLS, without which the client would refuse the peer's certificate.
    // Variables, operation name and headers stay at their defaults for the test to fill in.
    GraphQLDraft draft(std::string_view path, std::string query) const {
        GraphQLDraft d;
        d.endpoint = peer_->http_url(path);
        d.query = std::move(query);
        if (tls()) d.config.tls.ca_cert_path = ca_path_;
        return d;
    }

    // Builds a client from the request's own config and blocks until the coroutine is done. The
    // introspection flag decides which alternative the outcome holds, so callers must std::get the
    // matching one; the wrong one throws.
    GraphQLRunOutcome run(models::HttpRequest request, bool introspection) {
        auto client = http_client::build_http_client(request.config);
        EXPECT_TRUE(client);
        // Read before the call because the request is moved there and function arguments have no
        // fixed order of evaluation; reading the flag inside the call could look at a moved-from
        // request.
        const bool cookie_store = request.config.cookie_store;
        return corvane_test::run_sync(run_graphql_request(std::move(request), *client, cookie::make_shared_jar(),
                                                          models::kDefaultMaxBodySize, introspection, cookie_store));
    }

    // For requests that are expected to give a GraphQL answer, including one with errors in it.
    // EXPECT is used because ASSERT can't be used in a function that returns a value; a failed run
    // yields a default result, and the test goes on to its own checks.
    GraphQLQueryResult query(const GraphQLDraft& d) {
        auto request = build_graphql_http_request(d);
        EXPECT_TRUE(request) << request.error().to_string();
        auto outcome = std::get<GraphQLQueryOutcome>(run(std::move(*request), false));
        EXPECT_TRUE(outcome.result) << outcome.result.error().to_string();
        return outcome.result ? *outcome.result : GraphQLQueryResult{};
    }

    std::unique_ptr<corvane_test::WsPeer> peer_;
    std::string ca_path_;
};

TEST_P(GraphQLPeer, QueriesMutationsVariablesAndErrors) {
    // $n is declared but gets no value, so the peer falls back to its own "world".
    auto hello = query(draft("/graphql", "query Hi($n: String) { hello(name: $n) }"));
    EXPECT_EQ(hello.status, 200);
    EXPECT_TRUE(hello.response.errors.empty());
    EXPECT_EQ(hello.response.data, nlohmann::json::parse(R"({"hello":"Hello, world!"})"));

    // The document holds two operations, so a server can't choose one without operationName.
    // Picking Other would run the failing field instead of the greeting.
    auto d = draft("/graphql", "query Hi($n: String) { hello(name: $n) } query Other { fail }");
    d.variables = R"({"n": "Ada"})";
    d.operation_name = "Hi";
    d.headers = {{"X-Team", "core", 0, false}};
    EXPECT_EQ(query(d).response.data, nlohmann::json::parse(R"({"hello":"Hello, Ada!"})"));
    // The earlier request carried no X-Team header, so this match can't pick it up. Node gives
    // header names in lower case, hence "x-team".
    auto seen = peer_->wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "http" && j["headers"].value("x-team", "") == "core";
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["headers"]["content-type"], "application/json");
    EXPECT_EQ(nlohmann::json::parse((*seen)["body"].get<std::string>())["operationName"], "Hi");

    auto created = query(draft("/graphql", R"(mutation { createUser(input: {name: "Grace"}) { name role } })"));
    EXPECT_EQ(created.response.data, nlohmann::json::parse(R"({"createUser":{"name":"Grace","role":"USER"}})"));

    auto failed = query(draft("/graphql", "{ fail hello }"));
    ASSERT_EQ(failed.response.errors.size(), 1u);
    EXPECT_EQ(failed.response.errors[0].message, "this field always fails");
    EXPECT_EQ(failed.response.errors[0].path, (std::vector<GraphQLPathSegment>{{std::string("fail")}}));
    EXPECT_EQ(failed.response.errors[0].locations, (std::vector<GraphQLLocation>{{1, 3}}));
    EXPECT_EQ(format_graphql_response(failed.response),
              "{\n  \"fail\": null,\n  \"hello\": \"Hello, world!\"\n}\n\nError 1: this field always fails at line 1 col 3 (path: fail)");

    // The query fails validation and is never executed, so the response has no data at all, unlike
    // the partial result above.
    auto invalid = query(draft("/graphql", "{ nope }"));
    EXPECT_FALSE(invalid.response.data);
    EXPECT_EQ(invalid.response.errors.at(0).message, "Cannot query field \"nope\" on type \"Query\".");

    // An HTTP error status is no failure of the run: query() expects a result, and the status and
    // the server's GraphQL error are both read from it.
    auto server_error = query(draft("/status500", "{ a }"));
    EXPECT_EQ(server_error.status, 500);
    EXPECT_EQ(server_error.response.errors.at(0).message, "boom");
    auto html = query(draft("/html", "{ a }"));
    // A body that isn't JSON becomes an error entry in the response. Its message is the fixed
    // prefix plus 200 bytes, so a long page is cut rather than quoted in full.
    EXPECT_EQ(html.response.errors.at(0).message.size(), std::string("Failed to parse GraphQL response: ").size() + 200);
    EXPECT_EQ(html.headers.size() > 0, true);
}

TEST_P(GraphQLPeer, Introspection) {
    // The draft's query text is malformed on purpose. Introspection must put its own query in
    // place of it, which the check of the sent body further down confirms.
    auto outcome = std::get<GraphQLIntrospectionOutcome>(
        run(build_graphql_introspection_request(draft("/graphql", "ignored {")), true));
    ASSERT_TRUE(outcome.result) << outcome.result.error().to_string();
    EXPECT_TRUE(outcome.used_cookie_jar);
    const SchemaModel& s = *outcome.result;
    EXPECT_EQ(s.query_type, "Query");
    EXPECT_EQ(s.mutation_type, "Mutation");
    EXPECT_EQ(s.subscription_type, "Subscription");
    EXPECT_TRUE(std::is_sorted(s.types.begin(), s.types.end(),
                               [](const SchemaType& a, const SchemaType& b) { return a.name < b.name; }));
    // Names that begin with two underscores are reserved for GraphQL's introspection system, and
    // the model leaves those types out.
    for (const auto& t : s.types) EXPECT_FALSE(t.name.starts_with("__")) << t.name;

    const SchemaType* user = find_schema_type(s, "User");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->kind, SchemaTypeKind::Object);
    EXPECT_EQ(user->description, "A person");
    EXPECT_EQ(user->interfaces, std::vector<std::string>{"Node"});
    const auto email = std::find_if(user->fields.begin(), user->fields.end(), [](const auto& f) { return f.name == "email"; });
    ASSERT_NE(email, user->fields.end());
    EXPECT_TRUE(email->is_deprecated);
    EXPECT_EQ(email->deprecation_reason, "use contact");
    const auto posts = std::find_if(user->fields.begin(), user->fields.end(), [](const auto& f) { return f.name == "posts"; });
    // The wrappers nest from the inside out: a non-null Post, in a list, which is itself non-null.
    EXPECT_EQ(posts->type_text, "[Post!]!");
    // Default values are kept as GraphQL source text, so the number is compared as the string
    // "10".
    EXPECT_EQ(posts->args.at(0).default_value, "10");

    EXPECT_EQ(find_schema_type(s, "Node")->kind, SchemaTypeKind::Interface);
    EXPECT_EQ(find_schema_type(s, "Node")->possible_types, (std::vector<std::string>{"User", "Post"}));  // as answered
    EXPECT_EQ(find_schema_type(s, "SearchResult")->kind, SchemaTypeKind::Union);
    const SchemaType* role = find_schema_type(s, "Role");
    ASSERT_EQ(role->enum_values.size(), 3u);
    EXPECT_TRUE(role->enum_values[2].is_deprecated);
    EXPECT_EQ(role->enum_values[2].deprecation_reason, "no guests any more");
    const SchemaType* input = find_schema_type(s, "UserInput");
    EXPECT_EQ(input->kind, SchemaTypeKind::InputObject);
    EXPECT_EQ(input->input_fields.at(1).default_value, "USER");
    EXPECT_EQ(find_schema_type(s, "Query")->fields.at(1).args.at(0).type_text, "ID!");

    // Read before the two requests below are made, while the schema request is the one HTTP
    // request this test has sent.
    auto sent = peer_->wait_event("http");
    ASSERT_TRUE(sent);
    EXPECT_EQ(nlohmann::json::parse((*sent)["body"].get<std::string>()),
              nlohmann::json({{"query", std::string(INTROSPECTION_QUERY)}}));

    // Errors in an introspection answer fail the whole result, with their messages joined by a
    // comma and a space; an ordinary query hands them back inside its response.
    auto with_errors = std::get<GraphQLIntrospectionOutcome>(
        run(build_graphql_introspection_request(draft("/introspection-errors", "")), true));
    EXPECT_EQ(with_errors.result.error().to_string(), "Validation error: Introspection errors: first, second");
    // An empty body is reported as a parse error and not taken for an empty schema.
    auto empty = std::get<GraphQLIntrospectionOutcome>(run(build_graphql_introspection_request(draft("/empty", "")), true));
    EXPECT_EQ(empty.result.error().to_string(),
              "Parse error: Failed to parse introspection response: EOF while parsing a value at line 1 column 0");
}

TEST_P(GraphQLPeer, EngineFailureKeepsTheCookieFlag) {
    auto d = draft("/graphql", "{ hello }");
    // Nothing is expected to listen on a free port, so the connection itself fails and there is no
    // HTTP response to read.
    d.endpoint = "http://127.0.0.1:" + std::to_string(corvane_test::free_local_port()) + "/graphql";
    d.config.cookie_store = false;
    auto outcome = std::get<GraphQLQueryOutcome>(run(*build_graphql_http_request(d), false));
    EXPECT_FALSE(outcome.result);
    // The flag lies beside the result in the outcome, so it can be read even when the result holds
    // an error.
    EXPECT_FALSE(outcome.used_cookie_jar);
}

// ---- subscriptions ------------------------------------------------------------------

std::string describe(const GraphQLSubscriptionEvent& e) {
    // Turns an event into one line of text so that whole streams can be compared as string lists.
    // Each if constexpr branch is compiled for its own alternative, which is why it may use
    // members the others lack. Data without a GraphQLResponse makes std::get throw, which fails
    // the test.
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, GraphQLSubscriptionEvent::Connected>) return "Connected";
            else if constexpr (std::is_same_v<V, GraphQLSubscriptionEvent::Dropped>) return "Dropped " + std::to_string(v.count);
            else if constexpr (std::is_same_v<V, GraphQLSubscriptionEvent::Data>)
                return "Data " + graphql_response_to_compact_json(std::get<GraphQLResponse>(v.outcome));
            else if constexpr (std::is_same_v<V, GraphQLSubscriptionEvent::Error>) return "Error " + v.text;
            else return "Closed";
        },
        e.value);
}

// Events until the channel ends (or the limit).
std::vector<std::string> all_events(GraphQLEventReceiver& events, milliseconds limit = milliseconds(15000)) {
    std::vector<std::string> out;
    // The limit keeps a stream that never ends from hanging the test: whatever has arrived by then
    // is returned, and the caller's comparison fails.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto e = events.try_receive()) {
            out.push_back(describe(*e));
            continue;
        }
        // Asked only after try_receive came back empty, so events still queued when the channel
        // ended are collected first.
        if (events.ended()) break;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return out;
}

// Returns one event, or an empty string if the channel ended or the limit passed. No event is
// described by an empty string, so callers can tell the cases apart.
std::string next_event(GraphQLEventReceiver& events, milliseconds limit = milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto e = events.try_receive()) return describe(*e);
        if (events.ended()) return "";
        std::this_thread::sleep_for(milliseconds(2));
    }
    return "";
}

// Offers two ways to run a subscription. start() goes through slot_ and so covers generations,
// stopping and replacement; run_task() spawns the coroutine with its own channels, which lets a
// test shorten the wait for the acknowledgement or send the stop itself.
class GraphQLSubscriptionPeer : public GraphQLPeer {
protected:
    protocols::websocket::WsConnectOptions options(std::string_view path, std::uint64_t ping_ms = 0) const {
        models::HttpRequest r;
        r.url = peer_->http_url(path);
        // Both headers are put on the request so that the upgrade can show the difference:
        // Authorization must go through, while Content-Type must be left out.
        r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
        if (tls()) r.config.tls.ca_cert_path = ca_path_;
        auto o = graphql_subscription_options(r, nullptr);
        o.config.ping_interval_ms = ping_ms;
        return o;
    }

    // The id "sub_1" is fixed, so the tests can look for it in the subscribe and complete messages
    // that the peer reports.
    GraphQLSubscriptionStart start(std::string_view path, std::string query, std::uint64_t ping_ms = 0) {
        return start_graphql_subscription(slot_, corvane_test::test_executor(), options(path, ping_ms),
                                          GraphQLRequest{std::move(query), std::nullopt, std::nullopt}, "sub_1");
    }

    // Runs the task directly with its own channels; the stop sender is
    // handed out when asked for, else dropped only at the end of the test.
    GraphQLEventReceiver run_task(protocols::websocket::WsConnectOptions o, std::uint64_t ack_timeout_ms = kGraphQLAckTimeoutMs,
                                  GraphQLStopSender* stop = nullptr, bool stop_first = false) {
        auto ch = make_graphql_subscription_channels(corvane_test::test_executor());
        // Sent before the coroutine is spawned, so the stop is already waiting when the task first
        // runs.
        if (stop_first) ch.stop.send();
        // The strand keeps the coroutine's steps from running at the same time, even if the test
        // executor has several threads.
        boost::asio::co_spawn(boost::asio::make_strand(corvane_test::test_executor()),
                              run_graphql_subscription(std::move(o), GraphQLRequest{"subscription { counter(to: 1) }"},
                                                       "sub_1", std::move(ch.events), ch.stop_receiver, ack_timeout_ms),
                              boost::asio::detached);
        if (stop) {
            *stop = std::move(ch.stop);
        } else {
            kept_stops_.push_back(std::move(ch.stop));
        }
        return std::move(ch.event_receiver);
    }

    // A subscription may still be running when a test ends or fails early. It is aborted and
    // waited for here, before the slot and the peer are destroyed.
    void TearDown() override {
        if (slot_.task) {
            slot_.task->abort();
            EXPECT_TRUE(slot_.task->wait_finished(milliseconds(5000)));
        }
    }

    // Holds the current subscription; a second start() on it replaces the first.
    GraphQLSubscriptionSlot slot_;
    std::vector<GraphQLStopSender> kept_stops_;
};

TEST_P(GraphQLSubscriptionPeer, EventsInOrderThenServerComplete) {
    auto s = start("/graphql", "subscription { counter(to: 3) }");
    EXPECT_EQ(all_events(s.events),
              (std::vector<std::string>{"Connected", R"(Data {"data":{"counter":1},"errors":[]})",
                                        R"(Data {"data":{"counter":2},"errors":[]})",
                                        R"(Data {"data":{"counter":3},"errors":[]})", "Closed"}));
    // Completion by the server leaves the generation current. It changes its standing on a stop or
    // a replacement, as the next two tests show.
    EXPECT_TRUE(graphql_subscription_event_is_current(slot_, s.generation));
    auto upgrade = peer_->wait_event("upgrade");
    ASSERT_TRUE(upgrade);
    const auto raw = (*upgrade)["rawHeaders"];
    std::vector<std::string> names;
    // Node lists raw headers flat, as name, value, name, value, so the names are at 0, 2, 4 and so
    // on. They keep the spelling used on the wire, so the lower-case names are checked too.
    for (std::size_t i = 0; i < raw.size(); i += 2) names.push_back(raw[i]);
    EXPECT_NE(std::find(names.begin(), names.end(), "authorization"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "content-type"), names.end());
    if (tls()) {
        EXPECT_EQ((*upgrade)["servername"], nullptr);  // no SNI for an address
    }
    auto subscribed = peer_->wait_event("gql-subscribe");
    ASSERT_TRUE(subscribed);
    EXPECT_EQ((*subscribed)["id"], "sub_1");
    // The whole payload is compared, so absent variables and an absent operation name must be left
    // out and not sent as null.
    EXPECT_EQ((*subscribed)["payload"], nlohmann::json::parse(R"({"query":"subscription { counter(to: 3) }"})"));
    // The writer finishes the closing handshake once the task let go.
    EXPECT_TRUE(peer_->wait_event("closed"));
}

TEST_P(GraphQLSubscriptionPeer, StopSendsCompleteAndCloseAndEndsThePings) {
    auto s = start("/graphql", "subscription { tick(ms: 20) }", 40);
    EXPECT_EQ(next_event(s.events), "Connected");
    EXPECT_EQ(next_event(s.events), R"(Data {"data":{"tick":1},"errors":[]})");
    // Makes sure pings were running before the stop; without this the count at the end could hold
    // steady for lack of any ping.
    ASSERT_TRUE(peer_->wait_event("ping"));
    stop_graphql_subscription(slot_);
    // The generation is out of date as soon as the stop call returns, although events of that
    // subscription can still be waiting in its channel.
    EXPECT_FALSE(graphql_subscription_event_is_current(slot_, s.generation));
    // Ticks may arrive until the stop takes hold, so their number is open and just the last event
    // is fixed.
    auto rest = all_events(s.events);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), "Closed");
    auto complete = peer_->wait_event("gql-complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ((*complete)["id"], "sub_1");
    auto closed = peer_->wait_event("closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["code"], 1000);
    EXPECT_EQ((*closed)["reason"], "Subscription stopped");
    // No keep-alive ping after the session ended.
    const auto pings = [&] {
        auto all = peer_->events();
        return std::count_if(all.begin(), all.end(), [](const auto& j) { return j.value("event", "") == "ping"; });
    };
    // Counted once the peer has reported the close. The 200 ms wait covers five ping intervals of
    // 40 ms, enough for a timer left running to show up.
    const auto before = pings();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(pings(), before);
}

TEST_P(GraphQLSubscriptionPeer, ReplacedSubscriptionEndsAndIsNoLongerCurrent) {
    auto first = start("/graphql", "subscription { tick(ms: 20) }");
    EXPECT_EQ(next_event(first.events), "Connected");
    auto second = start("/graphql", "subscription { counter(to: 1) }");
    EXPECT_NE(first.generation, second.generation);
    EXPECT_FALSE(graphql_subscription_event_is_current(slot_, first.generation));
    EXPECT_TRUE(graphql_subscription_event_is_current(slot_, second.generation));
    // The old task got a stop value and was aborted: its stream ends, with
    // at most what it still sent before the abort took hold (which the
    // window drops, being of an old generation).
    auto rest = all_events(first.events);
    // Connected was already taken above, so the rest may hold Data in any number and at most one
    // Closed, which must be last.
    for (std::size_t i = 0; i < rest.size(); ++i)
        EXPECT_TRUE(rest[i].starts_with("Data ") || (rest[i] == "Closed" && i + 1 == rest.size())) << rest[i];
    EXPECT_EQ(all_events(second.events),
              (std::vector<std::string>{"Connected", R"(Data {"data":{"counter":1},"errors":[]})", "Closed"}));
}

TEST_P(GraphQLSubscriptionPeer, SubscriptionErrorFromTheServer) {
    // The connection is acknowledged before the server validates the subscription, so Connected
    // comes first. The error then ends the stream, with no Closed after it.
    auto s = start("/graphql", "subscription { nope }");
    auto events = all_events(s.events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "Connected");
    EXPECT_EQ(events[1], "Error WebSocket error: Subscription error: Cannot query field \"nope\" on type \"Subscription\".");
}

TEST_P(GraphQLSubscriptionPeer, ServerCloseAndPingBeforeAck) {
    // A connection that the server closes without completing the subscription is reported as an
    // error, not as a normal Closed.
    auto closed = start("/close-after-subscribe", "subscription { a }");
    EXPECT_EQ(all_events(closed.events),
              (std::vector<std::string>{"Connected", "Error WebSocket error: Connection closed"}));

    auto pinged = start("/ping-before-ack", "subscription { a }");
    EXPECT_EQ(all_events(pinged.events), (std::vector<std::string>{"Connected", "Error WebSocket error: Connection closed"}));
    auto pong = peer_->wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "message" && j.value("data", "").find("pong") != std::string::npos;
    });
    ASSERT_TRUE(pong);
    // The pong carries the ping's payload back unchanged.
    EXPECT_EQ((*pong)["data"], R"({"type":"pong","payload":{"n":1}})");
    // The peer reports what it received on its own time: the subscribe may
    // reach the list after the client has already seen the close.
    ASSERT_TRUE(peer_->wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "message" && j.value("path", "") == "/ping-before-ack" &&
               j.value("data", "").find("subscribe") != std::string::npos;
    }));
    // Frames went out in the order ConnectionInit, Pong, Subscribe.
    std::vector<std::string> sent;
    // The peer's list also holds the messages of the first subscription in this test, so they are
    // filtered by path before the order is compared.
    for (const auto& j : peer_->events())
        if (j.value("event", "") == "message" && j.value("path", "") == "/ping-before-ack")
            sent.push_back(nlohmann::json::parse(j["data"].get<std::string>())["type"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"connection_init", "pong", "subscribe"}));
}

TEST_P(GraphQLSubscriptionPeer, ForeignFramesAreIgnored) {
    // Beyond the one Data and the end, whatever the peer sends on this path must leave no event
    // and must not break the subscription.
    auto s = start("/foreign-then-next", "subscription { a }");
    EXPECT_EQ(all_events(s.events),
              (std::vector<std::string>{"Connected", R"(Data {"data":{"n":1},"errors":[]})", "Closed"}));
}

TEST_P(GraphQLSubscriptionPeer, ConnectionInitTimeoutAndStops) {
    // The peer never acknowledges, so the 300 ms limit ends the task. Connected is missing because
    // it is reported after the acknowledgement, not when the socket opens.
    auto silent = run_task(options("/no-ack"), 300);
    EXPECT_EQ(all_events(silent), (std::vector<std::string>{"Error WebSocket error: Connection init timeout"}));

    // A stop while waiting for the acknowledgement closes without Complete.
    GraphQLStopSender stop;
    // The limit is 10 seconds this time, so that the stop ends the wait and not the timeout.
    auto waiting = run_task(options("/no-ack"), 10000, &stop);
    // Connection 2 is this task's, the first having been used by the timeout above. Its first
    // message shows that the connection is open and the task has begun the handshake, so the stop
    // arrives during the wait for the acknowledgement.
    ASSERT_TRUE(peer_->wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "message" && j.value("conn", 0) == 2;
    }));
    stop.send();
    EXPECT_EQ(all_events(waiting), std::vector<std::string>{"Closed"});
    auto closed = peer_->wait_for([](const nlohmann::json& j) { return j.value("event", "") == "closed" && j.value("conn", 0) == 2; });
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["reason"], "Subscription stopped");

    // A stop before the connection exists: nothing is written.
    const auto connections = peer_->events().size();
    auto stopped = run_task(options("/no-ack"), 10000, nullptr, true);
    EXPECT_EQ(all_events(stopped), std::vector<std::string>{"Closed"});
    // Gives a stray connection time to appear. An upgrade at the peer would add an event and raise
    // the count.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(peer_->events().size(), connections);
}

TEST_P(GraphQLSubscriptionPeer, ConnectionFailures) {
    auto refused = options("/graphql");
    // The scheme is plain ws in the TLS run as well, since this case is about a refused connection
    // and never gets as far as a handshake.
    refused.url = "ws://127.0.0.1:" + std::to_string(corvane_test::free_local_port()) + "/graphql";
    auto refused_events = run_task(refused);
    auto events = all_events(refused_events);
    ASSERT_EQ(events.size(), 1u);
    // The text after the prefix comes from the failure itself and may differ by platform and
    // transport, so it isn't compared.
    EXPECT_TRUE(events[0].starts_with("Error WebSocket error: WebSocket connection failed: ")) << events[0];

    if (tls()) {
        // Without the test CA the server's certificate is refused...
        auto untrusted = options("/graphql");
        // The rest of the options stay as they were, so the missing CA is the one difference from
        // a connection that works.
        untrusted.config.tls.ca_cert_pem.reset();
        auto c2 = run_task(untrusted);
        auto refused_tls = all_events(c2);
        ASSERT_EQ(refused_tls.size(), 1u);
        EXPECT_TRUE(refused_tls[0].starts_with("Error WebSocket error: WebSocket connection failed: ")) << refused_tls[0];
        // ...and so is a host name the certificate does not name: a peer
        // whose certificate names only 127.0.0.1, reached as localhost.
        const auto& certs = corvane_test::TestCertificates::get();
        corvane_test::WsPeerOptions po;
        po.script = "graphql_peer.js";
        po.packages = {"ws", "graphql", "graphql-ws"};
        po.cert_path = certs.other_cert;
        po.key_path = certs.other_key;
        auto other = corvane_test::WsPeer::start(po);
        ASSERT_TRUE(other);
        auto wrong_host = options("/graphql");
        wrong_host.url = other->url("/graphql", "localhost");
        // The peer's own certificate is made the trusted one, so trust is not what fails and the
        // host name remains as the reason for the refusal.
        wrong_host.config.tls.ca_cert_pem = read_pem_file("CA certificate", certs.other_cert);
        auto c3 = run_task(wrong_host);
        auto refused_host = all_events(c3);
        ASSERT_EQ(refused_host.size(), 1u);
        EXPECT_TRUE(refused_host[0].starts_with("Error WebSocket error: WebSocket connection failed: ")) << refused_host[0];

        // A name the certificate does name connects, and is sent as SNI.
        auto by_name = options("/graphql");
        by_name.url = peer_->url("/graphql", "localhost");
        auto c4 = run_task(by_name);
        EXPECT_EQ(all_events(c4).back(), "Closed");
        // The untrusted attempt failed in the TLS handshake and the other attempts went to other
        // ports, so the upgrade seen by this peer is the one made by name.
        auto upgrade = peer_->wait_event("upgrade");
        ASSERT_TRUE(upgrade);
        EXPECT_EQ((*upgrade)["servername"], "localhost");
    }
}

// The names replace the default index in test reports, so a failure shows whether it came from the
// Plain or the Tls run.
INSTANTIATE_TEST_SUITE_P(Transports, GraphQLPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });
// A derived fixture is a test suite of its own and needs its own instantiation; the tests written
// for GraphQLPeer are not run again under it.
INSTANTIATE_TEST_SUITE_P(Transports, GraphQLSubscriptionPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
