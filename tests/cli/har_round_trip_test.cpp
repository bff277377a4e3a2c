// A collection of ours exported as HAR and imported again sends what the
// collection sent: the same bytes with the same Content-Type, checked on a
// loopback server; har-validator (a black box) accepts the export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/har.hpp"
#include "import/har_collection.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/collection_export.hpp"
#include "services/collection_import.hpp"
#include "support/format_readers.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_server.hpp"
#include "deliveries.hpp"
#include "sandbox.hpp"

using namespace corvane_test::cli;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
namespace ccl = corvane_client;

namespace {

TestResponse answer_ok(const TestRequest&) { return TestResponse::text(200, "ok"); }

// A collection stored as the window stores one (in a database made for it
// when there is none yet); its id.
std::int32_t store_collection(const ccl::persistence::Database& db, const std::string& name,
                              const std::vector<ccl::persistence::NewCollectionRequest>& requests) {
    // The schema is set up on each call, so a caller can pass a database just opened. The checks
    // here are EXPECT and not ASSERT because gtest's ASSERT macros return without a value, which a
    // function returning an id can't do.
    EXPECT_TRUE(ccl::persistence::init_schema(db));
    auto made = ccl::persistence::insert_collection(db, name, std::nullopt);
    EXPECT_TRUE(made) << made.error().to_string();
    // Each request is taken by copy, since post() leaves collection_id unset and it is known only
    // once the collection has been inserted.
    for (auto r : requests) {
        r.collection_id = made->id;
        auto stored = ccl::persistence::insert_collection_request(db, r);
        EXPECT_TRUE(stored) << stored.error().to_string();
    }
    return made->id;
}

// The request is named after the last segment of its URL, slash included: a URL ending in /json
// gives the name "/json". The name has to be cut before url is moved from. A URL with no slash
// would make substr throw std::out_of_range.
ccl::persistence::NewCollectionRequest post(std::string url, std::string body, ccl::models::BodyType type) {
    ccl::persistence::NewCollectionRequest r;
    r.name = url.substr(url.rfind('/'));
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    r.body_type = type;
    return r;
}

// The collection as HAR, written to the working folder; its path.
std::string export_har(const Sandbox& box, std::int32_t collection_id, const std::string& file_name) {
    auto db = ccl::persistence::open_database(box.database());
    EXPECT_TRUE(db) << db.error().to_string();
    auto file = ccl::services::load_collection_for_export(*db, nullptr, collection_id);
    EXPECT_TRUE(file) << file.error().to_string();
    const fs::path path = box.work() / file_name;
    write_file(path, ccl::export_::export_collection_har(file->collection, file->requests));
    return path.string();
}

// Runs the stored collection once, exports it, imports the export into the same database, runs the
// imported copy by its name and compares what the server received in the two runs.
TEST(HarRoundTrip, OwnHarImportedAgainSendsTheSameBodies) {
    TestServer server(answer_ok);
    Sandbox box;
    using ccl::models::BodyType;
    using ccl::models::MultipartValue;
    // Written before the first run and left in place, because the imported request reads it again
    // from the working folder.
    const fs::path upload = box.work() / "upload.txt";
    write_file(upload, "file bytes\n");
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // Declared outside the block because the export needs it later, while db itself is destroyed
    // at the end of the block, before the run starts.
    std::int32_t id = 0;
    {
        auto db = ccl::persistence::open_database(box.database());
        ASSERT_TRUE(db) << db.error().to_string();
        // Every request has a path of its own, which is how the two runs are matched up below. The
        // form body mixes plain and percent-escaped characters, so escaping it again or writing
        // %20 as + would show as a difference. /raw-json is stored as Text but holds JSON.
        id = store_collection(
            *db, "Bodies",
            {post(base + "/json", R"({"a": [1, "x y"]})", BodyType::Json),
             post(base + "/form", "a=1&b=x%20y&c=caf%C3%A9", BodyType::FormUrlencoded),
             post(base + "/multipart",
                  ccl::models::multipart_fields_to_json({{"t", MultipartValue::Text{"x y"}},
                                                         {"f", MultipartValue::File{upload.string(), "upload.txt"}}}),
                  BodyType::Multipart),
             post(base + "/raw", "plain words", BodyType::Text),
             post(base + "/raw-json", "[1, 2]", BodyType::Text)});
    }
    const auto first = corvane_run(box, server, "Bodies");

    const std::string har = export_har(box, id, "bodies.har");
    EXPECT_EQ(corvane_test::run_format_reader({"har", har}), nlohmann::json({{har, "valid"}}));
    {
        auto db = ccl::persistence::open_database(box.database());
        ASSERT_TRUE(db) << db.error().to_string();
        auto read = ccl::import_::import_har_collection(read_file(har));
        ASSERT_TRUE(read) << read.error().to_string();
        // A copy, because the list is moved into the import below while *read is still being used
        // in the same call.
        auto warnings = read->warnings;
        // The whole list is compared, so a second warning would fail the test as well as a missing
        // one.
        EXPECT_EQ(warnings, std::vector<std::string>{
                                "POST /multipart: multipart field f sends the file upload.txt from the working folder"});
        corvane_test::InMemorySecretStore store;
        auto stored = ccl::services::import_collection_records(*db, store, ccl::import_::har_collection_file(*read),
                                                               std::move(warnings));
        ASSERT_TRUE(stored) << stored.error().to_string();
        // The run below picks the collection by this name, which also tells it apart from "Bodies"
        // in the same database.
        EXPECT_EQ(stored->collection_name, "HAR - Corvane Client - Bodies");
    }
    const auto again = corvane_run(box, server, "HAR - Corvane Client - Bodies");

    // The counts come first because the loop below walks only the paths of the first run and would
    // not notice an extra request in the second.
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(again.size(), 5u);
    const auto before = by_path(first);
    const auto after = by_path(again);
    for (const auto& [path, sent] : before) {
        // Stops the test at a missing path, before at() is called with it.
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after.at(path), sent) << path;
    }
    // The Content-Type each went out with (a multipart one without its boundary).
    const std::pair<const char*, const char*> types[] = {{"/json", "application/json"},
                                                         {"/form", "application/x-www-form-urlencoded"},
                                                         {"/multipart", "multipart/form-data"},
                                                         {"/raw", "text/plain"},
                                                         {"/raw-json", "application/json"}};
    for (const auto& [path, type] : types)
        for (const auto* run : {&first, &again})
            for (const auto& r : *run) {
                if (r.target != path) continue;
                // Only as many characters as the expected type has are compared, so parameters
                // after it are ignored: "multipart/form-data; boundary=..." is cut to
                // "multipart/form-data". An absent header becomes an empty string and fails.
                EXPECT_EQ(r.header("Content-Type").value_or("").substr(0, std::string(type).size()), type) << path;
            }
    for (const auto& r : again) {
        if (r.target != "/multipart") continue;
        // Two equal runs could both lack the file, so its content is looked for in the body
        // itself.
        EXPECT_NE(r.body.find("file bytes\n"), std::string::npos) << r.body;
    }
}

}  // namespace

namespace {

// The collection HAR carries what the wire carried: the variables filled in
// the URL, in header values and in the body; one that nothing defines
// stays as written in both.
TEST(HarRoundTrip, CollectionHarEntryIsTheRequestOnTheWire) {
    TestServer server(answer_ok);
    Sandbox box;
    std::int32_t id = 0;
    {
        auto db = ccl::persistence::open_database(box.database());
        ASSERT_TRUE(db) << db.error().to_string();
        auto tenant = post("{{base}}/t/{{tenant}}", R"({"tenant":"{{tenant}}","other":"{{nobody}}"})",
                           ccl::models::BodyType::Json);
        tenant.headers = {{"X-Tenant", "{{tenant}}"}, {"X-Other", "{{nobody}}"}};
        id = store_collection(*db, "Tenants", {tenant});
        // The variables are added in a second step, as store_collection takes only a name and
        // requests. The lookup can fail or find nothing, hence the two checks and the double
        // dereference.
        auto collection = ccl::persistence::get_collection(*db, id);
        ASSERT_TRUE(collection && *collection);
        auto with_variables = **collection;
        // The port is known only once the server is up, so base is built here.
        with_variables.variables = {{"base", "http://127.0.0.1:" + std::to_string(server.port())}, {"tenant", "acme"}};
        ASSERT_TRUE(ccl::persistence::update_collection(*db, with_variables));
    }
    const auto sent = corvane_run(box, server, "Tenants");
    ASSERT_EQ(sent.size(), 1u);
    const TestRequest& wire = sent[0];
    EXPECT_EQ(wire.target, "/t/acme");

    const auto har = nlohmann::json::parse(read_file(export_har(box, id, "tenants.har")));
    const auto& request = har["log"]["entries"][0]["request"];
    // The target holds only the path, "/t/acme", so scheme, host and port are put back in front
    // for the comparison.
    EXPECT_EQ(request["url"], "http://127.0.0.1:" + std::to_string(server.port()) + wire.target);
    EXPECT_EQ(request["method"], wire.method);
    // Checked in one direction: each header in the HAR must have been sent, but the wire may carry
    // more, such as Host.
    for (const auto& header : request["headers"]) {
        const std::string name = header["name"];
        EXPECT_EQ(wire.header(name), header["value"].get<std::string>()) << name;
    }
    // The exact list, in order. Content-Type is not in it and is compared through postData's
    // mimeType instead.
    EXPECT_EQ(request["headers"], nlohmann::json::parse(R"([{"name":"X-Tenant","value":"acme"},
                                                            {"name":"X-Other","value":"{{nobody}}"}])"));
    EXPECT_EQ(request["postData"]["text"], wire.body);
    EXPECT_EQ(request["postData"]["mimeType"], wire.header("Content-Type").value_or(""));
    // Pins the body to literal text, since the HAR and the wire would also agree if neither had
    // filled in tenant.
    EXPECT_EQ(wire.body, R"({"tenant":"acme","other":"{{nobody}}"})");
}

}  // namespace
