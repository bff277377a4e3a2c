// The credential store on the command line, side by side in one run, each
// row against the same work without credentials (or without a store):
//  - `import` of a Postman file of 2,000 requests, each with its own bearer
//    token, against the same file without tokens;
//  - `export` of a collection of 20,000 requests that holds no credential,
//    with the Secret Service against a program that finds none;
//  - a `collection` run of 2,000 saved GETs with bearer auth (the imported
//    ones) against the same GETs without auth, to a loopback server.
// The store already holds 3,000 entries of another collection when the rows
// are measured. Everything runs in a private D-Bus session with its own
// gnome-keyring (the benchmark starts one for itself, as scripts/run-tests
// does), so the user's keyring is never touched. The keyring of 3,000
// entries is made once and kept beside the benchmark (gnome-keyring takes
// minutes to fill one), then copied for each run. With `--linear` the
// import of 20,000 requests with tokens is measured too (it takes long: the
// keyring daemon's own work per new entry grows with its size).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "process_run.hpp"
#include "support/test_server.hpp"

#ifndef CORVANE_EXE
#error "CORVANE_EXE must name the corvane executable"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kOtherEntries = 3000;
constexpr int kImported = 2000;
constexpr int kExported = 20000;
constexpr std::string_view kInSession = "CORVANE_BENCH_KEYRING_SESSION";
constexpr std::string_view kKeyringPassword = "bench-keyring-password";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_credential_store: %s\n", what.c_str());
    std::exit(1);
}

using Run = corvane_bench::CliRun;
using corvane_bench::run_process;

Run corvane(const fs::path& db, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {CORVANE_EXE, "-d", db.string()});
    return run_process(args, env);
}

Run expect_ok(Run r, std::string_view what) {
    if (r.exit_code != 0) fail(fmt::format("{} failed ({}):\n{}\n{}", what, r.exit_code, r.out, r.err.substr(0, 2000)));
    return r;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("writing " + path.string());
}

// A Postman file of `count` GETs to `url`, each with its own bearer token
// when `tokens` is set.
std::string postman_file(std::string_view name, int count, const std::string& url, bool tokens) {
    std::string items;
    items.reserve(static_cast<std::size_t>(count) * 160);
    for (int i = 0; i < count; ++i) {
        if (i) items += ",";
        items += fmt::format(R"({{"name":"R{}","request":{{"method":"GET","url":"{}?n={}")", i, url, i);
        if (tokens) items += fmt::format(R"(,"auth":{{"type":"bearer","bearer":[{{"key":"token","value":"tok-{}-{}"}}]}})", name, i);
        items += "}}";
    }
    return fmt::format(R"({{"info":{{"name":"{}"}},"item":[{}]}})", name, items);
}

int collection_id(const fs::path& db, std::string_view name) {
    const auto listed = expect_ok(corvane(db, {"list", "--type", "collections"}), "list");
    // "[id] name ..." lines
    std::size_t pos = 0;
    while ((pos = listed.out.find('[', pos)) != std::string::npos) {
        const auto close = listed.out.find(']', pos);
        if (close == std::string::npos) break;
        const auto line_end = listed.out.find('\n', close);
        const auto rest = listed.out.substr(close + 2, line_end - close - 2);
        if (rest.rfind(std::string(name), 0) == 0) return std::stoi(listed.out.substr(pos + 1, close - pos - 1));
        pos = close;
    }
    fail(fmt::format("no collection {} in:\n{}", name, listed.out));
}

void row(std::string_view what, double with, double without, std::string_view target) {
    std::printf("%-58s %8.2f s %8.2f s %6.2f x   %s\n", std::string(what).c_str(), with, without, with / without,
                std::string(target).c_str());
}

// Inside the private session: fills the keyring once (kept at `cache`) and
// measures the rows.
int measure(const fs::path& cache, bool linear) {
    const fs::path home = std::getenv("HOME");
    const fs::path work = home / "work";
    fs::create_directories(work);
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "ok");
    });
    const std::string url = server.url("/item");
    const fs::path db = work / "corvane.db";

    if (!fs::exists(cache)) {
        std::fprintf(stderr, "making a keyring of %d entries (once; kept at %s)...\n", kOtherEntries, cache.c_str());
        const fs::path other_db = work / "other.db";
        write_file(work / "other.json", postman_file("Other", kOtherEntries, url, true));
        const auto made = expect_ok(corvane(other_db, {"import", (work / "other.json").string()}), "import of the other collection");
        std::fprintf(stderr, "  %.1f s\n", made.seconds);
        fs::copy_file(home / "data/keyrings/login.keyring", cache, fs::copy_options::overwrite_existing);
    }

    write_file(work / "tokens.json", postman_file("Tokens", kImported, url, true));
    write_file(work / "plain.json", postman_file("Plain", kImported, url, false));
    write_file(work / "large.json", postman_file("Large", kExported, url, false));

    std::printf("%-58s %10s %10s %8s   %s\n", "work", "store", "without", "ratio", "target");
    const auto plain = expect_ok(corvane(db, {"import", (work / "plain.json").string()}), "import without tokens");
    const auto tokens = expect_ok(corvane(db, {"import", (work / "tokens.json").string()}), "import with tokens");
    row(fmt::format("import of {} requests, each with a bearer token", kImported), tokens.seconds, plain.seconds,
        "<= 5 s");

    expect_ok(corvane(db, {"import", (work / "large.json").string()}), "import of the large collection");
    const auto large = std::to_string(collection_id(db, "Large"));
    const std::vector<std::string> no_service = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
    double export_with = 1e9, export_without = 1e9;
    for (int round = 0; round < 3; ++round) {
        export_without = std::min(export_without,
                                  expect_ok(corvane(db, {"export", "--id", large}, no_service), "export without a service").seconds);
        export_with = std::min(export_with, expect_ok(corvane(db, {"export", "--id", large}), "export").seconds);
    }
    row(fmt::format("export of {} requests without credentials (best of 3)", kExported), export_with, export_without,
        "<= 1.2 x");

    const auto with_auth = std::to_string(collection_id(db, "Tokens"));
    const auto without_auth = std::to_string(collection_id(db, "Plain"));
    double run_with = 1e9, run_without = 1e9;
    for (int round = 0; round < 3; ++round) {
        run_without = std::min(run_without, expect_ok(corvane(db, {"--format", "json", "collection", "--id", without_auth}),
                                                      "run without auth").seconds);
        run_with = std::min(run_with, expect_ok(corvane(db, {"--format", "json", "collection", "--id", with_auth}),
                                                "run with bearer auth").seconds);
    }
    row(fmt::format("collection run of {} requests with bearer auth (best of 3)", kImported), run_with, run_without,
        "<= 2 x");
    if (server.request_count() != static_cast<std::size_t>(6 * kImported))
        fail(fmt::format("the server saw {} requests", server.request_count()));
    for (const auto& r : server.requests())
        if (r.header("Authorization") && r.header("Authorization")->rfind("Bearer tok-Tokens-", 0) != 0)
            fail("a run sent the wrong token: " + *r.header("Authorization"));

    if (linear) {
        write_file(work / "tokens20k.json", postman_file("Tokens20k", 10 * kImported, url, true));
        const auto big = expect_ok(corvane(db, {"import", (work / "tokens20k.json").string()}), "import of 20,000");
        row(fmt::format("import of {} requests with tokens, against 10 x {}", 10 * kImported, kImported), big.seconds,
            10 * tokens.seconds, "<= 1 x");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool linear = argc > 1 && std::string_view(argv[1]) == "--linear";
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path cache = self.parent_path() / fmt::format("bench-keyring-{}.keyring", kOtherEntries);
    if (const char* in = std::getenv(std::string(kInSession).c_str()); in && std::string_view(in) == "1")
        return measure(cache, linear);

    // A private session bus with an unlocked gnome-keyring of its own, its
    // keyring copied from the cache when there is one.
    std::string tmpl = (fs::temp_directory_path() / "corvane-bench-keyring-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail("temporary folder");
    const fs::path home = tmpl;
    fs::create_directories(home / "data/keyrings");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    if (fs::exists(cache)) fs::copy_file(cache, home / "data/keyrings/login.keyring");
    const std::string script = fmt::format(
        "export HOME='{0}' XDG_DATA_HOME='{0}/data' XDG_RUNTIME_DIR='{0}/run' {1}=1; "
        "printf '{2}' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$0\" \"$@\"",
        home.string(), kInSession, kKeyringPassword);
    std::vector<std::string> args = {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script, self.string()};
    if (linear) args.push_back("--linear");
    std::vector<char*> child_argv;
    for (auto& a : args) child_argv.push_back(a.data());
    child_argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, child_argv[0], nullptr, nullptr, child_argv.data(), environ) != 0) fail("dbus-run-session");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    std::error_code ec;
    fs::remove_all(home, ec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
