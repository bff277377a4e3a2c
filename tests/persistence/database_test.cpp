/*
 * Runs the database layer against real SQLite files and in-memory databases, covering opening,
 * schema creation and migration, the full-text history index, the data folder and the statement
 * and transaction wrappers. Opening a connection and creating the schema are separate steps, so
 * tests call open_database and then init_schema. Tests of older files build the old state in an
 * inner scope, whose end closes the connection, and then open the same path again as a later start
 * would. State is checked by plain SQL through the fixture's column_texts and scalar, where a NULL
 * shows as <null>.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "db_fixture.hpp"
#include "persistence/application_id.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {
namespace {

using testing::column_texts;
using testing::scalar;
using testing::TempDir;

// Ordering by cid gives the columns in table order, so back() finds the column added last. The
// table name becomes part of the SQL text and cannot be bound there, so callers pass literals.
std::vector<std::string> columns_of(const Database& db, const std::string& table) {
    return column_texts(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// Leaves out SQLite's own objects, such as the automatic indexes behind UNIQUE, and the shadow
// tables FTS5 creates beside its index. The second pattern needs at least one character after fts,
// so request_history_fts itself stays in the list.
std::vector<std::string> schema_objects(const Database& db) {
    return column_texts(db,
                        "SELECT type || ' ' || name FROM sqlite_master "
                        "WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 'request_history_fts_%' ORDER BY type, name");
}

// Keeps just the permission bits and drops the file type. A failed stat is recorded as a test
// failure, and the function still returns.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST(DatabaseSchema, NewFileGetsEverySchemaObjectAndConnectionSettings) {
    TempDir dir;
    auto path = dir.path() / "corvane.db";
    auto db = open_database(path);
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    ASSERT_TRUE(init_schema(*db).ok());
    // A failed read becomes 0, which then shows up as a mismatch. The id is stamped on a file that
    // starts out empty; the migration test below expects 0 for a file that already had tables.
    EXPECT_EQ(application_id(*db).value_or(0), kApplicationId);

    // The query sorts by type and then by name, so a new index, table or trigger must be added
    // here in its sorted place.
    EXPECT_EQ(schema_objects(*db), (std::vector<std::string>{
                                       "index idx_collection_folders_collection_id",
                                       "index idx_collection_folders_parent",
                                       "index idx_collection_requests_collection",
                                       "index idx_collection_requests_sort",
                                       "index idx_cookies_domain_name_path",
                                       "index idx_credential_journal_work",
                                       "index idx_mock_endpoints_server",
                                       "index idx_request_history_method",
                                       "index idx_request_history_timestamp",
                                       "index idx_request_history_url",
                                       "table ai_conversations",
                                       "table ai_messages",
                                       "table ai_provider_configs",
                                       "table app_settings",
                                       "table collection_folders",
                                       "table collection_requests",
                                       "table collections",
                                       "table cookies",
                                       "table credential_journal",
                                       "table credential_work",
                                       "table environments",
                                       "table mock_endpoints",
                                       "table mock_servers",
                                       "table request_history",
                                       "table request_history_fts",
                                       "table sessions",
                                       "trigger request_history_ad",
                                       "trigger request_history_ai",
                                       "trigger request_history_au",
                                   }));
    EXPECT_EQ(columns_of(*db, "environments"),
              (std::vector<std::string>{"id", "name", "variables", "default_endpoint", "secret_keys"}));
    EXPECT_EQ(columns_of(*db, "collections"),
              (std::vector<std::string>{"id", "name", "description", "sort_order", "variables", "secret_keys",
                                        "keyring_revision"}));
    EXPECT_EQ(columns_of(*db, "collection_folders"),
              (std::vector<std::string>{"id", "collection_id", "name", "parent_folder_id", "sort_order"}));
    EXPECT_EQ(columns_of(*db, "cookies").back(), "host_only");
    // The older table in the migration test has 14 columns, and scripts makes the fifteenth, so
    // new and migrated files agree.
    EXPECT_EQ(columns_of(*db, "collection_requests").size(), 15u);

    // The WAL mode is stored in the file, while foreign_keys and busy_timeout belong to the
    // connection and have to be set again at each open. The timeout is in milliseconds.
    EXPECT_EQ(column_texts(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(*db, "PRAGMA busy_timeout"), 5000);
    // The owner may read and write, and nobody else has access.
    EXPECT_EQ(mode_of(path), 0600u);

    // Running it again changes nothing.
    auto before = column_texts(*db, "SELECT sql FROM sqlite_master ORDER BY name");
    // Comparing the SQL of the whole schema catches an object that was dropped and made again with
    // a different definition, which a comparison of names would miss.
    ASSERT_TRUE(init_schema(*db).ok());
    EXPECT_EQ(column_texts(*db, "SELECT sql FROM sqlite_master ORDER BY name"), before);
}

TEST(DatabaseSchema, CurrentFileIsLeftAloneAndAnyOtherMarkRunsTheStepsAgain) {
    TempDir dir;
    auto path = dir.path() / "marked.db";
    auto db = open_database(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(init_schema(*db).ok());
    // The user_version field carries a digest of the schema. SQLite starts a file at 0, so a
    // digest of 0 would make an unmarked file look current.
    const auto digest = scalar(*db, "PRAGMA user_version");
    EXPECT_NE(digest, 0);

    // A file marked current is not looked at again: a dropped index stays
    // dropped.
    ASSERT_TRUE(db->execute_batch("DROP INDEX idx_collection_requests_sort").ok());
    ASSERT_TRUE(init_schema(*db).ok());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_collection_requests_sort'"), 0);

    // Another mark (an older program's file, or none) runs every step.
    for (const char* mark : {"PRAGMA user_version = 0", "PRAGMA user_version = 12345"}) {
        // IF EXISTS is needed because the index is already gone on the first pass, while on the
        // second it was made again by the pass before.
        ASSERT_TRUE(db->execute_batch("DROP INDEX IF EXISTS idx_collection_requests_sort").ok());
        ASSERT_TRUE(db->execute_batch(mark).ok());
        ASSERT_TRUE(init_schema(*db).ok());
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_collection_requests_sort'"), 1)
            << mark;
        // The run must also put the digest back, or the steps would be repeated at each start.
        EXPECT_EQ(scalar(*db, "PRAGMA user_version"), digest) << mark;
    }
}

TEST(DatabaseSchema, FileFirstOpenedWithoutFts5GetsItsHistoryIndexLater) {
    TempDir dir;
    auto path = dir.path() / "no-fts.db";
    {
        // A connection without the FTS5 module, as a SQLite built without it.
        auto db = open_database(path);
        ASSERT_TRUE(db.ok());
        // A null keep-list drops the virtual table modules from this connection alone; the file is
        // not touched. It has to happen before init_schema, which would otherwise create the
        // index.
        ASSERT_EQ(sqlite3_drop_modules(db->handle(), nullptr), SQLITE_OK);
        ASSERT_TRUE(init_schema(*db).ok());
        // The pattern covers the index, its shadow tables and the triggers, whose names all extend
        // request_history_. The plain table does not match, and the ordinary indexes begin with
        // idx_.
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'request_history_%'"), 0);
        // The rest of the schema must still be made: missing FTS5 costs the history search and not
        // the start of the program.
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'ai_messages'"), 1);
        // This row is written while no trigger exists, so nothing puts it into an index at this
        // point.
        ASSERT_TRUE(db->execute("INSERT INTO request_history (method, url, timestamp) VALUES "
                                "('GET', 'https://early.example/x', 't')")
                        .ok());
    }
    // The next start with FTS5 makes the index and its triggers.
    auto db = open_database(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(init_schema(*db).ok());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'request_history_fts'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
    // Triggers cover changes made after they exist, so the early row is brought in by reading the
    // history table again. The quoted word followed by a star in the query below is an FTS5 prefix
    // search.
    ASSERT_TRUE(rebuild_history_index(*db).ok());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH '\"early\"*'"), 1);
}

TEST(DatabaseSchema, OlderFileIsMigratedAndKeepsItsRows) {
    TempDir dir;
    auto path = dir.path() / "old.db";
    {
        // Builds tables that lack later columns, such as secret_keys, host_only and scripts, and
        // have no full-text index. init_schema is not called here, so the file keeps its old shape
        // until it is opened again.
        auto db = open_database(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->execute_batch(
                          "CREATE TABLE environments (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
                          "variables TEXT NOT NULL);"
                          "INSERT INTO environments (name, variables) VALUES ('dev', '[[\"a\",\"1\"]]');"
                          "CREATE TABLE request_history (id INTEGER PRIMARY KEY, method TEXT NOT NULL, "
                          "url TEXT NOT NULL, status INTEGER, duration_ms INTEGER, timestamp TEXT NOT NULL);"
                          "INSERT INTO request_history (method, url, timestamp) VALUES ('GET', 'https://old.example/x', 't');"
                          "CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT);"
                          "INSERT INTO collections (name) VALUES ('Legacy');"
                          "CREATE TABLE collection_folders (id INTEGER PRIMARY KEY, collection_id INTEGER NOT NULL, "
                          "name TEXT NOT NULL, parent_folder_id INTEGER);"
                          "CREATE TABLE collection_requests (id INTEGER PRIMARY KEY, collection_id INTEGER NOT NULL, "
                          "folder_id INTEGER, name TEXT NOT NULL, method TEXT NOT NULL, url TEXT NOT NULL, "
                          "headers TEXT NOT NULL DEFAULT '[]', body TEXT, body_type TEXT NOT NULL DEFAULT 'text', "
                          "auth_type TEXT NOT NULL DEFAULT 'none', auth_data TEXT, params TEXT NOT NULL DEFAULT '[]', "
                          "config_json TEXT, sort_order INTEGER NOT NULL DEFAULT 0);"
                          "CREATE TABLE cookies (id INTEGER PRIMARY KEY, domain TEXT NOT NULL, name TEXT NOT NULL, "
                          "value TEXT NOT NULL, path TEXT NOT NULL DEFAULT '/', expires_at TEXT, "
                          "secure INTEGER NOT NULL DEFAULT 0, http_only INTEGER NOT NULL DEFAULT 0, "
                          "same_site TEXT NOT NULL DEFAULT 'Lax', created_at TEXT NOT NULL);"
                          "INSERT INTO cookies (domain, name, value, created_at) VALUES ('a.example', 'sid', 'v', '1');")
                        .ok());
    }
    auto db = open_database(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(init_schema(*db).ok());
    // A file that had tables was made before: it may hold what newer files
    // note from their start.
    EXPECT_EQ(scalar(*db, "PRAGMA application_id"), 0);

    EXPECT_EQ(columns_of(*db, "environments"),
              (std::vector<std::string>{"id", "name", "variables", "default_endpoint", "secret_keys"}));
    // The row was there before the column, so it takes the column's default, an empty JSON list.
    // The endpoint has no default and reads as NULL, which means none chosen.
    EXPECT_EQ(column_texts(*db, "SELECT secret_keys FROM environments"), std::vector<std::string>{"[]"});
    EXPECT_EQ(column_texts(*db, "SELECT default_endpoint FROM environments"), std::vector<std::string>{"<null>"});
    EXPECT_EQ(column_texts(*db, "SELECT variables || '|' || secret_keys || '|' || sort_order FROM collections"),
              std::vector<std::string>{"[]|[]|0"});
    // The revision stays NULL for a collection from an older file, unlike the three columns above,
    // which are filled with defaults.
    EXPECT_EQ(column_texts(*db, "SELECT keyring_revision FROM collections"), std::vector<std::string>{"<null>"});
    // A cookie stored before the column existed is treated as host-only, the narrower reading, so
    // it is not sent to subdomains after the upgrade.
    EXPECT_EQ(scalar(*db, "SELECT host_only FROM cookies"), 1);
    // SQLite's ADD COLUMN can add just at the end of a table, so a column that arrives by
    // migration has to be last in the definition for new files too if the orders are to match.
    EXPECT_EQ(columns_of(*db, "collection_requests").back(), "scripts");
    // Six columns from the old file and two added ones.
    EXPECT_EQ(columns_of(*db, "request_history").size(), 8u);

    // Rows written before the full-text index existed are found after the rebuild.
    ASSERT_TRUE(rebuild_history_index(*db).ok());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH '\"old\"*'"), 1);
    // A second run on the migrated file must succeed as well, without trying to add columns that
    // are already there.
    ASSERT_TRUE(init_schema(*db).ok());
}

TEST(DatabaseSchema, FullTextIndexWithOtherPrefixesIsMadeAgainAndRefilled) {
    TempDir dir;
    auto path = dir.path() / "fts.db";
    {
        auto db = open_database(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(init_schema(*db).ok());
        // The index as files made before had it: prefixes of one to three
        // characters, and no schema digest yet.
        ASSERT_TRUE(db->execute_batch("PRAGMA user_version = 0; DROP TABLE request_history_fts;"
                                      "CREATE VIRTUAL TABLE request_history_fts USING fts5(url, method, request_data, "
                                      "response_data, content='request_history', content_rowid='id', prefix='1 2 3');"
                                      "INSERT INTO request_history (method, url, timestamp) VALUES ('GET', 'https://kept.example/x', 't');")
                        .ok());
    }
    // Dropping the index did not drop the triggers, because they belong to request_history. The
    // new row therefore went into the narrower index, and that index is what the next run has to
    // replace.
    auto db = open_database(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(init_schema(*db).ok());
    const auto sql = column_texts(*db, "SELECT sql FROM sqlite_master WHERE name = 'request_history_fts'");
    ASSERT_EQ(sql.size(), 1u);
    // Checked in the stored SQL because query results cannot show it: FTS5 answers prefix searches
    // without a matching prefix index too, just more slowly.
    EXPECT_NE(sql[0].find("prefix='1 2 3 4 5 6 7 8 9 10'"), std::string::npos) << sql[0];
    // No rebuild is called in this test, so a match shows that init_schema refilled the index
    // after making it again. Without that, the history would be there but could not be found.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH '\"k\"*'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH '\"kept\"*'"), 1);
    ASSERT_TRUE(db->execute("DELETE FROM request_history").ok());  // the triggers still reach the new index
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH '\"kept\"*'"), 0);
}

TEST(DatabaseSchema, FullTextIndexFollowsInsertUpdateAndDelete) {
    auto db = testing::memory_db_with_schema();
    // Binds the phrase as a parameter, so its quotes and star reach FTS5 unchanged. A failed query
    // gives -1, which equals none of the expected counts and so cannot pass for an empty result.
    auto count = [&](const char* phrase) {
        return query_one(db, "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH ?1",
                         [](RowReader& r) { return r.i64(0); }, phrase)
            .value_or(-1);
    };
    // The word needle appears in the request data and not in the URL, so finding it shows that the
    // body is indexed too.
    ASSERT_TRUE(db.execute("INSERT INTO request_history (method, url, timestamp, request_data) VALUES (?1, ?2, ?3, ?4)",
                           "GET", "https://alpha.example/users", "t", R"({"body":"needle"})")
                    .ok());
    EXPECT_EQ(count("\"alpha\"*"), 1);
    EXPECT_EQ(count("\"needle\"*"), 1);
    // An update has to remove the old words as well as add the new ones. If the trigger merely
    // added, a search for alpha would still match the changed row.
    ASSERT_TRUE(db.execute("UPDATE request_history SET url = 'https://beta.example/'").ok());
    EXPECT_EQ(count("\"alpha\"*"), 0);
    EXPECT_EQ(count("\"beta\"*"), 1);
    ASSERT_TRUE(db.execute("DELETE FROM request_history").ok());
    EXPECT_EQ(count("\"beta\"*"), 0);
}

// The window's connection reads through a memory map: it must still see
// what another connection writes (the command line beside the window),
// through the log and after a checkpoint has grown the file under the map.
TEST(DatabaseReadCache, MappedConnectionSeesOtherWritersThroughLogAndCheckpoint) {
    TempDir dir;
    auto path = dir.path() / "mapped.db";
    auto window = open_database(path);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(init_schema(*window).ok());
    ASSERT_TRUE(use_large_read_cache(*window).ok());
    // This is 1 GiB, 1024 * 1024 * 1024 bytes. The setting belongs to the connection, so it is
    // read back from the one that asked for it.
    EXPECT_EQ(scalar(*window, "PRAGMA mmap_size"), 1073741824);
    const char* search = "SELECT count(*) FROM request_history_fts WHERE request_history_fts MATCH '\"writer\"*'";
    // Reading before the other connection writes matters: the window now has pages it could
    // wrongly go on using.
    EXPECT_EQ(scalar(*window, search), 0);

    auto other = open_database(path);
    ASSERT_TRUE(other.ok());
    // 400 rows of 3000 characters are about 1.2 million bytes before any index, enough to grow the
    // file well past the size it had when the window first read it.
    const std::string body(3000, 'x');
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(other->execute("INSERT INTO request_history (method, url, timestamp, request_data) VALUES "
                                   "('GET', ?1, 't', ?2)",
                                   "https://writer.example/" + std::to_string(i), body)
                        .ok());
    EXPECT_EQ(scalar(*window, search), 400);
    // The checkpoint moves the logged pages into the main file and empties the log. The delete
    // that follows starts a new log, so the window has to combine the grown file with fresh
    // changes.
    ASSERT_TRUE(checkpoint_and_truncate_log(*other).ok());
    // The ids run from 1 to 400 in a new table, so dropping the even ones leaves 200.
    ASSERT_TRUE(other->execute("DELETE FROM request_history WHERE id % 2 = 0").ok());
    EXPECT_EQ(scalar(*window, search), 200);
    // The count before this one goes through the index and this one through the table; both must
    // agree, or the window would be seeing two different states.
    EXPECT_EQ(scalar(*window, "SELECT count(*) FROM request_history"), 200);

    // The in-memory fallback has no file to map and takes the setting as well.
    auto memory = testing::memory_db_with_schema();
    EXPECT_TRUE(use_large_read_cache(memory).ok());
}

TEST(DatabaseSchema, MemoryDatabaseCascadesDeletes) {
    auto db = testing::memory_db_with_schema();
    // SQLite leaves foreign keys off unless a connection turns them on. Without the setting, the
    // deletes below would not cascade and the orphan would be accepted.
    EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
    ASSERT_TRUE(db.execute_batch("INSERT INTO collections (id, name) VALUES (1, 'c');"
                                 "INSERT INTO collection_folders (id, collection_id, name) VALUES (1, 1, 'f');"
                                 "INSERT INTO collection_folders (id, collection_id, name, parent_folder_id) "
                                 "VALUES (2, 1, 'g', 1);"
                                 "INSERT INTO collection_requests (collection_id, folder_id, name, method, url) "
                                 "VALUES (1, 2, 'r', 'GET', 'u');")
                    .ok());
    // One delete runs down the chain: folder 1 takes its child, folder 2, which takes the request
    // inside it. The request never refers to folder 1 directly.
    ASSERT_TRUE(db.execute("DELETE FROM collection_folders WHERE id = 1").ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_folders"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests"), 0);
    // A folder of a collection that does not exist is refused.
    auto orphan = db.execute("INSERT INTO collection_folders (collection_id, name) VALUES (99, 'x')");
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.error().kind(), AppError::Kind::DatabaseDriver);
    EXPECT_EQ(orphan.error().to_string(), "Database error: FOREIGN KEY constraint failed");
}

TEST(DatabasePath, CreatesPrivateFoldersOnceAndReturnsTheSamePath) {
    TempDir dir;
    // The share folder does not exist yet, so the call has to create the whole chain and not just
    // the last level.
    auto first = database_path_under(dir.path() / "share");
    ASSERT_TRUE(first.ok()) << first.error().to_string();
    EXPECT_EQ(*first, dir.path() / "share" / "corvane" / "client" / "data" / "corvane.db");
    EXPECT_TRUE(std::filesystem::is_directory(first->parent_path()));
    EXPECT_EQ(mode_of(first->parent_path()), 0700u);
    // The outermost folder the program makes is checked as well as the innermost, since setting
    // the mode on the last one alone would leave the levels above it open.
    EXPECT_EQ(mode_of(dir.path() / "share" / "corvane"), 0700u);
    // Folders that already exist are not an error, as on each start after the first.
    auto second = database_path_under(dir.path() / "share");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);

    // The temporary stream is closed at the end of this statement, so the file is there before the
    // next call, where it stands in the way of a folder.
    std::ofstream(dir.path() / "plain-file") << "x";
    auto blocked = database_path_under(dir.path() / "plain-file");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind(), AppError::Kind::Io);
    // Calling rfind with position 0 tests for a prefix. The reason after it comes from the system
    // and may differ between machines, so it is not compared.
    EXPECT_EQ(blocked.error().to_string().rfind("IO error: Failed to create data directory: ", 0), 0u)
        << blocked.error().to_string();
}

// Every step of opening a file names the file, with a note on the reason
// where it is plain.
TEST(DatabasePath, FailuresToOpenNameTheFileAndTheStep) {
    TempDir dir;
    // A folder with a database's name exists but cannot be opened as a file, so this fails in the
    // first step, the open itself.
    const auto folder = dir.path() / "a-folder.db";
    std::filesystem::create_directory(folder);
    auto not_a_file = open_database(folder);
    ASSERT_FALSE(not_a_file.ok());
    EXPECT_EQ(not_a_file.error().to_string().rfind("Database error: Failed to open " + folder.string() + ": ", 0), 0u)
        << not_a_file.error().to_string();

    // The write-ahead log cannot be made where a folder has its name.
    const auto path = dir.path() / "blocked.db";
    // SQLite names the log by adding -wal to the database path. The database file itself can be
    // opened here, so the failure appears later, when the connection settings are applied, and the
    // message names that step.
    std::filesystem::create_directory(dir.path() / "blocked.db-wal");
    auto no_log = open_database(path);
    ASSERT_FALSE(no_log.ok());
    EXPECT_EQ(no_log.error().to_string().rfind("Database error: Failed to set pragmas on " + path.string() + ": ", 0),
              0u)
        << no_log.error().to_string();
}

// Remembers an environment variable and puts it back when the scope ends, even if an ASSERT leaves
// the test early. The environment is shared by the whole process, so a changed HOME would
// otherwise reach the tests that run afterwards.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        // The value is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvGuard() {
        // A variable that was unset is removed again instead of being set to an empty text, and
        // one that was empty is put back as empty.
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard; the string literals used below
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DatabasePath, FollowsXdgDataHomeUnlessRelative) {
    TempDir dir;
    // The guards must be made before the first setenv, or they would remember the test's own
    // values. They are destroyed before dir, so the variables are restored before the folder goes.
    EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);

    ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    // Both variables point into the temporary folder, at different places, so the result shows
    // which of them was used.
    auto p = database_path();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, dir.path() / "xdg" / "corvane" / "client" / "data" / "corvane.db");

    ::setenv("XDG_DATA_HOME", "relative/share", 1);
    // The XDG rules call for absolute paths, so a relative value is passed over and the default
    // below HOME is used. Taking it as given would make the location depend on the working
    // directory.
    p = database_path();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, dir.path() / "home" / ".local" / "share" / "corvane" / "client" / "data" / "corvane.db");
}

TEST(Statement, BindsAndReadsValuesByPosition) {
    auto db = open_memory_database();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute_batch("CREATE TABLE t (a INTEGER, b TEXT, c REAL, d INTEGER)").ok());
    // The text would end the string and drop the table if it were pasted into the SQL. Bound as a
    // value it must come back byte for byte, newline and non-ASCII characters included.
    const std::string tricky = "x'); DROP TABLE t; --\n\xE2\x82\xAC";
    // SQL parameters count from 1, while RowReader counts columns from 0. The first value needs
    // more than 32 bits, and the empty optional is bound as NULL.
    ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", std::int64_t{1} << 40, tricky, 0.5,
                            std::optional<std::int32_t>{})
                    .ok());
    struct Row {
        std::int64_t a;
        std::string b;
        double c;
        std::optional<std::int32_t> d;
    };
    auto row = query_one(*db, "SELECT a, b, c, d FROM t",
                         [](RowReader& r) { return Row{r.i64(0), r.text(1), r.real(2), r.opt_i32(3)}; });
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(row->a, std::int64_t{1} << 40);
    EXPECT_EQ(row->b, tricky);
    // 0.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(row->c, 0.5);
    EXPECT_FALSE(row->d.has_value());

    // Mapping errors: a value outside 32 bits, NULL where text is required.
    auto wide = query_one(*db, "SELECT a FROM t", [](RowReader& r) { return r.i32(0); });
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error().to_string(), "Database error: Integer 1099511627776 out of range at index 0");
    // Column d holds NULL, and text() requires a value; a column that may be NULL needs one of the
    // optional readers, such as opt_i32 above. The message gives both the index and the column
    // name.
    auto null_text = query_one(*db, "SELECT d FROM t", [](RowReader& r) { return r.text(0); });
    ASSERT_FALSE(null_text.ok());
    EXPECT_EQ(null_text.error().to_string(), "Database error: Invalid column type Null at index: 0, name: d");
    // A query for one row that finds none is an error with its own text, so callers can tell it
    // from a row holding 0.
    auto none = query_one(*db, "SELECT a FROM t WHERE a = 0", [](RowReader& r) { return r.i64(0); });
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().to_string(), "Database error: Query returned no rows");
    auto bad_sql = db->execute("SELECT nope FROM t");
    ASSERT_FALSE(bad_sql.ok());
    EXPECT_EQ(bad_sql.error().to_string(), "Database error: no such column: nope");
}

TEST(Statement, TransactionsAndSavepointsRollBackUnlessCommitted) {
    auto db = open_memory_database();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute_batch("CREATE TABLE t (a INTEGER)").ok());
    {
        // The result must stay in a named variable: the transaction ends with the object, and one
        // that was not committed is rolled back, as the count of 0 below shows.
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db->execute("INSERT INTO t VALUES (1)").ok());
    }
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t"), 0);
    {
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db->execute("INSERT INTO t VALUES (1)").ok());
        {
            // Leaving this block without a commit undoes row 2 alone. The outer transaction stays
            // open with row 1 in it.
            auto sp = Savepoint::begin(*db, "inner_step");
            ASSERT_TRUE(sp.ok());
            ASSERT_TRUE(db->execute("INSERT INTO t VALUES (2)").ok());
        }
        {
            // The same name is used again, which works because the first savepoint has already
            // ended.
            auto sp = Savepoint::begin(*db, "inner_step");
            ASSERT_TRUE(sp.ok());
            ASSERT_TRUE(db->execute("INSERT INTO t VALUES (3)").ok());
            ASSERT_TRUE(sp->commit().ok());
        }
        // Committing a savepoint hands its changes to the enclosing transaction. Without this
        // commit, row 3 would be lost together with row 1.
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_EQ(column_texts(*db, "SELECT group_concat(a) FROM t"), std::vector<std::string>{"1,3"});
}

}  // namespace
}  // namespace corvane_client::persistence
