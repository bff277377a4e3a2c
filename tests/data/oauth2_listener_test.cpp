/*
 * Tests the loopback listener that receives the authorization server's redirect, from reading one
 * request line up to closing the port. bind_redirect_listener yields a port, the matching redirect
 * URI and a task handle that owns the listener. wait_for_authorization_code takes over that handle
 * and ends with the first callback that carries a code, with a time-out, or with an error if the
 * listener was stopped. Most tests talk to the port over raw sockets to see the exact bytes, while
 * one uses the program's own HTTP client.
 */
#include <gtest/gtest.h>

#include <thread>

#include "data/oauth2_listener.hpp"
#include "support/oauth2_server.hpp"
#include "http_client/client.hpp"
#include "models/request_config.hpp"
#include "support/async.hpp"

namespace corvane_client::data::oauth2 {
namespace {

using namespace std::chrono_literals;
using testing::get_target;
using testing::RawConnection;
using testing::raw_exchange;
using testing::start_async;
using Kind = CallbackRequestLine::Kind;

// Covers the four ways a request line can be classed. Callback hands over a code, NoCode is the
// right path without one, NotFound is another target, and Close is a line that cannot be read as a
// request.
TEST(CallbackRequestLine, ReadsTargetsAsTheListenerServesThem) {
    struct Case {
        std::string_view line;
        Kind kind;
        std::string_view code = "";
        std::string_view state = "";
    };
    // Values are percent-decoded, but "+" stays a plus and a malformed "%zz" is left as it is. The
    // last of several codes wins. A second "?" ends the query, so "code=1?state=s" gives code "1"
    // and no state. A code that is present but empty still counts as a callback, while a missing
    // one does not.
    const Case cases[] = {
        {"GET /callback?code=abc&state=s1 HTTP/1.1\r", Kind::Callback, "abc", "s1"},
        {"GET /callback?code=a%2Fb&state=x HTTP/1.1", Kind::Callback, "a/b", "x"},
        {"GET /callback?code=a+b HTTP/1.1", Kind::Callback, "a+b"},
        {"GET /callback?code=%zz HTTP/1.1", Kind::Callback, "%zz"},
        {"GET /callback?code=%4a%4A HTTP/1.1", Kind::Callback, "JJ"},
        {"GET /callback?code=1&code=2 HTTP/1.1", Kind::Callback, "2"},
        {"GET /callback?code=1?state=s HTTP/1.1", Kind::Callback, "1", ""},
        {"GET /callback?code= HTTP/1.1", Kind::Callback, ""},
        {"GET /callback?code=x&state=%FF HTTP/1.1", Kind::Callback, "x", ""},  // not UTF-8
        {"GET /callback?code HTTP/1.1", Kind::Callback, ""},
        // runs of white space (also Unicode's) separate the words
        {"GET \xC2\xA0 /callback?code=u\tHTTP/1.1", Kind::Callback, "u"},
        {"GET /callback?Code=x HTTP/1.1", Kind::NoCode},
        {"GET /callback?state=abc HTTP/1.1", Kind::NoCode},
        {"GET /callback?error=access_denied&state=abc HTTP/1.1", Kind::NoCode},
        {"GET /callback HTTP/1.1", Kind::NoCode},
        // The path test is a prefix test; the flow's state check guards the code.
        {"GET /callbackfoo?code=x HTTP/1.1", Kind::Callback, "x"},
        {"GET /callback/x?code=y&state=z HTTP/1.1", Kind::Callback, "y", "z"},
        {"GET /callbackfoo HTTP/1.1", Kind::NoCode},
        {"GET /favicon.ico HTTP/1.1", Kind::NotFound},
        {"GET /callbac?code=x HTTP/1.1", Kind::NotFound},
        {"GET /Callback?code=x HTTP/1.1", Kind::NotFound},
        {"GET /?code=x HTTP/1.1", Kind::NotFound},
        {"GET http://127.0.0.1/callback?code=x HTTP/1.1", Kind::NotFound},
        {"GET", Kind::Close},
        {"", Kind::Close},
        {"GET /callback?code=\xFF HTTP/1.1", Kind::Close},  // the line is not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const auto got = read_callback_request_line(c.line);
        EXPECT_EQ(got.kind, c.kind);
        // The other kinds carry no callback data, so their code and state are not compared.
        if (c.kind == Kind::Callback) {
            EXPECT_EQ(got.callback.code, c.code);
            EXPECT_EQ(got.callback.state, c.state);
        }
    }
}

TEST(CallbackAnswers, SuccessPageLengthMatchesItsHeader) {
    // The length announced in the header has to equal the number of bytes in the page. A larger
    // figure would leave the browser waiting for more, and a smaller one would cut the page short.
    EXPECT_EQ(callback_success_page().size(), 716u);
    const std::string answer = callback_success_answer();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                   "Content-Length: 716\r\nConnection: close\r\n\r\n<!DOCTYPE html>\n"));
    EXPECT_TRUE(answer.ends_with("</div></body></html>"));
    EXPECT_EQ(kNotFoundAnswer.size(), 45u);
}

// Gives each test a bound listener on a port of its own. The test then decides what becomes of the
// handle in task_: wait on it, stop it or drop it.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bound = bind_redirect_listener(corvane_test::test_executor(), limits_);
        ASSERT_TRUE(bound) << bound.error().to_string();
        port_ = bound->port;
        redirect_uri_ = bound->redirect_uri;
        task_.emplace(std::move(bound->task));
    }
    // Moves the handle out of task_, so it may be called only once in a test. The wait runs in the
    // background, which leaves the test free to act as the browser.
    std::future<AppResult<AuthorizationCallback>> wait(std::uint64_t secs) {
        return start_async(wait_for_authorization_code(std::move(*task_), secs));
    }
    ListenerLimits limits_;
    std::uint16_t port_ = 0;
    std::string redirect_uri_;
    // Optional because the handle exists only after SetUp has bound the port, and because
    // resetting it lets a test destroy the handle early.
    std::optional<RedirectListenerTask> task_;
};

TEST_F(ListenerTest, ServesTheCallbackAfterOtherRequestsAndThenCloses) {
    EXPECT_EQ(redirect_uri_, "http://127.0.0.1:" + std::to_string(port_) + "/callback");
    auto result = wait(30);
    // A browser asks for its icon first; another path gets 404 as well.
    EXPECT_EQ(get_target(port_, "/favicon.ico"), kNotFoundAnswer);
    EXPECT_EQ(get_target(port_, "/callbac?code=x&state=s"), kNotFoundAnswer);
    // Answered with nothing, and the listener goes on.
    EXPECT_EQ(get_target(port_, "/callback?error=access_denied&state=abc"), "");
    // The first line is not valid UTF-8, so the connection is closed without an answer, and the
    // wait goes on.
    EXPECT_EQ(raw_exchange(port_, "\xFF\xFE garbage\r\n\r\n"), "");

    EXPECT_EQ(get_target(port_, "/callback?code=the%2Fcode&state=st4te"), callback_success_answer());
    auto got = result.get();
    ASSERT_TRUE(got) << got.error().to_string();
    // The code arrives decoded: "the%2Fcode" in the request is "the/code" in the result.
    EXPECT_EQ(*got, (AuthorizationCallback{"the/code", "st4te"}));

    // One callback only: the port is closed afterwards.
    std::this_thread::sleep_for(50ms);
    RawConnection late(port_);
    EXPECT_FALSE(late.connected());
}

TEST_F(ListenerTest, RealHttpClientGetsThePage) {
    auto result = wait(30);
    models::HttpRequest request{models::HttpMethod(models::HttpMethod::Kind::Get),
                                redirect_uri_ + "?code=c0de&state=abc", {}, {}, models::default_request_config(), {}, {}};
    auto response = corvane_test::run_sync(http_client::send_request(request, testing::test_client(), 1 << 20));
    ASSERT_TRUE(response) << response.error().to_string();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, callback_success_page());
    auto got = result.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, "c0de");
}

TEST_F(ListenerTest, LongRequestLineIsReadWholeAndAnOversizeOneRefused) {
    auto result = wait(30);
    // The 19 characters in front push the request past the limit, and no line feed ever comes. The
    // listener has to give up at the limit and answer 431, yet still serve the next connection.
    const std::string huge = "GET /callback?code=" + std::string(kCallbackRequestLimit, 'a');
    const std::string answer = raw_exchange(port_, huge);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 ")) << answer.substr(0, 80);
    // A request line far past 8 KiB whose code comes at its end is read whole
    // up to its line feed.
    const std::string state(20000, 's');
    // The code stands behind 20000 characters of state, so a reader that stopped at its first
    // buffer would find no code.
    const std::string line = "GET /callback?state=" + state + "&code=ok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(raw_exchange(port_, line), callback_success_answer());
    auto got = result.get();
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, (AuthorizationCallback{"ok", state}));
}

TEST_F(ListenerTest, IdleConnectionDoesNotHoldUpTheCallback) {
    auto result = wait(30);
    // Browsers open connections they send nothing on.
    RawConnection idle(port_, 3s);
    ASSERT_TRUE(idle.connected());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(get_target(port_, "/callback?code=fast"), callback_success_answer());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(result.get());
    // The idle one is closed with the listener.
    bool timed_out = true;
    // The flag starts as true, so it must be cleared by receive_all: the read has to end because
    // the listener closed the connection, not because the client's 3 seconds ran out.
    EXPECT_EQ(idle.receive_all(&timed_out), "");
    EXPECT_FALSE(timed_out);
}

TEST_F(ListenerTest, CallbackWithoutCodeEndsInTheTimeOut) {
    auto result = wait(1);
    // A callback without a code does not finish the wait. The listener carries on, and the 1
    // second limit ends it.
    EXPECT_EQ(get_target(port_, "/callback?state=abc"), "");
    auto got = result.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "OAuth2 error: Authorization timed out after 1 seconds");
    // Giving up closes the port.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(RawConnection(port_).connected());
}

TEST_F(ListenerTest, StoppedListenerEndsTheWaitWithoutCode) {
    // Stopping comes before the wait, which then ends with its own error and not with the time-out
    // message, although 30 seconds were allowed.
    task_->stop();
    auto got = wait(30).get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "OAuth2 error: No authorization code received");
    EXPECT_FALSE(RawConnection(port_).connected());
}

TEST_F(ListenerTest, DroppedHandleClosesThePort) {
    // No wait was ever started, so destroying the handle alone has to close the port. An abandoned
    // flow therefore leaves no listener behind.
    task_.reset();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(RawConnection(port_).connected());
}

TEST(Listener, TwoFlowsHaveTwoListeners) {
    auto a = bind_redirect_listener(corvane_test::test_executor());
    auto b = bind_redirect_listener(corvane_test::test_executor());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->port, b->port);
    auto wait_a = start_async(wait_for_authorization_code(std::move(a->task), 30));
    auto wait_b = start_async(wait_for_authorization_code(std::move(b->task), 30));
    // The second listener is served first, so neither depends on the other being finished, and
    // each wait receives the code sent to its own port.
    EXPECT_EQ(get_target(b->port, "/callback?code=for-b&state=2"), callback_success_answer());
    EXPECT_EQ(get_target(a->port, "/callback?code=for-a&state=1"), callback_success_answer());
    EXPECT_EQ(wait_a.get()->code, "for-a");
    EXPECT_EQ(wait_b.get()->code, "for-b");
}

TEST(Listener, SlowConnectionIsClosedAfterItsTimeOut) {
    // The first limit is the time a connection may take, shortened here to 200 ms so that the test
    // does not have to wait long.
    auto bound = bind_redirect_listener(corvane_test::test_executor(), ListenerLimits{200ms, 16});
    ASSERT_TRUE(bound);
    auto result = start_async(wait_for_authorization_code(std::move(bound->task), 30));
    RawConnection slow(bound->port, 3s);
    // The line has no line feed, so the request never becomes complete and the code "late" is not
    // accepted.
    slow.send("GET /callback?code=late");
    bool timed_out = true;
    EXPECT_EQ(slow.receive_all(&timed_out), "");
    EXPECT_FALSE(timed_out) << "the listener should have closed the connection";
    // Closing the slow connection ends only that connection. The listener still takes the next
    // callback and reports its code.
    EXPECT_EQ(get_target(bound->port, "/callback?code=next"), callback_success_answer());
    EXPECT_EQ(result.get()->code, "next");
}

}  // namespace
}  // namespace corvane_client::data::oauth2
