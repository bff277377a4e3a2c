// The real executable, started as a separate process with its own HOME and
// data folder, against a loopback server and a database file of its own.
// Tests that need the credential store run only inside the private
// gnome-keyring session of scripts/run-tests (CORVANE_TEST_SECRET_SERVICE=1);
// elsewhere the child's bus address points nowhere, so it can never reach
// the user's real keyring.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "../persistence/db_fixture.hpp"
#include "support/test_server.hpp"
#include "sandbox.hpp"

extern char** environ;

namespace fs = std::filesystem;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using ordered_json = nlohmann::ordered_json;
using namespace corvane_test::cli;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::vector<std::string> member_names(const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

// Answers by path: "/missing" is 404, everything else 200. The body tells
// what the server saw, the request's Authorization header included, which
// is also echoed as a response header, so that output scrubbing is proven.
TestResponse loopback_answer(const TestRequest& request) {
    const auto auth = request.header("Authorization");
    if (request.target.rfind("/missing", 0) == 0) return TestResponse::text(404, "no such thing");
    auto answer = TestResponse::text(200, "seen " + request.method + " " + request.target +
                                              (auth ? " auth=" + *auth : std::string()) +
                                              (request.body.empty() ? std::string() : " body=" + request.body));
    answer.with_header("X-Served-By", "loopback");
    if (request.target == "/ping") answer.with_header("Set-Cookie", "sid=cookie-value-1; Path=/");
    if (auth) answer.with_header("X-Seen-Authorization", *auth);
    return answer;
}

int count_lines(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A Postman collection of one POST with a raw body.
std::string postman_with_body(const std::string& name, const std::string& body) {
    ordered_json doc = {
        {"info",
         {{"name", name}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
        {"item", ordered_json::array({{{"name", "Upload"},
                                       {"request",
                                        {{"method", "POST"},
                                         {"url", "http://127.0.0.1:1/upload"},
                                         {"body", {{"mode", "raw"}, {"raw", body}}}}}}})}};
    return doc.dump();
}

std::vector<std::string> names_in_folder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(CorvaneExecutable, EntryHelpVersionAndCommandLineErrors) {
    Sandbox box;

    auto version = box.start({"--version"});
    EXPECT_EQ(version.status, 0) << version;
    EXPECT_EQ(version.out, "corvane-cli 0.7.0\n");
    EXPECT_EQ(version.err, "");

    auto help = box.start({"--help"});
    EXPECT_EQ(help.status, 0) << help;
    EXPECT_EQ(help.err, "");
    std::size_t previous = 0;
    for (const char* command : {"run", "collection", "quick", "list", "export", "import", "help"}) {
        std::smatch m;
        const std::regex line("\n +" + std::string(command) + "( |\n)");
        ASSERT_TRUE(std::regex_search(help.out, m, line)) << command << " not listed in\n" << help.out;
        const auto at = static_cast<std::size_t>(m.position(0));
        EXPECT_GT(at, previous) << command << " listed out of order";
        previous = at;
    }

    // Command-line errors: status 2, the parser's text with the usage line on
    // standard error, nothing on standard output.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> err_parts;
    };
    const Case errors[] = {
        {{""}, {"Usage: corvane"}},
        {{"--format", "JSON", "list"}, {"Usage: corvane", "text", "json", "csv"}},
        {{"list", "--format", "json"}, {"Usage: corvane"}},
        {{"run"}, {"Usage: corvane", "--id"}},
    };
    for (const auto& c : errors) {
        auto r = box.start(c.args);
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_EQ(r.out, "") << r;
        for (const auto& part : c.err_parts) EXPECT_TRUE(contains(r.err, part)) << part << " missing:\n" << r;
    }
    // None of them reached the database.
    EXPECT_TRUE(fs::is_empty(box.data()));
    EXPECT_TRUE(fs::is_empty(box.work()));

    auto bare = box.start({});
    EXPECT_EQ(bare.status, 1) << bare;
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(count_lines(bare.err), 1) << bare;
    EXPECT_TRUE(contains(bare.err, "window needs a graphical display") && contains(bare.err, "any argument")) << bare;
}

TEST(CorvaneExecutable, ListAndLookupErrorsOnAFreshDatabase) {
    Sandbox box;

    auto listed = box.start({"-d", "new.db", "list"});
    EXPECT_EQ(listed.status, 0) << listed;
    EXPECT_EQ(listed.out, "Collections (0):\n\n");
    EXPECT_EQ(listed.err, "");
    EXPECT_TRUE(fs::is_regular_file(box.work() / "new.db"));

    // Without -d the database lands in the (private) data folder.
    auto defaulted = box.start({"list", "--type", "environments"});
    EXPECT_EQ(defaulted.status, 0) << defaulted;
    EXPECT_EQ(defaulted.out, "Environments (0):\n\n");
    EXPECT_FALSE(fs::is_empty(box.data()));

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case failures[] = {
        {{"list", "--type", "requests"}, "Error: Validation error: --collection required for listing requests\n"},
        {{"list", "--type", "Collections"}, "Error: Parse error: Unknown list type: Collections\n"},
        {{"run", "--id", "999"}, "Error: Parse error: Request with ID 999 not found\n"},
        {{"export", "--id", "5"}, "Error: Validation error: Collection 5 not found\n"},
        {{"collection", "--id", "5"}, "Error: Validation error: Collection has no requests to run\n"},
        {{"import", "absent.json"}, "Error: IO error: Failed to read file absent.json: No such file or directory\n"},
    };
    for (const auto& c : failures) {
        auto r = box.run(c.args);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.out, "") << r;
        EXPECT_EQ(r.err, c.err) << r;
    }
}

TEST(CorvaneExecutable, ImportExportAndImportAgainKeepTheTree) {
    Sandbox box;
    const auto file = box.fixture("loopback_collection.json", 8080);

    auto imported = box.run({"import", file});
    ASSERT_EQ(imported.status, 0) << imported;
    EXPECT_EQ(imported.out, "Imported 4 requests into Loopback API\n");

    auto exported = box.run({"export", "--id", "1", "-o", "out.json"});
    ASSERT_EQ(exported.status, 0) << exported;
    EXPECT_EQ(exported.out, "Exported to out.json\n");
    const std::string written = read_file(box.work() / "out.json");

    // Without -o the same content, then one line end, and nothing else.
    auto printed = box.run({"export", "--id", "1"});
    ASSERT_EQ(printed.status, 0) << printed;
    EXPECT_EQ(printed.out, written + "\n");
    EXPECT_EQ(printed.err, "");

    auto again = box.run({"import", "out.json"});
    ASSERT_EQ(again.status, 0) << again;
    EXPECT_EQ(again.out, "Imported 4 requests into Loopback API\n");
    auto second = box.run({"export", "--id", "2"});
    ASSERT_EQ(second.status, 0) << second;

    auto list_requests = [&](const char* id) {
        auto r = box.run({"list", "--type", "requests", "--collection", id});
        EXPECT_EQ(r.status, 0) << r;
        // ids differ between the copies; method, name and URL do not
        return std::regex_replace(r.out, std::regex(R"(\[\d+\] )"), "");
    };
    // Every request, those in folders included, in run order.
    const std::string run_order = "  GET Ping {{base}}/ping\n"
                                  "  GET Missing {{base}}/missing\n"
                                  "  POST Echo {{base}}/echo\n"
                                  "  GET Deep ping {{base}}/ping?deep=1\n";
    EXPECT_EQ(list_requests("1"), "Requests in collection 1 (4):\n\n" + run_order);
    EXPECT_EQ(list_requests("2"), "Requests in collection 2 (4):\n\n" + run_order);

    // The two exports describe the same tree: folders by name and parent
    // name, requests by name, folder name and order.
    struct Flat {
        std::vector<std::string> folders;
        std::vector<std::string> requests;
        bool operator==(const Flat&) const = default;
    };
    auto flatten = [](const std::string& text) {
        const auto doc = ordered_json::parse(text);
        EXPECT_EQ(member_names(doc), (std::vector<std::string>{"format_version", "collection", "folders", "requests"}));
        std::map<std::int64_t, std::string> folder_name;
        for (const auto& f : doc["folders"]) folder_name[f["id"].get<std::int64_t>()] = f["name"].get<std::string>();
        auto name_of = [&](const ordered_json& id) {
            return id.is_null() ? std::string("-") : folder_name.at(id.get<std::int64_t>());
        };
        Flat flat;
        for (const auto& f : doc["folders"])
            flat.folders.push_back(f["name"].get<std::string>() + " in " + name_of(f["parent_folder_id"]));
        for (const auto& r : doc["requests"])
            flat.requests.push_back(r["name"].get<std::string>() + " in " + name_of(r["folder_id"]) + " " +
                                    r["method"].get<std::string>() + " " + r["url"].get<std::string>() + " #" +
                                    std::to_string(r["sort_order"].get<std::int64_t>()));
        EXPECT_EQ(doc["collection"]["variables"], ordered_json::parse(R"([["base", "http://127.0.0.1:8080"]])"));
        return flat;
    };
    const Flat first = flatten(written);
    const Flat copy = flatten(second.out);
    // folders by sort order, then name
    EXPECT_EQ(first.folders, (std::vector<std::string>{"Deeper in Nested", "Nested in -"}));
    EXPECT_EQ(first.requests, (std::vector<std::string>{
                                  "Ping in - GET {{base}}/ping #0",
                                  "Echo in Nested POST {{base}}/echo #0",
                                  "Deep ping in Deeper GET {{base}}/ping?deep=1 #0",
                                  "Missing in - GET {{base}}/missing #1",
                              }));
    EXPECT_TRUE(first == copy) << second.out;

    auto collections = box.run({"list"});
    EXPECT_EQ(collections.out, "Collections (2):\n\n  [1] Loopback API\n  [2] Loopback API\n");
}

TEST(CorvaneExecutable, QuickPrintsOneRecordInEachFormat) {
    Sandbox box;
    TestServer server(loopback_answer);
    const std::string url = server.url("/hello");
    const std::string body = "seen GET /hello";

    auto text = box.run({"quick", url});
    EXPECT_EQ(text.status, 0) << text;
    EXPECT_EQ(text.err, "");
    const std::regex text_form("Status: 200\nSize: " + std::to_string(body.size()) +
                               " bytes\nDuration: \\d+ms\n\nHeaders:\n(  [^\n]+\n)+\nBody:\n" + body + "\n");
    EXPECT_TRUE(std::regex_match(text.out, text_form)) << text;
    EXPECT_TRUE(contains(text.out, "\n  x-served-by: loopback\n")) << text;

    auto as_json = box.run({"--format", "json", "quick", url});
    EXPECT_EQ(as_json.status, 0) << as_json;
    EXPECT_EQ(as_json.err, "");
    ASSERT_TRUE(ends_with(as_json.out, "}\n")) << as_json;
    const auto record = ordered_json::parse(as_json.out);
    EXPECT_EQ(member_names(record),
              (std::vector<std::string>{"success", "request", "response", "error", "duration_ms"}));
    EXPECT_EQ(record["success"], true);
    EXPECT_EQ(record["request"]["method"], "GET");
    EXPECT_EQ(record["request"]["url"], url);
    EXPECT_EQ(record["response"]["status"], 200);
    EXPECT_EQ(record["response"]["body"], body);
    EXPECT_EQ(record["response"]["body_encoding"], "Text");
    EXPECT_TRUE(record["error"].is_null());

    auto as_csv = box.run({"--format", "csv", "quick", url});
    EXPECT_EQ(as_csv.status, 0) << as_csv;
    EXPECT_TRUE(std::regex_match(as_csv.out, std::regex("status,body_size,duration_ms\n200," +
                                                        std::to_string(body.size()) + ",\\d+\n\n" + body + "\n")))
        << as_csv;

    // A 404 prints the whole record, then fails.
    auto missing = box.run({"quick", server.url("/missing")});
    EXPECT_EQ(missing.status, 1) << missing;
    EXPECT_TRUE(contains(missing.out, "Status: 404\n")) << missing;
    EXPECT_TRUE(ends_with(missing.out, "\nBody:\nno such thing\n")) << missing;
    EXPECT_EQ(missing.err, "Error: Validation error: HTTP 404\n");

    auto missing_json = box.run({"--format", "json", "quick", server.url("/missing")});
    EXPECT_EQ(missing_json.status, 1);
    EXPECT_EQ(ordered_json::parse(missing_json.out)["success"], false);
    EXPECT_EQ(missing_json.err, "Error: Validation error: HTTP 404\n");
    EXPECT_EQ(server.request_count(), 5u);
}

TEST(CorvaneExecutable, QuickKeepsCredentialsOutOfEveryFormat) {
    Sandbox box;
    TestServer server(loopback_answer);
    const std::string url = "http://u:pa55w0rd@127.0.0.1:" + std::to_string(server.port()) + "/x";

    for (const char* format : {"text", "json", "csv"}) {
        SCOPED_TRACE(format);
        auto r = box.run({"--format", format, "quick", "-H", "Authorization: Bearer s3cr3t", url});
        EXPECT_EQ(r.status, 0) << r;
        for (const std::string& stream : {r.out, r.err}) {
            EXPECT_FALSE(contains(stream, "s3cr3t")) << r;
            EXPECT_FALSE(contains(stream, "pa55w0rd")) << r;
        }
        EXPECT_TRUE(contains(r.out, "__redacted__")) << r;
        if (std::string_view(format) == "json") {
            const auto record = ordered_json::parse(r.out);
            EXPECT_TRUE(contains(record["request"]["url"].get<std::string>(), "__redacted__")) << r;
            bool header_redacted = false;
            for (const auto& h : record["request"]["headers"])
                if (h[0] == "Authorization") header_redacted = h[1] == "__redacted__";
            EXPECT_TRUE(header_redacted) << r;
            bool echoed = false;
            for (const auto& h : record["response"]["headers"])
                if (h[0] == "x-seen-authorization") echoed = contains(h[1].get<std::string>(), "__redacted__");
            EXPECT_TRUE(echoed) << r;
        }
    }
    // The header really went out each time.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen) EXPECT_EQ(request.header("Authorization"), "Bearer s3cr3t");
}

// Credentials in the URL go out as curl sends them, Basic with the user and
// the decoded password, and no output shows them in any form.
// Header values with commas reach the server whole; a comma that starts
// another "name:" still gives two headers.
TEST(CorvaneExecutable, QuickSendsHeaderValuesThatHoldCommas) {
    Sandbox box;
    TestServer server(loopback_answer);
    struct Case { std::string arg; std::vector<std::pair<std::string, std::string>> arrived; };
    const Case cases[] = {
        {"Accept: text/html,application/json", {{"Accept", "text/html,application/json"}}},
        {"If-Modified-Since: Tue, 15 Nov 2026 08:12:31 GMT", {{"If-Modified-Since", "Tue, 15 Nov 2026 08:12:31 GMT"}}},
        {"X-List: a, b", {{"X-List", "a, b"}}},
        {"X-A: 1,X-B: 2", {{"X-A", "1"}, {"X-B", "2"}}},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.request_count();
        auto r = box.run({"quick", "-H", c.arg, server.url("/h")});
        EXPECT_EQ(r.status, 0) << r;
        ASSERT_EQ(server.request_count(), before + 1) << c.arg;
        const TestRequest got = server.requests().back();
        for (const auto& [name, value] : c.arrived) {
            EXPECT_EQ(got.header_count(name), 1u) << c.arg;
            EXPECT_EQ(got.header(name).value_or("(none)"), value) << c.arg;
        }
    }
}

// The report lists the request's headers as the server received them: a
// second Host and, over HTTP/2, the connection-specific headers never reach
// it, and each of them is named in a warning.
TEST(CorvaneExecutable, ReportListsTheHeadersThatWentOnTheWire) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const auto lowered_and_sorted = [](Pairs pairs) {
        for (auto& [name, value] : pairs)
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    };
    const auto& certs = corvane_test::TestCertificates::get();
    const std::string docroot = certs.dir + "/wire-htdocs";
    fs::create_directories(docroot);
    std::ofstream(docroot + "/h") << "ok";
    auto nghttpd = corvane_test::Nghttpd::start(docroot, certs.server_cert, certs.server_key, true);
    TestServer plain(loopback_answer);

    struct Server { std::string url; std::uint16_t port; std::vector<std::string> unsent; std::string te_change; };
    std::vector<Server> servers = {{plain.url("/h"), plain.port(), {"Host"}, ""}};
    if (nghttpd)
        servers.push_back({nghttpd->url("/h"), nghttpd->port(),
                           {"Host", "Connection", "Keep-Alive", "Proxy-Connection", "Upgrade"},
                           "Warning: header 'TE' is sent as \"trailers\""});
    else
        ADD_FAILURE() << "nghttpd is not available";
    Sandbox box;
    for (const Server& server : servers) {
        SCOPED_TRACE(server.url);
        const std::string host = "127.0.0.1:" + std::to_string(server.port);
        const std::vector<std::string> rows = {
            "Host: " + host, "User-Agent: wire-test", "Accept: */*", "X-Dup: 1", "X-Dup: 2", "Host: other.example",
            "Connection: keep-alive", "Keep-Alive: timeout=5", "Proxy-Connection: keep-alive", "Upgrade: h2c",
            "TE: trailers, deflate"};
        std::vector<std::string> args = {"--insecure", "--format", "json", "quick", server.url};
        for (const auto& row : rows) args.insert(args.end(), {"-H", row});
        const auto r = box.run(args);
        ASSERT_EQ(r.status, 0) << r;

        const auto record = ordered_json::parse(r.out);
        Pairs reported;
        for (const auto& h : record["request"]["headers"]) reported.emplace_back(h[0], h[1]);
        Pairs received;
        if (server.port == plain.port()) {
            ASSERT_FALSE(plain.requests().empty());
            received = plain.requests().back().headers;
        } else {
            const auto streams = nghttpd->received_headers();
            ASSERT_FALSE(streams.empty());
            for (const auto& [name, value] : streams.back()) {
                if (name == ":authority") received.emplace_back("host", value);
                else if (name.front() != ':') received.emplace_back(name, value);
            }
        }
        EXPECT_EQ(lowered_and_sorted(reported), lowered_and_sorted(received)) << r;
        for (const auto& name : server.unsent)
            EXPECT_TRUE(contains(r.err, "Warning: header '" + name + "' is not sent: ")) << name << "\n" << r;
        if (!server.te_change.empty()) EXPECT_TRUE(contains(r.err, server.te_change)) << r;
        EXPECT_EQ(count_lines(r.err), static_cast<int>(server.unsent.size() + (server.te_change.empty() ? 0 : 1))) << r;
    }
}

TEST(CorvaneExecutable, QuickSendsUrlCredentialsAsBasicAuth) {
    Sandbox box;
    TestServer server(loopback_answer);
    const std::string url = "http://deploy:s3cr%40t@127.0.0.1:" + std::to_string(server.port()) + "/x";
    for (const char* format : {"text", "json", "csv"}) {
        SCOPED_TRACE(format);
        auto r = box.run({"--format", format, "quick", url});
        EXPECT_EQ(r.status, 0) << r;
        for (const std::string& stream : {r.out, r.err})
            for (const char* secret : {"s3cr", "ZGVwbG95OnMzY3JAdA=="}) EXPECT_FALSE(contains(stream, secret)) << r;
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen) {
        EXPECT_EQ(request.target, "/x");
        EXPECT_EQ(request.header("Authorization"), "Basic ZGVwbG95OnMzY3JAdA==");
        EXPECT_EQ(request.header_count("Authorization"), 1u);
    }
}

TEST(CorvaneExecutable, CollectionRunsInTreeOrderAndReportsFailures) {
    Sandbox box;
    TestServer server(loopback_answer);
    ASSERT_EQ(box.run({"import", box.fixture("loopback_collection.json", server.port())}).status, 0);

    auto stopped = box.run({"collection", "--id", "1", "--stop-on-failure"});
    EXPECT_EQ(stopped.status, 1) << stopped;
    EXPECT_TRUE(contains(stopped.err, "[1/4] GET Ping\n[2/4] GET Missing\n")) << stopped;
    EXPECT_FALSE(contains(stopped.err, "[3/4]")) << stopped;
    EXPECT_TRUE(ends_with(stopped.err, "Passed: 1, failed: 1, pending: 2\n"
                                       "Error: Validation error: Collection run failed: 1 request(s) failed\n"))
        << stopped;
    EXPECT_TRUE(contains(stopped.out, "Status: 200\n") && contains(stopped.out, "Status: 404\n")) << stopped;
    EXPECT_TRUE(contains(stopped.out, "\n  set-cookie: __redacted__\n")) << stopped;
    ASSERT_EQ(server.request_count(), 2u);

    // Without --stop-on-failure all four run, top level first, then each
    // folder depth-first, the collection variable resolved in every URL.
    auto full = box.run({"collection", "--name", "Loopback API"});
    EXPECT_EQ(full.status, 1) << full;
    EXPECT_EQ(full.err, "[1/4] GET Ping\n[2/4] GET Missing\n[3/4] POST Echo\n[4/4] GET Deep ping\n"
                        "Passed: 3, failed: 1, pending: 0\n"
                        "Error: Validation error: Collection run failed: 1 request(s) failed\n");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[2].target, "/ping");
    EXPECT_EQ(seen[3].target, "/missing");
    // One cookie jar per run, shared by its requests and never saved.
    EXPECT_EQ(seen[2].header("Cookie"), std::nullopt);
    EXPECT_EQ(seen[3].header("Cookie"), "sid=cookie-value-1");
    EXPECT_EQ(seen[4].method, "POST");
    EXPECT_EQ(seen[4].target, "/echo");
    EXPECT_EQ(seen[4].body, "{\"n\":1}");
    EXPECT_EQ(seen[5].target, "/ping?deep=1");

    auto as_json = box.run({"--format", "json", "collection", "--id", "1"});
    EXPECT_EQ(as_json.status, 1) << as_json;
    const auto report = ordered_json::parse(as_json.out);  // one object, nothing else
    EXPECT_EQ(member_names(report), (std::vector<std::string>{"failed", "passed", "pending", "results", "total"}));
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["passed"], 3);
    EXPECT_EQ(report["pending"], 0);
    EXPECT_EQ(report["total"], 4);
    ASSERT_EQ(report["results"].size(), 4u);
    EXPECT_EQ(member_names(report["results"][0]),
              (std::vector<std::string>{"duration_ms", "error", "request", "response", "success"}));
    EXPECT_EQ(report["results"][1]["response"]["status"], 404);
    EXPECT_EQ(report["results"][2]["request"]["url"], server.url("/echo"));
    // Standard error is a pipe here: the progress lines come gathered, the
    // same bytes as the text form's.
    EXPECT_EQ(as_json.err, full.err);

    auto as_csv = box.run({"--format", "csv", "collection", "--id", "1", "--stop-on-failure"});
    EXPECT_EQ(as_csv.status, 1) << as_csv;
    const std::regex csv_form("method,url,status,success,duration_ms,error\n"
                              "GET," + server.url("/ping") + ",200,true,\\d+,\n"
                              "GET," + server.url("/missing") + ",404,false,\\d+,\n");
    EXPECT_TRUE(std::regex_match(as_csv.out, csv_form)) << as_csv;

    // The command line keeps no history and no cookies.
    EXPECT_EQ(count_rows(box.database(), "request_history"), 0);
    EXPECT_EQ(count_rows(box.database(), "cookies"), 0);
}

// Gathered progress lines still reach a pipe or a file while their request
// waits: a log shows which request a run is waiting on.
TEST(CorvaneExecutable, GatheredProgressLinesReachTheLogWhileTheRequestWaits) {
    Sandbox box;
    const fs::path err_path = box.work().parent_path() / "io" / "waiting.err";
    std::atomic<int> served{0};
    std::atomic<int> shown{0};
    // Each request is held until standard error shows its progress line
    // (the n-th line for the n-th request), for at most five seconds.
    TestServer server([&](const TestRequest& request) {
        const int n = ++served;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            if (fs::exists(err_path, ec) && count_lines(read_file(err_path)) >= n) {
                ++shown;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return loopback_answer(request);
    });
    ASSERT_EQ(box.run({"import", box.fixture("loopback_collection.json", server.port())}).status, 0);

    auto as_json = box.run_tagged("waiting", {"--format", "json", "collection", "--id", "1"});
    EXPECT_EQ(as_json.status, 1) << as_json;
    EXPECT_EQ(served.load(), 4);
    EXPECT_EQ(shown.load(), 4) << as_json;
    EXPECT_EQ(as_json.err, "[1/4] GET Ping\n[2/4] GET Missing\n[3/4] POST Echo\n[4/4] GET Deep ping\n"
                           "Passed: 3, failed: 1, pending: 0\n"
                           "Error: Validation error: Collection run failed: 1 request(s) failed\n");
}

// While warnings are logged, each progress line comes before the log lines
// of its own request, as in the text form.
TEST(CorvaneExecutable, ProgressLinesComeBeforeTheLogLinesOfTheirRequest) {
    Sandbox box;
    box.add_environment("CORVANE_LOG=warn");
    // Every answer sets a cookie for another domain, which the jar refuses
    // with a warning.
    TestServer server([](const TestRequest& request) {
        auto answer = loopback_answer(request);
        answer.with_header("Set-Cookie", "other=1; Domain=elsewhere.example");
        return answer;
    });
    ASSERT_EQ(box.run({"import", box.fixture("loopback_collection.json", server.port())}).status, 0);

    auto as_json = box.run({"--format", "json", "collection", "--id", "1"});
    EXPECT_EQ(as_json.status, 1) << as_json;
    // P for a progress line, W for a cookie warning.
    std::string order;
    std::istringstream lines(as_json.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) == 0) order += 'P';
        else if (contains(line, " WARN ") && contains(line, "Rejecting cookie")) order += 'W';
    }
    EXPECT_EQ(order, "PWPWPWPW") << as_json;
}

// Names and messages from an imported file reach the terminal without the
// control characters that would make it move the cursor or erase lines.
TEST(CorvaneExecutable, StandardErrorCarriesNoControlCharactersFromImportedNames) {
    Sandbox box;
    const fs::path file = box.work() / "escapes.json";
    write_file(file, R"({"info":{"name":"Escapes","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},)"
                     R"("item":[{"name":"Ping\u001b[1A\u001b[2K\rok","request":{"method":"GET","url":"http://127.0.0.1:1/x"}}]})");
    ASSERT_EQ(box.run({"import", file.string()}).status, 0);
    auto run = box.run({"collection", "--id", "1"});
    EXPECT_EQ(run.status, 1) << run;
    const std::string mark = "\xEF\xBF\xBD";
    EXPECT_TRUE(contains(run.err, "[1/1] GET Ping" + mark + "[1A" + mark + "[2K" + mark + "ok\n")) << run;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run;
}

// e.g. a collection named to retitle and clear the terminal, and a request
// named to print a summary line of its own.
TEST(CorvaneExecutable, NamesFromAFileNeitherMoveTheTerminalNorStartALine) {
    Sandbox box;
    const fs::path file = box.work() / "hostile.json";
    write_file(file, R"({"info":{"name":"\u001b]0;PWNED\u0007\u001b[2Jowned","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},)"
                     R"("item":[{"name":"x\nPassed: 9, failed: 0","request":{"method":"GET","url":"http://127.0.0.1:1/x"}}]})");
    const std::string mark = "\xEF\xBF\xBD";
    const std::string shown_name = mark + "]0;PWNED" + mark + mark + "[2Jowned";
    auto imported = box.run({"import", file.string()});
    EXPECT_EQ(imported.status, 0) << imported;
    EXPECT_EQ(imported.out, "Imported 1 requests into " + shown_name + "\n");
    EXPECT_EQ(box.run({"list"}).out, "Collections (1):\n\n  [1] " + shown_name + "\n");
    auto requests = box.run({"list", "--type", "requests", "--collection", "1"});
    EXPECT_TRUE(contains(requests.out, "] GET x" + mark + "Passed: 9, failed: 0 http://127.0.0.1:1/x\n")) << requests;
    EXPECT_EQ(count_lines(requests.out), 3) << requests;

    for (const char* format : {"text", "json"}) {
        auto run = box.run({"--format", format, "collection", "--id", "1"});
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_TRUE(contains(run.err, "[1/1] GET x" + mark + "Passed: 9, failed: 0\n")) << run;
        EXPECT_FALSE(contains(run.err, "\nPassed: 9")) << run;
    }
}

TEST(CorvaneExecutable, SavedBearerTokenTravelsOnlyThroughTheCredentialStore) {
    if (!in_keyring_session()) GTEST_SKIP() << "needs a private Secret Service (run through scripts/run-tests)";
    Sandbox box;
    TestServer server(loopback_answer);
    const std::string token = "tok-e2e-7f3a9c51";
    const auto no_token = [&](const Outcome& r) {
        EXPECT_FALSE(contains(r.out, token)) << r;
        EXPECT_FALSE(contains(r.err, token)) << r;
    };

    auto imported = box.run({"import", box.fixture("bearer_postman_v21.json", server.port())});
    ASSERT_EQ(imported.status, 0) << imported;
    EXPECT_EQ(imported.out, "Imported 1 requests into Token API\n");
    no_token(imported);
    // The token lives in the keyring, not in the database file.
    for (const auto& entry : fs::directory_iterator(box.work())) {
        if (entry.path().filename().string().rfind("corvane.db", 0) == 0) {
            EXPECT_FALSE(contains(read_file(entry.path()), token)) << entry.path();
        }
    }

    auto listed = box.run({"list", "--type", "requests", "--collection", "1"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listed.out, m, std::regex(R"(\[(\d+)\] GET Who am I )"))) << listed;
    const std::string id = m[1];

    for (const char* format : {"text", "json"}) {
        auto sent = box.run({"--format", format, "run", "--id", id});
        EXPECT_EQ(sent.status, 0) << sent;
        EXPECT_EQ(sent.err, "");
        EXPECT_TRUE(contains(sent.out, "__redacted__")) << sent;
        no_token(sent);
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) EXPECT_EQ(request.header("Authorization"), "Bearer " + token);

    auto exported = box.run({"export", "--id", "1"});
    EXPECT_EQ(exported.status, 0) << exported;
    EXPECT_TRUE(contains(exported.out, "Who am I")) << exported;
    no_token(exported);

    // Another origin (localhost is not 127.0.0.1) with a credential: refused
    // before anything is sent.
    auto moved = box.run({"run", "--id", id, "--url", "http://localhost:" + std::to_string(server.port()) + "/whoami"});
    EXPECT_EQ(moved.status, 1) << moved;
    EXPECT_EQ(moved.out, "");
    EXPECT_EQ(moved.err,
              "Error: Validation error: Use quick for a different origin, with explicitly supplied credentials.\n");
    EXPECT_EQ(server.request_count(), 2u);

    // The same origin with another path keeps the credential.
    auto same = box.run({"run", "--id", id, "--url", server.url("/other")});
    EXPECT_EQ(same.status, 0) << same;
    no_token(same);
    ASSERT_EQ(server.request_count(), 3u);
    EXPECT_EQ(server.requests()[2].target, "/other");
    EXPECT_EQ(server.requests()[2].header("Authorization"), "Bearer " + token);
}

// Many credentials through the credential store at once: an import writes
// them in one batch, a collection run reads them from one look at the store,
// and an export gives none of them away. A second collection's entries in
// the store stay as they were.
TEST(CorvaneExecutable, ManyCredentialsTravelThroughTheCredentialStore) {
    if (!in_keyring_session()) GTEST_SKIP() << "needs a private Secret Service (run through scripts/run-tests)";
    Sandbox box;
    TestServer server(loopback_answer);
    constexpr int kCount = 40;
    const auto token = [](int i) { return "tok-many-" + std::to_string(700000 + i); };
    std::string items;
    for (int i = 0; i < kCount; ++i) {
        const std::string url = server.url("/r" + std::to_string(i));
        items += (i ? "," : "") + std::string(R"({"name":"R)") + std::to_string(i) + R"(","request":{"url":")" + url +
                 R"(","header":[{"key":"X-Api-Key","value":"hk-)" + std::to_string(i) + R"(-secret"}],)" +
                 R"("auth":{"type":"bearer","bearer":[{"key":"token","value":")" + token(i) + R"("}]}}})";
    }
    const auto file = box.work() / "many.json";
    write_file(file, R"({"info":{"name":"Many"},"variable":[{"key":"api_secret","value":"var-many-secret"}],"item":[)" +
                         items + "]}");
    auto other = box.run({"import", box.fixture("bearer_postman_v21.json", server.port())});
    ASSERT_EQ(other.status, 0) << other;
    auto imported = box.run({"import", file.string()});
    ASSERT_EQ(imported.status, 0) << imported;
    EXPECT_EQ(imported.out, "Imported 40 requests into Many\n");

    auto ran = box.run({"collection", "--id", "2"});
    EXPECT_EQ(ran.status, 0) << ran;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(seen[i].target, "/r" + std::to_string(i));
        EXPECT_EQ(seen[i].header("Authorization"), "Bearer " + token(i)) << i;
        EXPECT_EQ(seen[i].header("X-Api-Key"), "hk-" + std::to_string(i) + "-secret") << i;
    }
    for (int i = 0; i < kCount; i += 13) EXPECT_FALSE(contains(ran.out + ran.err, token(i))) << ran;

    auto exported = box.run({"export", "--id", "2"});
    ASSERT_EQ(exported.status, 0) << exported;
    EXPECT_TRUE(contains(exported.out, "\"R39\"")) << exported;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_FALSE(contains(exported.out, token(i))) << i;
        ASSERT_FALSE(contains(exported.out, "hk-" + std::to_string(i) + "-secret")) << i;
    }
    EXPECT_FALSE(contains(exported.out, "var-many-secret"));

    // The first collection still sends its own token.
    auto first = box.run({"collection", "--id", "1"});
    EXPECT_EQ(first.status, 0) << first;
    ASSERT_EQ(server.request_count(), static_cast<std::size_t>(kCount + 1));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer tok-e2e-7f3a9c51");
}

TEST(CorvaneExecutable, OutputThatCannotBeWrittenIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    Sandbox box;
    ASSERT_EQ(box.run({"import", box.fixture("loopback_collection.json", 8080)}).status, 0);
    // e.g. `corvane export --id 1 > backup.json` on a full disk
    for (const auto& args : {std::vector<std::string>{"export", "--id", "1"}, std::vector<std::string>{"list"},
                             std::vector<std::string>{"--version"}, std::vector<std::string>{"help", "run"}}) {
        auto r = box.run_writing_to("/dev/full", args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r;
        EXPECT_EQ(r.err, "Error: IO error: Failed to write standard output: the output is incomplete\n") << r;
    }
    // A report says the same: here a CSV report of a collection run.
    TestServer server(loopback_answer);
    ASSERT_EQ(box.run({"import", box.fixture("loopback_collection.json", server.port())}).status, 0);
    auto csv = box.run_writing_to("/dev/full", {"--format", "csv", "collection", "--id", "2"});
    EXPECT_EQ(csv.status, 1) << csv;
    EXPECT_TRUE(ends_with(csv.err, "Passed: 3, failed: 1, pending: 0\n"
                                   "Error: IO error: Failed to write standard output: the output is incomplete\n"))
        << csv;
}

// e.g. `corvane export --id 2 -o backup.json` on a full disk: the copy of
// the last export stays as it was.
TEST(CorvaneExecutable, AnExportThatCannotBeWrittenLeavesTheOldFile) {
    Sandbox box;
    const fs::path file = box.work() / "large.json";
    write_file(file, postman_with_body("Large", std::string(300 * 1024, 'b')));
    ASSERT_EQ(box.run({"import", file.string()}).status, 0);
    ASSERT_EQ(box.run({"export", "--id", "1", "-o", "backup.json"}).status, 0);
    const std::string good = read_file(box.work() / "backup.json");
    ::chmod((box.work() / "backup.json").c_str(), 0640);
    ASSERT_GT(good.size(), 300u * 1024);
    const auto files = names_in_folder(box.work());

    auto full = box.run_with_file_size_limit(64 * 1024, false, {"export", "--id", "1", "-o", "backup.json"});
    EXPECT_EQ(full.status, 1) << full;
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "Error: IO error: Failed to write file backup.json: File too large\n");
    EXPECT_EQ(read_file(box.work() / "backup.json"), good);
    EXPECT_EQ(names_in_folder(box.work()), files) << "no partial file is left";

    // A complete write keeps the file's mode.
    ASSERT_EQ(box.run({"export", "--id", "1", "-o", "backup.json"}).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat((box.work() / "backup.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in_folder(box.work()), files);
}

// e.g. `corvane import /dev/zero`: refused at once, not read until memory
// runs out; a pipe nobody writes to is not waited on.
TEST(CorvaneExecutable, ImportReadsOnlyRegularFilesOfABoundedSize) {
    Sandbox box;
    const fs::path fifo = box.work() / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = box.work() / "huge.json";
    write_file(huge, "");
    fs::resize_file(huge, (std::uintmax_t{512} << 20) + 1);  // sparse: no disk used
    for (const auto& [path, why] : {std::pair{std::string("/dev/zero"), std::string("not a regular file")},
                                    std::pair{fifo.string(), std::string("not a regular file")},
                                    std::pair{huge.string(), std::string("larger than 512 MiB")}}) {
        auto r = box.run({"import", path});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.err, "Error: IO error: Failed to read file " + path + ": " + why + "\n") << r;
    }
    EXPECT_EQ(count_rows(box.database(), "collections"), 0);
}

// Stopped while it waits for an answer, a run has written the progress
// line of that request (and of every one before it).
TEST(CorvaneExecutable, AStoppedRunHasWrittenTheLineOfTheRequestInFlight) {
    Sandbox box;
    std::atomic<pid_t> child{-1};
    std::atomic<int> stop_signal{SIGTERM};
    TestServer server([&](const TestRequest& request) {
        if (request.target == "/missing") {
            if (const pid_t pid = child.load(); pid > 0) kill(pid, stop_signal.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return loopback_answer(request);
    });
    ASSERT_EQ(box.run({"import", box.fixture("loopback_collection.json", server.port())}).status, 0);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        stop_signal = signal;
        const std::string tag = "stopped-" + std::to_string(signal);
        child = box.launch_tagged(tag, {"--format", "json", "collection", "--id", "1"});
        auto stopped = box.finish_tagged(child, tag);
        child = -1;
        EXPECT_EQ(stopped.signal, signal) << stopped;
        EXPECT_EQ(stopped.err, "[1/4] GET Ping\n[2/4] GET Missing\n") << stopped;
        EXPECT_EQ(stopped.out, "");
    }
}

// Stopped while its lines are gathered (requests answered at once, far
// within the time lines are held), a run has written the line of every
// request the server received, and those lines only.
TEST(CorvaneExecutable, AStoppedRunHasWrittenTheLineOfEveryRequestReceived) {
    Sandbox box;
    constexpr int kCount = 60, kStopAt = 25;
    std::atomic<pid_t> child{-1};
    std::atomic<int> stop_signal{SIGTERM};
    std::atomic<int> received{0};
    TestServer server([&](const TestRequest& request) {
        if (++received == kStopAt)
            if (const pid_t pid = child.load(); pid > 0) kill(pid, stop_signal.load());
        return loopback_answer(request);
    });
    std::string items;
    for (int i = 1; i <= kCount; ++i)
        items += (i > 1 ? "," : "") + std::string(R"({"name":"R)") + std::to_string(i) +
                 R"(","request":{"method":"GET","url":")" + server.url("/ping") + R"("}})";
    const auto file = box.work() / "quick-answers.json";
    write_file(file, R"({"info":{"name":"Quick answers"},"item":[)" + items + "]}");
    ASSERT_EQ(box.run({"import", file.string()}).status, 0);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        stop_signal = signal;
        received = 0;
        const std::string tag = "gathered-" + std::to_string(signal);
        child = box.launch_tagged(tag, {"--format", "json", "collection", "--id", "1"});
        auto stopped = box.finish_tagged(child, tag);
        child = -1;
        EXPECT_EQ(stopped.signal, signal) << stopped;
        const int got = received.load();
        ASSERT_GE(got, kStopAt);
        std::string lines;
        for (int i = 1; i <= got; ++i) lines += "[" + std::to_string(i) + "/60] GET R" + std::to_string(i) + "\n";
        // The line of a request about to go out when the process ended may
        // follow.
        EXPECT_EQ(stopped.err.substr(0, lines.size()), lines) << "received " << got << "\n" << stopped;
        EXPECT_LE(count_lines(stopped.err), got + 1) << stopped;
        EXPECT_EQ(stopped.out, "");
    }
}

TEST(CorvaneExecutable, ImportsStartedTogetherShareOneDatabaseFile) {
    // e.g. a script that imports several files at once, or the window open
    // while the command line writes: nobody fails on the other's lock.
    constexpr int kRuns = 4;
    for (int round = 0; round < 3; ++round) {
        Sandbox box;
        const auto file = box.fixture("loopback_collection.json", 8080);
        std::vector<Outcome> outcomes(kRuns);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back([&, i] { outcomes[i] = box.run_tagged("import" + std::to_string(i), {"import", file}); });
        for (auto& t : runs) t.join();
        for (const auto& o : outcomes) {
            EXPECT_EQ(o.status, 0) << "round " << round << ": " << o;
            EXPECT_EQ(o.out, "Imported 4 requests into Loopback API\n");
        }
        EXPECT_EQ(count_rows(box.database(), "collections"), kRuns);
        EXPECT_EQ(count_rows(box.database(), "collection_requests"), kRuns * 4);
    }
}
