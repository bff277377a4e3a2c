// The commands run in-process on a database file, an in-memory credential
// store and a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../persistence/db_fixture.hpp"
#include "cli/runner.hpp"
#include "common/base64.hpp"
#include "import/har_collection.hpp"
#include "services/collection_import.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/global_config_store.hpp"
#include "services/app_context.hpp"
#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace cli = corvane_client::cli;
namespace models = corvane_client::models;
namespace persistence = corvane_client::persistence;
namespace services = corvane_client::services;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;

namespace {

struct Ran {
    bool ok = false;
    std::string error;  // the display text
    std::string out, err;
};

std::string config_text(const std::function<void(models::RequestConfig&)>& adjust) {
    auto config = models::default_request_config();
    adjust(config);
    return corvane_client::json::to_text(config);
}

TestResponse answer(const TestRequest& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/missing") return TestResponse::text(404, "no");
    if (path == "/big") return TestResponse::text(200, std::string(6000, 'b') + "\"\n" + request.target, "text/plain");
    if (path == "/set-cookie") return TestResponse::text(200, "set").with_header("Set-Cookie", "sid=abc; Path=/");
    if (path == "/needs-cookie") {
        auto cookie = request.header("Cookie");
        return TestResponse::text(cookie && cookie->find("sid=abc") != std::string::npos ? 200 : 401, "c");
    }
    return TestResponse::text(200, request.method + " " + request.target, "text/plain");
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<corvane_test::InMemorySecretStore>();
        db_path = dir / "cli.db";
        auto opened = persistence::open_database(db_path);
        ASSERT_TRUE(opened.ok());
        db = std::move(*opened);
        ASSERT_TRUE(persistence::init_schema(db).ok());
    }
    void TearDown() override {
        db = persistence::Database();
    }

    Ran run(cli::CliCommand command, cli::OutputFormat format = cli::OutputFormat::Text,
            std::function<void(cli::Cli&)> adjust = {}) {
        cli::Cli c;
        c.database = db_path.string();
        c.format = format;
        c.command = std::move(command);
        if (adjust) adjust(c);
        std::ostringstream out, err;
        cli::CliOutput output{out, err};
        // Each run opens its own context on the file, as the program does.
        auto path = cli::cli_database_path(c);
        EXPECT_TRUE(path.ok());
        auto ctx = services::open_app_context(*path, store, corvane_test::test_executor());
        Ran ran;
        if (!ctx.ok()) {
            ran.error = ctx.error().to_string();
            return ran;
        }
        auto result = corvane_test::run_sync(cli::run_cli(**ctx, std::move(c), output));
        ran.ok = result.ok();
        if (!result.ok()) ran.error = result.error().to_string();
        ran.out = out.str();
        ran.err = err.str();
        return ran;
    }

    persistence::Collection collection(const std::string& name) {
        auto c = persistence::insert_collection(db, name, std::nullopt);
        EXPECT_TRUE(c.ok());
        return *c;
    }

    persistence::CollectionRequest request(std::int32_t collection_id, std::string name, std::string url,
                                           std::function<void(persistence::NewCollectionRequest&)> adjust = {},
                                           std::optional<std::int32_t> folder = std::nullopt) {
        persistence::NewCollectionRequest n;
        n.collection_id = collection_id;
        n.folder_id = folder;
        n.name = std::move(name);
        n.method = "GET";
        n.url = std::move(url);
        n.config_json = config_text([&](models::RequestConfig& c) {
            c.keyring_revision = "rev" + std::to_string(++counter);
        });
        if (adjust) adjust(n);
        auto r = persistence::insert_collection_request(db, n);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
        return *r;
    }

    // A saved request with Bearer auth whose token lives in the store.
    persistence::CollectionRequest bearer_request(std::int32_t collection_id, std::string url, std::string token) {
        auto r = request(collection_id, "Bearer", std::move(url), [](auto& n) {
            n.auth_type = persistence::AuthType::Bearer;
            n.auth_data = "";
        });
        EXPECT_TRUE(services::set_secret(*store, services::SecretCategory::Auth, services::saved_request_key(r), "token",
                                         token)
                        .ok());
        return r;
    }

    static cli::CliCommand run_command(std::int32_t id, std::function<void(cli::RunCommand&)> adjust = {}) {
        cli::RunCommand c;
        c.id = id;
        if (adjust) adjust(c);
        return cli::CliCommand{c};
    }
    static cli::CliCommand collection_command(std::optional<std::int32_t> id, bool stop = false,
                                              std::uint64_t delay = 0) {
        cli::CollectionCommand c;
        c.id = id;
        c.stop_on_failure = stop;
        c.delay = delay;
        return cli::CliCommand{c};
    }

    std::shared_ptr<corvane_test::InMemorySecretStore> store;
    persistence::testing::TempDir temp;  // outlives the database below
    const std::filesystem::path dir = temp.path();
    std::filesystem::path db_path;
    persistence::Database db;
    TestServer server{answer};
    int counter = 0;
};

}  // namespace

TEST(CliHelpers, DatabasePathTildeRule) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(cli::expand_database_path("~/x.db"), std::filesystem::path(home + "/x.db"));
    EXPECT_EQ(cli::expand_database_path("~\\x.db"), std::filesystem::path(home + "\\x.db"));
    for (const char* unchanged : {"~", "~x.db", "a/~/b.db", "/abs/c.db", ""})
        EXPECT_EQ(cli::expand_database_path(unchanged), std::filesystem::path(unchanged)) << unchanged;
}

TEST(CliHelpers, OverridesOnlyEverSetValues) {
    models::RequestConfig config;
    config.timeout = models::Duration{12, 5};
    config.tls.verify_ssl = false;
    config.retry.allow_non_idempotent = true;
    cli::apply_cli_overrides(config, {});
    EXPECT_EQ(config.timeout, (models::Duration{12, 5}));
    EXPECT_FALSE(config.tls.verify_ssl);
    EXPECT_TRUE(config.retry.allow_non_idempotent);

    models::RequestConfig fresh;
    cli::apply_cli_overrides(fresh, cli::CliOverrides{0, true, true});
    EXPECT_EQ(fresh.timeout, (models::Duration{0, 0}));
    EXPECT_FALSE(fresh.tls.verify_ssl);
    EXPECT_TRUE(fresh.retry.allow_non_idempotent);
}

TEST(CliHelpers, HeaderArguments) {
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(cli::parse_header_arg(" Accept : text/plain "), (Pair{"Accept", "text/plain"}));
    EXPECT_EQ(cli::parse_header_arg("X-Empty:"), (Pair{"X-Empty", ""}));
    EXPECT_EQ(cli::parse_header_arg("X-Time: 12:30"), (Pair{"X-Time", "12:30"}));
    EXPECT_EQ(cli::parse_header_arg("no colon"), std::nullopt);
    EXPECT_EQ(cli::parse_header_arg(" : value"), std::nullopt);
}

TEST_F(Commands, FreshDatabaseIsCreatedWithItsSchema) {
    db = persistence::Database();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto ran = run(cli::CliCommand{cli::ListCommand{}});
    EXPECT_TRUE(ran.ok) << ran.error;
    EXPECT_EQ(ran.out, "Collections (0):\n\n");
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(std::filesystem::exists(db_path));
}

TEST_F(Commands, RunSendsTheSavedRequestWithOverrides) {
    auto c = collection("api");
    auto saved = request(c.id, "Echo", server.url("/echo"), [](auto& n) {
        n.headers = {{"Accept", "text/html"}, {"X-Keep", "1"}};
        n.body = "saved";
        n.body_type = models::BodyType::Text;
    });

    auto ran = run(run_command(saved.id, [](auto& r) {
        r.method = "patch";
        r.body = "override";
        r.headers = {"accept: application/json"};
    }));
    EXPECT_TRUE(ran.ok) << ran.error;
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "PATCH");
    EXPECT_EQ(seen.body, "override");
    EXPECT_EQ(seen.header_count("accept"), 1u);
    EXPECT_EQ(seen.header("Accept"), "application/json");
    // The replaced header is sent after the saved ones.
    std::size_t keep_at = 0, accept_at = 0;
    for (std::size_t i = 0; i < seen.headers.size(); ++i) {
        if (seen.headers[i].first == "X-Keep") keep_at = i;
        if (seen.headers[i].first == "accept") accept_at = i;
    }
    EXPECT_GT(accept_at, keep_at);
    EXPECT_NE(ran.out.find("Status: 200\n"), std::string::npos);
    EXPECT_NE(ran.out.find("\nBody:\nPATCH /echo\n"), std::string::npos);

    ran = run(run_command(saved.id, [](auto& r) { r.method = "fetch"; }));
    EXPECT_EQ(server.requests().back().method, "FETCH");

    ran = run(run_command(saved.id, [](auto& r) { r.headers = {"no-colon"}; }));
    EXPECT_EQ(ran.error, "Validation error: Malformed request header");

    const auto before = server.request_count();
    ran = run(run_command(9999));
    EXPECT_EQ(ran.error, "Parse error: Request with ID 9999 not found");
    ran = run(run_command(saved.id), cli::OutputFormat::Text, [](cli::Cli& c) { c.environment = "nope"; });
    EXPECT_EQ(ran.error, "Validation error: Environment 'nope' not found");
    EXPECT_EQ(server.request_count(), before);
}

TEST_F(Commands, RunPrintsTheRecordThenFailsOnAnErrorStatusOrScript) {
    auto c = collection("api");
    auto missing = request(c.id, "Missing", server.url("/missing"));
    auto ran = run(run_command(missing.id));
    EXPECT_EQ(ran.error, "Validation error: HTTP 404");
    EXPECT_NE(ran.out.find("Status: 404\n"), std::string::npos);

    auto scripted = request(c.id, "Scripted", server.url("/echo"), [](auto& n) {
        n.scripts = R"({"js_post_response":"pm.test('is 201', () => pm.response.to.have.status(201));"})";
    });
    ran = run(run_command(scripted.id), cli::OutputFormat::Json);
    EXPECT_FALSE(ran.ok);
    auto record = nlohmann::json::parse(ran.out);
    EXPECT_EQ(record["success"], false);
    EXPECT_EQ(record["response"]["status"], 200);
    ASSERT_TRUE(record["error"].is_string());
    EXPECT_NE(ran.error.find(record["error"].get<std::string>()), std::string::npos);
}

TEST_F(Commands, UrlOverrideToAnotherOriginNeedsARequestWithoutCredentials) {
    auto c = collection("api");
    ASSERT_TRUE(services::save_collection_variables(db, *store, c.id, {{"sig", "sig-value-77"}, {"key", "hdr-value-88"}},
                                                       {"sig", "key"})
                    .ok());
    const std::string other = "http://localhost:" + std::to_string(server.port()) + "/moved";

    auto plain = request(c.id, "Plain", server.url("/echo"));
    auto bearer = bearer_request(c.id, server.url("/echo"), "tok-123456");
    auto api_key_header = request(c.id, "Key", server.url("/echo"),
                                  [](auto& n) { n.headers = {{"X-API-KEY", "{{key}}"}}; });
    auto secret_in_url = request(c.id, "Signed", server.url("/echo?sig={{sig}}"));
    auto secret_in_body = request(c.id, "Body", server.url("/echo"), [](auto& n) {
        n.method = "POST";
        n.body = "sig={{sig}}";
        n.body_type = models::BodyType::Text;
    });
    auto client_cert = request(c.id, "Cert", server.url("/echo"), [&](auto& n) {
        n.config_json = config_text([](models::RequestConfig& config) { config.tls.client_cert_path = "/tmp/none.pem"; });
    });
    auto pre_script = request(c.id, "Pre", server.url("/echo"),
                              [](auto& n) { n.scripts = R"({"js_pre_request":"pm.variables.set('a','b');"})"; });

    // The same origin keeps every credential.
    auto ran = run(run_command(bearer.id, [&](auto& r) { r.url = server.url("/other"); }));
    EXPECT_TRUE(ran.ok) << ran.error;
    EXPECT_EQ(server.requests().back().target, "/other");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer tok-123456");
    EXPECT_EQ(ran.out.find("tok-123456"), std::string::npos);

    const auto before = server.request_count();
    for (const auto* refused : {&bearer, &api_key_header, &secret_in_url, &secret_in_body, &client_cert, &pre_script}) {
        ran = run(run_command(refused->id, [&](auto& r) { r.url = other; }));
        EXPECT_EQ(ran.error,
                  "Validation error: Use quick for a different origin, with explicitly supplied credentials.")
            << refused->name;
    }
    EXPECT_EQ(server.request_count(), before);

    // A body replaced on the command line takes no part in the test.
    ran = run(run_command(secret_in_body.id, [&](auto& r) {
        r.url = other;
        r.body = "plain";
    }));
    EXPECT_TRUE(ran.ok) << ran.error;
    ran = run(run_command(plain.id, [&](auto& r) { r.url = other; }));
    EXPECT_TRUE(ran.ok) << ran.error;
    EXPECT_EQ(server.requests().back().target, "/moved");
    EXPECT_EQ(server.requests().back().header("Host"), "localhost:" + std::to_string(server.port()));
}

TEST_F(Commands, QueryApiKeyFollowsTheOverrideUrl) {
    auto c = collection("api");
    auto keyed = request(c.id, "Keyed", server.url("/echo"), [](auto& n) {
        n.auth_type = persistence::AuthType::ApiKey;
        n.auth_data = R"({"ApiKey":{"key":"api key","value":"v&1","location":"Query"}})";
    });
    auto ran = run(run_command(keyed.id, [&](auto& r) { r.url = server.url("/other?a=1"); }));
    EXPECT_TRUE(ran.ok) << ran.error;
    EXPECT_EQ(server.requests().back().target, "/other?a=1&api+key=v%261");
    ran = run(run_command(keyed.id, [&](auto& r) { r.url = server.url("/other"); }));
    EXPECT_EQ(server.requests().back().target, "/other?api+key=v%261");
    // An override that does not parse is never the same origin, so the key
    // is not sent there.
    ran = run(run_command(keyed.id, [&](auto& r) { r.url = "http://127.0.0.1:99999/"; }));
    EXPECT_EQ(ran.error, "Validation error: Use quick for a different origin, with explicitly supplied credentials.");
}

TEST_F(Commands, InsecureOptionWinsOverTheSavedSettings) {
    const auto& certs = corvane_test::TestCertificates::get();
    TestServer tls(answer, {certs.server_cert, certs.server_key, std::nullopt});
    auto c = collection("tls");
    auto saved = request(c.id, "Tls", tls.url("/echo"),
                         [](auto& n) { n.config_json = config_text([](models::RequestConfig&) {}); });
    auto ran = run(run_command(saved.id));
    EXPECT_FALSE(ran.ok);
    ran = run(run_command(saved.id), cli::OutputFormat::Text, [](cli::Cli& c) { c.insecure = true; });
    EXPECT_TRUE(ran.ok) << ran.error;
}

TEST_F(Commands, QuickSendsOnlyWhatTheCommandLineGives) {
    cli::QuickCommand quick;
    quick.url = server.url("/echo?x={{var}}");
    quick.method = "post";
    quick.body = "b";
    quick.headers = {"X-A: 1", "X-A: 2"};
    auto ran = run(cli::CliCommand{quick}, cli::OutputFormat::Csv);
    EXPECT_TRUE(ran.ok) << ran.error;
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header_count("X-A"), 2u);
    EXPECT_EQ(ran.out.rfind("status,body_size,duration_ms\n200,", 0), 0u) << ran.out;

    quick.headers = {"bad"};
    EXPECT_EQ(run(cli::CliCommand{quick}).error, "Validation error: Malformed request header");

    cli::QuickCommand refused;
    refused.url = "http://127.0.0.1:" + std::to_string(corvane_test::free_local_port()) + "/";
    refused.headers = {"Authorization: Bearer s3cr3t-quick"};
    ran = run(cli::CliCommand{refused});
    EXPECT_FALSE(ran.ok);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.error.find("s3cr3t-quick"), std::string::npos);
}

TEST_F(Commands, QuickUsesTheStoredGlobalProxyPassword) {
    TestServer proxy([](const TestRequest&) { return TestResponse::text(200, "via proxy"); });
    models::GlobalConfig global;
    global.request_config.proxy = models::ProxyConfig{proxy.url(""), models::ProxyAuth{"puser", "ppass-42"}};
    services::store_proxy_secrets(*store, "global_config", global.request_config);
    ASSERT_FALSE(global.request_config.proxy->auth && !global.request_config.proxy->auth->password.empty());
    ASSERT_TRUE(persistence::save_global_config(global, db).ok());

    cli::QuickCommand quick;
    quick.url = "http://upstream.test/path";
    auto ran = run(cli::CliCommand{quick});
    EXPECT_TRUE(ran.ok) << ran.error;
    ASSERT_EQ(proxy.request_count(), 1u);
    auto seen = proxy.requests().front();
    EXPECT_EQ(seen.target, "http://upstream.test/path");
    EXPECT_EQ(seen.header("Proxy-Authorization"), "Basic " + corvane_client::base64::encode("puser:ppass-42"));
}

// The global proxy's credentials cannot be read (a locked store): only the
// requests that go through that proxy stop, with the store's message; a
// request with settings of its own is sent, after a warning that names the
// setting.
TEST_F(Commands, AnUnreadableGlobalProxyPasswordStopsOnlyTheRequestsThatUseIt) {
    TestServer proxy([](const TestRequest&) { return TestResponse::text(200, "via proxy"); });
    models::GlobalConfig global;
    global.request_config.proxy = models::ProxyConfig{proxy.url(""), models::ProxyAuth{"puser", "ppass-42"}};
    services::store_proxy_secrets(*store, "global_config", global.request_config);
    ASSERT_TRUE(persistence::save_global_config(global, db).ok());
    auto c = collection("proxied");
    const auto inherits = request(c.id, "Inherits", server.url("/echo"), [](auto& n) {
        n.config_json = config_text([](models::RequestConfig& config) {
            config.inherit_network_settings = true;
            config.keyring_revision = "rev-inherits";
        });
    });
    const auto direct = request(c.id, "Direct", server.url("/direct"));
    store->set_unavailable("the credential store is locked");
    const std::string warning =
        "Warning: the credentials of the global proxy setting could not be read; requests that use the global network "
        "settings are not sent: ";

    const std::size_t before = server.request_count();
    auto ran = run(collection_command(c.id));
    EXPECT_EQ(ran.error, "Validation error: Collection run failed: 1 request(s) failed");
    EXPECT_EQ(ran.err.rfind(warning, 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find("[1/2] GET Inherits\nError: IO error: "), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("the credential store is locked"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("Passed: 1, failed: 1, pending: 0"), std::string::npos) << ran.err;
    EXPECT_EQ(proxy.request_count(), 0u);
    ASSERT_EQ(server.request_count(), before + 1);
    EXPECT_EQ(server.requests().back().target, "/direct");

    auto one = run(run_command(direct.id));
    EXPECT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.err.rfind(warning, 0), 0u) << one.err;
    EXPECT_EQ(server.request_count(), before + 2);
    auto other = run(run_command(inherits.id));
    EXPECT_FALSE(other.ok);
    EXPECT_NE(other.error.find("the credential store is locked"), std::string::npos) << other.error;
    cli::QuickCommand quick;
    quick.url = server.url("/quick");
    auto quick_ran = run(cli::CliCommand{quick});
    EXPECT_FALSE(quick_ran.ok);
    EXPECT_NE(quick_ran.error.find("the credential store is locked"), std::string::npos) << quick_ran.error;
    EXPECT_EQ(server.request_count(), before + 2);
    EXPECT_EQ(proxy.request_count(), 0u);
}

// A proxy that echoes what it was sent (in the body and in response
// headers) puts none of its credentials on standard output, in any format:
// not the password, not the Base64 of the Proxy-Authorization header, also
// for a proxy address written without a scheme.
TEST_F(Commands, ProxyCredentialsStayOutOfEveryFormat) {
    TestServer proxy([](const TestRequest& r) {
        std::string seen;
        for (const auto& [name, value] : r.headers) seen += name + ": " + value + "\n";
        auto answer = TestResponse::text(200, seen);
        if (auto credentials = r.header("Proxy-Authorization")) answer.with_header("X-Echo", *credentials);
        return answer;
    });
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    const struct {
        const char* what;
        std::string password, basic;
        std::function<void(models::RequestConfig&)> set;
    } cases[] = {
        {"proxy with credentials", "Pw-proxy-7781", corvane_client::base64::encode("puser:Pw-proxy-7781"),
         [&](models::RequestConfig& c) {
             c.proxy = models::ProxyConfig{"http://" + address, models::ProxyAuth{"puser", "Pw-proxy-7781"}};
         }},
        {"proxy URL without a scheme", "Secret12-url", corvane_client::base64::encode("user:Secret12-url"),
         [&](models::RequestConfig& c) { c.proxy_url = "user:Secret12-url@" + address; }},
    };
    for (const auto& c : cases) {
        models::GlobalConfig global;
        c.set(global.request_config);
        services::store_proxy_secrets(*store, "global_config", global.request_config);
        ASSERT_TRUE(persistence::save_global_config(global, db).ok());
        for (const auto format : {cli::OutputFormat::Text, cli::OutputFormat::Json, cli::OutputFormat::Csv}) {
            cli::QuickCommand quick;
            quick.url = "http://upstream.test/echo";
            const std::size_t before = proxy.request_count();
            auto ran = run(cli::CliCommand{quick}, format);
            EXPECT_TRUE(ran.ok) << c.what << ": " << ran.error;
            ASSERT_EQ(proxy.request_count(), before + 1) << c.what;
            EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), "Basic " + c.basic) << c.what;
            for (const auto& secret : {c.password, c.basic}) {
                EXPECT_EQ((ran.out + ran.err).find(secret), std::string::npos) << c.what << "\n" << ran.out;
            }
            EXPECT_NE(ran.out.find("__redacted__"), std::string::npos) << c.what << "\n" << ran.out;
        }
    }
}

TEST_F(Commands, CollectionRunsInTreeOrderAndStopsOnFailure) {
    auto c = collection("suite");
    request(c.id, "Ping", server.url("/echo"));
    request(c.id, "Missing", server.url("/missing"));
    request(c.id, "Last", server.url("/echo"));

    auto ran = run(collection_command(c.id, true));
    EXPECT_EQ(ran.error, "Validation error: Collection run failed: 1 request(s) failed");
    EXPECT_EQ(ran.err, "[1/3] GET Ping\n[2/3] GET Missing\nPassed: 1, failed: 1, pending: 1\n");
    EXPECT_NE(ran.out.find("Status: 404"), std::string::npos);

    ran = run(collection_command(c.id, false));
    EXPECT_EQ(ran.err, "[1/3] GET Ping\n[2/3] GET Missing\n[3/3] GET Last\nPassed: 2, failed: 1, pending: 0\n");

    ran = run(collection_command(c.id, false), cli::OutputFormat::Json);
    auto report = nlohmann::ordered_json::parse(ran.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"failed", "passed", "pending", "results", "total"}));
    EXPECT_EQ(report["total"], 3);
    keys.clear();
    for (const auto& [key, value] : report["results"][0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"duration_ms", "error", "request", "response", "success"}));
    EXPECT_EQ(report["results"][1]["response"]["status"], 404);
}

TEST_F(Commands, CollectionTextShowsWhyAScriptFailedARequest) {
    auto c = collection("scripted");
    request(c.id, "Scripted", server.url("/echo"), [](auto& n) {
        n.scripts = R"({"js_post_response":"pm.test('is 201', () => pm.response.to.have.status(201));"})";
    });
    request(c.id, "Plain", server.url("/echo"));
    auto ran = run(collection_command(c.id));
    EXPECT_EQ(ran.error, "Validation error: Collection run failed: 1 request(s) failed");
    EXPECT_EQ(ran.err, "[1/2] GET Scripted\nError: is 201: Exception generated by QuickJS\n[2/2] GET Plain\n"
                       "Passed: 1, failed: 1, pending: 0\n");
    EXPECT_NE(ran.out.find("Status: 200"), std::string::npos);
}

// A server that hands one request's token back in a cookie: the requests
// after it carry it home in their answers (echoed in a header, in a JSON
// body, percent-encoded, in a binary body and in a script's failure), and
// every format's output holds none of its forms.
TEST_F(Commands, CollectionOutputHoldsNoSecretOfAnEarlierRequest) {
    const std::string token = "tk\"9\\Qw/Er+Ty=Ui-5521";
    const auto percent = [](std::string_view text) {
        std::string out;
        for (const unsigned char ch : text) {
            if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
                out += static_cast<char>(ch);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", ch);
                out += hex;
            }
        }
        return out;
    };
    const std::string escaped = nlohmann::json(token).dump().substr(1, nlohmann::json(token).dump().size() - 2);
    ASSERT_NE(escaped, token);
    TestServer reflecting([&](const TestRequest& r) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (path == "/login") {
            const auto auth = r.header("Authorization").value_or("");
            return TestResponse::text(200, "welcome")
                .with_header("Set-Cookie", "sess=" + auth.substr(auth.find(' ') + 1) + "; Path=/");
        }
        const std::string cookie = r.header("Cookie").value_or("");
        const std::string seen = cookie.substr(cookie.find('=') + 1);
        if (path == "/bin")
            return TestResponse::text(200, std::string("\x00\xff\xfe", 3) + seen + std::string("\x00\x01", 2),
                                      "application/octet-stream");
        return TestResponse::text(200, nlohmann::json{{"cookie", seen}, {"link", "/next?t=" + percent(seen)}}.dump(),
                                  "application/json")
            .with_header("X-Echo", seen)
            .with_header("X-Echo-Encoded", percent(seen));
    });
    auto c = collection("reflected");
    bearer_request(c.id, reflecting.url("/login"), token);
    request(c.id, "Echo", reflecting.url("/echo"), [](auto& n) {
        n.scripts = R"({"post_response":[{"action":"assert_body","equals":"nothing"}]})";
    });
    request(c.id, "Binary", reflecting.url("/bin"));

    const std::vector<std::string> forms = {token, escaped, percent(token), corvane_client::base64::encode(token)};
    for (const auto format : {cli::OutputFormat::Text, cli::OutputFormat::Json, cli::OutputFormat::Csv}) {
        const std::size_t before = reflecting.request_count();
        auto ran = run(collection_command(c.id), format);
        ASSERT_EQ(reflecting.request_count(), before + 3) << ran.out << ran.err << ran.error;
        const auto seen = reflecting.requests();
        ASSERT_EQ(seen[before + 1].header("Cookie"), "sess=" + token) << "the token came back in the cookie";
        EXPECT_EQ(ran.error, "Validation error: Collection run failed: 1 request(s) failed");
        const std::string output = ran.out + ran.err;
        for (const auto& form : forms) EXPECT_EQ(output.find(form), std::string::npos) << form << "\n" << output;
        EXPECT_NE(output.find("__redacted__"), std::string::npos) << output;
        if (format == cli::OutputFormat::Json) {
            const auto report = nlohmann::json::parse(ran.out);
            const auto& binary = report["results"][2]["response"];
            ASSERT_EQ(binary["body_encoding"], "Base64") << ran.out;
            const auto body = corvane_client::base64::decode(binary["body"].get<std::string>());
            ASSERT_TRUE(body.has_value());
            EXPECT_EQ(*body, std::string("\x00\xff\xfe", 3) + "__redacted__" + std::string("\x00\x01", 2));
        }
    }
}

TEST_F(Commands, CollectionRecordsRequestsThatCannotBeSent) {
    auto c = collection("broken");
    request(c.id, "Empty", "");
    request(c.id, "Comma", server.url("/echo?a=1,2"));
    auto ran = run(collection_command(c.id), cli::OutputFormat::Csv);
    EXPECT_FALSE(ran.ok);
    EXPECT_EQ(ran.out,
              "method,url,status,success,duration_ms,error\n"
              "GET,,,false,0,Validation error: Enter a valid HTTP or HTTPS URL\n"
              "GET,\"" + server.url("/echo?a=1,2") + "\",200,true," +
                  ran.out.substr(ran.out.rfind(",true,") + 6));
    EXPECT_NE(ran.err.find("Passed: 1, failed: 1, pending: 0"), std::string::npos);

    ran = run(collection_command(c.id));
    EXPECT_NE(ran.err.find("Error: Validation error: Enter a valid HTTP or HTTPS URL\n"), std::string::npos);
}

TEST_F(Commands, CollectionCountsARequestDeletedDuringTheRunAsFailed) {
    // More requests than one read takes: the last is read after the first
    // was sent, and the first one's server deletes it meanwhile, as the
    // window could.
    auto c = collection("shrinking");
    std::atomic<std::int32_t> doomed{0};
    TestServer deleting([&](const TestRequest&) {
        if (const auto id = doomed.exchange(0)) {
            auto other = persistence::open_database(db_path);
            EXPECT_TRUE(other.ok() && other->execute("DELETE FROM collection_requests WHERE id = ?1", id).ok());
        }
        return TestResponse::text(200, "ok");
    });
    request(c.id, "First", deleting.url("/"));
    std::int32_t last = 0;
    for (int i = 1; i <= 200; ++i) last = request(c.id, "R" + std::to_string(i), server.url("/echo")).id;
    doomed = last;

    auto ran = run(collection_command(c.id), cli::OutputFormat::Csv);
    EXPECT_EQ(ran.error, "Validation error: Collection run failed: 1 request(s) failed");
    const std::string id = std::to_string(last);
    EXPECT_NE(ran.err.find("[201/201] request " + id + "\nPassed: 200, failed: 1, pending: 0\n"), std::string::npos)
        << ran.err.substr(ran.err.size() - std::min<std::size_t>(ran.err.size(), 200));
    EXPECT_TRUE(ran.out.ends_with("\n,,,false,0,Parse error: Request with ID " + id + " not found\n")) << ran.out;
}

TEST_F(Commands, CollectionSharesCookiesAndWaitsBetweenRequests) {
    auto c = collection("cookies");
    request(c.id, "Set", server.url("/set-cookie"));
    request(c.id, "Use", server.url("/needs-cookie"));
    request(c.id, "Again", server.url("/needs-cookie"));
    const auto start = std::chrono::steady_clock::now();
    auto ran = run(collection_command(c.id, false, 150));
    EXPECT_TRUE(ran.ok) << ran.error << ran.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// An imported request sends its URL as written: a query credential kept in
// the credential store comes back in the spelling it was taken from, empty
// pieces and all, and the stored row holds none of it.
TEST_F(Commands, ImportedRequestSendsItsUrlAsWritten) {
    const std::string target = "/p?token=100483?&&x=1&api_key=a%2Bb+c&q=1&";
    const std::string har = R"({"log":{"version":"1.2","creator":{"name":"b","version":"1"},"entries":[{)"
                            R"("startedDateTime":"2026-01-01T00:00:00.000Z","time":1,"timings":{"send":0,"wait":0,"receive":0},)"
                            R"("request":{"method":"GET","url":")" + server.url(target) +
                            R"(","httpVersion":"HTTP/1.1","cookies":[],"headers":[],"queryString":[]},)"
                            R"("response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","cookies":[],)"
                            R"("headers":[],"content":{"size":0,"mimeType":"text/plain"},"redirectURL":""}}]}})";
    auto read = corvane_client::import_::import_har_collection(har);
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    auto stored = services::import_collection_records(db, *store, corvane_client::import_::har_collection_file(*read), {});
    ASSERT_TRUE(stored.ok()) << stored.error().to_string();
    EXPECT_EQ(stored->warnings, std::vector<std::string>{});

    auto collections = persistence::list_collections(db);
    ASSERT_TRUE(collections.ok() && collections->size() == 1u);
    auto rows = persistence::list_collection_requests(db, collections->front().id);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    const std::string row_text = rows->front().url + corvane_client::json::to_text(rows->front().params);
    for (const char* secret : {"100483", "a%2Bb", "a+b"}) EXPECT_EQ(row_text.find(secret), std::string::npos) << row_text;

    cli::CollectionCommand by_name;
    by_name.name = stored->collection_name;
    auto ran = run(cli::CliCommand{by_name});
    EXPECT_TRUE(ran.ok) << ran.error << ran.err;
    EXPECT_EQ(server.requests().back().target, target);

    // Deleting the request takes its entries along.
    services::delete_saved_request_secrets(*store, rows->front());
    EXPECT_EQ(store->entries().size(), 0u);
}

TEST_F(Commands, CollectionChoice) {
    auto first = collection("twin");
    collection("twin");
    request(first.id, "Ping", server.url("/echo"));

    cli::CollectionCommand by_name;
    by_name.name = "twin";
    auto ran = run(cli::CliCommand{by_name});
    EXPECT_TRUE(ran.ok) << ran.error;

    by_name.name = "absent";
    EXPECT_EQ(run(cli::CliCommand{by_name}).error, "Parse error: Collection 'absent' not found");
    EXPECT_EQ(run(cli::CliCommand{cli::CollectionCommand{}}).error,
              "Validation error: Either --id or --name must be provided");
    EXPECT_EQ(run(collection_command(777)).error, "Validation error: Collection has no requests to run");
}

TEST_F(Commands, ListShowsCollectionsEnvironmentsAndEveryRequest) {
    auto c = collection("first");
    auto folder = persistence::insert_collection_folder(db, c.id, "f", std::nullopt);
    ASSERT_TRUE(folder.ok());
    request(c.id, "Top", "https://u:pw-9911@api.test/x?token=t0k3n-55");
    request(c.id, "Inside", "https://api.test/y", {}, folder->id);
    auto empty = collection("second");
    ASSERT_TRUE(db.execute("INSERT INTO environments (name, variables) VALUES ('dev', '[]')").ok());

    auto list = [&](std::string type, std::optional<std::int32_t> id = std::nullopt) {
        return run(cli::CliCommand{cli::ListCommand{std::move(type), id}});
    };
    EXPECT_EQ(list("collections").out, "Collections (2):\n\n  [" + std::to_string(c.id) + "] first\n  [" +
                                           std::to_string(empty.id) + "] second\n");
    EXPECT_EQ(list("environments").out, "Environments (1):\n\n  [1] dev\n");
    auto requests = list("requests", c.id);
    EXPECT_EQ(requests.out.rfind("Requests in collection " + std::to_string(c.id) + " (2):\n\n  [", 0), 0u);
    EXPECT_NE(requests.out.find("] GET Top https://__redacted__@api.test/x?token=__redacted__\n"), std::string::npos)
        << requests.out;
    // Requests in folders too, in run order: the top level, then each folder.
    EXPECT_GT(requests.out.find("] GET Inside https://api.test/y\n"), requests.out.find("] GET Top"))
        << requests.out;
    EXPECT_NE(requests.out.find("] GET Inside"), std::string::npos) << requests.out;
    EXPECT_EQ(list("requests", empty.id).out, "Requests in collection " + std::to_string(empty.id) + " (0):\n\n");
    // A listing reads names and URLs only, not bodies, headers or settings
    // (a row whose headers no longer read still lists).
    ASSERT_TRUE(db.execute("UPDATE collection_requests SET headers = 'not a list', body = 'b' WHERE name = 'Inside'").ok());
    auto listed = list("requests", c.id);
    EXPECT_TRUE(listed.ok) << listed.error;
    EXPECT_NE(listed.out.find("] GET Inside https://api.test/y\n"), std::string::npos) << listed.out;
    EXPECT_EQ(list("requests").error, "Validation error: --collection required for listing requests");
    EXPECT_EQ(list("Collections").error, "Parse error: Unknown list type: Collections");
}

TEST_F(Commands, ExportAndImportRoundTrip) {
    auto c = collection("portable");
    ASSERT_TRUE(services::save_collection_variables(db, *store, c.id, {{"host", "api.test"}, {"token", "tk-secret-1"}},
                                                       {"token"})
                    .ok());
    auto folder = persistence::insert_collection_folder(db, c.id, "Folder", std::nullopt);
    request(c.id, "One", "https://{{host}}/1");
    request(c.id, "Two", "https://{{host}}/2", {}, folder->id);
    bearer_request(c.id, "https://{{host}}/3", "bearer-secret-2");

    auto printed = run(cli::CliCommand{cli::ExportCommand{c.id, std::nullopt}});
    ASSERT_TRUE(printed.ok) << printed.error;
    auto file = nlohmann::json::parse(printed.out);
    EXPECT_EQ(printed.out.back(), '\n');
    EXPECT_EQ(printed.out.find("tk-secret-1"), std::string::npos);
    EXPECT_EQ(printed.out.find("bearer-secret-2"), std::string::npos);
    EXPECT_EQ(file["collection"]["secret_keys"], nlohmann::json::array({"token"}));

    const auto out_path = (dir / "out.json").string();
    auto exported = run(cli::CliCommand{cli::ExportCommand{c.id, out_path}});
    EXPECT_EQ(exported.out, "Exported to " + out_path + "\n");
    std::ifstream in(out_path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written + "\n", printed.out);

    auto imported = run(cli::CliCommand{cli::ImportCommand{out_path, std::nullopt}});
    EXPECT_EQ(imported.out, "Imported 3 requests into portable\n") << imported.error;
    auto all = persistence::list_collections(db);
    ASSERT_EQ(all->size(), 2u);
    const auto copy_id = all->back().id;
    auto original_order = persistence::list_requests_in_tree_order(db, c.id);
    auto copy_order = persistence::list_requests_in_tree_order(db, copy_id);
    ASSERT_EQ(copy_order->size(), original_order->size());
    for (std::size_t i = 0; i < copy_order->size(); ++i) {
        EXPECT_EQ((*copy_order)[i].name, (*original_order)[i].name);
        EXPECT_EQ((*copy_order)[i].folder_id.has_value(), (*original_order)[i].folder_id.has_value());
    }
    EXPECT_EQ(run(cli::CliCommand{cli::ExportCommand{4242, std::nullopt}}).error,
              "Validation error: Collection 4242 not found");
    const auto unwritable = (dir / "no/such/dir.json").string();
    EXPECT_EQ(run(cli::CliCommand{cli::ExportCommand{c.id, unwritable}}).error,
              "IO error: Failed to write file " + unwritable + ": No such file or directory");
}

TEST_F(Commands, ImportErrors) {
    const auto missing = (dir / "missing.json").string();
    auto ran = run(cli::CliCommand{cli::ImportCommand{missing, std::nullopt}});
    EXPECT_EQ(ran.error, "IO error: Failed to read file " + missing + ": No such file or directory");

    const auto latin1 = (dir / "latin1.json").string();
    std::ofstream(latin1, std::ios::binary) << "{\"name\":\"caf\xe9\"}";
    ran = run(cli::CliCommand{cli::ImportCommand{latin1, std::nullopt}});
    EXPECT_EQ(ran.error.rfind("IO error: Failed to read file " + latin1 + ": ", 0), 0u) << ran.error;

    const auto good = (dir / "good.json").string();
    std::ofstream(good, std::ios::binary)
        << R"({"collection":{"name":"n"},"requests":[{"name":"r","method":"GET","url":"https://a.test/"}]})";
    ran = run(cli::CliCommand{cli::ImportCommand{good, std::string("   ")}});
    EXPECT_EQ(ran.error, "Validation error: Collection name is empty");
    ran = run(cli::CliCommand{cli::ImportCommand{good, std::string("Renamed")}});
    EXPECT_EQ(ran.out, "Imported 1 requests into Renamed\n");
    EXPECT_EQ(persistence::list_collections(db)->size(), 1u);
}

namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The database file and its WAL, as one text to search.
std::string database_bytes(const std::filesystem::path& db_path) {
    return file_bytes(db_path) + file_bytes(db_path.string() + "-wal");
}

// Writes the text to the file and gives its path.
std::string written_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

}  // namespace

// A Postman file whose requests carry credentials in headers, the query, the
// URL's user information and a body: none reaches the database file or its
// WAL, and the imported requests send every value the file held, except the
// body's, which the import names for the user to enter again.
TEST_F(Commands, ImportedCredentialsStayOutOfTheDatabaseAndReachTheServer) {
    const std::string base = server.url("");
    const std::string user_info_url = "http://u1:urlpass-6612@" + base.substr(std::string("http://").size()) + "/basic";
    const std::string postman = R"({"info":{"name":"Creds"},"item":[{"name":"Folder","item":[
      {"name":"Headers","request":{"method":"GET",
        "url":{"raw":")" + base + R"(/things/:action?foo&api_key=qkey-3391",
          "query":[{"key":"foo","value":null},{"key":"api_key","value":"qkey-3391"}],
          "variable":[{"key":"action","value":"ping"}]},
        "header":[{"key":"X-Api-Key","value":"xkey-4471"},{"key":"Cookie","value":"sid=cookie-5521"}],
        "body":{"mode":"raw","raw":""}}},
      {"name":"User info","request":{"method":"GET","url":")" + user_info_url + R"("}},
      {"name":"Body","request":{"method":"POST","url":")" + base + R"(/login",
        "body":{"mode":"raw","raw":"{\n  \"password\": \"bodypw-7781\"\n}","options":{"raw":{"language":"json"}}}}}]}]})";
    auto imported = run(cli::CliCommand{cli::ImportCommand{written_file(dir / "creds.json", postman), std::nullopt}});
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(imported.out, "Imported 3 requests into Creds\n");
    EXPECT_EQ(imported.err, "Warning: Body: credentials not imported, enter them again: body field password\n");

    const std::vector<std::string> secrets = {"qkey-3391", "xkey-4471", "cookie-5521", "urlpass-6612", "bodypw-7781",
                                              corvane_client::base64::encode("u1:urlpass-6612")};
    const std::string stored = database_bytes(db_path);
    EXPECT_NE(stored.find("X-Api-Key"), std::string::npos);  // the rows are there, their values are not
    for (const auto& secret : secrets) EXPECT_EQ(stored.find(secret), std::string::npos) << secret;

    auto listed = run(cli::CliCommand{cli::ListCommand{"requests", 1}});
    EXPECT_EQ(listed.out.rfind("Requests in collection 1 (3):\n\n", 0), 0u) << listed.out;

    auto ran = run(collection_command(1));
    ASSERT_TRUE(ran.ok) << ran.error << ran.out;
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].target, "/things/ping?foo&api_key=qkey-3391");
    EXPECT_EQ(received[0].header("X-Api-Key"), "xkey-4471");
    EXPECT_EQ(received[0].header("Cookie"), "sid=cookie-5521");
    EXPECT_FALSE(received[0].header("Content-Type"));
    EXPECT_EQ(received[1].target, "/basic");
    EXPECT_EQ(received[1].header("Authorization"), "Basic " + corvane_client::base64::encode("u1:urlpass-6612"));
    EXPECT_EQ(received[2].body, "{\n  \"password\": \"__redacted__\"\n}");
}

// An own collection file written by hand, with a secret variable and a
// Bearer token: both go to the store, neither reaches the database file or
// its WAL, and running the imported request sends both.
TEST_F(Commands, OwnFileCredentialsStayOutOfTheDatabaseAndReachTheServer) {
    const std::string own = R"({"collection":{"name":"Pins","variables":[["pin","pin-5150"]],"secret_keys":["pin"]},
      "requests":[{"name":"Pin","method":"GET","url":")" + server.url("/pin?code={{pin}}") + R"(",
        "auth_type":"Bearer","auth_data":"{\"BearerToken\":\"own-tok-6161\"}"}]})";
    auto imported = run(cli::CliCommand{cli::ImportCommand{written_file(dir / "own.json", own), std::nullopt}});
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(imported.out, "Imported 1 requests into Pins\n");
    EXPECT_EQ(imported.err, "");

    const std::string stored = database_bytes(db_path);
    EXPECT_NE(stored.find("{{pin}}"), std::string::npos);
    for (const char* secret : {"pin-5150", "own-tok-6161"}) EXPECT_EQ(stored.find(secret), std::string::npos) << secret;

    auto ran = run(run_command(1));
    ASSERT_TRUE(ran.ok) << ran.error << ran.out;
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/pin?code=pin-5150");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer own-tok-6161");
}

TEST_F(Commands, LongRunsKeepEveryReportByteAndRunInTreeOrder) {
    // More requests than one read of saved requests takes, some in a
    // folder, and reports larger than what is kept in memory.
    auto c = collection("long");
    auto folder = persistence::insert_collection_folder(db, c.id, "folder", std::nullopt);
    ASSERT_TRUE(folder.ok());
    constexpr int kCount = 230;
    std::vector<std::string> expected_targets;
    for (int i = 0; i < kCount; ++i) {
        const bool in_folder = i % 4 == 0;
        request(c.id, "R" + std::to_string(i), server.url("/big?n=" + std::to_string(i)),
                {}, in_folder ? std::optional(folder->id) : std::nullopt);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kCount; ++i)
            if ((i % 4 == 0) == (pass == 1)) expected_targets.push_back("/big?n=" + std::to_string(i));

    auto ran = run(collection_command(c.id), cli::OutputFormat::Json);
    ASSERT_TRUE(ran.ok) << ran.error;
    ASSERT_GT(ran.out.size(), 1u << 20);
    // Exactly the bytes of the whole report written at once.
    const auto parsed = nlohmann::json::parse(ran.out);
    corvane_client::json::Writer whole(2);
    whole.generic(parsed);
    EXPECT_EQ(ran.out, whole.text() + "\n");
    ASSERT_EQ(parsed["results"].size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(parsed["results"][i]["request"]["url"], server.url(expected_targets[i])) << i;
    EXPECT_NE(ran.err.find("[230/230] GET R"), std::string::npos);

    auto csv = run(collection_command(c.id), cli::OutputFormat::Csv);
    ASSERT_TRUE(csv.ok) << csv.error;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "method,url,status,success,duration_ms,error");
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << i;
        EXPECT_EQ(line.substr(0, line.find(",200,true,")), "GET," + server.url(expected_targets[i])) << i;
    }
    EXPECT_FALSE(std::getline(lines, line));

    // The text form prints every result as it comes.
    auto text = run(collection_command(c.id));
    ASSERT_TRUE(text.ok) << text.error;
    std::size_t statuses = 0;
    for (std::size_t at = text.out.find("Status: 200\n"); at != std::string::npos;
         at = text.out.find("Status: 200\n", at + 1))
        ++statuses;
    EXPECT_EQ(statuses, static_cast<std::size_t>(kCount));
}
