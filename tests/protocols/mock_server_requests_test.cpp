// The pieces of a mock server's answer that need no socket: the Host check,
// the request path, the endpoint choice and the answer's headers.
#include <gtest/gtest.h>

#include "protocols/mock_server_requests.hpp"

using namespace corvane_client;
using namespace corvane_client::protocols::mock_server;

namespace {

// Sets the id, which the choice tests need to tell apart endpoints that share a method and path.
models::MockEndpoint endpoint_with_id(std::int32_t id, std::string method, std::string path, std::uint16_t status = 200) {
    models::MockEndpoint e;
    e.id = id;
    e.method = std::move(method);
    e.path = std::move(path);
    e.status = status;
    return e;
}

}  // namespace

// A browser page whose own name resolves to a loopback address still sends that name as Host, so
// the name is what tells it from a local client. On a loopback bind the host part must equal a
// loopback name or the bind host; on other binds the value is not looked at.
TEST(MockHostCheck, LoopbackBindsAcceptOnlyLoopbackHostValues) {
    struct Case {
        const char* bind_host;
        // Given separately from bind_host because a name such as myhost.test does not tell which
        // address it was bound to.
        bool bound_to_loopback;
        // No value stands for a request without a Host header, which is a different case from an
        // empty one.
        std::optional<std::string_view> host;
        bool passes;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1", true},
        {"127.0.0.1", true, "localhost:3001", true},
        {"127.0.0.1", true, "127.0.0.1:3001", true},
        {"127.0.0.1", true, "[::1]:3001", true},
        {"127.0.0.1", true, "::1", false},  // no brackets: the part before the first colon is empty
        {"127.0.0.1", true, "LOCALHOST", false},
        {"127.0.0.1", true, "evil.example", false},
        {"127.0.0.1", true, "evil.example:3001", false},
        {"127.0.0.1", true, "localhost.evil.example", false},
        {"127.0.0.1", true, "", false},
        {"127.0.0.1", true, std::nullopt, false},
        {"127.0.0.1", true, "local\xC3\xA9host", false},
        {"127.0.0.1", true, "localhost\x01", false},
        {"::1", true, "[::1]:3001", true},
        {"[::1]", true, "localhost", true},
        {"localhost", true, "127.0.0.1:80", true},
        // Not a loopback name but bound to a loopback address: its own name
        // passes, a foreign one does not.
        {"127.0.0.2", true, "127.0.0.2:3001", true},
        {"127.0.0.2", true, "evil.example", false},
        {"myhost.test", true, "myhost.test:3001", true},
        {"myhost.test", true, "rebound.example:3001", false},
        // Bound where other hosts reach it: everything passes, no Host too.
        {"0.0.0.0", false, "anything.example", true},
        {"0.0.0.0", false, std::nullopt, true},
        {"::", false, "LOCALHOST", true},
    };
    for (const auto& c : cases) {
        const auto guard = mock_host_guard(c.bind_host, c.bound_to_loopback);
        EXPECT_EQ(check_mock_host_header(guard, c.host), c.passes)
            << c.bind_host << " / " << (c.host ? std::string(*c.host) : "(no Host)");
    }
    // TAB passes the byte check; the host part is compared exactly.
    EXPECT_TRUE(check_mock_host_header(mock_host_guard("127.0.0.1", true), "127.0.0.1:30\t01"));
    // Without a colon the tab belongs to the host part, which then equals no accepted name. In the
    // line above it stands behind the colon and is cut off before the comparison.
    EXPECT_FALSE(check_mock_host_header(mock_host_guard("127.0.0.1", true), "127.0.0.1\t"));
}

TEST(MockHostCheck, HostPartAndAddressText) {
    EXPECT_EQ(host_part("127.0.0.1:3001"), "127.0.0.1");
    EXPECT_EQ(host_part("[::1]:3001"), "[::1]");
    // A bracket that is never closed leaves the text whole; cutting at the first colon would give
    // just "[".
    EXPECT_EQ(host_part("[::1"), "[::1");
    EXPECT_EQ(host_part("localhost"), "localhost");
    // An empty configured host means IPv4 loopback, which the fixture's default host and its url()
    // depend on.
    EXPECT_EQ(mock_bind_host(""), "127.0.0.1");
    EXPECT_EQ(mock_bind_host("0.0.0.0"), "0.0.0.0");
    EXPECT_EQ(mock_address_text("127.0.0.1", 3001), "127.0.0.1:3001");
    EXPECT_EQ(mock_address_text("::1", 3001), "[::1]:3001");
    // Brackets are added to a bare IPv6 address, where the port could not be told from the address
    // without them, but are not doubled when already present.
    EXPECT_EQ(mock_address_text("[::1]", 3001), "[::1]:3001");
    EXPECT_EQ(mock_address_text("localhost", 0), "localhost:0");
}

// The path is neither percent-decoded nor are its dot segments resolved, so an endpoint's path has
// to be written the way the client sends it.
TEST(MockRequestPath, TargetsGiveTheirRawPathWithoutQuery) {
    // A full URL loses its scheme and authority, and becomes "/" if nothing follows them. A bare
    // host and port, the form that CONNECT uses, has no path at all and gives an empty one, which
    // is not the same as "/".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/users", "/users"},
        {"/users?page=2", "/users"},
        {"/users/", "/users/"},
        {"/a%20b/../c", "/a%20b/../c"},
        {"/?x", "/"},
        {"http://127.0.0.1:3001/items?x=1", "/items"},
        {"http://127.0.0.1:3001", "/"},
        {"127.0.0.1:443", ""},
        {"*", "*"},
    };
    for (const auto& [target, path] : cases) EXPECT_EQ(mock_request_path(target), path) << target;
}

TEST(MockEndpointChoice, FirstMethodAndExactPathWins) {
    // Endpoints 1 and 2 differ only in the case of the method. Since that case is ignored, list
    // order decides and 2 can never be reached.
    std::vector<models::MockEndpoint> endpoints = {
        endpoint_with_id(1, "GET", "/users", 200),
        endpoint_with_id(2, "get", "/users", 201),
        endpoint_with_id(3, "POST", "/users", 202),
        endpoint_with_id(4, "PATCH", "/users/", 203),
        endpoint_with_id(5, "Purge", "/cache", 204),
    };
    struct Case {
        const char* method;
        const char* path;
        int id;  // 0: no endpoint
    };
    // Method letters match in either case, path letters do not: PURGE finds Purge, but /Users does
    // not find /users. A trailing slash makes another path, so PATCH on /users misses endpoint 4,
    // and GETX shows that a common prefix is not enough.
    const Case cases[] = {
        {"GET", "/users", 1}, {"get", "/users", 1},    {"POST", "/users", 3}, {"PATCH", "/users", 0},
        {"PATCH", "/users/", 4}, {"GET", "/Users", 0}, {"PURGE", "/cache", 5}, {"GETX", "/users", 0},
    };
    for (const auto& c : cases) {
        const auto* found = find_mock_endpoint(endpoints, c.method, c.path);
        // Null is mapped to 0, so no endpoint in the list may use 0 as its id.
        EXPECT_EQ(found ? found->id : 0, c.id) << c.method << " " << c.path;
    }
    EXPECT_EQ(find_mock_endpoint({}, "GET", "/"), nullptr);
}

TEST(MockEndpointChoice, AnswersOfMatchAndNoMatch) {
    // The answer carries the configured 42 unchanged, for the report; turning it into something
    // that can be sent is left to mock_wire_status.
    auto e = endpoint_with_id(1, "GET", "/slow", 42);
    e.headers = {{"X-A", "1"}};
    e.delay_ms = 1500;
    auto matched = mock_answer_for(&e);
    EXPECT_TRUE(matched.matched);
    EXPECT_EQ(matched.status, 42);
    EXPECT_EQ(matched.headers, e.headers);
    // An endpoint without a body answers with an empty one.
    EXPECT_EQ(matched.body, "");
    EXPECT_EQ(matched.delay, std::chrono::milliseconds(1500));

    e.delay_ms = -5;
    EXPECT_EQ(mock_answer_for(&e).delay.count(), 0);
    // This many milliseconds would overflow 64 bits if converted plainly to nanoseconds and could
    // come out negative or short. Asking only for more than a year leaves the exact upper bound
    // open.
    e.delay_ms = std::numeric_limits<std::int64_t>::max();
    EXPECT_GT(mock_answer_for(&e).delay, std::chrono::hours(24 * 365));

    auto none = mock_answer_for(nullptr);
    EXPECT_FALSE(none.matched);
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, R"({"error": "No mock endpoint configured for this route"})");
    EXPECT_EQ(none.body.size(), 55u);
    EXPECT_EQ(none.headers, (models::HeaderList{{"content-type", "application/json"}}));
    EXPECT_EQ(none.delay.count(), 0);
}

TEST(MockAnswerHeaders, InvalidPairsSkippedAndContentTypeAdded) {
    // A space in a name, an empty name, a line break or a DEL byte in a value each drop the whole
    // pair; the line break would otherwise start a header of its own. Tabs and bytes above 0x7f
    // stay. Content-Length and Transfer-Encoding go too, since a stated length of 999 would
    // contradict the body really sent.
    const models::HeaderList given = {
        {"X-Twice", "1"},   {"Bad Name", "x"},        {"X-Ctl", "a\r\nInjected: 1"}, {"X-Del", "a\x7f"},
        {"X-Twice", "2"},   {"X-Utf8", "caf\xC3\xA9"}, {"", "empty name"},           {"X-Tab", "a\tb"},
        {"Content-Length", "999"}, {"transfer-encoding", "chunked"},
    };
    EXPECT_EQ(mock_response_headers(given, "plain words"),
              (models::HeaderList{{"X-Twice", "1"},
                                  {"X-Twice", "2"},
                                  {"X-Utf8", "caf\xC3\xA9"},
                                  {"X-Tab", "a\tb"},
                                  {"content-type", "text/plain"}}));

    // The type follows from the first character that is not whitespace: "[" or "{" gives JSON. A
    // bracket further in, as in "1 [not json]", does not count.
    const std::pair<std::string_view, std::string_view> types[] = {
        {"  [1, 2]", "application/json"}, {"\n\t{\"a\":1}", "application/json"}, {"plain words", "text/plain"},
        {"", "text/plain"},               {"1 [not json]", "text/plain"},
    };
    for (const auto& [body, type] : types) {
        EXPECT_EQ(mock_response_headers({}, body), (models::HeaderList{{"content-type", std::string(type)}})) << body;
    }
    // A configured type wins over the guess from the body, though its name is written in other
    // letter case than the added one.
    EXPECT_EQ(mock_response_headers({{"Content-Type", "text/html"}}, "{\"a\":1}"),
              (models::HeaderList{{"Content-Type", "text/html"}}));
}

// A status line needs exactly three digits, so 100 and 999 are the outermost values sent as they
// are, and their neighbours 99 and 1000 already become 500.
TEST(MockAnswerHeaders, WireStatusOutsideTheThreeDigitsIs500) {
    const std::pair<std::uint16_t, unsigned> cases[] = {{0, 500}, {42, 500}, {99, 500}, {100, 100},
                                                        {200, 200}, {999, 999}, {1000, 500}, {65535, 500}};
    for (const auto& [configured, wire] : cases) EXPECT_EQ(mock_wire_status(configured), wire) << configured;
}
