#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "import/curl.hpp"

namespace corvane_client::import_ {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

CurlCommand parse(std::string_view text, bool read_files = false, std::uint64_t limit = kDefaultCurlFileLimit) {
    auto r = parse_curl_command(text, read_files, limit);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : CurlCommand{};
}

TEST(CurlImport, FullCommand) {
    const auto cmd =
        parse("curl -X PUT 'https://api.test/v1/items?x=1&y=2' -H 'X-A:  1 ' -u bob:s:3 -k --compressed");
    CurlCommand expected;
    expected.method = "PUT";
    expected.url = "https://api.test/v1/items?x=1&y=2";
    expected.headers = {{"X-A", "1"}, {"Accept-Encoding", "gzip, deflate"}};
    expected.user = "bob";
    expected.password = "s:3";
    expected.insecure = true;
    EXPECT_EQ(cmd, expected);
    EXPECT_EQ(clone_curl_command(cmd), cmd);
}

TEST(CurlImport, WithoutUrlIsRefused) {
    for (std::string_view text : {"curl -d x", "curl ", "curl -d '' ", "-H 'A: b' example", "curl --url ''"}) {
        auto r = parse_curl_command(text, false);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Parse);
        EXPECT_EQ(r.error().cause(), "No URL found in curl command") << text;
    }
}

TEST(CurlImport, MethodsBodiesAndForms) {
    struct Case {
        std::string text;
        std::string method;
        std::string url;
        std::optional<std::string> body;
        Pairs form;
    };
    const std::string u = "https://h.test/p";
    const Case cases[] = {
        {"curl " + u, "GET", u, std::nullopt, {}},
        {u, "GET", u, std::nullopt, {}},
        {"-X POST " + u + " -d a=1 -d b=2", "POST", u, "a=1&b=2", {}},
        {u + " -d x -X PUT", "PUT", u, "x", {}},
        {"-X PUT " + u + " -d x", "PUT", u, "x", {}},
        {u + " -d x", "POST", u, "x", {}},
        {u + " --data-binary 'a b' --data-raw c --data-ascii d", "POST", u, "a b&c&d", {}},
        {"-d '' " + u, "POST", u, "", {}},
        {u + " -F file=@photo.png -F 'n=v=w'", "POST", u, std::nullopt, {{"file", "@photo.png"}, {"n", "v=w"}}},
        {u + " -F novalue", "POST", u, std::nullopt, {}},
        {"-G " + u + " -d a=1 --data-urlencode 'b=x y'", "GET", u + "?a=1&b=x%20y", std::nullopt, {}},
        {"--get 'https://h.test/p?z=0' -d a=1", "GET", "https://h.test/p?z=0&a=1", std::nullopt, {}},
        {"-I " + u, "HEAD", u, std::nullopt, {}},
        {"-X delete " + u, "delete", u, std::nullopt, {}},
        {"--url " + u + " --request PATCH", "PATCH", u, std::nullopt, {}},
        // the last URL candidate wins; options the table does not know
        // leave their arguments to be judged as candidates
        {u + " --no-such-option out/file.json", "GET", "out/file.json", std::nullopt, {}},
        {"--no-such-option out/file.json " + u, "GET", u, std::nullopt, {}},
        {u + " https://other.test/q", "GET", "https://other.test/q", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto cmd = parse(c.text);
        EXPECT_EQ(cmd.method, c.method) << c.text;
        EXPECT_EQ(cmd.url, c.url) << c.text;
        EXPECT_EQ(cmd.body, c.body) << c.text;
        EXPECT_EQ(cmd.form_fields, c.form) << c.text;
        EXPECT_TRUE(cmd.local_files.empty()) << c.text;
    }
}

TEST(CurlImport, ArgumentsOfUnusedOptionsAreNeverTheUrl) {
    for (std::string_view text : {
             "curl -x http://proxy:3128 https://h/p",
             "curl https://h/p --proxy http://proxy:3128",
             "curl -A 'Mozilla/5.0 (X11; Linux)' https://h/p",
             "curl https://h/p -o out/file.json",
             "curl https://h/p --cacert /etc/ssl/ca.pem",
             "curl https://h/p -e https://referrer.test/page",
             "curl https://h/p -w '%{url_effective}\\n'",
             "curl https://h/p -b 'sid=1; path=/a/b'",
             "curl https://h/p --resolve h:443:127.0.0.1 -sSL --max-time 5",
             "curl https://h/p -ohttps://x.test/out",
         }) {
        EXPECT_EQ(parse(text).url, "https://h/p") << text;
    }
}

TEST(CurlImport, JoinedAndClusteredShortOptions) {
    const auto cmd = parse("curl -XPOST -H'X-A: 1' -d'x=1' -sSk -uuser:pw https://h/p -kXPATCH");
    EXPECT_EQ(cmd.method, "PATCH");
    EXPECT_EQ(cmd.headers, (Pairs{{"X-A", "1"}}));
    EXPECT_EQ(cmd.body, "x=1");
    EXPECT_TRUE(cmd.insecure);
    EXPECT_EQ(cmd.user, "user");
    EXPECT_EQ(cmd.password, "pw");
    EXPECT_EQ(cmd.url, "https://h/p");
    // "-k" and "--insecure" each set the switch
    EXPECT_TRUE(parse("--insecure https://h/p").insecure);
    EXPECT_FALSE(parse("https://h/p").insecure);
}

TEST(CurlImport, ShellSplitting) {
    struct Case {
        std::string text;
        Strings args;
    };
    const Case cases[] = {
        {"curl 'a b'\"c d\"e", {"a bc de"}},
        {R"(curl 'it'\''s' "say \"hi\"" back\ slash)", {"it's", "say \"hi\"", "back slash"}},
        // inside double quotes a backslash stays unless it escapes $ ` " or backslash
        {R"(curl "C:\temp\n" "a\\b\$c")", {"C:\\temp\\n", "a\\b$c"}},
        {R"(curl 'single \n stays')", {"single \\n stays"}},
        // bash $'…' quoting as browsers write it
        {R"(curl $'{"a":"it\'s\n\u00e9\x41\101\t"}' $'\q')", {"{\"a\":\"it's\n\xC3\xA9" "AA\t\"}", "\\q"}},
        {"curl '' \"\" x", {"", "", "x"}},
        {"curl a \\\n   b\\\r\n c \\\n", {"a", "b", "c"}},
        {"curl \xC2\xA0 a\xE2\x80\x83" "b\tc\xE3\x80\x80", {"a", "b", "c"}},
        {"curl 'unclosed https://h/p", {"unclosed https://h/p"}},
        {"curl trailing\\", {"trailing"}},
        {"  curl\tx", {"curl", "x"}},
        {"wget x", {"wget", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_curl_arguments(c.text), c.args) << c.text;

    const std::string one_line = "curl -X POST 'https://h/p?a=1&b=2' -H 'A: 1' -d 'x'";
    const std::string lines = "curl -X POST \\\n  'https://h/p?a=1&b=2' \\\n  -H 'A: 1' \\\n  -d 'x'";
    EXPECT_EQ(parse(lines), parse(one_line));
    EXPECT_EQ(parse(one_line).url, "https://h/p?a=1&b=2");
    EXPECT_EQ(parse("curl \"https://h/p 'https://h/q").url, "https://h/p 'https://h/q");
    EXPECT_EQ(parse("curl 'https://h/p -X PUT").method, "GET");
}

TEST(CurlImport, BrowserCopyAsCurl) {
    const auto cmd = parse(
        "curl 'https://api.shop.example/v2/cart' \\\n"
        "  -H 'accept: application/json' \\\n"
        "  -H 'accept-language: en-GB,en;q=0.9' \\\n"
        "  -H 'content-type: application/json' \\\n"
        "  -b 'sid=abc; theme=dark' \\\n"
        "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64)' \\\n"
        "  --data-raw $'{\"note\":\"Bob\\'s \\u2603\"}' \\\n"
        "  --compressed");
    EXPECT_EQ(cmd.url, "https://api.shop.example/v2/cart");
    EXPECT_EQ(cmd.method, "POST");
    EXPECT_EQ(cmd.body, "{\"note\":\"Bob's \xE2\x98\x83\"}");
    ASSERT_EQ(cmd.headers.size(), 5u);
    EXPECT_EQ(cmd.headers[3], (std::pair<std::string, std::string>{"user-agent", "Mozilla/5.0 (X11; Linux x86_64)"}));
    EXPECT_EQ(cmd.headers[4].first, "Accept-Encoding");
}

TEST(CurlImport, HeadersAndCredentials) {
    const std::string u = " https://h/p";
    EXPECT_EQ(parse("-H 'Accept-Encoding: br' --compressed" + u).headers, (Pairs{{"Accept-Encoding", "br"}}));
    EXPECT_EQ(parse("--compressed -H 'accept-encoding: br'" + u).headers, (Pairs{{"accept-encoding", "br"}}));
    EXPECT_EQ(parse("-H 'X-A:  1 ' -H X-B -H 'X-C: a:b'" + u + " -H").headers,
              (Pairs{{"X-A", "1"}, {"X-C", "a:b"}}));
    struct Case {
        std::string arg;
        std::optional<std::string> user, password;
    };
    const Case users[] = {{"name1", {}, {}}, {"name1:", "name1", ""}, {"a:b:c", "a", "b:c"}};
    for (const auto& c : users) {
        const auto cmd = parse("-u " + c.arg + u);
        EXPECT_EQ(cmd.user, c.user) << c.arg;
        EXPECT_EQ(cmd.password, c.password) << c.arg;
    }
    const auto json = parse("--json '{\"a\":1}' --json '[2]'" + u);
    EXPECT_EQ(json.body, "{\"a\":1}[2]");
    EXPECT_EQ(json.headers, (Pairs{{"Content-Type", "application/json"}, {"Accept", "application/json"}}));
}

TEST(CurlImport, DataUrlencodeForms) {
    struct Case {
        std::string arg;
        std::string body;
        Strings files;
    };
    const Case cases[] = {
        {"'q=hello world'", "q=hello%20world", {}},
        {"'a b'", "a%20b", {}},
        {"'=x y&z'", "x%20y%26z", {}},
        {"'q=caf\xC3\xA9~-._'", "q=caf%C3%A9~-._", {}},
        // "name=content" is literal content, as with curl
        {"q=@f.txt", "q=%40f.txt", {}},
        {"@f.txt", "@f.txt", {"f.txt"}},
        {"q@f.txt", "q=%40f.txt", {"f.txt"}},
    };
    for (const auto& c : cases) {
        const auto cmd = parse("https://h/p --data-urlencode " + c.arg);
        EXPECT_EQ(cmd.body, c.body) << c.arg;
        EXPECT_EQ(cmd.local_files, c.files) << c.arg;
    }
}

class CurlFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-curl-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(CurlFiles, DataFilesAreReadOnlyWhenAllowed) {
    const std::string body = write("body.json", "{\"a\": 1}\n");
    const std::string text = "curl https://h/p -d @" + body;

    const auto off = parse(text, false);
    EXPECT_EQ(off.body, "@" + body);
    EXPECT_EQ(off.local_files, Strings{body});

    const auto on = parse(text, true);
    EXPECT_EQ(on.body, "{\"a\": 1}\n");
    EXPECT_EQ(on.local_files, Strings{body});

    auto worker = parse_curl_worker(text, kDefaultCurlFileLimit);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->body, on.body);

    // --data-urlencode reads, trims and encodes; --data-raw never reads
    const auto encoded = parse("https://h/p --data-urlencode name@" + body + " --data-raw @" + body, true);
    EXPECT_EQ(encoded.body, "name=%7B%22a%22%3A%201%7D&@" + body);
    EXPECT_EQ(encoded.local_files, Strings{body});
}

TEST_F(CurlFiles, OnlyRegularUtf8FilesWithinTheLimitAreRead) {
    const std::string small = write("small.txt", "0123456789");
    const std::string bad_utf8 = write("latin1.txt", "caf\xE9");
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir_ / "missing.txt").string();

    EXPECT_EQ(parse("https://h/p -d @" + small, true, 10).body, "0123456789");
    for (const std::string& path : {small, bad_utf8, fifo, missing, dir_.string(), std::string("/dev/zero")}) {
        const auto cmd = parse("https://h/p -d @" + path, true, 9);
        EXPECT_EQ(cmd.body, "@" + path) << path;
        EXPECT_EQ(cmd.local_files, Strings{path});
    }
    // a lone "@" names no file
    const auto at = parse("https://h/p -d @", true);
    EXPECT_EQ(at.body, "@");
    EXPECT_TRUE(at.local_files.empty());
}

TEST(CurlImport, FailedParseLogsNoArgument) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    log::init_to(out, "trace", "never");
    auto r = parse_curl_command("curl -u bob:hunter2 -H 'Authorization: Bearer tok3n' -d secret-body", false);
    log::init("", "never");
    EXPECT_FALSE(r);
    std::fflush(out);
    std::rewind(out);
    std::string logged;
    char buf[1024];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) logged.append(buf, n);
    std::fclose(out);
    EXPECT_NE(logged.find("without a URL"), std::string::npos) << logged;
    for (std::string_view secret : {"hunter2", "tok3n", "secret-body", "bob"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}

}  // namespace
}  // namespace corvane_client::import_
