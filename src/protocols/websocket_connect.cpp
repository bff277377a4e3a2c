// Opening a WebSocket session with Boost.Beast over TCP or TLS.
#include "protocols/websocket_connect.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <limits>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/text.hpp"
#include "common/url.hpp"
#include "http_client/engine.hpp"

namespace corvane_client::protocols::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

AppError ws_error(std::string text) { return AppError::websocket(std::move(text)); }
AppError connection_failed(std::string_view cause) {
    return ws_error("WebSocket connection failed: " + std::string(cause));
}

// ---- handshake headers --------------------------------------------------------

// The names the handshake sets itself; rows with them are left out.
constexpr std::array<std::string_view, 7> kReservedNames = {
    "host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version",
    "sec-websocket-protocol", "sec-websocket-extensions",
};

bool is_reserved(std::string_view name) {
    const std::string lower = text::ascii_lower(name);
    for (auto r : kReservedNames) {
        if (lower == r) return true;
    }
    return false;
}

// How a header name goes on the wire.
std::string wire_name(std::string_view name) {
    if (text::iequals_ascii(name, "origin")) return "Origin";
    return text::ascii_lower(name);
}

// ---- TLS ------------------------------------------------------------------------

std::string openssl_error_text(std::string_view fallback) {
    unsigned long last = 0;
    while (unsigned long e = ERR_get_error()) last = e;
    if (last == 0) return std::string(fallback);
    char buf[256];
    ERR_error_string_n(last, buf, sizeof buf);
    return buf;
}

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct X509Free { void operator()(X509* x) const { X509_free(x); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

BioPtr memory_bio(std::string_view text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The first PEM certificate of the text.
Result<X509Ptr, std::string> read_first_certificate(std::string_view pem) {
    ERR_clear_error();
    auto bio = memory_bio(pem);
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return unexpected(openssl_error_text("no PEM certificate found"));
    ERR_clear_error();
    return cert;
}

// Every PEM block of the text, each of which must be a certificate.
Result<std::vector<X509Ptr>, std::string> read_certificate_chain(std::string_view pem) {
    ERR_clear_error();
    auto bio = memory_bio(pem);
    std::vector<X509Ptr> certs;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (!PEM_read_bio(bio.get(), &name, &header, &data, &len)) {
            const unsigned long e = ERR_peek_last_error();
            if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE && !certs.empty()) {
                ERR_clear_error();
                break;
            }
            return unexpected(openssl_error_text("no PEM certificate found"));
        }
        const std::string block = name;
        const unsigned char* p = data;
        X509Ptr cert(block == "CERTIFICATE" ? d2i_X509(nullptr, &p, len) : nullptr);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (block != "CERTIFICATE") return unexpected("the PEM block '" + block + "' is not a certificate");
        if (!cert) return unexpected(openssl_error_text("unreadable certificate"));
        certs.push_back(std::move(cert));
    }
    return certs;
}

constexpr std::string_view kPkcs8Begin = "-----BEGIN PRIVATE KEY-----";

Result<PkeyPtr, std::string> read_pkcs8_key(std::string_view pem) {
    if (!pem.starts_with(kPkcs8Begin)) {
        return unexpected(std::string("the private key must be an unencrypted PKCS#8 PEM block (\"") +
                          std::string(kPkcs8Begin) + "\") at the very start of the text");
    }
    ERR_clear_error();
    auto bio = memory_bio(pem);
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return unexpected(openssl_error_text("unreadable private key"));
    ERR_clear_error();
    return key;
}

bool needs_own_tls_config(const WsTlsConfig& tls) {
    return tls.skip_verify || tls.ca_cert_pem || tls.client_cert_pem;
}

// A client context: the system's roots, peer verification (unless
// skipped), and the extra root and client identity of the settings.
AppResult<std::shared_ptr<ssl::context>> build_tls_context(const WsTlsConfig& tls) {
    std::shared_ptr<ssl::context> ctx;
    try {
        ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    } catch (const std::exception& e) {
        return err(ws_error(std::string("TLS build error: ") + e.what()));
    }
    error_code ec;
    ctx->set_default_verify_paths(ec);  // a machine without system roots still connects with an extra one
    ctx->set_verify_mode(tls.skip_verify ? ssl::verify_none : ssl::verify_peer);

    if (tls.ca_cert_pem) {
        auto cert = read_first_certificate(*tls.ca_cert_pem);
        if (!cert) return err(ws_error("Invalid CA certificate: " + cert.error()));
        ERR_clear_error();
        if (X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx->native_handle()), cert->get()) != 1) {
            return err(ws_error("TLS build error: " + openssl_error_text("the CA certificate was not accepted")));
        }
    }
    if (tls.client_cert_pem && tls.client_key_pem) {
        auto chain = read_certificate_chain(*tls.client_cert_pem);
        if (!chain) return err(ws_error("Invalid client certificate: " + chain.error()));
        auto key = read_pkcs8_key(*tls.client_key_pem);
        if (!key) return err(ws_error("Invalid client certificate: " + key.error()));
        SSL_CTX* native = ctx->native_handle();
        ERR_clear_error();
        bool ok = SSL_CTX_use_certificate(native, chain->front().get()) == 1;
        for (std::size_t i = 1; ok && i < chain->size(); ++i) ok = SSL_CTX_add1_chain_cert(native, (*chain)[i].get()) == 1;
        ok = ok && SSL_CTX_use_PrivateKey(native, key->get()) == 1 && SSL_CTX_check_private_key(native) == 1;
        if (!ok) return err(ws_error("TLS build error: " + openssl_error_text("the client identity was not accepted")));
    }
    return ctx;
}

// ---- the live connection ------------------------------------------------------------

template <class Stream>
class BeastConnection final : public WsConnection {
public:
    BeastConnection(std::unique_ptr<bws::stream<Stream>> ws, asio::any_io_executor strand)
        : ws_(std::move(ws)), strand_(std::move(strand)), close_bell_(strand_) {
        ws_->control_callback([this](bws::frame_type kind, beast::string_view payload) {
            if (!callback_) return;
            Bytes bytes(payload.data(), payload.size());
            switch (kind) {
                case bws::frame_type::ping: callback_(WsFrame{WsFrame::Ping{std::move(bytes)}}); break;
                case bws::frame_type::pong: callback_(WsFrame{WsFrame::Pong{std::move(bytes)}}); break;
                case bws::frame_type::close: {
                    const auto& cr = ws_->reason();
                    callback_(WsFrame{WsFrame::Close{WsCloseFrame{cr.code, std::string(cr.reason.data(), cr.reason.size())}}});
                    break;
                }
            }
        });
    }

    asio::any_io_executor strand() const override { return strand_; }

    void on_control_frame(std::function<void(const WsFrame&)> callback) override { callback_ = std::move(callback); }

    void set_read_limit(std::uint64_t bytes) override { ws_->read_message_max(bytes); }

    void close_socket() override { beast::get_lowest_layer(*ws_).close(); }

    asio::awaitable<WsReadResult> read() override {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await ws_->async_read(buffer, kTuple);
        WsReadResult r;
        if (ec == asio::error::operation_aborted && closing_) {
            // Our Close went out: Beast's close operation takes over reading
            // until the peer's answer. Its outcome ends the read.
            while (!close_result_) co_await close_bell_.wait();
            if (*close_result_) {
                r.error = *close_result_;
            } else {
                if (callback_) {
                    const auto& cr = ws_->reason();
                    callback_(WsFrame{WsFrame::Close{WsCloseFrame{cr.code, std::string(cr.reason.data(), cr.reason.size())}}});
                }
                r.error = bws::error::closed;
            }
            co_return r;
        }
        if (ec) {
            r.error = ec;
            co_return r;
        }
        std::string data = beast::buffers_to_string(buffer.data());
        if (ws_->got_text()) {
            r.frame = WsFrame{WsFrame::Text{std::move(data)}};
        } else {
            r.frame = WsFrame{WsFrame::Binary{std::move(data)}};
        }
        co_return r;
    }

    asio::awaitable<error_code> write(const WsFrame& frame) override {
        if (const auto* t = std::get_if<WsFrame::Text>(&frame.value)) {
            ws_->text(true);
            auto [ec, n] = co_await ws_->async_write(asio::buffer(t->text), kTuple);
            co_return ec;
        }
        if (const auto* b = std::get_if<WsFrame::Binary>(&frame.value)) {
            ws_->binary(true);
            auto [ec, n] = co_await ws_->async_write(asio::buffer(b->bytes), kTuple);
            co_return ec;
        }
        if (const auto* p = std::get_if<WsFrame::Ping>(&frame.value)) {
            if (p->bytes.size() > bws::ping_data::static_capacity) co_return make_error_code(asio::error::message_size);
            const bws::ping_data payload(p->bytes.data(), p->bytes.size());
            auto [ec] = co_await ws_->async_ping(payload, kTuple);
            co_return ec;
        }
        if (const auto* p = std::get_if<WsFrame::Pong>(&frame.value)) {
            if (p->bytes.size() > bws::ping_data::static_capacity) co_return make_error_code(asio::error::message_size);
            const bws::ping_data payload(p->bytes.data(), p->bytes.size());
            auto [ec] = co_await ws_->async_pong(payload, kTuple);
            co_return ec;
        }
        const auto& close = std::get<WsFrame::Close>(frame.value);
        bws::close_reason cr;
        if (close.frame) {
            if (close.frame->reason.size() > bws::reason_string::static_capacity) {
                co_return make_error_code(asio::error::message_size);
            }
            cr = bws::close_reason(static_cast<bws::close_code>(close.frame->code), close.frame->reason);
        }
        closing_ = true;
        auto [ec] = co_await ws_->async_close(cr, kTuple);
        close_result_ = ec;
        close_bell_.ring();
        co_return ec;
    }

private:
    std::unique_ptr<bws::stream<Stream>> ws_;
    asio::any_io_executor strand_;
    std::function<void(const WsFrame&)> callback_;
    // Our Close and its outcome (once the peer answered or the close failed).
    bool closing_ = false;
    std::optional<error_code> close_result_;
    detail::Doorbell close_bell_;
};

// ---- one attempt ---------------------------------------------------------------------

struct Target {
    bool secure = false;
    std::string host;       // for resolution, SNI and verification (no brackets)
    std::string host_port;  // the Host header
    std::string port;
    std::string path_query;
};

using PlainStream = bws::stream<beast::tcp_stream>;
using TlsStream = bws::stream<beast::ssl_stream<beast::tcp_stream>>;

struct Attempt {
    explicit Attempt(const asio::any_io_executor& strand) : resolver(strand) {}
    tcp::resolver resolver;
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<TlsStream> tls;
    bool done = false;
    bool timed_out = false;

    // The deadline passed: everything under way fails at once.
    void abandon() {
        resolver.cancel();
        if (plain) beast::get_lowest_layer(*plain).close();
        if (tls) beast::get_lowest_layer(*tls).close();
    }
};

std::string handshake_failure(const error_code& ec, const bws::response_type& res) {
    if (ec == bws::error::upgrade_declined && res.result_int() != 0) {
        std::string text = "the server refused the WebSocket handshake with HTTP status " + std::to_string(res.result_int());
        if (!res.reason().empty()) text += " " + std::string(res.reason());
        return text;
    }
    return ec.message();
}

// The subprotocol answer must match what was asked for.
std::optional<std::string> subprotocol_failure(const std::optional<std::string>& requested,
                                               const bws::response_type& res) {
    auto it = res.find(beast::http::field::sec_websocket_protocol);
    if (requested) {
        if (it == res.end()) return "the server did not accept the requested subprotocol '" + *requested + "'";
        if (it->value() != *requested) {
            return "the server chose the subprotocol '" + std::string(it->value()) + "', which was not requested";
        }
    } else if (it != res.end()) {
        return "the server chose the subprotocol '" + std::string(it->value()) + "' although none was requested";
    }
    return std::nullopt;
}

template <class WsStream>
void decorate(WsStream& ws, const WsHandshakeHeaders& hs) {
    ws.set_option(bws::stream_base::decorator([hs](bws::request_type& req) {
        const std::string host(req[beast::http::field::host]);
        const std::string key(req[beast::http::field::sec_websocket_key]);
        req.clear();
        req.set(beast::http::field::host, host);
        req.insert("Connection", "Upgrade");
        req.insert("Upgrade", "websocket");
        req.insert("Sec-WebSocket-Version", "13");
        req.insert("Sec-WebSocket-Key", key);
        for (const auto& [name, value] : hs.headers) req.insert(wire_name(name), value);
        if (hs.subprotocol) req.insert("Sec-WebSocket-Protocol", *hs.subprotocol);
    }));
    // The session keeps its own pings; Beast's time-outs stay off.
    ws.set_option(bws::stream_base::timeout{bws::stream_base::none(), bws::stream_base::none(), false});
}

template <class WsStream>
asio::awaitable<AppResult<void>> ws_handshake(WsStream& ws, const Target& t, const WsHandshakeHeaders& hs) {
    decorate(ws, hs);
    bws::response_type res;
    auto [ec] = co_await ws.async_handshake(res, t.host_port, t.path_query, kTuple);
    if (ec) co_return err(connection_failed(handshake_failure(ec, res)));
    if (auto failure = subprotocol_failure(hs.subprotocol, res)) co_return err(connection_failed(*failure));
    co_return AppResult<void>{};
}

asio::awaitable<AppResult<std::shared_ptr<WsConnection>>> drive(std::shared_ptr<Attempt> a, Target t,
                                                                WsHandshakeHeaders hs,
                                                                std::shared_ptr<ssl::context> tls_ctx,
                                                                bool skip_verify) {
    const auto strand = co_await asio::this_coro::executor;
    auto [rec, endpoints] = co_await a->resolver.async_resolve(t.host, t.port, kTuple);
    if (rec) co_return err(connection_failed(rec.message()));
    // The deadline may have passed while the resolution's completion was
    // queued: nothing was open to close then, so no stream may start now.
    if (a->timed_out) co_return err(connection_failed("timed out"));

    if (!t.secure) {
        a->plain = std::make_unique<PlainStream>(strand);
        auto [cec, ep] = co_await beast::get_lowest_layer(*a->plain).async_connect(endpoints, kTuple);
        if (cec) co_return err(connection_failed(cec.message()));
        if (a->timed_out) co_return err(connection_failed("timed out"));
        auto hr = co_await ws_handshake(*a->plain, t, hs);
        if (!hr) co_return err(std::move(hr).error());
        co_return std::shared_ptr<WsConnection>(std::make_shared<BeastConnection<beast::tcp_stream>>(std::move(a->plain), strand));
    }

    a->tls = std::make_unique<TlsStream>(strand, *tls_ctx);
    auto& tls_stream = a->tls->next_layer();
    error_code addr_ec;
    asio::ip::make_address(t.host, addr_ec);
    // Server name indication for names only, as RFC 6066 asks.
    if (addr_ec && !SSL_set_tlsext_host_name(tls_stream.native_handle(), t.host.c_str())) {
        co_return err(connection_failed(openssl_error_text("server name indication failed")));
    }
    if (!skip_verify) {
        tls_stream.set_verify_mode(ssl::verify_peer);
        tls_stream.set_verify_callback(ssl::host_name_verification(t.host));
    }
    auto [cec, ep] = co_await beast::get_lowest_layer(*a->tls).async_connect(endpoints, kTuple);
    if (cec) co_return err(connection_failed(cec.message()));
    if (a->timed_out) co_return err(connection_failed("timed out"));
    auto [tec] = co_await tls_stream.async_handshake(ssl::stream_base::client, kTuple);
    if (tec) co_return err(connection_failed(tec.message()));
    if (a->timed_out) co_return err(connection_failed("timed out"));
    auto hr = co_await ws_handshake(*a->tls, t, hs);
    if (!hr) co_return err(std::move(hr).error());
    co_return std::shared_ptr<WsConnection>(
        std::make_shared<BeastConnection<beast::ssl_stream<beast::tcp_stream>>>(std::move(a->tls), strand));
}

// Runs the attempt against the deadline, on the strand.
asio::awaitable<AppResult<std::shared_ptr<WsConnection>>> attempt_with_deadline(
    Target t, WsHandshakeHeaders hs, std::shared_ptr<ssl::context> tls_ctx, bool skip_verify,
    std::optional<std::chrono::steady_clock::time_point> deadline, std::uint64_t timeout_ms) {
    const auto strand = co_await asio::this_coro::executor;
    auto a = std::make_shared<Attempt>(strand);
    asio::steady_timer timer(strand);
    if (deadline) {
        timer.expires_at(*deadline);
        timer.async_wait([a](const error_code& ec) {
            if (ec || a->done) return;
            a->timed_out = true;
            a->abandon();
        });
    }
    auto result = co_await drive(a, std::move(t), std::move(hs), std::move(tls_ctx), skip_verify);
    a->done = true;
    timer.cancel();
    if (a->timed_out) co_return err(ws_error("Connection timed out after " + std::to_string(timeout_ms) + "ms"));
    co_return result;
}

}  // namespace

AppResult<WsHandshakeHeaders> ws_handshake_headers(const WsConnectOptions& options) {
    WsHandshakeHeaders out;
    for (const auto& [name, value] : options.headers) {
        if (is_reserved(name)) continue;
        if (!http_client::is_valid_header_name(name)) {
            return err(ws_error("Invalid header name '" + name + "': invalid HTTP header name"));
        }
        if (!http_client::is_valid_header_value(value)) {
            return err(ws_error("Invalid value for header '" + name + "': failed to parse header value"));
        }
        out.headers.emplace_back(name, value);
    }
    if (options.subprotocol && !options.subprotocol->empty()) {
        if (!http_client::is_valid_header_value(*options.subprotocol)) {
            return err(ws_error("Invalid WebSocket subprotocol: failed to parse header value"));
        }
        out.subprotocol = *options.subprotocol;
    }
    return out;
}

asio::awaitable<AppResult<WsSession>> connect_websocket(const WsConnectOptions& options, asio::any_io_executor executor) {
    // 1. The URL.
    auto parsed = url::Url::parse(options.url);
    if (!parsed) co_return err(ws_error(std::string("Invalid WebSocket URL: ") + url_parse_error_message(parsed.error())));
    if (parsed->host().empty()) co_return err(ws_error("Invalid WebSocket URL: empty host"));

    // 2., 3. Handshake headers and subprotocol.
    auto hs = ws_handshake_headers(options);
    if (!hs) co_return err(std::move(hs).error());

    // 4. Time values.
    const auto timeout_ms = options.config.connect_timeout_ms;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        const auto room = duration_cast<milliseconds>(steady_clock::time_point::max() - now).count();
        if (timeout_ms <= static_cast<std::uint64_t>(room)) deadline = now + milliseconds(timeout_ms);
    }

    // 5. TLS settings, checked whatever the scheme.
    std::shared_ptr<ssl::context> tls_ctx;
    if (needs_own_tls_config(options.config.tls)) {
        auto built = build_tls_context(options.config.tls);
        if (!built) co_return err(std::move(built).error());
        tls_ctx = std::move(*built);
    }

    // 6. Connect.
    const std::string& scheme = parsed->scheme();
    if (scheme != "ws" && scheme != "wss") {
        co_return err(connection_failed("unsupported URL scheme '" + scheme + "'"));
    }
    for (const auto& [name, value] : hs->headers) {
        if (!http_client::is_visible_ascii(value)) {
            co_return err(connection_failed("the value of header '" + name + "' is not printable ASCII"));
        }
    }
    if (hs->subprotocol && !http_client::is_visible_ascii(*hs->subprotocol)) {
        co_return err(connection_failed("the subprotocol is not printable ASCII"));
    }
    Target t;
    t.secure = scheme == "wss";
    t.host = parsed->host();
    if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
    t.host_port = parsed->host_port();
    t.port = std::to_string(parsed->port().value_or(t.secure ? 443 : 80));
    t.path_query = parsed->path().empty() ? "/" : parsed->path();
    if (parsed->query()) t.path_query += "?" + *parsed->query();
    if (t.secure && !tls_ctx) {
        auto built = build_tls_context(WsTlsConfig{});
        if (!built) co_return err(std::move(built).error());
        tls_ctx = std::move(*built);
    }
    if (timeout_ms == 0) co_return err(ws_error("Connection timed out after 0ms"));

    const asio::any_io_executor strand = asio::make_strand(executor);
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    auto attempt = attempt_with_deadline(std::move(t), std::move(*hs), std::move(tls_ctx),
                                         options.config.tls.skip_verify, deadline, timeout_ms);
    auto connection = co_await asio::co_spawn(strand, std::move(attempt), asio::use_awaitable);
    if (!connection) co_return err(std::move(connection).error());

    // 7.-10. The answer is discarded; the session tasks start.
    co_return start_ws_session(std::move(*connection), options.config.ping_interval_ms);
}

}  // namespace corvane_client::protocols::websocket
