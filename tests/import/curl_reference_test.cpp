// Pasted commands run twice against one loopback server: by bash with
// Debian's curl, and through the import, request assembly and the HTTP
// engine. The method, target, headers and body that arrive must agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "http_client/client.hpp"
#include "import/curl.hpp"
#include "models/assembly.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace corvane_client::import_ {
namespace {

namespace fs = std::filesystem;
using corvane_test::TestRequest;
using corvane_test::TestResponse;
using corvane_test::TestServer;

const char* const kCurl = "/usr/bin/curl";

void replace_all(std::string& text, std::string_view marker, std::string_view by) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
}

// The parts of a multipart body, each as its Content-Disposition line and
// content; the part types are left out (see the test below).
std::string multipart_parts(const TestRequest& r) {
    const auto type = r.header("Content-Type").value_or("");
    const auto at = type.find("boundary=");
    if (at == std::string::npos) return "(no boundary)";
    const std::string delimiter = "--" + type.substr(at + 9);
    std::string out;
    for (std::size_t start = r.body.find(delimiter); start != std::string::npos;) {
        start += delimiter.size();
        const std::size_t next = r.body.find("\r\n" + delimiter, start);
        if (next == std::string::npos) break;
        const std::string part = r.body.substr(start + 2, next - start - 2);
        const std::size_t head_end = part.find("\r\n\r\n");
        if (head_end == std::string::npos) return out + "(part without head)";
        const std::string head = part.substr(0, head_end);
        const std::size_t d = std::min(head.find("Content-Disposition:"), head.size());
        out += head.substr(d, head.find("\r\n", d) - d) + " [" + part.substr(head_end + 4) + "]\n";
        start = next + 2;
    }
    return out;
}

// What arrived, with what legitimately differs between two clients left
// out: Host and Content-Length, curl's "Expect: 100-continue", each
// client's own User-Agent, multipart boundaries, and the headers a case
// names as known differences.
std::string what_arrived(const TestRequest& r, const std::vector<std::string>& known_differences) {
    std::vector<std::string> headers;
    for (const auto& [name, value] : r.headers) {
        const std::string lower = text::ascii_lower(name);
        if (lower == "host" || lower == "content-length" || lower == "expect") continue;
        if (lower == "user-agent" && (value.rfind("curl/", 0) == 0 || value == url::default_user_agent())) continue;
        if (std::find(known_differences.begin(), known_differences.end(), lower) != known_differences.end()) continue;
        std::string shown = value;
        if (lower == "content-type" && value.rfind("multipart/form-data", 0) == 0) shown = "multipart/form-data";
        headers.push_back(lower + ": " + shown);
    }
    std::sort(headers.begin(), headers.end());
    std::string out = r.method + " " + r.target + "\n";
    for (const auto& h : headers) out += h + "\n";
    const bool multipart = r.header("Content-Type").value_or("").rfind("multipart/form-data", 0) == 0;
    return out + "\n" + (multipart ? multipart_parts(r) : r.body);
}

class CurlReference : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kCurl, X_OK) != 0 || ::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "needs bash and curl";
        std::string templ = (fs::temp_directory_path() / "corvane-curl-reference-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        write("lines.txt", "line1\r\nline2\nend\n");
        write("name.txt", "a=1\n");
        write("photo.jpg", "\xFF\xD8\xFF\xE0 not quite a picture");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }

    // "@URL@" is the server's base URL, "@HOST@" its host and port without
    // scheme, "@DIR@" the folder of the files.
    std::string command(std::string text) const {
        replace_all(text, "@URL@", server_.url(""));
        replace_all(text, "@HOST@", server_.url("").substr(7));
        replace_all(text, "@DIR@", dir_.string());
        return text;
    }

    // Runs the command as bash would, with curl reading no configuration
    // and no standard input, and returns what the server saw.
    std::optional<TestRequest> run_curl(const std::string& text) {
        const fs::path script = dir_ / "command.sh";
        std::ofstream(script) << "cd '" << dir_.string() << "' || exit 99\n"
                              << "curl() { " << kCurl << " -q -s -o /dev/null \"$@\"; }\n"
                              << text << "\n";
        const std::size_t before = server_.request_count();
        const std::string run = "env -i PATH=/usr/bin:/bin HOME='" + dir_.string() + "' /bin/bash '" +
                                script.string() + "' </dev/null >/dev/null 2>&1";
        (void)std::system(run.c_str());
        if (server_.request_count() != before + 1) return std::nullopt;
        return server_.requests().back();
    }

    // The same command through the import and the engine.
    std::optional<TestRequest> run_import(const std::string& text) {
        auto cmd = parse_curl_command(text, true);
        EXPECT_TRUE(cmd) << text;
        if (!cmd) return std::nullopt;
        auto request = models::assemble_http_request(curl_command_to_draft(*cmd), models::VariableContext{}, true);
        EXPECT_TRUE(request) << (request ? "" : request.error().to_string());
        if (!request) return std::nullopt;
        auto client = http_client::build_http_client(request->config);
        if (!client) return std::nullopt;
        const std::size_t before = server_.request_count();
        auto response = corvane_test::run_sync(http_client::send_request(*request, *client, 1 << 20));
        EXPECT_TRUE(response) << (response ? "" : response.error().to_string());
        if (server_.request_count() != before + 1) return std::nullopt;
        return server_.requests().back();
    }

    TestServer server_{[](const TestRequest&) { return TestResponse::text(200, "ok"); }};
    fs::path dir_;
};

TEST_F(CurlReference, ImportSendsWhatCurlSends) {
    struct Case {
        std::string text;
        // headers that only our sender adds or keeps, for reasons of its own
        std::vector<std::string> known_differences;
    };
    const Case cases[] = {
        {"curl @HOST@/plain -i", {}},
        {"curl -s '@URL@/json?x=1' -H 'Accept: application/json' | jq . > out.json 2>&1", {}},
        {"curl @URL@/cookies -b 'sid=1; theme=dark' -b b=2 -A 'Agent/1.0' -e '@URL@/from;auto'", {}},
        {"curl @URL@/own -b a=1 -H 'Cookie: x=9' -A a/1 -H 'User-Agent: b/2' -H 'X-Empty;'", {}},
        {"curl @URL@/none -H 'Cookie:' -b a=1 -H 'User-Agent:' -A a/1", {}},
        // the engine's transfer library adds "Accept: */*", which the
        // request has no way to take away
        {"curl @URL@/removed -H 'Accept:' -H 'X-A: 1'", {"accept"}},
        {"curl @URL@/user -u name1", {}},
        {"curl 'http://deploy:s3cr%40t@@HOST@/in-url'", {}},
        {"curl -u other:pw 'http://deploy:s3cr%40t@@HOST@/both'", {}},
        {"curl @URL@/bearer --oauth2-bearer t0k3n -u a:b", {}},
        {"curl @URL@/data -d @@DIR@/lines.txt --data-binary @@DIR@/lines.txt -d 'x\ny'", {}},
        {"curl -G '@URL@/get?z=1#frag' -d a=1 --data-urlencode 'b=x~y'", {}},
        {"curl '@URL@/query?z=1#frag' --url-query 'a=b c' --url-query 'q=a&b/~*' --url-query n@@DIR@/name.txt", {}},
        {"curl -X PATCH @URL@/json --json '{\"a\": 1}'", {}},
        // curl sends an upload without a type; the tool gives it its binary type
        {"curl -T @DIR@/lines.txt @URL@/up/", {"content-type"}},
        // the engine streams file parts in chunks
        {"curl @URL@/form -F 'f=@@DIR@/photo.jpg;type=image/jpeg;filename=pic.jpg' -F 'd=<@DIR@/name.txt' "
         "-F 't=hello;type=text/x-foo' --form-string 'a=@x;y' -F 'g=@\"@DIR@/lines.txt\"'",
         {"transfer-encoding"}},
    };
    for (const auto& c : cases) {
        const std::string text = command(c.text);
        const auto by_curl = run_curl(text);
        ASSERT_TRUE(by_curl) << "curl sent nothing for: " << text;
        const auto by_import = run_import(text);
        ASSERT_TRUE(by_import) << "the import sent nothing for: " << text;
        EXPECT_EQ(what_arrived(*by_import, c.known_differences), what_arrived(*by_curl, c.known_differences))
            << text;
    }
}

}  // namespace
}  // namespace corvane_client::import_
