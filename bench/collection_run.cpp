// Requests per second of the command-line collection run against a plain
// libcurl loop. A fresh database holds two collections of 1,000 saved GETs
// to the loopback test server: one where every request has a post-response
// test script, one without scripts. Each collection is run by the real
// executable (`corvane -d DB --format json collection --id N`), timed on the
// wall clock from the start of the process to its end with both of its
// outputs drained; the baseline sends the same 1,000 GETs from this process
// over one reused libcurl handle with keep-alive. Three alternating rounds,
// the best of each counts. A one-request collection shows the fixed cost of
// a run (process start, database, runtime), and a one-request collection
// with a failing test shows that the scripts really run. The test script
// alone, in a loop and through the blocking pool as a run hands it over,
// shows what the scripts cost.
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "protocols/scripts.hpp"
#include "protocols/scripts_records.hpp"
#include "services/request_execution.hpp"
#include "support/test_server.hpp"

#ifndef CORVANE_EXE
#error "CORVANE_EXE must name the corvane executable"
#endif

extern char** environ;

using namespace corvane_client;
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr int kRequests = 1000;
constexpr int kRounds = 3;
constexpr std::string_view kPingBody = R"({"ok":true,"service":"bench"})";
constexpr std::string_view kPassingTest = R"(pm.test("status", () => pm.expect(pm.response.status).toBe(200));)";
constexpr std::string_view kFailingTest = R"(pm.test("status", () => pm.expect(pm.response.status).toBe(201));)";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_collection_run: %s\n", what.c_str());
    std::exit(1);
}

template <class T>
T check(AppResult<T> r, std::string_view what) {
    if (!r) fail(fmt::format("{}: {}", what, r.error().to_string()));
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// A fresh folder below the system's temporary folder, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) fail(fmt::format("temporary folder: {}", std::strerror(errno)));
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string scripts_json(std::string_view post_response) {
    protocols::RequestScripts scripts;
    scripts.js_post_response = std::string(post_response);
    return check(protocols::request_scripts_to_json(scripts), "scripts record");
}

// A collection of `count` saved GETs of `url`, each with `scripts` when set.
std::int32_t make_collection(const persistence::Database& db, std::string_view name, const std::string& url,
                             int count, const std::optional<std::string>& scripts) {
    auto tx = check(persistence::Transaction::begin(db), "begin");
    auto collection = check(persistence::insert_collection(db, name, std::nullopt), "insert collection");
    for (int i = 0; i < count; ++i) {
        persistence::NewCollectionRequest request;
        request.collection_id = collection.id;
        request.name = fmt::format("ping {}", i + 1);
        request.method = "GET";
        request.url = url;
        request.scripts = scripts;
        check(persistence::insert_collection_request(db, request), "insert request");
    }
    check(tx.commit(), "commit");
    return collection.id;
}

struct CliRun {
    int exit_code = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs the executable with both outputs on pipes that are read until the
// process has closed them, and times the whole of it.
CliRun run_cli(const fs::path& db, std::int32_t collection_id) {
    const std::string exe = CORVANE_EXE;
    const std::string db_arg = db.string();
    const std::string id_arg = std::to_string(collection_id);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("-d"),
                               const_cast<char*>(db_arg.c_str()), const_cast<char*>("--format"),
                               const_cast<char*>("json"), const_cast<char*>("collection"),
                               const_cast<char*>("--id"), const_cast<char*>(id_arg.c_str()), nullptr};
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        fail(fmt::format("pipe: {}", std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    CliRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) fail(fmt::format("starting {}: {}", exe, std::strerror(rc)));

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            fail(fmt::format("poll: {}", std::strerror(errno)));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fail(fmt::format("waitpid: {}", std::strerror(errno)));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

std::string last_lines(const std::string& text, int lines) {
    // The final line break ends the last line; the one before each line starts it.
    std::size_t pos = text.size();
    for (int i = 0; i <= lines; ++i) {
        if (pos == 0) return text;
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) return text;
    }
    return text.substr(pos + 1);
}

std::size_t progress_lines(const std::string& err) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < err.size();) {
        if (err[pos] == '[') ++count;
        const auto nl = err.find('\n', pos);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return count;
}

// Checks the exit status, the progress lines and the counts of the report.
void expect_report(const CliRun& run, const char* what, int expected_exit, int passed, int failed) {
    const int total = passed + failed;
    auto complain = [&](const std::string& why) {
        fail(fmt::format("{}: {}\n--- exit code {}; last lines of standard error:\n{}", what, why, run.exit_code,
                         last_lines(run.err, 8)));
    };
    if (run.exit_code != expected_exit) complain(fmt::format("exit code {} expected", expected_exit));
    if (progress_lines(run.err) != static_cast<std::size_t>(total))
        complain(fmt::format("{} progress lines, {} expected", progress_lines(run.err), total));
    auto report = nlohmann::json::parse(run.out, nullptr, false);
    if (report.is_discarded() || !report.is_object()) complain("standard output is not one JSON object");
    auto count = [&](const char* key) {
        auto it = report.find(key);
        return it != report.end() && it->is_number_integer() ? it->get<long long>() : -1LL;
    };
    if (count("total") != total || count("passed") != passed || count("failed") != failed || count("pending") != 0)
        complain(fmt::format("report says total {}, passed {}, failed {}, pending {}; expected {} passed, {} failed",
                             count("total"), count("passed"), count("failed"), count("pending"), passed, failed));
    auto results = report.find("results");
    if (results == report.end() || !results->is_array() || results->size() != static_cast<std::size_t>(total))
        complain("report has not one result per request");
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// The same GETs from one process: one easy handle, one kept-alive connection.
double plain_curl_seconds(const std::string& url) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        const CURLcode rc = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200)
            fail(fmt::format("plain libcurl request {}: {} (status {})", i + 1, curl_easy_strerror(rc), status));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(easy);
    return seconds;
}

// The scripted collection's test alone: the same script on the same
// response, each run in a fresh sandbox as the program does, first in a
// plain loop on this thread, then the way a run hands it over: from a
// runtime of one thread per core through the blocking pool and back.
struct ScriptCase {
    protocols::RequestScripts scripts;
    models::HttpResponse response;
};

ScriptCase script_case(const std::string& url) {
    ScriptCase c;
    c.scripts.js_post_response = std::string(kPassingTest);
    c.response.url = url;
    c.response.status = 200;
    c.response.headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(kPingBody.size())}};
    c.response.body = std::string(kPingBody);
    c.response.size = c.response.body.size();
    return c;
}

void expect_pass(const AppResult<protocols::ScriptPhaseResult>& r, int run) {
    if (!r || r->test_results.size() != 1 || protocols::script_failure_summary(*r))
        fail(fmt::format("script engine run {} did not pass", run));
}

double script_engine_seconds(const ScriptCase& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        models::VariableContext vars;
        expect_pass(protocols::run_post_response_scripts(c.scripts, c.response, vars), i + 1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

asio::awaitable<double> pooled_script_loop(const ScriptCase& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        std::function<services::PostResponseWork()> work = [&c] {
            return services::post_response_worker(c.scripts, c.response, models::VariableContext{});
        };
        auto done = co_await services::run_blocking(std::move(work));
        if (!done) fail("the blocking pool dropped a script run");
        expect_pass(done->result, i + 1);
    }
    co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double pooled_script_seconds(const ScriptCase& c) {
    asio::thread_pool runtime(std::max(1u, std::thread::hardware_concurrency()));
    const double seconds = asio::co_spawn(runtime, pooled_script_loop(c), asio::use_future).get();
    runtime.join();
    return seconds;
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    corvane_test::TestServer server([](const corvane_test::TestRequest& req) {
        if (req.method == "GET" && req.target == "/ping")
            return corvane_test::TestResponse::text(200, std::string(kPingBody), "application/json");
        return corvane_test::TestResponse::text(404, "not found");
    });
    const std::string url = server.url("/ping");

    TempDir dir;
    const fs::path db_path = dir.path / "bench.db";
    std::int32_t scripted = 0, plain = 0, single = 0, failing = 0;
    {
        auto db = check(persistence::open_database(db_path), "open database");
        check(persistence::init_schema(db), "create schema");
        scripted = make_collection(db, "ping with test scripts", url, kRequests, scripts_json(kPassingTest));
        plain = make_collection(db, "ping without scripts", url, kRequests, std::nullopt);
        single = make_collection(db, "one ping", url, 1, std::nullopt);
        failing = make_collection(db, "one ping with a failing test", url, 1, scripts_json(kFailingTest));
    }

    // The scripts must run: a failing test fails the run.
    expect_report(run_cli(db_path, failing), "collection with a failing test", 1, 0, 1);

    const ScriptCase script = script_case(url);
    double best_scripted = 1e9, best_plain = 1e9, best_curl = 1e9, best_single = 1e9;
    double best_engine = 1e9, best_pooled = 1e9;
    std::size_t connections_scripted = 0, connections_plain = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto before = server.connection_count();
        auto run = run_cli(db_path, scripted);
        expect_report(run, "collection with test scripts", 0, kRequests, 0);
        best_scripted = std::min(best_scripted, run.seconds);
        connections_scripted = server.connection_count() - before;

        before = server.connection_count();
        run = run_cli(db_path, plain);
        expect_report(run, "collection without scripts", 0, kRequests, 0);
        best_plain = std::min(best_plain, run.seconds);
        connections_plain = server.connection_count() - before;

        run = run_cli(db_path, single);
        expect_report(run, "one-request collection", 0, 1, 0);
        best_single = std::min(best_single, run.seconds);

        best_curl = std::min(best_curl, plain_curl_seconds(url));
        best_engine = std::min(best_engine, script_engine_seconds(script));
        best_pooled = std::min(best_pooled, pooled_script_seconds(script));
    }

    const double rps_scripted = kRequests / best_scripted;
    const double rps_plain = kRequests / best_plain;
    const double rps_curl = kRequests / best_curl;
    const double per_request_scripted = (best_scripted - best_single) / (kRequests - 1) * 1e6;
    const double per_request_plain = (best_plain - best_single) / (kRequests - 1) * 1e6;
    std::printf("Command-line collection run, %d sequential GETs over HTTP/1.1 keep-alive (best of %d)\n", kRequests,
                kRounds);
    std::printf("  CLI, post-response test script: %8.0f req/s  (%.3f s, %zu connection(s))\n", rps_scripted,
                best_scripted, connections_scripted);
    std::printf("  CLI, no scripts:                %8.0f req/s  (%.3f s, %zu connection(s))\n", rps_plain, best_plain,
                connections_plain);
    std::printf("  plain libcurl loop:             %8.0f req/s  (%.3f s)\n", rps_curl, best_curl);
    std::printf("  ratios: scripted/libcurl %.3f, unscripted/libcurl %.3f, scripted/unscripted %.3f\n",
                rps_scripted / rps_curl, rps_plain / rps_curl, rps_scripted / rps_plain);
    std::printf("  one-request run %.1f ms; per request after the first: %.0f us scripted, %.0f us unscripted, "
                "%.0f us libcurl\n",
                best_single * 1e3, per_request_scripted, per_request_plain, best_curl / kRequests * 1e6);
    std::printf("  the test script alone: %.0f us per run in a loop, %.0f us per run through the blocking pool\n",
                best_engine / kRequests * 1e6, best_pooled / kRequests * 1e6);
    curl_global_cleanup();
    return 0;
}
