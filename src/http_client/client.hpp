// The HTTP engine: configured clients and their cache, and sending a
// request with redirects, retries, Digest authentication and the cookie jar.
//
// Sends are coroutines on the Asio runtime. A client is driven by a strand
// made from the executor of its first send; it must not outlive that
// runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "common/bounded_channel.hpp"
#include "common/url.hpp"
#include "cookie/cookie.hpp"
#include "models/request.hpp"

namespace corvane_client::http_client {

namespace detail {
class ClientCore;
struct OutgoingRequest;
}  // namespace detail

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// ---- clients -------------------------------------------------------------------

// A configured client; copies share it (and its pooled connections).
class HttpClient {
public:
    HttpClient() = default;
    explicit HttpClient(std::shared_ptr<detail::ClientCore> core) : core_(std::move(core)) {}
    bool valid() const { return core_ != nullptr; }
    // Clients are equal when they are copies of one client.
    bool operator==(const HttpClient& o) const { return core_ == o.core_; }
    const std::shared_ptr<detail::ClientCore>& core() const { return core_; }

private:
    std::shared_ptr<detail::ClientCore> core_;
};

// Builds a client from the proxy and TLS settings of a configuration.
// Sets up the HTTP library (libcurl and its TLS library) ahead of the first
// client, which would do it otherwise: a command calls it on its runtime's
// thread while the main thread opens the database. Any thread, any number of
// times.
void prepare_http_library();

// Whether a client without a proxy of its own goes through the system's
// (the proxy variables of the environment).
enum class SystemProxy : std::uint8_t { Use, Ignore };

AppResult<HttpClient> build_http_client(const models::RequestConfig& config,
                                        SystemProxy system_proxy = SystemProxy::Use);

// At most 20 clients keyed by their connection settings. Locked inside, so
// sends on several threads may share one cache.
class ClientCache {
public:
    static constexpr std::size_t kCapacity = 20;
    ClientCache() = default;
    // Takes the other cache's clients (the owner of a cache may move).
    ClientCache(ClientCache&& other) noexcept {
        std::lock_guard lock(other.mutex_);
        entries_ = std::move(other.entries_);
    }
    ClientCache& operator=(ClientCache&&) = delete;
    struct Entry {
        HttpClient client;
        std::chrono::steady_clock::time_point last_used;
    };
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return entries_.count(key) != 0;
    }
    // Drops every cached client.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    friend AppResult<HttpClient> get_or_create_http_client(const models::RequestConfig&, ClientCache&);
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// The cached client for these settings, or a new one that is cached.
AppResult<HttpClient> get_or_create_http_client(const models::RequestConfig& config, ClientCache& cache);
// "{proxy}|{verify}|{ca}|{cert}|{key}|{timeout ms}"; proxy secrets hashed.
std::string client_cache_key(const models::RequestConfig& config);
// True when a request needs a client of its own rather than the shared one
// (a proxy, verification off, or certificate files).
bool needs_special_client(const models::RequestConfig& config);
// The client a request with these settings goes through: `shared` unless
// they need one of their own, then the cache's.
AppResult<HttpClient> client_for_config(const models::RequestConfig& config, ClientCache& cache,
                                        const HttpClient& shared);

using url::default_user_agent;

// Two lower-case hex digits per byte.
std::string to_hex_lower(std::string_view bytes);
// Response header lines grouped by name in first-arrival order; values that
// are not visible ASCII (TAB allowed) become empty.
HeaderPairs header_map_to_pairs(const HeaderPairs& header_lines);
// "Invalid client certificate/key: {}"
AppError client_identity_error(std::string_view library_error);
// Digest challenge parameters, names lower-cased.
std::map<std::string, std::string> parse_digest_challenge(std::string_view header);

// ---- streaming ------------------------------------------------------------------

struct StreamStarted {
    std::uint16_t status = 0;
    HeaderPairs headers;
};
struct StreamChunk {
    std::string bytes;
};
// Added by the caller after send_request has returned.
struct StreamFinished {
    std::shared_ptr<const AppResult<models::HttpResponse>> outcome;
};

// One event of a streamed send.
struct ResponseStreamEvent {
    using Started = StreamStarted;
    using Chunk = StreamChunk;
    using Finished = StreamFinished;
    std::variant<Started, Chunk, Finished> value;
};

// The bounded stream of a streamed send: a send waits while `capacity`
// events wait unread. Copies of the sender share the channel; closing it
// (or dropping the last copy) ends the stream after the events still
// queued, which the receiver takes first. Dropping or closing the receiver
// makes further sends fail.
using ResponseStreamSender = ChannelSender<ResponseStreamEvent>;
using ResponseStreamReceiver = ChannelReceiver<ResponseStreamEvent>;

// The request editor's capacity.
inline constexpr std::size_t kResponseStreamCapacity = 16;

std::pair<ResponseStreamSender, ResponseStreamReceiver> make_response_stream(
    std::size_t capacity = kResponseStreamCapacity);
// The same; waits complete on the waiting task's own executor, so the
// executor is not needed (kept for callers that pass one).
std::pair<ResponseStreamSender, ResponseStreamReceiver> make_response_stream(
    const boost::asio::any_io_executor& executor, std::size_t capacity = kResponseStreamCapacity);
// Waits for room; "Response consumer closed" once the receiver is gone.
boost::asio::awaitable<AppResult<void>> send_stream_event(const ResponseStreamSender& sender,
                                                          ResponseStreamEvent event);
// Ends the stream from the sending side; the receiver still gets every
// event queued before, then none.
void close_response_stream(const ResponseStreamSender& sender);

// ---- sending ----------------------------------------------------------------------

// Same scheme, host and port (default ports filled in); unparsable: false.
bool is_same_origin(std::string_view a, std::string_view b);

// Headers the engine writes itself from the body it sends: Content-Length
// and Transfer-Encoding (any letter case). A request's own header of these
// names is never sent: a length that is not the body's would end the body
// early or late on the connection, and the rest would be read as another
// request.
bool is_body_framing_header(std::string_view name);

// A header of the request that did not go on the wire as listed: its name
// and what became of it ("is not sent: ...").
struct UnsentHeader {
    std::string name;
    std::string change;
};
// The request's headers as they went on the wire over the HTTP version of
// the exchange ("1.1", "2"; empty: 1.1): no body framing header (the transport
// writes its own) and only the first Host (over HTTP/2 as the authority); over
// HTTP/2 no connection-specific header (Connection, Keep-Alive,
// Proxy-Connection, Upgrade), and a TE header goes out as
// "trailers" when it lists that and is left out otherwise. Every header left
// out or changed is named in `unsent`, in order.
HeaderPairs sent_request_headers(HeaderPairs headers, std::string_view http_version,
                                 std::vector<UnsentHeader>& unsent);

// True when a Content-Type value marks a body as binary.
bool is_binary_content_type(std::string_view content_type);

enum class DigestAlgorithm { Md5, Md5Sess, Sha256, Sha256Sess };
// Lower-case hex digest of the text: 32 digits for MD5, 64 for SHA-256.
std::string digest_hash_hex(DigestAlgorithm algorithm, std::string_view text);

// Sends a request: redirects, retries, Digest answers and cookies, the body
// kept up to `max_body_size` bytes and streamed to `stream` when given.
// `while_waiting` runs once, on the client's strand, when the first
// exchange's request has gone out and its answer is awaited (not at all
// when no exchange gets that far).
boost::asio::awaitable<AppResult<models::HttpResponse>> send_request(
    models::HttpRequest request, HttpClient client, std::uint64_t max_body_size,
    std::optional<ResponseStreamSender> stream = std::nullopt, cookie::SharedJar jar = nullptr,
    std::function<void()> while_waiting = {});

// A response as it came: status, header lines grouped by name, and the body
// bytes undecoded, or the failure that ended reading them.
struct RawResponse {
    std::uint16_t status = 0;
    HeaderPairs headers;
    AppResult<std::string> body;
};

// Sends a request exactly once, for protocol exchanges whose answer the
// caller reads itself (token endpoints): no redirect is followed, nothing is
// retried, no Digest challenge is answered and no cookie is sent or kept.
// The request's configuration gives the time-out and user agent. A body
// longer than `max_body_size` ends in a body failure ("Response body exceeds
// {} bytes"). The error is the send's failure (nothing was received).
boost::asio::awaitable<AppResult<RawResponse>> send_request_once(models::HttpRequest request, HttpClient client,
                                                                 std::uint64_t max_body_size);

}  // namespace corvane_client::http_client
