#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "helpers.hpp"
#include "http_client/engine.hpp"

using namespace http_test;
using namespace corvane_client::http_client;

namespace {

std::string md5(std::string_view s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
    return to_hex_lower(std::string_view(reinterpret_cast<char*>(md), len));
}

// A server that checks Digest answers (MD5, qop auth) for alice/secret.
// Nonces are handed out from `nonces`; a valid answer with any nonce but the
// last one gets a stale 401 with the next.
struct DigestServer {
    std::vector<std::string> nonces;
    std::size_t current = 0;
    TestServer server;

    explicit DigestServer(std::vector<std::string> n)
        : nonces(std::move(n)), server([this](const TestRequest& r) { return handle(r); }) {}

    TestResponse challenge(bool stale) {
        TestResponse t = TestResponse::text(401, "denied");
        std::string v = "Digest realm=\"test@corvane\", qop=\"auth,auth-int\", nonce=\"" + nonces[current] +
                        "\", opaque=\"op\"";
        if (stale) v += ", stale=true";
        t.with_header("WWW-Authenticate", v);
        return t;
    }

    TestResponse handle(const TestRequest& r) {
        auto auth = r.header("Authorization");
        if (!auth || !auth->starts_with("Digest ")) return challenge(false);
        auto p = parse_digest_challenge(*auth);
        std::string ha1 = md5("alice:test@corvane:secret");
        std::string ha2 = md5(r.method + ":" + r.target);
        std::string expect = md5(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
        if (p["response"] != expect || p["uri"] != r.target || p["opaque"] != "op" || p["qop"] != "auth") {
            return TestResponse::text(403, "bad answer");
        }
        if (p["nonce"] != nonces.back()) {
            ++current;
            return challenge(true);
        }
        return TestResponse::text(200, "welcome " + p["nc"]);
    }
};

models::HttpRequest digest_request(const std::string& url, std::string pass = "secret") {
    auto req = make_request(Kind::Get, url);
    req.auth = models::Auth(models::Auth::Digest{"alice", std::move(pass)});
    return req;
}

}  // namespace

TEST(Digest, AnsweredInOneExtraRequest) {
    DigestServer ds({"n1"});
    auto req = digest_request(ds.server.url("/secret/page?x=1"));
    req.headers = {{"authorization", "Bearer replaced"}};
    auto res = send(req);
    ASSERT_TRUE(res) << res.error().to_string();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "welcome 00000001");
    auto reqs = ds.server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header_count("Authorization"), 1u);
    auto cnonce = parse_digest_challenge(*reqs[1].header("Authorization"))["cnonce"];
    EXPECT_EQ(cnonce.size(), 32u);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Digest, StaleNonceGetsExactlyOneRenewedAnswer) {
    DigestServer once({"n1", "n2"});
    auto res = send(digest_request(once.server.url("/p")));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "welcome 00000002");
    auto reqs = once.server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(parse_digest_challenge(*reqs[2].header("Authorization"))["nonce"], "n2");

    // Stale again after the renewed answer: that 401 is the result.
    DigestServer twice({"n1", "n2", "n3"});
    res = send(digest_request(twice.server.url("/p")));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(twice.server.request_count(), 3u);
}

TEST(Digest, NotAnsweredWhenItMustNotBe) {
    // A wrong password is answered once, then the 403 stands.
    DigestServer ds({"n1"});
    auto wrong = send(digest_request(ds.server.url("/"), "nope"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);

    TestServer lower([](const TestRequest&) {
        return TestResponse::text(401, "").with_header("WWW-Authenticate", "digest realm=\"r\", nonce=\"n\"");
    });
    auto res = send(digest_request(lower.url("/")));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(lower.request_count(), 1u);

    // Basic credentials do not answer a Digest challenge.
    DigestServer basic({"n1"});
    auto req = make_request(Kind::Get, basic.server.url("/"));
    req.auth = models::Auth(models::Auth::Basic{"alice", "secret"});
    res = send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(basic.server.request_count(), 1u);

    // After a redirect to another origin the challenge is not answered.
    DigestServer far({"n1"});
    std::string far_url = far.server.url("/");
    TestServer home([&](const TestRequest&) { return redirect(302, far_url); });
    res = send(digest_request(home.url("/")));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(far.server.request_count(), 1u);
}

TEST(Digest, AuthorizationValues) {
    auto req = digest_request("http://h/dir/file?a=b#frag");
    auto c = parse_digest_challenge(R"(Digest realm="r\"q", nonce="abc", qop="auth-int, auth", algorithm=sha-256)");
    auto v = digest_authorization(c, req, req.url, 1, "cn");
    ASSERT_TRUE(v);
    auto p = parse_digest_challenge(*v);
    EXPECT_EQ(p["realm"], "r\"q");
    EXPECT_NE(v->find(R"(realm="r\"q")"), std::string::npos);
    EXPECT_EQ(p["uri"], "/dir/file?a=b");
    EXPECT_EQ(p["qop"], "auth");
    EXPECT_EQ(p["nc"], "00000001");
    EXPECT_EQ(p["response"].size(), 64u);
    EXPECT_TRUE(v->ends_with(", algorithm=sha-256"));
    EXPECT_EQ(v->find("opaque"), std::string::npos);

    // RFC 2069: no qop offered.
    auto plain = parse_digest_challenge(R"(Digest realm="r", nonce="n", opaque="o")");
    auto pv = digest_authorization(plain, req, "http://h/x?", 1, "cn");
    ASSERT_TRUE(pv);
    auto pp = parse_digest_challenge(*pv);
    EXPECT_EQ(pp["uri"], "/x?");
    EXPECT_EQ(pp.count("qop") + pp.count("nc") + pp.count("cnonce") + pp.count("algorithm"), 0u);
    EXPECT_EQ(pp["opaque"], "o");
    const std::string ha1 = md5("alice:r:secret");
    EXPECT_EQ(pp["response"], md5(ha1 + ":n:" + md5("GET:/x?")));

    // auth-int hashes the body; with multipart fields it cannot be answered.
    auto post = digest_request("http://h/p");
    post.method = models::HttpMethod(Kind::Post);
    post.body = "payload";
    auto ai = parse_digest_challenge(R"(Digest realm="r", nonce="n", qop="auth-int", algorithm=MD5-sess)");
    auto av = digest_authorization(ai, post, post.url, 2, "cn");
    ASSERT_TRUE(av);
    auto ap = parse_digest_challenge(*av);
    const std::string sess_ha1 = md5(ha1 + ":n:cn");
    EXPECT_EQ(ap["response"],
              md5(sess_ha1 + ":n:00000002:cn:auth-int:" + md5("POST:/p:" + md5("payload"))));
    post.multipart_fields = {{"f", models::MultipartValue(models::MultipartValue::Text{"t"})}};
    EXPECT_FALSE(digest_authorization(ai, post, post.url, 1, "cn"));

    for (const char* unanswerable : {R"(Digest nonce="n")", R"(Digest realm="r")",
                                     R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)",
                                     R"(Digest realm="r", nonce="n", qop="")", R"(Digest realm="r", nonce="n", qop="x")"}) {
        EXPECT_FALSE(digest_authorization(parse_digest_challenge(unanswerable), req, req.url, 1, "cn")) << unanswerable;
    }
}
