// An import stopped at any moment, by any signal, and one whose credential
// store fails halfway: against a gnome-keyring of the test's own, the
// database and the store end up with the whole collection and every
// credential, or with neither.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "private_keyring.hpp"
#include "sandbox.hpp"
#include "support/test_server.hpp"

using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;
using namespace corvane_test::cli;

namespace {

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(25)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

// The write lock of the database, held from another connection: an import
// that comes to its rows waits there.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const std::string& database) {
        sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, 5000);
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldWriteLock() { release(); }
    bool held() const { return held_; }
    void release() {
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
        }
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// A Postman file of `count` requests to the server, each with its own
// bearer token; `padding` bytes of a member the import reads and ignores
// make its parse take a while.
std::string stop_tokens_file(const TestServer& server, int count, std::size_t padding = 0) {
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + std::string(R"({"name":"S)") + std::to_string(i) + R"(","request":{"url":")" +
                 server.url("/s" + std::to_string(i)) +
                 R"(","auth":{"type":"bearer","bearer":[{"key":"token","value":"tok-stop-)" + std::to_string(i) +
                 R"("}]}}})";
    return R"({"info":{"name":"Stopped"},"padding":")" + std::string(padding, 'p') + R"(","item":[)" + items + "]}";
}

TestResponse echo_bearer(const TestRequest& request) {
    return TestResponse::text(200, "auth=" + request.header("Authorization").value_or("none"));
}

}  // namespace

// Whatever the moment and the signal, the collection is there with every
// credential or not at all: SIGTERM and SIGINT take back what was written
// before the process ends, and after SIGKILL the next command does. A run
// of the collection then sends every token, or finds no collection.
class StoppedImportBySignal : public ::testing::TestWithParam<int> {};

TEST_P(StoppedImportBySignal, EveryStopPointLeavesTheWholeCollectionOrNone) {
    if (!PrivateKeyring::available()) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and gdbus";
    const int signal = GetParam();
    TestServer server(echo_bearer);
    constexpr int kCount = 300;

    enum class Point { Parse, Entries, BeforeCommit, AfterCommit };
    struct Case {
        const char* name;
        Point point;
    };
    const Case points[] = {{"during the parse", Point::Parse},
                           {"during the entries", Point::Entries},
                           {"between the entries and the commit", Point::BeforeCommit},
                           {"after the commit", Point::AfterCommit}};
    {
        for (const auto& point : points) {
            SCOPED_TRACE(point.name);
            // A keyring of each case's own: what it holds is this case's.
            corvane_client::persistence::testing::TempDir keyring_folder;
            PrivateKeyring keyring(keyring_folder.path());
            ASSERT_TRUE(keyring.started());
            Sandbox box;
            box.use_bus(keyring.address());
            const std::size_t items_before = keyring.items();
            const auto file = box.work() / "tokens.json";
            write_file(file, stop_tokens_file(server, kCount, point.point == Point::Parse ? 100u << 20 : 0));

            const pid_t child = box.launch_tagged("import", {"import", file.string()});
            std::optional<HeldWriteLock> lock;
            switch (point.point) {
                case Point::Parse:
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    EXPECT_LE(count_rows(box.database(), "credential_work"), 0);
                    break;
                case Point::Entries:
                    ASSERT_TRUE(wait_until([&] { return keyring.items() > items_before; }));
                    break;
                case Point::BeforeCommit:
                    ASSERT_TRUE(wait_until([&] { return count_rows(box.database(), "credential_work") == 1; }));
                    lock.emplace(box.database());
                    ASSERT_TRUE(lock->held());
                    ASSERT_TRUE(wait_until([&] { return keyring.items() == items_before + kCount; }));
                    break;
                case Point::AfterCommit:
                    ASSERT_TRUE(wait_until([&] { return count_rows(box.database(), "collections") == 1; }));
                    break;
            }
            kill(child, signal);
            if (lock) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                lock->release();
            }
            const auto stopped = box.finish_tagged(child, "import");
            const bool whole = point.point == Point::AfterCommit;
            if (!whole) {
                EXPECT_EQ(stopped.signal, signal) << stopped;
            }
            EXPECT_EQ(count_rows(box.database(), "collection_requests"), whole ? kCount : 0) << stopped;
            // A collection that is there was reported, by the command or by
            // the signal's thread (SIGKILL gives it no chance).
            if (whole && signal != SIGKILL) {
                EXPECT_EQ(stopped.out, "Imported 300 requests into Stopped\n") << stopped;
            }

            // The next command finishes what a killed import left.
            const auto listed = box.run({"list"});
            EXPECT_EQ(listed.status, 0) << listed;
            EXPECT_EQ(count_rows(box.database(), "credential_work"), 0);
            EXPECT_EQ(count_rows(box.database(), "credential_journal"), 0);
            EXPECT_EQ(count_rows(box.database(), "collection_requests"), whole ? kCount : 0);
            EXPECT_EQ(keyring.items(), items_before + (whole ? kCount : 0));

            const std::size_t sent_before = server.request_count();
            const auto ran = box.run({"collection", "--id", "1"});
            if (!whole) {
                EXPECT_EQ(ran.status, 1) << ran;
                EXPECT_EQ(server.request_count(), sent_before);
                continue;
            }
            EXPECT_EQ(ran.status, 0) << ran;
            const auto seen = server.requests();
            ASSERT_EQ(seen.size(), sent_before + kCount);
            for (int i = 0; i < kCount; ++i)
                EXPECT_EQ(seen[sent_before + i].header("Authorization"), "Bearer tok-stop-" + std::to_string(i)) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedImportBySignal, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGKILL";
                         });

// The store locked through the Secret Service's Lock call, or its daemon
// gone, in the middle of an import: the import fails, no row is left, and
// the entries it wrote go with it, at once or, where the store can no
// longer be reached, at the next start once it can. No item of the
// program's schema is left that no row refers to.
TEST(StoppedImport, AStoreLockedOrGoneHalfwayTakesTheImportsEntriesWithIt) {
    if (!PrivateKeyring::available()) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and gdbus";
    corvane_client::persistence::testing::TempDir keyring_folder;
    PrivateKeyring keyring(keyring_folder.path());
    ASSERT_TRUE(keyring.started());
    TestServer server(echo_bearer);
    constexpr int kCount = 300;
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "daemon gone" : "store locked");
        Sandbox box;
        box.use_bus(keyring.address());
        const std::size_t items_before = keyring.items();
        const auto file = box.work() / "tokens.json";
        write_file(file, stop_tokens_file(server, kCount));
        const pid_t child = box.launch_tagged("import", {"import", file.string()});
        ASSERT_TRUE(wait_until([&] { return keyring.items() > items_before; }));
        if (gone) keyring.stop_daemon();
        else keyring.lock();
        const auto failed = box.finish_tagged(child, "import");
        EXPECT_EQ(failed.status, 1) << failed;
        EXPECT_NE(failed.err.find("Error: "), std::string::npos) << failed;
        EXPECT_EQ(count_rows(box.database(), "collections"), 0);

        // Open again (a new login): the next command removes what is left.
        keyring.restart_unlocked();
        const auto listed = box.run({"list"});
        EXPECT_EQ(listed.status, 0) << listed;
        EXPECT_EQ(count_rows(box.database(), "credential_work"), 0);
        EXPECT_EQ(keyring.items(), items_before);

        // The file imports whole afterwards.
        const auto again = box.run({"import", file.string()});
        EXPECT_EQ(again.status, 0) << again;
        EXPECT_EQ(keyring.items(), items_before + kCount);
    }
}
