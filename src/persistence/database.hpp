// The local database: one SQLite file holding the program's whole state.
//
// A thin RAII layer over the system SQLite: `Database` owns a connection,
// `Statement` a prepared statement with positional binds ("?1", "?2", ...),
// `RowReader` maps one result row by column position, `Transaction` and
// `Savepoint` roll back unless committed. Every user value is bound; statement
// texts are fixed strings of the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane_client::persistence {

// The driver's "no row" failure of a query that needs exactly one row.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

class Statement;

// An open connection. Move-only; closed on destruction.
class Database {
public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens with SQLite's own flags; no pragmas are applied.
    static AppResult<Database> open_with_flags(const std::string& path, int flags);

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    void close();

    // Prepares one statement (prepared anew on every call).
    AppResult<Statement> prepare(std::string_view sql) const;
    // Runs a batch of statements without parameters; stops at the first failure.
    AppResult<void> execute_batch(const std::string& sql) const;
    // Prepares, binds `args` to ?1.. and runs to the end; gives the number
    // of rows changed.
    template <class... Args>
    AppResult<int> execute(std::string_view sql, const Args&... args) const;

    std::int64_t last_insert_rowid() const;
    int changes() const;
    // The connection's current error as the driver reports it.
    DatabaseDriverError last_error(int code) const;

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// What a driver error says when a lock stayed taken for the whole busy
// time-out; the driver's own text follows in parentheses.
inline constexpr std::string_view kLockedByOtherProgram =
    "another program holds the database and did not release it in time";

// The driver error of the connection, wrapped as AppError::DatabaseDriver.
// A busy failure (a lock that stayed taken) carries kLockedByOtherProgram.
AppError driver_error(const Database& db, int code);
AppError driver_error(std::string message, int code);
// True for a driver error caused by a lock of another connection.
bool is_busy_error(const AppError& e);

// Success or the failure of `r`, its value dropped.
template <class T>
AppResult<void> as_void(AppResult<T> r) {
    if (!r) return err(std::move(r).error());
    return {};
}

// AppError::Database "{what}: {cause}", the cause being the failure's own text.
AppError database_failure(std::string_view what, const AppError& cause);
// Success, or the failure of `r` as `database_failure(what, ...)`.
template <class T>
AppResult<void> or_database_failure(std::string_view what, const AppResult<T>& r) {
    if (r) return {};
    return err(database_failure(what, r.error()));
}

// A prepared statement. Move-only; finalized on destruction.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept
        : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), borrow_text_(other.borrow_text_) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positional binds; `index` counts from 1.
    AppResult<void> bind(int index, std::int64_t v);
    AppResult<void> bind(int index, std::int32_t v) { return bind(index, static_cast<std::int64_t>(v)); }
    AppResult<void> bind(int index, std::uint32_t v) { return bind(index, static_cast<std::int64_t>(v)); }
    AppResult<void> bind(int index, std::uint16_t v) { return bind(index, static_cast<std::int64_t>(v)); }
    AppResult<void> bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    AppResult<void> bind(int index, double v);
    AppResult<void> bind(int index, float v) { return bind(index, static_cast<double>(v)); }
    AppResult<void> bind(int index, std::string_view v);
    AppResult<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    AppResult<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    AppResult<void> bind(int index, std::nullopt_t);
    template <class T>
    AppResult<void> bind(int index, const std::optional<T>& v) {
        if (!v) return bind(index, std::nullopt);
        return bind(index, *v);
    }

    // Binds the arguments to ?1, ?2, ... in order.
    template <class... Args>
    AppResult<void> bind_all(const Args&... args) {
        int index = 0;
        std::optional<AppError> failure;
        [[maybe_unused]] auto one = [&](const auto& arg) {
            if (failure) return;
            auto r = bind(++index, arg);
            if (!r) failure = std::move(r).error();
        };
        (one(args), ...);
        if (failure) return err(std::move(*failure));
        return {};
    }

    // One step: true when a row is ready, false at the end.
    AppResult<bool> step();
    // Steps to the end, ignoring rows.
    AppResult<void> run();
    // Back to the start, binds kept.
    void reset();
    // Every parameter back to NULL (after a reset, for a statement used again).
    void clear_bindings();

    sqlite3_stmt* handle() const { return stmt_; }
    int column_count() const;

    // Texts bound from here on are read where they are, not copied: for a
    // statement that runs while the bound values live (a saved request's
    // body may be hundreds of megabytes).
    void borrow_bound_text() { borrow_text_ = true; }

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    AppError error(int code) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool borrow_text_ = false;
};

// ---- list-valued columns ----------------------------------------------------

// An ordered list of (name, value) text pairs, kept in a column as a compact
// JSON array of two-element string arrays.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

std::string named_values_to_json(const NamedValues& list);
std::string strings_to_json(const std::vector<std::string>& list);
// A text that is not such a list (or has more than blanks after it) reads
// as the empty list; never an error.
NamedValues named_values_from_json(std::string_view text);
std::vector<std::string> strings_from_json(std::string_view text);

// Reads the columns of the current row by position. The first failure (a
// NULL or mistyped value, an integer outside the field's width) is kept and
// later reads give default values; `finish` reports it.
class RowReader {
public:
    explicit RowReader(const Statement& stmt) : stmt_(stmt.handle()) {}

    std::int64_t i64(int col);
    std::int32_t i32(int col);
    // The stored integer cut to its low 16 / 32 bits.
    std::uint16_t u16_truncated(int col);
    std::uint32_t u32_truncated(int col);
    // True for any non-zero integer.
    bool flag(int col);
    double real(int col);
    std::string text(int col);
    std::optional<std::string> opt_text(int col);
    std::optional<std::int64_t> opt_i64(int col);
    std::optional<std::int32_t> opt_i32(int col);
    std::optional<std::uint16_t> opt_u16_truncated(int col);
    // List columns: the text is required (NULL fails the row), its content
    // is read leniently (see named_values_from_json).
    NamedValues named_values(int col);
    std::vector<std::string> strings(int col);
    bool is_null(int col) const;

    bool failed() const { return error_.has_value(); }
    std::optional<AppError> finish() { return std::move(error_); }

private:
    void type_error(int col);
    std::optional<std::int64_t> integer(int col, bool allow_null);
    sqlite3_stmt* stmt_;
    std::optional<AppError> error_;
};

// A transaction begun with "BEGIN IMMEDIATE" (it waits for the write lock
// up to the busy time-out); rolled back unless committed.
class Transaction {
public:
    static AppResult<Transaction> begin(const Database& db);
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    // On failure the transaction is rolled back.
    AppResult<void> commit();

private:
    explicit Transaction(const Database* db) : db_(db) {}
    const Database* db_;
};

// A savepoint (nests inside transactions and other savepoints); rolled back
// to and released unless committed. Outside a transaction it runs inside an
// immediate transaction of its own. `name` is a fixed identifier.
class Savepoint {
public:
    static AppResult<Savepoint> begin(const Database& db, std::string_view name);
    Savepoint(Savepoint&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)), outermost_(other.outermost_) {}
    Savepoint& operator=(Savepoint&&) = delete;
    ~Savepoint();
    AppResult<void> commit();

private:
    Savepoint(const Database* db, std::string name, bool outermost)
        : db_(db), name_(std::move(name)), outermost_(outermost) {}
    void roll_back(const Database& db) const;
    const Database* db_;
    std::string name_;
    bool outermost_;
};

// ---- queries ----------------------------------------------------------------

// Prepares `sql` and binds `args` to ?1, ?2, ...
template <class... Args>
AppResult<Statement> prepare_bound(const Database& db, std::string_view sql, const Args&... args) {
    auto stmt = db.prepare(sql);
    if (!stmt) return err(std::move(stmt).error());
    if (auto b = stmt->bind_all(args...); !b) return err(std::move(b).error());
    return stmt;
}

// Steps through the rows of a bound statement and maps at most `max_rows`
// of them with `map(RowReader&) -> T`. The first failure (a step, a row
// that cannot be mapped) fails the whole list.
template <class Map>
auto collect_rows(Statement& stmt, Map& map, std::size_t max_rows)
    -> AppResult<std::vector<std::invoke_result_t<Map&, RowReader&>>> {
    using T = std::invoke_result_t<Map&, RowReader&>;
    std::vector<T> out;
    while (out.size() < max_rows) {
        auto row = stmt.step();
        if (!row) return err(std::move(row).error());
        if (!*row) break;
        RowReader reader(stmt);
        T value = map(reader);
        if (auto e = reader.finish()) return err(std::move(*e));
        out.push_back(std::move(value));
    }
    return out;
}

// Prepares `sql`, binds `args` and maps every row (see collect_rows).
template <class Map, class... Args>
auto query_list(const Database& db, std::string_view sql, Map&& map, const Args&... args)
    -> AppResult<std::vector<std::invoke_result_t<Map&, RowReader&>>> {
    auto stmt = prepare_bound(db, sql, args...);
    if (!stmt) return err(std::move(stmt).error());
    return collect_rows(*stmt, map, static_cast<std::size_t>(-1));
}

// As `query_list`, for the first row only; none when there is no row.
template <class Map, class... Args>
auto query_optional(const Database& db, std::string_view sql, Map&& map, const Args&... args)
    -> AppResult<std::optional<std::invoke_result_t<Map&, RowReader&>>> {
    using T = std::invoke_result_t<Map&, RowReader&>;
    auto stmt = prepare_bound(db, sql, args...);
    if (!stmt) return err(std::move(stmt).error());
    auto rows = collect_rows(*stmt, map, 1);
    if (!rows) return err(std::move(rows).error());
    if (rows->empty()) return std::optional<T>{};
    return std::optional<T>(std::move(rows->front()));
}

// As `query_optional`, with no row as the driver's no-rows error.
template <class Map, class... Args>
auto query_one(const Database& db, std::string_view sql, Map&& map, const Args&... args)
    -> AppResult<std::invoke_result_t<Map&, RowReader&>> {
    auto r = query_optional(db, sql, std::forward<Map>(map), args...);
    if (!r) return err(std::move(r).error());
    if (!*r) return err(driver_error(std::string(kNoRowsMessage), 101 /* SQLITE_DONE */));
    return std::move(**r);
}

template <class... Args>
AppResult<int> Database::execute(std::string_view sql, const Args&... args) const {
    auto stmt = prepare(sql);
    if (!stmt) return err(std::move(stmt).error());
    // The arguments outlive the run below.
    stmt->borrow_bound_text();
    if (auto b = stmt->bind_all(args...); !b) return err(std::move(b).error());
    if (auto r = stmt->run(); !r) return err(std::move(r).error());
    return changes();
}

// ---- the database file --------------------------------------------------------

// The default database file: on Linux
// ${XDG_DATA_HOME:-$HOME/.local/share}/corvane/client/data/corvane.db (a
// relative XDG_DATA_HOME is ignored), on Windows
// %APPDATA%\corvane\client\data\corvane.db. The data folder is created (mode
// 0700 where the system has modes) every time.
AppResult<std::filesystem::path> database_path();
// The same below an explicit per-user data root (tests, other platforms).
AppResult<std::filesystem::path> database_path_under(const std::filesystem::path& data_root);

// How long a statement waits for a lock that another connection holds.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Opens (creating if needed, mode 0600) the file read-write with URI names
// accepted and the per-connection mutex off. The busy time-out comes first,
// so that everything after it waits for other programs' locks; then foreign
// keys, and WAL when the file is not in WAL mode yet (switching takes the
// file for a moment, so it is tried again while another connection is busy
// with the same switch, up to the time-out).
AppResult<Database> open_database(const std::filesystem::path& path,
                                  std::chrono::milliseconds busy_timeout = kBusyTimeout);
// What lies beside a database file from its write-ahead log: whether the
// "-wal" and "-shm" files exist and the log's size. Logged at debug level;
// never fails.
struct DbSideFiles {
    bool wal = false;
    bool shm = false;
    std::uintmax_t wal_bytes = 0;
};
DbSideFiles check_db_side_files(const std::filesystem::path& path);
// What `candidate` is of the database at `database`, whatever path names
// it (another spelling, a link): "the database", "the write-ahead log of
// the database", "the shared-memory file of the database" or "the rollback
// journal of the database"; none when it is none of these. A side file that does not exist yet counts by its name.
std::optional<std::string_view> database_file_role(const std::filesystem::path& database,
                                                   const std::filesystem::path& candidate);
// The refusal of a write of an export onto a file of the database at
// `database` (see database_file_role): "Cannot write the export to
// {candidate}: it is {role} {database}"; none for any other file.
std::optional<std::string> export_target_refusal(const std::filesystem::path& database,
                                                 const std::filesystem::path& candidate);
// The cause of a failure of the database at `path` as its user can act
// on it, none when the driver's text is all there is: "no space left on
// the device holding {path}", or "the folder of {path} is read-only: the
// database needs to create {path}-wal there".
std::optional<std::string> database_failure_cause(const std::filesystem::path& path, const AppError& error);
// A private in-memory database with foreign keys on (no schema yet).
AppResult<Database> open_memory_database();

// Creates every table, index, the history full-text index and its triggers,
// and adds the columns that older files lack. Idempotent.
AppResult<void> init_schema(const Database& db);
// Adds `column` to `table` unless present. Table, column and type are fixed
// texts of the program, never user input.
AppResult<void> add_column_if_missing(const Database& db, std::string_view table,
                                      std::string_view column, std::string_view sql_type);
// Turns SQLite's secure deletion on or off for the connection (freed pages
// are zeroed rather than left as they were).
AppResult<void> set_secure_delete(const Database& db, bool on);
// Copies the write-ahead log back into the file and empties it.
AppResult<void> checkpoint_and_truncate_log(const Database& db);
// Lets the connection keep up to 64 MiB of the file's pages (SQLite keeps
// 2 MiB by default) and read the file through a memory map of up to 1 GiB
// (address space; the pages stay the operating system's, shared and
// reclaimable). For the window's long-lived connection: a history search
// then reads its index and rows from memory instead of copying each page
// out of the operating system, and the first search of a word with a cold
// cache is about half as slow. The command line keeps SQLite's defaults,
// since its runs must stay small.
AppResult<void> use_large_read_cache(const Database& db);
// A mark that changes whenever this connection or any other writes the
// file (its own count of changed rows with SQLite's data version).
AppResult<std::pair<std::int64_t, std::int64_t>> database_write_mark(const Database& db);
// Re-reads every history row into the full-text index.
AppResult<void> rebuild_history_index(const Database& db);

// The notice shown when the window runs on the in-memory fallback.
inline constexpr std::string_view kMemoryFallbackNotice =
    "Could not open the saved database. Changes in this window are temporary.";

// The window's database: the file (schema created, full-text index rebuilt)
// or, when computing the path, opening or creating the schema fails, an
// in-memory database with the schema and the fallback notice.
struct AppDatabase {
    Database db;
    std::optional<std::filesystem::path> path;  // set when the file is in use
    std::optional<std::string> notice;          // set for the fallback
    bool in_memory() const { return !path.has_value(); }
};
AppDatabase open_app_database();
AppDatabase open_app_database_at(const AppResult<std::filesystem::path>& path);

}  // namespace corvane_client::persistence
