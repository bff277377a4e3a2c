// libcurl's multi interface driven by Asio: curl tells which sockets to
// watch and when to time out; the strand of the client waits for those
// events and hands them back to curl. Transfers are flow-controlled: when
// the reader falls behind, the transfer is paused instead of buffering.
#include "http_client/transport.hpp"
#include "http_client/client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/text.hpp"

namespace corvane_client::http_client::detail {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using Strand = asio::strand<asio::any_io_executor>;

// Runs HTTP transfers on one curl multi handle and lets a coroutine read each in pieces.
// Exchange::start configures an easy handle, adds it and sleeps until the header callback has
// completed the head; next_piece sleeps until the write callback has stored body bytes or the
// transfer has ended. Curl's socket and timer callbacks register waits in Loop, whose handlers
// call curl again through Loop::action, which also collects finished transfers. Apart from the
// creation of the strand nothing here is locked, so coroutines and callbacks must run on the
// client's strand.
void X509Free::operator()(X509* x) const { X509_free(x); }
void PkeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

namespace {

// A transfer is paused once this much body waits for its reader.
constexpr std::size_t kHighWater = 256 * 1024;
constexpr long kBufferSize = 64 * 1024;
constexpr std::size_t kFileChunk = 4096;
constexpr std::size_t kIdleEasyHandles = 16;


bool has_header(const HeaderPairs& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return text::iequals_ascii(h.first, name); });
}

// The result is a view into the argument's characters, so it must not outlive them. Input of
// blanks alone gives an empty view.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string without_hidden(std::string message, const std::vector<std::string>& hidden) {
    for (const auto& h : hidden) {
        // An empty text is found at position 0 and erases nothing, so without this check the loop
        // below would never end.
        if (h.empty()) continue;
        // The search starts again from the front after an erase, so an occurrence formed by the
        // joined ends goes too: hiding "ab" turns "aabb" into "ab" and then into nothing.
        for (std::size_t pos; (pos = message.find(h)) != std::string::npos;) message.erase(pos, h.size());
    }
    return message;
}

// Asio's view of a descriptor that curl owns, which is why it is given up with release() and not
// closed. `what` holds curl's latest wish, and the two flags allow one pending wait per direction.
// Handlers share ownership of the watch, so they can still read `removed` after the map has
// dropped it.
struct SocketWatch {
    explicit SocketWatch(const Strand& s) : desc(s) {}
    asio::posix::stream_descriptor desc;
    int what = 0;
    bool reading = false;
    bool writing = false;
    bool removed = false;
};

}  // namespace

// The multi handle and the waits that drive it. Pending handlers hold the client weakly through
// `self` and lock it before they touch the loop, so a wait neither keeps a dropped client alive
// nor reaches into a destroyed one.
struct ClientCore::Loop {
    // Guards the first creation of strand, timer and `self` in strand_for, which may be called
    // from several threads. The other members rely on the strand instead.
    std::mutex bind_mutex;
    std::optional<Strand> strand;
    std::optional<asio::steady_timer> timer;
    // When curl wants to be called next (none: no time-out pending), and the
    // expiry of the timer's pending wait (none: no wait pending).
    std::optional<asio::steady_timer::time_point> deadline;
    std::optional<asio::steady_timer::time_point> armed;
    // A call "as soon as possible" is posted once; it is due until made.
    bool immediate_posted = false;
    bool immediate_due = false;
    std::weak_ptr<ClientCore> self;
    CURLM* multi = nullptr;
    std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets;

    // Finished easy handles kept for the next transfers (their buffers and
    // caches stay allocated).
    std::vector<CURL*> idle_easy;

    ~Loop() {
        // Closing the remaining connections may call on_socket, which looks into `sockets`, so the
        // map is emptied only after this. No transfer can still be added here, because a
        // TransferState holds the core alive.
        if (multi) curl_multi_cleanup(multi);
        for (CURL* e : idle_easy) curl_easy_cleanup(e);
        for (auto& [fd, w] : sockets) {
            w->removed = true;
            error_code ec;
            (void)w->desc.release();
        }
        sockets.clear();
    }

    // Reports an event to curl, then collects the transfers it finished. Curl may call on_socket
    // and on_timer from inside, so a caller must expect the watch it came from to be dropped or
    // changed afterwards.
    void action(curl_socket_t fd, int mask);
    // Makes the call curl asked to have as soon as possible, if it is due.
    void run_immediate() {
        if (!immediate_due) return;
        // Cleared before the call, since curl may ask for another immediate call from within it;
        // clearing the flag afterwards would lose that request.
        immediate_due = false;
        action(CURL_SOCKET_TIMEOUT, 0);
    }
    void arm(const std::shared_ptr<SocketWatch>& w, curl_socket_t fd);
    void collect_done();
    void arm_timer();

    // Reuses the handle released last, or makes a new one. The result is null when curl cannot
    // make one, and configure checks for that.
    CURL* acquire_easy() {
        if (idle_easy.empty()) return curl_easy_init();
        CURL* e = idle_easy.back();
        idle_easy.pop_back();
        return e;
    }
    void release_easy(CURL* e) {
        if (idle_easy.size() >= kIdleEasyHandles) {
            curl_easy_cleanup(e);
            return;
        }
        // The reset forgets the callbacks and the pointers to the error buffer and the transfer,
        // which is being destroyed at this moment. The next transfer therefore has to set all its
        // options again.
        curl_easy_reset(e);
        idle_easy.push_back(e);
    }

    static int on_socket(CURL*, curl_socket_t s, int what, void* userp, void* socketp);
    static int on_timer(CURLM*, long timeout_ms, void* userp);
};

// ---- transfer state ----------------------------------------------------------

// The one coroutine waiting on a transfer, woken from the strand. Waking
// posts to the strand itself, so a wake-up from a curl callback resumes the
// reader right after that callback on the same thread.
class StrandSignal {
public:
    explicit StrandSignal(const Strand& strand) : strand_(strand) {}

    // Completes with true when woken, false when the waiting task is
    // cancelled. Must be started on the strand.
    template <class Token>
    auto async_wait(std::weak_ptr<void> owner, Token&& token) {
        return asio::async_initiate<Token, void(bool)>(
            [this, owner](auto handler) {
                // The slot is taken first, because the handler is moved into the waiter on the
                // next line and can no longer be asked for it. There is room for one waiter at a
                // time.
                auto slot = asio::get_associated_cancellation_slot(handler);
                waiter_ = std::make_unique<Waiter<decltype(handler)>>(std::move(handler));
                owner_ = owner;
                if (slot.is_connected()) {
                    slot_ = slot;
                    slot.assign([this, owner](asio::cancellation_type) {
                        // Cancellation may be signalled from another thread, so the completion is
                        // posted to the strand. The signal lives inside its owner; locking the
                        // weak pointer first ensures that `this` still exists when the post runs.
                        asio::post(strand_, [this, owner] {
                            if (auto alive = owner.lock()) complete(false);
                        });
                    });
                }
            },
            token);
    }

    void wake() {
        // Without a waiter there is nothing to do, as wait_until tests its condition before it
        // sleeps. With one, several wakes before the posted handler runs are merged: three body
        // chunks delivered in one curl call resume the reader once.
        if (!waiter_ || wake_posted_) return;
        wake_posted_ = true;
        asio::post(strand_, [this, owner = owner_] {
            if (auto alive = owner.lock()) complete(true);
        });
    }

private:
    struct WaiterBase {
        virtual ~WaiterBase() = default;
        virtual void invoke(bool woken) = 0;
    };
    // Hides the handler's type, which depends on the completion token, so that a single member can
    // hold it.
    template <class H>
    struct Waiter : WaiterBase {
        explicit Waiter(H h) : handler(std::move(h)) {}
        void invoke(bool woken) override { std::move(handler)(woken); }
        H handler;
    };

    void complete(bool woken) {
        wake_posted_ = false;
        // A wake-up and a cancellation may both have been posted. The first to run takes the
        // waiter, and the second ends here.
        if (!waiter_) return;
        if (slot_.is_connected()) slot_.clear();
        slot_ = {};
        // The waiter leaves the member before it is invoked, because the resumed coroutine may
        // start its next wait at once and store a new waiter there.
        auto w = std::move(waiter_);
        w->invoke(woken);
    }

    Strand strand_;
    std::unique_ptr<WaiterBase> waiter_;
    std::weak_ptr<void> owner_;
    asio::cancellation_slot slot_;
    bool wake_posted_ = false;
};

// Everything one request needs while curl works on it. Curl keeps raw pointers to this object, its
// error buffer and its body, so it lives behind a shared_ptr at a fixed address until the easy
// handle has been taken back.
struct TransferState : std::enable_shared_from_this<TransferState> {
    TransferState(std::shared_ptr<ClientCore> c, OutgoingRequest r, const Strand& strand)
        : core(std::move(c)), request(std::move(r)), signal(strand) {}
    ~TransferState() {
        if (easy) {
            // Must run on the strand, since it changes the multi handle. The easy handle leaves
            // the multi handle and is reset before the form and header list it refers to are
            // freed.
            if (added) curl_multi_remove_handle(core->loop_->multi, easy);
            core->loop_->release_easy(easy);
        }
        if (mime) curl_mime_free(mime);
        if (header_list) curl_slist_free_all(header_list);
    }

    std::shared_ptr<ClientCore> core;
    OutgoingRequest request;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_mime* mime = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};
    // True from a successful add to the multi handle until collect_done removes it. It keeps the
    // destructor from removing the handle a second time.
    bool added = false;

    // response head
    std::uint16_t status = 0;
    HeaderPairs headers;
    std::string version;
    bool head_complete = false;

    // body
    std::string pending;
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    // Wakes the reader.
    StrandSignal signal;
    void wake() { signal.wake(); }

    // Waits until `ready()` holds; false when the waiting task was cancelled.
    template <class Pred>
    asio::awaitable<bool> wait_until(Pred ready) {
        // A wake-up is only a hint, so the condition is tested again after it. A condition that
        // already holds wins over a cancellation: data that has arrived is still delivered.
        while (!ready()) {
            auto cs = co_await asio::this_coro::cancellation_state;
            if (cs.cancelled() != asio::cancellation_type::none) co_return false;
            if (!co_await signal.async_wait(weak_from_this(), asio::use_awaitable)) co_return false;
        }
        co_return true;
    }

    WireFailure failure(CURLcode code) const {
        // Curl's detailed message is preferred; its general text for the code fills in when the
        // buffer was left empty. Either may quote the URL, hence the removal of the hidden texts.
        std::string msg = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
        WireFailure f;
        f.error = HttpTransportError{static_cast<int>(code), without_hidden(std::move(msg), request.hidden_texts)};
        f.before_head = !head_complete;
        return f;
    }

    static size_t on_header(char* data, size_t size, size_t n, void* userp);
    static size_t on_write(char* data, size_t size, size_t n, void* userp);
    static size_t on_file_read(char* buffer, size_t size, size_t n, void* userp);
    static CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* userp);

    std::optional<WireFailure> configure();
};

size_t TransferState::on_header(char* data, size_t size, size_t n, void* userp) {
    auto* st = static_cast<TransferState*>(userp);
    // Curl takes a return value other than this length as a failure and ends the transfer, so
    // lines that are skipped report it too.
    const size_t len = size * n;
    if (st->head_complete) return len;  // trailers
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line starts a new header block (after interim answers).
        st->headers.clear();
        auto sp = line.find(' ');
        // For "HTTP/1.1 200 OK" the space is at 8, so the version is the 3 characters from
        // position 5, "1.1". For "HTTP/2 204" it is at 6, which leaves "2".
        st->version = std::string(line.substr(5, sp == std::string_view::npos ? std::string_view::npos : sp - 5));
        unsigned code = 0;
        if (sp != std::string_view::npos) {
            auto rest = line.substr(sp + 1);
            // Reads at most three digits. If none can be read the code stays 0, and the blank line
            // after such a block does not complete the head.
            std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), code);
        }
        st->status = static_cast<std::uint16_t>(code);
        return len;
    }
    if (line.empty()) {
        // The blank line after an interim answer such as 100 is passed over, and the head of the
        // final answer follows. 101 counts as final because no further HTTP head comes after a
        // protocol switch.
        if (st->status >= 200 || st->status == 101) {
            st->head_complete = true;
            st->wake();
        }
        return len;
    }
    // A line that starts with a blank continues the previous value: "a: b" followed by a line with
    // a tab and "c" is stored as "b c".
    if ((line.front() == ' ' || line.front() == '\t') && !st->headers.empty()) {
        auto& v = st->headers.back().second;
        v += ' ';
        v += trim_ows(line);
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    // Names are stored in lower case, which lets exact_length compare them directly. Splitting at
    // the first colon keeps later ones in the value, as in "host:80".
    st->headers.emplace_back(text::ascii_lower(trim_ows(line.substr(0, colon))),
                             std::string(trim_ows(line.substr(colon + 1))));
    return len;
}

size_t TransferState::on_write(char* data, size_t size, size_t n, void* userp) {
    auto* st = static_cast<TransferState*>(userp);
    const size_t len = size * n;
    // The check comes before the append, so 262143 waiting bytes still admit a whole chunk, while
    // 262144 do not. Curl keeps a refused chunk and delivers it again once next_piece resumes the
    // transfer, so nothing is lost.
    if (st->pending.size() >= kHighWater) {
        st->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Body bytes prove that the head is over, even if no blank line was recognised as its end.
    st->head_complete = true;
    st->pending.append(data, len);
    st->wake();
    return len;
}

size_t TransferState::on_file_read(char* buffer, size_t size, size_t n, void* userp) {
    auto* f = static_cast<std::FILE*>(userp);
    size_t want = std::min(size * n, kFileChunk);
    size_t got = std::fread(buffer, 1, want, f);
    // A count of 0 means either end of file or a read error. The abort makes an error fail the
    // transfer, where 0 would end the part early as if the file were complete.
    if (got == 0 && std::ferror(f)) return CURL_READFUNC_ABORT;
    return got;
}

// Curl calls this while it sets up a TLS context. The OpenSSL calls used here take references of
// their own, so the settings keep their certificates and key for later connections.
CURLcode TransferState::on_ssl_ctx(CURL*, void* ssl_ctx, void* userp) {
    auto* settings = static_cast<const ClientSettings*>(userp);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (const auto& root : settings->extra_roots) {
        // Already present is fine; nothing else can fail here.
        X509_STORE_add_cert(store, root.get());
    }
    if (settings->identity) {
        const auto& id = *settings->identity;
        // The certificate goes first: chain certificates are attached to the current certificate,
        // and OpenSSL checks the private key against the one already loaded.
        if (SSL_CTX_use_certificate(ctx, id.cert.get()) != 1) return CURLE_SSL_CERTPROBLEM;
        for (const auto& c : id.chain) {
            if (SSL_CTX_add1_chain_cert(ctx, c.get()) != 1) return CURLE_SSL_CERTPROBLEM;
        }
        if (SSL_CTX_use_PrivateKey(ctx, id.key.get()) != 1) return CURLE_SSL_CERTPROBLEM;
    }
    // The error queue belongs to the thread. An entry left by the calls above could be mistaken
    // for a failure of the handshake that follows.
    ERR_clear_error();
    return CURLE_OK;
}

std::optional<WireFailure> TransferState::configure() {
    easy = core->loop_->acquire_easy();
    if (!easy) return failure(CURLE_FAILED_INIT);
    const auto& s = core->settings();
    const auto& r = request;
    auto set = [&](CURLoption opt, auto value) { return curl_easy_setopt(easy, opt, value); };

    set(CURLOPT_PRIVATE, this);
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_PIPEWAIT, 1L);
    set(CURLOPT_BUFFERSIZE, kBufferSize);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const long verify = s.verify_tls ? 1L : 0L;
    set(CURLOPT_SSL_VERIFYPEER, verify);
    set(CURLOPT_SSL_VERIFYHOST, s.verify_tls ? 2L : 0L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, verify);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, s.verify_tls ? 2L : 0L);
    // The callback receives a pointer to the core's own settings, which stay valid because the
    // transfer holds the core.
    if (!s.extra_roots.empty() || s.identity) {
        set(CURLOPT_SSL_CTX_FUNCTION, &TransferState::on_ssl_ctx);
        set(CURLOPT_SSL_CTX_DATA, const_cast<ClientSettings*>(&s));
    }
    if (s.proxy) {
        set(CURLOPT_PROXY, s.proxy->c_str());
        set(CURLOPT_NOPROXY, "");
        if (s.proxy_username) set(CURLOPT_PROXYUSERNAME, s.proxy_username->c_str());
        if (s.proxy_password) set(CURLOPT_PROXYPASSWORD, s.proxy_password->c_str());
    } else if (!s.system_proxy) {
        set(CURLOPT_PROXY, "");  // an empty proxy also turns the environment's off
    }
    // Curl reads 0 as "no limit", so a time-out of 0 or less becomes 1 ms and still expires. The
    // connect time-out below is raised the same way, since 0 there would select curl's default.
    if (r.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(r.timeout->count(), 1)));
    if (r.connect_timeout) {
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(r.connect_timeout->count(), 1)));
    }
    set(CURLOPT_HEADERFUNCTION, &TransferState::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &TransferState::on_write);
    set(CURLOPT_WRITEDATA, this);

    const std::string& m = r.method;
    // These methods go through the body branch even without a body, so a bare POST declares a
    // length of 0.
    const bool has_body_semantics = m == "POST" || m == "PUT" || m == "PATCH";
    bool sends_body = false;
    // Tested first, so HEAD sends neither a body nor form parts even if the request carries them.
    if (m == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (r.multipart) {
        mime = curl_mime_init(easy);
        for (const auto& p : r.parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.c_str());
            // A size of -1 tells curl that the length is unknown, so the part is streamed. There
            // is no seek function, hence no rewinding, and no free function: the FILE stays owned
            // by the request's shared pointer.
            if (p.file) {
                curl_mime_data_cb(part, -1, &TransferState::on_file_read, nullptr, nullptr, p.file.get());
                curl_mime_filename(part, p.filename.c_str());
                curl_mime_type(part, "application/octet-stream");
            } else {
                // A part with neither file nor text is sent empty. Curl copies the bytes, so the
                // temporary string may end with this block.
                const std::string& t = p.text ? *p.text : std::string();
                curl_mime_data(part, t.data(), t.size());
            }
        }
        set(CURLOPT_MIMEPOST, mime);
        if (m != "POST") set(CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (r.body || has_body_semantics) {
        // Curl keeps the pointer to these bytes without copying them. request.body must therefore
        // stay until collect_done has removed the handle.
        const std::string* body = r.body ? &*r.body : nullptr;
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        set(CURLOPT_POSTFIELDS, body ? body->data() : "");
        // The body options already imply POST. The custom name replaces just the method word, so
        // PUT and PATCH send their body the same way.
        if (m != "POST") set(CURLOPT_CUSTOMREQUEST, m.c_str());
        sends_body = true;
    } else {
        set(CURLOPT_HTTPGET, 1L);
        if (m != "GET") set(CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    // Each line goes after the last one (curl_slist_append walks the list
    // from the node it is given): linear in the number of headers.
    curl_slist* last = nullptr;
    const auto append = [&](const char* line) {
        curl_slist* appended = curl_slist_append(last, line);
        if (!appended) return;
        if (!header_list) header_list = appended;
        // Given a node, curl_slist_append returns that same node, so the new tail is last->next.
        // Given null, it returns the new node, which is both head and tail.
        last = last ? last->next : appended;
    };
    for (const auto& [name, value] : r.headers) {
        // To curl "Name:" means "leave this header out", while "Name;" sends it with an empty
        // value. A header "x-a" with no value is therefore passed as "x-a;".
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        append(line.c_str());
    }
    // curl's own additions that the engine does not want: a waiting
    // "Expect: 100-continue", and a form content type for text bodies.
    if (!has_header(r.headers, "expect")) append("Expect:");
    // A line with nothing after the colon suppresses curl's own header. sends_body stays false for
    // multipart forms, whose generated content type carries the boundary the receiver needs.
    if (sends_body && !has_header(r.headers, "content-type")) append("Content-Type:");
    set(CURLOPT_HTTPHEADER, header_list);
    return std::nullopt;
}

// ---- the loop ------------------------------------------------------------------

void ClientCore::Loop::action(curl_socket_t fd, int mask) {
    int running = 0;
    curl_multi_socket_action(multi, fd, mask, &running);
    collect_done();
}

void ClientCore::Loop::collect_done() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        TransferState* st = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &st);
        // The message belongs to curl and becomes invalid when its handle is removed, so the
        // result is copied first.
        const CURLcode rc = msg->data.result;
        curl_multi_remove_handle(multi, msg->easy_handle);
        if (st) {
            st->added = false;
            st->done = true;
            st->result = rc;
            // The transfer reads no more of the body (which may be hundreds
            // of megabytes): it goes now, not with the transfer's state.
            st->request.body.reset();
            st->wake();
        }
    }
}

void ClientCore::Loop::arm(const std::shared_ptr<SocketWatch>& w, curl_socket_t fd) {
    auto make_handler = [this, w, fd](bool read) {
        return [weak = self, w, fd, read](const error_code& ec) {
            (read ? w->reading : w->writing) = false;
            // Once a watch is removed, its number may already belong to another socket, so a late
            // event must not be reported under it.
            if (w->removed || ec == asio::error::operation_aborted) return;
            auto core = weak.lock();
            if (!core) return;
            auto& loop = *core->loop_;
            // A failed wait is passed on as a socket error, which leaves it to curl to find the
            // cause and end the transfers concerned.
            loop.action(fd, ec ? CURL_CSELECT_ERR : (read ? CURL_CSELECT_IN : CURL_CSELECT_OUT));
            // An Asio wait fires once, so it is started again after curl has handled the event.
            // Curl may have changed `what` or dropped the watch in between, which is why both are
            // read afresh.
            if (!w->removed) loop.arm(w, fd);
        };
    };
    if ((w->what & CURL_POLL_IN) && !w->reading) {
        w->reading = true;
        w->desc.async_wait(asio::posix::descriptor_base::wait_read, make_handler(true));
    }
    if ((w->what & CURL_POLL_OUT) && !w->writing) {
        w->writing = true;
        w->desc.async_wait(asio::posix::descriptor_base::wait_write, make_handler(false));
    }
}

int ClientCore::Loop::on_socket(CURL*, curl_socket_t s, int what, void* userp, void* socketp) {
    auto* loop = static_cast<Loop*>(userp);
    auto it = loop->sockets.find(s);
    auto drop = [&](decltype(it) at) {
        at->second->removed = true;
        (void)at->second->desc.release();
        loop->sockets.erase(at);
    };
    if (what == CURL_POLL_REMOVE) {
        if (it != loop->sockets.end()) drop(it);
        return 0;
    }
    std::shared_ptr<SocketWatch> w;
    // socketp is the pointer attached by curl_multi_assign below, and a socket curl has not
    // reported before comes with null. If descriptor 7 is closed and its number returns, the old
    // watch fails this comparison and is replaced.
    if (it != loop->sockets.end() && socketp == it->second.get()) {
        w = it->second;
    } else {
        // A descriptor number curl reports afresh is a new socket, even if
        // an old watch with that number is still around.
        if (it != loop->sockets.end()) drop(it);
        w = std::make_shared<SocketWatch>(*loop->strand);
        error_code ec;
        w->desc.assign(s, ec);
        if (ec) return -1;
        loop->sockets.emplace(s, w);
        curl_multi_assign(loop->multi, s, w.get());
    }
    w->what = what;
    loop->arm(w, s);
    return 0;
}

// Time-outs change several times per transfer. Cancelling a pending wait
// costs a round through the scheduler, so a wait that expires early is left
// alone and simply re-armed for the deadline when it fires.
int ClientCore::Loop::on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* loop = static_cast<Loop*>(userp);
    if (!loop->timer) return 0;
    if (timeout_ms < 0) {
        // The pending wait is not cancelled. When it fires it finds no deadline and stops.
        loop->deadline.reset();
        return 0;
    }
    if (timeout_ms == 0) {
        // "As soon as possible", but not from inside this callback.
        loop->deadline.reset();
        loop->immediate_due = true;
        // Exchange::start may make the due call before this post runs. run_immediate then finds
        // nothing due, so curl is not called twice for one request.
        if (!loop->immediate_posted) {
            loop->immediate_posted = true;
            asio::post(*loop->strand, [weak = loop->self] {
                auto core = weak.lock();
                if (!core) return;
                core->loop_->immediate_posted = false;
                core->loop_->run_immediate();
            });
        }
        return 0;
    }
    loop->deadline = asio::steady_timer::clock_type::now() + std::chrono::milliseconds(timeout_ms);
    // With a wait armed for 100 ms, a new deadline at 300 ms keeps it, and the handler re-arms for
    // the remaining 200 ms. A new deadline at 50 ms has to replace it.
    if (loop->armed && *loop->armed <= *loop->deadline) return 0;
    loop->arm_timer();
    return 0;
}

void ClientCore::Loop::arm_timer() {
    armed = deadline;
    // Needs a deadline to be set. Changing the expiry cancels the previous wait, whose handler
    // then returns on its error without clearing the new value of `armed`.
    timer->expires_at(*deadline);
    timer->async_wait([weak = self](const error_code& ec) {
        if (ec) return;  // replaced by an earlier deadline
        auto core = weak.lock();
        if (!core) return;
        auto& loop = *core->loop_;
        loop.armed.reset();
        if (!loop.deadline) return;
        if (asio::steady_timer::clock_type::now() < *loop.deadline) {
            loop.arm_timer();
            return;
        }
        // Cleared before curl is called, because curl usually sets its next time-out from within
        // that call.
        loop.deadline.reset();
        loop.action(CURL_SOCKET_TIMEOUT, 0);
    });
}

ClientCore::ClientCore(ClientSettings settings) : settings_(std::move(settings)), loop_(std::make_unique<Loop>()) {
    // Global set-up has to precede the other curl calls. The callbacks get a raw pointer to the
    // Loop, which stays valid because the Loop sits on the heap for as long as the core exists.
    prepare_http_library();
    loop_->multi = curl_multi_init();
    curl_multi_setopt(loop_->multi, CURLMOPT_SOCKETFUNCTION, &Loop::on_socket);
    curl_multi_setopt(loop_->multi, CURLMOPT_SOCKETDATA, loop_.get());
    curl_multi_setopt(loop_->multi, CURLMOPT_TIMERFUNCTION, &Loop::on_timer);
    curl_multi_setopt(loop_->multi, CURLMOPT_TIMERDATA, loop_.get());
    curl_multi_setopt(loop_->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

ClientCore::~ClientCore() = default;

Strand ClientCore::strand_for(const asio::any_io_executor& ex) {
    std::lock_guard<std::mutex> g(loop_->bind_mutex);
    // The first caller's executor decides for good; a later caller with another executor gets the
    // same strand. `self` is set here because weak_from_this() is still empty in the constructor,
    // and the core must be owned by a shared_ptr.
    if (!loop_->strand) {
        loop_->strand.emplace(asio::make_strand(ex));
        loop_->timer.emplace(*loop_->strand);
        loop_->self = weak_from_this();
    }
    return *loop_->strand;
}

// ---- exchange ----------------------------------------------------------------------

Exchange::Exchange(std::shared_ptr<TransferState> state) : state_(std::move(state)) {}
Exchange::Exchange(Exchange&&) noexcept = default;
Exchange& Exchange::operator=(Exchange&&) noexcept = default;

Exchange::~Exchange() {
    if (!state_) return;
    auto& strand = *state_->core->loop_->strand;
    // On the strand the member's own destructor releases the state right away. A strand exists
    // whenever there is a state, because start obtains it before making one.
    if (!strand.running_in_this_thread()) {
        // The transfer belongs to the strand: let it go there.
        asio::post(strand, [s = std::move(state_)]() mutable { s.reset(); });
    }
}

asio::awaitable<Result<Exchange, WireFailure>> Exchange::start(std::shared_ptr<ClientCore> core,
                                                                 OutgoingRequest request,
                                                                 std::function<void()> while_waiting) {
    if (request.rejection) {
        WireFailure f{*request.rejection, true, true};
        f.error.message = without_hidden(f.error.message, request.hidden_texts);
        co_return unexpected(std::move(f));
    }
    // This fetches the strand but does not switch to it. The calling coroutine must already be
    // running there, since the lines below touch the multi handle directly.
    auto strand = core->strand_for(co_await asio::this_coro::executor);
    auto st = std::make_shared<TransferState>(core, std::move(request), strand);
    if (auto f = st->configure()) {
        f->refused = true;
        co_return unexpected(std::move(*f));
    }
    if (curl_multi_add_handle(core->loop_->multi, st->easy) != CURLM_OK) {
        auto f = st->failure(CURLE_FAILED_INIT);
        f.refused = true;
        co_return unexpected(std::move(f));
    }
    st->added = true;
    if (while_waiting) {
        // Curl asked to be called at once: it is, here, so that the request
        // goes out before the caller's work instead of after it.
        core->loop_->run_immediate();
        // Skipped when the immediate call already completed the head or ended the transfer, as
        // there is then no wait to overlap.
        if (!st->head_complete && !st->done) while_waiting();
    }
    bool ok = co_await st->wait_until([&] { return st->head_complete || st->done; });
    if (!ok) {
        co_return unexpected(WireFailure{HttpTransportError{kCancelledCode, "request cancelled"}, true, false, true});
    }
    if (!st->head_complete) {
        // Curl can report success although no final head was seen. That becomes "got nothing", so
        // the failure does not carry the code for success.
        co_return unexpected(st->failure(st->result == CURLE_OK ? CURLE_GOT_NOTHING : st->result));
    }
    co_return Exchange(std::move(st));
}

// The accessors need an exchange returned by start; one that was default-constructed or moved from
// has no state to read.
std::uint16_t Exchange::status() const { return state_->status; }
const HeaderPairs& Exchange::headers() const { return state_->headers; }
const std::string& Exchange::http_version() const { return state_->version; }

std::optional<std::uint64_t> Exchange::exact_length() const {
    const auto& st = *state_;
    const auto s = st.status;
    // These answers have no body whatever their headers say: HEAD may declare 5000 bytes and still
    // sends 0.
    if (st.request.method == "HEAD" || s == 204 || s == 304 || s < 200) return 0;
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : st.headers) {
        // With a transfer coding the end of the body is marked in the stream itself, so a declared
        // length does not count, wherever it stands among the headers.
        if (name == "transfer-encoding") return std::nullopt;
        if (name != "content-length") continue;
        // A list of equal values counts as one.
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            auto item = trim_ows(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
            // The whole item must be a number that fits: "5, 5" gives 5, while "5, 6", "5x" and an
            // overflowing value all make the length unknown.
            if (item.empty() || ec != std::errc() || p != item.data() + item.size()) return std::nullopt;
            if (length && *length != v) return std::nullopt;
            length = v;
        }
    }
    return length;
}

asio::awaitable<Result<std::optional<std::string>, WireFailure>> Exchange::next_piece() {
    // This copy keeps the state alive while the coroutine sleeps, even if the Exchange is moved or
    // dropped meanwhile.
    auto st = state_;
    bool ok = co_await st->wait_until([&] { return !st->pending.empty() || st->done; });
    if (!ok) {
        co_return unexpected(WireFailure{HttpTransportError{kCancelledCode, "request cancelled"}, false, false, true});
    }
    // Waiting bytes go out before the result is looked at, so data received ahead of an error is
    // delivered and the error follows on a later call.
    if (!st->pending.empty()) {
        std::string piece;
        piece.swap(st->pending);
        if (st->paused && !st->done) {
            // Cleared before resuming, because curl may deliver the held chunk from inside
            // curl_easy_pause and on_write may pause again. A finished transfer has left the multi
            // handle and is not resumed.
            st->paused = false;
            curl_easy_pause(st->easy, CURLPAUSE_CONT);
        }
        co_return std::optional<std::string>(std::move(piece));
    }
    if (st->result == CURLE_OK) co_return std::optional<std::string>();
    co_return unexpected(st->failure(st->result));
}

}  // namespace corvane_client::http_client::detail

namespace corvane_client::http_client {

void prepare_http_library() {
    // Clients may be created on several threads, while the global set-up must run once and be
    // complete before any of them continues.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace corvane_client::http_client
