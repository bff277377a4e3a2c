#include "services/history_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../persistence/db_fixture.hpp"

namespace corvane_client::services {
namespace {

using persistence::testing::column_texts;
using persistence::testing::memory_db_with_schema;

TEST(HistoryRows, TrimKeepsNewest500) {
    auto db = memory_db_with_schema();
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(insert_history_row(db, "GET", "http://x/", 200, 1, std::nullopt, std::nullopt).ok());
    ASSERT_TRUE(trim_history_rows(db).ok());
    EXPECT_EQ(column_texts(db, "SELECT CAST(COUNT(*) AS TEXT) FROM request_history"), std::vector<std::string>{"500"});
    auto last = insert_history_row(db, "GET", "http://x/", 200, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(last.ok());
    ASSERT_TRUE(trim_history_rows(db).ok());
    EXPECT_EQ(column_texts(db, "SELECT CAST(COUNT(*) AS TEXT) FROM request_history"), std::vector<std::string>{"500"});
    EXPECT_EQ(column_texts(db, "SELECT CAST(MIN(id) AS TEXT) FROM request_history"), std::vector<std::string>{"2"});
    EXPECT_EQ(*last, 501);
}

TEST(HistoryRows, StoresRedactedAndLoadsBack) {
    auto db = memory_db_with_schema();
    auto id = insert_history_row(db, "POST", "https://user:pw@example.com/a?token=abc", std::nullopt, std::nullopt,
                                 std::nullopt, std::string(R"({"password":"hunter22","x":1})"));
    ASSERT_TRUE(id.ok());
    auto row = load_history_row(db, *id);
    ASSERT_TRUE(row.ok()) << row.error().to_string();
    EXPECT_EQ(row->method, "POST");
    EXPECT_EQ(row->url.find("user:pw"), std::string::npos);
    EXPECT_NE(row->url.find("__redacted__"), std::string::npos);
    EXPECT_EQ(row->url.find("abc"), std::string::npos);
    EXPECT_FALSE(row->status);
    EXPECT_FALSE(row->duration_ms);
    EXPECT_FALSE(row->request_data);
    ASSERT_TRUE(row->response_data);
    EXPECT_EQ(row->response_data->find("hunter22"), std::string::npos);
    EXPECT_FALSE(row->timestamp.empty());

    auto missing = load_history_row(db, *id + 7);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().to_string().find(persistence::kNoRowsMessage), std::string::npos);
}

TEST(HistoryWorker, KeepsReceivedValuesAndSurvivesTrimFailure) {
    persistence::testing::TempDir dir;
    const auto path = dir.path() / "h.db";
    {
        auto db = persistence::open_database(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(persistence::init_schema(*db).ok());
    }
    HistoryWriteInput in{path, "GET", "https://u:secretpw@h.test/", 201, 12, std::string("{}"), std::nullopt};
    auto entry = write_history_worker(in);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(entry->url, "https://u:secretpw@h.test/");
    EXPECT_EQ(entry->status, std::optional<std::uint16_t>(201));
    EXPECT_EQ(entry->request_data, std::optional<std::string>("{}"));
    {
        auto db = persistence::open_database(path);
        ASSERT_TRUE(db.ok());
        auto row = load_history_row(*db, entry->id);
        ASSERT_TRUE(row.ok());
        EXPECT_EQ(row->url.find("secretpw"), std::string::npos);
        // A trigger that refuses every delete makes the trim fail.
        ASSERT_TRUE(db->execute_batch("CREATE TRIGGER no_delete BEFORE DELETE ON request_history "
                                      "BEGIN SELECT RAISE(ABORT, 'no'); END;")
                        .ok());
        auto tx = persistence::Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        for (int i = 0; i < 500; ++i)
            ASSERT_TRUE(insert_history_row(*db, "GET", "http://x/", 200, 1, std::nullopt, std::nullopt).ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    auto after = write_history_worker(in);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_GT(after->id, entry->id);

    HistoryWriteInput bad{dir.path() / "missing-dir" / "x.db", "GET", "http://x/", {}, {}, {}, {}};
    EXPECT_FALSE(write_history_worker(bad).ok());
}

}  // namespace
}  // namespace corvane_client::services
