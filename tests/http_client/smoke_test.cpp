#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

using namespace corvane_client;
using namespace corvane_client::http_client;
using corvane_test::TestResponse;

TEST(Smoke, Get) {
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        return TestResponse::text(200, "hello " + r.target);
    });
    models::HttpRequest req;
    req.url = server.url("/x?y=1");
    auto client = build_http_client(req.config);
    ASSERT_TRUE(client);
    auto res = corvane_test::run_sync(send_request(req, *client, 1 << 20));
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hello /x?y=1");
    for (auto& h : res->headers) std::cerr << h.first << ": " << h.second << "\n";
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    std::cerr << "n=" << reqs[0].headers.size() << " method=" << reqs[0].method << "\n";
    for (auto& h : reqs[0].headers) std::cerr << "> " << h.first.size() << " " << h.first << ": " << h.second << "\n";
}
