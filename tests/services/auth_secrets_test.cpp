/*
 * Checks how credentials move between auth or proxy settings and a secret store, where an entry is
 * addressed as category, key and field, for example "auth:k:token". Storing auth secrets leaves
 * the settings as they are, while storing proxy secrets also strips them from the config, and
 * restoring puts them back. The store tests run against an in-memory store whose accounts can be
 * made to fail; such a failure, like the entries themselves, stays in force for the later steps of
 * the same test. The remaining tests need no store and cover the JSON form without secrets, the
 * list of secret values and the stripping of proxy URLs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "models/auth.hpp"
#include "models/request_config.hpp"
#include "services/secret_store.hpp"
#include "services/secret_store_fixture.hpp"

namespace s = corvane_client::services;
namespace m = corvane_client::models;
using m::Auth;
using s::SecretCategory;

namespace {

using AuthSecrets = s::testing::InMemoryStoreTest;
using ProxySecrets = s::testing::InMemoryStoreTest;
using Texts = std::vector<std::string>;

// The callback receives a default config and sets just the fields a case is about, so the others
// keep their defaults.
Auth oauth2(auto&& fill) {
    m::OAuth2Config c;
    fill(c);
    return Auth(Auth::OAuth2{c});
}

m::RequestConfig with_proxy(std::string url, std::optional<std::string> password,
                            std::optional<std::string> proxy_url = std::nullopt) {
    m::RequestConfig c;
    c.proxy = m::ProxyConfig{std::move(url), std::nullopt};
    // No password means no auth block at all, while "" gives a block with an empty password.
    // Storing treats an absent password as a reason to delete the stored one, so the two must stay
    // distinct.
    if (password) c.proxy->auth = m::ProxyAuth{"user", *password};
    c.proxy_url = std::move(proxy_url);
    return c;
}

}  // namespace

// Each case lists the exact entries expected under key "k"; an empty list means that nothing may
// be written. Placeholders such as "{{token}}" are resolved elsewhere and "__redacted__" only
// marks a hidden value, so neither is a secret worth keeping.
TEST_F(AuthSecrets, StoreSkipsPlaceholdersMarkersAndEmptyValues) {
    struct Case {
        Auth auth;
        std::vector<std::pair<std::string, std::string>> stored;  // account, secret
    };
    const std::vector<Case> cases = {
        {Auth(Auth::None{}), {}},
        {Auth(Auth::BearerToken{"tok"}), {{"auth:k:token", "tok"}}},
        {Auth(Auth::BearerToken{"{{token}}"}), {}},
        {Auth(Auth::BearerToken{""}), {}},
        {Auth(Auth::Basic{"u", "pw"}), {{"auth:k:pass", "pw"}}},
        {Auth(Auth::Basic{"u", "__redacted__"}), {}},
        {Auth(Auth::ApiKey{"X-Key", "kv", m::ApiKeyLocation::Query}), {{"auth:k:value", "kv"}}},
        {Auth(Auth::Digest{"u", "dp"}), {{"auth:k:pass", "dp"}}},
        {oauth2([](auto& c) { c.refresh_token = "r"; }), {{"auth:k:refresh_token", "r"}}},
        {oauth2([](auto& c) {
             // The placeholder sits between two real values to show that a skipped field does not
             // stop the ones after it.
             c.access_token = "a";
             c.refresh_token = "{{r}}";
             c.client_secret = "cs";
         }),
         {{"auth:k:access_token", "a"}, {"auth:k:client_secret", "cs"}}},
    };
    for (const auto& c : cases) {
        // Each case gets a new store, because the count below would otherwise include entries of
        // earlier cases.
        store_ = std::make_shared<s::testing::InMemorySecretStore>();
        ASSERT_TRUE(s::store_auth_secrets(store(), "k", c.auth));
        std::vector<std::pair<std::string, std::string>> stored;
        for (const auto& [address, secret] : store().entries()) stored.emplace_back(address.second, secret);
        // The count catches entries that should not be there and the loop checks the expected
        // ones; together they prove an exact match.
        EXPECT_EQ(stored.size(), c.stored.size());
        for (const auto& want : c.stored) EXPECT_EQ(store().secret_of(want.first), want.second) << want.first;
    }
}

TEST_F(AuthSecrets, StoreStopsAtTheFirstFailure) {
    // OAuth2 fields are stored in the order access token, refresh token, client secret. Failing
    // the middle one shows both what is kept and what is never reached.
    store().fail_account("auth:k:refresh_token");
    const Auth auth = oauth2([](auto& c) {
        c.access_token = "a";
        c.refresh_token = "r";
        c.client_secret = "cs";
    });
    auto r = s::store_auth_secrets(store(), "k", auth);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "IO error: Failed to store secret in keyring 'auth:k:refresh_token': access to "
              "'auth:k:refresh_token' refused");
    EXPECT_EQ(store().secret_of("auth:k:access_token"), "a");  // stored before the failure
    // The client secret was not tried after the failure. Nothing is rolled back either, so a
    // caller that gets an error may have a partly filled store.
    EXPECT_EQ(store().secret_of("auth:k:client_secret"), std::nullopt);
}

TEST_F(AuthSecrets, RestoreFillsOnlyEmptyFields) {
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "k", "token", "stored-token"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "k", "pass", "stored-pass"));
    // An entry that exists but is empty: restoring it must succeed and leave the field empty.
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "k", "access_token", ""));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "k", "client_secret", "cs"));

    Auth bearer(Auth::BearerToken{""});
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::Auth, "k", bearer));
    EXPECT_EQ(bearer.get<Auth::BearerToken>()->token, "stored-token");

    Auth placeholder(Auth::BearerToken{"{{t}}"});
    // For auth settings the marker counts as a filled field and stays in place. Restoring proxy
    // settings differs, as it clears a marker.
    Auth redacted(Auth::Basic{"u", "__redacted__"});
    store().fail_account("auth:k:token");  // a lookup would fail: none happens
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::Auth, "k", placeholder));
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::Auth, "k", redacted));
    EXPECT_EQ(placeholder.get<Auth::BearerToken>()->token, "{{t}}");
    EXPECT_EQ(redacted.get<Auth::Basic>()->pass, "__redacted__");

    // Digest and Basic share the field name "pass", so one entry under a key serves whichever of
    // the two is restored.
    Auth digest(Auth::Digest{"u", ""});
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::Auth, "k", digest));
    EXPECT_EQ(digest.get<Auth::Digest>()->pass, "stored-pass");

    Auth api(Auth::ApiKey{"X", "", m::ApiKeyLocation::Header});
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::Auth, "k", api));
    EXPECT_EQ(api.get<Auth::ApiKey>()->value, "");  // no entry: stays empty

    // One config covers three outcomes: the access token finds an empty entry, the refresh token
    // is already filled and is kept, and the client secret is filled from the store.
    Auth o = oauth2([](auto& c) { c.refresh_token = "keep"; });
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::Auth, "k", o));
    EXPECT_EQ(o.get<Auth::OAuth2>()->config->access_token, "");
    EXPECT_EQ(o.get<Auth::OAuth2>()->config->refresh_token, "keep");
    EXPECT_EQ(o.get<Auth::OAuth2>()->config->client_secret, "cs");

    // another category, and the first read failure stops the restore
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "k2", "access_token", "a"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "k2", "client_secret", "c"));
    // The restore reads in the same order as the store writes. The access token is therefore
    // already set when the refresh token fails, and the client secret stays empty although "c" is
    // stored.
    store().fail_account("auth:k2:refresh_token");
    Auth partial = oauth2([](auto&) {});
    auto r = s::restore_auth_secrets(store(), SecretCategory::Auth, "k2", partial);
    ASSERT_FALSE(r);
    EXPECT_EQ(partial.get<Auth::OAuth2>()->config->access_token, "a");
    EXPECT_EQ(partial.get<Auth::OAuth2>()->config->client_secret, "");
    Auth other(Auth::BearerToken{""});
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::OAuth2, "k", "token", "o-tok"));
    // "auth:k:token" is still set to fail, so success here proves that the lookup went to the
    // OAuth2 category and not to the Auth entry of the same key and field.
    ASSERT_TRUE(s::restore_auth_secrets(store(), SecretCategory::OAuth2, "k", other));
    EXPECT_EQ(other.get<Auth::BearerToken>()->token, "o-tok");
}

TEST_F(AuthSecrets, DeleteRemovesAuthAndProxyFieldsOfTheKey) {
    for (const auto* f : {"token", "pass", "value", "access_token", "refresh_token", "client_secret"})
        ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "req_1", f, "x"));
    for (const auto* f : {"pass", "url", "proxy_url"}) ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "req_1", f, "x"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Auth, "req_2", "token", "other"));
    // "value" lies in the middle of the auth fields, so the test shows that deleting goes on after
    // a failure, unlike storing and restoring.
    store().fail_account("auth:req_1:value");
    s::delete_auth_and_proxy_secrets(store(), "req_1");
    const auto entries = store().entries();
    // Ten entries were set: six auth and three proxy fields of req_1, and one of req_2. Eight are
    // deleted, which leaves the failing one and the one of the other key.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(store().secret_of("auth:req_1:value"), "x");
    EXPECT_EQ(store().secret_of("auth:req_2:token"), "other");
    // The call hands back no error here, so the log is the place where a failed deletion shows.
    EXPECT_NE(take_log().find("Failed to delete auth secret 'value' for 'req_1'"), std::string::npos);
}

TEST(AuthSecretJson, SerializeWithoutSecrets) {
    struct Case {
        Auth auth;
        std::string json;
    };
    // Secret fields become "" unless they hold a placeholder, which is kept because it names a
    // variable and reveals nothing. User names, key names and the location are written as they
    // are.
    const std::vector<Case> cases = {
        {Auth(Auth::None{}), R"("None")"},
        {Auth(Auth::BearerToken{"tok"}), R"({"BearerToken":""})"},
        {Auth(Auth::BearerToken{"{{token}}"}), R"({"BearerToken":"{{token}}"})"},
        {Auth(Auth::Basic{"u", "__redacted__"}), R"({"Basic":{"user":"u","pass":""}})"},
        {Auth(Auth::Digest{"u", "{{p}}"}), R"({"Digest":{"user":"u","pass":"{{p}}"}})"},
        {Auth(Auth::ApiKey{"X-Key", "v", m::ApiKeyLocation::Query}),
         R"({"ApiKey":{"key":"X-Key","value":"","location":"Query"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(s::serialize_auth_without_secrets(c.auth), c.json) << c.json;

    const Auth o = oauth2([](m::OAuth2Config& c) {
        c.grant_type = m::OAuth2GrantType::DeviceCode;
        // This URL carries credentials in two places, the part before the host and a query
        // parameter, next to a placeholder that has to survive.
        c.auth_url = "https://u:p@id.example/auth?client_secret=s&x={{v}}";
        c.token_url = "https://id.example/token?token={{tok}}";
        c.device_auth_url = "https://id.example/device";
        c.client_id = "cid";
        c.client_secret = "cs";
        c.scopes = "a b";
        c.redirect_uri = "http://127.0.0.1/cb?code=1";
        c.pkce_verifier = "verifier";
        c.access_token = "{{at}}";
        c.refresh_token = "rt";
        c.token_expiry = "2030-01-01T00:00:00Z";
        c.device_code = "dc";
        c.user_code = "uc";
        c.verification_uri = "https://id.example/verify";
        c.device_code_expires_in = 600;
        c.device_code_interval = 5;
        c.status = m::OAuth2Status::success("ok");
        c.auto_polling = true;
    });
    const auto text = s::serialize_auth_without_secrets(o);
    // The text is parsed back and compared field by field, so the test does not depend on the
    // order of the JSON members. It also proves that the reduced form can still be loaded.
    auto back = m::parse_auth_json(text);
    ASSERT_TRUE(back) << text;
    const auto& c = *back->get<Auth::OAuth2>()->config;
    EXPECT_EQ(c.grant_type, m::OAuth2GrantType::DeviceCode);
    // In URLs a secret is replaced by the marker, not emptied: "u:p" becomes one marker as a
    // whole, and the value of client_secret becomes another.
    EXPECT_EQ(c.auth_url, "https://__redacted__@id.example/auth?client_secret=__redacted__&x={{v}}");
    EXPECT_EQ(c.token_url, "https://id.example/token?token={{tok}}");  // placeholder kept
    // The redirect URI keeps its query, so "code=1" comes through unchanged.
    EXPECT_EQ(c.redirect_uri, "http://127.0.0.1/cb?code=1");
    EXPECT_EQ(c.client_id, "cid");
    EXPECT_EQ(c.client_secret, "");
    EXPECT_EQ(c.scopes, "a b");
    // The verifier is optional and comes back as absent, where the plain string secrets come back
    // as "".
    EXPECT_EQ(c.pkce_verifier, std::nullopt);
    EXPECT_EQ(c.access_token, "{{at}}");
    EXPECT_EQ(c.refresh_token, "");
    EXPECT_EQ(c.token_expiry, "2030-01-01T00:00:00Z");
    // What belongs to a running device login is emptied, while its two timing values below are
    // kept.
    EXPECT_EQ(c.device_code, "");
    EXPECT_EQ(c.user_code, "");
    EXPECT_EQ(c.verification_uri, "");
    EXPECT_EQ(c.device_code_expires_in, 600u);
    EXPECT_EQ(c.device_code_interval, 5u);
    // The success status is not carried over; a config that is loaded again starts out idle.
    EXPECT_EQ(c.status, m::OAuth2Status::idle());
    EXPECT_TRUE(c.auto_polling);
    // The callback never set this field, so the check covers its default of true going through the
    // JSON.
    EXPECT_TRUE(c.pkce_enabled);
}

TEST(AuthSecretJson, SecretValues) {
    struct Case {
        Auth auth;
        Texts values;
    };
    // A Basic login with a plain password gives a second value besides the password itself. With a
    // placeholder or an empty password only the password is listed.
    const std::vector<Case> cases = {
        {Auth(Auth::None{}), {}},
        {Auth(Auth::BearerToken{"t"}), {"t"}},
        {Auth(Auth::Basic{"user", "pass"}), {"pass", "dXNlcjpwYXNz"}},
        {Auth(Auth::Basic{"user", "{{p}}"}), {"{{p}}"}},
        {Auth(Auth::Basic{"user", ""}), {""}},
        {Auth(Auth::ApiKey{"k", "v", m::ApiKeyLocation::Header}), {"v"}},
        {Auth(Auth::Digest{"u", "d"}), {"d"}},
        {oauth2([](auto& c) { c.refresh_token = "r"; }), {"", "r", ""}},
    };
    // The order counts, and empty values are not left out: an OAuth2 config with just a refresh
    // token gives "", "r", "". Whoever uses the list must be ready for empty strings.
    for (const auto& c : cases) EXPECT_EQ(s::auth_secret_values(c.auth), c.values);
}

TEST(ProxyUrls, CredentialsAndStripping) {
    struct Case {
        std::string url;
        // The result is the full text from before the stripping, so a caller can store it and put
        // it back later unchanged.
        std::optional<std::string> before;  // none: not stripped
        std::string after;
    };
    const std::vector<Case> cases = {
        {"http://user:pw@proxy:3128", "http://user:pw@proxy:3128", "http://proxy:3128/"},
        {"http://user@proxy", "http://user@proxy", "http://proxy/"},
        {"http://:pw@proxy/", "http://:pw@proxy/", "http://proxy/"},
        {"socks5://u:p@proxy:1080", "socks5://u:p@proxy:1080", "socks5://proxy:1080"},
        {"http://proxy:3128", std::nullopt, "http://proxy:3128"},
        {"HTTP://PROXY", std::nullopt, "HTTP://PROXY"},  // untouched when nothing to strip
        {"not a url", std::nullopt, "not a url"},
        // written without a scheme, as curl takes it: the password must not stay in the text
        {"user:pw@proxy:3128", "user:pw@proxy:3128", "proxy:3128"},
        {"a@b:pw@proxy:3128/x@y", "a@b:pw@proxy:3128/x@y", "proxy:3128/x@y"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, so each case works on a copy and c.url remains
        // for the messages.
        std::string text = c.url;
        EXPECT_EQ(s::strip_proxy_url_credentials(text), c.before) << c.url;
        EXPECT_EQ(text, c.after) << c.url;
    }

    EXPECT_FALSE(s::proxy_url_has_credentials(m::RequestConfig{}));
    EXPECT_TRUE(s::proxy_url_has_credentials(with_proxy("http://u@p", std::nullopt)));
    EXPECT_FALSE(s::proxy_url_has_credentials(with_proxy("http://p", "pw")));  // the password field is not a URL
    // Credentials in either URL are enough; here the proxy's own URL has none and proxy_url does.
    EXPECT_TRUE(s::proxy_url_has_credentials(with_proxy("http://p", std::nullopt, "http://a:b@q")));
    // Text that is not a URL and has no "@" counts as free of credentials and causes no error.
    EXPECT_FALSE(s::proxy_url_has_credentials(with_proxy("bad url", std::nullopt, "http://q")));
    EXPECT_TRUE(s::proxy_url_has_credentials(with_proxy("user:pw@proxy:3128", std::nullopt)));

    auto config = with_proxy("http://a:b@p", std::nullopt, "http://c:d@q:8080/x");
    // Listing also strips the config, as the checks below show. Each pair holds the field name
    // used in the secret store and the URL as it was before.
    const auto listed = s::list_proxy_url_credentials(config);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"url", "http://a:b@p"},
                                                                       {"proxy_url", "http://c:d@q:8080/x"}}));
    EXPECT_EQ(config.proxy->url, "http://p/");
    EXPECT_EQ(config.proxy_url, "http://q:8080/x");
}

TEST_F(ProxySecrets, StoreStripsAndRestorePutsBack) {
    auto config = with_proxy("http://a:b@proxy:3128", "pw", "http://c:d@other");
    // The result is the number of secrets that could not be stored, so 0 means that all went well.
    EXPECT_EQ(s::store_proxy_secrets(store(), "req_1", config), 0u);
    EXPECT_EQ(config.proxy->url, "http://proxy:3128/");
    EXPECT_EQ(config.proxy->auth->password, "");
    // The user name of the auth block is not treated as a secret and stays in the config.
    EXPECT_EQ(config.proxy->auth->username, "user");
    EXPECT_EQ(config.proxy_url, "http://other/");
    EXPECT_EQ(store().secret_of("proxy:req_1:pass"), "pw");
    // The whole URL is stored, not just the credentials cut from it. Restoring can then replace
    // the text, which is why the original comes back below without the slash that stripping had
    // added.
    EXPECT_EQ(store().secret_of("proxy:req_1:url"), "http://a:b@proxy:3128");
    EXPECT_EQ(store().secret_of("proxy:req_1:proxy_url"), "http://c:d@other");

    s::restore_proxy_secrets(store(), "req_1", config);
    EXPECT_EQ(config.proxy->url, "http://a:b@proxy:3128");
    EXPECT_EQ(config.proxy->auth->password, "pw");
    EXPECT_EQ(config.proxy_url, "http://c:d@other");

    // a restored proxy_url is set even when the config had none; a url without a proxy is dropped
    m::RequestConfig bare;
    // The counter runs on from the reads above, so only the difference tells what this restore
    // did.
    const auto reads_before = store().reads();
    s::restore_proxy_secrets(store(), "req_1", bare);
    EXPECT_EQ(bare.proxy_url, "http://c:d@other");
    EXPECT_FALSE(bare.proxy.has_value());
    // Without a proxy only proxy_url is looked up: a read is a round trip.
    EXPECT_EQ(store().reads() - reads_before, 1u);
}

TEST_F(ProxySecrets, StaleEntriesAreDeletedAndMarkersNeverStored) {
    // Entries left from an earlier save. The steps below decide which of them the new config still
    // stands for.
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "k", "pass", "old-pw"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "k", "url", "http://old:old@p"));
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "k", "proxy_url", "http://old:old@q"));

    // "__redacted__": not stored, and the earlier password stays
    auto redacted = with_proxy("http://p", "__redacted__");
    // The marker says that a password exists but is not shown, so its entry must stay. The URLs
    // carry no credentials any more, so their entries are stale and are deleted.
    EXPECT_EQ(s::store_proxy_secrets(store(), "k", redacted), 0u);
    EXPECT_EQ(redacted.proxy->auth->password, "");
    EXPECT_EQ(redacted.proxy->url, "http://p");  // no credentials: text untouched
    EXPECT_EQ(store().secret_of("proxy:k:pass"), "old-pw");
    EXPECT_EQ(store().secret_of("proxy:k:url"), std::nullopt);
    EXPECT_EQ(store().secret_of("proxy:k:proxy_url"), std::nullopt);

    // no password at all: the stored one is deleted
    auto none = with_proxy("http://p", std::nullopt);
    EXPECT_EQ(s::store_proxy_secrets(store(), "k", none), 0u);
    // Both URL entries went in the step before, so deleting the password leaves the store empty.
    EXPECT_TRUE(store().entries().empty());

    // a stored "__redacted__" is never restored; a marker left in the config is cleared
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "k", "pass", "__redacted__"));
    auto marker = with_proxy("http://p", "__redacted__");
    s::restore_proxy_secrets(store(), "k", marker);
    EXPECT_EQ(marker.proxy->auth->password, "");
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "k", "pass", ""));
    auto emptied = with_proxy("http://p", "typed");
    // A stored proxy password replaces even a filled field, where an auth restore leaves filled
    // fields alone: "typed" becomes "".
    s::restore_proxy_secrets(store(), "k", emptied);
    EXPECT_EQ(emptied.proxy->auth->password, "");  // an empty stored value empties the field
}

TEST_F(ProxySecrets, FailuresAreCountedAndLogged) {
    // The password and proxy_url fail while "url" between them works, so the test can tell a
    // counted failure from a stop.
    store().fail_account("proxy:k:pass");
    store().fail_account("proxy:k:proxy_url");
    auto config = with_proxy("http://a:b@p", "pw", "http://c:d@q");
    // Two of the three writes fail. The one for "url" succeeds and is not held up by the failure
    // before it.
    EXPECT_EQ(s::store_proxy_secrets(store(), "k", config), 2u);
    EXPECT_EQ(config.proxy->auth->password, "");  // stripped whatever the count
    EXPECT_EQ(config.proxy_url, "http://q/");
    EXPECT_EQ(store().secret_of("proxy:k:url"), "http://a:b@p");
    auto log = take_log();
    EXPECT_NE(log.find("Failed to store proxy password for 'k': IO error: Failed to store secret in keyring "
                       "'proxy:k:pass'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to store proxy URL for 'k': IO error:"), std::string::npos) << log;

    // This config holds no secrets, so storing it only deletes. The deletions of the password and
    // of proxy_url fail, and the one of "url" goes through.
    auto plain = with_proxy("http://p", std::nullopt);
    EXPECT_EQ(s::store_proxy_secrets(store(), "k", plain), 0u);  // failed deletions are not counted
    log = take_log();
    EXPECT_NE(log.find("Failed to delete stale proxy password for 'k':"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to delete stale proxy URL for 'k':"), std::string::npos) << log;

    EXPECT_EQ(store().secret_of("proxy:k:url"), std::nullopt);  // the stale URL went
    // The entry is put back so that the restore finds one readable field between two that fail.
    ASSERT_TRUE(s::set_secret(store(), SecretCategory::Proxy, "k", "url", "http://a:b@p"));
    // An empty password instead of none gives the config an auth block, so there is a field for
    // the password to go into.
    auto restored = with_proxy("http://p", "");
    s::restore_proxy_secrets(store(), "k", restored);
    log = take_log();
    EXPECT_NE(log.find("Failed to restore proxy password for 'k':"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to restore proxy 'proxy_url' for 'k':"), std::string::npos) << log;
    EXPECT_EQ(restored.proxy->url, "http://a:b@p");  // the readable entry still comes back
    // A failed read comes back as no value, not as an error, so this caller cannot see the reason
    // from the result.
    EXPECT_EQ(s::restore_proxy_url_secret(store(), "k", "proxy_url"), std::nullopt);
}
