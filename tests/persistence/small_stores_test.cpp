// Settings, sessions and the history list.
#include <gtest/gtest.h>

#include <regex>

#include "db_fixture.hpp"
#include "persistence/database_history.hpp"
#include "persistence/database_sessions.hpp"
#include "persistence/database_settings.hpp"

namespace corvane_client::persistence {
namespace {

// The getter returns an optional, so the test keeps three outcomes apart: no row, a row with text,
// and a row whose text is empty.
TEST(Settings, MissingThenWrittenThenReplaced) {
    auto db = testing::memory_db_with_schema();
    EXPECT_EQ(get_setting(db, "theme"), std::nullopt);
    ASSERT_TRUE(set_setting(db, "theme", "light").ok());
    EXPECT_EQ(get_setting(db, "theme"), std::optional<std::string>("light"));
    // An empty string is a stored value like any other: it reads back as "" and does not turn the
    // key back into a missing one.
    ASSERT_TRUE(set_setting(db, "theme", "").ok());
    EXPECT_EQ(get_setting(db, "theme"), std::optional<std::string>(""));
    // Both writes used the same key, so the second replaced "light" in place and the table still
    // has one row.
    EXPECT_EQ(testing::scalar(db, "SELECT count(*) FROM app_settings"), 1);

    // A value that is not text reads as not set.
    ASSERT_TRUE(db.execute("INSERT INTO app_settings (key, value) VALUES ('n', x'35')").ok());
    // x'35' is a blob holding the byte of the character 5. SQLite stores it as a blob whatever the
    // column's declared type, so the getter finds no text to return.
    EXPECT_EQ(get_setting(db, "n"), std::nullopt);
}

// Writing and reading fail differently without the table: set_setting hands back the driver's
// error, while get_setting has no error channel and answers as if the key were unset.
TEST(Settings, WriteFailureIsTheDriverError) {
    auto db = open_memory_database();  // no schema: the table is missing
    ASSERT_TRUE(db.ok());
    auto r = set_setting(*db, "theme", "dark");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::DatabaseDriver);
    EXPECT_EQ(r.error().to_string(), "Database error: no such table: app_settings");
    EXPECT_EQ(get_setting(*db, "theme"), std::nullopt);
}

// Only the id, the name and the last-updated time vary between sessions; the time is text, and its
// order decides the place in the list.
Session make_session(std::string id, std::string name, std::string updated) {
    return Session{std::move(id), std::move(name), "[]", R"([{"key":"X","value":"1","secret":false}])",
                   std::nullopt, "2024-01-01 00:00:00", std::move(updated)};
}

TEST(Sessions, RoundTripNewestFirstAndDelete) {
    auto db = testing::memory_db_with_schema();
    auto older = make_session("1-a", "a", "2024-01-01 10:00:00");
    auto newer = make_session("2-b", "b", "2024-02-01 10:00:00");
    newer.auth_json = R"({"BearerToken":{"token":""}})";
    ASSERT_TRUE(upsert_session(db, older).ok());
    ASSERT_TRUE(upsert_session(db, newer).ok());
    auto list = list_sessions(db);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, (std::vector<Session>{newer, older}));

    // Saving under an existing id updates that row, so the count stays at 2. The updated time was
    // not changed, which keeps the session last in the list.
    older.name = "renamed by save";
    ASSERT_TRUE(upsert_session(db, older).ok());
    EXPECT_EQ(list_sessions(db)->size(), 2u);
    EXPECT_EQ(list_sessions(db)->back().name, "renamed by save");

    ASSERT_TRUE(delete_session(db, "2-b").ok());
    // Deleting an id that has no row counts as success; callers can't tell from the result whether
    // anything was removed.
    ASSERT_TRUE(delete_session(db, "no-such").ok());
    EXPECT_EQ(*list_sessions(db), std::vector<Session>{older});

    // An unreadable row is skipped, the rest still lists.
    ASSERT_TRUE(db.execute("INSERT INTO sessions VALUES ('bad', 7, '[]', '[]', NULL, 'x', x'00')").ok());
    // The inserted row ends in a blob where the other sessions have a text time. One such row
    // costs only itself here, whereas in the history list a row that can't be mapped fails the
    // whole call.
    EXPECT_EQ(*list_sessions(db), std::vector<Session>{older});
}

// Times are compared as text, so a rename has to write the same "YYYY-MM-DD HH:MM:SS" shape as the
// other rows or the list order breaks. The row dated 2999 is a neighbour that the current time
// must sort behind.
TEST(Sessions, RenameWritesTheTablesTimestampForm) {
    auto db = testing::memory_db_with_schema();
    ASSERT_TRUE(upsert_session(db, make_session("s", "old", "2000-01-01 00:00:00")).ok());
    ASSERT_TRUE(upsert_session(db, make_session("t", "other", "2999-01-01 00:00:00")).ok());
    ASSERT_TRUE(rename_session(db, "s", "new").ok());
    // An unknown id is no error and creates no row, as the size of 2 below confirms.
    ASSERT_TRUE(rename_session(db, "missing", "x").ok());
    auto list = list_sessions(db);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 2u);
    // Still ordered as a date-time among date-times: after 2999, not before.
    EXPECT_EQ((*list)[0].id, "t");
    EXPECT_EQ((*list)[1].name, "new");
    EXPECT_TRUE(std::regex_match((*list)[1].updated_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << (*list)[1].updated_at;
    // With fixed-width fields, text order is time order. The session was saved with a time in
    // 2000, so this holds only if the rename also refreshed it.
    EXPECT_GT((*list)[1].updated_at, "2020-01-01 00:00:00");
}

// Without a schema every call fails on the missing table. Session errors have the kind Database
// and a prefix naming the action, unlike set_setting, which passes on the bare DatabaseDriver
// error.
TEST(Sessions, FailuresNameTheAction) {
    auto db = open_memory_database();
    ASSERT_TRUE(db.ok());
    auto cases = std::vector<std::pair<AppResult<void>, std::string>>{};
    cases.emplace_back(upsert_session(*db, make_session("a", "a", "t")), "Failed to save session: ");
    cases.emplace_back(delete_session(*db, "a"), "Failed to delete session: ");
    cases.emplace_back(rename_session(*db, "a", "b"), "Failed to rename session: ");
    for (auto& [result, prefix] : cases) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), AppError::Kind::Database);
        EXPECT_EQ(result.error().to_string(), "Database error: " + prefix + "no such table: sessions");
    }
    // Listing fails while its statement is being prepared, before any row is read, so the skipping
    // of unreadable rows does not apply.
    auto list = list_sessions(*db);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().to_string(), "Database error: Failed to prepare sessions query: no such table: sessions");
}

// Inserts straight into the table, so a test controls the exact stored text. On a fresh database
// the ids run 1, 2, 3 in call order, and the expected lists rely on that. The timestamp is the
// same for each row, so it can't tell them apart.
void add_history(const Database& db, std::string method, std::string url, std::optional<std::string> request,
                 std::optional<std::string> response = std::nullopt, std::optional<std::int64_t> status = 200,
                 std::optional<std::int64_t> duration = std::nullopt) {
    ASSERT_TRUE(db.execute("INSERT INTO request_history (method, url, status, duration_ms, timestamp, request_data, "
                           "response_data) VALUES (?1, ?2, ?3, ?4, '2024-05-01T10:00:00Z', ?5, ?6)",
                           method, url, status, duration, request, response)
                    .ok());
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed list gives an
// empty vector, but the EXPECT has already failed the test, so a case that expects no ids can't
// pass by accident.
std::vector<std::int32_t> ids(const AppResult<std::vector<HistorySummary>>& list) {
    EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.error().to_string());
    std::vector<std::int32_t> out;
    if (list.ok())
        for (const auto& s : *list) out.push_back(s.id);
    return out;
}

TEST(History, SummariesCarryFlagsFromTheStoredRequest) {
    auto db = testing::memory_db_with_schema();
    add_history(db, "GET", "https://a.example/1", R"({"method":"GET","body":null,"auth":null})", std::nullopt, 200);
    add_history(db, "POST", "https://a.example/2", R"({"method":"POST","body":"x","auth":"None"})", std::nullopt,
                std::nullopt, 12);
    add_history(db, "GET", "https://a.example/3", R"({"auth":{"BearerToken":{"token":""}},"body":""})");
    add_history(db, "GET", "https://a.example/4", std::string("not json \"body\": \"auth_type\":"));
    // 65536 + 404 is 65940, which does not fit 16 bits; its low 16 bits are 404.
    add_history(db, "GET", "https://a.example/5", std::nullopt, std::nullopt, 65536 + 404);

    auto list = list_history_summaries(db, "", "", 200);
    ASSERT_TRUE(list.ok()) << list.error().to_string();
    ASSERT_EQ(list->size(), 5u);
    struct Flags {
        bool body, auth;
    };
    // In insertion order. A JSON null body or auth and the auth "None" count as absent, but an
    // empty body string and a bearer token with empty text count as present. Row 4 holds the key
    // names in text that isn't JSON and still gets no flags.
    const Flags expected[] = {{false, false}, {true, false}, {true, true}, {false, false}, {false, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        // Turns the newest-first list back into insertion order: i = 0 reads index 4, which is id
        // 1.
        const auto& s = (*list)[4 - i];  // newest first
        SCOPED_TRACE(s.url);
        EXPECT_EQ(s.id, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(s.has_body, expected[i].body);
        EXPECT_EQ(s.has_auth, expected[i].auth);
    }
    EXPECT_EQ((*list)[0].status, std::optional<std::uint16_t>(404));  // cut to 16 bits
    EXPECT_EQ((*list)[3].status, std::nullopt);
    EXPECT_EQ((*list)[3].duration_ms, std::optional<std::int64_t>(12));
    EXPECT_EQ((*list)[4].status, std::optional<std::uint16_t>(200));
    EXPECT_EQ((*list)[4].duration_ms, std::nullopt);
    EXPECT_EQ((*list)[4].timestamp, "2024-05-01T10:00:00Z");

    EXPECT_EQ(ids(list_history_summaries(db, "", "", 2)), (std::vector<std::int32_t>{5, 4}));
    // The method filter matches inside the word: "os" is found in POST and in none of the GET
    // rows.
    EXPECT_EQ(ids(list_history_summaries(db, "", "os", 10)), (std::vector<std::int32_t>{2}));
}

// The search text becomes one quoted phrase whose last word may be incomplete, so words must be
// adjacent and in order, and operators lose their meaning.
TEST(History, FullTextSearchIsOnePrefixPhrase) {
    auto db = testing::memory_db_with_schema();
    add_history(db, "GET", "https://api.example/users/list", R"({"body":null})");
    add_history(db, "POST", "https://api.example/orders", R"({"body":"{\"customer\":\"Ada Lovelace\"}"})");
    add_history(db, "DELETE", "https://other.example/", R"({})", R"({"body":"removed user account"})");
    add_history(db, "PATCH", "https://q.example/", R"({"body":"say a\"b now"})");

    const std::pair<std::string, std::vector<std::int32_t>> cases[] = {
        {"users", {1}},                // URL word
        {"api.example", {2, 1}},        // phrase of two URL tokens
        {"ada love", {2}},             // request body, last word as prefix
        {"love ada", {}},              // words must follow each other in order
        {"delete", {3}},               // method
        {"account", {3}},              // response body
        {"  user  ", {3, 1}},          // trimmed; prefix of "users" and "user"
        {"a\"b", {4}},                 // a quote stays inside the one phrase
        {"   ", {}},                   // whitespace only: nothing
        {"OR", {2}},                   // query syntax is plain text: the prefix of "orders"
    };
    for (const auto& [search, expected] : cases) {
        SCOPED_TRACE(search);
        EXPECT_EQ(ids(list_history_summaries(db, search, "", 500)), expected);
    }
    // All four URLs contain "example"; the lower-case filter then leaves only the POST row.
    EXPECT_EQ(ids(list_history_summaries(db, "example", "post", 500)), (std::vector<std::int32_t>{2}));
    // The limit applies after the newest-first ordering, so 2 of the four matches means ids 4 and
    // 3.
    EXPECT_EQ(ids(list_history_summaries(db, "example", "", 2)), (std::vector<std::int32_t>{4, 3}));

    // A quote inside an FTS5 string is written twice, and the star stands outside the closing
    // quote to make the last word a prefix.
    EXPECT_EQ(history_match_query("a\"b"), "\"a\"\"b\"*");
    EXPECT_EQ(history_match_query(" two words "), "\"two words\"*");
    // Whitespace gives an empty match query, and such a search lists nothing. An empty search
    // string is different: it lists the history unfiltered.
    EXPECT_EQ(history_match_query(" \t"), "");

    auto entries = list_history_entries(db, "account", "", 10);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].response_data, std::optional<std::string>(R"({"body":"removed user account"})"));
    EXPECT_EQ((*entries)[0].method, "DELETE");
}

TEST(History, SearchWithMethodFilterKeepsSubstringSemantics) {
    auto db = testing::memory_db_with_schema();
    add_history(db, "POST", "https://shop.example/orders", R"({})");      // 1
    add_history(db, "XPOST", "https://shop.example/orders", R"({})");     // 2
    add_history(db, "GET", "https://shop.example/orders", R"({})");       // 3
    add_history(db, "M-SEARCH", "https://shop.example/orders", R"({})");  // 4
    add_history(db, "***", "https://shop.example/orders", R"({})");       // 5
    // Matches "post" but not the search "shop", so its absence from the results shows that both
    // conditions must hold.
    add_history(db, "POST", "https://other.example/", R"({})");           // 6

    const std::pair<std::string, std::vector<std::int32_t>> cases[] = {
        {"post", {2, 1}},  // inside a word of the method as well as the whole of it
        {"PoSt", {2, 1}},  // ASCII case ignored
        {"m-s", {4}},      // across the method's punctuation
        {"*", {5}},        // a method the full-text index has no word of
        {"p_st", {2, 1}},  // LIKE's wildcard, as the filter always read it
        {"et", {3}},
        {"purge", {}},     // no stored method has it
    };
    for (const auto& [method, expected] : cases) {
        SCOPED_TRACE(method);
        EXPECT_EQ(ids(list_history_summaries(db, "shop", method, 500)), expected);
    }
}

// 5000000000 is above 2147483647, the largest 32-bit id a summary can carry. The list reports an
// error for it and returns no rows, not even the good one.
TEST(History, MappingFailureFailsTheWholeList) {
    auto db = testing::memory_db_with_schema();
    add_history(db, "GET", "https://a.example/", "{}");
    ASSERT_TRUE(db.execute("INSERT INTO request_history (id, method, url, timestamp) VALUES (5000000000, 'GET', 'u', 't')")
                    .ok());
    auto list = list_history_summaries(db, "", "", 10);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().kind(), AppError::Kind::DatabaseDriver);

    // The blob query shares the rule: it fails while the oversized id is there and works again
    // once that row is deleted.
    auto blobs = query_list(db, kHistoryBlobQuery, map_history_blob_row);
    ASSERT_FALSE(blobs.ok());
    ASSERT_TRUE(db.execute("DELETE FROM request_history WHERE id = 5000000000").ok());
    blobs = query_list(db, kHistoryBlobQuery, map_history_blob_row);
    ASSERT_TRUE(blobs.ok());
    EXPECT_EQ(*blobs, (std::vector<HistoryBlobRow>{{1, "{}", std::nullopt}}));
}

}  // namespace
}  // namespace corvane_client::persistence
