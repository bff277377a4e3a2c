// The collection store: collections, folders, saved requests, run order
// and the JSON forms of the own collection file.
#include <gtest/gtest.h>

#include <regex>

#include "db_fixture.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/database_collections.hpp"

namespace corvane_client::persistence {
namespace {

using testing::column_texts;
using testing::scalar;

// Fills in only what the tests need; headers, body and auth keep their defaults. The placeholder
// in the URL is stored as plain text.
NewCollectionRequest new_request(std::int32_t collection, std::optional<std::int32_t> folder, std::string name) {
    NewCollectionRequest n;
    n.collection_id = collection;
    n.folder_id = folder;
    n.name = std::move(name);
    n.method = "GET";
    n.url = "https://{{host}}/x";
    return n;
}

// A failed list is reported without ending the test and comes back empty, so a comparison with
// expected names fails too.
std::vector<std::string> names(const AppResult<std::vector<CollectionRequest>>& list) {
    EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.error().to_string());
    std::vector<std::string> out;
    if (list.ok())
        for (const auto& q : *list) out.push_back(q.name);
    return out;
}

TEST(Collections, CreateListGetAndUpdate) {
    auto db = testing::memory_db_with_schema();
    EXPECT_EQ(*next_collection_id(db), 1);
    auto b = insert_collection(db, "b", std::nullopt);
    ASSERT_TRUE(b.ok());
    auto a = insert_collection(db, "a", std::string("desc"));
    ASSERT_TRUE(a.ok());
    // The collection a was inserted last and has the highest id, so the next one lies directly
    // above it.
    EXPECT_EQ(*next_collection_id(db), a->id + 1);

    // Each new collection gets a revision of its own, 32 lower-case hex digits, and two
    // collections must not share one.
    EXPECT_TRUE(std::regex_match(*b->keyring_revision, std::regex("[0-9a-f]{32}")));
    EXPECT_NE(*a->keyring_revision, *b->keyring_revision);
    EXPECT_EQ(b->sort_order, 0);  // what the row holds
    // A new row holds empty JSON lists rather than NULL, followed here by the sort order 0.
    EXPECT_EQ(column_texts(db, "SELECT variables || secret_keys || sort_order FROM collections WHERE name = 'b'"),
              std::vector<std::string>{"[][]0"});

    auto list = list_collections(db);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, (std::vector<Collection>{*a, *b}));  // equal sort orders: by name
    EXPECT_EQ(*get_collection(db, b->id), std::optional<Collection>(*b));
    // An id without a row is a successful read with an empty optional, not an error.
    EXPECT_EQ(*get_collection(db, 999), std::nullopt);

    Collection changed = *a;
    changed.name = "renamed";
    changed.description.reset();
    changed.variables = {{"host", "example.com"}, {"token", ""}};
    changed.secret_keys = {"token"};
    changed.sort_order = 42;              // not written
    changed.keyring_revision = "other";   // not written
    ASSERT_TRUE(update_collection(db, changed).ok());
    auto back = *get_collection(db, a->id);
    // The expected value gets back the two fields the update leaves alone; everything else must
    // match what was written.
    changed.sort_order = 0;
    changed.keyring_revision = a->keyring_revision;
    EXPECT_EQ(back, std::optional<Collection>(changed));
    Collection ghost = changed;
    ghost.id = 999;
    // Updating an unknown id succeeds but does not create a row, as the unchanged count below
    // shows.
    ASSERT_TRUE(update_collection(db, ghost).ok());
    EXPECT_EQ(list_collections(db)->size(), 2u);

    // Unreadable lists read as empty; the rest of the row reads normally.
    ASSERT_TRUE(db.execute("UPDATE collections SET variables = '[[\"a\",\"b\"]] x', secret_keys = '[1]', "
                           "keyring_revision = NULL WHERE id = ?1", a->id).ok());
    back = *get_collection(db, a->id);
    ASSERT_TRUE(back.has_value());
    // One list is followed by stray text, the other holds a number where a string belongs. Each is
    // dropped as a whole, even though the first begins with a readable pair.
    EXPECT_TRUE(back->variables.empty());
    EXPECT_TRUE(back->secret_keys.empty());
    EXPECT_EQ(back->keyring_revision, std::nullopt);
    EXPECT_EQ(back->name, "renamed");
}

TEST(Collections, FoldersTakeTheNextPlaceAmongTheirSiblings) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto top1 = insert_collection_folder(db, c.id, "zeta", std::nullopt);
    ASSERT_TRUE(top1.ok());
    // Folder places start at 1, while a new collection gets 0.
    EXPECT_EQ(top1->sort_order, 1);
    auto top2 = *insert_collection_folder(db, c.id, "alpha", std::nullopt);
    EXPECT_EQ(top2.sort_order, 2);
    auto child = *insert_collection_folder(db, c.id, "child", top1->id);
    EXPECT_EQ(child.sort_order, 1);  // other parents do not count
    EXPECT_EQ(child.parent_folder_id, std::optional<std::int32_t>(top1->id));

    ASSERT_TRUE(db.execute("UPDATE collection_folders SET sort_order = 1").ok());
    // The list is flat: the nested child stands among the top folders, ordered by sort order and
    // name and not by parent.
    auto folders = list_collection_folders(db, c.id);
    ASSERT_TRUE(folders.ok());
    ASSERT_EQ(folders->size(), 3u);
    EXPECT_EQ((*folders)[0].name, "alpha");  // same sort order: by name
    EXPECT_EQ((*folders)[1].name, "child");
    EXPECT_EQ((*folders)[2], (CollectionFolder{top1->id, c.id, "zeta", std::nullopt, 1}));

    // The collection id is checked by the foreign key alone, so the caller sees SQLite's own
    // message behind the error prefix.
    auto orphan = insert_collection_folder(db, 999, "x", std::nullopt);
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.error().to_string(), "Database error: FOREIGN KEY constraint failed");
}

TEST(SavedRequests, InsertKeepsEveryFieldAndGrowsSortOrderAcrossTheCollection) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto empty_folder = *insert_collection_folder(db, c.id, "f", std::nullopt);

    auto n = new_request(c.id, std::nullopt, "full");
    n.method = "PROPFIND";
    n.params = {{"token", "literal-secret"}, {"q", "1"}};  // params are never filtered
    n.body = "{\"a\":1}";
    n.body_type = models::BodyType::Json;
    n.auth_type = AuthType::ApiKey;
    n.auth_data = R"({"ApiKey":{"key":"X-Key","value":"","location":"Header"}})";
    n.config_json = "{}";
    n.scripts = R"({"pre_request":[]})";
    auto first = insert_collection_request(db, n);
    ASSERT_TRUE(first.ok()) << first.error().to_string();
    EXPECT_EQ(first->sort_order, 1);
    // The record returned by the insert must equal a fresh read, so callers can use it without
    // loading the row again.
    EXPECT_EQ(*get_collection_request(db, first->id), std::optional<CollectionRequest>(*first));
    EXPECT_EQ(first->params, n.params);
    // The columns hold lower-case names such as api_key, unlike the JSON form of the same record,
    // which writes ApiKey.
    EXPECT_EQ(column_texts(db, "SELECT body_type || ' ' || auth_type FROM collection_requests"),
              std::vector<std::string>{"json api_key"});

    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 5").ok());
    auto in_folder = insert_collection_request(db, new_request(c.id, empty_folder.id, "in folder"));
    ASSERT_TRUE(in_folder.ok());
    // With the highest order at 5 the new request gets 6, though it is the first in its folder.
    // Requests count across the collection, folders only among their siblings.
    EXPECT_EQ(in_folder->sort_order, 6);
    EXPECT_EQ(*get_collection_request(db, 999), std::nullopt);

    // Passing no folder selects the requests that lie in none; it does not mean every folder.
    EXPECT_EQ(names(list_folder_requests(db, c.id, std::nullopt)), std::vector<std::string>{"full"});
    EXPECT_EQ(names(list_folder_requests(db, c.id, empty_folder.id)), std::vector<std::string>{"in folder"});

    // Stored names read leniently: aliases, unknown kinds and broken lists.
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET body_type = 'whatever', auth_type = 'TOKEN', "
                           "headers = 'nope', params = '[[\"a\"]]' WHERE id = ?1", first->id).ok());
    auto odd = *get_collection_request(db, first->id);
    // An unknown body type reads as text. TOKEN is taken as another name for bearer, whatever its
    // case, and a pair with only one element empties the whole params list.
    EXPECT_EQ(odd->body_type, models::BodyType::Text);
    EXPECT_EQ(odd->auth_type, AuthType::Bearer);
    EXPECT_TRUE(odd->headers.empty());
    EXPECT_TRUE(odd->params.empty());

    auto orphan = insert_collection_request(db, new_request(999, std::nullopt, "x"));
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.error().kind(), AppError::Kind::DatabaseDriver);
}

TEST(SavedRequests, CredentialHeadersWithLiteralValuesAreNeverStored) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto n = new_request(c.id, std::nullopt, "r");
    n.headers = {{"Accept", "application/json"},
                 {"AUTHORIZATION", "Bearer abc.def"},
                 {"Authorization", "Bearer {{token}}"},
                 {"X-Api-Key", "__redacted__"},
                 {"Cookie", ""},
                 {"X-Api-Key", "__corvane_secret_field_0123456789abcdef0123456789abcdef"},
                 {"x-auth-token", "plain"},
                 {"Accept", "secret-looking but harmless"}};
    // Header names are matched without regard to case. A credential header stays only if its value
    // is a placeholder, the redaction mark or a secret field marker; literal values and the empty
    // Cookie go. Accept is no credential header, so its value does not matter.
    const NamedValues kept = {{"Accept", "application/json"},
                              {"Authorization", "Bearer {{token}}"},
                              {"X-Api-Key", "__redacted__"},
                              {"X-Api-Key", "__corvane_secret_field_0123456789abcdef0123456789abcdef"},
                              {"Accept", "secret-looking but harmless"}};
    auto saved = insert_collection_request(db, n);
    ASSERT_TRUE(saved.ok());
    // The filter has already been applied to the returned record, so it agrees with the stored
    // row.
    EXPECT_EQ(saved->headers, kept);
    EXPECT_EQ(get_collection_request(db, saved->id)->value().headers, kept);
    // Reading the column directly shows that the literals are missing from the database itself and
    // were not just hidden by the reader.
    auto stored = column_texts(db, "SELECT headers FROM collection_requests");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].find("abc.def"), std::string::npos);
    EXPECT_EQ(stored[0].find("plain"), std::string::npos);
}

TEST(SavedRequests, NeighboursAndSwap) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto f = *insert_collection_folder(db, c.id, "f", std::nullopt);
    auto r1 = *insert_collection_request(db, new_request(c.id, std::nullopt, "r1"));  // 1
    auto other = *insert_collection_request(db, new_request(c.id, f.id, "other"));    // 2, other folder
    auto r3 = *insert_collection_request(db, new_request(c.id, std::nullopt, "r3"));  // 3
    auto r4 = *insert_collection_request(db, new_request(c.id, std::nullopt, "r4"));  // 4

    // The request with order 2 is passed over because it lies in another folder, so the neighbours
    // of 3 are 1 and 4.
    EXPECT_EQ(find_request_neighbours(db, c.id, std::nullopt, r3.sort_order), (RequestNeighbours{r1.id, r4.id}));
    EXPECT_EQ(find_request_neighbours(db, c.id, f.id, other.sort_order), (RequestNeighbours{}));  // alone
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 3 WHERE id = ?1", r4.id).ok());
    // Now r4 has order 3 as well. Neighbours must be strictly lower or higher, so a request with
    // an equal order counts as neither.
    EXPECT_EQ(find_request_neighbours(db, c.id, std::nullopt, 3), (RequestNeighbours{r1.id, std::nullopt}));

    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 4 WHERE id = ?1", r4.id).ok());
    // r3 goes from 3 to 4 and r4 from 4 to 3, which turns r1, r3, r4 into r1, r4, r3.
    ASSERT_TRUE(swap_request_sort_order(db, r3.id, r4.id).ok());
    EXPECT_EQ(names(list_folder_requests(db, c.id, std::nullopt)), (std::vector<std::string>{"r1", "r4", "r3"}));

    // A missing row changes nothing.
    ASSERT_TRUE(swap_request_sort_order(db, r1.id, 999).ok());
    ASSERT_TRUE(swap_request_sort_order(db, 999, r1.id).ok());
    EXPECT_EQ(get_collection_request(db, r1.id)->value().sort_order, 1);

    // A failing second update leaves both rows as they were.
    ASSERT_TRUE(db.execute_batch("CREATE TRIGGER refuse BEFORE UPDATE ON collection_requests WHEN new.id = " +
                                 std::to_string(r1.id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    auto failed = swap_request_sort_order(db, r3.id, r1.id);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_string(), "Database error: refused");
    // r3 has held 4 since the successful swap above, so 4 is the value the rollback has to
    // restore.
    EXPECT_EQ(get_collection_request(db, r3.id)->value().sort_order, 4);
    EXPECT_EQ(get_collection_request(db, r1.id)->value().sort_order, 1);
}

TEST(SavedRequests, RunOrderWalksTheTreeDepthFirst) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto other_collection = *insert_collection(db, "other", std::nullopt);
    EXPECT_TRUE(list_requests_in_tree_order(db, c.id)->empty());

    auto folder_a = *insert_collection_folder(db, c.id, "A", std::nullopt);        // sort 1
    auto folder_b = *insert_collection_folder(db, c.id, "B", std::nullopt);        // sort 2
    auto folder_a1 = *insert_collection_folder(db, c.id, "A1", folder_a.id);
    auto foreign = *insert_collection_folder(db, other_collection.id, "X", std::nullopt);
    auto loop1 = *insert_collection_folder(db, c.id, "L1", std::nullopt);
    auto loop2 = *insert_collection_folder(db, c.id, "L2", loop1.id);
    // L1 was created before L2 existed, so only a later update can close the loop. After it
    // neither folder can be reached from the top.
    ASSERT_TRUE(db.execute("UPDATE collection_folders SET parent_folder_id = ?1 WHERE id = ?2", loop2.id, loop1.id).ok());

    // Inserted out of run order on purpose.
    (void)*insert_collection_request(db, new_request(c.id, folder_b.id, "R3"));
    (void)*insert_collection_request(db, new_request(c.id, folder_a1.id, "R2"));
    (void)*insert_collection_request(db, new_request(c.id, folder_a.id, "R1"));
    (void)*insert_collection_request(db, new_request(c.id, std::nullopt, "R0"));
    (void)*insert_collection_request(db, new_request(c.id, foreign.id, "in foreign folder"));
    (void)*insert_collection_request(db, new_request(c.id, loop2.id, "in loop"));
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 0 WHERE name = 'R0'").ok());

    // In each folder its own requests come before its subfolders: R1 has order 3 and folder A1
    // order 1, yet R1 runs before the R2 inside A1. Folder A is finished before B begins. Requests
    // in the loop or in another collection's folder are left out.
    EXPECT_EQ(names(list_requests_in_tree_order(db, c.id)), (std::vector<std::string>{"R0", "R1", "R2", "R3"}));
    EXPECT_EQ(list_collection_requests(db, c.id)->size(), 6u);  // the unreachable ones are still listed

    // Equal sort orders: requests by id.
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 7").ok());
    // With all orders equal the ids decide, which gives the order of insertion.
    EXPECT_EQ(names(list_collection_requests(db, c.id)),
              (std::vector<std::string>{"R3", "R2", "R1", "R0", "in foreign folder", "in loop"}));
}

TEST(SavedRequests, RunOrderCanBeReadAsIdsAndThenInBatches) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto top = *insert_collection_folder(db, c.id, "top", std::nullopt);
    auto inner = *insert_collection_folder_at(db, c.id, "inner", top.id, 5);
    EXPECT_EQ(inner.sort_order, 5);
    // More than one batch of rows, in three places of the tree, inserted
    // out of run order and with given sort orders.
    for (int i = 0; i < 620; ++i) {
        // The remainder picks the place: 0 for the top level, 1 for the folder top, 2 for inner.
        // Rows next to each other in the table thus end up in different parts of the tree.
        const std::optional<std::int32_t> folder = i % 3 == 0 ? std::nullopt : i % 3 == 1 ? std::optional(top.id)
                                                                                           : std::optional(inner.id);
        // Orders fall from 1000 to 381 while ids rise, so a result sorted by id would not pass for
        // the run order.
        auto made = insert_collection_request_at(db, new_request(c.id, folder, "R" + std::to_string(i)), 1000 - i);
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made->sort_order, 1000 - i);
    }
    auto ids = list_request_ids_in_tree_order(db, c.id);
    ASSERT_TRUE(ids.ok());
    const auto whole = list_requests_in_tree_order(db, c.id);
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(ids->size(), whole->size());
    // Reading by id must return the rows in the order of the ids, also across the border between
    // two batches.
    EXPECT_EQ(names(get_collection_requests(db, *ids)), names(whole));
    // Ids without a row are left out; the order is the order asked for.
    std::vector<std::int32_t> asked{(*ids)[2], 99999, (*ids)[0]};
    EXPECT_EQ(names(get_collection_requests(db, asked)), (std::vector<std::string>{(*whole)[2].name, (*whole)[0].name}));
    EXPECT_TRUE(get_collection_requests(db, {}).value().empty());

    // One reader for a whole run: reads of every size up to a full batch,
    // in turns, each as a read of its own would give (a short read after a
    // full one keeps nothing of the ids bound before).
    auto reader = CollectionRequestReader::prepare(db);
    ASSERT_TRUE(reader.ok());
    std::vector<std::string> read_names;
    std::size_t first = 0;
    // The sizes must add up to no more than the 620 ids, since subspan does not check its range.
    // The small reads take 31, so the two full batches may use 589 together.
    for (const std::size_t size : {CollectionRequestReader::kBatch, std::size_t{1}, std::size_t{7},
                                   CollectionRequestReader::kBatch, std::size_t{0}, std::size_t{23}}) {
        auto batch = reader->read(std::span<const std::int32_t>(*ids).subspan(first, size));
        ASSERT_TRUE(batch.ok());
        // Every id has a row here, so the batch must be as long as the request; the read of size 0
        // gives an empty list and no error.
        ASSERT_EQ(batch->size(), size);
        for (const auto& q : *batch) read_names.push_back(q.name);
        first += size;
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < first; ++i) expected.push_back((*whole)[i].name);
    EXPECT_EQ(read_names, expected);
    // The reader follows the same rules as the free function: an id without a row is skipped and
    // the order asked for is kept.
    EXPECT_EQ(names(reader->read(asked)), (std::vector<std::string>{(*whole)[2].name, (*whole)[0].name}));
    // More ids than one read takes are refused, not cut short.
    std::vector<std::int32_t> too_many(ids->begin(), ids->begin() + CollectionRequestReader::kBatch + 1);
    EXPECT_FALSE(reader->read(too_many).ok());
}

TEST(SavedRequests, RowReadFailuresFailTheList) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    (void)*insert_collection_request(db, new_request(c.id, std::nullopt, "ok"));
    // SQLite integers have 64 bits, so the column accepts 2 to the power of 32, which does not fit
    // the 32-bit field it is read into.
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 4294967296").ok());
    auto list = list_collection_requests(db, c.id);
    ASSERT_FALSE(list.ok());
    // The index counts columns from 0, so changing the order of the selected columns changes this
    // message.
    EXPECT_EQ(list.error().to_string(), "Database error: Integer 4294967296 out of range at index 14");
    // A single unreadable row fails the tree order and the summaries too, so no caller gets a list
    // that silently lacks a request.
    EXPECT_FALSE(list_requests_in_tree_order(db, c.id).ok());
    EXPECT_FALSE(list_collection_request_summaries(db, c.id).ok());
}

// The tree's listing: what the rows draw and where they stand, in the
// order of the whole rows, without their bodies.
TEST(SavedRequests, SummariesListTheRowsInTheirOrder) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto other = *insert_collection(db, "other", std::nullopt);
    auto folder = *insert_collection_folder(db, c.id, "f", std::nullopt);
    auto big = new_request(c.id, folder.id, "big");
    big.method = "POST";
    // 3 << 20 is 3145728, so this body is 3 MiB long.
    big.body = std::string(3 << 20, 'x');
    for (auto n : {new_request(c.id, std::nullopt, "first"), big, new_request(c.id, std::nullopt, "third"),
                   new_request(other.id, std::nullopt, "elsewhere")})
        ASSERT_TRUE(insert_collection_request(db, n).ok());
    // Equal orders fall back on the id; a moved row takes its new place.
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 1 WHERE name = 'third'").ok());
    auto whole = list_collection_requests(db, c.id);
    auto summaries = list_collection_request_summaries(db, c.id);
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(summaries.ok());
    std::vector<RequestSummary> expected;
    // The expected summaries are built from the full rows, so both queries must agree on the order
    // as well as on each field.
    for (const auto& q : *whole)
        expected.push_back(RequestSummary{q.id, q.method, q.name, q.url, q.folder_id, q.collection_id, q.sort_order});
    EXPECT_EQ(*summaries, expected);
    EXPECT_EQ(names(whole), (std::vector<std::string>{"first", "third", "big"}));
    // An unknown collection gives an empty list, not an error.
    EXPECT_TRUE(list_collection_request_summaries(db, 999)->empty());
}

TEST(SavedRequests, AuthMigrationRowsStopAtTheFirstUnreadableRow) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    auto with_auth = new_request(c.id, std::nullopt, "a");
    with_auth.auth_type = AuthType::Bearer;
    with_auth.auth_data = "legacy-token";
    auto saved = *insert_collection_request(db, with_auth);
    (void)*insert_collection_request(db, new_request(c.id, std::nullopt, "no auth"));
    // The request without auth data is not among the rows. The auth type comes back as the stored
    // column text, and the data is passed on unparsed.
    auto rows = list_auth_migration_rows(db);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(*rows, (std::vector<AuthMigrationRow>{{saved.id, c.id, "bearer", "legacy-token", std::nullopt}}));

    // A blob where text is expected makes the row unreadable. Having auth data is also what brings
    // this row into the query at all.
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET auth_data = x'00' WHERE name = 'no auth'").ok());
    auto stmt = db.prepare(kAuthMigrationQuery);
    ASSERT_TRUE(stmt.ok());
    // The loop below stops both at the end of the rows and at a failure, so a caller must look at
    // this error afterwards to tell the two apart.
    std::optional<AppError> error;
    std::vector<AuthMigrationRow> seen;
    while (auto row = next_auth_migration_row(*stmt, error)) seen.push_back(*row);
    // The readable row was handed out before the failure. A caller that steps through the rows may
    // have acted on it, while the list function returns only the error.
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), AppError::Kind::DatabaseDriver);
    EXPECT_FALSE(list_auth_migration_rows(db).ok());
}

// ---- JSON forms -------------------------------------------------------------------

TEST(CollectionJson, RecordsRoundTripAndTakeTheFileDefaults) {
    Collection c{3, "API", std::nullopt, 2, {{"host", "h"}}, {"token"}, std::string("0123")};
    const std::string text = json::to_text(c);
    // Named values are written as pairs in arrays and not as an object, which keeps their order
    // and allows a name to appear twice.
    EXPECT_EQ(text, R"({"id":3,"name":"API","description":null,"sort_order":2,"variables":[["host","h"]],)"
                    R"("secret_keys":["token"]})");
    c.keyring_revision.reset();  // never part of the JSON form
    EXPECT_EQ(*json::from_text<Collection>(text), c);
    // Only the name is required; every other member falls back to zero, an empty list or no value.
    EXPECT_EQ(*json::from_text<Collection>(R"({"name":"only"})"), (Collection{0, "only", {}, 0, {}, {}, {}}));

    CollectionFolder f{4, 3, "F", std::nullopt, 1};
    EXPECT_EQ(json::to_text(f), R"({"id":4,"collection_id":3,"name":"F","parent_folder_id":null,"sort_order":1})");
    // A record can also be read from an array, with the values in the order in which the fields
    // are written.
    EXPECT_EQ(*json::from_text<CollectionFolder>(R"([4,3,"F",null,1])"), f);

    CollectionRequest q;
    q.id = 9;
    q.collection_id = 3;
    q.folder_id = 4;
    q.name = "Get";
    q.method = "GET";
    q.url = "u";
    q.headers = {{"A", "1"}};
    q.body_type = models::BodyType::FormUrlencoded;
    q.auth_type = AuthType::Oauth2;
    q.sort_order = 5;
    const std::string qtext = json::to_text(q);
    // Enum values appear under their variant names here. They are part of the file format, so
    // renaming one would break files already exported.
    EXPECT_EQ(qtext, R"({"id":9,"collection_id":3,"folder_id":4,"name":"Get","method":"GET","url":"u",)"
                     R"("headers":[["A","1"]],"body":null,"body_type":"FormUrlencoded","auth_type":"Oauth2",)"
                     R"("auth_data":null,"params":[],"config_json":null,"scripts":null,"sort_order":5})");
    EXPECT_EQ(*json::from_text<CollectionRequest>(qtext), q);
    // Members may come in any order, and those left out, such as the headers and both types, take
    // their defaults.
    auto minimal = json::from_text<CollectionRequest>(R"({"url":"u","method":"POST","name":"n"})");
    ASSERT_TRUE(minimal.ok());
    EXPECT_EQ(minimal->body_type, models::BodyType::None);
    EXPECT_EQ(minimal->auth_type, AuthType::None);
    EXPECT_EQ(minimal->folder_id, std::nullopt);
}

TEST(CollectionJson, ReadErrorsNameTheRecord) {
    // An array that is too short is reported with the place of the first required element it
    // lacks. A repeated member is an error rather than the last one winning, and 2147483648 is one
    // above the largest 32-bit integer.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":1})", "missing field `name`"},
        {R"([1,"n"])", "invalid length 2, expected struct Collection with 6 elements"},
        {R"({"name":"n","name":"m"})", "duplicate field `name`"},
        {R"("x")", "invalid type: string \"x\", expected struct Collection"},
        {R"({"name":"n","id":2147483648})", "invalid value: integer `2147483648`, expected i32"},
    };
    for (const auto& [text, message] : cases) {
        auto r = json::from_text<Collection>(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message, message) << text;
    }
    auto folder = json::from_text<CollectionFolder>(R"([1,2,"f"])");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message, "invalid length 3, expected struct CollectionFolder with 5 elements");
    // The file format is stricter than the database column, where TOKEN in any case reads as
    // bearer; here only the exact variant names are accepted.
    auto request = json::from_text<CollectionRequest>(R"({"name":"n","method":"GET","url":"u","auth_type":"Token"})");
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message,
              "unknown variant `Token`, expected one of `None`, `Basic`, `Bearer`, `ApiKey`, `Oauth2`, `Digest`");
    // id and collection_id have defaults; the optional folder_id must be there.
    auto short_request = json::from_text<CollectionRequest>(R"([1])");
    ASSERT_FALSE(short_request.ok());
    // The text has one element but the message says 2: collection_id, at index 1, takes its
    // default, and reading fails only at folder_id, at index 2.
    EXPECT_EQ(short_request.error().message, "invalid length 2, expected struct CollectionRequest with 15 elements");
}

}  // namespace
}  // namespace corvane_client::persistence
