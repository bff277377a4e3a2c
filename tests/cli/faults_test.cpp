// The executable under faults of its surroundings: a credential store that
// stays locked, output paths that name the database, files of other
// programs, names that are no file, servers that flood it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "models/request_config.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/global_config_store.hpp"
#include "support/test_server.hpp"
#include "sandbox.hpp"

namespace fs = std::filesystem;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using namespace corvane_test::cli;

namespace {

bool has_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const std::string kKeyringSession = CORVANE_TEST_FIXTURES "/../support/keyring_session.sh";

bool can_start_keyring_sessions() {
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"})
        if (!fs::exists(tool)) return false;
    return true;
}

// The executable inside a keyring session of its own ("unlocked" or
// "locked"), on the sandbox's database.
Outcome run_in_keyring(const Sandbox& box, const std::string& mode, const std::string& tag,
                       std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh", kKeyringSession, mode, kExecutable, "-d", box.database()};
    argv.insert(argv.end(), args.begin(), args.end());
    return box.run_program(argv, tag);
}

// A Postman v2.1 collection of these items (and variables, when given).
std::string postman_collection(const std::string& name, nlohmann::json items, nlohmann::json variables = nullptr) {
    nlohmann::json collection{
        {"info", {{"name", name}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"item", std::move(items)}};
    if (!variables.is_null()) collection["variable"] = std::move(variables);
    return collection.dump();
}

// A Postman GET with Basic auth of user "alice".
nlohmann::json basic_request(const std::string& url, const std::string& password) {
    return {{"method", "GET"},
            {"url", url},
            {"auth",
             {{"type", "basic"},
              {"basic", {{{"key", "username"}, {"value", "alice"}}, {{"key", "password"}, {"value", password}}}}}}};
}

// A Postman request with a Bearer token.
nlohmann::json bearer_request(const std::string& method, const std::string& url, const std::string& token) {
    return {{"method", method},
            {"url", url},
            {"auth", {{"type", "bearer"}, {"bearer", {{{"key", "token"}, {"value", token}}}}}}};
}

TestResponse echo_authorization(const TestRequest& request) {
    return TestResponse::text(200, "auth=" + request.header("Authorization").value_or("none"));
}

}  // namespace

// A keyring that is locked, with nobody to answer its unlock prompt (a
// headless job): a request that needs a stored credential stops with an
// error that says so; nothing goes out without it. A request that needs
// nothing of the store is still sent.
TEST(CommandLineFaults, ALockedCredentialStoreStopsTheRequestsThatNeedIt) {
    if (!can_start_keyring_sessions()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
    Sandbox box;
    TestServer server(echo_authorization);
    write_file(box.work() / "locked.json",
               postman_collection(
                   "Locked", {{{"name", "Bearer"},
                               {"request", bearer_request("GET", server.url("/bearer"), "tok-locked-5d21")}},
                              {{"name", "Open"}, {"request", {{"method", "GET"}, {"url", server.url("/open")}}}}}));

    auto imported = run_in_keyring(box, "unlocked", "import", {"import", (box.work() / "locked.json").string()});
    ASSERT_EQ(imported.status, 0) << imported;
    ASSERT_TRUE(has_text(imported.out, "Imported 2 requests into Locked")) << imported;

    const std::string locked = "the credential store is locked";
    auto single = run_in_keyring(box, "locked", "run", {"--format", "json", "run", "--id", "1"});
    EXPECT_EQ(single.status, 1) << single;
    EXPECT_EQ(single.out, "") << single;
    EXPECT_TRUE(has_text(single.err, locked)) << single;
    EXPECT_EQ(server.request_count(), 0u);

    auto all = run_in_keyring(box, "locked", "collection", {"collection", "--id", "1"});
    EXPECT_EQ(all.status, 1) << all;
    EXPECT_TRUE(has_text(all.err, locked)) << all;
    EXPECT_TRUE(has_text(all.err, "Passed: 1, failed: 1, pending: 0")) << all;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/open");

    // Unlocked again, the same request carries its token.
    auto open = run_in_keyring(box, "unlocked", "open", {"run", "--id", "1"});
    EXPECT_EQ(open.status, 0) << open;
    ASSERT_EQ(server.request_count(), 2u);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer tok-locked-5d21");
}

// An export with the store locked goes on without it, and says that the
// file was not checked against what the store holds; with the store open
// it says nothing of the kind.
TEST(CommandLineFaults, AnExportThatCouldNotReadTheStoreSaysSo) {
    if (!can_start_keyring_sessions()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
    Sandbox box;
    write_file(box.work() / "kept.json",
               postman_collection(
                   "Kept", {{{"name", "Bearer"},
                             {"request", bearer_request("POST", "http://127.0.0.1:1/bearer", "tok-kept-81c3")}}}));
    auto imported = run_in_keyring(box, "unlocked", "import", {"import", (box.work() / "kept.json").string()});
    ASSERT_EQ(imported.status, 0) << imported;

    const std::string file = (box.work() / "kept-export.json").string();
    const std::string warning =
        "Warning: the credential store could not be read; values it holds were not removed from ";
    auto open = run_in_keyring(box, "unlocked", "open", {"export", "--id", "1", "-o", file});
    EXPECT_EQ(open.status, 0) << open;
    // The session's daemons write to standard error as well.
    EXPECT_FALSE(has_text(open.err, "Warning:")) << open;

    fs::remove(file);
    auto locked = run_in_keyring(box, "locked", "locked", {"export", "--id", "1", "-o", file});
    EXPECT_EQ(locked.status, 0) << locked;
    EXPECT_EQ(locked.out, "Exported to " + file + "\n") << locked;
    EXPECT_TRUE(has_text(locked.err, warning + file + "\n")) << locked;
    const std::string written = read_file(file);
    EXPECT_TRUE(has_text(written, "\"Kept\"")) << written;
    EXPECT_FALSE(has_text(written, "tok-kept-81c3")) << written;

    auto printed = run_in_keyring(box, "locked", "printed", {"export", "--id", "1"});
    EXPECT_EQ(printed.status, 0) << printed;
    EXPECT_TRUE(has_text(printed.out, "\"Kept\"")) << printed;
    EXPECT_TRUE(has_text(printed.err, warning + "standard output\n")) << printed;
}

namespace {

// A shell line, run in the keyring session before the executable, that
// deletes through the Secret Service's own interface every item of the
// program whose account matches the shell pattern.
std::string delete_items_line(const std::string& account_pattern) {
    return "for item in $(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets"
           " --method org.freedesktop.Secret.Service.SearchItems \"{'service': 'com.corvane.client'}\" 2>/dev/null"
           " | grep -o \"/org/freedesktop/secrets/collection/[^']*\"); do"
           " attrs=$(gdbus call --session --dest org.freedesktop.secrets --object-path \"$item\""
           " --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Attributes);"
           " case \"$attrs\" in *\"'account': '\"" + account_pattern + "\"'\"*)"
           " gdbus call --session --dest org.freedesktop.secrets --object-path \"$item\""
           " --method org.freedesktop.Secret.Item.Delete >/dev/null;; esac; done";
}

// The executable on the box's database with `args`, in an unlocked keyring
// session in which the items whose accounts match `patterns` were deleted
// first (delete_items_line).
Outcome run_after_deleting(const Sandbox& box, const std::vector<std::string>& patterns,
                           const std::vector<std::string>& args, const std::string& tag) {
    std::string line;
    for (const auto& pattern : patterns) line += delete_items_line(pattern) + "; ";
    std::vector<std::string> argv = {"/bin/sh", kKeyringSession, "unlocked", "/bin/sh", "-c",
                                     line + "exec \"$@\"", "sh", kExecutable, "-d", box.database()};
    argv.insert(argv.end(), args.begin(), args.end());
    return box.run_program(argv, tag);
}

// The error of a request whose credential `label` the store lost.
std::string credential_gone(const std::string& label, const std::string& request) {
    return "Validation error: The credential for " + label + " of '" + request +
           "' is missing from the credential store: enter it again or import the collection again";
}

// Puts a global proxy with a password into the settings as an older version
// kept it, gives the request named Direct settings of its own without a
// proxy, runs `more_sql`, then lets a start move the passwords into the
// store, which marks the global one as stored.
void move_plaintext_global_proxy(const Sandbox& box, const std::string& proxy_url, const std::string& password,
                                 const std::string& more_sql = "") {
    {
        auto db = corvane_client::persistence::open_database(box.database());
        ASSERT_TRUE(db.ok());
        corvane_client::models::GlobalConfig global;
        global.request_config.proxy =
            corvane_client::models::ProxyConfig{proxy_url, corvane_client::models::ProxyAuth{"puser", password}};
        ASSERT_TRUE(corvane_client::persistence::save_global_config(global, *db).ok());
        ASSERT_TRUE(db->execute("DELETE FROM app_settings WHERE key IN ('proxy_secret_keyring_v1', "
                                "'collection_proxy_keyring_v1')")
                        .ok());
        auto changed = db->execute("UPDATE collection_requests SET config_json = "
                                   "json_set(config_json, '$.inherit_network_settings', json('false')) "
                                   "WHERE name = 'Direct'");
        ASSERT_TRUE(changed.ok());
        ASSERT_EQ(*changed, 1);
        if (!more_sql.empty()) ASSERT_TRUE(db->execute(more_sql).ok());
    }
    auto moved = run_in_keyring(box, "unlocked", "list", {"list"});
    ASSERT_EQ(moved.status, 0) << moved;
    auto db = corvane_client::persistence::open_database(box.database());
    ASSERT_TRUE(db.ok());
    const auto global = corvane_client::persistence::load_global_config(*db);
    ASSERT_TRUE(global.request_config.proxy && global.request_config.proxy->auth);
    ASSERT_EQ(global.request_config.proxy->auth->password, "__redacted__") << "the password moved into the store";
}

}  // namespace

// A credential whose entry was taken out of the store behind the program's
// back is never sent empty: the request stops with a message that says
// which one and what to do, the run goes on with the next request.
TEST(CommandLineFaults, ACredentialMissingFromTheStoreStopsItsRequest) {
    if (!can_start_keyring_sessions()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
    Sandbox box;
    TestServer server(echo_authorization);
    write_file(box.work() / "gone.json",
               postman_collection(
                   "Gone", {{{"name", "Bearer"},
                             {"request", bearer_request("GET", server.url("/bearer"), "tok-gone-8c41")}},
                            {{"name", "Keyed"},
                             {"request",
                              {{"method", "GET"},
                               {"url", server.url("/keyed")},
                               {"header", {{{"key", "X-Api-Key"}, {"value", "hk-gone-3317"}}}}}}},
                            {{"name", "Basic"}, {"request", basic_request(server.url("/basic"), "pw-gone-5521")}},
                            {{"name", "Empty password"}, {"request", basic_request(server.url("/empty"), "")}},
                            {{"name", "Open"}, {"request", {{"method", "GET"}, {"url", server.url("/open")}}}}}));
    auto imported = run_in_keyring(box, "unlocked", "import", {"import", (box.work() / "gone.json").string()});
    ASSERT_EQ(imported.status, 0) << imported;
    ASSERT_TRUE(has_text(imported.out, "Imported 5 requests into Gone")) << imported;

    // The entries deleted, then the executable, in one keyring session.
    const auto run_after_delete = [&](const std::string& tag, const std::vector<std::string>& args) {
        return run_after_deleting(box, {"auth:*", "request_field:*"}, args, tag);
    };
    const std::string bearer_gone = credential_gone("Bearer token", "Bearer");
    const std::string header_gone = credential_gone("header X-Api-Key", "Keyed");

    auto single = run_after_delete("run", {"run", "--id", "1"});
    EXPECT_EQ(single.status, 1) << single;
    EXPECT_EQ(single.out, "") << single;
    // The session's daemons write to standard error too, not always whole
    // lines ("discover_other_daemon: 1" without its line end): the
    // program's error ends it.
    EXPECT_TRUE(single.err.ends_with("Error: " + bearer_gone + "\n")) << single;
    EXPECT_EQ(server.request_count(), 0u);

    const std::string basic_gone = credential_gone("Basic auth password", "Basic");

    auto text = run_after_delete("text", {"collection", "--id", "1"});
    EXPECT_EQ(text.status, 1) << text;
    EXPECT_TRUE(has_text(text.err, "[1/5] GET Bearer\nError: " + bearer_gone + "\n[2/5] GET Keyed\nError: " +
                                       header_gone + "\n[3/5] GET Basic\nError: " + basic_gone +
                                       "\n[4/5] GET Empty password\n"))
        << text;
    EXPECT_TRUE(has_text(text.err, "Passed: 2, failed: 3, pending: 0")) << text;

    auto report = run_after_delete("json", {"--format", "json", "collection", "--id", "1"});
    EXPECT_EQ(report.status, 1) << report;
    const auto results = nlohmann::json::parse(report.out)["results"];
    ASSERT_EQ(results.size(), 5u) << report;
    EXPECT_EQ(results[0]["error"], bearer_gone);
    EXPECT_EQ(results[1]["error"], header_gone);
    EXPECT_EQ(results[2]["error"], basic_gone);
    EXPECT_EQ(results[3]["success"], true);
    EXPECT_EQ(results[4]["success"], true);

    // Only the requests that need nothing of the store went out (an empty
    // password is no stored one), once a run.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& request : seen) EXPECT_TRUE(request.target == "/open" || request.target == "/empty") << request.target;
}

// Secret variables whose values the store lost (a collection's from the
// import, an environment's moved there from its row by the start): a
// request that uses one, in a row, its URL or through another variable, is
// not sent; a variable of the environment that gives the name a value of
// its own stands for the collection's, and requests that use none go out.
TEST(CommandLineFaults, ASecretVariableMissingFromTheStoreStopsTheRequestsThatUseIt) {
    if (!can_start_keyring_sessions()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
    Sandbox box;
    TestServer server([](const TestRequest& request) {
        return TestResponse::text(200, "x=" + request.header("X-Value").value_or("none"));
    });
    const auto get = [&](const std::string& path, const std::string& value) {
        return nlohmann::json{{"method", "GET"},
                              {"url", server.url(path)},
                              {"header", {{{"key", "X-Value"}, {"value", value}}}}};
    };
    write_file(box.work() / "vars.json",
               postman_collection("Vars",
                                  {{{"name", "Collection var"}, {"request", get("/col", "{{wrapped}}")}},
                                   {{"name", "Env var"}, {"request", get("/env?q={{env_tok}}", "e")}},
                                   {{"name", "Shadowed"}, {"request", get("/shadow", "{{shadow}}")}},
                                   {{"name", "Open"}, {"request", get("/open", "{{host_name}}")}}},
                                  {{{"key", "col_tok"}, {"value", "ct-gone-4412"}, {"type", "secret"}},
                                   {{"key", "shadow"}, {"value", "sh-gone-9051"}, {"type", "secret"}},
                                   {{"key", "wrapped"}, {"value", "Bearer {{col_tok}}"}},
                                   {{"key", "host_name"}, {"value", "plain"}}}));
    auto imported = run_in_keyring(box, "unlocked", "import", {"import", (box.work() / "vars.json").string()});
    ASSERT_EQ(imported.status, 0) << imported;
    {
        // An environment as an older version kept it, its secret in the row.
        auto db = corvane_client::persistence::open_database(box.database());
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->execute("INSERT INTO environments (name, variables, secret_keys) VALUES ('dev', "
                                "'[[\"env_tok\",\"et-gone-7781\"],[\"shadow\",\"env-shadow\"]]', "
                                "'[\"env_tok\"]')")
                        .ok());
        ASSERT_TRUE(db->execute("DELETE FROM app_settings WHERE key = 'env_secrets_keyring_v1'").ok());
    }
    auto moved = run_in_keyring(box, "unlocked", "list", {"list"});
    ASSERT_EQ(moved.status, 0) << moved;
    {
        auto db = corvane_client::persistence::open_database(box.database());
        ASSERT_TRUE(db.ok());
        // The rows mark the values the store holds.
        auto environments = corvane_client::persistence::list_environments(*db);
        auto collections = corvane_client::persistence::list_collections(*db);
        ASSERT_TRUE(environments.ok() && environments->size() == 1u && collections.ok() && collections->size() == 1u);
        using Values = corvane_client::persistence::NamedValues;
        EXPECT_EQ(environments->front().variables, (Values{{"env_tok", "__redacted__"}, {"shadow", "env-shadow"}}));
        EXPECT_EQ(collections->front().variables, (Values{{"col_tok", "__redacted__"}, {"shadow", "__redacted__"},
                                                          {"wrapped", "Bearer {{col_tok}}"}, {"host_name", "plain"}}));
    }

    const auto run_after_delete = [&](const std::string& tag, std::vector<std::string> args) {
        args.insert(args.begin(), {"-e", "dev"});
        return run_after_deleting(box, {"collection:*", "env:*"}, args, tag);
    };
    const auto gone = [](const std::string& name, const std::string& request) {
        return credential_gone("variable " + name, request);
    };

    auto single = run_after_delete("run", {"run", "--id", "1"});
    EXPECT_EQ(single.status, 1) << single;
    EXPECT_EQ(single.out, "") << single;
    EXPECT_TRUE(single.err.ends_with("Error: " + gone("col_tok", "Collection var") + "\n")) << single;
    EXPECT_EQ(server.request_count(), 0u);

    auto text = run_after_delete("text", {"collection", "--id", "1"});
    EXPECT_EQ(text.status, 1) << text;
    EXPECT_TRUE(has_text(text.err, "[1/4] GET Collection var\nError: " + gone("col_tok", "Collection var") +
                                       "\n[2/4] GET Env var\nError: " + gone("env_tok", "Env var") +
                                       "\n[3/4] GET Shadowed\n"))
        << text;
    EXPECT_TRUE(has_text(text.err, "Passed: 2, failed: 2, pending: 0")) << text;

    auto report = run_after_delete("json", {"--format", "json", "collection", "--id", "1"});
    EXPECT_EQ(report.status, 1) << report;
    const auto results = nlohmann::json::parse(report.out)["results"];
    ASSERT_EQ(results.size(), 4u) << report;
    EXPECT_EQ(results[0]["error"], gone("col_tok", "Collection var"));
    EXPECT_EQ(results[1]["error"], gone("env_tok", "Env var"));
    EXPECT_EQ(results[2]["success"], true);
    EXPECT_EQ(results[3]["success"], true);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& request : seen) {
        if (request.target == "/shadow") EXPECT_EQ(request.header("X-Value"), "env-shadow");
        else EXPECT_EQ(request.target, "/open");
    }
}

// A locked keyring and a global proxy whose password lives there: the
// request that goes with the global settings stops with the store's
// message; the one with settings of its own (no proxy) is sent.
TEST(CommandLineFaults, ALockedStoreStopsOnlyTheRequestsThatGoThroughTheGlobalProxy) {
    if (!can_start_keyring_sessions()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
    Sandbox box;
    TestServer server(echo_authorization);
    TestServer proxy([](const TestRequest&) { return TestResponse::text(200, "via proxy"); });
    write_file(box.work() / "proxied.json",
               postman_collection("Proxied", {{{"name", "Inherits"}, {"request", {{"url", server.url("/inherits")}}}},
                                              {{"name", "Direct"}, {"request", {{"url", server.url("/direct")}}}}}));
    auto imported = run_in_keyring(box, "unlocked", "import", {"import", (box.work() / "proxied.json").string()});
    ASSERT_EQ(imported.status, 0) << imported;
    // An imported request goes with the global settings; the second gets
    // settings of its own, without a proxy.
    move_plaintext_global_proxy(box, proxy.url(""), "ppass-locked-71");
    if (testing::Test::HasFatalFailure()) return;

    auto ran = run_in_keyring(box, "locked", "collection", {"collection", "--id", "1"});
    EXPECT_EQ(ran.status, 1) << ran;
    EXPECT_TRUE(has_text(ran.err, "Warning: the credentials of the global proxy setting could not be read")) << ran;
    EXPECT_TRUE(has_text(ran.err, "[1/2] GET Inherits\nError: IO error: ")) << ran;
    EXPECT_TRUE(has_text(ran.err, "the credential store is locked")) << ran;
    EXPECT_TRUE(has_text(ran.err, "Passed: 1, failed: 1, pending: 0")) << ran;
    EXPECT_EQ(proxy.request_count(), 0u);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/direct");
}

// A proxy password the settings say is stored (the global one, a request's
// own) whose entry is gone stops the requests that go through that proxy;
// the run goes on.
TEST(CommandLineFaults, AProxyPasswordMissingFromTheStoreStopsItsRequests) {
    if (!can_start_keyring_sessions()) GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and gdbus";
    Sandbox box;
    TestServer server(echo_authorization);
    TestServer proxy([](const TestRequest&) { return TestResponse::text(200, "via proxy"); });
    write_file(box.work() / "proxied.json",
               postman_collection("Proxied", {{{"name", "Inherits"}, {"request", {{"url", server.url("/inherits")}}}},
                                              {{"name", "Own"}, {"request", {{"url", server.url("/own")}}}},
                                              {{"name", "Direct"}, {"request", {{"url", server.url("/direct")}}}}}));
    auto imported = run_in_keyring(box, "unlocked", "import", {"import", (box.work() / "proxied.json").string()});
    ASSERT_EQ(imported.status, 0) << imported;
    // Own gets a proxy of its own whose password is kept as an older version
    // kept it, under the key without a revision.
    const std::string own_proxy =
        nlohmann::json{{"url", proxy.url("")}, {"auth", {{"username", "ou"}, {"password", "own-pass-lost-31"}}}}.dump();
    move_plaintext_global_proxy(box, proxy.url(""), "ppass-lost-20",
                                "UPDATE collection_requests SET config_json = json_remove(json_set(config_json, "
                                "'$.inherit_network_settings', json('false'), '$.proxy', json('" +
                                    own_proxy + "')), '$.keyring_revision') WHERE name = 'Own'");
    if (testing::Test::HasFatalFailure()) return;

    auto ran = run_after_deleting(box, {"proxy:*:pass"}, {"collection", "--id", "1"}, "collection");
    EXPECT_EQ(ran.status, 1) << ran;
    EXPECT_TRUE(has_text(ran.err, "[1/3] GET Inherits\nError: " + credential_gone("global proxy password", "Inherits") +
                                      "\n[2/3] GET Own\nError: " + credential_gone("proxy password", "Own") +
                                      "\n[3/3] GET Direct\n"))
        << ran;
    EXPECT_TRUE(has_text(ran.err, "Passed: 1, failed: 2, pending: 0")) << ran;
    // A request made on the command line always goes with the global
    // settings (the window says the same on its tabs).
    auto quick = run_after_deleting(box, {"proxy:*:pass"}, {"quick", server.url("/quick")}, "quick");
    EXPECT_EQ(quick.status, 1) << quick;
    EXPECT_TRUE(has_text(quick.err, "Error: Validation error: The global proxy password is missing from the credential "
                                    "store: enter it again in the settings\n"))
        << quick;
    EXPECT_EQ(proxy.request_count(), 0u);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/direct");
}

// An export never lands on the open database or its side files, whatever
// path names them: the database keeps every collection.
TEST(CommandLineFaults, AnExportOntoTheDatabaseIsRefused) {
    Sandbox box;
    const std::string one = R"({"info":{"name":"One"},"item":[{"name":"R","request":{"url":"http://127.0.0.1:1/r"}}]})";
    write_file(box.work() / "one.json", one);
    ASSERT_EQ(box.run({"import", (box.work() / "one.json").string()}).status, 0);
    ASSERT_EQ(box.run({"import", (box.work() / "one.json").string(), "--name", "Two"}).status, 0);
    fs::create_symlink(box.database(), box.work() / "link.db");
    fs::create_hard_link(box.database(), box.work() / "hard.db");
    fs::create_symlink("corvane.db-journal", box.work() / "journal-link.db");
    const std::string before = read_file(box.database());

    const std::vector<std::pair<std::string, std::string>> outputs = {
        {box.database(), "the database"},
        {"corvane.db", "the database"},
        {"./sub/../corvane.db", "the database"},
        {"link.db", "the database"},
        {"hard.db", "the database"},
        {box.database() + "-wal", "the write-ahead log of the database"},
        {"corvane.db-shm", "the shared-memory file of the database"},
        {"corvane.db-journal", "the rollback journal of the database"},
        {"./sub/../corvane.db-journal", "the rollback journal of the database"},
        {"journal-link.db", "the rollback journal of the database"},
    };
    fs::create_directory(box.work() / "sub");
    for (const auto& [output, role] : outputs) {
        auto exported = box.run({"export", "--id", "1", "-o", output});
        EXPECT_EQ(exported.status, 1) << output << "\n" << exported;
        EXPECT_EQ(exported.out, "") << output;
        EXPECT_EQ(exported.err, "Error: Validation error: Cannot write the export to " + output + ": it is " + role +
                                    " " + box.database() + "\n")
            << output;
    }
    EXPECT_EQ(read_file(box.database()), before);
    auto listed = box.run({"list"});
    EXPECT_EQ(listed.status, 0) << listed;
    EXPECT_TRUE(has_text(listed.out, "Collections (2):")) << listed;
    // Another file beside it is written as always.
    auto beside = box.run({"export", "--id", "1", "-o", "corvane.db.json"});
    EXPECT_EQ(beside.status, 0) << beside;
    EXPECT_TRUE(has_text(read_file(box.work() / "corvane.db.json"), "\"One\"")) << beside;
}

namespace {

// A database file made by sqlite3 itself with these statements.
void make_sqlite_file(const fs::path& path, const std::string& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

}  // namespace

// A file that holds another program's tables is refused and left byte for
// byte as it was (its journal mode, user_version and tables included); an
// empty file becomes a database as a new one does.
TEST(CommandLineFaults, AnotherProgramsDatabaseIsLeftAlone) {
    Sandbox box;
    const fs::path other = box.work() / "other.sqlite";
    make_sqlite_file(other, "PRAGMA user_version = 7; CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                            "CREATE TABLE tags (note INTEGER, tag TEXT); INSERT INTO notes (text) VALUES ('keep me');");
    const fs::path marked = box.work() / "marked.sqlite";
    make_sqlite_file(marked, "PRAGMA application_id = 1234; CREATE TABLE environments (id INTEGER PRIMARY KEY);");
    const struct {
        fs::path file;
        std::string reason;
    } foreign[] = {{other, "it holds 2 tables of another program"},
                   {marked, "it belongs to another program (application id 0x4d2)"}};
    for (const auto& [file, reason] : foreign) {
        const std::string before = read_file(file);
        auto listed = box.start({"-d", file.string(), "list", "--type", "environments"});
        EXPECT_EQ(listed.status, 1) << listed;
        EXPECT_EQ(listed.out, "");
        EXPECT_EQ(listed.err, "Error: Database error: " + file.string() + " is not a Corvane Client database: " +
                                  reason + "\n");
        EXPECT_EQ(read_file(file), before) << file;
        EXPECT_FALSE(fs::exists(file.string() + "-wal")) << file;
    }

    const fs::path empty = box.work() / "empty.db";
    write_file(empty, "");
    auto fresh = box.start({"-d", empty.string(), "list", "--type", "environments"});
    EXPECT_EQ(fresh.status, 0) << fresh;
    EXPECT_EQ(fresh.out, "Environments (0):\n\n");
}

namespace {

// The file's pages of this table's root overwritten with bytes SQLite
// cannot read; the rest of the file stays readable.
void break_table(const fs::path& path, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
                                      "WHERE name = '" + table + "'").c_str(),
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const auto root = sqlite3_column_int64(statement, 0);
    const auto page = sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((root - 1) * page);
    const std::string junk(static_cast<std::size_t>(page), '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

}  // namespace

namespace {

// one.json (one request) and big.json (40 requests of 4,000 bytes each) in
// the working folder; the path of big.json.
std::string write_one_and_big_collections(const Sandbox& box) {
    write_file(box.work() / "one.json",
               postman_collection("One", {{{"name", "R"}, {"request", {{"url", "http://127.0.0.1:1/r"}}}}}));
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 40; ++i)
        items.push_back({{"name", "R" + std::to_string(i)},
                         {"request", {{"url", "http://127.0.0.1:1/r"}, {"body", {{"mode", "raw"}, {"raw", std::string(4000, 'b')}}}}}});
    const std::string big = (box.work() / "big.json").string();
    write_file(big, postman_collection("Big", std::move(items)));
    return big;
}

}  // namespace

// A database that fails after the open (a full disk, a damaged page) is
// named in the error, with the step that failed, as at the open.
TEST(CommandLineFaults, DatabaseFailuresAfterTheOpenNameTheFileAndTheStep) {
    Sandbox box;
    const std::string big = write_one_and_big_collections(box);
    ASSERT_EQ(box.run({"import", (box.work() / "one.json").string()}).status, 0);

    auto full = box.run_with_file_size_limit(fs::file_size(box.database()) + 4096, true, {"import", big});
    EXPECT_EQ(full.status, 1) << full;
    EXPECT_EQ(full.out, "");
    EXPECT_TRUE(has_text(full.err, "Error: Database error: Failed to import " + big + " into " + box.database() + ": "))
        << full;

    break_table(box.database(), "collection_requests");
    const std::string damaged = ": database disk image is malformed\n";
    auto listed = box.run({"list", "--type", "requests", "--collection", "1"});
    EXPECT_EQ(listed.status, 1) << listed;
    EXPECT_EQ(listed.err,
              "Error: Database error: Failed to list the requests of collection 1 in " + box.database() + damaged);
    auto ran = box.run({"run", "--id", "1"});
    EXPECT_EQ(ran.status, 1) << ran;
    EXPECT_EQ(ran.err, "Error: Database error: Failed to read request 1 from " + box.database() + damaged);
    auto all = box.run({"collection", "--id", "1"});
    EXPECT_EQ(all.status, 1) << all;
    EXPECT_EQ(all.err, "Error: Database error: Failed to read the requests of collection 1 from " + box.database() + damaged);
}

namespace {

// Whether this machine lets a process make mount namespaces of its own
// (as an unprivileged user, through a user namespace).
bool can_make_mount_namespaces() {
    if (!fs::exists("/usr/bin/unshare")) return false;
    return std::system("/usr/bin/unshare -rm /bin/true >/dev/null 2>&1") == 0;
}

}  // namespace

// A database that its surroundings keep from being written is reported by
// what keeps it: a folder that takes no new file (the write-ahead log needs
// one), or a device without room. The folder is a read-only bind mount and
// the device a small tmpfs, both in a mount namespace of the run's own.
TEST(CommandLineFaults, DatabaseFailuresNameTheirCause) {
    if (!can_make_mount_namespaces()) GTEST_SKIP() << "needs unshare -rm (user and mount namespaces)";
    Sandbox box;
    const std::string big = write_one_and_big_collections(box);
    const fs::path folder = box.work() / "folder";
    fs::create_directory(folder);
    const std::string db = (folder / "corvane.db").string();
    ASSERT_EQ(box.start({"-d", db, "import", (box.work() / "one.json").string()}).status, 0);
    ASSERT_FALSE(fs::exists(db + "-wal"));
    // Room for the file, the log's index and a little of the log: the open
    // succeeds, the import's pages do not fit.
    const std::string room = std::to_string((fs::file_size(db) / 4096 + 20) * 4096);

    const struct {
        std::string name;
        std::string mount;  // made in the namespace before the program runs
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {"read-only folder", "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"",
         {"list"},
         "the folder of " + db + " is read-only: the database needs to create " + db + "-wal there\n"},
        {"full device",
         "cp \"$1/corvane.db\" \"$1/../saved.db\" && mount -t tmpfs -o size=" + room + " tmpfs \"$1\" && cp \"$1/../saved.db\" \"$1/corvane.db\"",
         {"import", big},
         "Error: Database error: Failed to import " + big + " into " + db + ": no space left on the device holding " + db +
             "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", c.mount + " && shift && exec \"$@\"",
                                         "sh", folder.string(), kExecutable, "-d", db};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto failed = box.run_program(argv, "cause");
        EXPECT_EQ(failed.status, 1) << c.name << "\n" << failed;
        EXPECT_EQ(failed.out, "") << c.name;
        EXPECT_TRUE(failed.err.starts_with("Error: Database error: ")) << c.name << "\n" << failed;
        EXPECT_TRUE(failed.err.ends_with(c.error)) << c.name << "\n" << failed;
    }
    // Outside the namespaces the folder and the database are as they were.
    auto listed = box.start({"-d", db, "list"});
    EXPECT_EQ(listed.status, 0) << listed;
    EXPECT_TRUE(has_text(listed.out, "Collections (1):")) << listed;
}

// An export's name reaches the terminal without its control characters.
TEST(CommandLineFaults, AnExportNameIsPrintedWithoutControlCharacters) {
    Sandbox box;
    const std::string one = R"({"info":{"name":"One"},"item":[{"name":"R","request":{"url":"http://127.0.0.1:1/r"}}]})";
    write_file(box.work() / "one.json", one);
    ASSERT_EQ(box.run({"import", (box.work() / "one.json").string()}).status, 0);
    const std::string name = "out\x1b]0;owned\x07\x1b[2J.json";
    auto exported = box.run({"export", "--id", "1", "-o", name});
    EXPECT_EQ(exported.status, 0) << exported;
    EXPECT_EQ(exported.out, "Exported to out\uFFFD]0;owned\uFFFD\uFFFD[2J.json\n") << exported;
    EXPECT_TRUE(fs::exists(box.work() / name));
}

// A run holds a large response about once, plus the output form's own
// text: the body is copied neither to make it valid text nor to scrub it
// when there is nothing to scrub.
TEST(CommandLineFaults, ALargeResponseIsHeldOnceByARun) {
    Sandbox box;
    constexpr std::size_t kBody = 48u << 20;
    // Made for each request: a child started while this process held the
    // body would count this process's pages as its own until it starts the
    // program.
    TestServer server([](const TestRequest&) {
        std::string line(99, 'r');
        line += '\n';
        std::string body;
        body.reserve(kBody);
        while (body.size() < kBody) body += line;
        return TestResponse::text(200, std::move(body));
    });
    write_file(box.work() / "large.json",
               postman_collection("Large", {{{"name", "L"}, {"request", {{"url", server.url("/large")}}}}}));
    ASSERT_EQ(box.run({"import", (box.work() / "large.json").string()}).status, 0);
    {
        auto db = corvane_client::persistence::open_database(box.database());
        ASSERT_TRUE(db.ok());
        corvane_client::models::GlobalConfig global;
        global.max_body_size = 2 * kBody;
        ASSERT_TRUE(corvane_client::persistence::save_global_config(global, *db).ok());
    }

    // Under three times the body in every form, the JSON form's document
    // (a second copy) and the program's own memory included.
    for (const std::string format : {"text", "csv", "json"}) {
        const pid_t child = box.launch_tagged(format, {"--format", format, "run", "--id", "1"});
        ASSERT_GT(child, 0);
        int status = 0;
        struct rusage usage {};
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        const fs::path io = box.work().parent_path() / "io";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << format << ": " << read_file(io / (format + ".err"));
        EXPECT_GT(fs::file_size(io / (format + ".out")), kBody) << format;
        const double peak = static_cast<double>(usage.ru_maxrss) * 1024;
        EXPECT_LT(peak, 3.0 * kBody) << format << ": peak " << peak / (1 << 20) << " MiB";
    }
}

// --database names a file: names SQLite would keep in memory (or in a
// temporary file) are refused before anything is read or written.
TEST(CommandLineFaults, ADatabaseThatIsNoFileIsRefused) {
    Sandbox box;
    const std::string one = R"({"info":{"name":"One"},"item":[{"name":"R","request":{"url":"http://127.0.0.1:1/r"}}]})";
    write_file(box.work() / "one.json", one);
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"", "Error: Validation error: --database names no file: the path is empty\n"},
        {":memory:",
         "Error: Validation error: --database takes the path of a file, not the SQLite name ':memory:' (write "
         "./:memory: for a file of that name)\n"},
        {"file:x.db?mode=memory",
         "Error: Validation error: --database takes the path of a file, not the SQLite name 'file:x.db?mode=memory' "
         "(write ./file:x.db?mode=memory for a file of that name)\n"},
    };
    for (const auto& [name, error] : cases) {
        auto imported = box.start({"-d", name, "import", (box.work() / "one.json").string()});
        EXPECT_EQ(imported.status, 1) << name << "\n" << imported;
        EXPECT_EQ(imported.out, "") << name;
        EXPECT_EQ(imported.err, error) << name;
    }
    // The file those names stand for when written as paths.
    auto kept = box.start({"-d", "./:memory:", "import", (box.work() / "one.json").string()});
    EXPECT_EQ(kept.status, 0) << kept;
    EXPECT_TRUE(fs::exists(box.work() / ":memory:"));
}

// A stale Content-Length on a saved request (as in collections made from
// captured traffic) neither cuts its body nor swallows the next request:
// the row is not sent, and a warning says so.
TEST(CommandLineFaults, AStaleContentLengthDoesNotDesynchroniseTheRun) {
    Sandbox box;
    TestServer server([](const TestRequest& r) { return TestResponse::text(200, r.method + " " + r.target + " " + r.body); });
    write_file(box.work() / "captured.json",
               postman_collection("Captured", {{{"name", "Post"},
                                                {"request",
                                                 {{"method", "POST"},
                                                  {"url", server.url("/first")},
                                                  {"header", {{{"key", "Content-Length"}, {"value", "3"}}}},
                                                  {"body", {{"mode", "raw"}, {"raw", "{\"a\":12345}"}}}}}},
                                               {{"name", "Next"}, {"request", {{"method", "GET"}, {"url", server.url("/second")}}}}}));
    ASSERT_EQ(box.run({"import", (box.work() / "captured.json").string()}).status, 0);

    auto ran = box.run({"collection", "--id", "1"});
    EXPECT_EQ(ran.status, 0) << ran;
    EXPECT_TRUE(has_text(ran.err, "Warning: header 'Content-Length' is not sent: it is set from the body\n")) << ran;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/first");
    EXPECT_EQ(seen[0].body, "{\"a\":12345}");
    EXPECT_EQ(seen[1].target, "/second");
    EXPECT_TRUE(has_text(ran.out, "GET /second")) << ran;

    // The same from the command line of quick.
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    auto quick = box.run({"quick", server.url("/quick"), "-m", "POST", "-H", "Content-Length: 5", "-b", "hello" + smuggled});
    EXPECT_EQ(quick.status, 0) << quick;
    EXPECT_TRUE(has_text(quick.err, "Warning: header 'Content-Length' is not sent")) << quick;
    ASSERT_EQ(server.request_count(), 3u);
    EXPECT_EQ(server.requests()[2].body, "hello" + smuggled);
}
