// The loopback test servers. Beast is used here only to parse requests;
// answers are written as raw bytes so tests control every header.
#include "support/test_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <openssl/x509.h>

// The environment of this process, which spawn_quiet passes on to the child. POSIX leaves its
// declaration to the program.
extern char** environ;

namespace corvane_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Compares header names, which HTTP treats without regard to case. The casts matter because
// tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool has_header(const Headers& h, std::string_view name) {
    for (const auto& [n, v] : h) {
        if (iequals(n, name)) return true;
    }
    return false;
}

// Builds the status line and headers up to the blank line; serve adds the body. A HEAD answer
// still gets the Content-Length of the body that is left out.
std::string render_head(const TestResponse& r, bool head_request) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " ";
    out += std::string(http::obsolete_reason(static_cast<http::status>(r.status)));
    out += "\r\n";
    for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
    bool bodyless = r.status == 204 || r.status == 304 || r.status < 200;
    // A length is added only where the test has not taken over the framing, either with raw pieces
    // or with a Content-Length of its own, which may differ from the real size.
    if (!r.raw_pieces && !bodyless && !has_header(r.headers, "content-length")) {
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    (void)head_request;
    out += "\r\n";
    return out;
}

}  // namespace

std::optional<std::string> TestRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

// Counts repeated headers, which header() hides by returning the first match.
std::size_t TestRequest::header_count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& h : headers) n += iequals(h.first, name) ? 1 : 0;
    return n;
}

TestResponse TestResponse::text(unsigned status, std::string body, std::string content_type) {
    TestResponse r;
    r.status = status;
    r.body = std::move(body);
    // An empty content type leaves the header out altogether.
    if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

// Appends without replacing, so calling it twice with one name sends the header twice.
TestResponse& TestResponse::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// The state shared by a TestServer and its thread. accept_loop starts one connection coroutine per
// client, and that runs serve on the plain or the TLS stream. The coroutines all run on the single
// thread, so they need no lock among themselves; `mu` guards the log and the connection count,
// which tests read from other threads. The handler, the TLS context and the port are set before
// the thread starts and only read afterwards.
struct TestServer::Impl : std::enable_shared_from_this<Impl> {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::optional<asio::ssl::context> tls;
    Handler handler;
    mutable std::mutex mu;
    std::vector<TestRequest> log;
    std::size_t connections = 0;
    std::thread thread;
    std::uint16_t port = 0;
    bool stopped = false;

    template <class Stream>
    asio::awaitable<void> serve(Stream& stream) {
        // Lives as long as the connection, because a read may already have fetched the start of
        // the next request.
        beast::flat_buffer buffer;
        for (;;) {
            // A Beast parser takes a single message, so each request gets a new one.
            http::request_parser<http::string_body> parser;
            // Raises the limit to 256 MiB, since Beast by default refuses request bodies above 1
            // MB.
            parser.body_limit(256 * 1024 * 1024);
            auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            // Also the normal way out, when the client closes a kept-alive connection. A request
            // that cannot be parsed ends here without an answer or a log entry.
            if (ec) co_return;
            auto& req = parser.get();
            TestRequest tr;
            tr.method = std::string(req.method_string());
            tr.target = std::string(req.target());
            for (const auto& f : req) tr.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
            tr.body = std::move(req.body());
            tr.received_at = std::chrono::steady_clock::now();
            // Only a TLS stream has a native handle to ask for a certificate, so this must not be
            // compiled for a plain socket.
            if constexpr (!std::is_same_v<Stream, tcp::socket>) {
                // The call gives a reference of our own, hence the X509_free below. It is null
                // when the client sent no certificate, and client_cert_cn then stays as it was.
                if (X509* cert = SSL_get1_peer_certificate(stream.native_handle())) {
                    char cn[256] = {0};
                    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
                    tr.client_cert_cn = cn;
                    X509_free(cert);
                }
            }
            // Runs on the server thread without the lock, so a handler that blocks holds up all
            // the connections.
            TestResponse resp = handler(tr);
            bool keep_alive = req.keep_alive();
            // Must be read before `tr` is moved into the log.
            bool head_request = tr.method == "HEAD";
            {
                std::lock_guard<std::mutex> g(mu);
                // Logged before the first byte of the answer goes out, so a client that has its
                // answer will find its request in requests().
                log.push_back(std::move(tr));
            }
            asio::steady_timer timer(co_await asio::this_coro::executor);
            // The timer suspends this coroutine only; other connections are served in the
            // meantime.
            if (resp.delay.count() > 0) {
                timer.expires_after(resp.delay);
                co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            // The request is already logged and the delay has passed, so a test can have the
            // connection cut late and still see what was asked.
            if (resp.drop_connection) co_return;
            std::string out = render_head(resp, head_request);
            bool bodyless = head_request || resp.status == 204 || resp.status == 304 || resp.status < 200;
            if (!resp.raw_pieces && !bodyless) out += resp.body;
            auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
            // The pieces go out exactly as given, each after its own pause: three pieces with a
            // piece_delay of 50 ms take at least 150 ms. The connection then ends, which also
            // marks the end of a body that has no length.
            if (resp.raw_pieces) {
                for (const auto& piece : *resp.raw_pieces) {
                    if (resp.piece_delay.count() > 0) {
                        timer.expires_after(resp.piece_delay);
                        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                    }
                    auto [pec, pn] =
                        co_await asio::async_write(stream, asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
                    if (pec) co_return;
                }
                co_return;
            }
            // A 1xx answer ends the connection as well, because no final answer follows it here.
            if (!keep_alive || resp.status < 200) co_return;
        }
    }

    asio::awaitable<void> connection(tcp::socket socket) {
        if (!tls) {
            co_await serve(socket);
            beast::error_code ec;
            socket.shutdown(tcp::socket::shutdown_both, ec);
            co_return;
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
        auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                    asio::as_tuple(asio::use_awaitable));
        // A client that rejects the certificate, or fails the check of its own, ends here: it
        // counts as a connection but leaves no request.
        if (ec) co_return;
        co_await serve(stream);
        beast::error_code sec;
        stream.next_layer().shutdown(tcp::socket::shutdown_both, sec);
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            // Client processes that tests start must not inherit connections.
            ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
            {
                std::lock_guard<std::mutex> g(mu);
                ++connections;
            }
            // Started on its own so that a slow client does not keep the loop from accepting the
            // next one.
            asio::co_spawn(ioc, connection(std::move(socket)), asio::detached);
        }
    }
};

// Sets up everything the coroutines read before the thread starts. With cert_path, key_path must
// be set too; client_ca_path has an effect only together with them.
TestServer::TestServer(Handler handler, TestServerOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->handler = std::move(handler);
    if (options.cert_path) {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(*options.cert_path);
        impl_->tls->use_private_key_file(*options.key_path, asio::ssl::context::pem);
        if (options.client_ca_path) {
            impl_->tls->load_verify_file(*options.client_ca_path);
            // verify_peer alone asks for a client certificate and refuses a bad one, but still
            // lets in a client that sends none.
            impl_->tls->set_verify_mode(asio::ssl::verify_peer);
        }
    }
    // Port 0 lets the system choose a free port, which can be read back only after bind.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    ::fcntl(impl_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    // From here on the system queues clients, so a test may connect as soon as the constructor
    // returns.
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Has to come before run(), which returns at once when the context has no work.
    asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
    // The thread holds its own reference to the Impl, so the context outlives run().
    impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

TestServer::~TestServer() { stop(); }

// Answers still under way are abandoned, not finished. After the join the handler is not called
// again, so whatever it uses may then be destroyed. A second call does nothing, which lets the
// destructor follow an explicit stop. It must not be called from the handler, because the thread
// would join itself.
void TestServer::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->ioc.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t TestServer::port() const { return impl_->port; }

std::string TestServer::url(std::string_view path) const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) +
           std::string(path);
}

std::vector<TestRequest> TestServer::requests() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->log;
}

std::size_t TestServer::request_count() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->log.size();
}

// Counts accepted TCP connections. Two requests over one kept-alive connection give 1 here and 2
// in request_count, which shows reuse.
std::size_t TestServer::connection_count() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->connections;
}

// ---- certificates ------------------------------------------------------------

namespace {

// mkdtemp replaces the six X characters in place with a unique ending, so the string must be
// writable and end in them.
std::string make_temp_dir(const char* prefix) {
    std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// The command goes through the shell, so callers quote what needs it. Its output is dropped, and
// the exception names just the command.
void run_shell(const std::string& cmd) {
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    if (rc != 0) throw std::runtime_error("command failed: " + cmd);
}

}  // namespace

const TestCertificates& TestCertificates::get() {
    // Made on the first call and then shared by the whole process. If a command fails, the
    // exception leaves the static unset and the next call starts over.
    static const TestCertificates certs = [] {
        TestCertificates c;
        c.dir = make_temp_dir("corvane-certs-");
        auto p = [&](const char* f) { return c.dir + "/" + f; };
        c.ca_cert = p("ca.pem");
        c.ca_key = p("ca.key");
        c.server_cert = p("server.pem");
        c.server_key = p("server.key");
        c.client_cert = p("client.pem");
        c.client_key = p("client.key");
        c.other_cert = p("other.pem");
        c.other_key = p("other.key");
        c.ca_cert_der = p("ca.der");
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        {
            // The temporary stream is closed at the end of the statement, so openssl later reads a
            // complete file.
            std::ofstream(p("server.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                              "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
            std::ofstream(p("client.ext")) << "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n";
        }
        run_shell("openssl req -x509 " + ec + " -keyout " + c.ca_key + " -out " + c.ca_cert +
                  " -days 3 -subj '/CN=Corvane Test CA' -addext basicConstraints=critical,CA:TRUE"
                  " -addext keyUsage=critical,keyCertSign,cRLSign");
        // Each name gets a key and a signing request, which the test CA then signs. The extensions
        // come from the .ext file at that second step, where openssl would not take them from the
        // request by itself.
        for (auto [name, cn] : {std::pair{"server", "127.0.0.1"}, std::pair{"client", "corvane-test-client"}}) {
            std::string n = name;
            run_shell("openssl req " + ec + " -keyout " + p((n + ".key").c_str()) + " -out " +
                      p((n + ".csr").c_str()) + " -subj '/CN=" + cn + "'");
            run_shell("openssl x509 -req -in " + p((n + ".csr").c_str()) + " -CA " + c.ca_cert + " -CAkey " +
                      c.ca_key + " -CAcreateserial -days 3 -out " + p((n + ".pem").c_str()) + " -extfile " +
                      p((n + ".ext").c_str()));
        }
        // Has the server's address but is signed by itself, so a client that trusts only the test
        // CA must refuse it.
        run_shell("openssl req -x509 " + ec + " -keyout " + c.other_key + " -out " + c.other_cert +
                  " -days 3 -subj '/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1");
        run_shell("openssl x509 -in " + c.ca_cert + " -outform DER -out " + c.ca_cert_der);
        return c;
    }();
    return certs;
}

// Each call makes a directory of its own, so equal names do not collide. The stream is flushed and
// closed on return, before the caller can use the path.
std::string write_temp_file(std::string_view name, std::string_view content) {
    std::string dir = make_temp_dir("corvane-file-");
    std::string path = dir + "/" + std::string(name);
    std::ofstream f(path, std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Gives the process id, or -1 when the start fails; the caller has to wait for the child. args[0]
// must be the path of the program, because posix_spawn does not search PATH.
int spawn_quiet(const std::vector<std::string>& args, const std::string& output_path) {
    // argv needs writable characters. Its pointers lead into this copy, which must not change
    // until the child is started.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string& out = output_path.empty() ? std::string("/dev/null") : output_path;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, copy[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

// The acceptor closes on return, which leaves the port for the caller to bind.
std::uint16_t free_local_port() {
    asio::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// ---- nghttpd -----------------------------------------------------------------

std::unique_ptr<Nghttpd> Nghttpd::start(const std::string& docroot, const std::string& cert,
                                        const std::string& key, bool log_frames) {
    const char* exe = "/usr/sbin/nghttpd";
    // Null also means that the program is not installed, so callers must check the result.
    if (access(exe, X_OK) != 0) return nullptr;
    std::unique_ptr<Nghttpd> server(new Nghttpd());
    server->port_ = free_local_port();
    std::string port = std::to_string(server->port_);
    std::string htdocs = "--htdocs=" + docroot;
    std::vector<std::string> args = {exe, "--address=127.0.0.1", htdocs, port, key, cert};
    if (log_frames) {
        server->log_path_ = write_temp_file("nghttpd.log", "");
        // Options have to stand before the positional port, key and certificate, hence the place
        // right after the program name.
        args.insert(args.begin() + 1, "--verbose");
    }
    const int pid = spawn_quiet(args, server->log_path_);
    if (pid < 0) return nullptr;
    server->pid_ = pid;
    // Wait until it listens.
    asio::io_context ioc;
    // Tries for about 4 seconds, 200 times with a pause of 20 ms, and with a new socket each time.
    // If none connects, the destructor of `server` ends the child, since pid_ is already set.
    for (int i = 0; i < 200; ++i) {
        tcp::socket s(ioc);
        boost::system::error_code ec;
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port_), ec);
        if (!ec) return server;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

Nghttpd::~Nghttpd() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child, which would otherwise stay as a zombie; this blocks until it has
        // exited.
        waitpid(pid_, &status, 0);
    }
}

// Gives one header list per request, in the order the requests first appear in the log. Without
// log_frames there is no log to read and the result is empty.
std::vector<Headers> Nghttpd::received_headers() const {
    // Verbose lines: "[id=1] [  0.003] recv (stream_id=1) name: value".
    std::map<std::string, Headers> streams;
    // The map sorts its keys as text, which would put stream 11 before stream 3, so the order of
    // arrival is kept here.
    std::vector<std::string> order;
    std::ifstream log(log_path_);
    const std::string_view marker = "] recv (stream_id=";
    for (std::string line; std::getline(log, line);) {
        const std::size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const std::size_t close = line.find(") ", at);
        if (close == std::string::npos) continue;
        // Connection and stream together name one request.
        const std::string stream = line.substr(0, line.find(']')) + line.substr(at, close - at);
        const std::string field = line.substr(close + 2);
        // Starts past the first character, which is itself a colon in pseudo-headers: \":method:
        // GET\" is split at index 7 into \":method\" and \"GET\".
        const std::size_t colon = field.find(": ", 1);
        if (colon == std::string::npos) continue;
        if (!streams.count(stream)) order.push_back(stream);
        streams[stream].emplace_back(field.substr(0, colon), field.substr(colon + 2));
    }
    std::vector<Headers> out;
    for (const auto& stream : order) out.push_back(streams[stream]);
    return out;
}

std::string Nghttpd::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace corvane_test
