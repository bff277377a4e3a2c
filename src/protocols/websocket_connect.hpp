// Opening a WebSocket session: the handshake request (extra headers, one
// subprotocol), TLS settings (system roots plus an optional extra root, an
// optional client identity, or no verification at all), the connect
// deadline, and the start of the session tasks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "protocols/websocket_session.hpp"

namespace corvane_client::protocols::websocket {

struct WsTlsConfig {
    bool skip_verify = false;                   // accept any server certificate
    std::optional<std::string> ca_cert_pem;     // one extra trusted root
    std::optional<std::string> client_cert_pem; // client certificate (chain)
    std::optional<std::string> client_key_pem;  // its PKCS#8 private key
    bool operator==(const WsTlsConfig&) const = default;
};

struct WsConnectConfig {
    std::uint64_t connect_timeout_ms = 0;  // the whole attempt
    std::uint64_t ping_interval_ms = 0;    // 0: no keep-alive pings
    WsTlsConfig tls;
    bool operator==(const WsConnectConfig&) const = default;
};

// Every caller fills these in full.
struct WsConnectOptions {
    std::string url;  // "ws://" or "wss://"
    std::vector<std::pair<std::string, std::string>> headers;  // used as given
    std::optional<std::string> subprotocol;
    WsConnectConfig config;
    bool operator==(const WsConnectOptions&) const = default;
};

// The handshake header lines after the checks of the user's rows: the
// rows that may be sent, in order, and the subprotocol; or the first
// failure ("Invalid header name '{}': ...", "Invalid value for header
// '{}': ...", "Invalid WebSocket subprotocol: ...").
struct WsHandshakeHeaders {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> subprotocol;
};
AppResult<WsHandshakeHeaders> ws_handshake_headers(const WsConnectOptions& options);

// Connects and starts the session tasks on a strand of `executor`. Every
// failure is a WebSocket error: "Invalid WebSocket URL: {}", the header
// and subprotocol failures above, "Invalid CA certificate: {}", "Invalid
// client certificate: {}", "TLS build error: {}", "WebSocket connection
// failed: {}" (resolution, TCP, TLS, handshake, unsupported scheme, a
// refused handshake with its HTTP status) or "Connection timed out after
// {}ms". On failure nothing is left running.
boost::asio::awaitable<AppResult<WsSession>> connect_websocket(const WsConnectOptions& options,
                                                               boost::asio::any_io_executor executor);

}  // namespace corvane_client::protocols::websocket
