// The format's own runner (newman, a black box from the bootstrap's pinned
// packages) and `corvane collection` send the same collection to one
// loopback server; every request must arrive the same from both.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "export/postman_collection.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/collection_export.hpp"
#include "support/format_readers.hpp"
#include "support/test_server.hpp"
#include "deliveries.hpp"
#include "sandbox.hpp"

using namespace corvane_test::cli;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
namespace ccl = corvane_client;

namespace {

TestResponse ok(const TestRequest&) { return TestResponse::text(200, "ok"); }

// Runs newman on a collection file; the requests the server got meanwhile.
std::vector<TestRequest> newman_run(const Sandbox& box, const TestServer& server, const std::string& collection,
                                    const std::vector<std::string>& env_vars) {
    const std::size_t before = server.request_count();
    std::vector<std::string> argv = {"node", corvane_test::newman_script(), "run", collection, "--reporters", "cli",
                                     "--color", "off"};
    for (const auto& v : env_vars) argv.insert(argv.end(), {"--env-var", v});
    const Outcome run = box.run_program(argv, "newman");
    EXPECT_EQ(run.status, 0) << run;
    auto all = server.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

// Compares the two runs request by request (each sends every request once,
// each to its own path); the count of identical ones.
std::size_t same_deliveries(const std::vector<TestRequest>& ours, const std::vector<TestRequest>& theirs,
                            std::size_t expected) {
    EXPECT_EQ(ours.size(), expected);
    EXPECT_EQ(theirs.size(), expected);
    const auto a = by_path(ours);
    const auto b = by_path(theirs);
    EXPECT_EQ(a.size(), expected);
    EXPECT_EQ(b.size(), expected);
    std::size_t same = 0;
    for (const auto& [path, mine] : a) {
        auto other = b.find(path);
        if (other == b.end()) {
            ADD_FAILURE() << "newman did not send " << path;
            continue;
        }
        EXPECT_EQ(mine, other->second) << "corvane:\n" << mine << "\nnewman:\n" << other->second;
        if (mine == other->second) ++same;
    }
    return same;
}

// A Postman file of the fixtures imported by `corvane import`, then run by
// `corvane collection` and by newman: what each delivered.
std::pair<std::vector<TestRequest>, std::vector<TestRequest>> import_and_run_both(const Sandbox& box,
                                                                               const TestServer& server,
                                                                               const std::string& fixture,
                                                                               const std::string& name) {
    const std::string file = box.fixture(fixture, server.port());
    const Outcome imported = box.run({"import", file});
    EXPECT_EQ(imported.status, 0) << imported;
    auto ours = corvane_run(box, server, name);
    auto theirs = newman_run(box, server, file, {});
    return {std::move(ours), std::move(theirs)};
}

TEST(Newman, RunsTheExportedCollectionAsCorvaneDoes) {
    TestServer server(ok);
    Sandbox box;
    const Outcome imported = box.run({"import", box.fixture("readers_collection.json", server.port())});
    ASSERT_EQ(imported.status, 0) << imported;

    // The Postman export as the window writes it, from the stored collection.
    std::string exported;
    std::vector<std::string> env_vars;
    {
        auto db = ccl::persistence::open_database(box.database());
        ASSERT_TRUE(db) << db.error().to_string();
        auto collections = ccl::persistence::list_collections(*db);
        ASSERT_TRUE(collections && collections->size() == 1u);
        auto file = ccl::services::load_collection_for_export(*db, nullptr, collections->front().id);
        ASSERT_TRUE(file) << file.error().to_string();
        auto text = ccl::export_::export_postman_collection(*file);
        ASSERT_TRUE(text);
        exported = *text;
        // Collection variables stay out of the export; newman gets them here.
        for (const auto& [name, value] : file->collection.variables) env_vars.push_back(name + "=" + value);
    }
    const fs::path postman = box.work() / "readers.postman.json";
    write_file(postman, exported);

    const auto theirs = newman_run(box, server, postman.string(), env_vars);
    const auto ours = corvane_run(box, server, "Readers");
    const std::size_t same = same_deliveries(ours, theirs, 8);
    std::cout << "[ newman ] exported collection: " << same << " of " << theirs.size()
              << " requests sent by newman delivered identically to corvane collection's\n";
    EXPECT_EQ(same, 8u);
}

// A Postman file whose query values are written encoded: imported and sent
// by us, they reach the server byte for byte as newman sends them.
TEST(Newman, EncodedQueryValuesGoOutAsNewmanSendsThem) {
    TestServer server(ok);
    Sandbox box;
    const auto [ours, theirs] = import_and_run_both(box, server, "encoded_query_postman.json", "Encoded");
    const std::size_t same = same_deliveries(ours, theirs, 3);
    std::cout << "[ newman ] encoded query values: " << same << " of " << theirs.size()
              << " requests sent by newman delivered identically to corvane collection's\n";
    EXPECT_EQ(same, 3u);
}

// A query written both in the URL and in the query list, its value a
// variable: each value (query syntax, '+', escapes, a Base64 text) goes out
// once, as newman sends it.
TEST(Newman, VariableQueryValueGoesOutOnce) {
    TestServer server(ok);
    Sandbox box;
    const auto [ours, theirs] = import_and_run_both(box, server, "query_values_postman.json", "Query values");
    EXPECT_EQ(same_deliveries(ours, theirs, 9), 9u);
    for (const auto& r : ours) {
        const std::string query = r.target.substr(std::min(r.target.find('?'), r.target.size()));
        std::size_t pairs = 0;
        for (std::size_t at = query.find("k="); at != std::string::npos; at = query.find("k=", at + 1))
            if (query[at - 1] == '?' || query[at - 1] == '&') ++pairs;
        EXPECT_EQ(pairs, 1u) << r.target;
    }
}

// A request whose auth and a header row set the same header: one of them
// arrives, the auth's, from both tools.
TEST(Newman, AuthHeaderTakesThePlaceOfTheRow) {
    if (!in_keyring_session()) GTEST_SKIP() << "needs a private Secret Service (run through scripts/run-tests)";
    TestServer server(ok);
    Sandbox box;
    const auto [ours, theirs] = import_and_run_both(box, server, "auth_rows_postman.json", "Auth");
    EXPECT_EQ(same_deliveries(ours, theirs, 3), 3u);
    const auto delivered = by_path(ours);
    struct Arrived { const char* path; const char* name; const char* value; };
    const Arrived expected[] = {{"/basic", "authorization", "Basic cG9zdG1hbjpwYXNzd29yZA=="},
                                {"/bearer", "authorization", "Bearer t0k3n"},
                                {"/key", "x-api-key", "k-1"}};
    for (const auto& e : expected) {
        std::vector<std::string> values;
        for (const auto& [name, value] : delivered.at(e.path).headers)
            if (name == e.name) values.push_back(value);
        EXPECT_EQ(values, std::vector<std::string>{e.value}) << e.path;
    }
}

}  // namespace
