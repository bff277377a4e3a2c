// The Secret Service store against a real gnome-keyring (scripts/run-tests
// starts one in a private D-Bus session and sets CORVANE_TEST_SECRET_SERVICE),
// and without any reachable Secret Service (in child processes whose bus
// address points nowhere, or at a socket that never answers).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "services/secret_service_library.hpp"
#include "services/secret_store.hpp"

extern char** environ;

namespace s = corvane_client::services;
namespace fs = std::filesystem;
using s::SecretCategory;
using Clock = std::chrono::steady_clock;

namespace {

bool env_is(const char* name, std::string_view value) {
    const char* v = std::getenv(name);
    return v && value == v;
}

// Looks an entry up by its two attributes alone, whatever schema wrote it.
std::optional<std::string> lookup_by_attributes(const std::string& service, const std::string& account) {
    SecretSchema any{};
    any.name = "org.example.AnySchema";
    any.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    any.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    any.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    any.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&any, nullptr, &error, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    if (!found) return std::nullopt;
    std::string out(found);
    secret_password_free(found);
    return out;
}

class SecretServiceStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!env_is("CORVANE_TEST_SECRET_SERVICE", "1"))
            GTEST_SKIP() << "needs a private Secret Service (run through scripts/run-tests)";
        store_ = s::make_secret_service_store(std::chrono::seconds(10));
        key_ = "test_" + s::new_secret_id();
    }
    void TearDown() override {
        if (!key_.empty()) {
            s::delete_auth_and_proxy_secrets(*store_, key_);
            s::delete_secret_fields(*store_, SecretCategory::Env, key_, {"long", "binary", "empty"});
        }
    }
    std::shared_ptr<s::SecretStore> store_;
    std::string key_;
};

}  // namespace

TEST_F(SecretServiceStore, WriteReadDeleteThroughTheKeyring) {
    auto absent = s::get_secret(*store_, SecretCategory::Auth, key_, "token");
    ASSERT_TRUE(absent) << absent.error().to_string();
    EXPECT_EQ(*absent, std::nullopt);

    ASSERT_TRUE(s::set_secret(*store_, SecretCategory::Auth, key_, "token", "first"));
    ASSERT_TRUE(s::set_secret(*store_, SecretCategory::Auth, key_, "token", "tok-\xC3\xA9 with space"));
    auto got = s::get_secret(*store_, SecretCategory::Auth, key_, "token");
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, "tok-\xC3\xA9 with space");
    // the entry is addressed by exactly these two attributes
    EXPECT_EQ(lookup_by_attributes("com.corvane.client", "auth:" + key_ + ":token"), "tok-\xC3\xA9 with space");

    auto deleted = s::delete_secret(*store_, SecretCategory::Auth, key_, "token");
    ASSERT_TRUE(deleted) << deleted.error().to_string();
    EXPECT_TRUE(*deleted);
    deleted = s::delete_secret(*store_, SecretCategory::Auth, key_, "token");
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(*deleted);
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Auth, key_, "token"), std::nullopt);
    EXPECT_EQ(lookup_by_attributes("com.corvane.client", "auth:" + key_ + ":token"), std::nullopt);
}

TEST_F(SecretServiceStore, ValuesAreKeptWhole) {
    std::string long_value(256 * 1024, 'x');
    for (std::size_t i = 0; i < long_value.size(); i += 7) long_value[i] = static_cast<char>('a' + i % 26);
    const std::string binary("a\0b\0\x01\xFF" "end", 9);
    ASSERT_TRUE(s::set_secret(*store_, SecretCategory::Env, key_, "long", long_value));
    ASSERT_TRUE(s::set_secret(*store_, SecretCategory::Env, key_, "binary", binary));
    ASSERT_TRUE(s::set_secret(*store_, SecretCategory::Env, key_, "empty", ""));
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Env, key_, "long"), long_value);
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Env, key_, "binary"), binary);
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Env, key_, "empty"), std::optional<std::string>(""));
    EXPECT_EQ(s::read_secret_fields(*store_, SecretCategory::Env, key_, {"empty", "binary", "missing"}),
              (std::vector<std::pair<std::string, std::string>>{{"binary", binary}}));
}

TEST_F(SecretServiceStore, AuthAndProxySecretsRoundTrip) {
    namespace m = corvane_client::models;
    ASSERT_TRUE(s::store_auth_secrets(*store_, key_, m::Auth(m::Auth::Basic{"user", "p@ss:word"})));
    m::Auth loaded(m::Auth::Basic{"user", ""});
    ASSERT_TRUE(s::restore_auth_secrets(*store_, SecretCategory::Auth, key_, loaded));
    EXPECT_EQ(loaded.get<m::Auth::Basic>()->pass, "p@ss:word");

    m::RequestConfig config;
    config.proxy = m::ProxyConfig{"http://u:pw@proxy:3128", m::ProxyAuth{"u", "pw"}};
    EXPECT_EQ(s::store_proxy_secrets(*store_, key_, config), 0u);
    EXPECT_EQ(config.proxy->url, "http://proxy:3128/");
    s::restore_proxy_secrets(*store_, key_, config);
    EXPECT_EQ(config.proxy->url, "http://u:pw@proxy:3128");
    EXPECT_EQ(config.proxy->auth->password, "pw");
}

TEST_F(SecretServiceStore, BatchesWriteListAndDeleteEntries) {
    // Entries written as new ones are found by every road: one by one, by
    // their attributes and in the list of all entries, next to one written
    // the usual way.
    std::vector<s::NewSecret> batch;
    for (int i = 0; i < 150; ++i)
        batch.push_back({SecretCategory::Auth, key_ + "_" + std::to_string(i), "token", "tok-" + std::to_string(i)});
    batch.push_back({SecretCategory::Env, key_, "binary", std::string("a\0b\xFF", 4)});
    ASSERT_TRUE(s::set_secret(*store_, SecretCategory::Env, key_, "long", "written-alone"));
    auto written = s::store_new_secrets(*store_, batch);
    ASSERT_TRUE(written) << written.error().error.to_string();
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Auth, key_ + "_149", "token"), "tok-149");
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Env, key_, "binary"), std::string("a\0b\xFF", 4));
    EXPECT_EQ(lookup_by_attributes("com.corvane.client", "auth:" + key_ + "_7:token"), "tok-7");

    // Read back together, one of them missing.
    std::vector<std::string> accounts;
    for (const auto& e : batch) accounts.push_back(s::secret_account(e.category, e.key, e.field));
    accounts.push_back("env:" + key_ + ":long");
    accounts.push_back("env:" + key_ + ":missing");
    auto many = store_->read_many("com.corvane.client", accounts);
    ASSERT_TRUE(many) << many.error();
    EXPECT_EQ(many->size(), batch.size() + 1);
    for (const auto& e : batch) EXPECT_EQ(many->at(s::secret_account(e.category, e.key, e.field)), e.value);
    EXPECT_EQ(many->at("env:" + key_ + ":long"), "written-alone");
    EXPECT_FALSE(many->contains("env:" + key_ + ":missing"));

    // A snapshot answers from what it asked for.
    s::SecretSnapshot snapshot(*store_);
    snapshot.prefetch(accounts);
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Auth, key_ + "_0", "token"), "tok-0");
    EXPECT_EQ(*s::get_secret(snapshot, SecretCategory::Env, key_, "missing"), std::nullopt);

    s::delete_new_secrets(*store_, batch);
    EXPECT_EQ(*s::get_secret(*store_, SecretCategory::Auth, key_ + "_0", "token"), std::nullopt);
    EXPECT_EQ(lookup_by_attributes("com.corvane.client", "auth:" + key_ + "_149:token"), std::nullopt);
    many = store_->read_many("com.corvane.client", accounts);
    ASSERT_TRUE(many) << many.error();
    EXPECT_EQ(*many, (s::SecretEntries{{"env:" + key_ + ":long", "written-alone"}}));
}

// ---- no Secret Service at all -------------------------------------------------

namespace {

struct ChildRun {
    int exit_code = -1;
    std::string output;
    double seconds = 0;
};

// Runs this binary's SecretServiceChild test in a child process with the
// given bus address and a private, empty home folder.
ChildRun run_child(const std::string& mode, const std::string& bus_address, const fs::path& home) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    const fs::path out_file = home.parent_path() / "child-output.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("HOME=") || v.starts_with("XDG_") ||
            v.starts_with("CORVANE_SECRET_CHILD="))
            continue;
        env.emplace_back(v);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    env.push_back("CORVANE_SECRET_CHILD=" + mode);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SecretServiceChild.Run";
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.output = std::string("posix_spawn failed: ") + std::strerror(rc);
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_file);
    std::stringstream ss;
    ss << in.rdbuf();
    run.output = ss.str();
    return run;
}

class SecretServiceUnavailable : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-secret-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        home_ = dir_ / "home";
        fs::create_directories(home_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    bool home_is_empty() const { return fs::is_empty(home_); }
    fs::path dir_, home_;
};

void expect_io_error(const corvane_client::AppError& e, const std::string& prefix) {
    EXPECT_EQ(e.kind(), corvane_client::AppError::Kind::Io);
    EXPECT_TRUE(e.to_string().starts_with(prefix)) << e.to_string();
    EXPECT_GT(e.to_string().size(), prefix.size()) << "the store's own text follows";
}

}  // namespace

TEST_F(SecretServiceUnavailable, EveryOperationFailsPromptlyWithItsText) {
    const auto run = run_child("nobus", "unix:path=" + (dir_ / "no-such-bus").string(), home_);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_LT(run.seconds, 10.0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_TRUE(home_is_empty()) << "nothing may be written anywhere else";
}

TEST_F(SecretServiceUnavailable, AnUnansweredCallEndsAfterTheTimeout) {
    // A bus socket that accepts connections into its backlog and never speaks.
    const auto socket_path = dir_ / "silent-bus";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    const auto run = run_child("silent", "unix:path=" + socket_path.string(), home_);
    ::close(fd);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_LT(run.seconds, 15.0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_TRUE(home_is_empty());
}

// The body of the child processes above; skipped when run on its own.
TEST(SecretServiceChild, Run) {
    const char* mode = std::getenv("CORVANE_SECRET_CHILD");
    if (!mode) GTEST_SKIP() << "runs only as a child of the SecretServiceUnavailable tests";
    const bool silent = std::string_view(mode) == "silent";
    const auto store = s::make_secret_service_store(std::chrono::milliseconds(silent ? 500 : 5000));

    const auto start = Clock::now();
    auto got = s::get_secret(*store, SecretCategory::Auth, "req_1", "token");
    ASSERT_FALSE(got);
    expect_io_error(got.error(), "IO error: Failed to read secret from keyring 'auth:req_1:token': ");
    std::printf("%s\n", got.error().to_string().c_str());
    if (silent) {
        EXPECT_NE(got.error().to_string().find("did not answer within 1 s"), std::string::npos);
    }

    auto set = s::set_secret(*store, SecretCategory::Proxy, "global_config", "pass", "pw");
    ASSERT_FALSE(set);
    expect_io_error(set.error(), "IO error: Failed to store secret in keyring 'proxy:global_config:pass': ");
    // Without a bus no Secret Service can be reached: the text says so
    // before the cause (a bus that never answers says that instead).
    if (!silent) {
        for (const std::string& text : {got.error().to_string(), set.error().to_string()})
            EXPECT_NE(text.find("': the credential store (Secret Service) is not available: "), std::string::npos)
                << text;
    }
    auto del = s::delete_secret(*store, SecretCategory::Env, "env_1", "x");
    ASSERT_FALSE(del);
    expect_io_error(del.error(), "IO error: Failed to delete secret from keyring 'env:env_1:x': ");

    // bulk operations warn and go on
    EXPECT_TRUE(s::read_secret_fields(*store, SecretCategory::Env, "env_1", {"a", "b"}).empty());
    EXPECT_EQ(s::store_secret_fields(*store, SecretCategory::Env, "env_1", {{"a", "1"}, {"b", "2"}}), 2u);
    s::delete_secret_fields(*store, SecretCategory::Env, "env_1", {"a"});
    EXPECT_FALSE(s::store_auth_secrets(*store, "req_1", corvane_client::models::Auth(
                                                    corvane_client::models::Auth::BearerToken{"t"})));

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Without a bus each call fails at once; a silent bus costs one time-out per call.
    EXPECT_LT(seconds, silent ? 8 * 2.0 : 2.0);
}

// Without the library the store cannot start: every operation says so.
TEST(SecretServiceLibrary, MissingLibraryFailsEveryOperationWithItsCause) {
    const auto store = s::make_secret_service_store("libcorvane-missing-secret.so.0", std::chrono::seconds(1));
    const std::string cause =
        "the credential store (Secret Service) is not available: libcorvane-missing-secret.so.0: cannot open shared "
        "object file";
    const auto got = s::get_secret(*store, SecretCategory::Auth, "req_1", "token");
    const auto set = s::set_secret(*store, SecretCategory::Proxy, "global_config", "pass", "pw");
    const auto del = s::delete_secret(*store, SecretCategory::Env, "env_1", "x");
    ASSERT_FALSE(got);
    ASSERT_FALSE(set);
    ASSERT_FALSE(del);
    for (const auto& [error, prefix] :
         {std::pair{got.error(), "IO error: Failed to read secret from keyring 'auth:req_1:token': "},
          std::pair{set.error(), "IO error: Failed to store secret in keyring 'proxy:global_config:pass': "},
          std::pair{del.error(), "IO error: Failed to delete secret from keyring 'env:env_1:x': "}}) {
        expect_io_error(error, prefix);
        EXPECT_EQ(error.to_string().find(prefix + cause), 0u) << error.to_string();
    }
}
