// Shared set-up of the database tests: a private temporary folder, and
// databases on a file in it or in memory with the full schema.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "persistence/database.hpp"

namespace corvane_client::persistence::testing {

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "corvane-db-XXXXXX").string();
        char* made = ::mkdtemp(templ.data());
        if (!made) std::abort();
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline Database memory_db_with_schema() {
    auto db = open_memory_database();
    if (!db) std::abort();
    if (!init_schema(*db)) std::abort();
    return std::move(*db);
}

// The text of one-column query results, NULL as "<null>".
inline std::vector<std::string> column_texts(const Database& db, std::string_view sql) {
    auto rows = query_list(db, sql, [](RowReader& r) {
        auto t = r.opt_text(0);
        return t ? *t : std::string("<null>");
    });
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().to_string());
    return rows.ok() ? *rows : std::vector<std::string>{};
}

inline std::int64_t scalar(const Database& db, std::string_view sql) {
    auto v = query_one(db, sql, [](RowReader& r) { return r.i64(0); });
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().to_string());
    return v.ok() ? *v : -1;
}

}  // namespace corvane_client::persistence::testing
