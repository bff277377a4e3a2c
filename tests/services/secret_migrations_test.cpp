#include "services/secret_migrations.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "../persistence/db_fixture.hpp"
#include "common/json.hpp"
#include "models/request_config.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/parse_auth_type.hpp"
#include "persistence/stored_auth.hpp"
#include "secret_store_fixture.hpp"
#include "services/saved_request.hpp"

namespace corvane_client::services {
namespace {

using persistence::testing::column_texts;

std::string config_text(void (*edit)(models::RequestConfig&)) {
    auto config = models::default_request_config();
    edit(config);
    return json::to_text(config);
}

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CredentialMigrations : public testing::InMemoryStoreTest {
protected:
    void SetUp() override {
        InMemoryStoreTest::SetUp();
        path_ = dir_.path() / "m.db";
        auto db = persistence::open_database(path_);
        ASSERT_TRUE(db.ok());
        db_ = std::move(*db);
        ASSERT_TRUE(persistence::init_schema(db_).ok());
        ASSERT_TRUE(db_.execute("INSERT INTO collections (id, name) VALUES (1, 'c')").ok());
    }
    void add_request(int id, std::string_view auth_type, std::optional<std::string> auth_data,
                     std::optional<std::string> config = std::nullopt) {
        ASSERT_TRUE(db_.execute("INSERT INTO collection_requests (id, collection_id, name, method, url, auth_type, "
                                "auth_data, config_json) VALUES (?1, 1, 'r', 'GET', 'http://x/', ?2, ?3, ?4)",
                                id, auth_type, auth_data, config)
                        .ok());
    }
    std::string whole_file() { return file_bytes(path_) + file_bytes(path_.string() + "-wal"); }

    persistence::testing::TempDir dir_;
    std::filesystem::path path_;
    persistence::Database db_;
};

TEST_F(CredentialMigrations, MovesPlaintextAuthOnceAndLeavesNoCopyInTheFile) {
    add_request(1, "basic", std::string("alice:Plain-Pass-77"));
    add_request(2, "bearer", std::string("Tok-Revisioned-99"), config_text([](models::RequestConfig& c) { c.keyring_revision = "abc"; }));
    auto results = run_credential_migrations(db_, store());
    ASSERT_TRUE(results.auth.ok()) << results.auth.error().to_string();
    EXPECT_EQ(*results.auth, 1u);
    EXPECT_EQ(store().secret_of(secret_account(SecretCategory::Auth, "req_1", "pass")),
              std::optional<std::string>("Plain-Pass-77"));
    auto rows = column_texts(db_, "SELECT auth_data FROM collection_requests ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].find("Plain-Pass-77"), std::string::npos);
    EXPECT_NE(rows[0].find("alice"), std::string::npos);
    {  // marked as stored: an entry the store loses later is missing, not an empty password
        auto auth = persistence::parse_stored_auth(persistence::parse_auth_type("basic"), rows[0]);
        ASSERT_TRUE(auth);
        const auto account = secret_account(SecretCategory::Auth, "req_1", "pass");
        ASSERT_TRUE(store().remove(kSecretServiceName, account).value_or(false));
        auto missing = restore_saved_auth(store(), "req_1", *auth);
        ASSERT_TRUE(missing.ok());
        ASSERT_TRUE(*missing);
        EXPECT_EQ((*missing)->label, "Basic auth password");
    }
    EXPECT_EQ(rows[1], "Tok-Revisioned-99");  // saved under a revision: never touched
    EXPECT_EQ(persistence::get_setting(db_, kAuthMigrationFlag), std::optional<std::string>("true"));
    EXPECT_EQ(whole_file().find("Plain-Pass-77"), std::string::npos);
    EXPECT_FALSE(command_line_migration_notice(results));

    // Done once: a new plaintext row is not looked at again.
    add_request(3, "basic", std::string("bob:Second-Pass-88"));
    EXPECT_EQ(*migrate_auth_secrets_to_keyring(db_, store()), 0u);
    EXPECT_FALSE(store().secret_of(secret_account(SecretCategory::Auth, "req_3", "pass")));
}

TEST_F(CredentialMigrations, WithoutAStoreRowsStayAndTheFlagStaysUnset) {
    add_request(1, "basic", std::string("alice:Plain-Pass-77"));
    add_request(2, "bearer", std::string("Bearer-Tok-55"));
    store().set_unavailable("The name org.freedesktop.secrets was not provided");
    auto results = run_credential_migrations(db_, store());
    ASSERT_FALSE(results.auth.ok());
    EXPECT_EQ(results.auth.error().to_string(),
              "IO error: Credential migration pending for 2 request(s). Unlock the system keyring and restart.");
    EXPECT_EQ(command_line_migration_notice(results), results.auth.error().to_string());
    EXPECT_EQ(column_texts(db_, "SELECT auth_data FROM collection_requests ORDER BY id"),
              (std::vector<std::string>{"alice:Plain-Pass-77", "Bearer-Tok-55"}));
    EXPECT_FALSE(persistence::get_setting(db_, kAuthMigrationFlag));
    EXPECT_NE(take_log().find("Auth migration for request 1 will be retried"), std::string::npos);

    store().set_unavailable(std::nullopt);
    auto again = migrate_auth_secrets_to_keyring(db_, store());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 2u);
}

TEST_F(CredentialMigrations, EnvironmentAndProxySecrets) {
    ASSERT_TRUE(db_.execute("INSERT INTO environments (id, name, variables, secret_keys) VALUES "
                            "(4, 'dev', '[[\"api_key\",\"Env-Secret-11\"],[\"host\",\"h\"]]', '[\"api_key\"]'), "
                            "(5, 'empty', '[[\"api_key\",\"\"]]', '[\"api_key\"]')")
                    .ok());
    add_request(6, "none", std::nullopt, config_text([](models::RequestConfig& c) { c.proxy_url = "http://pu:Proxy-Pw-22@proxy.test:3128"; }));
    auto results = run_credential_migrations(db_, store());
    ASSERT_TRUE(results.env.ok());
    EXPECT_EQ(*results.env, 1u);
    ASSERT_TRUE(results.global_proxy.ok());
    EXPECT_FALSE(*results.global_proxy);
    ASSERT_TRUE(results.request_proxy.ok());
    EXPECT_EQ(*results.request_proxy, 1u);
    EXPECT_EQ(store().secret_of(secret_account(SecretCategory::Env, "env_4", "api_key")),
              std::optional<std::string>("Env-Secret-11"));
    for (auto flag : {kEnvMigrationFlag, kGlobalProxyMigrationFlag, kRequestProxyMigrationFlag})
        EXPECT_EQ(persistence::get_setting(db_, flag), std::optional<std::string>("true")) << flag;
    // The moved value leaves its mark in the row; an empty one stays empty.
    EXPECT_EQ(column_texts(db_, "SELECT variables FROM environments ORDER BY id"),
              (std::vector<std::string>{R"([["api_key","__redacted__"],["host","h"]])", R"([["api_key",""]])"}));
    const std::string file = whole_file();
    EXPECT_EQ(file.find("Env-Secret-11"), std::string::npos);
    EXPECT_EQ(file.find("Proxy-Pw-22"), std::string::npos);
    auto config = column_texts(db_, "SELECT config_json FROM collection_requests WHERE id = 6");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_NE(config[0].find("proxy.test"), std::string::npos);
}

TEST_F(CredentialMigrations, ProxyMigrationStoppedByAReadErrorStaysPending) {
    auto with_proxy = [](models::RequestConfig& c) { c.proxy_url = "http://pu:Proxy-Pw-33@proxy.test:3128"; };
    add_request(1, "none", std::nullopt, config_text(with_proxy));
    add_request(2, "none", std::nullopt, std::string(5000, 'x'));
    add_request(3, "none", std::nullopt, config_text(with_proxy));
    // Reading the second row fails ("string or blob too big"), as a damaged
    // page would.
    const int old_limit = sqlite3_limit(db_.handle(), SQLITE_LIMIT_LENGTH, 2000);
    auto stopped = migrate_request_proxy_secrets_to_keyring(db_, store());
    EXPECT_FALSE(stopped.ok());
    EXPECT_FALSE(persistence::get_setting(db_, kRequestProxyMigrationFlag));

    sqlite3_limit(db_.handle(), SQLITE_LIMIT_LENGTH, old_limit);
    auto again = migrate_request_proxy_secrets_to_keyring(db_, store());
    ASSERT_TRUE(again.ok()) << again.error().to_string();
    EXPECT_EQ(persistence::get_setting(db_, kRequestProxyMigrationFlag), std::optional<std::string>("true"));
    for (const auto& config : column_texts(db_, "SELECT config_json FROM collection_requests WHERE id IN (1, 3)"))
        EXPECT_EQ(config.find("Proxy-Pw-33"), std::string::npos) << config;
    EXPECT_EQ(store().secret_of(secret_account(SecretCategory::Proxy, "req_3", "proxy_url")),
              std::optional<std::string>("http://pu:Proxy-Pw-33@proxy.test:3128"));
}

}  // namespace
}  // namespace corvane_client::services
