// The wire layer under the HTTP engine: one libcurl multi handle per client,
// driven from the Asio runtime on a strand of its own, and one exchange per
// request sent. Redirects, cookies, authentication and decompression are
// left to the engine above; curl only moves bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "common/app_error.hpp"
#include "common/result.hpp"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace corvane_client::http_client::detail {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct X509Free { void operator()(X509* x) const; };
struct PkeyFree { void operator()(EVP_PKEY* k) const; };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A client certificate with its chain and private key.
struct ClientIdentity {
    X509Ptr cert;
    std::vector<X509Ptr> chain;
    PkeyPtr key;
};

// What a client was built with; fixed for its lifetime.
struct ClientSettings {
    // An explicit proxy for every request, without user-info.
    std::optional<std::string> proxy;
    std::optional<std::string> proxy_username;  // decoded
    std::optional<std::string> proxy_password;  // decoded
    // Without an explicit proxy: whether the environment's proxy variables
    // (http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY) apply.
    bool system_proxy = true;
    bool verify_tls = true;
    std::vector<X509Ptr> extra_roots;
    std::optional<ClientIdentity> identity;
};

// A part of a multipart form body.
struct MultipartPart {
    std::string name;
    std::optional<std::string> text;    // a text part
    std::shared_ptr<std::FILE> file;    // a file part, streamed
    std::string filename;
};

// One request as handed to the wire. A rejection recorded while it was
// built (an unusable URL, a header that may not be sent) makes the send
// fail without anything going out.
struct OutgoingRequest {
    std::string method;
    std::string url;  // as curl gets it: no user-info, no fragment
    HeaderPairs headers;
    std::shared_ptr<const std::string> body;  // shared by the hops of one send
    std::vector<MultipartPart> parts;
    bool multipart = false;
    // The whole exchange's limit; none: no overall limit.
    std::optional<std::chrono::milliseconds> timeout{std::chrono::milliseconds(30000)};
    // The limit for connecting alone; none: the library's default.
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<HttpTransportError> rejection;
    // Texts removed from any error message (the URLs of this request).
    std::vector<std::string> hidden_texts;
};

// A failure of the wire. `before_head`: it happened before the response
// head was complete (connecting, sending, waiting for the head).
struct WireFailure {
    HttpTransportError error;
    bool before_head = false;
    bool refused = false;    // the request could not be built at all
    bool cancelled = false;  // the waiting task was cancelled
};

// Curl error codes used for failures detected here.
inline constexpr int kRejectedRequestCode = 3;  // CURLE_URL_MALFORMAT
inline constexpr int kCancelledCode = 42;       // CURLE_ABORTED_BY_CALLBACK

class ClientCore;
struct TransferState;

// One request on the wire. Dropping it abandons the transfer (the body
// left unread, the connection closed unless it was already complete).
class Exchange {
public:
    Exchange() = default;
    Exchange(Exchange&&) noexcept;
    Exchange& operator=(Exchange&&) noexcept;
    ~Exchange();

    // Sends the request and waits for the response head. `while_waiting`,
    // when given, runs once on the client's strand as soon as the request
    // has been handed to the connection (or its connection is being made),
    // before the wait: the caller's own work then overlaps the server's.
    static boost::asio::awaitable<Result<Exchange, WireFailure>> start(std::shared_ptr<ClientCore> core,
                                                                       OutgoingRequest request,
                                                                       std::function<void()> while_waiting = {});

    std::uint16_t status() const;
    // Response header lines in arrival order, names in lower case, values
    // as received (raw bytes).
    const HeaderPairs& headers() const;
    // "1.1", "2"
    const std::string& http_version() const;
    // The body length when the response declares it exactly.
    std::optional<std::uint64_t> exact_length() const;
    // The next body piece; none at the end of the body.
    boost::asio::awaitable<Result<std::optional<std::string>, WireFailure>> next_piece();

private:
    explicit Exchange(std::shared_ptr<TransferState> state);
    std::shared_ptr<TransferState> state_;
};

// The shared part of an HttpClient: the multi handle and its event loop.
class ClientCore : public std::enable_shared_from_this<ClientCore> {
public:
    explicit ClientCore(ClientSettings settings);
    ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    const ClientSettings& settings() const { return settings_; }
    // The strand that drives this client, made on first use from the
    // caller's executor. The client must not outlive that runtime.
    boost::asio::strand<boost::asio::any_io_executor> strand_for(const boost::asio::any_io_executor& ex);

    struct Loop;

private:
    friend class Exchange;
    friend struct TransferState;
    ClientSettings settings_;
    std::unique_ptr<Loop> loop_;
};

}  // namespace corvane_client::http_client::detail
