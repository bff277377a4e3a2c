/*
 * Wraps SQLite calls so that failures come back as values holding the result code and message,
 * with the system error number where a connection can supply it. A query goes from the connection
 * to a prepared statement, which is bound, stepped and read column by column; the reader keeps its
 * first failure, so mapping code can read a whole row and have it checked once at the end.
 * Transactions and savepoints send their SQL through the same connection and undo it if destroyed
 * without a commit. SQLite keeps its error state per connection, so it must be read before another
 * call replaces it.
 */
#include "persistence/database.hpp"

#include <sqlite3.h>

#include <limits>

#include <fmt/format.h>

namespace corvane_client::persistence {

// ---- driver errors ----------------------------------------------------------

namespace {
// The low byte of an extended code is its primary code, so the variants of a busy failure match
// too: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY. The error itself keeps the
// full code.
DatabaseDriverError make_driver_error(int code, std::string message, int system_errno = 0) {
    // SQLite reports a lock it waited for in vain as "database is locked";
    // the cause is nearly always another program on the same file.
    if ((code & 0xFF) == SQLITE_BUSY) message = fmt::format("{} ({})", kLockedByOtherProgram, message);
    return DatabaseDriverError{code, std::move(message), system_errno};
}
}  // namespace

// ---- Database -------------------------------------------------------------

Database::~Database() { close(); }

Database& Database::operator=(Database&& other) noexcept {
    // Without this check a self-assignment would close the connection it is meant to keep.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void Database::close() {
    if (db_) {
        // Statements are owned by RAII objects that must not outlive the
        // connection; close_v2 defers the close until they are gone anyway.
        sqlite3_close_v2(db_);
        // Cleared so that a second close, or the destructor after an explicit close, does nothing.
        db_ = nullptr;
    }
}

AppResult<Database> Database::open_with_flags(const std::string& path, int flags) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle holds the
        // details. Message, code and errno are therefore read before it is closed; without a
        // handle only the plain result code is left to describe the failure.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        int code = handle ? sqlite3_extended_errcode(handle) : rc;
        const int system_errno = handle ? sqlite3_system_errno(handle) : 0;
        if (handle) sqlite3_close_v2(handle);
        return err(AppError::database_driver(make_driver_error(code, std::move(message), system_errno)));
    }
    // From here on the calls on this connection return extended codes, which is why comparisons
    // with a primary code such as SQLITE_BUSY mask the low byte first.
    sqlite3_extended_result_codes(handle, 1);
    return Database(handle);
}

AppResult<Statement> Database::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so `sql` need not end in a null character. The tail pointer is not
    // asked for: only the first statement in the text is compiled, and several at once belong in
    // `execute_batch`.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        return err(driver_error(*this, rc));
    }
    // Text that is empty or holds only comments compiles without an error but yields no statement,
    // so it is turned into a failure here.
    if (!stmt) return err(driver_error("Statement text holds no statement", SQLITE_MISUSE));
    return Statement(db_, stmt);
}

AppResult<void> Database::execute_batch(const std::string& sql) const {
    char* message = nullptr;
    // Statements before the failing one keep their effect unless a surrounding transaction is
    // rolled back.
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is SQLite's own allocation: it is copied before being freed, and freeing a
        // null pointer is harmless.
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return err(AppError::database_driver(
            make_driver_error(sqlite3_extended_errcode(db_), std::move(text), sqlite3_system_errno(db_))));
    }
    return {};
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements leave the number as it
// was, so after a CREATE TABLE, for example, it still describes an earlier change.
int Database::changes() const { return sqlite3_changes(db_); }

DatabaseDriverError Database::last_error(int code) const {
    // The connection's code is preferred because it is the more detailed one. The caller's `code`
    // steps in when there is no connection or when the connection reports no error.
    int current = db_ ? sqlite3_extended_errcode(db_) : code;
    if (current == SQLITE_OK) current = code;
    return make_driver_error(current, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code),
                             db_ ? sqlite3_system_errno(db_) : 0);
}

AppError driver_error(const Database& db, int code) { return AppError::database_driver(db.last_error(code)); }

AppError driver_error(std::string message, int code) {
    return AppError::database_driver(make_driver_error(code, std::move(message)));
}

bool is_busy_error(const AppError& e) {
    const auto* driver = e.driver_error();
    return driver && (driver->code & 0xFF) == SQLITE_BUSY;
}

AppError database_failure(std::string_view what, const AppError& cause) {
    return AppError::database(fmt::format("{}: {}", what, cause.cause()));
}

// ---- Statement ------------------------------------------------------------

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        // The borrowing mode moves along with the statement, so later binds treat their texts as
        // before the move.
        borrow_text_ = other.borrow_text_;
    }
    return *this;
}

AppError Statement::error(int code) const {
    int current = sqlite3_extended_errcode(db_);
    if (current == SQLITE_OK) current = code;
    return AppError::database_driver(make_driver_error(current, sqlite3_errmsg(db_), sqlite3_system_errno(db_)));
}

AppResult<void> Statement::bind(int index, std::int64_t v) {
    int rc = sqlite3_bind_int64(stmt_, index, v);
    if (rc != SQLITE_OK) return err(error(rc));
    return {};
}

AppResult<void> Statement::bind(int index, double v) {
    int rc = sqlite3_bind_double(stmt_, index, v);
    if (rc != SQLITE_OK) return err(error(rc));
    return {};
}

AppResult<void> Statement::bind(int index, std::string_view v) {
    // With SQLITE_STATIC SQLite keeps only the pointer, so the text must stay alive and unchanged
    // until the statement has run or the parameter is bound anew; SQLITE_TRANSIENT makes a copy at
    // once. The mode is chosen at each bind, so texts bound before `borrow_bound_text` remain
    // copies.
    int rc = sqlite3_bind_text64(stmt_, index, v.data(), v.size(), borrow_text_ ? SQLITE_STATIC : SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    if (rc != SQLITE_OK) return err(error(rc));
    return {};
}

AppResult<void> Statement::bind(int index, std::nullopt_t) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) return err(error(rc));
    return {};
}

// Any result other than a row or the end is a failure, a lock that stayed taken included.
AppResult<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return err(error(rc));
}

AppResult<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return err(std::move(r).error());
        if (!*r) return {};
    }
}

// The result is dropped because a failure of the last step was already returned by `step`.
void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// ---- RowReader --------------------------------------------------------------

namespace {
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}
}  // namespace

void RowReader::type_error(int col) {
    // The first failure is kept, since later ones in the same row may only follow from it.
    if (error_) return;
    const char* name = sqlite3_column_name(stmt_, col);
    error_ = driver_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                                      type_name(sqlite3_column_type(stmt_, col)), col, name ? name : ""),
                          SQLITE_MISMATCH);
}

bool RowReader::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// An empty result has three causes: an earlier failure, a NULL that was allowed, or a mismatch
// recorded just now. Only `error_` tells them apart, which is why it is checked when the row is
// finished.
std::optional<std::int64_t> RowReader::integer(int col, bool allow_null) {
    if (error_) return std::nullopt;
    int type = sqlite3_column_type(stmt_, col);
    if (type == SQLITE_NULL && allow_null) return std::nullopt;
    // Nothing is converted: a stored text "5" fails the row, although SQLite itself would read it
    // as the number 5.
    if (type != SQLITE_INTEGER) {
        type_error(col);
        return std::nullopt;
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

std::int64_t RowReader::i64(int col) { return integer(col, false).value_or(0); }

std::optional<std::int64_t> RowReader::opt_i64(int col) { return integer(col, true); }

std::optional<std::int32_t> RowReader::opt_i32(int col) {
    auto v = integer(col, true);
    if (!v) return std::nullopt;
    // A value that does not fit fails the row rather than being cut: 2147483648 is an error here,
    // while the `_truncated` readers keep the low bits.
    if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        if (!error_)
            error_ = driver_error(fmt::format("Integer {} out of range at index {}", *v, col), SQLITE_RANGE);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

std::int32_t RowReader::i32(int col) {
    // `opt_i32` accepts NULL, so a required column has to reject it first. After an earlier
    // failure the check is skipped and the default is returned.
    if (!error_ && is_null(col)) {
        type_error(col);
        return 0;
    }
    return opt_i32(col).value_or(0);
}

// Keeps the value modulo 65536: 65616 reads as 80 and -1 as 65535. No range error is recorded.
std::uint16_t RowReader::u16_truncated(int col) { return static_cast<std::uint16_t>(i64(col)); }
std::uint32_t RowReader::u32_truncated(int col) { return static_cast<std::uint32_t>(i64(col)); }

std::optional<std::uint16_t> RowReader::opt_u16_truncated(int col) {
    auto v = opt_i64(col);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// NULL does not read as false; it fails the row through `i64`.
bool RowReader::flag(int col) { return i64(col) != 0; }

double RowReader::real(int col) {
    if (error_) return 0.0;
    int type = sqlite3_column_type(stmt_, col);
    // Integers are accepted as well, and SQLite converts them to a double.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        type_error(col);
        return 0.0;
    }
    return sqlite3_column_double(stmt_, col);
}

std::optional<std::string> RowReader::opt_text(int col) {
    if (error_) return std::nullopt;
    int type = sqlite3_column_type(stmt_, col);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) {
        type_error(col);
        return std::nullopt;
    }
    // The text is fetched before its size, so that the size is that of the UTF-8 form. Copying by
    // size keeps embedded null characters, and the copy is needed because SQLite's buffer is only
    // good until the statement moves on.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    int size = sqlite3_column_bytes(stmt_, col);
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
}

std::string RowReader::text(int col) {
    if (!error_ && is_null(col)) {
        type_error(col);
        return {};
    }
    return opt_text(col).value_or(std::string());
}

NamedValues RowReader::named_values(int col) {
    std::string t = text(col);
    // NULL or a wrong type fails the row and nothing is parsed; text that merely cannot be parsed
    // gives an empty list and no failure.
    return error_ ? NamedValues{} : named_values_from_json(t);
}

std::vector<std::string> RowReader::strings(int col) {
    std::string t = text(col);
    return error_ ? std::vector<std::string>{} : strings_from_json(t);
}

// ---- list-valued columns --------------------------------------------------------

std::string named_values_to_json(const NamedValues& list) { return json::to_text(list); }
std::string strings_to_json(const std::vector<std::string>& list) { return json::to_text(list); }

NamedValues named_values_from_json(std::string_view text) {
    // Most saved requests have no headers or no parameters.
    if (text == "[]") return {};
    auto list = json::from_text<NamedValues>(text);
    return list ? std::move(*list) : NamedValues{};
}

std::vector<std::string> strings_from_json(std::string_view text) {
    auto list = json::from_text<std::vector<std::string>>(text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

// ---- Transaction / Savepoint ----------------------------------------------------

AppResult<Transaction> Transaction::begin(const Database& db) {
    // Taking the write lock at the start lets the busy time-out wait for
    // other writers. A deferred transaction that has read first cannot wait:
    // once another connection has written, its snapshot is stale and its
    // first write fails at once with "database is locked".
    if (auto r = db.execute_batch("BEGIN IMMEDIATE"); !r) return err(std::move(r).error());
    // The address of `db` is kept, so the Database object must stay in place, neither moved nor
    // destroyed, until the transaction has ended.
    return Transaction(&db);
}

AppResult<void> Transaction::commit() {
    // Clearing `db_` first leaves the destructor nothing to do, whatever the outcome. It also
    // means `commit` may be called just once, and not on a moved-from object.
    const Database* db = std::exchange(db_, nullptr);
    if (auto r = db->execute_batch("COMMIT"); !r) {
        // A failed COMMIT may leave the transaction open; end it.
        if (!sqlite3_get_autocommit(db->handle())) (void)db->execute_batch("ROLLBACK");
        return r;
    }
    return {};
}

Transaction::~Transaction() {
    // After some failures, a full disk for example, SQLite ends the transaction by itself.
    // Autocommit is then on again, and a ROLLBACK would fail for want of a transaction.
    if (db_ && !sqlite3_get_autocommit(db_->handle())) (void)db_->execute_batch("ROLLBACK");
}

AppResult<Savepoint> Savepoint::begin(const Database& db, std::string_view name) {
    // The name becomes part of the SQL text, as identifiers cannot be bound; it must be a plain
    // identifier.
    std::string n(name);
    // Outside a transaction a savepoint would begin a deferred one: begin an
    // immediate one instead (see Transaction::begin), ended with it.
    const bool outermost = sqlite3_get_autocommit(db.handle()) != 0;
    if (outermost) {
        if (auto r = db.execute_batch("BEGIN IMMEDIATE"); !r) return err(std::move(r).error());
    }
    if (auto r = db.execute_batch("SAVEPOINT " + n); !r) {
        // No Savepoint exists yet whose destructor could end the transaction begun above, so it is
        // ended here.
        if (outermost && !sqlite3_get_autocommit(db.handle())) (void)db.execute_batch("ROLLBACK");
        return err(std::move(r).error());
    }
    return Savepoint(&db, std::move(n), outermost);
}

void Savepoint::roll_back(const Database& db) const {
    // ROLLBACK TO undoes the changes but leaves the savepoint itself open, hence the RELEASE; the
    // surrounding transaction goes on. In the outermost case the whole transaction is rolled back,
    // and the savepoint goes with it.
    if (!outermost_) {
        (void)db.execute_batch("ROLLBACK TO " + name_ + "; RELEASE " + name_);
    } else if (!sqlite3_get_autocommit(db.handle())) {
        (void)db.execute_batch("ROLLBACK");
    }
}

AppResult<void> Savepoint::commit() {
    const Database* db = std::exchange(db_, nullptr);
    auto r = db->execute_batch("RELEASE " + name_);
    // For a nested savepoint RELEASE only hands the changes to the surrounding transaction, which
    // can still undo them. The outermost one has to commit the transaction it began.
    if (r && outermost_) r = db->execute_batch("COMMIT");
    if (!r) {
        // If RELEASE worked and COMMIT failed, the name no longer exists, but the outermost branch
        // of `roll_back` does not use it.
        roll_back(*db);
        return r;
    }
    return {};
}

Savepoint::~Savepoint() {
    if (db_) roll_back(*db_);
}

AppResult<void> set_secure_delete(const Database& db, bool on) {
    return db.execute_batch(on ? "PRAGMA secure_delete=ON;" : "PRAGMA secure_delete=OFF;");
}

AppResult<void> use_large_read_cache(const Database& db) {
    // A negative cache_size counts KiB instead of pages: 65536 KiB are 64 MiB. The map size is in
    // bytes.
    return db.execute_batch("PRAGMA cache_size = -65536; PRAGMA mmap_size = 1073741824;");
}

AppResult<std::pair<std::int64_t, std::int64_t>> database_write_mark(const Database& db) {
    auto version = query_one(db, "PRAGMA data_version", [](RowReader& r) { return r.i64(0); });
    if (!version) return err(std::move(version).error());
    // Both numbers are needed: the data version changes for commits of other connections but not
    // for this one's own, which the change count covers. Inserting one row here turns (5, 2) into
    // (6, 2); a commit elsewhere changes the second number. Marks can only be compared when they
    // come from the same connection.
    return std::pair<std::int64_t, std::int64_t>(sqlite3_total_changes64(db.handle()), *version);
}

AppResult<void> checkpoint_and_truncate_log(const Database& db) {
    return db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
}

}  // namespace corvane_client::persistence
