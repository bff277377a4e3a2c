// Environments, mock servers, AI provider configurations and cookies.
#include <gtest/gtest.h>

#include <regex>

#include "db_fixture.hpp"
#include "persistence/database_ai.hpp"
#include "persistence/database_cookies.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_mock.hpp"

namespace corvane_client::persistence {
namespace {

using testing::column_texts;
using testing::scalar;

// ---- environments ----------------------------------------------------------

TEST(Environments, ListsByIdAndRoundTripsUpdates) {
    auto db = testing::memory_db_with_schema();
    // With no rows the call still succeeds and holds an empty vector, so callers need no special
    // case for a new database.
    EXPECT_TRUE(list_environments(db)->empty());
    // Rows as the environment handler creates them: no default endpoint.
    ASSERT_TRUE(db.execute_batch("INSERT INTO environments (id, name, variables, secret_keys) VALUES "
                                 "(7, 'prod', '[[\"host\",\"p\"]]', '[\"token\"]'), "
                                 "(3, 'dev', 'not json', '[]')")
                    .ok());
    // Id 7 was inserted before id 3, so the order expected below comes from the id and not from
    // the order of insertion.
    auto list = list_environments(db);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 2u);
    // Variables that are not JSON read as an empty list and the row is still listed, so one
    // damaged column does not hide an environment. The endpoint column was left out of the insert
    // and reads as nullopt.
    EXPECT_EQ((*list)[0], (Environment{3, "dev", {}, std::nullopt, {}}));
    EXPECT_EQ((*list)[1], (Environment{7, "prod", {{"host", "p"}}, std::nullopt, {"token"}}));

    // Variables are an ordered list of pairs and not a map: the key a appears twice and both
    // values must come back. The empty endpoint must stay distinct from an absent one.
    Environment dev{3, "dev", {{"a", "1"}, {"a", "2"}, {"b", "\"quoted\"\n"}}, "", {"b"}};
    ASSERT_TRUE(update_environment(db, dev).ok());
    EXPECT_EQ(list_environments(db)->front(), dev);  // order, duplicates and an empty endpoint kept
    // Pins the stored form, an array of two-element arrays without spaces, with quotes and newline
    // escaped. Files already written hold this text, so a change of shape would make them
    // unreadable.
    EXPECT_EQ(column_texts(db, "SELECT variables FROM environments WHERE id = 3"),
              std::vector<std::string>{R"([["a","1"],["a","2"],["b","\"quoted\"\n"]])"});
    // An absent endpoint is written as SQL NULL, which column_texts shows as <null>; the empty
    // string saved before must not linger.
    dev.default_endpoint.reset();
    ASSERT_TRUE(update_environment(db, dev).ok());
    EXPECT_EQ(column_texts(db, "SELECT default_endpoint FROM environments WHERE id = 3"),
              std::vector<std::string>{"<null>"});
    // Updating an id that has no row counts as success, so a caller cannot learn from the result
    // whether the environment existed.
    ASSERT_TRUE(update_environment(db, Environment{99, "ghost", {}, std::nullopt, {}}).ok());
}

TEST(Environments, RenamingOntoAnotherNameFailsAndChangesNothing) {
    auto db = testing::memory_db_with_schema();
    ASSERT_TRUE(db.execute_batch("INSERT INTO environments (id, name, variables) VALUES (1, 'a', '[]'), (2, 'b', '[]')")
                    .ok());
    auto before = list_environments(db);
    // The update changes the name and the variables together. Name a belongs to id 1, so the
    // statement fails, and the comparison of whole lists below shows that the new variables were
    // not kept either.
    auto r = update_environment(db, Environment{2, "a", {{"x", "y"}}, std::nullopt, {}});
    ASSERT_FALSE(r.ok());
    // The text alone cannot tell this kind from Kind::Database, since both print the same
    // "Database error: " prefix; the kind has to be checked separately.
    EXPECT_EQ(r.error().kind(), AppError::Kind::DatabaseDriver);
    EXPECT_EQ(r.error().to_string(), "Database error: UNIQUE constraint failed: environments.name");
    EXPECT_EQ(*list_environments(db), *before);
}

// ---- mock servers -------------------------------------------------------------

TEST(MockServers, InsertEndpointsAndDeleteReadBackFromTheTable) {
    auto db = testing::memory_db_with_schema();
    // The insert answers with the list of servers as it stands afterwards, not with the new server
    // alone.
    auto servers = insert_mock_server(db, "Demo", 3001);
    ASSERT_TRUE(servers.ok()) << servers.error().to_string();
    ASSERT_EQ(servers->size(), 1u);
    // This is a reference into the vector held by servers, and demo.id is used until the delete
    // near the end, so servers must not be reassigned or changed before then.
    const auto& demo = servers->front();
    EXPECT_EQ(demo.name, "Demo");
    EXPECT_EQ(demo.port, 3001);
    // Host and enabled were not passed to the insert, so these two checks pin the values a new
    // server starts with.
    EXPECT_EQ(demo.host, "127.0.0.1");
    EXPECT_TRUE(demo.enabled);
    EXPECT_TRUE(demo.endpoints.empty());

    // Adding an endpoint returns the owning server with its endpoints loaded, which is why the
    // same variable can be reused for the second insert.
    auto server = insert_mock_endpoint(db, demo.id, {"GET", "/a", 200, {{"X-A", "1"}}, std::nullopt, 0});
    ASSERT_TRUE(server.ok());
    server = insert_mock_endpoint(db, demo.id, {"POST", "/b", 201, {}, "{\"ok\":true}", 250});
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(server->endpoints.size(), 2u);
    EXPECT_EQ(server->endpoints[0].path, "/a");
    // The id is taken from the result because the database assigns it. The final 0 has no
    // counterpart in the input, so it is a value the new row starts with.
    EXPECT_EQ(server->endpoints[1], (MockEndpoint{server->endpoints[1].id, demo.id, "POST", "/b", 201, {},
                                                  "{\"ok\":true}", 250, 0}));
    EXPECT_EQ(column_texts(db, "SELECT headers FROM mock_endpoints ORDER BY id LIMIT 1"),
              std::vector<std::string>{R"([["X-A","1"]])"});  // 13 characters

    // The endpoint id comes first and the server id second. Both are plain numbers, so swapping
    // them would compile. The changed endpoint keeps its place at index 0.
    auto updated = update_mock_endpoint(db, server->endpoints[0].id, demo.id,
                                        {"PUT", "/c", 204, {{"A", "b"}}, "", 5});
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(updated->endpoints[0].method, "PUT");
    // An empty body is not the same as no body: comparing with an engaged optional fails if the
    // text was stored or read as NULL.
    EXPECT_EQ(updated->endpoints[0].body, std::optional<std::string>(""));
    // Endpoint 999 does not exist, yet the call succeeds, because the server it names does and can
    // be returned.
    ASSERT_TRUE(update_mock_endpoint(db, 999, demo.id, {"GET", "/", 200, {}, std::nullopt, 0}).ok());

    // Unreadable headers list as none; stored integers are cut to 16 bits.
    ASSERT_TRUE(db.execute("UPDATE mock_endpoints SET headers = 'oops', status = 65536 + 418 WHERE path = '/b'").ok());
    // 65536 + 8080 is 73616, whose low 16 bits are 8080; in the same way the status 65954 above
    // reads as 418. No WHERE is needed while Demo is the only server.
    ASSERT_TRUE(db.execute("UPDATE mock_servers SET port = 65536 + 8080, enabled = 0").ok());
    auto again = get_mock_server(db, demo.id);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->port, 8080);
    EXPECT_FALSE(again->enabled);
    EXPECT_TRUE(again->endpoints[1].headers.empty());
    EXPECT_EQ(again->endpoints[1].status, 418);

    // A lookup by an unknown id is an error, unlike updates and deletes, which accept an id
    // without a row.
    auto missing = get_mock_server(db, 12345);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().to_string(), "Database error: Query returned no rows");
    EXPECT_EQ(insert_mock_endpoint(db, 12345, {"GET", "/", 200, {}, std::nullopt, 0}).error().kind(),
              AppError::Kind::DatabaseDriver);  // the foreign key refuses it

    auto other = insert_mock_server(db, "Other", 3002);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->size(), 2u);
    // Delete returns the servers that remain; an unknown id removes nothing, so both are still
    // there.
    EXPECT_EQ(delete_mock_server(db, 999)->size(), 2u);
    auto left = delete_mock_server(db, demo.id);
    ASSERT_TRUE(left.ok());
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().name, "Other");
    // Both endpoints belonged to Demo, so none may be left once that server is gone.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM mock_endpoints"), 0);
}

// ---- AI provider configurations ------------------------------------------------

TEST(AiProviders, KindTextsReadExactly) {
    // Matching is by exact case: OpenAI and OpenAi are both accepted, while openai falls through
    // to Custom, as the empty text does. Gemini has two spellings because the longer one is what
    // gets stored.
    const std::pair<const char*, AiProviderKind> cases[] = {
        {"OpenAI", AiProviderKind::OpenAI},     {"OpenAi", AiProviderKind::OpenAI},
        {"openai", AiProviderKind::Custom},     {"Anthropic", AiProviderKind::Anthropic},
        {"Gemini", AiProviderKind::Gemini},     {"Google Gemini", AiProviderKind::Gemini},
        {"OpenRouter", AiProviderKind::OpenRouter}, {"Ollama", AiProviderKind::Ollama},
        {"Custom", AiProviderKind::Custom},     {"", AiProviderKind::Custom},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(parse_ai_provider_kind(text), kind) << text;
    // The formatted name is also the text saved in the provider column, so parse_ai_provider_kind
    // has to accept it or a saved Gemini row would come back as Custom.
    EXPECT_EQ(fmt::format("{}", AiProviderKind::Gemini), "Google Gemini");
    EXPECT_EQ(ai_provider_kind_label(AiProviderKind::OpenAI), "OpenAI");
}

TEST(AiProviders, SaveListDefaultAndDelete) {
    auto db = testing::memory_db_with_schema();
    AiProviderConfig zeta{std::nullopt, AiProviderKind::Anthropic, "Zeta", "https://api.anthropic.com", "m1", 1024,
                          0.25f, false};
    AiProviderConfig alpha{std::nullopt, AiProviderKind::Ollama, "alpha", "http://127.0.0.1:11434", "llama", 4096,
                           0.7f, false};
    ASSERT_TRUE(save_ai_provider_config(db, zeta).ok());
    ASSERT_TRUE(save_ai_provider_config(db, alpha).ok());
    // Both configurations started without an id; saving writes the new id back into the argument,
    // and the later calls depend on it.
    ASSERT_TRUE(zeta.id && alpha.id);
    // Uppercase Z is byte 0x5A and lowercase a is 0x61, so Zeta comes before alpha.
    EXPECT_EQ(load_ai_provider_configs(db), (std::vector<AiProviderConfig>{zeta, alpha}));  // byte order of names

    ASSERT_TRUE(set_default_ai_provider_config(db, *alpha.id).ok());
    // The call changes the table and not this object, so the flag is set by hand before comparing.
    // The default now comes first, ahead of the name order.
    alpha.is_default = true;
    EXPECT_EQ(load_ai_provider_configs(db), (std::vector<AiProviderConfig>{alpha, zeta}));

    zeta.model = "m2";
    zeta.provider = AiProviderKind::Gemini;
    // The id is set by now, so this save updates the existing row. The four stamps counted below,
    // two for each of two rows, confirm that no third row was added.
    ASSERT_TRUE(save_ai_provider_config(db, zeta).ok());
    EXPECT_EQ(load_ai_provider_configs(db).back(), zeta);
    EXPECT_EQ(column_texts(db, "SELECT provider FROM ai_provider_configs WHERE name = 'Zeta'"),
              std::vector<std::string>{"Google Gemini"});
    // RFC 3339 in UTC, the offset written +00:00, the fraction as needed.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    // UNION ALL keeps equal stamps; a plain UNION would merge them and the count could fall below
    // four.
    auto stamps = column_texts(db, "SELECT created_at FROM ai_provider_configs UNION ALL "
                                   "SELECT updated_at FROM ai_provider_configs");
    ASSERT_EQ(stamps.size(), 4u);
    for (const auto& t : stamps) EXPECT_TRUE(std::regex_match(t, stamp)) << t;

    // An unknown id still succeeds and takes the mark from alpha, leaving no default at all.
    ASSERT_TRUE(set_default_ai_provider_config(db, 999).ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM ai_provider_configs WHERE is_default"), 0);

    // Integers where numbers are expected read as numbers; a wrong type empties the list.
    ASSERT_TRUE(db.execute("UPDATE ai_provider_configs SET temperature = 1, max_tokens = 4294967296 + 7").ok());
    auto list = list_ai_provider_configs(db);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->front().temperature, 1.0f);
    // The stored value is 2 to the power of 32 plus 7, and the low 32 bits, 7, are what is read.
    EXPECT_EQ(list->front().max_tokens, 7u);
    ASSERT_TRUE(db.execute("UPDATE ai_provider_configs SET temperature = 'warm' WHERE id = ?1", *zeta.id).ok());
    // One unreadable row costs the whole list, the good one included, and this loader reports it
    // as an empty vector without an error.
    EXPECT_TRUE(load_ai_provider_configs(db).empty());

    ASSERT_TRUE(delete_ai_provider_config(db, *zeta.id).ok());
    // With the bad row deleted the other one is listed again: the empty list above came from
    // reading, not from lost data.
    EXPECT_EQ(load_ai_provider_configs(db).size(), 1u);
}

// ---- cookies --------------------------------------------------------------------

cookie::Cookie make_cookie(std::string domain, std::string name, std::string value, std::string path = "/") {
    // Fields not set here keep the defaults of cookie::Cookie, so tests name just what they care
    // about.
    cookie::Cookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.value = std::move(value);
    c.path = std::move(path);
    return c;
}

TEST(Cookies, SaveAndLoadRoundTripTheJar) {
    auto db = testing::memory_db_with_schema();
    cookie::CookieJar empty;
    ASSERT_TRUE(save_cookies(db, empty).ok());

    cookie::CookieJar jar;
    auto a = make_cookie("a.example", "sid", "1");
    a.expires = "2030-01-01T00:00:00Z";
    a.secure = true;
    a.http_only = true;
    a.host_only = false;
    a.same_site = cookie::SameSite::Strict;
    // Same domain and name as the first cookie, different path: the path is part of a cookie's
    // identity, so the jar and the table keep both.
    auto b = make_cookie("a.example", "sid", "2", "/app");
    auto c = make_cookie("b.example", "sid", "3");
    c.same_site = cookie::SameSite::None;
    for (const auto& k : {a, b, c}) cookie::cookie_jar_insert(jar, k);
    ASSERT_TRUE(save_cookies(db, jar).ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM cookies"), 3);

    auto loaded = load_cookies(db);
    ASSERT_TRUE(loaded.ok());
    // Compares the whole map, so expiry, flags, same_site and the order within a domain must
    // survive the trip.
    EXPECT_EQ(loaded->domains, jar.domains);

    // A second save of the same cookie replaces its row.
    cookie::CookieJar changed;
    // This jar holds one cookie, yet three rows remain afterwards: saving replaces rows with the
    // same domain, name and path and does not remove those missing from the jar.
    cookie::cookie_jar_insert(changed, make_cookie("a.example", "sid", "new"));
    ASSERT_TRUE(save_cookies(db, changed).ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM cookies"), 3);
    EXPECT_EQ(column_texts(db, "SELECT value FROM cookies WHERE domain = 'a.example' AND path = '/'"),
              std::vector<std::string>{"new"});
}

TEST(Cookies, StoredTextsAndUnreadableRows) {
    auto db = testing::memory_db_with_schema();
    ASSERT_TRUE(db.execute_batch("INSERT INTO cookies (domain, name, value, same_site, created_at) VALUES "
                                 "('x.example', 'n1', 'v', 'NONE', '1'), ('x.example', 'n2', 'v', 'lax', '1'), "
                                 "('x.example', 'n3', 'v', '', '1'), ('x.example', 'n4', 'v', 'whatever', '1'), "
                                 "('x.example', 'n5', 'v', 'sTrIcT', '1');"
                                 "INSERT INTO cookies (domain, name, value, created_at, secure) VALUES "
                                 "('x.example', 'n6', x'00', '1', 7), ('y.example', 'bad', 'v', '1', 'yes')")
                    .ok());
    // Cookie n6 has a blob where text is expected, and bad has the text yes in an integer column.
    // Each is dropped alone, and y.example gets no entry because its single cookie was dropped.
    auto jar = load_cookies(db);
    ASSERT_TRUE(jar.ok());
    ASSERT_EQ(jar->domains.size(), 1u);  // the unreadable rows are skipped
    const auto& list = jar->domains.at("x.example");
    ASSERT_EQ(list.size(), 5u);
    using cookie::SameSite;
    // The stored text is matched without regard to case, and both the empty text and an unknown
    // word fall back to Lax.
    const SameSite expected[] = {SameSite::None, SameSite::Lax, SameSite::Lax, SameSite::Lax, SameSite::Strict};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(list[i].same_site, expected[i]) << list[i].name;
    EXPECT_TRUE(list[0].host_only);  // the column default

    ASSERT_TRUE(update_cookie_value(db, "x.example", "n1", "/", "changed").ok());
    EXPECT_EQ(load_cookies(db)->domains.at("x.example")[0].value, "changed");
    ASSERT_TRUE(delete_cookie(db, "x.example", "n2", "/").ok());
    // Deleting a cookie that is not there succeeds.
    ASSERT_TRUE(delete_cookie(db, "x.example", "nope", "/").ok());
    // Six rows less n2 leaves five. The count includes n6, which loading skips but which stays in
    // the table.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM cookies WHERE domain = 'x.example'"), 5);
    ASSERT_TRUE(delete_domain_cookies(db, "x.example").ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM cookies"), 1);
    ASSERT_TRUE(delete_all_cookies(db).ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM cookies"), 0);
}

TEST(Cookies, FailedSaveLeavesTheTableAsItWas) {
    auto db = testing::memory_db_with_schema();
    cookie::CookieJar jar;
    cookie::cookie_jar_insert(jar, make_cookie("a.example", "keep", "1"));
    ASSERT_TRUE(save_cookies(db, jar).ok());
    // A trigger makes the second cookie of the next save fail.
    ASSERT_TRUE(db.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON cookies WHEN new.name = 'bad' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    cookie::CookieJar next;
    cookie::cookie_jar_insert(next, make_cookie("a.example", "keep", "2"));
    cookie::cookie_jar_insert(next, make_cookie("b.example", "bad", "x"));
    // RAISE(ABORT) undoes just the failing statement and leaves an open transaction open, so the
    // save itself must roll back. The first cookie had already been changed to 2, and finding 1
    // below shows that this was undone.
    auto r = save_cookies(db, next);
    ASSERT_FALSE(r.ok());
    // Cookie functions wrap the driver's message with the step that failed and use Kind::Database,
    // where the environment and mock server calls above report DatabaseDriver.
    EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(r.error().to_string(), "Database error: Failed to save cookie: refused");
    EXPECT_EQ(column_texts(db, "SELECT value FROM cookies"), std::vector<std::string>{"1"});

    // This database has had no init_schema, so the cookies table is missing and each call fails
    // with the name of its own step.
    auto bare = open_memory_database();
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(load_cookies(*bare).error().to_string(),
              "Database error: Failed to prepare cookie query: no such table: cookies");
    EXPECT_EQ(delete_all_cookies(*bare).error().to_string(),
              "Database error: Failed to clear cookies: no such table: cookies");
    EXPECT_EQ(delete_cookie(*bare, "a", "b", "/").error().to_string(),
              "Database error: Failed to delete cookie: no such table: cookies");
    EXPECT_EQ(update_cookie_value(*bare, "a", "b", "/", "v").error().to_string(),
              "Database error: Failed to update cookie: no such table: cookies");
    EXPECT_EQ(delete_domain_cookies(*bare, "a").error().to_string(),
              "Database error: Failed to clear domain cookies: no such table: cookies");
}

}  // namespace
}  // namespace corvane_client::persistence
