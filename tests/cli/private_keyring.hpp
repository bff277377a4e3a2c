// A gnome-keyring of one test's own, in a D-Bus session of its own: what
// the test counts in it, locks or takes away is nobody else's. The keyring
// file stays below the given folder, so the daemon can be started again on
// it (as after a new login). Needs dbus-daemon, gnome-keyring-daemon and
// gdbus.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace corvane_test::cli {

class PrivateKeyring {
public:
    static bool available() {
        for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"})
            if (!std::filesystem::exists(tool)) return false;
        return true;
    }

    explicit PrivateKeyring(const std::filesystem::path& folder) : folder_(folder) {
        for (const char* sub : {"home", "data", "run"}) std::filesystem::create_directories(folder_ / sub);
        std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
        const std::string started = output("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const auto line = started.find('\n');
        address_ = started.substr(0, line);
        bus_pid_ = std::atoi(started.substr(line + 1).c_str());
        start_daemon(false);
    }
    ~PrivateKeyring() {
        stop_daemon();
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool started() const { return !address_.empty() && daemon_pid_ > 0; }
    const std::string& address() const { return address_; }

    // The store's items of the program's schema, locked ones too.
    std::size_t items() const {
        const std::string found = secrets_call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
                                               "\"{'service': 'com.corvane.client'}\"");
        std::size_t n = 0;
        for (auto at = found.find(kItemPath); at != std::string::npos; at = found.find(kItemPath, at + 1)) ++n;
        return n;
    }
    // Locks the default collection through the Secret Service's own call.
    void lock() const {
        secrets_call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                     "\"['/org/freedesktop/secrets/collection/login']\"");
    }
    // The daemon goes away.
    void stop_daemon() {
        if (daemon_pid_ <= 0) return;
        ::kill(daemon_pid_, SIGTERM);
        for (int i = 0; i < 200 && ::kill(daemon_pid_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        daemon_pid_ = 0;
    }
    // The daemon again on the same keyring file, unlocked (replacing a
    // running one).
    void restart_unlocked() { start_daemon(true); }

private:
    static constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/";

    std::string environment() const {
        return "env DBUS_SESSION_BUS_ADDRESS='" + address_ + "' HOME='" + (folder_ / "home").string() +
               "' XDG_DATA_HOME='" + (folder_ / "data").string() + "' XDG_RUNTIME_DIR='" + (folder_ / "run").string() +
               "' ";
    }
    static std::string output(const std::string& command) {
        std::string out;
        if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
            ::pclose(p);
        }
        return out;
    }
    std::string secrets_call(const std::string& object, const std::string& method, const std::string& args) const {
        return output(environment() + "gdbus call --session --dest org.freedesktop.secrets --object-path " + object +
                      " --method " + method + " " + args);
    }
    void start_daemon(bool replace) {
        output(environment() + "sh -c 'printf keyring-password | gnome-keyring-daemon " +
               (replace ? "--replace " : "") + "--unlock --components=secrets'");
        // Its process, once it has its name on the bus.
        for (int i = 0; i < 300; ++i) {
            const std::string owner = output(environment() +
                                             "gdbus call --session --dest org.freedesktop.DBus --object-path "
                                             "/org/freedesktop/DBus --method "
                                             "org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets");
            const auto at = owner.find("uint32 ");
            if (at != std::string::npos) {
                const int pid = std::atoi(owner.c_str() + at + 7);
                if (pid > 0 && pid != daemon_pid_) {
                    daemon_pid_ = pid;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path folder_;
    std::string address_;
    int bus_pid_ = 0;
    int daemon_pid_ = 0;
};

}  // namespace corvane_test::cli
