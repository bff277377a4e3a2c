// The loopback redirect listener of the authorization code flow: a one-shot
// HTTP listener on 127.0.0.1 at a port the system chooses, which answers the
// browser's redirect and hands back the code and state it carried.
//
// The listener accepts connections until one asks for a target that starts
// with the redirect path and carries a "code" parameter; that one gets the
// completion page and the listener closes. Other requests are answered 404
// (another path) or closed unanswered (a callback without a code, a request
// line that is not UTF-8 or not a request) while it goes on waiting; the
// flow's state check decides whether a code is taken. Connections are
// served side by side, so a browser's idle preconnection cannot hold up the
// callback; each must deliver its request line within a few seconds and
// within 64 KiB (a longer one is answered 431), and at most 16 are open at
// once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"

namespace corvane_client::data::oauth2 {

// The path of the redirect URI.
inline constexpr std::string_view kRedirectPath = "/callback";
// The longest request line that is read, far above any real redirect (whose
// query can outgrow 8 KiB); a line without its line feed within this many
// bytes is answered 431.
inline constexpr std::size_t kCallbackRequestLimit = 64 * 1024;
// How long the flows wait for the browser's redirect.
inline constexpr std::uint64_t kAuthorizationTimeoutSecs = 120;

// What the redirect carried.
struct AuthorizationCallback {
    std::string code;
    std::string state;
    bool operator==(const AuthorizationCallback&) const = default;
};

// How the listener treats one request line.
struct CallbackRequestLine {
    enum class Kind {
        Close,     // not a request: closed without an answer
        NotFound,  // another path: 404
        NoCode,    // the redirect path without "code": closed without an answer
        Callback,  // the redirect with its code
    };
    Kind kind = Kind::Close;
    AuthorizationCallback callback;  // Callback only
};

// Reads a request line (its bytes without the line end): split at Unicode
// white space, the second word is the target. A target that does not start
// with the redirect path is NotFound (a prefix test: "/callbackfoo?code=x"
// is served like "/callback?code=x"). The query runs from the
// first "?" to a second "?" or the end; it is split at "&" and each pair at
// its first "="; names are taken literally, values percent-decoded (a "%"
// without two hexadecimal digits and "+" stay as they are; a value that does
// not decode to UTF-8 becomes empty); a later pair replaces an earlier one
// of the same name. "code" must be present (it may be empty); a missing
// "state" is empty.
CallbackRequestLine read_callback_request_line(std::string_view line);

// The completion page the browser is shown, and the whole answer around it.
std::string_view callback_success_page();
std::string callback_success_answer();
// "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
inline constexpr std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// Tunables of a listener; the defaults are what the flows use.
struct ListenerLimits {
    // How long a connection may take to send its request line.
    std::chrono::milliseconds request_timeout{10'000};
    // Connections served at once; more are closed at once.
    std::size_t max_connections = 16;
};

// The handle of a running listener. Dropping it (or `stop`) closes the
// listening socket and every open connection; a flow that is cancelled or
// gives up leaves no port open.
class RedirectListenerTask {
public:
    struct State;
    explicit RedirectListenerTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    RedirectListenerTask(RedirectListenerTask&&) noexcept = default;
    RedirectListenerTask& operator=(RedirectListenerTask&& other) noexcept;
    RedirectListenerTask(const RedirectListenerTask&) = delete;
    RedirectListenerTask& operator=(const RedirectListenerTask&) = delete;
    ~RedirectListenerTask();

    // Closes the listener; a wait then ends without a code. Never fails.
    void stop();
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

struct RedirectListener {
    // "http://127.0.0.1:{port}/callback"
    std::string redirect_uri;
    std::uint16_t port = 0;
    RedirectListenerTask task;
};

// Binds 127.0.0.1:0 and starts serving on the executor. Fails with an OAuth
// 2.0 error "Failed to bind local server: {}" or "Failed to get local server
// address: {}".
AppResult<RedirectListener> bind_redirect_listener(const boost::asio::any_io_executor& executor,
                                                   ListenerLimits limits = {});

// Waits for the callback at most `timeout_secs` seconds, then closes the
// listener. OAuth 2.0 errors: "Authorization timed out after {} seconds",
// "Local server error: {}" (the listener failed), "No authorization code
// received" (it stopped without one). The code may be empty.
boost::asio::awaitable<AppResult<AuthorizationCallback>> wait_for_authorization_code(RedirectListenerTask task,
                                                                                     std::uint64_t timeout_secs);

}  // namespace corvane_client::data::oauth2
