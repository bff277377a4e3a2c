// Helpers of the WebSocket client tests: connecting on the test runtime,
// reading events with a time limit, and the peer over plain TCP or TLS.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocols/websocket_connect.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"
#include "support/ws_peer.hpp"

namespace ws_test {

namespace wsc = corvane_client::protocols::websocket;

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline wsc::WsConnectOptions options_for(std::string url) {
    wsc::WsConnectOptions o;
    o.url = std::move(url);
    o.config.connect_timeout_ms = 10000;
    o.config.ping_interval_ms = 0;
    return o;
}

inline corvane_client::AppResult<wsc::WsSession> connect(const wsc::WsConnectOptions& o) {
    return corvane_test::run_sync(wsc::connect_websocket(o, corvane_test::test_executor()));
}

// "< Text hi", "> Ping auto-ping", "Dropped 3", "Closed Connection closed"
inline std::string describe(const wsc::WsEvent& e) {
    if (const auto* m = std::get_if<wsc::WsEvent::Message>(&e.value)) {
        return m->message.direction + " " + std::string(wsc::ws_message_type_name(m->message.message_type)) + " " +
               m->message.data;
    }
    if (const auto* d = std::get_if<wsc::WsEvent::Dropped>(&e.value)) return "Dropped " + std::to_string(d->count);
    return "Closed " + std::get<wsc::WsEvent::Closed>(e.value).reason;
}

// The next event within the limit, described; "" when none came.
inline std::string next_event(wsc::WsEventReceiver& events, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto e = events.try_receive()) return describe(*e);
        if (std::chrono::steady_clock::now() >= end || events.ended()) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Events until (and with) the first Closed, or until the limit.
inline std::vector<std::string> events_until_closed(wsc::WsEventReceiver& events,
                                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto e = next_event(events, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
        if (e.empty()) break;
        out.push_back(e);
        if (e.starts_with("Closed ")) break;
    }
    return out;
}

// Waits until every task of the session has ended.
inline bool wait_tasks(const wsc::WsSession& s, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    bool ok = s.writer_task.wait_finished(limit) && s.reader_task.wait_finished(limit);
    if (s.ping_task) ok = ok && s.ping_task->wait_finished(limit);
    return ok;
}

// The peer over plain TCP or over TLS with the test CA's server certificate.
struct Transport {
    bool tls = false;
    std::unique_ptr<corvane_test::WsPeer> peer;

    void start() {
        corvane_test::WsPeerOptions po;
        if (tls) {
            const auto& certs = corvane_test::TestCertificates::get();
            po.cert_path = certs.server_cert;
            po.key_path = certs.server_key;
        }
        peer = corvane_test::WsPeer::start(po);
    }
    // Options for a path of the peer, trusting the test CA over TLS.
    wsc::WsConnectOptions options(std::string_view path, std::string_view host = "127.0.0.1") const {
        auto o = options_for(peer->url(path, host));
        if (tls) o.config.tls.ca_cert_pem = read_file(corvane_test::TestCertificates::get().ca_cert);
        return o;
    }
};

}  // namespace ws_test
