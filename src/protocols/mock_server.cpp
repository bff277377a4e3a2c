/*
 * Runs a small HTTP server that answers requests from a configured endpoint list.
 * start_mock_server_task binds the socket, builds a ServerCore and spawns run_mock_server, which
 * starts the accept loop and then waits for the stop signal. Each accepted socket becomes a
 * Connection on its own strand, and serve_connection handles its requests one after another: head,
 * Host check, body, delay, answer. The caller gets a handle with the stop sender, a weak reference
 * to the core, the log receiver and the drop counter. A stop signal lets answers in progress
 * finish; cancel closes everything at once.
 */
#include "protocols/mock_server.hpp"

#include <array>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fcntl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"

namespace corvane_client::protocols::mock_server {

static constexpr std::string_view kLogTarget = "corvane_client::protocols::mock_server";

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

using LogChannel = asio::experimental::concurrent_channel<void(error_code, MockRequestLogEntry)>;
// The one-shot stop signal: one message, or the channel closed when its
// sender goes without sending.
using StopChannel = asio::experimental::concurrent_channel<void(error_code)>;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// How long a refused request's remaining bytes are read and dropped.
constexpr auto kLingerTime = std::chrono::seconds(2);

// What every request of one running server sees; never changed while the
// server runs.
struct MockRouteState {
    std::vector<models::MockEndpoint> endpoints;
    std::shared_ptr<LogChannel> log_sender;
    // Counts log entries that could not be queued; shared with the handle, which reads and resets
    // it.
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
    std::int32_t server_id = 0;
};

// One accepted connection. Touched only on its own strand (the executor of
// its stream).
struct Connection {
    // The timer takes its executor from the stream, so stream must stay declared before
    // delay_timer; members are initialised in declaration order.
    explicit Connection(tcp::socket socket) : stream(std::move(socket)), delay_timer(stream.get_executor()) {}

    beast::tcp_stream stream;
    asio::steady_timer delay_timer;
    bool busy = false;       // between a request's head and the end of its answer
    bool stopping = false;   // no further request on this connection
    bool cancelled = false;  // close now; no answer is written any more

    // Errors of the shutdown are ignored, as the peer may already be gone. Closing the stream also
    // cancels its pending reads and writes, so a coroutine waiting on one resumes with an error.
    // It may run twice, once from shut_down and again when serve_connection ends.
    void close() {
        error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream.close();
    }
    // Graceful: an idle connection closes now, a busy one after its answer.
    // Hard: everything ends now.
    void shut_down(bool hard) {
        // Set in both cases: serve_one_request reads it again after the write, so a busy
        // connection left open here closes once its answer is out.
        stopping = true;
        if (hard) {
            cancelled = true;
            delay_timer.cancel();
            close();
        } else if (!busy) {
            close();
        }
    }
};

}  // namespace

namespace detail {

// The listening socket, the shared request state and the open connections
// of one running server.
class ServerCore : public std::enable_shared_from_this<ServerCore> {
public:
    ServerCore(asio::any_io_executor runtime, tcp::acceptor acceptor, std::shared_ptr<const MockRouteState> route,
               MockHostGuard guard, MockServerLimits limits, std::shared_ptr<StopChannel> stop)
        : runtime(std::move(runtime)),
          acceptor(std::move(acceptor)),
          route(std::move(route)),
          guard(std::move(guard)),
          limits(limits),
          stop(std::move(stop)) {}

    const asio::any_io_executor runtime;
    tcp::acceptor acceptor;  // on its own strand
    const std::shared_ptr<const MockRouteState> route;
    const MockHostGuard guard;
    const MockServerLimits limits;
    const std::shared_ptr<StopChannel> stop;

    // Stops accepting; connections end after the answer they are writing.
    void begin_shutdown() {
        // Only the first caller goes on, so the stop signal and cancel may both arrive. The flag
        // is set before each_connection takes the mutex, and adopt tests it under that mutex: a
        // new connection is therefore either in the map and told to stop, or refused.
        if (shutting_down_.exchange(true)) return;
        // The acceptor is used on its own strand by the accept loop, so it is closed there too.
        // The captured shared pointer keeps the core alive until then, which requires that the
        // core is owned by a shared_ptr.
        asio::post(acceptor.get_executor(), [self = shared_from_this()] {
            error_code ec;
            self->acceptor.close(ec);
        });
        each_connection(false);
    }

    // Closes the listening socket and every connection now.
    void cancel() {
        begin_shutdown();
        stop->close();
        // Needed even if a graceful shutdown began earlier: busy connections were left open by it
        // and are cut off only by this pass.
        each_connection(true);
    }

    bool shutting_down() const { return shutting_down_; }

    // Registers a new connection; none when the server is already stopping.
    std::optional<std::uint64_t> adopt(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(mutex_);
        if (shutting_down_) return std::nullopt;
        const auto id = next_connection_++;
        connections_.emplace(id, connection);
        return id;
    }
    void forget(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        connections_.erase(id);
    }

private:
    // Connections may be touched only on their strand, so the work is posted rather than called,
    // and the posted handler owns the connection until it has run. The map holds weak pointers; a
    // connection that is already gone is skipped.
    void each_connection(bool hard) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, weak] : connections_) {
            if (auto connection = weak.lock()) {
                asio::post(connection->stream.get_executor(), [connection, hard] { connection->shut_down(hard); });
            }
        }
    }

    std::atomic<bool> shutting_down_{false};
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
    std::uint64_t next_connection_ = 0;
};

struct MockStopSlot {
    std::mutex mutex;
    std::shared_ptr<StopChannel> sender;  // present until the signal is sent
    ~MockStopSlot() {
        if (sender) sender->close();
    }
};

struct MockServerTask {
    std::weak_ptr<ServerCore> core;  // gone once the server has ended
    void cancel() const {
        if (auto c = core.lock()) c->cancel();
    }
};

// The mutex lets one drain run at a time. channel must be set before destruction, which closes it
// so that later entries fail to send and are counted as dropped.
struct MockLogReceiver {
    std::mutex mutex;
    std::shared_ptr<LogChannel> channel;
    ~MockLogReceiver() { channel->close(); }
};

}  // namespace detail

using detail::ServerCore;

struct MockHandleParts {
    static MockServerHandle make(std::shared_ptr<StopChannel> stop, std::weak_ptr<ServerCore> core,
                                 std::shared_ptr<LogChannel> log, std::shared_ptr<std::atomic<std::uint64_t>> dropped) {
        MockServerHandle h;
        h.stop_slot_ = std::make_shared<detail::MockStopSlot>();
        h.stop_slot_->sender = std::move(stop);
        h.server_task_ = std::make_shared<detail::MockServerTask>(detail::MockServerTask{std::move(core)});
        h.log_receiver_ = std::make_shared<detail::MockLogReceiver>();
        h.log_receiver_->channel = std::move(log);
        h.dropped_ = std::move(dropped);
        return h;
    }
    static detail::MockStopSlot& stop_slot(const MockServerHandle& h) { return *h.stop_slot_; }
    static const detail::MockServerTask& server_task(const MockServerHandle& h) { return *h.server_task_; }
};

// Reads and resets in one atomic step, so a drop counted meanwhile is reported by the next call
// instead of being lost. An empty handle gives 0.
std::uint64_t MockServerHandle::take_dropped() const { return dropped_ ? dropped_->exchange(0) : 0; }

// Appends the queued entries to out without waiting. False means the lock was held elsewhere and
// nothing was read; an empty handle counts as drained and gives true.
bool MockServerHandle::try_drain_log(std::vector<MockRequestLogEntry>& out) const {
    if (!log_receiver_) return true;
    std::unique_lock lock(log_receiver_->mutex, std::try_to_lock);
    if (!lock) return false;
    auto& channel = *log_receiver_->channel;
    while (channel.try_receive([&](error_code ec, MockRequestLogEntry entry) {
        if (!ec) out.push_back(std::move(entry));
    })) {
    }
    return true;
}

MockServerHandle clone_mock_server_handle(const MockServerHandle& handle) { return handle; }

// Sends the stop signal and then cancels at once, so answers in progress are cut off. This ends
// the server for the other copies of the handle too. A busy lock only skips the signal; the cancel
// still happens.
void drop_mock_server_handle(MockServerHandle handle) {
    if (!handle.valid()) return;
    auto& slot = MockHandleParts::stop_slot(handle);
    if (std::unique_lock lock(slot.mutex, std::try_to_lock); lock && slot.sender) {
        slot.sender->try_send(error_code{});
        slot.sender.reset();
    }
    MockHandleParts::server_task(handle).cancel();
}

namespace {

void log_failure(std::exception_ptr e) {
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        LOG_ERROR("[Mock] Server error: {}", x.what());
    } catch (...) {
        LOG_ERROR("[Mock] Server error: {}", "unknown failure");
    }
}

// True for any code of Beast's HTTP category, found by comparing category addresses; bad_target is
// only a sample of it. Timeouts and socket errors belong to other categories. end_of_stream and
// partial_message are in this one, hence the separate test below.
bool is_http_error(const error_code& ec) { return &ec.category() == &http::make_error_code(http::error::bad_target).category(); }

// Errors of the peer's side that end a connection without an answer.
bool is_closed_by_peer(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message;
}

struct MockReply {
    unsigned status = 200;
    models::HeaderList headers;
    std::string body;
};

// A refusal of the server itself; the connection closes after it.
asio::awaitable<void> refuse(Connection& connection, const MockServerLimits& limits, unsigned version,
                             http::status status, std::string_view body,
                             std::string_view content_type = "text/plain; charset=utf-8") {
    http::response<http::string_body> res{status, version == 10 ? 10u : 11u};
    res.set(http::field::content_type, content_type);
    res.keep_alive(false);
    res.body() = std::string(body);
    res.prepare_payload();
    connection.stream.expires_after(limits.write_timeout);
    auto [ec, written] = co_await http::async_write(connection.stream, res, use_tuple);
    if (ec) co_return;
    // The client may still be sending what was refused. Closing with unread
    // bytes would reset the connection and could destroy the answer before
    // the client reads it, so the rest is read and dropped for a moment.
    error_code sec;
    connection.stream.socket().shutdown(tcp::socket::shutdown_send, sec);
    // Set once for the whole loop, not per read, so a client that keeps sending is cut off after
    // two seconds in all.
    connection.stream.expires_after(kLingerTime);
    std::array<char, 16 * 1024> scratch;
    for (;;) {
        auto [rec, n] = co_await connection.stream.async_read_some(asio::buffer(scratch), use_tuple);
        if (rec) break;
    }
}

// The request handler: picks the endpoint, waits its delay and reports the
// request. None when the connection was cancelled during the wait.
asio::awaitable<std::optional<MockReply>> handle_mock_request(const MockRouteState& route, Connection& connection,
                                                              std::string_view method, std::string_view target,
                                                              std::size_t body_size) {
    const auto start = std::chrono::steady_clock::now();
    const auto path = mock_request_path(target);
    LOG_INFO("[Mock] {} {} (body: {} bytes)", method, path, body_size);

    const auto* endpoint = find_mock_endpoint(route.endpoints, method, path);
    if (endpoint) {
        LOG_INFO("[Mock] Matched endpoint: {} {} -> {} (delay: {}ms)", endpoint->method, endpoint->path,
                 endpoint->status, endpoint->delay_ms);
    } else {
        LOG_WARN("[Mock] No match for {} {}, returning 404", method, path);
    }
    MockAnswer answer = mock_answer_for(endpoint);

    if (answer.delay.count() > 0) {
        // A cancel that came before the timer was armed has nothing to wake, so the flag is tested
        // on both sides of the wait. The second test uses the flag and not the wait's error,
        // because the timer may have expired just before it was cancelled.
        if (connection.cancelled) co_return std::nullopt;
        connection.delay_timer.expires_after(answer.delay);
        co_await connection.delay_timer.async_wait(use_tuple);
        if (connection.cancelled) co_return std::nullopt;
    }

    MockReply reply;
    reply.headers = mock_response_headers(answer.headers, answer.body);
    reply.status = mock_wire_status(answer.status);
    reply.body = std::move(answer.body);

    // Includes the endpoint's delay but not the writing of the answer. Whole milliseconds, cut
    // off: 1.9 ms is logged as 1.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    MockRequestLogEntry entry;
    entry.timestamp = timestamp::unix_timestamp_string();
    entry.method = std::string(method);
    entry.path = path;
    entry.duration_ms = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
    entry.server_id = route.server_id;
    entry.status = answer.status;
    entry.matched = answer.matched;
    // The entry is offered before the answer is written, and without waiting: when the log is full
    // the request goes on and the loss is counted.
    if (!route.log_sender->try_send(error_code{}, std::move(entry))) route.dropped->fetch_add(1);
    co_return reply;
}

bool expects_continue(const http::request<http::string_body>& req) {
    auto it = req.find(http::field::expect);
    return it != req.end() && text::iequals_ascii(it->value(), "100-continue");
}

// Reads, answers and reports one request; false when the connection must
// close afterwards.
asio::awaitable<bool> serve_one_request(ServerCore& core, Connection& connection, beast::flat_buffer& buffer) {
    const auto& limits = core.limits;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
    parser.body_limit(boost::none);  // the declared length is checked after the Host check

    // On a kept-alive connection this also limits the idle wait for the next request. A timeout is
    // no HTTP error, so it closes without an answer.
    connection.stream.expires_after(limits.header_timeout);
    auto [ec, read] = co_await http::async_read_header(connection.stream, buffer, parser, use_tuple);
    if (ec) {
        if (ec == http::error::header_limit) {
            co_await refuse(connection, limits, 11, http::status::request_header_fields_too_large,
                            "Request header fields too large");
        } else if (is_http_error(ec) && !is_closed_by_peer(ec)) {
            co_await refuse(connection, limits, 11, http::status::bad_request, "Malformed request");
        }
        co_return false;
    }
    // From here a graceful shutdown leaves the connection open until the answer is out, refusals
    // included.
    connection.busy = true;
    auto& req = parser.get();
    const unsigned version = req.version();

    std::optional<std::string_view> host;
    if (auto it = req.find(http::field::host); it != req.end()) host = it->value();
    if (!check_mock_host_header(core.guard, host)) {
        co_await refuse(connection, limits, version, http::status::forbidden, kInvalidHostBody);
        co_return false;
    }

    const std::string too_large = "Request body larger than " + std::to_string(kRequestBodyLimit) + " bytes";
    // A declared length is refused before the body is asked for or read. A chunked body declares
    // none and is caught by the parser's limit during the read below.
    if (auto declared = parser.content_length(); declared && *declared > kRequestBodyLimit) {
        co_await refuse(connection, limits, version, http::status::payload_too_large, too_large);
        co_return false;
    }
    if (!parser.is_done()) {
        // Such a client holds its body back until it is told to go on. The interim line goes out
        // only after the Host and length checks, so a refused request is not invited to send its
        // body.
        if (expects_continue(req)) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            connection.stream.expires_after(limits.write_timeout);
            auto [wec, n] = co_await asio::async_write(connection.stream, asio::buffer(kContinue), use_tuple);
            if (wec) co_return false;
        }
        parser.body_limit(kRequestBodyLimit);
        connection.stream.expires_after(limits.body_timeout);
        auto [bec, body_read] = co_await http::async_read(connection.stream, buffer, parser, use_tuple);
        if (bec == http::error::body_limit) {
            co_await refuse(connection, limits, version, http::status::payload_too_large, too_large);
            co_return false;
        }
        if (bec) {
            if (is_http_error(bec) && !is_closed_by_peer(bec)) {
                co_await refuse(connection, limits, version, http::status::bad_request, "Malformed request");
            }
            co_return false;
        }
    }
    // The endpoint's delay may outlast the body timeout, so no deadline runs while it is waited
    // out; the write sets its own.
    connection.stream.expires_never();
    if (!text::is_valid_utf8(req.body())) {
        co_await refuse(connection, limits, version, http::status::bad_request, "Request body is not valid UTF-8");
        co_return false;
    }

    const bool head = req.method() == http::verb::head;
    auto reply = co_await handle_mock_request(*core.route, connection, req.method_string(), req.target(),
                                              req.body().size());
    if (!reply || connection.cancelled) co_return false;

    http::response<http::string_body> res;
    res.version(version == 10 ? 10 : 11);
    res.result(reply->status);
    if (http::int_to_status(reply->status) == http::status::unknown) res.reason("Unknown");
    bool sets_connection = false;
    for (const auto& [name, value] : reply->headers) {
        res.insert(name, value);
        sets_connection = sets_connection || text::iequals_ascii(name, "connection");
    }
    const bool informational = reply->status < 200;
    const bool bodyless = informational || reply->status == 204 || reply->status == 304;
    // The connection stays open only if client, status and server state all allow it. A Connection
    // header of the endpoint can close it but not force it open: with "close", res.keep_alive() is
    // false. Without such a header the server writes its own.
    bool keep_alive = req.keep_alive() && !informational && !connection.stopping;
    if (sets_connection) {
        keep_alive = keep_alive && res.keep_alive();
    } else {
        res.keep_alive(keep_alive);
    }
    if (!bodyless) {
        // A HEAD answer still announces the length of the body it leaves out: for a 12-byte body
        // it sends Content-Length 12 and no body.
        res.content_length(reply->body.size());
        if (!head) res.body() = std::move(reply->body);
    }

    connection.stream.expires_after(limits.write_timeout);
    error_code wec;
    if (head || bodyless) {
        http::response_serializer<http::string_body> serializer{res};
        std::tie(wec, std::ignore) = co_await http::async_write_header(connection.stream, serializer, use_tuple);
    } else {
        std::tie(wec, std::ignore) = co_await http::async_write(connection.stream, res, use_tuple);
    }
    // Cleared before the test below, and stopping is read again there: a graceful shutdown during
    // the write left the connection open and relies on this return to close it.
    connection.busy = false;
    co_return !wec && keep_alive && !connection.stopping;
}

asio::awaitable<void> serve_connection(std::shared_ptr<ServerCore> core, std::shared_ptr<Connection> connection) {
    const auto id = core->adopt(connection);
    if (!id) {
        connection->close();
        co_return;
    }
    // Outlives the single request, because a read may already hold bytes of the next one; dropping
    // them would lose a pipelined request.
    beast::flat_buffer buffer;
    while (!connection->stopping && co_await serve_one_request(*core, *connection, buffer)) {
    }
    connection->close();
    core->forget(*id);
}

// A socket of the server must not stay open in a program the process
// starts (a browser, a command): that program would keep the port
// listening after the server stopped.
void close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Failures that can pass by themselves, such as a client that gave up before being accepted.
// ENFILE, the system-wide descriptor limit, is named apart because no_descriptors stands for the
// limit of the process (EMFILE).
bool is_transient_accept_error(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == error_code(ENFILE, boost::system::system_category());
}

asio::awaitable<void> accept_connections(std::shared_ptr<ServerCore> core) {
    for (;;) {
        // The strand given here becomes the socket's executor, and so that of the connection, its
        // timer and its coroutine.
        auto [ec, socket] = co_await core->acceptor.async_accept(asio::make_strand(core->runtime), use_tuple);
        // Tested before the error, since closing the acceptor on shutdown makes the accept fail
        // and that must not be logged as a server error.
        if (core->shutting_down()) co_return;
        if (ec) {
            if (!is_transient_accept_error(ec)) {
                LOG_ERROR("[Mock] Server error: {}", ec.message());
                co_return;
            }
            // Out of descriptors or memory for a moment: wait instead of spinning.
            asio::steady_timer pause(core->acceptor.get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(use_tuple);
            continue;
        }
        close_on_exec(socket.native_handle());
        auto connection = std::make_shared<Connection>(std::move(socket));
        auto executor = connection->stream.get_executor();
        asio::co_spawn(executor, serve_connection(core, std::move(connection)), log_failure);
    }
}

// Completes when the stop signal is sent or its sender is gone.
asio::awaitable<void> mock_shutdown_signal(std::shared_ptr<StopChannel> stop) {
    co_await stop->async_receive(use_tuple);
}

// The server task: serves until the stop signal, then shuts down.
asio::awaitable<void> run_mock_server(std::shared_ptr<ServerCore> core) {
    // Spawned on the acceptor's strand, the one begin_shutdown posts the close to, so accepting
    // and closing do not overlap.
    asio::co_spawn(core->acceptor.get_executor(), accept_connections(core), log_failure);
    co_await mock_shutdown_signal(core->stop);
    core->begin_shutdown();
}

struct Bound {
    std::optional<tcp::acceptor> acceptor;
    std::string cause;  // when none bound
};

// Binds a listening socket on the first resolved address that takes it.
asio::awaitable<Bound> bind_listener(const asio::any_io_executor& runtime, std::string_view bind_host,
                                     std::uint16_t port) {
    std::string host(bind_host);
    // The resolver takes an IPv6 address without brackets: "[::1]" becomes "::1". The size test
    // leaves a bare "[]" as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    tcp::resolver resolver(runtime);
    auto [ec, results] =
        co_await resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service, use_tuple);
    if (ec) co_return Bound{std::nullopt, ec.message()};
    if (results.empty()) co_return Bound{std::nullopt, "could not resolve to any address"};
    std::string last_error;
    // Each address gets a fresh acceptor; a failed one is closed when it goes out of scope. After
    // a failure the remaining steps are skipped by the bec tests, and only the last address's
    // error is kept.
    for (const auto& entry : results) {
        tcp::acceptor acceptor(asio::make_strand(runtime));
        error_code bec;
        acceptor.open(entry.endpoint().protocol(), bec);
        if (!bec) close_on_exec(acceptor.native_handle());
        // Must come before bind; it lets the port be taken again while old connections of an
        // earlier server are still in TIME_WAIT.
        if (!bec) acceptor.set_option(tcp::acceptor::reuse_address(true), bec);
        if (!bec) acceptor.bind(entry.endpoint(), bec);
        if (!bec) acceptor.listen(asio::socket_base::max_listen_connections, bec);
        if (!bec) co_return Bound{std::move(acceptor), {}};
        last_error = bec.message();
    }
    co_return Bound{std::nullopt, last_error};
}

}  // namespace

asio::awaitable<MockStartResult> start_mock_server_task(asio::any_io_executor runtime, MockStartTicket ticket,
                                                        models::MockServerConfig config, MockServerLimits limits) {
    auto fail = [&](std::string text) -> MockStartResult {
        LOG_ERROR("[Mock] Failed to start server: {}", text);
        return MockServerStartFailed{ticket, std::move(text)};
    };
    auto log = std::make_shared<LogChannel>(runtime, kRequestLogCapacity);
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto route = std::make_shared<MockRouteState>(
        MockRouteState{std::move(config.endpoints), log, dropped, ticket.server_id});
    const auto host = mock_bind_host(config.host);
    const auto address = mock_address_text(host, config.port);

    auto bound = co_await bind_listener(runtime, host, config.port);
    if (!bound.acceptor) co_return fail("Failed to bind to " + address + ": " + bound.cause);
    error_code ec;
    // Asks the socket for its real address: with port 0 in the config the system picks the port,
    // and the caller learns it from here.
    const auto local = bound.acceptor->local_endpoint(ec);
    if (ec) co_return fail(ec.message());

    const bool loopback = local.address().is_loopback();
    auto stop = std::make_shared<StopChannel>(runtime, 1);
    auto core = std::make_shared<ServerCore>(runtime, std::move(*bound.acceptor), std::move(route),
                                             mock_host_guard(host, loopback), limits, stop);
    asio::co_spawn(runtime, run_mock_server(core), log_failure);

    MockServerStarted started;
    started.ticket = ticket;
    started.port = local.port();
    // core is converted to a weak pointer, so holding the handle does not keep the server alive.
    started.handle = MockHandleParts::make(std::move(stop), core, std::move(log), std::move(dropped));
    started.local_address = mock_address_text(local.address().to_string(), local.port());
    started.reachable_from_network = !loopback;
    LOG_INFO("[Mock] Server started successfully on port {}", started.port);
    co_return started;
}

}  // namespace corvane_client::protocols::mock_server
