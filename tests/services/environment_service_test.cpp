#include "services/environment_service.hpp"

#include <gtest/gtest.h>

#include "../persistence/db_fixture.hpp"
#include "services/collection_ops.hpp"
#include "services/secret_store_fixture.hpp"

namespace corvane_client::services {
namespace {

class EnvironmentServiceTest : public testing::InMemoryStoreTest {
protected:
    persistence::Database db = persistence::testing::memory_db_with_schema();

    persistence::Environment stored(std::int32_t id) {
        auto list = persistence::list_environments(db);
        EXPECT_TRUE(list);
        for (auto& e : *list)
            if (e.id == id) return e;
        ADD_FAILURE() << "no environment " << id;
        return {};
    }
    persistence::Environment loaded(std::int32_t id) {
        auto list = load_environments(db, store());
        EXPECT_TRUE(list);
        for (auto& e : *list)
            if (e.id == id) return e;
        return {};
    }
    std::optional<std::string> secret(std::int32_t id, std::string_view name) {
        return store().secret_of("env:env_" + std::to_string(id) + ":" + std::string(name));
    }
};

TEST_F(EnvironmentServiceTest, CreateGivesAnEmptyEnvironmentAndRefusesATakenName) {
    auto id = create_environment(db, "Dev");
    ASSERT_TRUE(id) << id.error().to_string();
    const auto env = stored(*id);
    EXPECT_EQ(env.name, "Dev");
    EXPECT_TRUE(env.variables.empty());
    EXPECT_FALSE(env.default_endpoint);
    auto again = create_environment(db, "Dev");
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().to_string().find("UNIQUE"), std::string::npos) << again.error().to_string();
}

TEST_F(EnvironmentServiceTest, SecretValuesLiveInTheStoreAndFollowTheFlags) {
    const auto id = *create_environment(db, "Dev");
    auto env = stored(id);
    env.variables = {{"host", "api.test"}, {"token", "tok-123"}, {"pin", "4242"}};
    env.secret_keys = {"token", "pin"};
    env.default_endpoint = "";
    ASSERT_TRUE(save_environment(db, store(), env));
    EXPECT_EQ(stored(id).variables,
              (persistence::NamedValues{{"host", "api.test"}, {"token", "__redacted__"}, {"pin", "__redacted__"}}));
    EXPECT_EQ(stored(id).default_endpoint, std::optional<std::string>(""));
    EXPECT_EQ(secret(id, "token"), "tok-123");
    EXPECT_EQ(loaded(id).variables, env.variables);

    // token no longer secret: its value moves into the row; pin emptied.
    env.secret_keys = {"pin"};
    env.variables[2].second = "";
    ASSERT_TRUE(save_environment(db, store(), env));
    EXPECT_EQ(stored(id).variables[1].second, "tok-123");
    EXPECT_FALSE(secret(id, "token"));
    EXPECT_FALSE(secret(id, "pin"));
}

TEST_F(EnvironmentServiceTest, FailuresLeaveTheRowAndTheStoredSecretsAsTheyWere) {
    const auto id = *create_environment(db, "Dev");
    auto env = stored(id);
    env.variables = {{"token", "first"}, {"key", "k-1"}};
    env.secret_keys = {"token", "key"};
    ASSERT_TRUE(save_environment(db, store(), env));

    // The row cannot be written: a secret that stops being one keeps its
    // entry, so its value is not lost.
    ASSERT_TRUE(db.execute_batch("CREATE TRIGGER no_update BEFORE UPDATE ON environments "
                                 "BEGIN SELECT RAISE(ABORT, 'read only'); END;"));
    auto unmarked = env;
    unmarked.variables.pop_back();
    unmarked.secret_keys = {"token"};
    EXPECT_FALSE(save_environment(db, store(), unmarked));
    EXPECT_EQ(secret(id, "key"), "k-1");
    EXPECT_EQ(loaded(id).variables[1].second, "k-1");
    ASSERT_TRUE(db.execute_batch("DROP TRIGGER no_update;"));

    // The store refuses the new value: nothing is written.
    store().fail_account("env:env_" + std::to_string(id) + ":token");
    env.variables[0].second = "second";
    env.variables.emplace_back("plain", "p");
    EXPECT_FALSE(save_environment(db, store(), env));
    EXPECT_EQ(stored(id).variables.size(), 2u);
    EXPECT_EQ(secret(id, "key"), "k-1");
}

TEST_F(EnvironmentServiceTest, DeleteRemovesTheRowAndItsSecrets) {
    const auto id = *create_environment(db, "Dev");
    auto env = stored(id);
    env.variables = {{"token", "t-1"}};
    env.secret_keys = {"token"};
    ASSERT_TRUE(save_environment(db, store(), env));
    ASSERT_TRUE(delete_environment(db, store(), id));
    EXPECT_TRUE(persistence::list_environments(db)->empty());
    EXPECT_FALSE(secret(id, "token"));
    EXPECT_TRUE(delete_environment(db, store(), id + 1));  // nothing to delete
}

TEST(EnvironmentSavePlan, StoresNonEmptySecretsAndDeletesDroppedOrEmptiedOnes) {
    persistence::Environment edited;
    edited.variables = {{"a", "1"}, {"b", ""}, {"c", "3"}};
    edited.secret_keys = {"a", "b"};
    const auto plan = plan_environment_save(edited, {"a", "old", "b"});
    EXPECT_EQ(plan.secrets_to_store, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}));
    EXPECT_EQ(plan.secrets_to_delete, (std::vector<std::string>{"old", "b"}));
    EXPECT_EQ(plan.row.variables, (persistence::NamedValues{{"a", "__redacted__"}, {"b", ""}, {"c", "3"}}));
}

// The mark of a stored value: kept by an edit that leaves the value as the
// store gave it (restored or lost), gone with a value emptied (entry too)
// or a variable no longer secret.
TEST(EnvironmentSavePlan, KeepsTheStoredMarkUntilTheValueIsEmptiedOrNoLongerSecret) {
    const auto plan = plan_secret_variables_save({{"lost", "__redacted__"}, {"emptied", ""}, {"unmarked", "__redacted__"}},
                                                 {"lost", "emptied"}, {"lost", "emptied", "unmarked"});
    EXPECT_TRUE(plan.secrets_to_store.empty()) << "the mark is never stored as a value";
    EXPECT_EQ(plan.secrets_to_delete, (std::vector<std::string>{"unmarked", "emptied"}));
    EXPECT_EQ(plan.row_variables, (persistence::NamedValues{{"lost", "__redacted__"}, {"emptied", ""}, {"unmarked", ""}}));
}

// The window's edit round: a loaded secret saved unchanged keeps its mark
// and entry; a lost one (the store's entry deleted) is loaded with the mark,
// keeps it through a save of another variable, and goes in empty to a send.
TEST_F(EnvironmentServiceTest, AnEditThatKeepsASecretKeepsItsMark) {
    const auto id = *create_environment(db, "Dev");
    auto env = stored(id);
    env.variables = {{"token", "tok-1"}, {"pin", "p-2"}, {"host", "h"}};
    env.secret_keys = {"token", "pin"};
    ASSERT_TRUE(save_environment(db, store(), env));
    ASSERT_TRUE(delete_secret(store(), SecretCategory::Env, environment_secret_key(id), "pin"));

    auto shown = loaded(id);
    EXPECT_EQ(shown.variables, (persistence::NamedValues{{"token", "tok-1"}, {"pin", "__redacted__"}, {"host", "h"}}));
    shown.variables[2].second = "h2";
    ASSERT_TRUE(save_environment(db, store(), shown));
    EXPECT_EQ(stored(id).variables,
              (persistence::NamedValues{{"token", "__redacted__"}, {"pin", "__redacted__"}, {"host", "h2"}}));
    EXPECT_EQ(secret(id, "token"), "tok-1");
    EXPECT_FALSE(secret(id, "pin"));
    const auto ctx = models::build_variable_context(static_cast<const persistence::Environment*>(nullptr), &shown);
    EXPECT_EQ(ctx.variables.at("pin"), "");
    EXPECT_TRUE(ctx.lost_secrets.contains("pin"));

    // An older row (an empty secret value) restores as before; a store that
    // cannot be read leaves a marked one empty, not lost.
    ASSERT_TRUE(db.execute("UPDATE environments SET variables = '[[\"token\",\"\"],[\"pin\",\"__redacted__\"]]'"));
    EXPECT_EQ(loaded(id).variables, (persistence::NamedValues{{"token", "tok-1"}, {"pin", "__redacted__"}}));
    store().set_unavailable("locked");
    auto locked = stored(id);
    EXPECT_TRUE(restore_environment_secret_variables(store(), locked));
    EXPECT_EQ(locked.variables, (persistence::NamedValues{{"token", ""}, {"pin", ""}}));
}

}  // namespace
}  // namespace corvane_client::services
