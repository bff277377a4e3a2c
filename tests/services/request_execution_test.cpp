#include "services/request_execution.hpp"

#include <gtest/gtest.h>

#include "support/thread_cpu.hpp"

#include <time.h>

#include <algorithm>
#include <future>
#include <limits>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "support/async.hpp"
#include "support/test_server.hpp"

namespace corvane_client::services {
namespace {

using namespace std::chrono_literals;

models::HttpRequest get_request(std::string url) {
    models::HttpRequest r;
    r.method = models::HttpMethod(models::HttpMethod::Kind::Get);
    r.url = std::move(url);
    r.config = models::default_request_config();
    return r;
}

struct Run {
    AppResult<ExecutionOutcome> outcome;
    models::VariableContext vars;
};

Run execute(models::HttpRequest request, protocols::RequestScripts scripts, models::VariableContext vars = {}) {
    http_client::ClientCache cache;
    BlockingPool pool;
    auto jar = cookie::make_shared_jar();
    auto outcome = corvane_test::run_sync(
        execute_request(pool, std::move(request), std::move(scripts), vars, cache, jar, models::kDefaultMaxBodySize));
    return Run{std::move(outcome), std::move(vars)};
}

TEST(ExecuteRequest, BothScriptsAroundOneSend) {
    corvane_test::TestServer server([](const corvane_test::TestRequest& req) {
        return corvane_test::TestResponse::text(200, R"({"seen":")" + req.header("X-From-Script").value_or("") + "\"}",
                                                "application/json");
    });
    protocols::RequestScripts scripts;
    scripts.js_pre_request = R"(pm.request.setHeader("X-From-Script", "hello"); pm.environment.set("phase", "pre");)";
    scripts.js_post_response = R"(
        pm.test("status", () => pm.expect(pm.response.status).toBe(200));
        pm.environment.set("seen", pm.response.json.seen);)";
    auto run = execute(get_request(server.url("/items")), scripts);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().to_string();
    EXPECT_EQ(run.outcome->response.status, 200);
    EXPECT_FALSE(run.outcome->post_response_failure) << *run.outcome->post_response_failure;
    EXPECT_EQ(run.vars.variables.at("phase"), "pre");
    EXPECT_EQ(run.vars.variables.at("seen"), "hello");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header("X-From-Script"), std::optional<std::string>("hello"));
    bool has_header = false;
    for (const auto& [name, value] : run.outcome->request.headers) has_header = has_header || value == "hello";
    EXPECT_TRUE(has_header);
}

TEST(ExecuteRequest, FailingPreRequestTestStopsBeforeTheSend) {
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "ok");
    });
    protocols::RequestScripts scripts;
    scripts.js_pre_request = R"(pm.environment.set("x", "1"); pm.test("must", () => pm.expect(1).toBe(2));)";
    auto run = execute(get_request(server.url("/")), scripts);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error().kind(), AppError::Kind::Validation);
    EXPECT_NE(run.outcome.error().cause().find("must"), std::string::npos) << run.outcome.error().cause();
    EXPECT_EQ(run.vars.variables.count("x"), 0u);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(ExecuteRequest, PostResponseFailureKeepsTheResponseAndIsScrubbed) {
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "ok");
    });
    protocols::RequestScripts scripts;
    scripts.js_post_response = R"(pm.test("t", () => pm.expect("Tok-Secret-123").toBe("x"));)";
    scripts.js_pre_request = "// only a comment";
    auto request = get_request(server.url("/"));
    request.auth = models::Auth(models::Auth::BearerToken{"Tok-Secret-123"});
    auto run = execute(request, scripts);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().to_string();
    EXPECT_EQ(run.outcome->response.body, "ok");
    ASSERT_TRUE(run.outcome->post_response_failure);
    EXPECT_EQ(run.outcome->post_response_failure->find("Tok-Secret-123"), std::string::npos);
    EXPECT_NE(run.outcome->post_response_failure->find("__redacted__"), std::string::npos) << *run.outcome->post_response_failure;
}

// A send that fails keeps saying what failed (the transport), with the
// secrets taken out of its text.
TEST(ExecuteRequest, SendErrorsAreScrubbedAndKeepTheirKind) {
    auto request = get_request("http://127.0.0.1:1/?api_key=Key-Secret-456");
    auto run = execute(request, {});
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error().kind(), AppError::Kind::HttpTransport);
    EXPECT_TRUE(run.outcome.error().to_string().starts_with("HTTP transport error: ")) << run.outcome.error().to_string();
    EXPECT_EQ(run.outcome.error().to_string().find("Key-Secret-456"), std::string::npos);

    const std::vector<std::string> secrets = {"Key-Secret-456"};
    EXPECT_EQ(scrub_error_message(AppError::http("refused Key-Secret-456"), secrets).to_string(),
              "HTTP error: refused __redacted__");
    EXPECT_EQ(scrub_error_message(AppError::validation("bad Key-Secret-456"), secrets).to_string(),
              "Validation error: bad __redacted__");
    const auto driver = scrub_error_message(AppError::database_driver({19, "no Key-Secret-456"}), secrets);
    ASSERT_NE(driver.driver_error(), nullptr);
    EXPECT_EQ(driver.driver_error()->code, 19);
    EXPECT_EQ(driver.to_string(), "Database error: no __redacted__");
}

TEST(ExecuteRequest, PreRequestDelayWaitsBeforeTheSendButNotBeforeValidation) {
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "ok");
    });
    protocols::RequestScripts scripts;
    scripts.pre_request.push_back(protocols::ScriptAction(protocols::ScriptAction::Delay{300}));
    const auto start = std::chrono::steady_clock::now();
    auto run = execute(get_request(server.url("/")), scripts);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error().to_string();
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_GE(server.requests()[0].received_at - start, std::chrono::milliseconds(300));

    const auto invalid_start = std::chrono::steady_clock::now();
    auto invalid = execute(get_request("ftp://h/"), scripts);
    ASSERT_FALSE(invalid.outcome.ok());
    EXPECT_EQ(invalid.outcome.error().cause(), kInvalidUrlMessage);
    EXPECT_LT(std::chrono::steady_clock::now() - invalid_start, std::chrono::milliseconds(300));
}

TEST(ExecuteRequest, PreRequestDelayNearTheLargestValueStillWaits) {
    namespace asio = boost::asio;
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "ok");
    });
    // Above the signed range (a negative wait once converted) and the
    // saturated sum of the steps.
    for (const std::uint64_t ms : {std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
        protocols::RequestScripts scripts;
        scripts.pre_request.push_back(protocols::ScriptAction(protocols::ScriptAction::Delay{ms}));
        http_client::ClientCache cache;
        BlockingPool pool;
        models::VariableContext vars;
        auto strand = asio::make_strand(corvane_test::test_executor());
        asio::cancellation_signal cancel;
        std::promise<void> ended;
        asio::co_spawn(strand,
                       execute_request(pool, get_request(server.url("/")), scripts, vars, cache,
                                       cookie::make_shared_jar(), models::kDefaultMaxBodySize),
                       asio::bind_cancellation_slot(cancel.slot(),
                                                    [&](std::exception_ptr, auto&&...) { ended.set_value(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(server.request_count(), 0u) << ms;
        std::promise<void> emitted;
        asio::post(strand, [&] {
            cancel.emit(asio::cancellation_type::terminal);
            emitted.set_value();
        });
        emitted.get_future().wait();
        ended.get_future().wait();
        EXPECT_EQ(server.request_count(), 0u) << ms;  // dropped while waiting: abandoned
    }
}

// A job's result comes back on the caller's executor whether the job ends
// while the caller still waits for it or long after; a job that throws
// gives none.
TEST(RunBlocking, ResultsComeBackOnTheCallersExecutor) {
    BlockingPool pool;
    struct Seen {
        std::vector<std::optional<int>> results;
        std::vector<bool> on_caller, job_elsewhere;
    };
    auto body = [&]() -> boost::asio::awaitable<Seen> {
        Seen seen;
        const std::chrono::milliseconds waits[] = {0ms, 20ms, 0ms};
        for (int i = 0; i < 4; ++i) {
            const auto caller = std::this_thread::get_id();
            std::thread::id job_thread;
            std::function<int()> work = [&, i] {
                job_thread = std::this_thread::get_id();
                if (i == 3) throw std::runtime_error("job failed");
                std::this_thread::sleep_for(waits[i]);
                return i + 1;
            };
            seen.results.push_back(co_await run_blocking<int>(pool, std::move(work)));
            seen.on_caller.push_back(std::this_thread::get_id() == caller);
            seen.job_elsewhere.push_back(job_thread != caller);
        }
        co_return seen;
    };
    // One thread runs the caller's executor: the test's own.
    boost::asio::io_context io;
    Seen seen;
    boost::asio::co_spawn(io, body(), [&](std::exception_ptr e, Seen s) {
        ASSERT_FALSE(e);
        seen = std::move(s);
    });
    io.run();
    EXPECT_EQ(seen.results, (std::vector<std::optional<int>>{1, 2, 3, std::nullopt}));
    EXPECT_EQ(seen.on_caller, std::vector<bool>(4, true));
    EXPECT_EQ(seen.job_elsewhere, std::vector<bool>(4, true));
}

// While a job runs, the caller's thread sleeps in its wait for events: the
// processor time it spends from handing a job of 1 ms over to resuming
// with its result is that of a hand-over, not of a busy wait for the job.
TEST(RunBlocking, TheCallersThreadSleepsWhileTheJobRuns) {
    CORVANE_SKIP_THREAD_CPU_BOUND();
    const auto thread_cpu = corvane_test::thread_cpu_time;
    BlockingPool pool;
    std::vector<std::chrono::nanoseconds> spent;
    auto body = [&]() -> boost::asio::awaitable<void> {
        for (int i = 0; i < 12; ++i) {
            std::function<int()> work = [] {
                std::this_thread::sleep_for(1ms);
                return 1;
            };
            const auto before = thread_cpu();
            (void)co_await run_blocking<int>(pool, std::move(work));
            spent.push_back(thread_cpu() - before);
        }
    };
    boost::asio::io_context io;
    boost::asio::co_spawn(io, body(), [](std::exception_ptr e) { ASSERT_FALSE(e); });
    io.run();
    ASSERT_EQ(spent.size(), 12u);
    std::sort(spent.begin(), spent.end());
    EXPECT_LT(spent[spent.size() / 2], 60us);
}

TEST(ValidateBeforeSend, FixedTextsInOrder) {
    using A = models::Auth;
    struct Case {
        std::string url;
        std::optional<models::Auth> auth;
        models::HeaderList headers;
        bool missing_file;
        std::string_view expected;  // empty: passes
    };
    const std::vector<Case> cases = {
        {"ftp://h/", {}, {}, true, kInvalidUrlMessage},
        {"no scheme", {}, {}, false, kInvalidUrlMessage},
        {"", {}, {}, false, kInvalidUrlMessage},
        {"http://h/?a=__redacted__", {}, {}, false, kRedactedQueryMessage},
        {"http://h/?a=x__redacted__", {}, {}, false, ""},
        {"http://h/", A(A::Basic{"__redacted__", "pw"}), {}, false, ""},
        {"http://h/", A(A::Basic{"u", "__redacted__"}), {}, false, kUnresolvedAuthMessage},
        {"http://h/", A(A::Basic{"u", "{{pw}}"}), {}, false, kUnresolvedAuthMessage},
        {"http://h/", {}, {{"Authorization", "Bearer {{t}}"}}, false, kUnresolvedHeaderMessage},
        {"http://h/", {}, {{"X-Plain", "{{t}}"}}, false, ""},
        {"http://h/", {}, {}, true, kMissingFileMessage},
    };
    for (const auto& c : cases) {
        auto r = get_request(c.url);
        r.auth = c.auth;
        r.headers = c.headers;
        if (c.missing_file) r.multipart_fields.push_back({"f", models::MultipartValue::File{"", std::nullopt}});
        auto v = validate_request_before_send(r);
        if (c.expected.empty()) {
            EXPECT_TRUE(v.ok()) << c.url << " " << v.error().to_string();
        } else {
            ASSERT_FALSE(v.ok()) << c.url;
            EXPECT_EQ(v.error().kind(), AppError::Kind::Validation);
            EXPECT_EQ(v.error().cause(), c.expected) << c.url;
        }
    }
    auto listed = get_request("http://h/");
    listed.headers = {{"X-Key", "{{k}}"}};
    listed.config.secret_header_names = {"x-key"};
    EXPECT_FALSE(validate_request_before_send(listed).ok());
}

TEST(CollectRequestSecrets, LongestFirstInCollectionOrder) {
    auto r = get_request("http://u:pw@h.test/?api_key=ak");
    r.auth = models::Auth(models::Auth::BearerToken{"tok123"});
    r.headers = {{"Cookie", "a=abc; b=z"}};
    // The URL's credentials also in their Basic form ("u:pw" in Base64).
    EXPECT_EQ(collect_request_secrets(r, {}),
              (std::vector<std::string>{"a=abc; b=z", "dTpwdw==", "tok123", "abc", "ak", "pw", "z"}));
    EXPECT_EQ(collect_request_secrets(get_request("http://h/"), {"", "dup", "dup"}), std::vector<std::string>{"dup"});
    EXPECT_EQ(url_password_secrets("http://u:p%20w@h/"), std::vector<std::string>{"p w"});
    EXPECT_TRUE(url_password_secrets("http://u:%FF@h/").empty());
}

}  // namespace
}  // namespace corvane_client::services

namespace corvane_client::services {
namespace {

TEST(PreRequestWorker, CompletesThePreparedRequest) {
    PreparedRequest prepared;
    prepared.request = get_request("http://h.test/");
    prepared.request.auth = models::Auth(models::Auth::BearerToken{"Worker-Tok-1"});
    prepared.scripts.pre_request.push_back(protocols::ScriptAction(protocols::ScriptAction::Delay{25}));
    prepared.scripts.pre_request.push_back(
        protocols::ScriptAction(protocols::ScriptAction::SetHeader{"X-Step", "on"}));
    auto done = pre_request_worker(std::move(prepared));
    EXPECT_EQ(done.pre_request_delay_ms, 25u);
    EXPECT_EQ(done.secret_values, std::vector<std::string>{"Worker-Tok-1"});
    bool has_header = false;
    for (const auto& [name, value] : done.request.headers) has_header = has_header || name == "X-Step";
    EXPECT_TRUE(has_header);
}

}  // namespace
}  // namespace corvane_client::services
