// One database file used by several connections at once, as the window, a
// history writer and command-line runs use it: opening and writing wait for
// each other's locks, and a lock kept past the busy time-out is reported as
// another program holding the database.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.hpp"
#include "services/collection_import.hpp"
#include "persistence/application_id.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"

namespace corvane_client::persistence {
namespace {

using namespace std::chrono_literals;
using testing::column_texts;
using testing::scalar;
using testing::TempDir;

std::string collection_file_text() {
    std::ifstream in(CORVANE_TEST_FIXTURES "/cli/loopback_collection.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What one program does on start: open, create the schema, import a file.
std::string open_and_import(const std::filesystem::path& path, const std::string& file_text) {
    auto db = open_database(path);
    if (!db) return db.error().to_string();
    if (auto r = init_schema(*db); !r) return r.error().to_string();
    corvane_test::InMemorySecretStore store;
    auto imported = services::import_collection_json(*db, store, file_text, std::nullopt);
    if (!imported) return imported.error().to_string();
    return "ok";
}

TEST(SharedDatabase, ConnectionsStartingTogetherOnANewFileAllOpenAndImport) {
    const std::string file_text = collection_file_text();
    ASSERT_FALSE(file_text.empty());
    constexpr int kConnections = 6;
    // Several rounds on fresh files: the races are in the first moments.
    for (int round = 0; round < 4; ++round) {
        TempDir dir;
        const auto path = dir.path() / "shared.db";
        std::latch start(kConnections);
        std::vector<std::future<std::string>> outcomes;
        for (int i = 0; i < kConnections; ++i)
            outcomes.push_back(std::async(std::launch::async, [&] {
                start.arrive_and_wait();
                return open_and_import(path, file_text);
            }));
        for (auto& outcome : outcomes) EXPECT_EQ(outcome.get(), "ok") << "round " << round;

        auto db = open_database(path);
        ASSERT_TRUE(db.ok());
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM collections"), kConnections);
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM collection_requests"), kConnections * 4);
        EXPECT_EQ(column_texts(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    }
}

// A second connection that keeps the write lock (a transaction it began and
// has not ended), as another program would.
struct LockHolder {
    explicit LockHolder(const std::filesystem::path& path, const char* begin = "BEGIN IMMEDIATE") {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, begin, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void release() {
        if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~LockHolder() {
        release();
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
};

TEST(SharedDatabase, LockKeptPastTheTimeoutSaysAnotherProgramHoldsTheDatabase) {
    TempDir dir;
    const auto path = dir.path() / "held.db";
    {
        auto db = open_database(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(init_schema(*db).ok());
    }
    const std::string expected = "Database error: " + std::string(kLockedByOtherProgram) + " (database is locked)";

    LockHolder holder(path);
    // Opening a file in WAL mode needs no write lock.
    auto db = open_database(path, 150ms);
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    const auto started = std::chrono::steady_clock::now();
    auto made = insert_collection(*db, "Blocked", std::nullopt);
    ASSERT_FALSE(made.ok());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
    EXPECT_EQ(made.error().to_string(), expected);
    EXPECT_TRUE(is_busy_error(made.error()));
    corvane_test::InMemorySecretStore store;
    auto imported = services::import_collection_json(*db, store, collection_file_text(), std::nullopt);
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().to_string(), expected);
    // A file whose schema is current needs no write, so the schema check
    // passes while the other program holds the lock.
    auto schema = init_schema(*db);
    EXPECT_TRUE(schema.ok()) << schema.error().to_string();

    holder.release();
    EXPECT_TRUE(insert_collection(*db, "After", std::nullopt).ok());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM collections"), 1);
}

TEST(SharedDatabase, OpeningAFileAnotherProgramHasLockedFailsAfterTheTimeout) {
    TempDir dir;
    const auto path = dir.path() / "rollback-journal.db";
    // A file of this program in rollback-journal mode, held exclusively by
    // another: switching it to WAL has to wait, and fails once the time-out
    // is over.
    const std::string held = "PRAGMA journal_mode=DELETE; PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; CREATE TABLE t (a); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)";
    LockHolder holder(path, held.c_str());
    auto db = open_database(path, 150ms);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error().to_string(),
              "Database error: Failed to set pragmas on " + path.string() + ": " + std::string(kLockedByOtherProgram) +
                  " (database is locked)");

    // Released within the time-out, the open waits and succeeds.
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        holder.release();
    });
    auto waited = open_database(path);
    release.join();
    ASSERT_TRUE(waited.ok()) << waited.error().to_string();
    EXPECT_EQ(column_texts(*waited, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(scalar(*waited, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(scalar(*waited, "PRAGMA foreign_keys"), 1);
}

TEST(SharedDatabase, WriterThatReadsFirstWaitsInsteadOfFailing) {
    TempDir dir;
    const auto path = dir.path() / "read-then-write.db";
    auto first = open_database(path);
    auto second = open_database(path);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(init_schema(*first).ok());

    // `first` reads, another connection writes meanwhile, then `first`
    // writes: with a deferred transaction the write failed at once.
    auto tx = Transaction::begin(*first);
    ASSERT_TRUE(tx.ok()) << tx.error().to_string();
    EXPECT_EQ(scalar(*first, "SELECT count(*) FROM collections"), 0);
    auto other = std::async(std::launch::async, [&] { return insert_collection(*second, "Other", std::nullopt).ok(); });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(first->execute("INSERT INTO collections (name) VALUES ('Mine')").ok());
    ASSERT_TRUE(tx->commit().ok());
    EXPECT_TRUE(other.get());

    // A savepoint outside a transaction behaves the same way.
    auto sp = Savepoint::begin(*first, "outer_step");
    ASSERT_TRUE(sp.ok());
    EXPECT_EQ(scalar(*first, "SELECT count(*) FROM collections"), 2);
    other = std::async(std::launch::async, [&] { return insert_collection(*second, "Third", std::nullopt).ok(); });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(first->execute("DELETE FROM collections WHERE name = 'Other'").ok());
    ASSERT_TRUE(sp->commit().ok());
    EXPECT_TRUE(other.get());
    EXPECT_EQ(column_texts(*first, "SELECT name FROM collections ORDER BY id"),
              (std::vector<std::string>{"Mine", "Third"}));
}

TEST(SharedDatabase, SchemaStepThatFailsFailsInitAndLeavesTheFileAsItWas) {
    struct Case {
        const char* existing;  // what the file holds before
        const char* cause;     // the driver's text of the failing step
    };
    const Case cases[] = {
        // an index on a column an older table lacks
        {"CREATE TABLE collection_folders (id INTEGER PRIMARY KEY, collection_id INTEGER, name TEXT)",
         "no such column: parent_folder_id"},
        {"CREATE TABLE mock_endpoints (id INTEGER PRIMARY KEY)", "no such column: mock_server_id"},
        // a table whose name is taken by another object
        {"CREATE TABLE x (a); CREATE INDEX sessions ON x(a)", "there is already an index named sessions"},
        {"CREATE TABLE x (a); CREATE INDEX cookies ON x(a)", "there is already an index named cookies"},
        {"CREATE TABLE x (a); CREATE INDEX ai_messages ON x(a)", "there is already an index named ai_messages"},
        {"CREATE TABLE x (a); CREATE VIEW idx_request_history_url AS SELECT a FROM x",
         "there is already a table named idx_request_history_url"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.path() / "broken.db";
        auto db = open_database(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->execute_batch(c.existing).ok()) << c.existing;
        const auto before = column_texts(*db, "SELECT name FROM sqlite_master ORDER BY name");

        auto r = init_schema(*db);
        ASSERT_FALSE(r.ok()) << c.existing;
        EXPECT_EQ(r.error().kind(), AppError::Kind::DatabaseDriver);
        EXPECT_EQ(r.error().to_string(), std::string("Database error: ") + c.cause);
        EXPECT_EQ(column_texts(*db, "SELECT name FROM sqlite_master ORDER BY name"), before) << c.existing;

        // The window then falls back to the in-memory database.
        db->close();
        auto app = open_app_database_at(path);
        EXPECT_TRUE(app.in_memory()) << c.existing;
        EXPECT_EQ(app.notice, std::optional<std::string>(std::string(kMemoryFallbackNotice)));
    }
}

}  // namespace
}  // namespace corvane_client::persistence
