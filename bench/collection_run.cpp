// The command line's speed and scale, side by side in one run:
//  - collection runs of 1,000 saved GETs to nginx on loopback (started here
//    with a configuration of its own; the test server when nginx is not
//    installed), by the real executable (`corvane -d DB --format json
//    collection --id N`), timed from the start of the process to its end
//    with both outputs drained, five of each taken in turns: with a
//    post-response test script of three `pm.test` checks (status, a JSON
//    member, a header) on every request (median and slowest), and without
//    scripts against `curl -K` doing the same 1,000 GETs over one
//    connection in one process, and a plain libcurl loop over one reused
//    handle in this process;
//  - `corvane quick URL` on the default database as a whole process against
//    one `curl` process;
//  - the resident memory of long runs (text and JSON output);
//  - imports by the executable (an own file of 20,000 requests, one of 8,000
//    folders, a Postman file of 20,000 items), cookie file and cookie JSON
//    imports of 100,000 cookies of one domain, and the strict JSON reader's
//    peak memory per input byte.
// Other timings are the best of several rounds. CORVANE_BENCH_EXE names
// another build of the program to measure (figures taken in turns). A
// one-request collection with a failing test shows that the scripts really
// run. The test script alone, in
// a loop and through the blocking pool as a run hands it over, shows what
// the scripts cost. With `--scripts` only the collection runs and the test
// script's figures are measured, with `--startup` only `corvane quick`
// against `curl`, with `--reader` only the strict JSON reader's figure.
// `--progress [BEFORE]` measures the unscripted run with standard error on
// a pipe and on /dev/null (wall time, CPU time and write calls), and
// `--cores [BEFORE]` the scripted and the unscripted run and `curl -K` on
// 1, 2 and 4 cores (taskset), with their context switches and page faults
// per request, and `--busy-cores [BEFORE]` the same while a busy loop of
// this process's runs on each of those cores; all three take BEFORE,
// another build of the program, in turns with this one, side by side.
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/blocking_pool.hpp"
#include "common/json.hpp"
#include "cookie/cookie.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "protocols/scripts.hpp"
#include "protocols/scripts_records.hpp"
#include "services/request_execution.hpp"
#include "process_run.hpp"
#include "support/test_server.hpp"

#ifndef CORVANE_EXE
#error "CORVANE_EXE must name the corvane executable"
#endif

extern char** environ;

using namespace corvane_client;
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// The program measured: the one built with this benchmark, or the one
// CORVANE_BENCH_EXE names (an earlier build, for figures taken in turns).
std::string corvane_exe() {
    const char* other = std::getenv("CORVANE_BENCH_EXE");
    return other && *other ? other : CORVANE_EXE;
}

constexpr int kRequests = 1000;
constexpr int kRounds = 3;
constexpr int kQuickRounds = 15;
constexpr std::string_view kPingBody = R"({"ok":true,"service":"bench","items":[1,2,3],"note":"seventy bytes"})";
constexpr std::string_view kPassingTests =
    R"(pm.test("status", () => pm.expect(pm.response.status).toBe(200));)"
    "\n"
    R"(pm.test("json member", () => pm.expect(pm.response.json.ok).toBe(true));)"
    "\n"
    // The engine gives header names in lower case.
    R"(pm.test("header", () => pm.expect(pm.response.headers["content-type"]).toContain("application/json"));)";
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
        check(persistence::insert_collection_request_at(db, request, i + 1), "insert request");
    }
    check(tx.commit(), "commit");
    return collection.id;
}

constexpr std::string_view kStartupOnly = "--startup";
constexpr std::string_view kReaderOnly = "--reader";

using corvane_bench::CliRun;
using corvane_bench::kPeakOf;
using corvane_bench::peak_of;
using corvane_bench::run_process;

CliRun run_cli(const fs::path& db, std::int32_t collection_id, const char* format = "json", bool keep = true,
               bool peak = false) {
    return run_process({corvane_exe(), "-d", db.string(), "--format", format, "collection", "--id",
                        std::to_string(collection_id)},
                       {}, keep, peak);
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
// plain loop on this thread, then the way a run hands it over: from the
// runtime through the blocking pool and back.
struct ScriptCase {
    protocols::RequestScripts scripts;
    models::HttpResponse response;
};

ScriptCase script_case(const std::string& url) {
    ScriptCase c;
    c.scripts.js_post_response = std::string(kPassingTests);
    c.response.url = url;
    c.response.status = 200;
    c.response.headers = {{"content-type", "application/json"}, {"content-length", std::to_string(kPingBody.size())}};
    c.response.body = std::string(kPingBody);
    c.response.size = c.response.body.size();
    return c;
}

void expect_pass(const AppResult<protocols::ScriptPhaseResult>& r, int run) {
    if (!r || r->test_results.size() != 3 || protocols::script_failure_summary(*r))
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

asio::awaitable<double> pooled_script_loop(const ScriptCase& c, BlockingPool& pool) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        std::function<services::PostResponseWork()> work = [&c] {
            return services::post_response_worker(c.scripts, c.response, models::VariableContext{});
        };
        auto done = co_await services::run_blocking<services::PostResponseWork>(pool, std::move(work));
        if (!done) fail("the blocking pool dropped a script run");
        expect_pass(done->result, i + 1);
    }
    co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// On a runtime of one thread, as the command line has.
double pooled_script_seconds(const ScriptCase& c) {
    BlockingPool pool;
    asio::thread_pool runtime(1);
    const double seconds = asio::co_spawn(runtime, pooled_script_loop(c, pool), asio::use_future).get();
    runtime.join();
    return seconds;
}


void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail(fmt::format("writing {}", path.string()));
}

// A Postman v2.1 collection of `count` GETs.
std::string postman_file(int count, const std::string& url) {
    std::string text = R"({"info":{"name":"bench postman","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += fmt::format(R"({{"name":"item {}","request":{{"method":"GET","header":[{{"key":"Accept","value":"application/json"}}],"url":"{}?n={}"}}}})",
                            i + 1, url, i + 1);
    }
    text += "]}";
    return text;
}

// An own collection file, as the executable exports it, of a collection
// made here: `requests` GETs at the top, or one folder with one request
// each for `folders` folders.
std::string own_file(const TempDir& dir, const std::string& name, const std::string& url, int requests, int folders) {
    const fs::path db_path = dir.path / (name + ".db");
    std::int32_t id = 0;
    {
        auto db = check(persistence::open_database(db_path), "open database");
        check(persistence::init_schema(db), "create schema");
        auto tx = check(persistence::Transaction::begin(db), "begin");
        auto collection = check(persistence::insert_collection(db, name, std::nullopt), "insert collection");
        id = collection.id;
        int order = 0;
        auto add = [&](std::optional<std::int32_t> folder, int n) {
            persistence::NewCollectionRequest request;
            request.collection_id = id;
            request.folder_id = folder;
            request.name = fmt::format("request {}", n);
            request.method = "GET";
            request.url = fmt::format("{}?n={}", url, n);
            check(persistence::insert_collection_request_at(db, request, ++order), "insert request");
        };
        for (int i = 0; i < requests; ++i) add(std::nullopt, i + 1);
        for (int f = 0; f < folders; ++f) {
            auto folder = check(persistence::insert_collection_folder_at(db, id, fmt::format("folder {}", f + 1),
                                                                         std::nullopt, f + 1),
                                "insert folder");
            add(folder.id, f + 1);
        }
        check(tx.commit(), "commit");
    }
    const fs::path file = dir.path / (name + ".json");
    auto run = run_process({corvane_exe(), "-d", db_path.string(), "export", "--id", std::to_string(id), "-o",
                            file.string()});
    if (run.exit_code != 0) fail(fmt::format("export of {}: {}", name, last_lines(run.err, 4)));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Best time of `rounds` imports of `file`, each into a fresh database.
double import_seconds(const TempDir& dir, const fs::path& file, int rounds) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const fs::path db = dir.path / fmt::format("import-{}.db", r);
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix, ec);
        auto run = run_process({corvane_exe(), "-d", db.string(), "import", file.string()});
        if (run.exit_code != 0) fail(fmt::format("import of {}: {}", file.string(), last_lines(run.err, 4)));
        best = std::min(best, run.seconds);
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix, ec);
    }
    return best;
}

std::size_t jar_size(const cookie::CookieJar& jar) {
    std::size_t n = 0;
    for (const auto& [domain, list] : jar.domains) n += list.size();
    return n;
}

template <class F>
double best_seconds(int rounds, F&& f) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The peak resident memory that parsing `text` with the strict reader adds,
// per byte of the text: measured in a child process of its own, against the
// same child's peak with the text alone.
double reader_bytes_per_input_byte(const std::string& text) {
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        auto doc = json::parse_document(text);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        if (!doc) _exit(2);
        // The growth in KiB, in 1/16 of the text's size (exit status: 0..254).
        const double grown = static_cast<double>(after.ru_maxrss - before.ru_maxrss) * 1024.0;
        const double per_byte = grown / static_cast<double>(text.size());
        _exit(static_cast<int>(std::min(254.0, per_byte * 2.0)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) fail("reader child failed");
    if (WEXITSTATUS(status) == 254) return 127.0;
    return WEXITSTATUS(status) / 2.0;
}

// The strict reader: a 10 MB array of zeros, and a HAR-shaped log.
void print_reader_figure(const std::string& url) {
    std::string zeros = "[0";
    while (zeros.size() < 10'000'000) zeros += ",0";
    zeros += "]";
    std::string har = R"({"log":{"version":"1.2","creator":{"name":"bench","version":"1"},"entries":[)";
    for (int i = 0; har.size() < 20'000'000; ++i) {
        if (i > 0) har += ',';
        har += fmt::format(
            R"({{"startedDateTime":"2026-01-01T00:00:00.000Z","time":12.5,"request":{{"method":"GET","url":"{}?n={}","httpVersion":"HTTP/1.1","headers":[{{"name":"Accept","value":"application/json"}},{{"name":"User-Agent","value":"bench/1.0"}}],"queryString":[{{"name":"n","value":"{}"}}],"cookies":[],"headersSize":-1,"bodySize":0}},"response":{{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[{{"name":"Content-Type","value":"application/json"}}],"cookies":[],"content":{{"size":70,"mimeType":"application/json","text":"{{\"ok\":true}}"}},"redirectURL":"","headersSize":-1,"bodySize":70}},"cache":{{}},"timings":{{"send":0,"wait":12,"receive":0.5}}}})",
            url, i, i);
    }
    har += "]}}";
    const double zeros_ratio = reader_bytes_per_input_byte(zeros);
    const double har_ratio = reader_bytes_per_input_byte(har);
    const double zeros_seconds = best_seconds(1, [&] {
        if (!json::parse_document(zeros)) fail("zeros parse");
    });

    std::printf("  strict JSON reader, peak memory per input byte (target <= 15): %.1f MB array of zeros %.1f x "
                "(parse %.2f s), %.1f MB HAR %.1f x\n",
                zeros.size() / 1e6, zeros_ratio, zeros_seconds, har.size() / 1e6, har_ratio);
}

// nginx on 127.0.0.1 with a configuration of its own in a temporary folder,
// serving the same ping answer as the test server (and its connection
// counts through stub_status); none when nginx is not installed or does
// not start.
class Nginx {
public:
    static std::unique_ptr<Nginx> start() {
        const char* exe = "/usr/sbin/nginx";
        if (access(exe, X_OK) != 0) return nullptr;
        auto n = std::unique_ptr<Nginx>(new Nginx());
        n->port_ = corvane_test::free_local_port();
        const std::string d = n->dir_.path.string();
        for (const char* sub : {"logs", "tmp"}) fs::create_directories(n->dir_.path / sub);
        write_file(n->dir_.path / "nginx.conf",
                   fmt::format(R"(daemon off;
master_process off;
worker_processes 1;
error_log {0}/logs/error.log warn;
pid {0}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {0}/tmp/body;
    proxy_temp_path {0}/tmp/proxy;
    fastcgi_temp_path {0}/tmp/fastcgi;
    uwsgi_temp_path {0}/tmp/uwsgi;
    scgi_temp_path {0}/tmp/scgi;
    keepalive_requests 1000000;
    keepalive_timeout 60s;
    server {{
        listen 127.0.0.1:{1};
        location /ping {{ default_type application/json; return 200 '{2}'; }}
        location = /nginx-status {{ stub_status; }}
    }}
}}
)",
                               d, n->port_, kPingBody));
        const std::string conf = (n->dir_.path / "nginx.conf").string();
        const std::string log = (n->dir_.path / "logs" / "error.log").string();
        n->pid_ = corvane_test::spawn_quiet({exe, "-p", d, "-e", log, "-c", conf});
        if (n->pid_ < 0) return nullptr;
        for (int i = 0; i < 200; ++i) {
            if (n->accepted()) return n;
            int status = 0;
            if (waitpid(n->pid_, &status, WNOHANG) == n->pid_) {
                n->pid_ = 0;
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }
    ~Nginx() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
    // Connections accepted so far (this question's own included); none when
    // the server does not answer.
    std::optional<std::size_t> accepted() const {
        CURL* easy = curl_easy_init();
        std::string text;
        const std::string status_url = url("/nginx-status");
        curl_easy_setopt(easy, CURLOPT_URL, status_url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2000L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(p, size * n);
            return size * n;
        });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &text);
        const CURLcode rc = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        // "Active connections: 1 \nserver accepts handled requests\n 5 5 9 \n..."
        const auto at = text.find("requests\n");
        if (rc != CURLE_OK || at == std::string::npos) return std::nullopt;
        return std::strtoull(text.c_str() + at + 9, nullptr, 10);
    }
    // Connections opened by what ran between two counts.
    std::size_t connections_since(std::size_t before) const { return accepted().value_or(before + 1) - before - 1; }

private:
    Nginx() = default;
    TempDir dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
};

// `curl -K FILE`: one process doing `kRequests` GETs of `url` over one
// connection, as the reference of the unscripted run. Its output goes to
// a pipe this process drains, as the program's report does.
fs::path curl_config(const TempDir& dir, const std::string& url) {
    const fs::path file = dir.path / "curl-urls.txt";
    std::string text;
    for (int i = 0; i < kRequests; ++i) text += fmt::format("url = \"{}\"\n", url);
    write_file(file, text);
    return file;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One request as a whole process: `corvane quick` on the default database
// (a data folder of its own, made by a first run) and `curl`, the best of
// kQuickRounds each, taken in turns.
std::pair<double, double> quick_and_curl_seconds(const TempDir& dir, const std::string& url) {
    const std::string xdg = "XDG_DATA_HOME=" + (dir.path / "data").string();
    fs::create_directories(dir.path / "data");
    if (run_process({corvane_exe(), "quick", url}, {xdg}).exit_code != 0) fail("corvane quick failed");
    double best_quick = 1e9, best_curl = 1e9;
    for (int round = 0; round < kQuickRounds; ++round) {
        auto quick = run_process({corvane_exe(), "quick", url}, {xdg});
        if (quick.exit_code != 0) fail("corvane quick failed: " + last_lines(quick.err, 4));
        best_quick = std::min(best_quick, quick.seconds);
        auto curl = run_process({"/usr/bin/curl", "-s", url});
        if (curl.exit_code != 0) fail("curl failed");
        best_curl = std::min(best_curl, curl.seconds);
    }
    return {best_quick, best_curl};
}

void print_quick_figure(double best_quick, double best_curl) {
    std::printf("  one request as a process (best of %d): corvane quick %.1f ms, curl %.1f ms, ratio %.2f, "
                "target <= 1.5\n",
                kQuickRounds, best_quick * 1e3, best_curl * 1e3, best_quick / best_curl);
}

constexpr std::string_view kProgressOnly = "--progress";
constexpr std::string_view kCoresOnly = "--cores";
constexpr std::string_view kBusyCoresOnly = "--busy-cores";

// The builds compared: this one, and the one given after the mode.
std::vector<std::pair<std::string, std::string>> builds_compared(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> builds = {{"this build", corvane_exe()}};
    if (argc > 2) builds.emplace_back("before", argv[2]);
    return builds;
}

// A JSON-report run of the collection by `exe`, after `prefix` (taskset).
CliRun run_report(const std::vector<std::string>& prefix, const std::string& exe, const fs::path& db,
                  std::int32_t collection_id, bool err_to_null = false) {
    std::vector<std::string> args = prefix;
    for (const auto& a : {exe, std::string("-d"), db.string(), std::string("--format"), std::string("json"),
                          std::string("collection"), std::string("--id"), std::to_string(collection_id)})
        args.push_back(a);
    return run_process(args, {}, true, false, err_to_null);
}

struct Medians {
    double wall = 0, cpu = 0, writes = 0;
    // Per run: context switches (waits, preemptions) and page faults.
    double voluntary = 0, involuntary = 0, faults = 0;
};

Medians medians_of(const std::vector<CliRun>& runs) {
    std::vector<double> wall, cpu, writes, voluntary, involuntary, faults;
    for (const auto& r : runs) {
        wall.push_back(r.seconds);
        cpu.push_back(r.cpu_seconds);
        writes.push_back(static_cast<double>(r.write_calls));
        voluntary.push_back(static_cast<double>(r.voluntary_switches));
        involuntary.push_back(static_cast<double>(r.involuntary_switches));
        faults.push_back(static_cast<double>(r.page_faults));
    }
    return {median(wall), median(cpu), median(writes), median(voluntary), median(involuntary), median(faults)};
}

// What a run waited for and how it used the processor, per request: its
// context switches (a wait for an event, a preemption) and page faults.
std::string switches_per_request(const Medians& m) {
    return fmt::format("{:.2f} waits + {:.2f} preemptions, {:.2f} page faults per request", m.voluntary / kRequests,
                       m.involuntary / kRequests, m.faults / kRequests);
}

// `--progress`: the progress lines' cost. The unscripted run of kRequests
// GETs, its standard error on a pipe and on /dev/null, each build in turns.
void print_progress_figures(int argc, char** argv, const fs::path& db, std::int32_t plain, const char* server) {
    constexpr int kProgressRounds = 7;
    const auto builds = builds_compared(argc, argv);
    std::vector<std::vector<CliRun>> on_pipe(builds.size()), on_null(builds.size());
    for (int round = 0; round < kProgressRounds; ++round) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
            auto piped = run_report({}, builds[b].second, db, plain);
            expect_report(piped, "collection without scripts, standard error on a pipe", 0, kRequests, 0);
            on_pipe[b].push_back(piped);
            auto nulled = run_report({}, builds[b].second, db, plain, true);
            if (nulled.exit_code != 0) fail("collection without scripts, standard error on /dev/null: failed");
            on_null[b].push_back(nulled);
        }
    }
    std::printf("Progress lines: %d GETs without scripts to %s, JSON report, median of %d runs in turns\n",
                kRequests, server, kProgressRounds);
    for (std::size_t b = 0; b < builds.size(); ++b) {
        const auto pipe = medians_of(on_pipe[b]);
        const auto null = medians_of(on_null[b]);
        std::printf("  %-10s stderr on a pipe %.3f s wall, %.3f s CPU, %.0f write calls; on /dev/null %.3f s wall, "
                    "%.3f s CPU, %.0f write calls; pipe against /dev/null %.2f x wall\n",
                    builds[b].first.c_str(), pipe.wall, pipe.cpu, pipe.writes, null.wall, null.cpu, null.writes,
                    pipe.wall / null.wall);
    }
}

// The first `count` processors this process may run on, as taskset takes them.
std::string first_processors(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity");
    std::string list;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        list += (taken++ ? "," : "") + std::to_string(cpu);
    }
    return list;
}

// One thread spinning on each of the given processors while it lives: a
// machine whose cores are all taken by other work, so that every wake-up
// of the program measured waits for the scheduler.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity");
        for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(threads_.size()) < count; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            threads_.emplace_back([this, cpu] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// `--cores`: the scripted and the unscripted run and `curl -K`, each build
// in turns, on 1, 2 and 4 processors; with `--busy-cores` each of those
// processors also runs a busy loop of this process's.
void print_core_figures(int argc, char** argv, const fs::path& db, std::int32_t scripted, std::int32_t plain,
                        const fs::path& urls_file, const char* server) {
    constexpr int kCoreRounds = 5;
    const bool busy = argv[1] == kBusyCoresOnly;
    const auto builds = builds_compared(argc, argv);
    std::printf("Runs on few cores%s: %d GETs to %s, JSON report, median of %d runs in turns (taskset)\n",
                busy ? ", each also running a busy loop" : "", kRequests, server, kCoreRounds);
    for (const int cores : {1, 2, 4}) {
        const std::vector<std::string> prefix = {"/usr/bin/taskset", "-c", first_processors(cores)};
        std::optional<BusyLoops> loops;
        if (busy) loops.emplace(cores);
        std::vector<std::vector<CliRun>> with_scripts(builds.size()), without(builds.size());
        std::vector<CliRun> curl_runs;
        for (int round = 0; round < kCoreRounds; ++round) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                auto run = run_report(prefix, builds[b].second, db, scripted);
                expect_report(run, "collection with test scripts", 0, kRequests, 0);
                with_scripts[b].push_back(run);
                run = run_report(prefix, builds[b].second, db, plain);
                expect_report(run, "collection without scripts", 0, kRequests, 0);
                without[b].push_back(run);
            }
            std::vector<std::string> curl = prefix;
            for (const auto& a : {"/usr/bin/curl", "-s", "-K"}) curl.emplace_back(a);
            curl.push_back(urls_file.string());
            auto run = run_process(curl, {}, false);
            if (run.exit_code != 0) fail(fmt::format("curl -K: exit code {}", run.exit_code));
            curl_runs.push_back(run);
        }
        const auto curl = medians_of(curl_runs);
        std::printf("  %d core(s), processors %s; curl -K %.3f s wall, %.3f s CPU; %s\n", cores, prefix[2].c_str(),
                    curl.wall, curl.cpu, switches_per_request(curl).c_str());
        std::vector<Medians> scripted_medians, plain_medians;
        for (std::size_t b = 0; b < builds.size(); ++b) {
            scripted_medians.push_back(medians_of(with_scripts[b]));
            plain_medians.push_back(medians_of(without[b]));
            const auto& s = scripted_medians.back();
            const auto& p = plain_medians.back();
            std::printf("    %-10s scripted %.3f s wall, %.3f s CPU (%.0f us CPU per request); unscripted %.3f s wall, "
                        "%.3f s CPU, %.2f x curl's speed; %s\n",
                        builds[b].first.c_str(), s.wall, s.cpu, s.cpu / kRequests * 1e6, p.wall, p.cpu,
                        curl.wall / p.wall, switches_per_request(p).c_str());
        }
        if (builds.size() == 2)
            std::printf("    this build against before: scripted %.2f x wall, %.2f x CPU per request; unscripted "
                        "%.2f x wall, %.2f x CPU\n",
                        scripted_medians[0].wall / scripted_medians[1].wall,
                        scripted_medians[0].cpu / scripted_medians[1].cpu, plain_medians[0].wall / plain_medians[1].wall,
                        plain_medians[0].cpu / plain_medians[1].cpu);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && argv[1] == kPeakOf) return peak_of(argv + 2);
    const bool scripts_only = argc > 1 && (argv[1] == std::string_view("--scripts") || argv[1] == kProgressOnly ||
                                           argv[1] == kCoresOnly || argv[1] == kBusyCoresOnly);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    corvane_test::TestServer server([](const corvane_test::TestRequest& req) {
        if (req.method == "GET" && req.target.starts_with("/ping"))
            return corvane_test::TestResponse::text(200, std::string(kPingBody), "application/json");
        return corvane_test::TestResponse::text(404, "not found");
    });
    const std::string url = server.url("/ping");

    // `--reader`: only the strict JSON reader's figure.
    if (argc > 1 && argv[1] == kReaderOnly) {
        print_reader_figure(url);
        curl_global_cleanup();
        return 0;
    }
    TempDir dir;
    // `--startup`: only the one-request process figure.
    if (argc > 1 && argv[1] == kStartupOnly) {
        const auto [best_quick, best_curl_process] = quick_and_curl_seconds(dir, url);
        print_quick_figure(best_quick, best_curl_process);
        curl_global_cleanup();
        return 0;
    }
    // The timed runs go to nginx on loopback when it is installed, and to
    // the test server otherwise; the long runs and imports to the test server.
    const auto nginx = Nginx::start();
    const std::string run_url = nginx ? nginx->url("/ping") : url;
    auto connections_now = [&]() -> std::size_t {
        return nginx ? nginx->accepted().value_or(0) : server.connection_count();
    };
    auto connections_since = [&](std::size_t before) {
        return nginx ? nginx->connections_since(before) : server.connection_count() - before;
    };
    const fs::path db_path = dir.path / "bench.db";
    std::int32_t scripted = 0, plain = 0, single = 0, failing = 0, long_run = 0, longest_run = 0;
    constexpr int kLongRun = 20'000, kLongestRun = 100'000;
    {
        auto db = check(persistence::open_database(db_path), "open database");
        check(persistence::init_schema(db), "create schema");
        scripted = make_collection(db, "ping with test scripts", run_url, kRequests, scripts_json(kPassingTests));
        plain = make_collection(db, "ping without scripts", run_url, kRequests, std::nullopt);
        single = make_collection(db, "one ping", run_url, 1, std::nullopt);
        failing = make_collection(db, "one ping with a failing test", run_url, 1, scripts_json(kFailingTest));
        if (!scripts_only) {
            long_run = make_collection(db, "a long run", url, kLongRun, std::nullopt);
            longest_run = make_collection(db, "the longest run", url, kLongestRun, std::nullopt);
        }
    }
    const fs::path urls_file = curl_config(dir, run_url);
    const bool have_curl = access("/usr/bin/curl", X_OK) == 0;
    const char* server_name = nginx ? "nginx" : "the test server";
    if (argc > 1 && (argv[1] == kProgressOnly || argv[1] == kCoresOnly || argv[1] == kBusyCoresOnly)) {
        if (argv[1] == kProgressOnly) print_progress_figures(argc, argv, db_path, plain, server_name);
        else if (have_curl) print_core_figures(argc, argv, db_path, scripted, plain, urls_file, server_name);
        else fail(std::string(argv[1]) + " needs /usr/bin/curl");
        curl_global_cleanup();
        return 0;
    }

    // The scripts must run: a failing test fails the run.
    expect_report(run_cli(db_path, failing), "collection with a failing test", 1, 0, 1);

    const ScriptCase script = script_case(run_url);
    // Five runs of each, taken in turns: the scripted run, the unscripted
    // run and `curl -K` doing the same GETs.
    constexpr int kRunRounds = 5;
    std::vector<double> scripted_s, plain_s, curl_k_s;
    double best_curl = 1e9, best_single = 1e9;
    double best_engine = 1e9, best_pooled = 1e9;
    std::size_t connections_scripted = 0, connections_plain = 0, connections_curl_k = 0;
    for (int round = 0; round < kRunRounds; ++round) {
        auto before = connections_now();
        auto run = run_cli(db_path, scripted);
        expect_report(run, "collection with test scripts", 0, kRequests, 0);
        scripted_s.push_back(run.seconds);
        connections_scripted = std::max(connections_scripted, connections_since(before));

        before = connections_now();
        run = run_cli(db_path, plain);
        expect_report(run, "collection without scripts", 0, kRequests, 0);
        plain_s.push_back(run.seconds);
        connections_plain = std::max(connections_plain, connections_since(before));

        if (have_curl) {
            before = connections_now();
            run = run_process({"/usr/bin/curl", "-s", "-K", urls_file.string()}, {}, false);
            if (run.exit_code != 0) fail(fmt::format("curl -K: exit code {}", run.exit_code));
            curl_k_s.push_back(run.seconds);
            connections_curl_k = std::max(connections_curl_k, connections_since(before));
        }

        run = run_cli(db_path, single);
        expect_report(run, "one-request collection", 0, 1, 0);
        best_single = std::min(best_single, run.seconds);

        if (round < kRounds) {
            best_curl = std::min(best_curl, plain_curl_seconds(run_url));
            best_engine = std::min(best_engine, script_engine_seconds(script));
            best_pooled = std::min(best_pooled, pooled_script_seconds(script));
        }
    }

    const double median_scripted = median(scripted_s);
    const double best_scripted = *std::min_element(scripted_s.begin(), scripted_s.end());
    const double worst_scripted = *std::max_element(scripted_s.begin(), scripted_s.end());
    const double best_plain = *std::min_element(plain_s.begin(), plain_s.end());
    const double rps_plain = kRequests / best_plain;
    const double rps_curl = kRequests / best_curl;
    const double per_request_scripted = (median_scripted - best_single) / (kRequests - 1) * 1e6;
    const double per_request_plain = (best_plain - best_single) / (kRequests - 1) * 1e6;
    std::printf("Command-line speed and scale (nproc %u; best of %d unless said)\n", std::thread::hardware_concurrency(),
                kRounds);
    std::printf("  %d sequential GETs over HTTP/1.1 keep-alive to %s on loopback, process start to exit, "
                "%d runs each in turns:\n",
                kRequests, nginx ? "nginx" : "the test server", kRunRounds);
    std::printf("    CLI, 3 pm.test checks each:  median %5.0f req/s, slowest %5.0f, fastest %5.0f "
                "(%zu connection(s))   target: median >= 3500, none below 3000\n",
                kRequests / median_scripted, kRequests / worst_scripted, kRequests / best_scripted,
                connections_scripted);
    if (!curl_k_s.empty()) {
        const double best_curl_k = *std::min_element(curl_k_s.begin(), curl_k_s.end());
        std::printf("    CLI, no scripts:             best %.3f s, median %.3f s (%zu connection(s)); curl -K best "
                    "%.3f s, median %.3f s (%zu connection(s)); speed against curl: %.2f x best, %.2f x median, "
                    "target >= 1.0\n",
                    best_plain, median(plain_s), connections_plain, best_curl_k, median(curl_k_s), connections_curl_k,
                    best_curl_k / best_plain, median(curl_k_s) / median(plain_s));
    } else {
        std::printf("    CLI, no scripts:             best %.3f s, median %.3f s (%zu connection(s)); no curl\n",
                    best_plain, median(plain_s), connections_plain);
    }
    std::printf("    plain libcurl loop:          %8.0f req/s  (%.3f s); the CLI's unscripted run %.2f of it\n",
                rps_curl, best_curl, rps_plain / rps_curl);
    std::printf("    one-request run %.1f ms; per request after the first: %.0f us scripted (median run), %.0f us "
                "unscripted, %.0f us libcurl\n",
                best_single * 1e3, per_request_scripted, per_request_plain, best_curl / kRequests * 1e6);
    std::printf("    the test script alone: %.0f us per run in a loop, %.0f us per run through the blocking pool\n",
                best_engine / kRequests * 1e6, best_pooled / kRequests * 1e6);
    if (scripts_only) {
        curl_global_cleanup();
        return 0;
    }

    const auto [best_quick, best_curl_process] = quick_and_curl_seconds(dir, url);

    // Resident memory of long runs: 1,000, 20,000 and 100,000 requests.
    struct MemoryRow {
        int requests;
        double text_mb, json_mb, text_seconds;
    };
    std::vector<MemoryRow> memory;
    for (auto [id, n] : {std::pair{plain, kRequests}, std::pair{long_run, kLongRun}, std::pair{longest_run, kLongestRun}}) {
        auto text = run_cli(db_path, id, "text", false, true);
        if (text.exit_code != 0) fail(fmt::format("text run of {} requests: exit {}", n, text.exit_code));
        auto json_run = run_cli(db_path, id, "json", false, true);
        if (json_run.exit_code != 0) fail(fmt::format("JSON run of {} requests: exit {}", n, json_run.exit_code));
        memory.push_back({n, text.max_rss_mb, json_run.max_rss_mb, text.seconds});
    }

    // Imports by the executable.
    const fs::path own_requests = dir.path / "own-requests.json";
    const fs::path own_folders = dir.path / "own-folders.json";
    const fs::path postman = dir.path / "postman.json";
    write_file(own_requests, own_file(dir, "own 20000 requests", url, 20'000, 0));
    write_file(own_folders, own_file(dir, "own 8000 folders", url, 0, 8'000));
    write_file(postman, postman_file(20'000, url));
    const double import_own = import_seconds(dir, own_requests, kRounds);
    const double import_folders = import_seconds(dir, own_folders, kRounds);
    const double import_postman = import_seconds(dir, postman, kRounds);

    // Cookie imports: 100,000 cookies of one domain.
    constexpr int kCookies = 100'000;
    std::string netscape = "# Netscape HTTP Cookie File\n";
    std::string cookie_json = "[";
    for (int i = 0; i < kCookies; ++i) {
        netscape += fmt::format(".bench.example\tTRUE\t/\tFALSE\t0\tcookie{}\tvalue{}\n", i, i);
        if (i > 0) cookie_json += ',';
        cookie_json += fmt::format(R"({{"name":"cookie{}","value":"value{}","domain":"bench.example","path":"/"}})", i, i);
    }
    cookie_json += "]";
    const double cookies_file = best_seconds(kRounds, [&] {
        auto jar = cookie::import_netscape_cookie_file(netscape);
        if (!jar || jar_size(*jar) != kCookies) fail("cookie file import");
    });
    const double cookies_json = best_seconds(kRounds, [&] {
        auto jar = cookie::import_cookies_json(cookie_json);
        if (!jar || jar_size(*jar) != kCookies) fail("cookie JSON import");
    });

    print_quick_figure(best_quick, best_curl_process);
    std::printf("  resident memory of a run (target <= 40 MB at 100,000):\n");
    for (const auto& row : memory)
        std::printf("    %6d requests: text %.1f MB, JSON %.1f MB (text run %.2f s, %.0f req/s)\n", row.requests,
                    row.text_mb, row.json_mb, row.text_seconds, row.requests / row.text_seconds);
    std::printf("  import (process start to exit; target <= 1 s): own file of 20,000 requests %.2f s, "
                "own file of 8,000 folders %.2f s, Postman file of 20,000 items %.2f s\n",
                import_own, import_folders, import_postman);
    std::printf("  cookie import, %d cookies of one domain (target <= 1 s): cookie file %.3f s, cookie JSON %.3f s\n",
                kCookies, cookies_file, cookies_json);
    print_reader_figure(url);
    curl_global_cleanup();
    return 0;
}
