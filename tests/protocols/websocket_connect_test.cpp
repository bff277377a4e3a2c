// Connection options that fail before anything is sent, and the TLS
// settings (verification, host name, SNI, extra root, client identity).
#include <chrono>
#include <thread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocols/websocket_connect.hpp"
#include "websocket_helpers.hpp"

using namespace corvane_client;
using namespace corvane_client::protocols::websocket;
using namespace ws_test;
using corvane_test::TestCertificates;
using corvane_test::WsPeer;

// Rows are checked in the order given and the first bad one ends the check, so the second row of
// the first case is never reported. A tab and bytes above 0x7F pass in a value, but a line feed or
// DEL does not. The bad Connection value is accepted because that name is left out before its
// value is examined. An empty subprotocol counts as none.
TEST(WebSocketHandshakeHeaders, ChecksRowsInOrder) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> subprotocol;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{{"bad name", "v"}, {"x\n", "never looked at"}}, {}, "Invalid header name 'bad name': invalid HTTP header name"},
        {{{"", "v"}}, {}, "Invalid header name '': invalid HTTP header name"},
        {{{"X-A", "line\nfeed"}}, {}, "Invalid value for header 'X-A': failed to parse header value"},
        {{{"X-A", "del\x7F"}}, {}, "Invalid value for header 'X-A': failed to parse header value"},
        {{{"Connection", "bad\nvalue"}, {"X-Ok", "tab\tand \xC3\xA9"}}, {}, ""},
        {{}, "chat\n", "Invalid WebSocket subprotocol: failed to parse header value"},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        WsConnectOptions o = options_for("ws://127.0.0.1:1/");
        o.headers = c.headers;
        o.subprotocol = c.subprotocol;
        auto r = ws_handshake_headers(o);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_FALSE(r->subprotocol);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), "WebSocket error: " + c.error);
        }
    }
    WsConnectOptions o = options_for("ws://h/");
    // Two of the four rows remain: HOST and Sec-WebSocket-Extensions belong to the handshake and
    // are dropped whatever their case, while A and a both stay as separate rows.
    o.headers = {{"HOST", "x"}, {"Sec-WebSocket-Extensions", "x"}, {"A", "1"}, {"a", "2"}};
    o.subprotocol = "graphql-transport-ws";
    auto r = ws_handshake_headers(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->headers.size(), 2u);
    EXPECT_EQ(r->subprotocol, "graphql-transport-ws");
}

TEST(WebSocketConnect, FailsBeforeConnectingWithAClearText) {
    const auto& certs = TestCertificates::get();
    struct Case {
        std::string url;
        // Built from nullptr in some rows, which leaves the function empty. Calling an empty
        // std::function throws, so the loop tests it before the call.
        std::function<void(WsConnectOptions&)> change;
        std::string prefix;  // of the display text
    };
    // Each row starts from options that are otherwise usable and spoils one thing, so the prefix
    // shows which check refused it. The non-ASCII header value is one that ws_handshake_headers
    // lets through; the connect step is stricter. With a limit of 0 ms the timeout is reported,
    // not the refused connection that the last row gets from the same address.
    const Case cases[] = {
        {"not a url", nullptr, "WebSocket error: Invalid WebSocket URL: "},
        {"ws://", nullptr, "WebSocket error: Invalid WebSocket URL: "},
        {"http://127.0.0.1:1/", nullptr, "WebSocket error: WebSocket connection failed: unsupported URL scheme 'http'"},
        {"ws://127.0.0.1:1/",
         [](WsConnectOptions& o) { o.headers = {{"X-Name", "caf\xC3\xA9"}}; },
         "WebSocket error: WebSocket connection failed: the value of header 'X-Name' is not printable ASCII"},
        {"ws://127.0.0.1:1/", [](WsConnectOptions& o) { o.config.connect_timeout_ms = 0; },
         "WebSocket error: Connection timed out after 0ms"},
        {"ws://127.0.0.1:1/", [](WsConnectOptions& o) { o.config.tls.ca_cert_pem = "no certificate here"; },
         "WebSocket error: Invalid CA certificate: "},
        {"ws://127.0.0.1:1/",
         [&](WsConnectOptions& o) {
             o.config.tls.client_cert_pem = read_file(certs.client_cert);
             // The leading newline is what spoils this key: the same file without it is accepted
             // in the client identity test below.
             o.config.tls.client_key_pem = "\n" + read_file(certs.client_key);
         },
         "WebSocket error: Invalid client certificate: the private key must be an unencrypted PKCS#8 PEM block"},
        {"ws://127.0.0.1:1/",
         [&](WsConnectOptions& o) {
             o.config.tls.client_cert_pem = read_file(certs.client_key);
             o.config.tls.client_key_pem = read_file(certs.client_key);
         },
         "WebSocket error: Invalid client certificate: the PEM block 'PRIVATE KEY' is not a certificate"},
        {"ws://127.0.0.1:1/",
         [&](WsConnectOptions& o) {
             // Both texts are well formed here, but the key does not belong to the certificate.
             // That shows up when the two are combined for TLS, so the error has another prefix
             // than the rows above.
             o.config.tls.client_cert_pem = read_file(certs.client_cert);
             o.config.tls.client_key_pem = read_file(certs.server_key);
         },
         "WebSocket error: TLS build error: "},
        {"ws://127.0.0.1:1/", nullptr, "WebSocket error: WebSocket connection failed: "},  // nobody listens
    };
    for (const auto& c : cases) {
        auto o = options_for(c.url);
        if (c.change) c.change(o);
        auto s = connect(o);
        ASSERT_FALSE(s) << c.url;
        EXPECT_EQ(s.error().kind(), AppError::Kind::WebSocket);
        EXPECT_TRUE(s.error().to_string().starts_with(c.prefix)) << s.error().to_string();
    }
}

TEST(WebSocketConnect, ClientKeyInAnotherFormatIsRefused) {
    const auto& certs = TestCertificates::get();
    const std::string dir = TestCertificates::get().dir;
    const std::string sec1 = dir + "/client-sec1.key";
    // Rewrites the same key in the SEC1 form, so the format is the one difference from a usable
    // identity. The exit status is asserted because a failed conversion would leave no proper key
    // to read, and the refusal below could then come from an empty text.
    ASSERT_EQ(std::system(("openssl ec -in " + certs.client_key + " -out " + sec1 + " 2>/dev/null").c_str()), 0);
    auto o = options_for("ws://127.0.0.1:1/");
    o.config.tls.client_cert_pem = read_file(certs.client_cert);
    o.config.tls.client_key_pem = read_file(sec1);  // "BEGIN EC PRIVATE KEY"
    auto s = connect(o);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().to_string().starts_with("WebSocket error: Invalid client certificate: ")) << s.error().to_string();
}

namespace {

// Starts a peer that speaks TLS with the given certificate. With client_ca set it also asks for a
// client certificate, yet still lets a client without one connect, which the identity test relies
// on. Callers assert the returned pointer before using it.
std::unique_ptr<WsPeer> tls_peer(const std::string& cert, const std::string& key,
                                 std::optional<std::string> client_ca = std::nullopt) {
    corvane_test::WsPeerOptions po;
    po.cert_path = cert;
    po.key_path = key;
    po.client_ca_path = std::move(client_ca);
    return WsPeer::start(po);
}

}  // namespace

TEST(WebSocketTls, VerifiesChainAndHostNameAndSendsServerName) {
    const auto& certs = TestCertificates::get();
    auto peer = tls_peer(certs.server_cert, certs.server_key);
    ASSERT_TRUE(peer);
    const std::string ca = read_file(certs.ca_cert);
    const std::string other = read_file(certs.other_cert);
    struct Case {
        std::string host;
        std::optional<std::string> ca;
        bool skip_verify;
        bool ok;
    };
    // The rows differ in host, trusted text and skip_verify. Rows three and four differ in
    // skip_verify alone, so their results show that it is what lets an unknown root through.
    const Case cases[] = {
        {"localhost", ca, false, true},
        {"127.0.0.1", ca, false, true},
        {"127.0.0.1", std::nullopt, false, false},  // the test CA is not a system root
        {"127.0.0.1", std::nullopt, true, true},
        {"127.0.0.1", other + ca, false, false},  // only the first certificate of the text is trusted
    };
    for (const auto& c : cases) {
        auto o = options_for(peer->url("/echo", c.host));
        o.config.tls.ca_cert_pem = c.ca;
        o.config.tls.skip_verify = c.skip_verify;
        auto s = connect(o);
        EXPECT_EQ(static_cast<bool>(s), c.ok) << c.host << " " << (s ? "" : s.error().to_string());
        if (!s) {
            EXPECT_TRUE(s.error().to_string().starts_with("WebSocket error: WebSocket connection failed: "));
            // A failed row holds no session, so the echo check must be skipped.
            continue;
        }
        ASSERT_TRUE(ws_send_text(s->commands, "over tls"));
        EXPECT_EQ(next_event(s->events), "< Text over tls");
        // Stop has to come before the wait: the tasks end with the session, and wait_tasks would
        // otherwise run into its time limit.
        s->stop.send();
        EXPECT_TRUE(wait_tasks(*s));
    }
    // Server name indication for a name, none for an address.
    std::vector<nlohmann::json> names;
    // Refused rows never get as far as an upgrade, so the first two names come from the first two
    // rows, localhost and then 127.0.0.1. At least two are asked for, not three, because the
    // report for the last accepted row may still be on its way.
    for (const auto& e : peer->events()) {
        if (e.value("event", "") == "upgrade") names.push_back(e["servername"]);
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "localhost");
    EXPECT_TRUE(names[1].is_null());
}

TEST(WebSocketTls, RefusesACertificateForAnotherHost) {
    const auto& certs = TestCertificates::get();
    // Self-signed for the address 127.0.0.1 only, and trusted as a root.
    auto peer = tls_peer(certs.other_cert, certs.other_key);
    ASSERT_TRUE(peer);
    auto o = options_for(peer->url("/echo", "localhost"));
    // Trusting the peer's own certificate rules out an unknown issuer as the cause, which leaves
    // the host name mismatch.
    o.config.tls.ca_cert_pem = read_file(certs.other_cert);
    auto s = connect(o);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().to_string().starts_with("WebSocket error: WebSocket connection failed: "));
    // Same peer and same trust, with just the host changed to the address in the certificate, so
    // success here confirms why the first attempt failed.
    o.url = peer->url("/echo", "127.0.0.1");
    auto ok = connect(o);
    ASSERT_TRUE(ok) << ok.error().to_string();
    ok->stop.send();
}

TEST(WebSocketTls, PresentsTheClientIdentityOnlyWithBothTexts) {
    const auto& certs = TestCertificates::get();
    auto peer = tls_peer(certs.server_cert, certs.server_key, certs.ca_cert);
    ASSERT_TRUE(peer);
    auto o = options_for(peer->url("/echo"));
    o.config.tls.ca_cert_pem = read_file(certs.ca_cert);
    o.config.tls.client_cert_pem = read_file(certs.client_cert) + read_file(certs.ca_cert);  // with its chain
    o.config.tls.client_key_pem = read_file(certs.client_key);
    auto with_key = connect(o);
    ASSERT_TRUE(with_key) << with_key.error().to_string();
    // Removes the key and keeps the certificate. The half identity is left out without an error:
    // the connection opens and the peer sees no certificate.
    o.config.tls.client_key_pem.reset();
    auto without_key = connect(o);
    ASSERT_TRUE(without_key) << without_key.error().to_string();
    // The peer reports each upgrade on a line of its own, which may come in
    // after the connection is already open on our side.
    std::vector<nlohmann::json> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        // Each round reads the peer's events from the beginning again, so without this clear the
        // first upgrade would be counted twice and end the loop too early.
        seen.clear();
        for (const auto& e : peer->events()) {
            if (e.value("event", "") == "upgrade") seen.push_back(e["clientCert"]);
        }
        if (seen.size() >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    // Exactly two are expected, in the order of the connects: the one with the key gives a name,
    // the one without gives null.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "corvane-test-client");
    EXPECT_TRUE(seen[1].is_null());
    with_key->stop.send();
    without_key->stop.send();
}
