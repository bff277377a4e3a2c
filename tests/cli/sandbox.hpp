// The real executable (or another program, such as a Node test peer)
// started as a separate process with its own HOME and data folder, against
// a loopback server and a database file of its own. Tests that need the
// credential store run only inside the private gnome-keyring session of
// scripts/run-tests (CORVANE_TEST_SECRET_SERVICE=1); elsewhere the child's
// bus address points nowhere, so it can never reach the user's real keyring.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "../persistence/db_fixture.hpp"

extern char** environ;

namespace corvane_test::cli {

namespace fs = std::filesystem;

inline const std::string kExecutable = CORVANE_BINARY_DIR "/corvane";
inline const std::string kFixtures = CORVANE_TEST_FIXTURES "/cli";
inline constexpr auto kChildTimeLimit = std::chrono::seconds(30);

inline bool in_keyring_session() {
    const char* v = std::getenv("CORVANE_TEST_SECRET_SERVICE");
    return v && std::string_view(v) == "1";
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Rows of a table of the database file; -1 when it cannot be read.
inline int count_rows(const std::string& database, const std::string& table) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

struct Outcome {
    int status = -1;  // exit status; -1 when the child did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "status " << o.status << " signal " << o.signal << "\n--- stdout:\n" << o.out << "\n--- stderr:\n"
              << o.err;
}

// The environment of a child: the parent's, with HOME and the XDG folders
// inside the sandbox, no log filter, no proxy, and (outside the keyring
// session) a bus address that leads nowhere.
inline std::vector<std::string> child_environment(const fs::path& dir, const std::string& bus = {}) {
    static const std::vector<std::string_view> dropped = {
        "HOME",       "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
        "CORVANE_LOG", "CORVANE_LOG_STYLE", "http_proxy",    "https_proxy",    "HTTP_PROXY",
        "HTTPS_PROXY", "all_proxy",      "ALL_PROXY",       "no_proxy",       "NO_PROXY",
        // No display: a start without arguments says that the window needs one.
        "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const bool keyring = in_keyring_session();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        if (std::find(dropped.begin(), dropped.end(), name) != dropped.end()) continue;
        if ((!keyring || !bus.empty()) && name == "DBUS_SESSION_BUS_ADDRESS") continue;
        env.emplace_back(entry);
    }
    env.push_back("HOME=" + (dir / "home").string());
    env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
    if (!bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    else if (!keyring) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string());
    return env;
}

// A fresh folder per test: the child's working folder, HOME and data folder.
class Sandbox {
public:
    Sandbox() {
        for (const char* sub : {"home", "data", "work", "io"}) fs::create_directory(dir_ / sub);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The child's working folder.
    fs::path work() const { return dir_ / "work"; }
    fs::path data() const { return dir_ / "data"; }
    std::string database() const { return (work() / "corvane.db").string(); }

    // Runs the executable with exactly these arguments after its name.
    Outcome start(const std::vector<std::string>& args) const {
        std::vector<std::string> argv_text = {kExecutable};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        return spawn(argv_text, (dir_ / "io" / "stdout").string());
    }
    // The same with "-d <sandbox database>" first.
    Outcome run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-d", database()});
        return start(args);
    }
    // `run` with standard output going to this file (its text is not read).
    Outcome run_writing_to(const std::string& stdout_path, std::vector<std::string> args) const {
        std::vector<std::string> argv_text = {kExecutable, "-d", database()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        return spawn(argv_text, stdout_path);
    }
    // `run` with output files of its own named after `tag`, so that several
    // runs can go at once.
    Outcome run_tagged(const std::string& tag, std::vector<std::string> args) const {
        std::vector<std::string> argv_text = {kExecutable, "-d", database()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        return spawn(argv_text, (dir_ / "io" / (tag + ".out")).string(), (dir_ / "io" / (tag + ".err")).string());
    }

    // `run` with a limit on the size of every file it writes (as a full disk
    // would stop it). With `survive`, a write past the limit fails with
    // EFBIG instead of ending the process with SIGXFSZ.
    Outcome run_with_file_size_limit(std::size_t bytes, bool survive, std::vector<std::string> args) const {
        std::vector<std::string> argv_text = {
            "/bin/sh", "-c",
            std::string(survive ? "trap '' XFSZ; " : "") + "exec prlimit --fsize=" + std::to_string(bytes) + " \"$@\"",
            "sh", kExecutable, "-d", database()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        return spawn(argv_text, (dir_ / "io" / "stdout").string());
    }

    // `run` started without waiting for it, output files named after `tag`;
    // `finish_tagged` waits for it.
    pid_t launch_tagged(const std::string& tag, std::vector<std::string> args) const {
        std::vector<std::string> argv_text = {kExecutable, "-d", database()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        return launch(argv_text, (dir_ / "io" / (tag + ".out")).string(), (dir_ / "io" / (tag + ".err")).string());
    }
    Outcome finish_tagged(pid_t pid, const std::string& tag) const {
        return finish(pid, (dir_ / "io" / (tag + ".out")).string(), (dir_ / "io" / (tag + ".err")).string());
    }

    // Another program (argv[0] its path) in the same environment, with
    // output files named after `tag`; a Node peer may take its time to start.
    Outcome run_program(const std::vector<std::string>& argv, const std::string& tag) const {
        return spawn(argv, (dir_ / "io" / (tag + ".out")).string(), (dir_ / "io" / (tag + ".err")).string(),
                     std::chrono::seconds(180));
    }

    // Later runs use this D-Bus session (a keyring of the test's own).
    void use_bus(std::string address) { bus_ = std::move(address); }

    // An entry ("NAME=value") added to the environment of every later run.
    void add_environment(std::string entry) { extra_environment_.push_back(std::move(entry)); }

    // A copy of a fixture in the working folder, "@PORT@" replaced by the port.
    std::string fixture(const std::string& name, std::uint16_t port) const {
        std::string text = read_file(kFixtures + "/" + name);
        const std::string marker = "@PORT@";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
            text.replace(at, marker.size(), std::to_string(port));
        const fs::path copy = work() / name;
        write_file(copy, text);
        return copy.string();
    }

private:
    Outcome spawn(const std::vector<std::string>& argv_text, const std::string& out_path, std::string err_path = {},
                  std::chrono::seconds limit = kChildTimeLimit) const {
        if (err_path.empty()) err_path = (dir_ / "io" / "stderr").string();
        return finish(launch(argv_text, out_path, err_path), out_path, err_path, limit);
    }

    pid_t launch(const std::vector<std::string>& argv_text, const std::string& out_path,
                 const std::string& err_path) const {
        std::vector<char*> argv;
        for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        auto env_text = child_environment(dir_, bus_);
        env_text.insert(env_text.end(), extra_environment_.begin(), extra_environment_.end());
        std::vector<char*> envp;
        for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string cwd = work().string();
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "posix_spawn " << argv_text[0] << ": " << std::strerror(rc);
            return -1;
        }
        return pid;
    }

    Outcome finish(pid_t pid, const std::string& out_path, const std::string& err_path,
                   std::chrono::seconds limit = kChildTimeLimit) const {
        Outcome outcome;
        if (pid < 0) return outcome;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the child did not finish in time; killed";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (out_path.rfind(dir_.string(), 0) == 0) outcome.out = read_file(out_path);
        outcome.err = read_file(err_path);
        return outcome;
    }

    corvane_client::persistence::testing::TempDir temp_;
    fs::path dir_ = temp_.path();
    std::vector<std::string> extra_environment_;
    std::string bus_;
};

}  // namespace corvane_test::cli
