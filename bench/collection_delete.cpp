// Deleting a collection of 20,000 saved requests without credentials, as an
// import stores them (each with settings of its own and a revision): the
// rows leave in one transaction and the credential store is asked nothing.
// With --secret-service the store is the session's Secret Service (run it
// inside a keyring session); by default an in-memory one that counts what
// it is asked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/json.hpp"
#include "models/request_config.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/database.hpp"
#include "services/collection_ops.hpp"
#include "support/memory_secret_store.hpp"

using namespace corvane_client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRequests = 20000;
constexpr int kRounds = 5;

// std::exit does not unwind the callers, so after a failure the temporary folder stays on disk.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_collection_delete: %s\n", what.c_str());
    std::exit(1);
}

// Needs the schema in place. All rows go in under one transaction, so they share a single commit,
// and the id returned is that of a committed collection.
std::int32_t fill(const persistence::Database& db) {
    auto tx = persistence::Transaction::begin(db);
    if (!tx) die(tx.error().to_string());
    auto c = persistence::insert_collection(db, "Big", std::nullopt);
    if (!c) die(c.error().to_string());
    for (int i = 0; i < kRequests; ++i) {
        persistence::NewCollectionRequest n;
        n.collection_id = c->id;
        n.name = "Request " + std::to_string(i);
        n.method = "GET";
        n.url = "https://api.example.test/items/" + std::to_string(i);
        n.headers = {{"Accept", "application/json"}};
        // For i = 7 the body is {"item":7}.
        n.body = R"({"item":)" + std::to_string(i) + "}";
        auto config = models::default_request_config();
        config.inherit_network_settings = true;
        // Each request gets a revision from a call of its own, though nothing here writes a
        // credential to a store.
        config.keyring_revision = persistence::new_keyring_revision();
        n.config_json = json::to_text(config);
        if (auto made = persistence::insert_collection_request_at(db, std::move(n), i); !made)
            die(made.error().to_string());
    }
    if (auto done = tx->commit(); !done) die(done.error().to_string());
    return c->id;
}

}  // namespace

int main(int argc, char** argv) {
    // Any other first argument is ignored and leaves the in-memory store in use.
    const bool real_store = argc > 1 && std::strcmp(argv[1], "--secret-service") == 0;
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-bench-delete-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> ms;
    std::size_t asked = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each round fills a new database, since the delete uses up the collection it measures.
        const auto path = dir / ("round" + std::to_string(round) + ".db");
        auto db = persistence::open_database(path);
        if (!db) die(db.error().to_string());
        if (auto schema = persistence::init_schema(*db); !schema) die(schema.error().to_string());
        const auto id = fill(*db);
        // Made in both modes so that the counters below can be read; with the Secret Service it is
        // not handed to the delete and adds nothing to the sum.
        auto memory = std::make_shared<corvane_test::InMemorySecretStore>();
        std::shared_ptr<services::SecretStore> store =
            real_store ? services::make_secret_service_store() : std::shared_ptr<services::SecretStore>(memory);
        // Filling the database and making the store are done by now, so the figure covers the
        // delete alone.
        const auto start = Clock::now();
        auto left = services::delete_collection(*db, *store, id);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!left) die(left.error().to_string());
        asked += memory->removals() + memory->reads() + memory->bulk_reads() + memory->writes() + memory->batch_writes();
    }
    // Each round's database went out of scope with its loop pass, so none is still held here.
    std::filesystem::remove_all(dir);
    // The median, minimum and maximum are read by position: with five rounds, index 2 is the
    // middle one.
    std::sort(ms.begin(), ms.end());
    // The string behind c_str() is a temporary that lives until the whole printf call has ended.
    // The target and the count are only printed; neither changes the exit status.
    std::printf("delete of a collection of %d requests without credentials (%s): median %.0f ms, min %.0f ms, max %.0f ms "
                "(target 2000 ms)%s\n",
                kRequests, real_store ? "Secret Service" : "in-memory store", ms[ms.size() / 2], ms.front(), ms.back(),
                real_store ? "" : (", store asked " + std::to_string(asked) + " times").c_str());
    return 0;
}
