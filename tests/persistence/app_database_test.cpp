/*
 * Checks how the application database is opened. A usable path gives a database on disk without a
 * notice; a path that cannot serve gives one in memory, with the schema in place and a notice for
 * the user. The files on disk are then inspected to see that the failed attempt left no trace.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db_fixture.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {
namespace {

using testing::scalar;
using testing::TempDir;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AppDatabase, CorruptOrUnopenableFileFallsBackToMemoryAndStaysUntouched) {
    TempDir dir;
    auto corrupt = dir.path() / "corvane.db";
    const std::string garbage(4096, 'Z');
    std::ofstream(corrupt, std::ios::binary) << garbage;

    // Three ways to fail: a file whose bytes are no database, a file in a folder that does not
    // exist, and a path that is itself a folder.
    for (const auto& path : {corrupt, dir.path() / "missing-folder" / "corvane.db", dir.path()}) {
        SCOPED_TRACE(path.string());
        auto app = open_app_database_at(path);
        ASSERT_TRUE(app.db.is_open());
        EXPECT_TRUE(app.in_memory());
        EXPECT_EQ(app.notice, std::optional<std::string>(std::string(kMemoryFallbackNotice)));
        // The fallback has the whole schema and working cascades.
        EXPECT_EQ(scalar(app.db, "SELECT count(*) FROM sqlite_master WHERE name = 'request_history_fts'"), 1);
        EXPECT_EQ(scalar(app.db, "PRAGMA foreign_keys"), 1);
    }
    // The bytes must be the same as before, so the user's file can still be recovered, and no
    // folder may be created on the way.
    EXPECT_EQ(read_file(corrupt), garbage);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "corvane.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));

    // The opener also takes a failed path lookup in place of a path and falls back in the same
    // way.
    auto no_path = open_app_database_at(err(AppError::database("Failed to determine project directories")));
    EXPECT_TRUE(no_path.in_memory());
}

TEST(AppDatabase, GoodFileIsUsedWithoutNotice) {
    TempDir dir;
    auto app = open_app_database_at(dir.path() / "corvane.db");
    ASSERT_FALSE(app.in_memory());
    EXPECT_EQ(app.path, std::optional<std::filesystem::path>(dir.path() / "corvane.db"));
    EXPECT_FALSE(app.notice.has_value());
    EXPECT_EQ(scalar(app.db, "SELECT count(*) FROM app_settings"), 0);
}

}  // namespace
}  // namespace corvane_client::persistence
