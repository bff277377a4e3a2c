/*
 * Plays the other parties of an OAuth 2.0 flow on the loopback address: a server that issues and
 * redeems codes, a browser that follows its redirects, and plain sockets for hand-written HTTP. A
 * GET of /authorize stores a new code with the client's data and puts it in the redirect; a POST
 * to /token looks the code up, removes it and checks the request against that data. Tests set up
 * the server from their own thread while the handlers run on the server's thread, so a mutex
 * guards the shared state.
 */
#include "support/oauth2_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "common/url.hpp"
#include "data/oauth2_authorization.hpp"
#include "models/request_config.hpp"

namespace corvane_client::data::oauth2::testing {

using corvane_test::TestRequest;
using corvane_test::TestResponse;

http_client::HttpClient test_client() {
    static const auto client = *http_client::build_http_client(models::default_request_config());
    return client;
}

RawConnection::RawConnection(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    timeval tv{};
    tv.tv_sec = static_cast<long>(receive_timeout.count() / 1000);
    // Milliseconds beyond the full seconds, as microseconds: 1500 ms gives tv_sec 1 and tv_usec
    // 500000. Zero in both would switch the time-out off.
    tv.tv_usec = static_cast<long>((receive_timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        // The value -1 makes connected() false and tells the destructor that there is nothing to
        // close.
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would end the test process. One call may take only part of the bytes, so the loop
        // drops that part and goes on.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The time-out applies to each wait for data, not to the whole answer. Bytes that came before a
// time-out or an error are still returned.
std::string RawConnection::receive_all(bool* timed_out) {
    std::string out;
    char buf[4096];
    if (timed_out) *timed_out = false;
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (timed_out) *timed_out = true;
            break;
        }
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Returns once the server closes the connection or has been silent for the default 5 seconds, so a
// connection that is kept alive costs that wait.
std::string raw_exchange(std::uint16_t port, std::string_view request) {
    RawConnection c(port);
    if (!c.connected()) return "<no connection>";
    c.send(request);
    return c.receive_all();
}

// The target is sent as given, without escaping, so malformed ones reach the server unchanged.
std::string get_target(std::uint16_t port, std::string_view target) {
    return raw_exchange(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

TestResponse json_answer(unsigned status, std::string body) {
    return TestResponse::text(status, std::move(body), "application/json");
}

namespace {

std::map<std::string, std::string> pairs_of(const url::QueryPairs& pairs) {
    std::map<std::string, std::string> out;
    // The last value of a repeated name wins.
    for (const auto& [k, v] : pairs) out[k] = v;
    return out;
}

TestResponse oauth_error(std::string error, std::string description) {
    return json_answer(400, R"({"error":")" + error + R"(","error_description":")" + description + R"("})");
}

}  // namespace

// The handler runs on the server's thread and uses the members of this object. server_ is declared
// last, so it starts after they are built and stops before they are destroyed.
FakeAuthorizationServer::FakeAuthorizationServer()
    : server_([this](const TestRequest& request) { return handle(request); }) {}

std::vector<TestRequest> FakeAuthorizationServer::requests_to(std::string_view path) const {
    std::vector<TestRequest> out;
    for (auto& r : server_.requests()) {
        if (std::string_view(r.target).substr(0, r.target.find('?')) == path) out.push_back(r);
    }
    return out;
}

void FakeAuthorizationServer::require_client_secret(std::string secret) {
    std::lock_guard lock(mu_);
    client_secret_ = std::move(secret);
}

void FakeAuthorizationServer::return_state(std::optional<std::string> state) {
    std::lock_guard lock(mu_);
    // The outer optional is set from here on, even when `state` is empty: /authorize then sends no
    // state at all. As long as the outer one is unset, the state of the request is echoed.
    state_override_ = std::move(state);
}

void FakeAuthorizationServer::script_device_answers(std::deque<TestResponse> answers) {
    std::lock_guard lock(mu_);
    device_script_ = std::move(answers);
}

TestResponse FakeAuthorizationServer::handle(const TestRequest& request) {
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    if (path == "/authorize" && request.method == "GET") return authorize(request);
    if (path == "/token" && request.method == "POST") return token(request);
    if (path == "/device" && request.method == "POST") {
        return json_answer(200, R"({"device_code":")" + std::string(kDeviceCode) +
                                    R"(","user_code":"WDJB-MJHT","verification_uri":"https://example.test/device",)"
                                    R"("expires_in":900,"interval":5})");
    }
    return TestResponse::text(404, "not found");
}

TestResponse FakeAuthorizationServer::authorize(const TestRequest& request) {
    auto query = pairs_of(url::query_params_from_url("http://x" + request.target));
    if (query["response_type"] != "code") return TestResponse::text(400, "response_type must be code");
    std::lock_guard lock(mu_);
    IssuedCode issued{query["client_id"], query["redirect_uri"], std::nullopt};
    // count has to come before operator[], which would add an empty code_challenge and make a
    // plain request look like a PKCE one.
    if (query.count("code_challenge")) {
        if (query["code_challenge_method"] != "S256") return TestResponse::text(400, "only S256");
        issued.challenge = query["code_challenge"];
    }
    const std::string code = "code-" + std::to_string(next_code_++);
    codes_[code] = issued;
    std::string location = query["redirect_uri"] + "?code=" + url::percent_encode(code);
    const std::optional<std::string> state = state_override_ ? *state_override_ : std::optional(query["state"]);
    if (state) location += "&state=" + url::percent_encode(*state);
    TestResponse r;
    r.status = 302;
    r.headers.emplace_back("Location", location);
    return r;
}

TestResponse FakeAuthorizationServer::token(const TestRequest& request) {
    if (request.header("content-type") != "application/x-www-form-urlencoded")
        return oauth_error("invalid_request", "form body expected");
    auto form = pairs_of(url::form_urlencoded_parse(request.body));
    std::lock_guard lock(mu_);
    if (client_secret_ && form["client_secret"] != *client_secret_) return oauth_error("invalid_client", "bad secret");
    const std::string grant = form["grant_type"];
    if (grant == "authorization_code") {
        const auto it = codes_.find(form["code"]);
        if (it == codes_.end()) return oauth_error("invalid_grant", "unknown or used code");
        const IssuedCode issued = it->second;
        // The code is gone before the checks below run, so an attempt with a wrong redirect_uri,
        // client_id or verifier uses it up too.
        codes_.erase(it);
        if (issued.redirect_uri != form["redirect_uri"]) return oauth_error("invalid_grant", "redirect_uri differs");
        if (issued.client_id != form["client_id"]) return oauth_error("invalid_grant", "client_id differs");
        // A verifier is required when the code was issued with a challenge and refused when it was
        // not.
        if (issued.challenge) {
            if (!form.count("code_verifier") || pkce_challenge(form["code_verifier"]) != *issued.challenge)
                return oauth_error("invalid_grant", "PKCE verification failed");
        } else if (form.count("code_verifier")) {
            return oauth_error("invalid_request", "code_verifier without challenge");
        }
        return json_answer(200, R"({"access_token":")" + std::string(kAccessToken) +
                                    R"(","token_type":"Bearer","expires_in":3600,"refresh_token":")" +
                                    std::string(kRefreshToken) + R"(","id_token":"ignored"})");
    }
    if (grant == "refresh_token") {
        if (form["refresh_token"] != kRefreshToken) return oauth_error("invalid_grant", "unknown refresh token");
        return json_answer(200, R"({"access_token":")" + std::string(kRefreshedToken) +
                                    R"(","token_type":"Bearer","scope":"read"})");
    }
    if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
        if (form["device_code"] != kDeviceCode) return oauth_error("invalid_grant", "unknown device code");
        // Each poll takes one answer off the script. With two scripted answers, the third poll is
        // told authorization_pending.
        if (device_script_.empty()) return oauth_error("authorization_pending", "waiting for the user");
        TestResponse next = std::move(device_script_.front());
        device_script_.pop_front();
        return next;
    }
    return oauth_error("unsupported_grant_type", grant);
}

// The threads are joined outside the lock: a load still running needs the mutex to record its
// status, and would never finish if it were held here.
FollowingBrowser::~FollowingBrowser() {
    std::vector<std::thread> loads;
    {
        std::lock_guard lock(mu_);
        loads = std::move(loads_);
    }
    for (auto& t : loads) t.join();
}

std::function<corvane_client::AppResult<void>(const std::string&)> FollowingBrowser::launcher() {
    return [this](const std::string& url) -> corvane_client::AppResult<void> {
        std::lock_guard lock(mu_);
        opened_.push_back(url);
        cv_.notify_all();
        if (follow_) {
            // The launcher returns while the page is still loading, which leaves the caller free
            // to serve the redirect. The URL is captured by value because the caller's string may
            // be gone before the thread reads it.
            loads_.emplace_back([this, url] {
                models::HttpRequest request{models::HttpMethod(models::HttpMethod::Kind::Get), url, {}, {},
                                            models::default_request_config(), {}, {}};
                auto page = corvane_test::run_sync(http_client::send_request(request, test_client(), 1 << 20));
                std::lock_guard inner(mu_);
                // A failed load is recorded as -1, so each finished load has one status, in the
                // order of finishing and not of opening.
                statuses_.push_back(page ? page->status : -1);
                cv_.notify_all();
            });
        }
        return {};
    };
}

std::vector<std::string> FollowingBrowser::opened() const {
    std::lock_guard lock(mu_);
    return opened_;
}

std::vector<int> FollowingBrowser::statuses() const {
    std::lock_guard lock(mu_);
    return statuses_;
}

bool FollowingBrowser::wait_opened(std::size_t n) const {
    std::unique_lock lock(mu_);
    // A finished load wakes this wait as well, so the condition looks at the number of URLs again
    // each time.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return opened_.size() >= n; });
}

}  // namespace corvane_client::data::oauth2::testing
