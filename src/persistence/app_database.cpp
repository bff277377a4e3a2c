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

AppDatabase open_app_database() { return open_app_database_at(database_path()); }

}  // namespace corvane_client::persistence
