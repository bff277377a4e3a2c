// Saved requests back to sendable drafts, secrets restored.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../persistence/db_fixture.hpp"
#include "../persistence/memory_store_fixture.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

using corvane_test::InMemorySecretStore;
using services::SecretCategory;

class SavedRequest : public testing::MemoryStoreTest {};

CollectionRequest plain_row() {
    CollectionRequest r;
    r.id = 5;
    r.name = "Orders";
    r.method = "POST";
    r.url = "https://example.test/{{path}}";
    return r;
}

TEST_F(SavedRequest, SecretsRoundTripThroughTheStore) {
    auto db = testing::memory_db_with_schema();
    auto c = *insert_collection(db, "c", std::nullopt);
    ASSERT_TRUE(save_collection_variables(db, *store, c.id, {{"api_token", "var-secret"}}, {"api_token"}).ok());

    // What a save of the editor leaves: placeholders and emptied secrets.
    models::RequestConfig config;
    config.keyring_revision = "0123456789abcdef0123456789abcdef";
    config.proxy = models::ProxyConfig{"http://proxy.test:3128", models::ProxyAuth{"pu", "proxy-pass"}};
    config.proxy_url = "http://pu:url-pass@proxy.test:3128";
    NewCollectionRequest n;
    n.collection_id = c.id;
    n.name = "r";
    n.method = "GET";
    n.url = "https://example.test/";
    n.auth_type = AuthType::Bearer;
    n.auth_data = services::serialize_auth_without_secrets(models::Auth::BearerToken{"bearer-secret"});
    services::SecretFieldList pending;
    n.headers = {{"X-Key", services::make_secret_placeholder("header-secret", pending)}};
    n.params = {{"sig", "__redacted__"}};
    auto row = *insert_collection_request(db, n);
    auto key = services::request_secret_key(row.id, config.keyring_revision);
    ASSERT_TRUE(services::store_auth_secrets(*store, key, models::Auth::BearerToken{"bearer-secret"}).ok());
    ASSERT_EQ(services::store_proxy_secrets(*store, key, config), 0u);
    ASSERT_EQ(services::store_secret_fields(*store, SecretCategory::RequestField, key, pending), 0u);
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET config_json = ?1 WHERE id = ?2", json::to_text(config),
                           row.id).ok());

    const auto rows = testing::column_texts(
        db, "SELECT variables FROM collections UNION ALL "
            "SELECT headers || params || auth_data || config_json FROM collection_requests");
    ASSERT_EQ(rows.size(), 2u);
    for (const char* secret : {"var-secret", "bearer-secret", "proxy-pass", "url-pass", "header-secret"})
        for (const auto& text : rows) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    auto stored = **get_collection_request(db, row.id);
    EXPECT_EQ(stored.config_json->find("proxy-pass"), std::string::npos);
    EXPECT_EQ(stored.config_json->find("url-pass"), std::string::npos);
    EXPECT_EQ(stored.auth_data->find("bearer-secret"), std::string::npos);

    auto loaded = *load_collections(db, *store);
    EXPECT_EQ(loaded[0].variables[0].second, "var-secret");
    models::RequestConfig global;
    auto out = saved_request_to_draft(*store, stored, global, MissingSecret::Fail);
    ASSERT_TRUE(out.ok()) << out.error().to_string();
    const auto& d = out->draft;
    EXPECT_EQ(d.auth, models::Auth(models::Auth::BearerToken{"bearer-secret"}));
    EXPECT_EQ(d.headers[0], (models::KeyValueRow{"X-Key", "header-secret", true}));
    EXPECT_EQ(d.params[0], (models::KeyValueRow{"sig", "__redacted__", true}));
    ASSERT_TRUE(d.config.proxy && d.config.proxy->auth);
    EXPECT_EQ(d.config.proxy->auth->password, "proxy-pass");
    EXPECT_EQ(d.config.proxy_url, "http://pu:url-pass@proxy.test:3128");
    EXPECT_EQ(d.config.keyring_revision, config.keyring_revision);
}

TEST_F(SavedRequest, ConfigurationMerge) {
    models::RequestConfig global;
    global.user_agent = "global";
    global.keyring_revision = "g";
    models::RequestConfig own;
    own.user_agent = "own";
    own.keyring_revision = "r";
    EXPECT_EQ(effective_request_config(own, global).user_agent, "own");
    own.inherit_network_settings = true;
    auto merged = effective_request_config(own, global);
    EXPECT_EQ(merged.user_agent, "global");
    EXPECT_EQ(merged.keyring_revision, "r");
    own.keyring_revision.reset();
    EXPECT_EQ(effective_request_config(own, global).keyring_revision, std::nullopt);

    // Without config_json: the global settings, entries under "req_{id}".
    auto row = plain_row();
    ASSERT_TRUE(services::set_secret(*store, SecretCategory::RequestField, "req_5", "", "empty-id").ok());
    row.headers = {{"A", "__corvane_secret_field_"}, {"B", "__corvane_secret_field"}};
    auto out = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
    ASSERT_TRUE(out.ok()) << out.error().to_string();
    EXPECT_EQ(out->draft.config, global);
    EXPECT_EQ(out->draft.headers[0], (models::KeyValueRow{"A", "empty-id", true}));
    EXPECT_EQ(out->draft.headers[1], (models::KeyValueRow{"B", "__corvane_secret_field", false}));
}

TEST_F(SavedRequest, BodiesAndFailures) {
    models::RequestConfig global;
    auto row = plain_row();
    row.body_type = models::BodyType::FormUrlencoded;
    row.body = "a=1&&b=x+y&c";
    auto form = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form->draft.body, models::DraftBody(models::DraftBody::FormUrlencoded{{{"a", "1"}, {"b", "x y"}, {"c", ""}}}));
    row.body_type = models::BodyType::Binary;
    EXPECT_EQ(saved_request_to_draft(*store, row, global, MissingSecret::Fail)->draft.body,
              models::DraftBody(models::DraftBody::Raw{row.body, "application/octet-stream"}));
    row.body_type = models::BodyType::None;
    EXPECT_EQ(saved_request_to_draft(*store, row, global, MissingSecret::Fail)->draft.body,
              models::DraftBody(models::DraftBody::Raw{row.body, "text/plain"}));
    row.scripts = "  \n";
    EXPECT_EQ(saved_request_to_draft(*store, row, global, MissingSecret::Fail)->scripts, protocols::RequestScripts{});

    struct Case {
        models::BodyType type;
        std::optional<std::string> body, config, header;
        std::string message;
    };
    const std::vector<Case> cases = {
        {models::BodyType::Graphql, "{}", "not json", std::nullopt, "Saved GraphQL operations must be run in the GraphQL view"},
        {models::BodyType::Json, "{}", "not json", std::nullopt, "Invalid saved request configuration"},
        {models::BodyType::Multipart, "not json", std::nullopt, std::nullopt, "Invalid saved multipart body"},
        {models::BodyType::Json, "{}", std::nullopt, "__corvane_secret_field_" + std::string(32, 'f'),
         "The credential for header H of 'Orders' is missing from the credential store: enter it again or import the "
         "collection again"},
    };
    for (const auto& c : cases) {
        auto r = plain_row();
        r.body_type = c.type;
        r.body = c.body;
        r.config_json = c.config;
        if (c.header) r.headers = {{"H", *c.header}};
        auto out = saved_request_to_draft(*store, r, global, MissingSecret::Fail);
        ASSERT_FALSE(out.ok()) << c.message;
        EXPECT_EQ(out.error().kind(), AppError::Kind::Validation);
        EXPECT_NE(out.error().to_string().find(c.message), std::string::npos) << out.error().to_string();
    }
}

// The command line fails where the window opens what it can: one restore,
// the rule for what cannot be had its parameter.
TEST_F(SavedRequest, EachRoadKeepsItsRuleForWhatCannotBeRestored) {
    const models::RequestConfig global = models::default_request_config();
    const std::string missing_field = "__corvane_secret_field_" + std::string(32, 'e');
    ASSERT_TRUE(set_secret(*store, SecretCategory::RequestField, "req_5", std::string(32, 'a'), "kept").ok());
    const std::string kept_field = "__corvane_secret_field_" + std::string(32, 'a');
    struct Case {
        std::string what;
        std::function<void(CollectionRequest&)> shape;
        std::string failure;  // part of the error by MissingSecret::Fail
        std::function<void(const SavedRequestDraft&)> opened;  // what MissingSecret::Redact gives
    };
    const std::vector<Case> cases = {
        {"a secret row without its entry",
         [&](CollectionRequest& r) {
             r.headers = {{"H", missing_field}, {"K", kept_field}};
             r.params = {{"p", missing_field}};
         },
         "The credential for header H of 'Orders' is missing from the credential store",
         [](const SavedRequestDraft& d) {
             using Place = services::MissingCredential::Place;
             EXPECT_EQ(d.draft.headers[0], (models::KeyValueRow{"H", "__redacted__", true}));
             EXPECT_EQ(d.draft.headers[1], (models::KeyValueRow{"K", "kept", true}));
             EXPECT_EQ(d.draft.params[0], (models::KeyValueRow{"p", "__redacted__", true}));
             EXPECT_EQ(d.gaps.secret_rows, (std::vector<std::string>{"H", "p"}));
             EXPECT_EQ(d.gaps.missing_credentials,
                       (std::vector<services::MissingCredential>{{Place::Header, "H", "header H"},
                                                                 {Place::Param, "p", "query parameter p"}}));
         }},
        {"a Bearer token without its entry",
         [&](CollectionRequest& r) {
             r.auth_type = AuthType::Bearer;
             r.auth_data = services::serialize_auth_without_secrets(models::Auth::BearerToken{"t"});
         },
         "Validation error: The credential for Bearer token of 'Orders' is missing from the credential store: enter it "
         "again or import the collection again",
         [](const SavedRequestDraft& d) {
             EXPECT_EQ(d.gaps.missing_credentials,
                       (std::vector<services::MissingCredential>{
                           {services::MissingCredential::Place::Auth, "token", "Bearer token"}}));
         }},
        {"an API key without its entry",
         [&](CollectionRequest& r) {
             r.auth_type = AuthType::ApiKey;
             r.auth_data = services::serialize_auth_without_secrets(
                 models::Auth::ApiKey{"X-Key", "v", models::ApiKeyLocation::Header});
         },
         "The credential for API key of 'Orders' is missing",
         [](const SavedRequestDraft& d) { EXPECT_EQ(d.gaps.missing_credentials.size(), 1u); }},
        {"a Basic password the row marks as stored, without its entry",
         [&](CollectionRequest& r) {
             r.auth_type = AuthType::Basic;
             r.auth_data = services::serialize_saved_auth(models::Auth::Basic{"alice", "pw"});
         },
         "Validation error: The credential for Basic auth password of 'Orders' is missing from the credential store: "
         "enter it again or import the collection again",
         [](const SavedRequestDraft& d) {
             ASSERT_NE(d.draft.auth.get<models::Auth::Basic>(), nullptr);
             EXPECT_EQ(d.draft.auth.get<models::Auth::Basic>()->pass, "__redacted__");
             EXPECT_EQ(d.gaps.missing_credentials,
                       (std::vector<services::MissingCredential>{
                           {services::MissingCredential::Place::Auth, "pass", "Basic auth password"}}));
         }},
        {"a Digest password the row marks as stored, without its entry",
         [&](CollectionRequest& r) {
             r.auth_type = AuthType::Digest;
             r.auth_data = services::serialize_saved_auth(models::Auth::Digest{"bob", "pw"});
         },
         "The credential for Digest auth password of 'Orders' is missing",
         [](const SavedRequestDraft& d) { EXPECT_EQ(d.gaps.missing_credentials.size(), 1u); }},
        {"a proxy password the settings mark as stored, without its entry",
         [&](CollectionRequest& r) {
             models::RequestConfig config;
             config.keyring_revision = std::string(32, 'c');
             config.proxy = models::ProxyConfig{"http://proxy.test:3128", models::ProxyAuth{"pu", "proxy-pass"}};
             InMemorySecretStore elsewhere;
             EXPECT_EQ(services::store_proxy_secrets_marked(elsewhere, "req_5_" + std::string(32, 'c'), config), 0u);
             r.config_json = json::to_text(config);
         },
         "The credential for proxy password of 'Orders' is missing",
         [](const SavedRequestDraft& d) {
             ASSERT_TRUE(d.draft.config.proxy && d.draft.config.proxy->auth);
             EXPECT_EQ(d.draft.config.proxy->auth->password, "__redacted__");
             EXPECT_EQ(d.gaps.missing_credentials,
                       (std::vector<services::MissingCredential>{
                           {services::MissingCredential::Place::Proxy, "pass", "proxy password"}}));
         }},
        {"a secret row the store cannot read",
         [&](CollectionRequest& r) {
             r.headers = {{"H", kept_field}};
             store->fail_account("request_field:req_5:" + std::string(32, 'a'));
         },
         "refused",
         [](const SavedRequestDraft& d) {
             EXPECT_EQ(d.draft.headers[0].value, "__redacted__");
             EXPECT_EQ(d.gaps.secret_rows, (std::vector<std::string>{"H"}));
             EXPECT_TRUE(d.gaps.missing_credentials.empty()) << "unreadable is not missing";
         }},
        {"auth secrets the store cannot read",
         [&](CollectionRequest& r) {
             r.auth_type = AuthType::Bearer;
             r.auth_data = services::serialize_auth_without_secrets(models::Auth::BearerToken{"t"});
             r.headers = {{"K", kept_field}};
             store->fail_account("auth:req_5:token");
         },
         "refused",
         [](const SavedRequestDraft& d) {
             ASSERT_TRUE(d.gaps.auth);
             EXPECT_TRUE(d.gaps.missing_credentials.empty()) << "unreadable is not missing";
             EXPECT_NE(d.draft.auth.get<models::Auth::BearerToken>(), nullptr);
             EXPECT_EQ(d.draft.headers[0].value, "kept") << "the rest is restored";
         }},
        {"settings that do not read", [](CollectionRequest& r) { r.config_json = "not json"; },
         "Invalid saved request configuration",
         [&](const SavedRequestDraft& d) { EXPECT_EQ(d.draft.config, global); }},
        {"a multipart body that does not read",
         [](CollectionRequest& r) {
             r.body_type = models::BodyType::Multipart;
             r.body = "not json";
         },
         "Invalid saved multipart body", [](const SavedRequestDraft& d) { EXPECT_TRUE(d.gaps.body); }},
        {"scripts that do not read", [](CollectionRequest& r) { r.scripts = "{not json"; }, "",
         [](const SavedRequestDraft& d) {
             EXPECT_TRUE(d.gaps.scripts);
             EXPECT_EQ(d.scripts, protocols::RequestScripts{});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = plain_row();
        c.shape(row);
        auto failed = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error().to_string().find(c.failure), std::string::npos) << failed.error().to_string();
        auto opened = saved_request_to_draft(*store, row, global, MissingSecret::Redact);
        ASSERT_TRUE(opened.ok()) << opened.error().to_string();
        c.opened(*opened);
        store = std::make_shared<InMemorySecretStore>();
        ASSERT_TRUE(set_secret(*store, SecretCategory::RequestField, "req_5", std::string(32, 'a'), "kept").ok());
    }
    // A row with nothing missing opens alike by both rules, with no gaps.
    auto row = plain_row();
    row.headers = {{"K", kept_field}};
    auto fail = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
    auto redact = saved_request_to_draft(*store, row, global, MissingSecret::Redact);
    ASSERT_TRUE(fail.ok() && redact.ok());
    EXPECT_EQ(fail->draft, redact->draft);
    EXPECT_TRUE(redact->gaps.secret_rows.empty());
    EXPECT_FALSE(redact->gaps.auth || redact->gaps.body || redact->gaps.scripts);
}

// Only a password the row marks as stored needs its entry: with it the
// password comes back; an empty one, or one of a row written before the mark,
// is sent empty as it always was.
TEST_F(SavedRequest, OnlyAPasswordTheRowMarksNeedsItsEntry) {
    const models::RequestConfig global = models::default_request_config();
    struct Case {
        std::string what;
        std::string auth_data;
        bool stored;  // the entry "pw" is in the store
        std::string sent;
    };
    const models::Auth basic = models::Auth::Basic{"alice", "pw"};
    const std::vector<Case> cases = {
        {"marked, with its entry", services::serialize_saved_auth(basic), true, "pw"},
        {"empty when saved", services::serialize_saved_auth(models::Auth::Basic{"alice", ""}), false, ""},
        {"a row written before the mark", services::serialize_auth_without_secrets(basic), false, ""},
        {"a placeholder", services::serialize_saved_auth(models::Auth::Basic{"alice", "{{pw}}"}), false, "{{pw}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store = std::make_shared<InMemorySecretStore>();
        if (c.stored) ASSERT_TRUE(services::store_auth_secrets(*store, "req_5", basic).ok());
        auto row = plain_row();
        row.auth_type = AuthType::Basic;
        row.auth_data = c.auth_data;
        auto draft = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
        ASSERT_TRUE(draft.ok()) << draft.error().to_string();
        ASSERT_NE(draft->draft.auth.get<models::Auth::Basic>(), nullptr);
        EXPECT_EQ(draft->draft.auth.get<models::Auth::Basic>()->pass, c.sent);
    }

    // A proxy password: marked and stored, or empty in settings written before.
    models::RequestConfig config;
    config.keyring_revision = std::string(32, 'c');
    config.proxy = models::ProxyConfig{"http://proxy.test:3128", models::ProxyAuth{"pu", "proxy-pass"}};
    const std::string key = "req_5_" + std::string(32, 'c');
    store = std::make_shared<InMemorySecretStore>();
    EXPECT_EQ(services::store_proxy_secrets_marked(*store, key, config), 0u);
    EXPECT_EQ(config.proxy->auth->password, "__redacted__");
    auto row = plain_row();
    row.config_json = json::to_text(config);
    auto restored = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
    ASSERT_TRUE(restored.ok()) << restored.error().to_string();
    EXPECT_EQ(restored->draft.config.proxy->auth->password, "proxy-pass");
    config.proxy->auth->password.clear();
    row.config_json = json::to_text(config);
    store = std::make_shared<InMemorySecretStore>();
    auto before = saved_request_to_draft(*store, row, global, MissingSecret::Fail);
    ASSERT_TRUE(before.ok()) << before.error().to_string();
    EXPECT_EQ(before->draft.config.proxy->auth->password, "");
}

}  // namespace
}  // namespace corvane_client::persistence

#include "models/auth.hpp"
#include "services/collection_redact.hpp"

namespace corvane_client::persistence {
namespace {

// A saved request of each shape that keeps secrets in the store (the values
// of its auth and of its secret rows written to `store`).
std::vector<CollectionRequest> rows_of_every_shape(InMemorySecretStore& store) {
    const auto with_auth = [&store](std::int32_t id, AuthType type, const models::Auth& auth) {
        CollectionRequest r = plain_row();
        r.id = id;
        r.auth_type = type;
        r.auth_data = services::serialize_auth_without_secrets(auth);
        EXPECT_TRUE(services::store_auth_secrets(store, services::saved_request_key(r), auth).ok());
        return r;
    };
    const auto with_config = [](std::int32_t id, const models::RequestConfig& config) {
        CollectionRequest r = plain_row();
        r.id = id;
        r.config_json = json::to_text(config);
        return r;
    };
    models::OAuth2Config oauth;
    oauth.access_token = "at";
    std::vector<CollectionRequest> rows = {
        plain_row(),
        with_auth(10, AuthType::Bearer, models::Auth::BearerToken{"t"}),
        with_auth(11, AuthType::Basic, models::Auth::Basic{"u", "p"}),
        with_auth(12, AuthType::ApiKey, models::Auth::ApiKey{"k", "v", models::ApiKeyLocation::Header}),
        with_auth(13, AuthType::Digest, models::Auth::Digest{"u", "p"}),
        with_auth(14, AuthType::Oauth2, models::Auth(models::Auth::OAuth2{oauth})),
        with_auth(15, AuthType::Bearer, models::Auth::BearerToken{"{{token}}"}),
    };
    models::RequestConfig proxied;
    proxied.inherit_network_settings = false;
    proxied.keyring_revision = "0123456789abcdef0123456789abcdef";
    proxied.proxy = models::ProxyConfig{"http://proxy.test:3128/", models::ProxyAuth{"pu", ""}};
    rows.push_back(with_config(20, proxied));
    proxied.proxy.reset();
    proxied.proxy_url = "http://proxy.test:3128/";
    rows.push_back(with_config(21, proxied));
    proxied.inherit_network_settings = true;
    rows.push_back(with_config(22, proxied));
    CollectionRequest fields = plain_row();
    fields.id = 30;
    services::SecretFieldList pending;
    fields.headers = {{"X-Key", services::make_secret_placeholder("h", pending)}, {"Plain", "v"}};
    fields.params = {{"sig", services::make_secret_placeholder("s", pending)}};
    EXPECT_EQ(services::store_secret_fields(store, SecretCategory::RequestField, "req_30", pending), 0u);
    rows.push_back(fields);
    return rows;
}

TEST_F(SavedRequest, APrefetchOfItsAccountsAnswersEveryReadOfSendingAndExporting) {
    const auto rows = rows_of_every_shape(*store);
    services::SecretSnapshot snapshot(*store);
    snapshot.prefetch(services::saved_requests_secret_accounts(rows));
    EXPECT_EQ(store->bulk_reads(), 1u);
    for (const auto& row : rows) {
        auto draft = services::saved_request_to_draft(snapshot, row, models::default_request_config(),
                                                      services::MissingSecret::Fail);
        ASSERT_TRUE(draft.ok()) << row.id << ": " << draft.error().to_string();
    }
    models::Collection collection;
    std::vector<models::CollectionFolder> folders;
    auto copies = rows;
    ASSERT_TRUE(services::redact_collection_file({collection, folders, copies}, &snapshot).ok());
    EXPECT_EQ(store->reads(), 0u);
    // A request that keeps nothing in the store names no account.
    EXPECT_TRUE(services::saved_request_secret_accounts(plain_row()).empty());
    EXPECT_TRUE(services::saved_request_secret_accounts(rows[6]).empty());  // a placeholder token
}

}  // namespace
}  // namespace corvane_client::persistence
