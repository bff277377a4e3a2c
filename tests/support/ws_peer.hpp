// A Node peer as a child process on 127.0.0.1, with the JSON lines it
// reports about what it saw: the WebSocket peer (tests/support/ws_peer.js
// on the pinned npm package ws) by default, or another script such as the
// GraphQL peer (graphql_peer.js on graphql, graphql-ws and ws).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane_test {

struct WsPeerOptions {
    // The peer's script under tests/support and the npm packages it needs
    // (looked for under the bootstrap's folder).
    std::string script = "ws_peer.js";
    std::vector<std::string> packages = {"ws"};
    // TLS: server certificate chain and key (PEM files).
    std::optional<std::string> cert_path;
    std::optional<std::string> key_path;
    // TLS: ask for a client certificate signed by this CA.
    std::optional<std::string> client_ca_path;
};

class WsPeer {
public:
    // Starts the peer; fails the calling test (and gives null) when node or
    // the ws package is missing or the peer does not come up.
    static std::unique_ptr<WsPeer> start(WsPeerOptions options = {});
    ~WsPeer();
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // "ws://127.0.0.1:PORT" + path ("wss://" with TLS), or with another host.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
    // The same with "http://" ("https://" with TLS), for peers that also
    // answer plain HTTP requests.
    std::string http_url(std::string_view path, std::string_view host = "127.0.0.1") const;

    // Everything reported so far, in order.
    std::vector<nlohmann::json> events() const;
    // The first report (in order) that satisfies the predicate, waiting for
    // it up to the limit.
    std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& pred,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // The first report with this "event" and connection number (0: any).
    std::optional<nlohmann::json> wait_event(std::string_view event, int conn = 0,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    WsPeer() = default;
    void read_lines();

    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    bool tls_ = false;
    std::uint16_t port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<nlohmann::json> lines_;
    bool closed_ = false;
};

}  // namespace corvane_test
