// A small HTTP/1.1 server on 127.0.0.1 for tests (optionally over TLS),
// running on its own thread. Each request goes to a handler that decides
// the answer; every request is also logged for later inspection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
    std::string method;
    std::string target;  // path and query as sent
    Headers headers;     // names as received
    std::string body;
    // TLS only: the subject CN of the client certificate, if one was shown.
    std::optional<std::string> client_cert_cn;
    std::chrono::steady_clock::time_point received_at;

    // First header with this name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

struct TestResponse {
    unsigned status = 200;
    Headers headers;
    std::string body;
    // Wait this long before sending anything.
    std::chrono::milliseconds delay{0};
    // When set, the head is written as given (no Content-Length added) and
    // the body goes out as these raw pieces with `piece_delay` between them;
    // the connection closes after the last piece.
    std::optional<std::vector<std::string>> raw_pieces;
    std::chrono::milliseconds piece_delay{0};
    // Close the connection without answering.
    bool drop_connection = false;

    static TestResponse text(unsigned status, std::string body, std::string content_type = "text/plain");
    TestResponse& with_header(std::string name, std::string value);
};

using Handler = std::function<TestResponse(const TestRequest&)>;

struct TestServerOptions {
    // TLS: server certificate chain and key (PEM files).
    std::optional<std::string> cert_path;
    std::optional<std::string> key_path;
    // TLS: ask for a client certificate and verify it against this CA.
    std::optional<std::string> client_ca_path;
};

class TestServer {
public:
    explicit TestServer(Handler handler, TestServerOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" + path (https with TLS)
    std::string url(std::string_view path = "/") const;
    std::vector<TestRequest> requests() const;
    std::size_t request_count() const;
    // Number of TCP connections accepted so far.
    std::size_t connection_count() const;
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Certificates made with the openssl command in a fresh temporary folder:
// a CA, a server certificate for 127.0.0.1/localhost signed by it, a client
// certificate signed by it (CN "corvane-test-client"), and a second,
// unrelated self-signed certificate.
struct TestCertificates {
    std::string dir;
    std::string ca_cert, ca_key;
    std::string server_cert, server_key;
    std::string client_cert, client_key;
    std::string other_cert, other_key;
    std::string ca_cert_der;

    // Made once per process; fails the calling test when openssl fails.
    static const TestCertificates& get();
};

// A file in a fresh temporary folder holding these bytes; returns the path.
std::string write_temp_file(std::string_view name, std::string_view content);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_local_port();

// Starts `args` (args[0] the program's path) with its standard output and
// error thrown away (its standard output written to `output_path` when one
// is given); its process id, or -1 when it could not be started.
int spawn_quiet(const std::vector<std::string>& args, const std::string& output_path = "");

// An HTTP/2 server (nghttpd) over TLS serving files from a folder.
class Nghttpd {
public:
    // Serves `docroot` with the given certificate; empty when nghttpd is
    // not installed or does not start.
    // not installed or does not start. With `log_frames` it logs the frames
    // it receives, for received_headers().
    static std::unique_ptr<Nghttpd> start(const std::string& docroot, const std::string& cert,
                                          const std::string& key, bool log_frames = false);
    ~Nghttpd();
    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path) const;
    // The header fields of each request received so far (pseudo-headers
    // such as ":authority" included, names as received), in arrival order.
    std::vector<Headers> received_headers() const;

private:
    Nghttpd() = default;
    int pid_ = -1;
    std::uint16_t port_ = 0;
    std::string log_path_;
};

}  // namespace corvane_test
