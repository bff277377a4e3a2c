/*
 * Runs a Node script as a child process and turns the lines of its standard output into JSON
 * reports that tests can search and wait for. start() spawns the child and a reader thread; the
 * thread appends reports to a list under the mutex and wakes the waiters, which scan that list
 * from its beginning. The first report with a "port" means the peer is ready and gives the port
 * used in the URLs. Destruction closes the child's input to end it, and the end of its output ends
 * the thread.
 */
#include "support/ws_peer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_deps.hpp"

extern char** environ;

namespace corvane_test {

std::unique_ptr<WsPeer> WsPeer::start(WsPeerOptions options) {
    const std::string script = std::string(CORVANE_TEST_FIXTURES) + "/../support/" + options.script;
    const std::string deps = test_deps_dir();
    for (const auto& package : options.packages) {
        if (!std::filesystem::exists(deps + "/" + package + "/package.json")) {
            ADD_FAILURE() << "the npm package " << package << " is missing under " << deps << " (run scripts/bootstrap)";
            return nullptr;
        }
    }
    std::vector<std::string> args = {"node", script};
    if (options.cert_path) {
        // `key_path` must be set whenever `cert_path` is, because it is dereferenced here
        // unchecked. A client CA without a certificate is ignored.
        args.insert(args.end(), {"--tls", *options.cert_path, *options.key_path});
        if (options.client_ca_path) args.insert(args.end(), {"--client-ca", *options.client_ca_path});
    }
    // These pointers refer into the strings of `args`, so `args` must not change until the spawn
    // is done.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        // An inherited NODE_PATH is dropped so that the one added below is the only entry.
        if (std::string_view(*e).starts_with("NODE_PATH=")) continue;
        env_store.emplace_back(*e);
    }
    env_store.push_back("NODE_PATH=" + deps);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps the raw pipe ends out of the child; the copies made by dup2 on 0 and 1
    // survive. If the child kept the write end of its own input, it would not see that input end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "node", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends. With out_pipe[1] still open here, the reader would not
    // reach end of file and the destructor's join would hang.
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        ADD_FAILURE() << "node could not be started (is Node.js installed?)";
        return nullptr;
    }
    // From here the object owns the process and both descriptors, so an early return cleans up
    // through the destructor.
    std::unique_ptr<WsPeer> peer(new WsPeer());
    peer->pid_ = pid;
    peer->stdin_fd_ = in_pipe[1];
    peer->stdout_fd_ = out_pipe[0];
    peer->tls_ = options.cert_path.has_value();
    peer->reader_ = std::thread([p = peer.get()] { p->read_lines(); });
    // A child that exits early ends this wait before the 20 seconds, through `closed_`.
    auto first = peer->wait_for([](const nlohmann::json& j) { return j.contains("port"); }, std::chrono::seconds(20));
    if (!first) {
        ADD_FAILURE() << "the peer " << options.script << " did not start";
        return nullptr;
    }
    peer->port_ = (*first)["port"].get<std::uint16_t>();
    return peer;
}

void WsPeer::read_lines() {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(stdout_fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        // One read may hold several lines or part of one: `{"a":1}\n{"b"` yields one report and
        // leaves `{"b"` for the next read.
        while ((nl = pending.find('\n')) != std::string::npos) {
            auto parsed = nlohmann::json::parse(pending.substr(0, nl), nullptr, false);
            pending.erase(0, nl + 1);
            // Parsing runs without exceptions, so output that is not JSON is skipped.
            if (parsed.is_discarded()) continue;
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(parsed));
            }
            cv_.notify_all();
        }
    }
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

WsPeer::~WsPeer() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the peer exits when its input ends
    if (pid_ > 0) {
        int status = 0;
        bool exited = false;
        // Up to 100 polls 20 ms apart give the child about two seconds to leave before it is
        // killed.
        for (int i = 0; i < 100 && !exited; ++i) {
            exited = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!exited) usleep(20000);
        }
        if (!exited) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // The join comes before closing the descriptor the thread reads from.
    if (reader_.joinable()) reader_.join();
    if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::string WsPeer::url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::string WsPeer::http_url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<nlohmann::json> WsPeer::events() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::optional<nlohmann::json> WsPeer::wait_for(const std::function<bool(const nlohmann::json&)>& pred,
                                               std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    // The predicate runs with the mutex held, so it must not call events() or wait_for(). Reports
    // already in the list count, and a closed output gives up early with an empty result.
    cv_.wait_for(lock, limit, [&] {
        for (const auto& l : lines_) {
            if (pred(l)) {
                found = l;
                return true;
            }
        }
        return closed_;
    });
    return found;
}

std::optional<nlohmann::json> WsPeer::wait_event(std::string_view event, int conn, std::chrono::milliseconds limit) const {
    return wait_for(
        [&](const nlohmann::json& j) {
            // Reports must be JSON objects here, since value() throws on other types.
            return j.value("event", "") == event && (conn == 0 || j.value("conn", 0) == conn);
        },
        limit);
}

}  // namespace corvane_test
