// The global settings' proxy secrets at start: what the database knows about
// a stored proxy_url decides whether the credential store is asked at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../persistence/db_fixture.hpp"
#include "models/request_config.hpp"
#include "persistence/database_settings.hpp"
#include "persistence/global_config_store.hpp"
#include "secret_store_fixture.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {
namespace {

constexpr std::string_view kStoredUrl = "http://pu:Proxy-Pw-31@proxy.test:3128";
const std::string kAccount = secret_account(SecretCategory::Proxy, kGlobalConfigSecretKey, "proxy_url");

class GlobalProxySecrets : public testing::InMemoryStoreTest {
protected:
    std::optional<std::string> noted() const { return persistence::get_setting(db_, persistence::kGlobalProxyUrlSecretKey); }
    // The proxy_url a start puts into settings without a proxy, and the
    // store's reads it took.
    std::pair<std::optional<std::string>, std::size_t> restore_bare() {
        models::RequestConfig bare;
        const auto before = store().reads();
        restore_global_proxy_secrets(db_, store(), bare);
        return {bare.proxy_url, store().reads() - before};
    }
    persistence::Database db_ = persistence::testing::memory_db_with_schema();
};

TEST_F(GlobalProxySecrets, ANewDatabaseAsksTheStoreOnlyOnceASaveMayHaveStoredAProxyUrl) {
    // An entry that this database never wrote (another database's) is not
    // looked for.
    ASSERT_TRUE(set_secret(store(), SecretCategory::Proxy, kGlobalConfigSecretKey, "proxy_url", "http://other@p"));
    EXPECT_EQ(restore_bare(), std::make_pair(std::optional<std::string>(), std::size_t{0}));

    models::RequestConfig saved;
    saved.proxy_url = std::string(kStoredUrl);
    EXPECT_EQ(store_global_proxy_secrets(db_, store(), saved), 0u);
    EXPECT_EQ(saved.proxy_url, std::optional<std::string>("http://proxy.test:3128/"));
    EXPECT_EQ(noted(), std::optional<std::string>("possible"));

    // Settings that have a proxy_url always get the stored one back; a stored
    // proxy_url is put back also when the settings have none.
    models::RequestConfig with_url = saved;
    restore_global_proxy_secrets(db_, store(), with_url);
    EXPECT_EQ(with_url.proxy_url, std::optional<std::string>(kStoredUrl));
    EXPECT_EQ(restore_bare(), std::make_pair(std::optional<std::string>(kStoredUrl), std::size_t{1}));
}

TEST_F(GlobalProxySecrets, AnOlderDatabaseAsksUntilALookUpFindsNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> entry;     // what the store holds
        bool failing;                         // every operation of the store fails
        std::optional<std::string> restored;  // what the first start puts back
        std::optional<std::string> note;      // what it notes
        std::size_t reads_after;              // the store's reads at the next start
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, std::nullopt, "none", 0},
        {"an entry", std::string(kStoredUrl), false, std::string(kStoredUrl), std::nullopt, 1},
        {"a store that fails", std::nullopt, true, std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        db_ = persistence::testing::memory_db_with_schema();
        ASSERT_TRUE(db_.execute_batch("PRAGMA application_id = 0").ok());
        store_ = std::make_shared<testing::InMemorySecretStore>();
        if (c.entry) {
            ASSERT_TRUE(store().write(kSecretServiceName, kAccount, *c.entry)) << c.name;
        }
        if (c.failing) store().set_unavailable("no keyring here");

        EXPECT_EQ(restore_bare(), std::make_pair(c.restored, std::size_t{1})) << c.name;
        EXPECT_EQ(noted(), c.note) << c.name;
        EXPECT_EQ(restore_bare().second, c.reads_after) << c.name;
    }
    EXPECT_NE(take_log().find("Failed to restore proxy 'proxy_url' for 'global_config': IO error"), std::string::npos);
}

}  // namespace
}  // namespace corvane_client::services
