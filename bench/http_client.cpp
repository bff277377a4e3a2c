// Requests per second of the HTTP engine over one client against a plain
// libcurl loop doing the same, both sequential: HTTP/1.1 with keep-alive to
// the loopback test server, and HTTP/2 over TLS to nghttpd. Each side runs
// 10,000 requests in each of three alternating rounds; the best round counts,
// which keeps the noise of a busy machine out of the ratio. The engine runs
// on a four-thread runtime, as in the program, and on a one-thread runtime,
// which shows what the hand-offs between the runtime's threads cost.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "http_client/client.hpp"
#include "support/test_server.hpp"

namespace asio = boost::asio;
using namespace corvane_client;

namespace {

constexpr int kRequests = 10000;
constexpr int kRounds = 3;

// Returning the full byte count tells libcurl that the data was taken; any smaller number would
// end the transfer with a write error. Without a callback libcurl would print the bodies to
// stdout.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// One easy handle serves the whole loop, so libcurl keeps the connection open between requests.
// The handle is set up before the clock starts, but the first request's connect and TLS handshake
// are timed.
double plain_curl(const std::string& url, const std::string& ca_file) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    // Keeps libcurl from using signals, which affect the whole process and not just this thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Asks for HTTP/2 on https URLs and HTTP/1.1 on plain http ones, so one setting serves both
    // comparisons. The option is read as a long from variadic arguments, hence the cast.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (!ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        CURLcode rc = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // A 404 or 500 still gives CURLE_OK, so the status needs a check of its own.
        if (rc != CURLE_OK || status != 200) {
            std::fprintf(stderr, "plain libcurl request failed: %s\n", curl_easy_strerror(rc));
            break;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    curl_easy_cleanup(easy);
    return kRequests / took.count();
}

// Client and request are taken by value, so they live in the coroutine's frame across the
// suspensions. Each request is awaited before the next is sent, which keeps the loop sequential
// like the libcurl one.
asio::awaitable<double> engine_loop(http_client::HttpClient client, models::HttpRequest req) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        auto res = co_await http_client::send_request(req, client, models::kDefaultMaxBodySize);
        if (!res || res->status != 200) {
            std::fprintf(stderr, "engine request failed: %s\n", res ? "bad status" : res.error().to_string().c_str());
            break;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    co_return kRequests / took.count();
}

// Every call builds a new pool and client, so no round inherits a warm connection. Starting the
// threads is not timed, since engine_loop reads the clock itself.
double engine(int threads, const std::string& url, const std::string& ca_file) {
    asio::thread_pool pool(static_cast<std::size_t>(threads));
    models::HttpRequest req;
    req.url = url;
    // Has to be set before the client is built from req.config below.
    if (!ca_file.empty()) req.config.tls.ca_cert_path = ca_file;
    auto client = http_client::build_http_client(req.config);
    if (!client) {
        std::fprintf(stderr, "client: %s\n", client.error().to_string().c_str());
        return 0;
    }
    // Blocks the calling thread until the loop is done and rethrows an exception that left it.
    double rps = asio::co_spawn(pool, engine_loop(*client, req), asio::use_future).get();
    *client = {};  // the client goes before its runtime
    pool.join();
    return rps;
}

// Declared ahead of the template: compare's calls to it have no template-dependent arguments, so
// the name is looked up where compare is defined.
void report(const char* what, double engine_rps, double curl_rps);

template <class Engine, class Plain>
void compare(const char* what, Engine engine_round, Plain curl_round) {
    // Zero is a neutral start for the maximum, and a round whose client could not be built returns
    // 0 and so cannot win.
    double best_pool = 0, best_single = 0, best_curl = 0;
    for (int i = 0; i < kRounds; ++i) {
        best_pool = std::max(best_pool, engine_round(4));
        best_single = std::max(best_single, engine_round(1));
        best_curl = std::max(best_curl, curl_round());
    }
    std::printf("%s\n", what);
    report("  engine, 4-thread runtime:", best_pool, best_curl);
    report("  engine, 1-thread runtime:", best_single, best_curl);
}

void report(const char* what, double engine_rps, double curl_rps) {
    // A ratio above 1 means the engine was faster: 12000 against 10000 req/s prints 1.20.
    std::printf("%-28s %8.0f req/s   plain libcurl %8.0f req/s   ratio %.2f\n", what, engine_rps, curl_rps,
                curl_rps > 0 ? engine_rps / curl_rps : 0.0);
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        // The block ends this server's life before the HTTP/2 part begins.
        corvane_test::TestServer server([](const corvane_test::TestRequest&) {
            return corvane_test::TestResponse::text(200, "ok");
        });
        const auto url = server.url("/bench");
        compare(
            "HTTP/1.1 keep-alive, 10000 sequential GETs", [&](int threads) { return engine(threads, url, ""); },
            [&] { return plain_curl(url, ""); });
    }
    {
        const auto& certs = corvane_test::TestCertificates::get();
        const auto docroot = certs.dir + "/bench-htdocs";
        std::filesystem::create_directories(docroot);
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // nghttpd starts.
        std::ofstream(docroot + "/bench") << "ok";
        auto h2 = corvane_test::Nghttpd::start(docroot, certs.server_cert, certs.server_key);
        if (!h2) {
            std::printf("HTTP/2: nghttpd not available, skipped\n");
        } else {
            const auto url = h2->url("/bench");
            compare(
                "HTTP/2 over TLS, 10000 sequential GETs", [&](int threads) { return engine(threads, url, certs.ca_cert); },
                [&] { return plain_curl(url, certs.ca_cert); });
        }
    }
    return 0;
}
