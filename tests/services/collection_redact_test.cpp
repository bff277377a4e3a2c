// Collection files made free of credentials, and the export gather.
#include <gtest/gtest.h>

#include "../persistence/db_fixture.hpp"
#include "../persistence/memory_store_fixture.hpp"
#include "services/collection_export.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"
#include "services/collection_redact.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

class CollectionRedact : public testing::MemoryStoreTest {};

CollectionRequest bearer_request(std::string token_value) {
    CollectionRequest r;
    r.id = 1;
    r.name = "r";
    r.method = "GET";
    r.url = "https://api.test/x";
    r.auth_type = AuthType::Bearer;
    r.auth_data = json::to_text(models::Auth(models::Auth::BearerToken{std::move(token_value)}));
    return r;
}

TEST_F(CollectionRedact, MarksVariablesUsedAsCredentials) {
    struct Case {
        std::string token;
        std::vector<std::string> marked;
    };
    const std::vector<Case> cases = {
        {"Bearer {{api_token}}", {"api_token"}},
        {"bearer {{api_token}}", {}},
        {"{{ api_token }}", {}},
        {"{{api_token}}{{other}}", {}},
        {"{{api_token}}", {"api_token"}},
    };
    for (const auto& c : cases) {
        Collection col;
        col.variables = {{"api_token", "v"}, {"other", "w"}};
        mark_secret_collection_variables(col, {bearer_request(c.token)});
        EXPECT_EQ(col.secret_keys, c.marked) << c.token;
    }
}

TEST_F(CollectionRedact, TakesCredentialsOutAndScrubsTheirTexts) {
    Collection col;
    col.name = "c";
    col.variables = {{"client_secret", "cs-value-1"}, {"host", "h"}, {"pw_password", "__redacted__"}};
    std::vector<CollectionFolder> folders{{1, 0, "folder with lit-token-9", std::nullopt, 0}};
    auto r = bearer_request("");
    r.auth_type = AuthType::Basic;
    r.auth_data = "alice:basic-pass-7";  // legacy text form
    r.headers = {{"Authorization", "Bearer lit-token-9"},
                 {"X-Plain", "__corvane_secret_field_short"},
                 {"X-Ref", "Bearer {{api}}"}};
    r.url = "https://u:url-pw-5@api.test/x?q=lit-token-9";
    r.scripts = "console.log('basic-pass-7 cs-value-1')";
    r.body_type = models::BodyType::FormUrlencoded;
    r.body = "password=form-pw-3&a=1";
    std::vector<CollectionRequest> requests{r};
    auto secrets = redact_collection_file({col, folders, requests}, nullptr);
    ASSERT_TRUE(secrets.ok()) << secrets.error().to_string();
    for (std::size_t i = 1; i < secrets->size(); ++i) EXPECT_GE((*secrets)[i - 1].size(), (*secrets)[i].size());

    EXPECT_EQ(col.variables, (NamedValues{{"client_secret", ""}, {"host", "h"}, {"pw_password", "__redacted__"}}));
    EXPECT_EQ(col.secret_keys, (std::vector<std::string>{"client_secret", "pw_password"}));
    const auto& q = requests[0];
    EXPECT_EQ(q.headers[0].second, "__redacted__");
    EXPECT_EQ(q.headers[1].second, "__redacted__");
    EXPECT_EQ(q.headers[2].second, "Bearer {{api}}");
    EXPECT_EQ(q.auth_data, services::serialize_auth_without_secrets(models::Auth::Basic{"alice", ""}));
    EXPECT_EQ(q.body->find("form-pw-3"), std::string::npos);
    EXPECT_NE(q.body->front(), '?');
    const std::string everything = folders[0].name + q.url + *q.scripts + *q.body + *q.auth_data;
    for (const char* secret : {"lit-token-9", "basic-pass-7", "cs-value-1", "url-pw-5", "form-pw-3"})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in " << everything;

    auto bad = bearer_request("x");
    bad.config_json = "not json";
    std::vector<CollectionRequest> bad_requests{bad};
    auto failed = redact_collection_file({col, folders, bad_requests}, nullptr);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().to_string().find("Invalid saved request configuration"), std::string::npos);
}

TEST_F(CollectionRedact, ExportGatherHoldsNoStoredSecret) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"api_token", "var-secret-1"}}, {"api_token"}).ok());
    NewCollectionRequest n;
    n.collection_id = c.id;
    n.name = "r";
    n.method = "GET";
    n.url = "https://api.test/?echo=var-secret-1";
    services::SecretFieldList pending;
    n.headers = {{"X-Key", services::make_secret_placeholder("field-secret-2", pending)}};
    n.auth_type = AuthType::Bearer;
    n.auth_data = services::serialize_auth_without_secrets(models::Auth::BearerToken{""});
    n.scripts = "// field-secret-2 token-secret-3";
    auto row = *insert_collection_request(db, n);
    auto key = saved_request_key(row);
    ASSERT_EQ(services::store_secret_fields(*store, services::SecretCategory::RequestField, key, pending), 0u);
    ASSERT_TRUE(services::store_auth_secrets(*store, key, models::Auth::BearerToken{"token-secret-3"}).ok());

    bool store_unread = true;
    auto file = load_collection_for_export(db, store.get(), c.id, &store_unread);
    ASSERT_TRUE(file.ok()) << file.error().to_string();
    EXPECT_FALSE(store_unread);
    EXPECT_EQ(file->format_version, 1u);
    EXPECT_EQ(file->collection.secret_keys, (std::vector<std::string>{"api_token"}));
    const std::string text = import_::write_collection_file(*file);
    for (const char* secret : {"var-secret-1", "field-secret-2", "token-secret-3"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    EXPECT_EQ(file->collection.variables, (NamedValues{{"api_token", ""}}));

    // A store that cannot be read leaves the export whole, and says so; the
    // row's mark of a stored value is no value of the file either.
    store->set_unavailable("the credential store is locked");
    auto unchecked = load_collection_for_export(db, store.get(), c.id, &store_unread);
    store->set_unavailable(std::nullopt);
    ASSERT_TRUE(unchecked.ok()) << unchecked.error().to_string();
    EXPECT_TRUE(store_unread);
    EXPECT_EQ(unchecked->requests.size(), 1u);
    EXPECT_EQ(unchecked->collection.variables, (NamedValues{{"api_token", ""}}));

    // Nor is it when the store lost the entry, or when no store is asked.
    ASSERT_TRUE(services::delete_secret(*store, services::SecretCategory::Collection, collection_vars_key(c), "api_token"));
    auto lost = load_collection_for_export(db, store.get(), c.id);
    ASSERT_TRUE(lost.ok()) << lost.error().to_string();
    EXPECT_EQ(lost->collection.variables, (NamedValues{{"api_token", ""}}));
    auto storeless = load_collection_for_export(db, nullptr, c.id);
    ASSERT_TRUE(storeless.ok()) << storeless.error().to_string();
    EXPECT_EQ(storeless->collection.variables, (NamedValues{{"api_token", ""}}));

    auto missing = load_collection_for_export(db, store.get(), 4242);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().to_string().find("Collection 4242 not found"), std::string::npos);
}

}  // namespace
}  // namespace corvane_client::persistence
