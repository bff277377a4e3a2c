// Helpers of the OAuth 2.0 tests: raw loopback HTTP exchanges, running a
// coroutine in the background, and an authorization server of our own
// (authorize, token and device endpoints) on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include "common/app_error.hpp"
#include "http_client/client.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace corvane_client::data::oauth2::testing {

// Runs the coroutine on the test executor; the future holds its result.
template <class T>
std::future<T> start_async(boost::asio::awaitable<T> aw) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(corvane_test::test_executor(), std::move(aw), [promise](std::exception_ptr e, T value) {
        if (e) {
            promise->set_exception(e);
        } else {
            promise->set_value(std::move(value));
        }
    });
    return future;
}

// One HTTP client with the default settings, shared by the tests.
http_client::HttpClient test_client();

// A plain TCP connection to 127.0.0.1 with a receive time-out.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port, std::chrono::milliseconds receive_timeout = std::chrono::seconds(5));
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return fd_ >= 0; }
    // Sends all bytes; false when the peer is gone.
    bool send(std::string_view bytes);
    // Everything until the peer closes (or the time-out); `timed_out` tells.
    std::string receive_all(bool* timed_out = nullptr);

private:
    int fd_ = -1;
};

// Sends the bytes on a new connection and returns all that came back.
std::string raw_exchange(std::uint16_t port, std::string_view request);
// "GET {target} HTTP/1.1" with a Host header, then everything that came back.
std::string get_target(std::uint16_t port, std::string_view target);

// The authorization server. Codes are handed out by /authorize (a redirect
// to the given redirect_uri with code and state) and redeemed once at
// /token, which checks redirect_uri, client_id, the client secret when one
// is configured and the PKCE S256 challenge. Device answers of /token are
// taken from a script.
class FakeAuthorizationServer {
public:
    FakeAuthorizationServer();
    std::string url(std::string_view path) const { return server_.url(path); }
    std::vector<corvane_test::TestRequest> requests() const { return server_.requests(); }
    // Requests to one path, in order.
    std::vector<corvane_test::TestRequest> requests_to(std::string_view path) const;

    // The client secret the token endpoint requires (none: not checked).
    void require_client_secret(std::string secret);
    // The state /authorize sends back instead of the one it was given.
    void return_state(std::optional<std::string> state);
    // The next answers of the device grant, in order; an empty script
    // answers "authorization_pending".
    void script_device_answers(std::deque<corvane_test::TestResponse> answers);

    static constexpr std::string_view kAccessToken = "access-token-from-code";
    static constexpr std::string_view kRefreshToken = "refresh-token-1";
    static constexpr std::string_view kRefreshedToken = "access-token-refreshed";
    static constexpr std::string_view kDeviceCode = "device-code-xyz";

private:
    corvane_test::TestResponse handle(const corvane_test::TestRequest& request);
    corvane_test::TestResponse authorize(const corvane_test::TestRequest& request);
    corvane_test::TestResponse token(const corvane_test::TestRequest& request);

    struct IssuedCode {
        std::string client_id;
        std::string redirect_uri;
        std::optional<std::string> challenge;
    };
    mutable std::mutex mu_;
    std::map<std::string, IssuedCode> codes_;
    std::optional<std::string> client_secret_;
    std::optional<std::optional<std::string>> state_override_;
    std::deque<corvane_test::TestResponse> device_script_;
    int next_code_ = 1;
    corvane_test::TestServer server_;
};

// A browser for the window's flows: each URL handed to it is recorded and,
// while `follow` is on, loaded on a thread of its own with the HTTP engine
// (following the authorization server's redirect to the listener). The
// destructor waits for the loads.
class FollowingBrowser {
public:
    explicit FollowingBrowser(bool follow = true) : follow_(follow) {}
    ~FollowingBrowser();
    FollowingBrowser(const FollowingBrowser&) = delete;
    FollowingBrowser& operator=(const FollowingBrowser&) = delete;

    // The launcher to give the window (it keeps a reference to this).
    std::function<corvane_client::AppResult<void>(const std::string&)> launcher();
    std::vector<std::string> opened() const;
    // The statuses of the final responses of the loads finished so far.
    std::vector<int> statuses() const;
    // Waits until `n` URLs were handed over (at most 10 s).
    bool wait_opened(std::size_t n) const;

private:
    bool follow_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> opened_;
    std::vector<int> statuses_;
    std::vector<std::thread> loads_;
};

// A JSON answer.
corvane_test::TestResponse json_answer(unsigned status, std::string body);

}  // namespace corvane_client::data::oauth2::testing
