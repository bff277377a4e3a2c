// The window's database: the file, or the in-memory fallback.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/log.hpp"
#include "common/text.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {

namespace fs = std::filesystem;

static constexpr std::string_view kLogTarget = "corvane_client::persistence::database";

// ---- the window's database ------------------------------------------------------

AppDatabase open_app_database_at(const AppResult<fs::path>& path) {
    auto file = [&]() -> AppResult<Database> {
        if (!path) return err(path.error());
        auto db = open_database(*path);
        if (!db) return err(std::move(db).error());
        if (auto r = init_schema(*db); !r) return err(r.error());  // db closes on return
        return db;
    }();
    if (file) {
        check_db_side_files(*path);
        // A stale full-text index is rebuilt; failing that is harmless.
        (void)rebuild_history_index(*file);
        return AppDatabase{std::move(*file), *path, std::nullopt};
    }

    LOG_ERROR("Failed to initialize database: {}", file.error().to_string());
    auto memory = open_memory_database();
    if (!memory) {
        std::fputs("In-memory DB should always work\n", stderr);
        std::abort();
    }
    if (auto r = init_schema(*memory); !r) LOG_ERROR("Failed to init in-memory schema: {}", r.error().to_string());
    return AppDatabase{std::move(*memory), std::nullopt, std::string(kMemoryFallbackNotice)};
}

namespace {

// The file SQLite keeps beside the database under this suffix.
fs::path side_file(const fs::path& database, std::string_view suffix) {
    return fs::path(database.native() + std::string(suffix));
}

}  // namespace

DbSideFiles check_db_side_files(const fs::path& path) {
    DbSideFiles found;
    std::error_code ec;
    const auto wal = side_file(path, "-wal");
    const auto shm = side_file(path, "-shm");
    found.wal = fs::is_regular_file(wal, ec);
    if (found.wal) {
        const auto size = fs::file_size(wal, ec);
        if (!ec) found.wal_bytes = size;
    }
    found.shm = fs::is_regular_file(shm, ec);
    LOG_DEBUG("Database side files: -wal {} ({} bytes), -shm {}", found.wal ? "present" : "absent", found.wal_bytes,
              found.shm ? "present" : "absent");
    return found;
}

std::optional<std::string_view> database_file_role(const fs::path& database, const fs::path& candidate) {
    static constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
        {"", "the database"},
        {"-wal", "the write-ahead log of the database"},
        {"-shm", "the shared-memory file of the database"},
        // SQLite deletes a journal it finds beside the file as a stale one.
        {"-journal", "the rollback journal of the database"},
    };
    std::error_code ec;
    // A link to a side file that does not exist yet names that file (a
    // write through it creates the file).
    fs::path followed = candidate;
    for (int hops = 0; hops < 40 && fs::is_symlink(followed, ec); ++hops) {
        const auto target = fs::read_symlink(followed, ec);
        if (ec) break;
        followed = target.is_absolute() ? target : followed.parent_path() / target;
    }
    // Made absolute first: weakly_canonical leaves a relative name that does
    // not exist relative.
    const auto named = fs::weakly_canonical(fs::absolute(followed, ec), ec);
    for (const auto& [suffix, role] : kFiles) {
        const auto file = side_file(database, suffix);
        if (fs::equivalent(candidate, file, ec) && !ec) return role;
        ec.clear();
        // A side file comes and goes with the connections: its name counts.
        const auto canonical = fs::weakly_canonical(fs::absolute(file, ec), ec);
        if (!ec && !named.empty() && canonical == named) return role;
        ec.clear();
    }
    return std::nullopt;
}

std::optional<std::string> export_target_refusal(const fs::path& database, const fs::path& candidate) {
    const auto role = database_file_role(database, candidate);
    if (!role) return std::nullopt;
    return "Cannot write the export to " + text::echoed_value(candidate.string()) + ": it is " + std::string(*role) +
           " " + database.string();
}

std::optional<std::string> database_failure_cause(const fs::path& path, const AppError& error) {
    const auto* driver = error.driver_error();
    if (!driver) return std::nullopt;
    const int primary = driver->code & 0xFF;
    const int system = driver->system_errno;
    // A write that found the device full fails as SQLITE_FULL; growing the
    // log or its index there fails as an I/O error with ENOSPC.
    if (primary == SQLITE_FULL || ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
                                   (system == ENOSPC || system == EDQUOT)))
        return "no space left on the device holding " + path.string();
#ifndef _WIN32
    // The write-ahead log and its index are files of their own beside the
    // database: a folder that takes no new file keeps the database from
    // opening for writing, however writable the file itself is.
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_IOERR) {
        const fs::path wal = side_file(path, "-wal");
        const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
        std::error_code ec;
        if (!fs::exists(wal, ec) && ::access(dir.c_str(), W_OK) != 0)
            return "the folder of " + path.string() + " is read-only: the database needs to create " + wal.string() +
                   " there";
    }
#endif
    return std::nullopt;
}

AppDatabase open_app_database() { return open_app_database_at(database_path()); }

}  // namespace corvane_client::persistence
