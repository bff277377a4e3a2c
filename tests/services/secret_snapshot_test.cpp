/*
 * Checks that a snapshot placed over the in-memory store answers reads from what it has already
 * fetched. The store's counters serve as evidence: prefetching shows in bulk_reads(), while a read
 * the snapshot cannot answer shows in reads(). The same get, set and delete functions are called
 * on the snapshot and on the store, so one side's writes can be checked through the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/secret_store.hpp"
#include "services/secret_store_fixture.hpp"

namespace s = corvane_client::services;
using s::SecretCategory;

namespace {

using SecretSnapshotOps = s::testing::InMemoryStoreTest;
using Names = std::vector<std::string>;

}  // namespace

TEST_F(SecretSnapshotOps, ASnapshotAsksForItsEntriesTogetherAndKeepsItsOwnWritesInStep) {
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "req_1", "token", "tok-1"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Env, "env_1", "empty", ""));

    s::SecretSnapshot snapshot(store());
    // Four names go out in a single bulk read, although one is a duplicate and one has no entry.
    snapshot.prefetch(Names{"auth:req_1:token", "env:env_1:empty", "auth:req_2:token", "auth:req_1:token"});
    EXPECT_EQ(store().bulk_reads(), 1u);
    snapshot.prefetch(Names{"auth:req_1:token"});  // known already: not asked again
    EXPECT_EQ(store().bulk_reads(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_1", "token"), "tok-1");
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Env, "env_1", "empty"), std::optional<std::string>(""));
    // The prefetch found nothing here, and that absence is remembered too: the answer is nullopt
    // with reads() still at 0.
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_2", "token"), std::nullopt);
    EXPECT_EQ(store().reads(), 0u);
    // An account it was not told of is read from the store.
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_3", "token"), std::nullopt);
    EXPECT_EQ(store().reads(), 1u);

    // Writes and deletes reach the store and the snapshot alike.
    ASSERT_TRUE(s::set_secret(snapshot, SecretCategory::Auth, "req_2", "token", "tok-2"));
    ASSERT_TRUE(s::delete_secret(snapshot, SecretCategory::Auth, "req_1", "token"));
    // Only the token of req_3 was looked up before, so its pass can be answered without a read
    // only because this write was recorded.
    ASSERT_TRUE(s::store_new_secrets(snapshot, {{SecretCategory::Auth, "req_3", "pass", "pw-3"}}));
    EXPECT_EQ(store().secret_of("auth:req_2:token"), "tok-2");
    EXPECT_EQ(store().secret_of("auth:req_1:token"), std::nullopt);
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_2", "token"), "tok-2");
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_1", "token"), std::nullopt);
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_3", "pass"), "pw-3");
    EXPECT_EQ(store().reads(), 1u);
}

TEST_F(SecretSnapshotOps, AFailedPrefetchFailsTheReadsOfItsAccountsOnly) {
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "req_1", "token", "tok-1"));
    store().set_unavailable("no keyring here");
    s::SecretSnapshot snapshot(store());
    snapshot.prefetch(Names{"auth:req_1:token"});
    // The store works again from here on, so the errors below can only come from the remembered
    // prefetch failure.
    store().set_unavailable(std::nullopt);
    for (int i = 0; i < 2; ++i) {
        auto got = s::get_secret(snapshot, SecretCategory::Auth, "req_1", "token");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().to_string(), "IO error: Failed to read secret from keyring 'auth:req_1:token': no keyring here");
    }
    EXPECT_EQ(store().reads(), 0u);  // the store is not asked again
    // This account was not in the failed prefetch, so it goes to the store and counts as the one
    // read.
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, "req_9", "token"), std::nullopt);
    EXPECT_EQ(store().reads(), 1u);
}
