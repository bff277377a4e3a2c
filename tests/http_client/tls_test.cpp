#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "helpers.hpp"

using namespace http_test;
using namespace corvane_client::http_client;
using corvane_test::TestCertificates;

namespace {

std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TestServer tls_server(const TestCertificates& certs, bool other = false, bool ask_client_cert = false) {
    corvane_test::TestServerOptions o;
    o.cert_path = other ? certs.other_cert : certs.server_cert;
    o.key_path = other ? certs.other_key : certs.server_key;
    if (ask_client_cert) o.client_ca_path = certs.ca_cert;
    return TestServer([](const TestRequest& r) { return TestResponse::text(200, r.client_cert_cn.value_or("-")); }, o);
}

std::string error_text(const models::RequestConfig& c) {
    auto r = build_http_client(c);
    return r ? std::string("built") : r.error().to_string();
}

}  // namespace

TEST(Tls, TrustRootsAndVerification) {
    const auto& certs = TestCertificates::get();
    auto server = tls_server(certs);
    auto req = make_request(Kind::Get, server.url("/"));

    auto untrusted = send(req);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind(), AppError::Kind::HttpTransport);

    req.config.tls.ca_cert_path = certs.ca_cert;
    auto trusted = send(req);
    ASSERT_TRUE(trusted) << trusted.error().to_string();
    EXPECT_EQ(trusted->body, "-");

    // A certificate nobody vouches for passes only with verification off.
    auto other = tls_server(certs, true);
    auto req2 = make_request(Kind::Get, other.url("/"));
    req2.config.tls.ca_cert_path = certs.ca_cert;
    EXPECT_FALSE(send(req2));
    req2.config.tls.verify_ssl = false;
    auto unchecked = send(req2);
    ASSERT_TRUE(unchecked) << unchecked.error().to_string();
}

TEST(Tls, ClientIdentityIsPresented) {
    const auto& certs = TestCertificates::get();
    auto server = tls_server(certs, false, true);
    auto req = make_request(Kind::Get, server.url("/"));
    req.config.tls.ca_cert_path = certs.ca_cert;
    auto without = send(req);
    ASSERT_TRUE(without) << without.error().to_string();
    EXPECT_EQ(without->body, "-");

    req.config.tls.client_cert_path = certs.client_cert;
    req.config.tls.client_key_path = certs.client_key;
    auto with = send(req);
    ASSERT_TRUE(with) << with.error().to_string();
    EXPECT_EQ(with->body, "corvane-test-client");

    // The same identity with its key in SEC1 form.
    auto sec1 = certs.dir + "/client.sec1.key";
    ASSERT_EQ(std::system(("openssl ec -in " + certs.client_key + " -out " + sec1 + " 2>/dev/null").c_str()), 0);
    ASSERT_NE(read(sec1).find("BEGIN EC PRIVATE KEY"), std::string::npos);
    req.config.tls.client_key_path = sec1;
    auto with_sec1 = send(req);
    ASSERT_TRUE(with_sec1) << with_sec1.error().to_string();
    EXPECT_EQ(with_sec1->body, "corvane-test-client");
}

TEST(Tls, BuildFailures) {
    const auto& certs = TestCertificates::get();
    models::RequestConfig c;
    c.tls.ca_cert_path = "/no/such/ca.pem";
    EXPECT_EQ(error_text(c), "HTTP error: Failed to read CA cert /no/such/ca.pem: No such file or directory");
    c.tls.ca_cert_path = certs.ca_cert_der;
    EXPECT_TRUE(error_text(c).starts_with("HTTP error: Invalid CA cert: ")) << error_text(c);

    models::RequestConfig id;
    id.tls.client_cert_path = certs.client_cert;
    EXPECT_EQ(error_text(id), "HTTP error: Client cert provided but no client key path");
    id.tls.client_cert_path = "/no/cert.pem";
    id.tls.client_key_path = certs.client_key;
    EXPECT_EQ(error_text(id), "HTTP error: Failed to read client cert /no/cert.pem: No such file or directory");
    id.tls.client_cert_path = certs.client_cert;
    id.tls.client_key_path = "/no/key.pem";
    EXPECT_EQ(error_text(id), "HTTP error: Failed to read client key /no/key.pem: No such file or directory");

    struct Case {
        std::string key_text;
        const char* expect;
    };
    const Case bad[] = {
        {"-----BEGIN FOO-----\nAAAA\n-----END FOO-----\n", "HTTP error: Invalid client certificate/key: unexpected PEM item 'FOO'"},
        {"not pem at all", "HTTP error: Invalid client certificate/key: no private key found"},
        {read(certs.other_key), "HTTP error: Invalid client certificate/key: the private key does not belong to the certificate"},
    };
    for (const auto& b : bad) {
        id.tls.client_key_path = corvane_test::write_temp_file("key.pem", b.key_text);
        EXPECT_EQ(error_text(id), b.expect);
    }
    // A key path without a certificate path is ignored.
    models::RequestConfig key_only;
    key_only.tls.client_key_path = "/no/key.pem";
    EXPECT_EQ(error_text(key_only), "built");

    // Certificate and key in one file, and an RSA key in PKCS#1 form.
    auto rsa_key = certs.dir + "/rsa.key";
    auto rsa_cert = certs.dir + "/rsa.pem";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + rsa_key + " -out " + rsa_cert +
                           " -days 1 -subj /CN=rsa >/dev/null 2>&1 && openssl rsa -in " + rsa_key +
                           " -traditional -out " + rsa_key + ".1 >/dev/null 2>&1")
                              .c_str()),
              0);
    models::RequestConfig rsa;
    rsa.tls.client_cert_path = rsa_cert;
    rsa.tls.client_key_path = rsa_key + ".1";
    EXPECT_EQ(error_text(rsa), "built");
    auto both = corvane_test::write_temp_file("both.pem", read(rsa_cert) + read(rsa_key));
    rsa.tls.client_cert_path = both;
    rsa.tls.client_key_path = both;
    EXPECT_EQ(error_text(rsa), "built");
}
