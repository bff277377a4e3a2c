// The database file, its connection settings and its schema.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"
#include "persistence/application_id.hpp"
#include "persistence/database.hpp"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane_client::persistence {

namespace {

namespace fs = std::filesystem;

// ---- the data folder ------------------------------------------------------

#ifdef _WIN32
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    std::optional<fs::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw) out = fs::path(raw);
    CoTaskMemFree(raw);
    return out;
}

std::optional<fs::path> user_data_root() {
    // Both folders must be known; the database lives under the roaming one.
    auto local = known_folder(FOLDERID_LocalAppData);
    auto roaming = known_folder(FOLDERID_RoamingAppData);
    if (!local || !roaming) return std::nullopt;
    return roaming;
}

std::error_code make_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directory(dir, ec);
    return ec;
}
#else
std::optional<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) return fs::path(home);
    // No usable $HOME: the password database's entry for this user.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        fs::path(found->pw_dir).is_absolute())
        return fs::path(found->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> user_data_root() {
    // XDG: only an absolute XDG_DATA_HOME counts; otherwise ~/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

std::error_code make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return {errno, std::generic_category()};
}
#endif

// Creates `dir` and its missing parents; every folder made here is private
// to the user. An existing folder is no failure.
std::error_code create_private_dirs(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        if (auto e = make_private_dir(partial)) return e;
    }
    if (!fs::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
}

// A new database file is created readable by its owner only; SQLite gives
// its -wal and -shm files the same mode. Existing files are left as they are.
void precreate_private_file(const std::string& path) {
#ifndef _WIN32
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
#else
    (void)path;
#endif
}

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// ---- schema -------------------------------------------------------------------

constexpr const char* kCreateEnvironments =
    "CREATE TABLE IF NOT EXISTS environments ("
    "id INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL UNIQUE, "
    "variables TEXT NOT NULL)";

constexpr const char* kCreateRequestHistory =
    "CREATE TABLE IF NOT EXISTS request_history ("
    "id INTEGER PRIMARY KEY, "
    "method TEXT NOT NULL, "
    "url TEXT NOT NULL, "
    "status INTEGER, "
    "duration_ms INTEGER, "
    "timestamp TEXT NOT NULL, "
    "request_data TEXT, "
    "response_data TEXT)";

constexpr const char* kCreateCollections =
    "CREATE TABLE IF NOT EXISTS collections ("
    "id INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "description TEXT, "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "variables TEXT NOT NULL DEFAULT '[]')";

constexpr const char* kCreateCollectionFolders =
    "CREATE TABLE IF NOT EXISTS collection_folders ("
    "id INTEGER PRIMARY KEY, "
    "collection_id INTEGER NOT NULL, "
    "name TEXT NOT NULL, "
    "parent_folder_id INTEGER, "
    "FOREIGN KEY (collection_id) REFERENCES collections(id) ON DELETE CASCADE, "
    "FOREIGN KEY (parent_folder_id) REFERENCES collection_folders(id) ON DELETE CASCADE)";

constexpr const char* kCreateCollectionRequests =
    "CREATE TABLE IF NOT EXISTS collection_requests ("
    "id INTEGER PRIMARY KEY, "
    "collection_id INTEGER NOT NULL, "
    "folder_id INTEGER, "
    "name TEXT NOT NULL, "
    "method TEXT NOT NULL, "
    "url TEXT NOT NULL, "
    "headers TEXT NOT NULL DEFAULT '[]', "
    "body TEXT, "
    "body_type TEXT NOT NULL DEFAULT 'text', "
    "auth_type TEXT NOT NULL DEFAULT 'none', "
    "auth_data TEXT, "
    "params TEXT NOT NULL DEFAULT '[]', "
    "config_json TEXT, "
    "scripts TEXT, "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "FOREIGN KEY (collection_id) REFERENCES collections(id) ON DELETE CASCADE, "
    "FOREIGN KEY (folder_id) REFERENCES collection_folders(id) ON DELETE CASCADE)";

constexpr const char* kCreateAppSettings =
    "CREATE TABLE IF NOT EXISTS app_settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL)";

constexpr const char* kFirstIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_collection_folders_collection_id ON collection_folders(collection_id)",
    "CREATE INDEX IF NOT EXISTS idx_collection_folders_parent ON collection_folders(parent_folder_id)",
    "CREATE INDEX IF NOT EXISTS idx_collection_requests_collection ON collection_requests(collection_id, folder_id)",
    "CREATE INDEX IF NOT EXISTS idx_collection_requests_sort ON collection_requests(collection_id, folder_id, sort_order)",
    "CREATE INDEX IF NOT EXISTS idx_request_history_timestamp ON request_history(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_request_history_url ON request_history(url)",
    "CREATE INDEX IF NOT EXISTS idx_request_history_method ON request_history(method)",
};

// The prefix lengths the history index keeps (see create_history_index).
#define HISTORY_INDEX_PREFIXES "prefix='1 2 3 4 5 6 7 8 9 10'"

constexpr const char* kHistoryFullTextBatch =
    "CREATE VIRTUAL TABLE IF NOT EXISTS request_history_fts USING fts5("
    "url, method, request_data, response_data, "
    "content='request_history', content_rowid='id', " HISTORY_INDEX_PREFIXES ");\n"
    "CREATE TRIGGER IF NOT EXISTS request_history_ai AFTER INSERT ON request_history BEGIN\n"
    "  INSERT INTO request_history_fts(rowid, url, method, request_data, response_data)\n"
    "  VALUES (new.id, new.url, new.method, new.request_data, new.response_data);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS request_history_ad AFTER DELETE ON request_history BEGIN\n"
    "  INSERT INTO request_history_fts(request_history_fts, rowid, url, method, request_data, response_data)\n"
    "  VALUES ('delete', old.id, old.url, old.method, old.request_data, old.response_data);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS request_history_au AFTER UPDATE ON request_history BEGIN\n"
    "  INSERT INTO request_history_fts(request_history_fts, rowid, url, method, request_data, response_data)\n"
    "  VALUES ('delete', old.id, old.url, old.method, old.request_data, old.response_data);\n"
    "  INSERT INTO request_history_fts(rowid, url, method, request_data, response_data)\n"
    "  VALUES (new.id, new.url, new.method, new.request_data, new.response_data);\n"
    "END;";

constexpr const char* kCreateCookies =
    "CREATE TABLE IF NOT EXISTS cookies ("
    "id INTEGER PRIMARY KEY, "
    "domain TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "value TEXT NOT NULL, "
    "path TEXT NOT NULL DEFAULT '/', "
    "expires_at TEXT, "
    "secure INTEGER NOT NULL DEFAULT 0, "
    "http_only INTEGER NOT NULL DEFAULT 0, "
    "same_site TEXT NOT NULL DEFAULT 'Lax', "
    "created_at TEXT NOT NULL)";

constexpr const char* kCreateCookieIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_cookies_domain_name_path ON cookies(domain, name, path)";

constexpr const char* kCreateSessions =
    "CREATE TABLE IF NOT EXISTS sessions ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "cookies_json TEXT NOT NULL DEFAULT '[]', "
    "headers_json TEXT NOT NULL DEFAULT '[]', "
    "auth_json TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)";

constexpr const char* kCreateMockServers =
    "CREATE TABLE IF NOT EXISTS mock_servers ("
    "id INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "port INTEGER NOT NULL DEFAULT 3001, "
    "host TEXT NOT NULL DEFAULT '127.0.0.1', "
    "enabled INTEGER NOT NULL DEFAULT 1)";

constexpr const char* kCreateMockEndpoints =
    "CREATE TABLE IF NOT EXISTS mock_endpoints ("
    "id INTEGER PRIMARY KEY, "
    "mock_server_id INTEGER NOT NULL, "
    "method TEXT NOT NULL DEFAULT 'GET', "
    "path TEXT NOT NULL DEFAULT '/', "
    "status INTEGER NOT NULL DEFAULT 200, "
    "headers TEXT NOT NULL DEFAULT '[]', "
    "body TEXT, "
    "delay_ms INTEGER NOT NULL DEFAULT 0, "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "FOREIGN KEY (mock_server_id) REFERENCES mock_servers(id) ON DELETE CASCADE)";

constexpr const char* kCreateMockEndpointIndex =
    "CREATE INDEX IF NOT EXISTS idx_mock_endpoints_server ON mock_endpoints(mock_server_id)";

constexpr const char* kCreateAiProviderConfigs =
    "CREATE TABLE IF NOT EXISTS ai_provider_configs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "provider TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "base_url TEXT NOT NULL, "
    "model TEXT NOT NULL, "
    "max_tokens INTEGER NOT NULL DEFAULT 4096, "
    "temperature REAL NOT NULL DEFAULT 0.7, "
    "is_default INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)";

constexpr const char* kCreateAiConversations =
    "CREATE TABLE IF NOT EXISTS ai_conversations ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "provider_config_id INTEGER NOT NULL, "
    "title TEXT, "
    "system_prompt TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "FOREIGN KEY (provider_config_id) REFERENCES ai_provider_configs(id) ON DELETE CASCADE)";

constexpr const char* kCreateAiMessages =
    "CREATE TABLE IF NOT EXISTS ai_messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "conversation_id INTEGER NOT NULL, "
    "role TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "tokens_used INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL, "
    "FOREIGN KEY (conversation_id) REFERENCES ai_conversations(id) ON DELETE CASCADE)";

// Credential-store work that outlives a process: each unfinished import or
// delete (its process, and for an import the row ids it has set aside) and
// the accounts of the entries it writes or removes.
constexpr const char* kCreateCredentialWork =
    "CREATE TABLE IF NOT EXISTS credential_work ("
    "id INTEGER PRIMARY KEY, "
    "owner TEXT NOT NULL, "
    "collection_id INTEGER, "
    "first_request_id INTEGER, "
    "last_request_id INTEGER)";

constexpr const char* kCreateCredentialJournal =
    "CREATE TABLE IF NOT EXISTS credential_journal ("
    "work_id INTEGER NOT NULL, "
    "account TEXT NOT NULL, "
    "FOREIGN KEY (work_id) REFERENCES credential_work(id) ON DELETE CASCADE)";

constexpr const char* kCreateCredentialJournalIndex =
    "CREATE INDEX IF NOT EXISTS idx_credential_journal_work ON credential_journal(work_id)";

// The journal mode the file is in ("wal", "delete", ...), lower-cased.
AppResult<std::string> journal_mode(const Database& db, std::string_view statement) {
    return query_one(db, statement, [](RowReader& r) { return text::ascii_lower(r.text(0)); });
}

// Foreign keys on, and WAL unless the file is in WAL mode already. Only the
// switch itself needs the file to itself; SQLite refuses it at once, without
// waiting, when another connection is switching at the same moment, so a
// busy switch is tried again until the time-out has passed.
AppResult<void> switch_to_wal(const Database& db, std::chrono::milliseconds busy_timeout) {
    if (auto r = db.execute_batch("PRAGMA foreign_keys=ON;"); !r) return r;
    const auto deadline = std::chrono::steady_clock::now() + busy_timeout;
    for (;;) {
        auto mode = journal_mode(db, "PRAGMA journal_mode");
        if (mode && *mode == "wal") return {};
        if (mode) mode = journal_mode(db, "PRAGMA journal_mode=WAL");
        if (mode || !is_busy_error(mode.error()) || std::chrono::steady_clock::now() >= deadline)
            return as_void(std::move(mode));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Why a file could not be opened for writing, when the reason is plain:
// the write-ahead log needs files of its own beside the database.
std::string unwritable_note(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    return {};
#else
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return " (the file is read-only)";
    if (::access(dir.c_str(), W_OK) != 0) return fmt::format(" (the folder {} is not writable)", dir.string());
    return {};
#endif
}

// Tables that every version of this program has made (a file that holds
// them was made by it, also one from before it set its application id).
constexpr std::string_view kOwnCoreTables[] = {"environments", "collections", "collection_requests"};

// Why the open file is not this program's database, none when it is
// one, is empty (a new file), or cannot be read here (the steps after this
// report that). Nothing of the file is changed.
std::optional<std::string> foreign_file_reason(const Database& db) {
    auto id = query_one(db, "PRAGMA application_id", [](RowReader& r) { return r.i32(0); });
    if (!id || *id == kApplicationId) return std::nullopt;
    if (*id != 0) return fmt::format("it belongs to another program (application id {:#x})", static_cast<std::uint32_t>(*id));
    auto tables = query_list(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                             [](RowReader& r) { return r.text(0); });
    if (!tables || tables->empty()) return std::nullopt;
    for (const auto wanted : kOwnCoreTables)
        if (std::find(tables->begin(), tables->end(), wanted) == tables->end())
            return fmt::format("it holds {} table{} of another program", tables->size(), tables->size() == 1 ? "" : "s");
    return std::nullopt;
}

// One parameterless statement on its own.
AppResult<void> run_statement(const Database& db, std::string_view sql) {
    auto stmt = db.prepare(sql);
    if (!stmt) return err(std::move(stmt).error());
    return stmt->run();
}

}  // namespace

// ---- path and connection ------------------------------------------------------------

AppResult<fs::path> database_path_under(const fs::path& data_root) {
    fs::path data_dir = data_root / "corvane" / "client" / "data";
    if (auto ec = create_private_dirs(data_dir))
        return err(AppError::io(fmt::format("Failed to create data directory: {}", ec.message())));
    return data_dir / "corvane.db";
}

AppResult<fs::path> database_path() {
    auto root = user_data_root();
    if (!root) return err(AppError::database("Failed to determine project directories"));
    return database_path_under(*root);
}

AppResult<Database> open_database(const fs::path& path, std::chrono::milliseconds busy_timeout) {
    std::string text;
#ifdef _WIN32
    // Wide paths must convert to UTF-8 for the driver.
    try {
        auto u8 = path.u8string();
        text.assign(u8.begin(), u8.end());
    } catch (const std::exception&) {
        return err(driver_error(fmt::format("Invalid path: {}", path.string()), SQLITE_CANTOPEN));
    }
#else
    text = path.native();
#endif
    if (text.find('\0') != std::string::npos)
        return err(driver_error("Invalid path: the path holds a NUL character", SQLITE_CANTOPEN));

    precreate_private_file(text);
    auto db = Database::open_with_flags(text, kOpenFlags);
    if (!db) {
        const auto* driver = db.error().driver_error();
        const auto named = database_failure_cause(path, db.error());
        return err(driver_error(named ? fmt::format("Failed to open {}: {}", text, *named)
                                      : fmt::format("Failed to open {}: {}{}", text, db.error().cause(), unwritable_note(path)),
                                driver ? driver->code : SQLITE_CANTOPEN));
    }

    const auto wait_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        busy_timeout.count(), 0, std::numeric_limits<int>::max()));
    if (int rc = sqlite3_busy_timeout(db->handle(), wait_ms); rc != SQLITE_OK) {
        std::string cause = db->last_error(rc).message;
        db->close();
        return err(AppError::database(fmt::format("Failed to set busy timeout on {}: {}", text, cause)));
    }
    // Another program's file is left as it is: no journal mode, no schema.
    if (auto foreign = foreign_file_reason(*db)) {
        db->close();
        return err(AppError::database(fmt::format("{} is not a Corvane Client database: {}", text, *foreign)));
    }
    if (auto r = switch_to_wal(*db, busy_timeout); !r) {
        const auto named = database_failure_cause(path, r.error());
        std::string cause = named ? *named : r.error().cause() + unwritable_note(path);
        db->close();
        return err(AppError::database(fmt::format("Failed to set pragmas on {}: {}", text, cause)));
    }
    return db;
}

AppResult<Database> open_memory_database() {
    auto db = Database::open_with_flags(":memory:", kOpenFlags);
    if (!db) return err(std::move(db).error());
    // The system build leaves foreign keys off; cascades need them.
    if (auto r = db->execute_batch("PRAGMA foreign_keys=ON;"); !r) return err(std::move(r).error());
    return db;
}

AppResult<void> add_column_if_missing(const Database& db, std::string_view table, std::string_view column,
                                      std::string_view sql_type) {
    bool present = false;
    if (auto stmt = db.prepare(fmt::format("PRAGMA table_info({})", table))) {
        for (;;) {
            auto row = stmt->step();
            if (!row || !*row) break;
            const unsigned char* name = sqlite3_column_text(stmt->handle(), 1);
            if (name && column == reinterpret_cast<const char*>(name)) {
                present = true;
                break;
            }
        }
    }
    if (present) return {};
    return run_statement(db, fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, sql_type));
}

namespace {

// The history full-text index; a SQLite built without FTS5 goes without it
// (and without its triggers), any other failure counts.
// The index keeps prefixes of one to ten characters: a search is a phrase
// whose last word is a prefix, and a prefix the index does not keep makes
// SQLite gather every occurrence of every term beginning with it before the
// first row comes back (20 ms and more on 100,000 rows, at each keystroke),
// where a kept one is read newest first and stops at the list's limit.
// An index made with other prefixes is made again and refilled from the
// table.
constexpr std::string_view kHistoryIndexPrefixes = HISTORY_INDEX_PREFIXES;

// True when the index and its triggers exist, false when the SQLite build
// lacks FTS5.
AppResult<bool> create_history_index(const Database& db) {
    bool refill = false;
    if (sqlite3_db_readonly(db.handle(), "main") != 1) {
        auto existing = query_one(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'request_history_fts'",
                                  [](RowReader& row) { return row.text(0); });
        if (existing && existing->find(kHistoryIndexPrefixes) == std::string::npos) {
            if (auto dropped = db.execute_batch("DROP TABLE request_history_fts;"); !dropped)
                return err(std::move(dropped).error());
            refill = true;
        }
    }
    if (auto r = db.execute_batch(kHistoryFullTextBatch); !r) {
        const auto* driver = r.error().driver_error();
        if (driver && driver->message == "no such module: fts5") return false;
        return err(std::move(r).error());
    }
    if (refill) {
        if (auto r = rebuild_history_index(db); !r) return err(std::move(r).error());
    }
    return true;
}

// The schema, step by step: a statement, a column added when missing, or
// the history full-text index.
struct SchemaStep {
    enum class Kind { Statement, Column, HistoryIndex } kind;
    const char* sql_or_table = "";
    const char* column = "";
    const char* column_type = "";
};

using K = SchemaStep::Kind;

const std::vector<SchemaStep>& schema_steps() {
    static const std::vector<SchemaStep> steps = [] {
        std::vector<SchemaStep> s{
            {K::Statement, kCreateEnvironments},
            {K::Column, "environments", "default_endpoint", "TEXT"},
            {K::Column, "environments", "secret_keys", "TEXT NOT NULL DEFAULT '[]'"},
            {K::Statement, kCreateRequestHistory},
            {K::Column, "request_history", "request_data", "TEXT"},
            {K::Column, "request_history", "response_data", "TEXT"},
            {K::Statement, kCreateCollections},
            {K::Column, "collections", "variables", "TEXT NOT NULL DEFAULT '[]'"},
            {K::Column, "collections", "sort_order", "INTEGER NOT NULL DEFAULT 0"},
            {K::Column, "collections", "secret_keys", "TEXT NOT NULL DEFAULT '[]'"},
            {K::Column, "collections", "keyring_revision", "TEXT"},
            {K::Statement, kCreateCollectionFolders},
            {K::Column, "collection_folders", "sort_order", "INTEGER NOT NULL DEFAULT 0"},
            {K::Statement, kCreateCollectionRequests},
            {K::Column, "collection_requests", "scripts", "TEXT"},
            {K::Statement, kCreateAppSettings},
        };
        for (const char* sql : kFirstIndexes) s.push_back({K::Statement, sql});
        s.push_back({K::HistoryIndex, kHistoryFullTextBatch});
        s.push_back({K::Statement, kCreateCookies});
        s.push_back({K::Column, "cookies", "host_only", "INTEGER NOT NULL DEFAULT 1"});
        for (const char* sql : {kCreateCookieIndex, kCreateSessions, kCreateMockServers, kCreateMockEndpoints,
                                kCreateMockEndpointIndex, kCreateAiProviderConfigs, kCreateAiConversations,
                                kCreateAiMessages, kCreateCredentialWork, kCreateCredentialJournal,
                                kCreateCredentialJournalIndex})
            s.push_back({K::Statement, sql});
        return s;
    }();
    return steps;
}

// A digest of every step's text, kept in the file's user_version once the
// steps have run on it: a file that has it needs no schema work. Any change
// to a step gives another digest, and the steps run again.
std::int32_t schema_digest() {
    std::uint32_t h = 2166136261u;  // FNV-1a
    auto mix = [&h](const char* text) {
        for (const char* p = text; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
        h = (h ^ 0xffu) * 16777619u;
    };
    for (const auto& step : schema_steps()) {
        mix(step.kind == K::Statement ? "statement" : step.kind == K::Column ? "column" : "history index");
        mix(step.sql_or_table);
        mix(step.column);
        mix(step.column_type);
    }
    // Positive and never 0, the value of a file no program has marked.
    return static_cast<std::int32_t>(h & 0x7fffffffu) | 1;
}

// Runs every step; true when every object of the schema exists afterwards,
// false when the history index had to be left out (no FTS5 in this build).
AppResult<bool> create_schema(const Database& db) {
    bool complete = true;
    for (const auto& step : schema_steps()) {
        AppResult<void> r;
        switch (step.kind) {
            case K::Statement: r = run_statement(db, step.sql_or_table); break;
            case K::Column: r = add_column_if_missing(db, step.sql_or_table, step.column, step.column_type); break;
            case K::HistoryIndex: {
                auto made = create_history_index(db);
                if (!made) return err(std::move(made).error());
                complete = complete && *made;
                break;
            }
        }
        if (!r) return err(std::move(r).error());
    }
    return complete;
}

AppResult<std::int32_t> user_version(const Database& db) {
    return query_one(db, "PRAGMA user_version", [](RowReader& r) { return r.i32(0); });
}

AppResult<bool> holds_no_table(const Database& db) {
    return query_one(db, "SELECT count(*) = 0 FROM sqlite_master", [](RowReader& r) { return r.i64(0) != 0; });
}

}  // namespace

AppResult<std::int32_t> application_id(const Database& db) {
    return query_one(db, "PRAGMA application_id", [](RowReader& r) { return r.i32(0); });
}

AppResult<void> init_schema(const Database& db) {
    // One transaction: programs that start together on the same file create
    // and migrate it one after the other (a column added by one of them is
    // seen by the next instead of being added twice), and a failed step
    // leaves the file as it was.
    // A file opened read-only cannot take the write lock; it can only be
    // checked, which create_schema does as well. A file that holds this
    // program's schema digest in its user_version is current: no schema
    // work, no write lock. The digest is written only when every object it
    // stands for exists: a file first opened by a SQLite without FTS5 runs
    // the steps again at each start, so the history index is made once a
    // build with FTS5 opens it.
    const std::int32_t digest = schema_digest();
    if (auto current = user_version(db); current && *current == digest) return {};
    if (sqlite3_db_readonly(db.handle(), "main") == 1) return as_void(create_schema(db));
    auto tx = Transaction::begin(db);
    if (!tx) return err(std::move(tx).error());
    auto fresh = holds_no_table(db);
    if (!fresh) return err(std::move(fresh).error());
    auto complete = create_schema(db);
    if (!complete) return err(std::move(complete).error());
    if (*complete) {
        if (auto r = db.execute_batch(fmt::format("PRAGMA user_version = {}", digest)); !r) return r;
    }
    if (*fresh) {
        if (auto r = db.execute_batch(fmt::format("PRAGMA application_id = {}", kApplicationId)); !r) return r;
    }
    return tx->commit();
}

AppResult<void> rebuild_history_index(const Database& db) {
    return db.execute_batch("INSERT INTO request_history_fts(request_history_fts) VALUES('rebuild');");
}

}  // namespace corvane_client::persistence
