/*
 * Exercises the secret store functions against an in-memory store, checking return values, stored
 * entries and log text together. Accounts are built as category:id:field, and the tests look
 * entries up under that full name. Single operations return an error to the caller, the per-field
 * bulk operations log a failure and go on, and the batch write reports which entry stopped it.
 * Failures are switched on in the store itself, for everything, for one account or after a number
 * of writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/secret_store.hpp"
#include "services/secret_store_fixture.hpp"

namespace s = corvane_client::services;
using s::SecretCategory;

namespace {

using SecretStoreOps = s::testing::InMemoryStoreTest;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

}  // namespace

TEST_F(SecretStoreOps, WriteReadDelete) {
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "req_1", "token", "tok-123"));
    EXPECT_EQ(store().secret_of("auth:req_1:token"), "tok-123");
    // An entry's key is a pair: the service name comes first, and the account is the other half.
    EXPECT_EQ(store().entries().begin()->first.first, "com.corvane.client");
    auto got = s::get_secret(store(), SecretCategory::Auth, "req_1", "token");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "tok-123");

    // Writing to an existing account replaces its value.
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "req_1", "token", "second"));
    EXPECT_EQ(*s::get_secret(store(), SecretCategory::Auth, "req_1", "token"), "second");

    // an empty secret is a value, not a missing entry
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Env, "env_1", "empty", ""));
    EXPECT_EQ(*s::get_secret(store(), SecretCategory::Env, "env_1", "empty"), std::optional<std::string>(""));
    EXPECT_EQ(*s::get_secret(store(), SecretCategory::Env, "env_1", "absent"), std::nullopt);

    // take_log() starts a new log file each time, so every check below sees just the lines written
    // since the previous call.
    const auto log = take_log();
    EXPECT_NE(log.find("Stored secret: category=auth, field=token"), std::string::npos) << log;
    EXPECT_EQ(log.find("req_1"), std::string::npos) << log;  // neither key nor value is logged
    EXPECT_EQ(log.find("tok-123"), std::string::npos) << log;

    auto deleted = s::delete_secret(store(), SecretCategory::Auth, "req_1", "token");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(*deleted);
    EXPECT_NE(take_log().find("Deleted secret: category=auth, field=token"), std::string::npos);
    // Deleting an absent entry succeeds with false, which keeps "nothing there" apart from a store
    // failure.
    deleted = s::delete_secret(store(), SecretCategory::Auth, "req_1", "token");
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(*deleted);
    EXPECT_EQ(take_log(), "");  // deleting nothing logs nothing
}

TEST_F(SecretStoreOps, FailuresCarryTheAccountAndTheStoresText) {
    store().set_unavailable("no keyring here");
    // Each operation has its own wording, but all three errors carry the full account and end with
    // the store's own text.
    auto got = s::get_secret(store(), SecretCategory::Auth, "req_1", "token");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), corvane_client::AppError::Kind::Io);
    EXPECT_EQ(got.error().to_string(), "IO error: Failed to read secret from keyring 'auth:req_1:token': no keyring here");
    auto set = s::set_secret(store(), SecretCategory::Proxy, "global_config", "pass", "pw");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().to_string(),
              "IO error: Failed to store secret in keyring 'proxy:global_config:pass': no keyring here");
    auto del = s::delete_secret(store(), SecretCategory::Ai, "provider-1-OpenAI", "api_key");
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().to_string(),
              "IO error: Failed to delete secret from keyring 'ai:provider-1-OpenAI:api_key': no keyring here");
    // The refused write left nothing behind.
    EXPECT_TRUE(store().entries().empty());
}

TEST_F(SecretStoreOps, BulkOperationsSkipEmptyAndMissingAndLogFailures) {
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Env, "env_1", "a", "1"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Env, "env_1", "empty", ""));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Env, "env_1", "c", "3"));
    // Just this account fails; the others in env_1 keep working, so one call can meet good,
    // missing, empty and broken fields together.
    store().fail_account("env:env_1:broken");
    take_log();

    // Results follow the order of the names asked for, not the order of storing: c comes before a.
    // The missing, empty and broken fields are left out, and of these the broken one is looked for
    // in the log.
    EXPECT_EQ(s::read_secret_fields(store(), SecretCategory::Env, "env_1", Names{"c", "missing", "empty", "broken", "a"}),
              (Pairs{{"c", "3"}, {"a", "1"}}));
    auto log = take_log();
    EXPECT_NE(log.find("Failed to read env secret 'broken' for 'env_1': IO error: Failed to read secret from "
                       "keyring 'env:env_1:broken': access to 'env:env_1:broken' refused"),
              std::string::npos)
        << log;

    // only empty values: nothing stored, nothing deleted
    EXPECT_EQ(s::store_secret_fields(store(), SecretCategory::Env, "env_1", Pairs{{"a", ""}, {"c", ""}}), 0u);
    EXPECT_EQ(store().entries().size(), 3u);
    EXPECT_EQ(*s::get_secret(store(), SecretCategory::Env, "env_1", "a"), "1");

    store().fail_account("collection:col_vars_1:bad");
    // Of four fields, x and z are stored, y is skipped as empty and bad is refused, giving 1. That
    // z is there shows the loop goes on after a failure.
    EXPECT_EQ(s::store_secret_fields(store(), SecretCategory::Collection, "col_vars_1",
                                     Pairs{{"x", "1"}, {"bad", "2"}, {"y", ""}, {"z", "3"}}),
              1u);
    EXPECT_EQ(store().secret_of("collection:col_vars_1:x"), "1");
    EXPECT_EQ(store().secret_of("collection:col_vars_1:z"), "3");
    EXPECT_EQ(store().secret_of("collection:col_vars_1:y"), std::nullopt);
    log = take_log();
    EXPECT_NE(log.find("Failed to store collection secret 'bad' for 'col_vars_1': IO error: Failed to store secret"),
              std::string::npos)
        << log;

    // The refused field stands between x and z, and both must be gone afterwards. The field called
    // "never" was not stored at all.
    s::delete_secret_fields(store(), SecretCategory::Collection, "col_vars_1", Names{"x", "bad", "never", "z"});
    EXPECT_EQ(store().secret_of("collection:col_vars_1:x"), std::nullopt);
    EXPECT_EQ(store().secret_of("collection:col_vars_1:z"), std::nullopt);
    log = take_log();
    EXPECT_NE(log.find("Failed to delete collection secret 'bad' for 'col_vars_1': IO error: Failed to delete"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("never"), std::string::npos) << log;  // an absent entry is no failure

    // with the whole store gone, the bulk operations only warn, once per field
    store().set_unavailable("gone");
    EXPECT_TRUE(s::read_secret_fields(store(), SecretCategory::Env, "env_1", Names{"a", "c"}).empty());
    // Both fields fail and are counted, while the read above gives an empty list and the delete
    // below returns nothing to check.
    EXPECT_EQ(s::store_secret_fields(store(), SecretCategory::Env, "env_1", Pairs{{"a", "1"}, {"c", "3"}}), 2u);
    s::delete_secret_fields(store(), SecretCategory::Env, "env_1", Names{"a", "c"});
    log = take_log();
    // Three operations on two fields each should give 2 + 2 + 2 = 6 warnings. Searching again from
    // pos + 1 finds the next one instead of the same one.
    std::size_t warnings = 0;
    for (auto pos = log.find("WARN"); pos != std::string::npos; pos = log.find("WARN", pos + 1)) ++warnings;
    EXPECT_EQ(warnings, 6u) << log;
}

TEST_F(SecretStoreOps, NewSecretsGoInOneBatchAndAFailureNamesItsEntry) {
    const std::vector<s::NewSecret> batch = {{SecretCategory::Auth, "req_1_r", "token", "tok-1"},
                                             {SecretCategory::Proxy, "req_1_r", "pass", "pw-1"},
                                             {SecretCategory::RequestField, "req_2_r", "00ff", "hv-2"}};
    // The three entries differ in category and id yet reach the store as one batch write, with the
    // counter of single writes still at 0.
    ASSERT_TRUE(s::store_new_secrets(store(), batch));
    EXPECT_EQ(store().batch_writes(), 1u);
    EXPECT_EQ(store().writes(), 0u);
    EXPECT_EQ(store().secret_of("request_field:req_2_r:00ff"), "hv-2");
    EXPECT_NE(take_log().find("Stored secret: category=proxy, field=pass"), std::string::npos);
    s::delete_new_secrets(store(), batch);
    EXPECT_TRUE(store().entries().empty());

    // One write is let through and the next refused, so the failure falls on the second entry.
    // Positions count from 0, hence 1, and the message names the proxy account.
    store().fail_writes_after(1);
    auto failed = s::store_new_secrets(store(), batch);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().position, 1u);
    EXPECT_EQ(failed.error().error.to_string(),
              "IO error: Failed to store secret in keyring 'proxy:req_1_r:pass': the store refused the write");
    // Cleaning up takes the whole batch, whichever of its entries had been written, and must leave
    // the store empty.
    s::delete_new_secrets(store(), batch);
    EXPECT_TRUE(store().entries().empty());
}
