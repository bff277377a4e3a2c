#include "services/collection_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "../persistence/db_fixture.hpp"
#include "services/collection_ops.hpp"
#include "protocols/scripts_records.hpp"
#include "services/secret_store_fixture.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace corvane_client::services {
namespace {

namespace asio = boost::asio;
using Msg = CollectionRunnerMessage;

std::string post_script(std::string js) {
    protocols::RequestScripts scripts;
    scripts.js_post_response = std::move(js);
    return *protocols::request_scripts_to_json(scripts);
}

// Every message of one run, in the order the run sent them.
struct Collected {
    std::vector<Msg> messages;
    std::size_t accept = static_cast<std::size_t>(-1);  // how many sends succeed

    RunMessageSink sink() {
        return [this](Msg m) -> asio::awaitable<bool> {
            if (messages.size() >= accept) co_return false;
            messages.push_back(std::move(m));
            co_return true;
        };
    }
    std::vector<CollectionRunResult> results() const {
        std::vector<CollectionRunResult> out;
        for (const auto& m : messages)
            if (const auto* r = std::get_if<Msg::Result>(&m.value)) out.push_back(r->result);
        return out;
    }
    bool finished_last(std::uint64_t run_id) const {
        if (messages.empty()) return false;
        const auto* f = std::get_if<Msg::Finished>(&messages.back().value);
        return f && f->run_id == run_id;
    }
};

class CollectionRunnerTest : public testing::InMemoryStoreTest {
protected:
    BlockingPool pool;
    persistence::Database db = persistence::testing::memory_db_with_schema();
    corvane_test::TestServer server{[](const corvane_test::TestRequest& req) {
        if (req.target == "/login")
            return corvane_test::TestResponse::text(200, R"({"item":"42"})", "application/json")
                .with_header("Set-Cookie", "sid=run-cookie; Path=/");
        if (req.target == "/missing") return corvane_test::TestResponse::text(404, "no");
        return corvane_test::TestResponse::text(200, "ok");
    }};
    persistence::Collection collection;

    void SetUp() override {
        InMemoryStoreTest::SetUp();
        collection = *persistence::insert_collection(db, "Shop", std::nullopt);
        collection.variables = {{"base", server.url("")}};
        ASSERT_TRUE(persistence::update_collection(db, collection));
    }

    persistence::CollectionRequest add(std::string name, std::string url, std::optional<std::int32_t> folder = {},
                                       std::optional<std::string> scripts = {}, std::string method = "GET") {
        persistence::NewCollectionRequest r;
        r.collection_id = collection.id;
        r.folder_id = folder;
        r.name = std::move(name);
        r.method = std::move(method);
        r.url = std::move(url);
        r.scripts = std::move(scripts);
        auto inserted = persistence::insert_collection_request(db, r);
        EXPECT_TRUE(inserted) << inserted.error().to_string();
        return *inserted;
    }

    // Prepares and runs the collection as the runner's handler does.
    Collected run(RunSettings settings, std::size_t accept = static_cast<std::size_t>(-1),
                  SharedRunSettings cell = nullptr) {
        if (!cell) cell = std::make_shared<RunSettingsCell>(std::move(settings));
        auto requests = *persistence::list_requests_in_tree_order(db, collection.id);
        auto prepared = prepare_run_requests(store(), requests, models::default_request_config());
        auto variables = run_variable_context(*load_collections(db, store()), collection.id, std::nullopt);
        Collected collected;
        collected.accept = accept;
        corvane_test::run_sync([&]() -> asio::awaitable<int> {
            co_await run_collection_task(pool, requests, std::move(prepared), std::move(variables), cell,
                                         collected.sink(), models::kDefaultMaxBodySize, 7);
            co_return 0;
        }());
        return collected;
    }
};

TEST_F(CollectionRunnerTest, FiveRequestsInTreeOrderWithOneFailingTest) {
    const auto folder = *persistence::insert_collection_folder(db, collection.id, "Items", std::nullopt);
    add("list item", "{{base}}/items/{{item}}", folder.id);  // uses what the login script extracted
    add("failing test", "{{base}}/check", folder.id,
        post_script(R"(pm.test("created", () => pm.expect(pm.response.status).toBe(201));)"));
    add("login", "{{base}}/login", std::nullopt,
        post_script(R"(pm.environment.set("item", pm.response.json.item);
                        pm.test("logged in", () => pm.expect(pm.response.status).toBe(200));)"));
    add("secured", "http://user:hunter22@127.0.0.1:" + std::to_string(server.port()) + "/secure");
    add("create", "{{base}}/items", folder.id, std::nullopt, "POST");

    const auto collected = run({});
    ASSERT_TRUE(collected.finished_last(7));
    const auto results = collected.results();
    ASSERT_EQ(results.size(), 5u);
    std::vector<std::string> names;
    for (const auto& r : results) names.push_back(r.name);
    // Root requests first, then the folder's by their order.
    EXPECT_EQ(names, (std::vector<std::string>{"login", "secured", "list item", "failing test", "create"}));
    for (const auto& r : results) {
        EXPECT_EQ(r.status, std::optional<std::uint16_t>(200)) << r.name;
        EXPECT_EQ(r.passed, r.name != "failing test") << r.name;
    }
    ASSERT_TRUE(results[3].error);
    EXPECT_NE(results[3].error->find("created"), std::string::npos) << *results[3].error;
    EXPECT_EQ(results[2].url, "{{base}}/items/{{item}}");  // as saved
    EXPECT_EQ(results[1].url.find("hunter22"), std::string::npos) << results[1].url;
    EXPECT_EQ(results[4].method, "POST");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2].target, "/items/42");
    EXPECT_EQ(seen[4].header("Cookie"), std::optional<std::string>("sid=run-cookie"));  // the run's own jar

    // The panel, fed the run's messages.
    CollectionRunnerSlot slot;
    std::uint64_t counter = 7;
    const auto start = update_collection_runner(
        slot, Msg{Msg::Start{"Shop", *persistence::list_requests_in_tree_order(db, collection.id), collection.id}},
        counter);
    EXPECT_EQ(start.start_run_id, 7u);
    EXPECT_EQ(counter, 8u);
    for (std::size_t i = 0; i + 1 < collected.messages.size(); ++i) {
        update_collection_runner(slot, collected.messages[i], counter);
        if (i + 1 < 5) { EXPECT_EQ(run_line_status(*slot.state, i + 1), RunLineStatus::Running); }
        if (i + 2 < 5) { EXPECT_EQ(run_line_status(*slot.state, i + 2), RunLineStatus::Pending); }
    }
    EXPECT_EQ(run_summary_text(*slot.state), "");
    EXPECT_EQ(update_collection_runner(slot, collected.messages.back(), counter).task, RunnerUpdate::Task::Release);
    const auto& state = *slot.state;
    EXPECT_EQ(run_summary_text(state), "Total: 5  Passed: 4  Failed: 1");
    EXPECT_EQ(run_progress_text(state), "5/5");
    EXPECT_EQ(run_line_label(run_line_status(state, 3)), "Fail");
    EXPECT_EQ(run_line_label(run_line_status(state, 0)), "Pass");
    EXPECT_FALSE(slot.active_run_id);
}

// A server that puts one request's token into a cookie, which the next
// request carries home: that request's failure (a test quoting the body)
// shows none of it.
TEST_F(CollectionRunnerTest, AResultShowsNoSecretOfAnEarlierRequest) {
    const std::string token = "tok-runner-6d1f93";
    corvane_test::TestServer granting([](const corvane_test::TestRequest& req) {
        if (req.target == "/grant") {
            const auto auth = req.header("Authorization").value_or("");
            return corvane_test::TestResponse::text(200, "granted")
                .with_header("Set-Cookie", "sid=" + auth.substr(auth.find(' ') + 1) + "; Path=/");
        }
        return corvane_test::TestResponse::text(200, "cookie " + req.header("Cookie").value_or("none"));
    });
    auto grant = add("grant", granting.url("/grant"));
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET auth_type = 'bearer', auth_data = '' WHERE id = ?1", grant.id));
    ASSERT_TRUE(set_secret(store(), SecretCategory::Auth, saved_request_key(grant), "token", token));
    add("echo", granting.url("/echo"), std::nullopt, R"({"post_response":[{"action":"assert_body","equals":"x"}]})");

    const auto results = run({}).results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].passed) << results[0].error.value_or("");
    ASSERT_TRUE(results[1].error);
    EXPECT_NE(results[1].error->find("cookie sid=__redacted__"), std::string::npos) << *results[1].error;
    EXPECT_EQ(results[1].error->find(token), std::string::npos) << *results[1].error;
}

TEST_F(CollectionRunnerTest, StopOnFailureEndsTheRunAndUnpreparedRequestsFailWithTheirReason) {
    add("graphql", "{{base}}/graphql");
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET body_type = 'graphql' WHERE name = 'graphql'"));
    add("ok", "{{base}}/ok");
    add("missing", "{{base}}/missing");
    add("never sent", "{{base}}/never");

    auto collected = run({"0", false});
    auto results = collected.results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_FALSE(results[0].status);
    EXPECT_EQ(run_result_status_text(results[0]), "ERR");
    EXPECT_EQ(results[0].error, "Validation error: Saved GraphQL operations must be run in the GraphQL view");
    EXPECT_EQ(results[2].status, std::optional<std::uint16_t>(404));
    EXPECT_FALSE(results[2].passed);
    EXPECT_FALSE(results[2].error);

    const auto before = server.request_count();
    collected = run({"0", true});
    ASSERT_TRUE(collected.finished_last(7));
    EXPECT_EQ(collected.results().size(), 1u);
    EXPECT_EQ(server.request_count(), before);  // the first request failed before sending

    collected = run({"0", false}, 2);  // the receiver goes away after two messages
    EXPECT_EQ(collected.messages.size(), 2u);
}

// The window's run: a request that uses a secret variable whose entry the
// store lost fails with the message that says so, unsent; the run goes on.
TEST_F(CollectionRunnerTest, ARequestThatUsesASecretVariableTheStoreLostIsNotSent) {
    ASSERT_TRUE(save_collection_variables(db, store(), collection.id, {{"base", server.url("")}, {"tok", "tok-lost-1"}},
                                          {"tok"}));
    const auto stored = *persistence::get_collection(db, collection.id);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(delete_secret(store(), SecretCategory::Collection, collection_vars_key(*stored), "tok"));
    add("uses it", "{{base}}/ok?t={{tok}}");
    add("does not", "{{base}}/ok");

    const auto results = run({"0", false}).results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].status);
    EXPECT_EQ(results[0].error, "Validation error: The credential for variable tok of 'uses it' is missing from the "
                                "credential store: enter it again or import the collection again");
    EXPECT_EQ(results[1].status, std::optional<std::uint16_t>(200));
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/ok");
}

TEST_F(CollectionRunnerTest, PanelChangesDuringARunApplyFromTheNextRequest) {
    add("missing", "{{base}}/missing");
    add("first ok", "{{base}}/ok");
    add("second ok", "{{base}}/ok");

    // The panel's slot, as the handler holds it while the run goes on.
    CollectionRunnerSlot slot;
    std::uint64_t counter = 7;
    update_collection_runner(slot, Msg{Msg::Start{"Shop", {}, collection.id}}, counter);
    ASSERT_TRUE(slot.settings);
    EXPECT_EQ(slot.settings->get().delay_text, "0");

    auto requests = *persistence::list_requests_in_tree_order(db, collection.id);
    auto prepared = prepare_run_requests(store(), requests, models::default_request_config());
    std::vector<Msg> seen;
    RunMessageSink sink = [&](Msg m) -> asio::awaitable<bool> {
        seen.push_back(std::move(m));
        if (seen.size() == 1) update_collection_runner(slot, Msg{Msg::SetStopOnFailure{true}}, counter);
        co_return true;
    };
    corvane_test::run_sync([&]() -> asio::awaitable<int> {
        models::VariableContext no_variables;  // named: GCC 12 destroys braced temporaries in co_await twice
        co_await run_collection_task(pool, requests, std::move(prepared), std::move(no_variables), slot.settings, sink,
                                     models::kDefaultMaxBodySize, 7);
        co_return 0;
    }());
    ASSERT_EQ(seen.size(), 2u);  // the failing result, then Finished
    EXPECT_TRUE(std::holds_alternative<Msg::Finished>(seen[1].value));
}

TEST_F(CollectionRunnerTest, DelayWaitsBetweenRequestsOnly) {
    add("a", "{{base}}/a");
    add("b", "{{base}}/b");
    add("c", "{{base}}/c");
    const auto collected = run({"+60", false});
    ASSERT_EQ(collected.results().size(), 3u);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].received_at - seen[i - 1].received_at, std::chrono::milliseconds(60));
}

TEST(CollectionRunnerDelay, OnlyPlainDigitsWithAnOptionalPlusCount) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"250", 250}, {"+250", 250}, {" 250", 0}, {"250ms", 0}, {"-5", 0}, {"", 0}, {"+", 0},
        {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}};
    for (const auto& [text, ms] : cases) EXPECT_EQ(parse_run_delay(text), ms) << '"' << text << '"';
}

TEST(CollectionRunnerPanel, StaleMessagesAreDroppedAndStopMarksTheRestSkipped) {
    CollectionRunnerSlot slot;
    std::uint64_t counter = 3;
    std::vector<persistence::CollectionRequest> requests(3);
    EXPECT_EQ(update_collection_runner(slot, Msg{Msg::SetDelay{"5"}}, counter).task, RunnerUpdate::Task::Keep);
    EXPECT_FALSE(slot.state);

    update_collection_runner(slot, Msg{Msg::Start{"A", requests, 1}}, counter);  // run 3
    update_collection_runner(slot, Msg{Msg::SetDelay{"5 s"}}, counter);
    const auto second = update_collection_runner(slot, Msg{Msg::Start{"B", requests, 2}}, counter);  // run 4
    EXPECT_EQ(second.task, RunnerUpdate::Task::Abort);
    EXPECT_EQ(second.start_run_id, 4u);
    EXPECT_EQ(slot.state->delay_text, "0");  // a fresh panel
    EXPECT_EQ(slot.state->collection_name, "B");

    CollectionRunResult ok;
    ok.status = 200;
    ok.passed = true;
    update_collection_runner(slot, Msg{Msg::Result{ok, 3}}, counter);  // the old run
    EXPECT_TRUE(slot.state->results.empty());
    update_collection_runner(slot, Msg{Msg::Result{ok, 4}}, counter);
    EXPECT_EQ(run_line_status(*slot.state, 1), RunLineStatus::Running);
    EXPECT_EQ(run_progress(*slot.state), 1.0 / 3.0);

    EXPECT_EQ(update_collection_runner(slot, Msg{Msg::Stop{}}, counter).task, RunnerUpdate::Task::Abort);
    update_collection_runner(slot, Msg{Msg::Result{ok, 4}}, counter);
    EXPECT_EQ(slot.state->results.size(), 1u);
    EXPECT_EQ(run_line_status(*slot.state, 1), RunLineStatus::Skipped);
    EXPECT_EQ(run_line_icon(RunLineStatus::Skipped), "ban");
    EXPECT_EQ(run_summary_text(*slot.state), "Total: 3  Passed: 1  Failed: 0");

    update_collection_runner(slot, Msg{Msg::Close{}}, counter);
    EXPECT_FALSE(slot.state);
    EXPECT_FALSE(slot.visible);

    update_collection_runner(slot, Msg{Msg::Start{"Empty", {}, 3}}, counter);
    EXPECT_EQ(run_progress(*slot.state), 0.0);
    EXPECT_EQ(run_progress_text(*slot.state), "0/0");
}

}  // namespace
}  // namespace corvane_client::services
