// Collection tree operations with their credential-store entries.
#include <gtest/gtest.h>

#include <memory>

#include "../persistence/db_fixture.hpp"
#include "../persistence/memory_store_fixture.hpp"
#include "common/json.hpp"
#include "models/request_config.hpp"
#include "persistence/collection_bulk.hpp"
#include "services/collection_ops.hpp"
#include "services/credential_journal.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

using corvane_test::InMemorySecretStore;
using testing::scalar;

class CollectionOps : public testing::MemoryStoreTest {
protected:

    Collection collection(std::string name = "c") {
        auto c = insert_collection(db, name, std::nullopt);
        EXPECT_TRUE(c.ok());
        return *c;
    }
    CollectionRequest request(std::int32_t collection_id, std::optional<std::int32_t> folder, std::string name,
                              std::string token = "") {
        NewCollectionRequest n;
        n.collection_id = collection_id;
        n.folder_id = folder;
        n.name = std::move(name);
        n.method = "GET";
        n.url = "https://example.test/";
        n.headers = {{"X-Key", "__corvane_secret_field_" + std::string(32, 'a' + static_cast<char>(counter % 6))}};
        n.config_json = R"({"keyring_revision":"r)" + std::to_string(counter) + R"("})";
        if (!token.empty()) {
            n.auth_type = AuthType::Bearer;
            n.auth_data = R"({"BearerToken":""})";  // as a save stores it: the token in the store
        }
        ++counter;
        auto r = insert_collection_request(db, n);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
        auto key = saved_request_key(*r);
        EXPECT_TRUE(services::set_secret(*store, services::SecretCategory::RequestField, key,
                                         r->headers[0].second.substr(23), "hv").ok());
        if (!token.empty()) {
            EXPECT_TRUE(services::set_secret(*store, services::SecretCategory::Auth, key, "token", token).ok());
        }
        return *r;
    }
    std::size_t entries() const { return store->entries().size(); }

    Database db = testing::memory_db_with_schema();
    int counter = 0;
};

TEST_F(CollectionOps, SecretVariablesLiveOnlyInTheStore) {
    auto c = collection();
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"host", "h"}, {"api_token", "s3cret"}, {"cleared", ""}},
                                          {"api_token", "cleared"}).ok());
    auto key = collection_vars_key(c);
    EXPECT_EQ(store->secret_of("collection:" + key + ":api_token"), "s3cret");
    auto row = *get_collection(db, c.id);
    EXPECT_EQ(row->variables, (NamedValues{{"host", "h"}, {"api_token", "__redacted__"}, {"cleared", ""}}));
    auto loaded = *load_collections(db, *store);
    EXPECT_EQ(loaded[0].variables[1].second, "s3cret");

    // Renaming the shown record (secrets restored) never writes them, and
    // keeps the mark of the stored one.
    ASSERT_TRUE(rename_collection(db, loaded[0], "renamed").ok());
    EXPECT_EQ(scalar(db, "SELECT instr(variables, 's3cret') FROM collections"), 0);
    EXPECT_EQ((*get_collection(db, c.id))->variables, row->variables);

    // The store loses the entry: the loaded record keeps the mark, and a
    // save that leaves it so keeps the mark in the row.
    ASSERT_TRUE(services::delete_secret(*store, services::SecretCategory::Collection, key, "api_token"));
    auto lost = *load_collections(db, *store);
    EXPECT_EQ(lost[0].variables[1].second, "__redacted__");
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, lost[0].variables, lost[0].secret_keys).ok());
    EXPECT_EQ((*get_collection(db, c.id))->variables, row->variables);
    EXPECT_EQ(store->secret_of("collection:" + key + ":api_token"), std::nullopt) << "the mark is no value to store";
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"host", "h"}, {"api_token", "s3cret"}, {"cleared", ""}},
                                          {"api_token", "cleared"}).ok());

    // A cleared secret value leaves the store too.
    ASSERT_TRUE(services::set_secret(*store, services::SecretCategory::Collection, key, "cleared", "old").ok());
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"host", "h"}, {"api_token", "s3cret"}, {"cleared", ""}},
                                          {"api_token", "cleared"}).ok());
    EXPECT_EQ(store->secret_of("collection:" + key + ":cleared"), std::nullopt);

    // Unmarking writes the value in plain text and drops the entry.
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"host", "h"}, {"api_token", "plain"}}, {}).ok());
    EXPECT_EQ(store->secret_of("collection:" + key + ":api_token"), std::nullopt);
    EXPECT_EQ((*get_collection(db, c.id))->variables[1].second, "plain");

    // An unknown id changes nothing anywhere.
    ASSERT_TRUE(save_collection_variables(db, *store, 999, {{"x", "y"}}, {"x"}).ok());
    EXPECT_EQ(entries(), 0u);
}

TEST_F(CollectionOps, RefusedSecretFailsTheSaveAndKeepsTheRow) {
    auto c = collection();
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"a", "1"}}, {}).ok());
    auto before = *get_collection(db, c.id);
    store->set_unavailable("locked");
    auto saved = save_collection_variables(db, *store, c.id, {{"a", "1"}, {"token", "t0k"}}, {"token"});
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().to_string().find("locked"), std::string::npos);
    store->set_unavailable(std::nullopt);
    EXPECT_EQ(*get_collection(db, c.id), before);
}

TEST_F(CollectionOps, DeletingAFolderRemovesTheSecretsOfEveryCascadedRequest) {
    auto c = collection();
    auto top = (*create_folder(db, c.id, "top", std::nullopt))[0];
    auto sub = *create_folder(db, c.id, "sub", top.id);
    auto sub_id = sub[0].name == "sub" ? sub[0].id : sub[1].id;
    request(c.id, top.id, "in top", "tok1");
    request(c.id, sub_id, "in sub", "tok2");
    auto kept = request(c.id, std::nullopt, "root", "tok3");
    ASSERT_EQ(entries(), 6u);

    auto left = delete_folder(db, *store, c.id, top.id);
    ASSERT_TRUE(left.ok());
    EXPECT_TRUE(left->empty());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests"), 1);
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(store->secret_of("auth:" + saved_request_key(kept) + ":token"), "tok3");
}

TEST_F(CollectionOps, FailedDeletesKeepTheCredentials) {
    auto c = collection();
    auto f = (*create_folder(db, c.id, "f", std::nullopt))[0];
    request(c.id, f.id, "r", "tok");
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"secret", "v"}}, {"secret"}).ok());
    const auto before = entries();
    ASSERT_TRUE(db.execute_batch("CREATE TRIGGER no_delete BEFORE DELETE ON collection_folders "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                 "CREATE TRIGGER no_delete_c BEFORE DELETE ON collections "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                 "CREATE TRIGGER no_delete_r BEFORE DELETE ON collection_requests "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;").ok());
    EXPECT_FALSE(delete_folder(db, *store, c.id, f.id).ok());
    EXPECT_FALSE(delete_collection(db, *store, c.id).ok());
    auto r = (*list_collection_requests(db, c.id))[0];
    EXPECT_FALSE(delete_request(db, *store, c.id, f.id, r.id).ok());
    EXPECT_EQ(entries(), before);
}

TEST_F(CollectionOps, DeletingCollectionsAndRequestsLeavesNoOrphans) {
    auto c = collection();
    auto other = collection("other");
    auto f = (*create_folder(db, c.id, "f", std::nullopt))[0];
    request(c.id, f.id, "a", "t1");
    auto root = request(c.id, std::nullopt, "b", "t2");
    auto elsewhere = request(other.id, std::nullopt, "x", "t3");
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"pw", "v"}}, {"pw"}).ok());

    auto after = delete_request(db, *store, c.id, std::nullopt, root.id);
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after->empty());
    EXPECT_EQ(store->secret_of("auth:" + saved_request_key(root) + ":token"), std::nullopt);

    auto list = delete_collection(db, *store, c.id);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_folders"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests"), 1);
    EXPECT_EQ(entries(), 2u);  // only the other collection's request
    EXPECT_EQ(store->secret_of("auth:" + saved_request_key(elsewhere) + ":token"), "t3");

    // An id that does not exist deletes nothing and returns the list.
    EXPECT_EQ(delete_collection(db, *store, 4242)->size(), 1u);
}

TEST_F(CollectionOps, MovesSwapWithStrictNeighboursOnly) {
    // A request as the tree lists it: its place, no body.
    auto place = [](const models::CollectionRequest& r) {
        return persistence::RequestSummary{r.id, r.method, r.name, r.url, r.folder_id, r.collection_id, r.sort_order};
    };
    auto c = collection();
    auto a = place(request(c.id, std::nullopt, "a"));
    auto b = request(c.id, std::nullopt, "b");
    auto order = [&] {
        std::string s;
        auto rows = load_root_requests(db, c.id);
        for (const auto& r : *rows) s += r.name;
        return s;
    };
    ASSERT_TRUE(move_request_up(db, a).ok());
    EXPECT_EQ(order(), "ab");
    ASSERT_TRUE(move_request_down(db, a).ok());
    EXPECT_EQ(order(), "ba");
    auto rows = *load_root_requests(db, c.id);
    EXPECT_NE(rows[0].sort_order, rows[1].sort_order);
    ASSERT_TRUE(move_request_down(db, place(rows[1])).ok());
    EXPECT_EQ(order(), "ba");
    // Equal sort orders are never neighbours.
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET sort_order = 0").ok());
    a.sort_order = 0;
    ASSERT_TRUE(move_request_up(db, a).ok());
    ASSERT_TRUE(move_request_down(db, a).ok());
    EXPECT_EQ(scalar(db, "SELECT count(DISTINCT sort_order) FROM collection_requests"), 1);
    (void)b;
}

TEST_F(CollectionOps, RestoreFillsOnlyTheFirstEmptySecretOfAName) {
    Collection c;
    c.id = 7;
    c.variables = {{"k", ""}, {"k", ""}, {"full", "mine"}};
    c.secret_keys = {"k", "full"};
    auto key = collection_vars_key(c);
    ASSERT_TRUE(services::set_secret(*store, services::SecretCategory::Collection, key, "k", "v").ok());
    ASSERT_TRUE(services::set_secret(*store, services::SecretCategory::Collection, key, "full", "other").ok());
    restore_collection_secret_variables(*store, c);
    EXPECT_EQ(c.variables, (NamedValues{{"k", "v"}, {"k", ""}, {"full", "mine"}}));

    // Marked as stored, the same: the later one is no lost value.
    c.variables = {{"k", "__redacted__"}, {"k", "__redacted__"}, {"gone", "__redacted__"}};
    c.secret_keys = {"k", "gone"};
    restore_collection_secret_variables(*store, c);
    EXPECT_EQ(c.variables, (NamedValues{{"k", "v"}, {"k", ""}, {"gone", "__redacted__"}}));
}

// A collection's delete asks the store only for the entries its rows name:
// imported requests without credentials (each with settings of its own and
// a revision) name none. The rows leave at once, and entries the store
// could not delete stay journaled for the next start.
TEST_F(CollectionOps, DeletingACollectionAsksTheStoreOnlyForWhatItsRowsName) {
    constexpr int kRequests = 20000;
    auto c = collection("big");
    {
        auto tx = Transaction::begin(db);
        ASSERT_TRUE(tx.ok());
        for (int i = 0; i < kRequests; ++i) {
            NewCollectionRequest n;
            n.collection_id = c.id;
            n.name = "r" + std::to_string(i);
            n.method = "GET";
            n.url = "https://example.test/" + std::to_string(i);
            auto config = models::default_request_config();
            config.inherit_network_settings = true;
            config.keyring_revision = new_keyring_revision();
            n.config_json = json::to_text(config);
            ASSERT_TRUE(insert_collection_request_at(db, std::move(n), i).ok());
        }
        ASSERT_TRUE(tx->commit().ok());
    }
    auto with_token = request(c.id, std::nullopt, "with a token", "tok-named");
    const std::size_t named = 2;  // its token and its secret header
    ASSERT_EQ(entries(), named);
    const auto asked = [&] { return store->reads() + store->bulk_reads() + store->writes() + store->batch_writes(); };
    const std::size_t asked_before = asked();

    auto left = delete_collection(db, *store, c.id);
    ASSERT_TRUE(left.ok()) << left.error().to_string();
    EXPECT_TRUE(left->empty());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests"), 0);
    EXPECT_EQ(store->removals(), named);
    EXPECT_EQ(asked(), asked_before);
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM credential_work"), 0);

    // The store locked meanwhile: the rows go all the same, the entries wait
    // in the journal and go once a later start finds the store open again.
    auto again = collection("again");
    request(again.id, std::nullopt, "locked", "tok-locked");
    store->set_unavailable("the credential store is locked");
    ASSERT_TRUE(delete_collection(db, *store, again.id).ok());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collections"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM credential_journal"), 2);
    store->set_unavailable(std::nullopt);
    ASSERT_TRUE(db.execute("UPDATE credential_work SET owner = ?1", "another-boot:1:1").ok());
    EXPECT_EQ(finish_left_over_credential_work(db, *store).finished, 1u);
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM credential_work"), 0);
    (void)with_token;
}

// A delete under way when the program ends (its window closed) stops
// before its next batch: the rows are gone, and the next start goes on
// with the entries.
TEST_F(CollectionOps, ADeleteStoppedByTheProgramsEndGoesOnAtTheNextStart) {
    auto c = collection();
    for (int i = 0; i < 3; ++i) request(c.id, std::nullopt, "r" + std::to_string(i), "tok-" + std::to_string(i));
    ASSERT_EQ(entries(), 6u);
    set_credential_work_ending(true);
    auto left = delete_collection(db, *store, c.id);
    set_credential_work_ending(false);
    ASSERT_TRUE(left.ok()) << left.error().to_string();
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collections"), 0);
    EXPECT_EQ(entries(), 6u);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM credential_journal"), 6);

    ASSERT_TRUE(db.execute("UPDATE credential_work SET owner = ?1", "another-boot:1:1").ok());
    EXPECT_EQ(finish_left_over_credential_work(db, *store).removed, 6u);
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM credential_work"), 0);
}

}  // namespace
}  // namespace corvane_client::persistence
