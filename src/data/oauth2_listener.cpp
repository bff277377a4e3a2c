/*
 * Serves one browser redirect on a loopback socket and hands its code and state to a waiting
 * coroutine. bind_redirect_listener opens the socket and spawns an accept loop, which starts a
 * coroutine per connection; those coroutines classify the request line, answer it and end the
 * listener through finish. They share a reference-counted State and run on its strand, which
 * stands in for a lock. The result reaches wait_for_authorization_code through a one-slot channel,
 * where the deadline competes with it. The redirect may arrive before the wait begins, because the
 * slot holds it.
 */
#include "data/oauth2_listener.hpp"

#include <algorithm>
#include <array>
#include <list>
#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::data::oauth2 {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::data::oauth2";

constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n"
    "<html><head><title>Corvane - Authorization Complete</title>\n"
    "<style>\n"
    "  body { font-family: -apple-system, sans-serif; display: flex; justify-content: center;\n"
    "         align-items: center; height: 100vh; margin: 0; background: #1a1a2e; color: #e0e0e0; }\n"
    "  .card { background: #16213e; padding: 3rem; border-radius: 12px; text-align: center;\n"
    "          box-shadow: 0 8px 32px rgba(0,0,0,0.3); }\n"
    "  h1 { color: #7c3aed; margin-bottom: 0.5rem; }\n"
    "  p { color: #a0a0a0; }\n"
    "  .check { font-size: 4rem; margin-bottom: 1rem; }\n"
    "</style></head>\n"
    "<body><div class=\"card\">\n"
    "  <div class=\"check\">&#10003;</div>\n"
    "  <h1>Authorization Complete</h1>\n"
    "  <p>You can close this tab and return to Corvane.</p>\n"
    "</div></body></html>";

constexpr std::string_view kTooLongAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The longest wait a timer is asked for (a steady clock holds ~292 years).
constexpr std::uint64_t kLongestWaitSecs = 10ull * 365 * 24 * 3600;

// Empty pieces are kept as entries: "a=1&&b" yields "a" with "1", "" with "" and "b" with "". The
// transparent comparator lets callers look up a literal without building a string.
std::map<std::string, std::string, std::less<>> query_pairs(std::string_view query) {
    std::map<std::string, std::string, std::less<>> out;
    if (query.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const auto amp = query.find('&', start);
        const auto pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        const auto eq = pair.find('=');
        // Without "=", `eq` is npos and substr takes the whole pair as the name.
        std::string name(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : url::percent_decode(pair.substr(eq + 1));
        // Percent-decoding can produce bytes that are not UTF-8 even though the raw line was
        // checked. Names are not decoded, so the caller's check of the line covers them.
        if (!text::is_valid_utf8(value)) value.clear();
        out.insert_or_assign(std::move(name), std::move(value));
        if (amp == std::string_view::npos) break;
        // After a trailing "&", `start` equals the query's size, which substr still accepts; the
        // last round then adds an empty name and ends.
        start = amp + 1;
    }
    return out;
}

}  // namespace

CallbackRequestLine read_callback_request_line(std::string_view line) {
    CallbackRequestLine out;
    // The early returns here leave `kind` at its default, Close, so the connection gets no answer.
    if (!text::is_valid_utf8(line)) return out;
    const auto words = text::split_white_space(line);
    if (words.size() < 2) return out;
    const std::string_view target = words[1];
    if (!target.starts_with(kRedirectPath)) {
        out.kind = CallbackRequestLine::Kind::NotFound;
        return out;
    }
    std::string_view query;
    if (const auto q = target.find('?'); q != std::string_view::npos) {
        query = target.substr(q + 1);
        // Cuts at the second "?": "/callback?code=a?x=1" leaves "code=a". With no second "?", find
        // gives npos and the query stays whole.
        query = query.substr(0, query.find('?'));
    }
    auto pairs = query_pairs(query);
    const auto code = pairs.find("code");
    if (code == pairs.end()) {
        out.kind = CallbackRequestLine::Kind::NoCode;
        return out;
    }
    out.kind = CallbackRequestLine::Kind::Callback;
    out.callback.code = code->second;
    if (const auto state = pairs.find("state"); state != pairs.end()) out.callback.state = state->second;
    return out;
}

std::string_view callback_success_page() { return kSuccessPage; }

std::string callback_success_answer() {
    // The length is taken from the page itself, in bytes, so editing the page keeps the header
    // right.
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        kSuccessPage.size(), kSuccessPage);
}

// ---- the running listener --------------------------------------------------------

namespace {

// With all three fields at their defaults, the listener stopped without a code;
// wait_for_authorization_code tells the cases apart by testing the fields in turn.
struct Outcome {
    std::optional<AuthorizationCallback> callback;
    std::optional<std::string> failure;  // the listener failed
    bool timed_out = false;              // the wait's deadline came first
};

using OutcomeChannel = asio::experimental::concurrent_channel<void(error_code, Outcome)>;
using Socket = std::shared_ptr<tcp::socket>;

}  // namespace

struct RedirectListenerTask::State {
    // The acceptor is built from the strand, so `strand` must stay declared before it. The
    // channel's capacity of 1 lets an outcome be stored while nobody is receiving yet.
    State(const asio::any_io_executor& executor, ListenerLimits l)
        : strand(asio::make_strand(executor)), acceptor(strand), limits(l), outcome(executor, 1) {}

    asio::strand<asio::any_io_executor> strand;
    tcp::acceptor acceptor;
    ListenerLimits limits;
    // Everything below is touched on the strand only (the channel is safe
    // from any thread).
    std::list<Socket> connections;
    // Set once by finish and never reset; it makes later calls of finish do nothing.
    bool finished = false;
    OutcomeChannel outcome;
};

namespace {

using State = RedirectListenerTask::State;

// Closing also aborts the socket's pending reads and writes, which is how the deadline and finish
// wake a suspended connection. The error overload keeps a repeated close from throwing.
void close_socket(tcp::socket& s) {
    error_code ignored;
    s.close(ignored);
}

// Ends the listener once: the listening socket and every connection but
// `keep` are closed and the outcome is offered to the wait. On the strand.
void finish(const std::shared_ptr<State>& st, Outcome outcome, const Socket& keep = nullptr) {
    // finish is reached several times in a normal run: after a callback it closes the acceptor,
    // the accept loop then ends and calls it again with an empty outcome, which must not replace
    // the code.
    if (st->finished) return;
    st->finished = true;
    error_code ignored;
    st->acceptor.close(ignored);
    // The sockets are closed but not removed here; each serve_connection takes its own entry out
    // when it resumes, so the list does not change during this loop.
    for (auto& c : st->connections) {
        if (c != keep) close_socket(*c);
    }
    // try_send does not wait. If the deadline has already filled the slot, this outcome is
    // dropped.
    st->outcome.try_send(error_code{}, std::move(outcome));
}

// `answer` is a view that the write reads across a suspension, so the caller must keep its text
// alive until this coroutine is done. A failed write is ignored, since the browser may have gone.
asio::awaitable<void> write_answer(tcp::socket& s, std::string_view answer) {
    auto [ec, n] = co_await asio::async_write(s, asio::buffer(answer.data(), answer.size()),
                                              asio::as_tuple(asio::use_awaitable));
    (void)ec;
    (void)n;
    error_code ignored;
    // Closes the sending side alone: the browser sees the end of the answer while drain can still
    // read.
    s.shutdown(tcp::socket::shutdown_send, ignored);
}

// After an answer: reads what the browser still sends (its headers) until
// it closes, for a bounded time and amount, so that closing does not reset
// the connection before the answer has arrived.
asio::awaitable<void> drain(tcp::socket& s, std::size_t budget) {
    std::array<char, 2048> chunk{};
    // The time bound comes from the deadline in serve_connection, which closes the socket and so
    // makes the pending read fail.
    while (budget > 0) {
        auto [ec, n] = co_await s.async_read_some(asio::buffer(chunk.data(), std::min(chunk.size(), budget)),
                                                  asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        budget -= std::min(budget, n);
    }
}

// The request line of a connection (without its line feed), or none when
// the connection ended, timed out or sent too much without one (then it was
// answered 431). Returns the bytes read so far through `read`.
asio::awaitable<std::optional<std::string>> read_request_line(tcp::socket& s, std::size_t limit, std::size_t& read) {
    std::string buffer;
    std::array<char, 2048> chunk{};
    for (;;) {
        // Never zero, because the loop returns once the limit is reached; a read into an empty
        // buffer would make no progress. With 65,000 bytes held, 536 remain.
        const std::size_t room = limit - buffer.size();
        auto [ec, n] = co_await s.async_read_some(asio::buffer(chunk.data(), std::min(chunk.size(), room)),
                                                  asio::as_tuple(asio::use_awaitable));
        buffer.append(chunk.data(), n);
        // Counted before the buffer is cut at the line feed, so header bytes that came in the same
        // read are included.
        read = buffer.size();
        if (const auto lf = buffer.find('\n'); lf != std::string::npos) {
            // A carriage return before the line feed stays in the line; the white-space split in
            // read_callback_request_line discards it.
            buffer.resize(lf);
            co_return buffer;
        }
        // A peer that ends its sending side after an unterminated line still gets that line
        // evaluated.
        if (ec == asio::error::eof && !buffer.empty()) co_return buffer;
        if (ec) co_return std::nullopt;
        if (buffer.size() >= limit) {
            co_await write_answer(s, kTooLongAnswer);
            co_return std::nullopt;
        }
    }
}

asio::awaitable<void> serve_connection(std::shared_ptr<State> st, Socket socket) {
    // A connection that does not send its request line in time is closed.
    asio::steady_timer deadline(st->strand);
    // One deadline covers reading, answering and draining. It is not renewed by incoming bytes, so
    // a slow sender cannot extend it.
    deadline.expires_after(st->limits.request_timeout);
    // The handler holds its own reference to the socket, as it may run after the coroutine has
    // ended. A cancelled timer reports an error and closes nothing.
    deadline.async_wait([socket](const error_code& ec) {
        if (!ec) close_socket(*socket);
    });
    std::size_t read = 0;
    const auto line = co_await read_request_line(*socket, kCallbackRequestLimit, read);
    const auto request = line ? read_callback_request_line(*line) : CallbackRequestLine{};
    switch (request.kind) {
        case CallbackRequestLine::Kind::Close:
        case CallbackRequestLine::Kind::NoCode: break;
        case CallbackRequestLine::Kind::NotFound:
            co_await write_answer(*socket, kNotFoundAnswer);
            // Line and drain share one budget: after 1,500 bytes read, 64,036 may still be
            // drained. The min keeps the unsigned subtraction from wrapping.
            co_await drain(*socket, kCallbackRequestLimit - std::min(read, kCallbackRequestLimit));
            break;
        case CallbackRequestLine::Kind::Callback:
            // A callback that comes after the listener ended gets no completion page.
            if (st->finished) break;
            {
                const std::string answer = callback_success_answer();
                co_await write_answer(*socket, answer);
            }
            // Passing `socket` as `keep` spares this connection, so it can drain while the wait
            // already takes the code.
            finish(st, Outcome{request.callback, std::nullopt, false}, socket);
            co_await drain(*socket, kCallbackRequestLimit - std::min(read, kCallbackRequestLimit));
            break;
    }
    deadline.cancel();
    close_socket(*socket);
    // Frees the place that counts towards max_connections.
    st->connections.remove(socket);
}

asio::awaitable<void> accept_connections(std::shared_ptr<State> st) {
    for (;;) {
        auto [ec, accepted] = co_await st->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        // finish closes the acceptor, which completes the pending accept with an error; the flag
        // catches a connection accepted just before that.
        if (ec || st->finished) break;
        // With the default of 16 open, a seventeenth connection is accepted and closed at once
        // instead of being left in the system's queue.
        if (st->connections.size() >= st->limits.max_connections) {
            close_socket(accepted);
            continue;
        }
        auto socket = std::make_shared<tcp::socket>(std::move(accepted));
        // Listed before its coroutine starts, so that finish can close it and the count above
        // includes it.
        st->connections.push_back(socket);
        asio::co_spawn(st->strand, serve_connection(st, socket), asio::detached);
    }
    // Does nothing after an earlier finish. If the loop ended by itself, this wakes the wait,
    // which reports that no code was received.
    finish(st, Outcome{});
}

}  // namespace

// The old listener must be stopped explicitly: its coroutines hold their own references to State,
// so replacing the pointer alone would leave the port open.
RedirectListenerTask& RedirectListenerTask::operator=(RedirectListenerTask&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

RedirectListenerTask::~RedirectListenerTask() { stop(); }

void RedirectListenerTask::stop() {
    // A moved-from handle has no state, so its destructor ends here.
    if (!state_) return;
    // Posted because the caller may be on another thread while State belongs to the strand. The
    // sockets therefore close some time after stop returns, and the captured pointer keeps State
    // alive until then.
    asio::post(state_->strand, [st = state_] { finish(st, Outcome{}); });
}

AppResult<RedirectListener> bind_redirect_listener(const asio::any_io_executor& executor, ListenerLimits limits) {
    auto st = std::make_shared<State>(executor, limits);
    error_code ec;
    // Port 0 asks the system for a free port; local_endpoint below tells which one it chose.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    st->acceptor.open(loopback.protocol(), ec);
    // Each step runs only if the one before succeeded, so `ec` keeps the first error.
    if (!ec) st->acceptor.bind(loopback, ec);
    if (!ec) st->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return err(AppError::oauth2(fmt::format("Failed to bind local server: {}", ec.message())));
    const auto local = st->acceptor.local_endpoint(ec);
    if (ec) return err(AppError::oauth2(fmt::format("Failed to get local server address: {}", ec.message())));

    // Spawned last: until here no coroutine uses the acceptor, so it can be set up outside the
    // strand. The completion handler turns an exception from the accept loop into a failure
    // outcome, so the wait ends with its text instead of running to the deadline.
    asio::co_spawn(st->strand, accept_connections(st), [st](std::exception_ptr e) {
        if (!e) return;
        std::string what = "the listener stopped unexpectedly";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = ex.what();
        } catch (...) {
        }
        LOG_ERROR("The redirect listener failed: {}", what);
        finish(st, Outcome{std::nullopt, what, false});
    });
    RedirectListener out{fmt::format("http://127.0.0.1:{}{}", local.port(), kRedirectPath), local.port(),
                         RedirectListenerTask(st)};
    return out;
}

asio::awaitable<AppResult<AuthorizationCallback>> wait_for_authorization_code(RedirectListenerTask task,
                                                                              std::uint64_t timeout_secs) {
    // `task` is owned by this coroutine's frame, so destroying the frame, as on cancellation, also
    // stops the listener.
    const auto st = task.state();
    if (!st) co_return err(AppError::oauth2("Local server error: no listener"));
    asio::steady_timer deadline(co_await asio::this_coro::executor);
    // The cap keeps the deadline from overflowing the clock: the largest 64-bit value becomes
    // 315,360,000 seconds. The timeout message still names the value requested.
    deadline.expires_after(std::chrono::seconds(std::min(timeout_secs, kLongestWaitSecs)));
    // This handler runs on the waiter's executor, not on the strand, so it uses the channel and
    // leaves the rest of State alone.
    deadline.async_wait([st](const error_code& ec) {
        if (!ec) st->outcome.try_send(error_code{}, Outcome{std::nullopt, std::nullopt, true});
    });
    auto [ec, outcome] = co_await st->outcome.async_receive(asio::as_tuple(asio::use_awaitable));
    deadline.cancel();
    // After a timeout this is what closes the listener; after a callback finish has already run
    // and the call changes nothing.
    task.stop();
    if (ec) co_return err(AppError::oauth2(fmt::format("Local server error: {}", ec.message())));
    if (outcome.timed_out)
        co_return err(AppError::oauth2(fmt::format("Authorization timed out after {} seconds", timeout_secs)));
    if (outcome.failure) co_return err(AppError::oauth2(fmt::format("Local server error: {}", *outcome.failure)));
    if (!outcome.callback) co_return err(AppError::oauth2("No authorization code received"));
    co_return std::move(*outcome.callback);
}

}  // namespace corvane_client::data::oauth2
