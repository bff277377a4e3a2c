// The window's database: the file, or the in-memory fallback.
#include <cstdio>
#include <cstdlib>

#include "common/log.hpp"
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

DbSideFiles check_db_side_files(const fs::path& path) {
    DbSideFiles found;
    std::error_code ec;
    const auto wal = fs::path(path.native() + "-wal");
    const auto shm = fs::path(path.native() + "-shm");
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

AppDatabase open_app_database() { return open_app_database_at(database_path()); }

}  // namespace corvane_client::persistence
