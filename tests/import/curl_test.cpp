/*
 * Checks how a pasted curl command line becomes a CurlCommand and then a request draft, by
 * comparing the results with expected values written out by hand; no request is sent. Most tests
 * go through parse(), which leaves file reading off unless asked, so an "@file" argument stays as
 * literal text and its path is only listed. Tests of the second stage pass that result to
 * curl_command_to_draft(), where schemes, headers, auth and body types are settled. Tests that
 * need real files use the CurlFiles fixture, which gives each test a folder of its own.
 */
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

// A failed parse is reported through EXPECT_TRUE, which does not stop the test. The empty
// CurlCommand returned then keeps the caller running, so one failure can bring further mismatches
// after it; the first message, with the command text, is the one to read.
CurlCommand parse(std::string_view text, bool read_files = false, std::uint64_t limit = kDefaultCurlFileLimit) {
    auto r = parse_curl_command(text, read_files, limit);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : CurlCommand{};
}

TEST(CurlImport, FullCommand) {
    const auto cmd =
        parse("curl -X PUT 'https://api.test/v1/items?x=1&y=2' -H 'X-A:  1 ' -u bob:s:3 -k --compressed");
    // The whole struct is compared, so fields not set here must still hold their defaults after
    // parsing. The credentials split at the first colon, so "bob:s:3" gives user "bob" and
    // password "s:3". The Accept-Encoding row comes from --compressed and stands after the
    // command's own headers.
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
    // An option's argument is not a candidate, and a bare word such as "example", with no dot,
    // slash or port, does not count as a URL either. An empty --url is treated like a missing one.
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
    // Data or form options turn the default GET into POST, but -X wins whether it comes before or
    // after them. Pieces of data are joined with "&". "-d ''" gives an empty body, which differs
    // from std::nullopt for no data at all. With -G the data moves to the query, after "?" or, if
    // the URL already has a query, after "&". A form argument without "=" is dropped yet still
    // makes the method POST.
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
        // This holds for "file=@photo.png" too: a file attached to a form is listed in form_files,
        // while local_files is for files whose content the parser itself would read.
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
    // A short option that takes a value uses the rest of its word, so "-XPOST" means POST.
    // Switches may be clustered before it: "-kXPATCH" sets -k and then reads PATCH as the method,
    // which replaces the earlier POST because the last -X wins.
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
    // the shell words after a leading "curl " (import/shell_words.hpp)
    EXPECT_EQ(split_curl_arguments("curl 'a b'\"c d\"e"), (Strings{"a bc de"}));
    // The leading "curl" is dropped only when a space follows it. Here a tab follows, so the word
    // stays in the list.
    EXPECT_EQ(split_curl_arguments("  curl\tx"), (Strings{"curl", "x"}));
    EXPECT_EQ(split_curl_arguments("wget x"), (Strings{"wget", "x"}));

    const std::string one_line = "curl -X POST 'https://h/p?a=1&b=2' -H 'A: 1' -d 'x'";
    const std::string lines = "curl -X POST \\\n  'https://h/p?a=1&b=2' \\\n  -H 'A: 1' \\\n  -d 'x'";
    // A backslash before a line break joins the lines, so both spellings must give equal commands
    // in each field.
    EXPECT_EQ(parse(lines), parse(one_line));
    EXPECT_EQ(parse(one_line).url, "https://h/p?a=1&b=2");
    // A quote that is never closed runs to the end of the text instead of failing the parse.
    // Inside the open double quote, the single quote is an ordinary character.
    EXPECT_EQ(parse("curl \"https://h/p 'https://h/q").url, "https://h/p 'https://h/q");
    // The open single quote swallows " -X PUT" into the URL word, so no method option is seen and
    // GET remains.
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
    // Four -H options plus the Accept-Encoding row from --compressed. The -b cookies are not among
    // the headers at this stage; the draft turns them into a Cookie header.
    ASSERT_EQ(cmd.headers.size(), 5u);
    EXPECT_EQ(cmd.headers[3], (std::pair<std::string, std::string>{"user-agent", "Mozilla/5.0 (X11; Linux x86_64)"}));
    EXPECT_EQ(cmd.headers[4].first, "Accept-Encoding");
}

TEST(CurlImport, HeadersAndCredentials) {
    const std::string u = " https://h/p";
    // An Accept-Encoding header in the command beats the one --compressed would add, in either
    // order and whatever the case of its name; otherwise the request would carry two.
    EXPECT_EQ(parse("-H 'Accept-Encoding: br' --compressed" + u).headers, (Pairs{{"Accept-Encoding", "br"}}));
    EXPECT_EQ(parse("--compressed -H 'accept-encoding: br'" + u).headers, (Pairs{{"accept-encoding", "br"}}));
    // "X-B" has neither a colon nor a semicolon and is dropped, and the -H at the very end, which
    // lacks an argument, is ignored. "X-C: a:b" splits at its first colon only.
    EXPECT_EQ(parse("-H 'X-A:  1 ' -H X-B -H 'X-C: a:b'" + u + " -H").headers,
              (Pairs{{"X-A", "1"}, {"X-C", "a:b"}}));
    struct Case {
        std::string arg;
        std::optional<std::string> user, password;
    };
    // Without a colon, as in "name1", both user and password stay unset, because the name is kept
    // in user_without_password. "name1:" states an empty password, so both are set.
    const Case users[] = {{"name1", {}, {}}, {"name1:", "name1", ""}, {"a:b:c", "a", "b:c"}};
    for (const auto& c : users) {
        const auto cmd = parse("-u " + c.arg + u);
        EXPECT_EQ(cmd.user, c.user) << c.arg;
        EXPECT_EQ(cmd.password, c.password) << c.arg;
    }
    // Repeated --json pieces are joined with nothing between them, unlike the "&" between -d
    // pieces, and the two headers are added once.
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

// Gives each test a temporary folder and removes it afterwards. The process id and the test name
// are both in the folder's name, so tests running at the same time in separate processes do not
// share files.
class CurlFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-curl-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Returns the full path, ready to be put after "@". The stream is a temporary, so the file is
    // flushed and closed by the end of that statement, before a test can parse a command that
    // reads it. Binary mode keeps line breaks and non-UTF-8 bytes as given.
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
    // With reading off, the argument itself stands in for the content, and the path is listed so
    // that a caller can see which files the command wants.
    EXPECT_EQ(off.body, "@" + body);
    EXPECT_EQ(off.local_files, Strings{body});

    const auto on = parse(text, true);
    // The trailing line break is still here because body keeps the file as read; what -d drops
    // shows in wire_body.
    EXPECT_EQ(on.body, "{\"a\": 1}\n");
    EXPECT_EQ(on.local_files, Strings{body});

    // The worker entry point takes no read_files flag; it has to give the same body as parsing
    // with reading on.
    auto worker = parse_curl_worker(text, kDefaultCurlFileLimit);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->body, on.body);

    // --data-urlencode reads, trims and encodes; --data-raw never reads
    const auto encoded = parse("https://h/p --data-urlencode name@" + body + " --data-raw @" + body, true);
    // The file holds {"a": 1} and a line break. The break is trimmed before encoding, so the text
    // ends in %7D with no %0A after it. The --data-raw piece keeps its "@" and path unencoded, and
    // its path adds nothing to local_files.
    EXPECT_EQ(encoded.body, "name=%7B%22a%22%3A%201%7D&@" + body);
    EXPECT_EQ(encoded.local_files, Strings{body});
}

TEST_F(CurlFiles, OnlyRegularUtf8FilesWithinTheLimitAreRead) {
    const std::string small = write("small.txt", "0123456789");
    const std::string bad_utf8 = write("latin1.txt", "caf\xE9");
    const std::string fifo = (dir_ / "pipe").string();
    // No process writes to this pipe, so an ordinary blocking open for reading would hang the
    // test. The file's type has to be settled before such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir_ / "missing.txt").string();

    // The limit is inclusive: ten bytes pass a limit of 10, while the loop below refuses the same
    // file with a limit of 9.
    EXPECT_EQ(parse("https://h/p -d @" + small, true, 10).body, "0123456789");
    // Each path fails for its own reason: too long, not UTF-8 (its four bytes are within the
    // limit), a pipe, absent, a folder, and a device that never ends. The parse still succeeds,
    // falling back to the literal "@path" that reading off would give, and still lists the path.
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
    // The trace level lets the least important messages through as well, so a secret logged at a
    // low level would be caught. The command has credentials, a header and data but no URL, which
    // forces the failure path.
    log::init_to(out, "trace", "never");
    auto r = parse_curl_command("curl -u bob:hunter2 -H 'Authorization: Bearer tok3n' -d secret-body", false);
    // Logging is set up anew before the temporary file is closed, so that later messages do not go
    // to a closed FILE.
    log::init("", "never");
    EXPECT_FALSE(r);
    std::fflush(out);
    std::rewind(out);
    std::string logged;
    char buf[1024];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) logged.append(buf, n);
    std::fclose(out);
    // Proves that the failure was logged at all; with an empty log the checks for secrets below
    // would pass without testing anything.
    EXPECT_NE(logged.find("without a URL"), std::string::npos) << logged;
    for (std::string_view secret : {"hunter2", "tok3n", "secret-body", "bob"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}


// ---- commands as browsers and API documentation write them -----------------------

using models::Auth;
using models::KeyValueRow;
using Rows = std::vector<KeyValueRow>;

// Builds the rows a draft is expected to hold, in the same order. The third member is false in
// each row, so comparing rows checks that flag as well as name and value.
Rows rows(const Pairs& pairs) {
    Rows out;
    for (const auto& [k, v] : pairs) out.push_back({k, v, false});
    return out;
}

TEST(CurlImport, UrlWithoutSchemeAndWhatTheShellWouldNotPassOn) {
    struct Case {
        std::string text;
        std::string url;    // as written
        std::string draft;  // as sent
    };
    const Case cases[] = {
        {"curl example.com", "example.com", "http://example.com"},
        {"curl -i localhost:8080", "localhost:8080", "http://localhost:8080"},
        {"curl -s api.example.test/v1/items?page=2 -H 'Accept: application/json'", "api.example.test/v1/items?page=2",
         "http://api.example.test/v1/items?page=2"},
        {"curl user@127.0.0.1:9/x", "user@127.0.0.1:9/x", "http://user@127.0.0.1:9/x"},
        {"curl '[::1]:8080/p'", "[::1]:8080/p", "http://[::1]:8080/p"},
        {"curl https://h.test/p > out.json", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p>out.json", "https://h.test/p", "https://h.test/p"},
        {"curl -s https://h.test/p | jq .", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p 2>&1 | tee log.example", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p >> ~/logs/out.json; echo done.example", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p && open other.example", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p &> all/out.log", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p & wait", "https://h.test/p", "https://h.test/p"},
        {"curl -d @- https://h.test/p <<EOF\n{\"a\": \"other.example/x\"}\nEOF", "https://h.test/p", "https://h.test/p"},
        {"curl https://h.test/p # or mirror.example/p", "https://h.test/p", "https://h.test/p"},
        // quoted or escaped, the characters are the command's own
        {"curl 'https://h.test/p?a=1|2' -d 'x > y'", "https://h.test/p?a=1|2", "https://h.test/p?a=1|2"},
        {"curl https://h.test/p?q=a\\|b\\>c", "https://h.test/p?q=a|b>c", "https://h.test/p?q=a|b>c"},
        // an unquoted query keeps its "&" (a shell would run two commands)
        {"curl https://h.test/p?a=1&b=2", "https://h.test/p?a=1&b=2", "https://h.test/p?a=1&b=2"},
    };
    for (const auto& c : cases) {
        const auto cmd = parse(c.text);
        EXPECT_EQ(cmd.url, c.url) << c.text;
        EXPECT_EQ(curl_command_to_draft(cmd).url, c.draft) << c.text;
    }
    // what follows a pipe or a redirection is not curl's
    EXPECT_EQ(parse("curl -s https://h/p -o x 2>/dev/null | jq '.a | .b' > out.json").url, "https://h/p");
}

TEST(CurlImport, OptionsThatCurlTurnsIntoHeaders) {
    struct Case {
        std::string args;
        Pairs headers;  // of the draft, in order
        Strings removed;
    };
    // Several -b values are joined with ";" into one Cookie header, while a value without "=" is
    // taken as a cookie file and adds none. ";auto" is cut from the referrer. A -H header beats
    // the option for the same name. "X-Empty;" sends an empty header, but "X-Spaced;  ", with
    // blanks after the semicolon, is dropped. A name with nothing but blanks after its colon
    // counts as a removal.
    const Case cases[] = {
        {"-b 'sid=1; theme=dark' -b b=2", {{"Cookie", "sid=1; theme=dark;b=2"}}, {}},
        {"-b cookies.txt --cookie jar/cookies", {}, {}},  // cookie files are not read
        {"-A 'Mozilla/5.0 (X11)' -e 'https://ref.test/a;auto'",
         {{"User-Agent", "Mozilla/5.0 (X11)"}, {"Referer", "https://ref.test/a"}}, {}},
        {"--user-agent a/1 --referer https://r.test/ -H 'User-Agent: b/2'", {{"User-Agent", "b/2"}, {"Referer", "https://r.test/"}}, {}},
        {"-b a=1 -H 'Cookie: x=9'", {{"Cookie", "x=9"}}, {}},
        {"-b a=1 -H 'Cookie:'", {}, {"Cookie"}},
        {"-H 'X-Empty;' -H 'Accept:' -H 'X-Spaced;  ' -H 'X-Blank:   ' -H ';'", {{"X-Empty", ""}}, {"Accept", "X-Blank"}},
        // a removal leaves a header of the command's own standing
        {"-H 'Accept: a/b' -H 'Accept:'", {{"Accept", "a/b"}}, {"Accept"}},
    };
    for (const auto& c : cases) {
        const auto cmd = parse("curl https://h/p " + c.args);
        EXPECT_EQ(cmd.removed_headers, c.removed) << c.args;
        const auto draft = curl_command_to_draft(cmd);
        EXPECT_EQ(draft.headers, rows(c.headers)) << c.args;
        // A User-Agent given by the command travels as a header row, so the agent in the draft's
        // config must keep its default.
        EXPECT_EQ(draft.config.user_agent, models::RequestConfig{}.user_agent) << c.args;
    }
    // Without a User-Agent the tool sends none of its own either.
    for (std::string_view args : {" -A ''", " -H 'User-Agent:'"}) {
        const auto draft = curl_command_to_draft(parse("curl https://h/p" + std::string(args)));
        // The header list cannot express that no agent is wanted, since it is empty here just as
        // for a plain command. The empty string in the config carries that choice.
        EXPECT_EQ(draft.config.user_agent, "") << args;
        EXPECT_TRUE(draft.headers.empty()) << args;
    }
}

TEST(CurlImport, CredentialsAndAuthSchemes) {
    struct Case {
        std::string args;
        Auth auth;
    };
    // A bearer token beats -u, and of --digest and --basic the later one wins. An Authorization
    // header in the command, matched without regard to case, leaves the draft's auth at its
    // default, so the credentials of -u do not compete with it.
    const Case cases[] = {
        {"-u name1", Auth::Basic{"name1", ""}},
        {"-u a:b", Auth::Basic{"a", "b"}},
        {"-u a:b --digest", Auth::Digest{"a", "b"}},
        {"--digest -u name1", Auth::Digest{"name1", ""}},
        {"--digest --basic -u a:b", Auth::Basic{"a", "b"}},
        {"--oauth2-bearer t0k3n", Auth::BearerToken{"t0k3n"}},
        {"-u a:b --oauth2-bearer t0k3n", Auth::BearerToken{"t0k3n"}},
        {"-u a:b -H 'authorization: Custom x'", Auth{}},
        {"", Auth{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curl_command_to_draft(parse("curl https://h/p " + c.args)).auth, c.auth) << c.args;

    // The parsed command keeps a name without a password apart from a full pair, though the draft
    // turns it into Basic with an empty password. The later checks show that each -u replaces the
    // one before it completely: after "-u a:b -u c" no "b" is left over.
    const auto prompted = parse("curl https://h/p -u name1");
    EXPECT_EQ(prompted.user_without_password, "name1");
    EXPECT_EQ(prompted.user, std::nullopt);
    // the last -u wins, with or without a password
    EXPECT_EQ(curl_command_to_draft(parse("curl https://h/p -u a:b -u c")).auth, (Auth::Basic{"c", ""}));
    EXPECT_EQ(curl_command_to_draft(parse("curl https://h/p -u c -u a:b")).auth, (Auth::Basic{"a", "b"}));
    EXPECT_TRUE(curl_command_to_draft(parse("curl https://h/p")).config.tls.verify_ssl);
    EXPECT_FALSE(curl_command_to_draft(parse("curl -k https://h/p")).config.tls.verify_ssl);
}

TEST(CurlImport, FormFieldsAsCurlReadsThem) {
    // Parameters follow a ";" unless it stands inside quotes, which is why "we;ird.txt" stays
    // whole while "u=a;b" is cut to "a". The unknown parameter "x=y" is dropped. With
    // --form-string nothing is interpreted, so "@x;type=t" is plain text.
    const auto cmd = parse(
        "curl https://h/p -F 'f=@photo.jpg;type=image/jpeg' -F 'g=@\"we;ird.txt\";filename=pic.jpg;x=y' "
        "-F 't=hello;type=text/x-foo' -F 'u=a;b' -F 'd=<notes.txt' --form-string 'a=@x;type=t' -F 'p=@dir/p.bin'");
    EXPECT_EQ(cmd.method, "POST");
    // form_fields is the short form: name and value, with "@" or "<" left in front of file names
    // and no type or filename.
    EXPECT_EQ(cmd.form_fields, (Pairs{{"f", "@photo.jpg"},
                                      {"g", "@we;ird.txt"},
                                      {"t", "hello"},
                                      {"u", "a"},
                                      {"d", "<notes.txt"},
                                      {"a", "@x;type=t"},
                                      {"p", "@dir/p.bin"}}));
    ASSERT_EQ(cmd.form_parts.size(), 7u);
    EXPECT_EQ(cmd.form_parts[0], (CurlFormPart{"f", true, "photo.jpg", std::nullopt, "image/jpeg"}));
    EXPECT_EQ(cmd.form_parts[1], (CurlFormPart{"g", true, "we;ird.txt", "pic.jpg", std::nullopt}));
    EXPECT_EQ(cmd.form_parts[2], (CurlFormPart{"t", false, "hello", std::nullopt, "text/x-foo"}));
    // In form_fields this value looks like an attached file. The false flag in form_parts is what
    // marks it as text, so code that needs to tell the two apart must go by form_parts.
    EXPECT_EQ(cmd.form_parts[5], (CurlFormPart{"a", false, "@x;type=t", std::nullopt, std::nullopt}));
    // attached files and read files both need the confirmation
    EXPECT_EQ(cmd.form_files, (Strings{"photo.jpg", "we;ird.txt", "dir/p.bin"}));
    EXPECT_EQ(cmd.local_files, Strings{"notes.txt"});
    // The files to be read come first, then the attached ones, each group in the order of the
    // command; notes.txt therefore leads although its option comes fifth.
    EXPECT_EQ(curl_files_to_confirm(cmd), (Strings{"notes.txt", "photo.jpg", "we;ird.txt", "dir/p.bin"}));

    const auto draft = curl_command_to_draft(cmd);
    using models::MultipartValue;
    const auto& fields = std::get<models::DraftBody::Multipart>(draft.body.value).fields;
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0], (models::MultipartField{"f", MultipartValue::File{"photo.jpg", std::nullopt}}));
    EXPECT_EQ(fields[1], (models::MultipartField{"g", MultipartValue::File{"we;ird.txt", "pic.jpg"}}));
    // Reading was off, so the unread reference goes into the draft as the literal text
    // "<notes.txt" and not as a file.
    EXPECT_EQ(fields[4], (models::MultipartField{"d", MultipartValue::Text{"<notes.txt"}}));
    EXPECT_EQ(fields[5], (models::MultipartField{"a", MultipartValue::Text{"@x;type=t"}}));
}

TEST(CurlImport, QueryOptionsLandBeforeTheFragment) {
    struct Case {
        std::string text;
        std::string url;
        Strings files;
    };
    // -G appends -d data unchanged, so "b=x y" keeps its space, while --url-query encodes: a space
    // becomes "+" and other bytes get lower-case hex, as in "a&b/" to "a%26b%2f". A leading "+"
    // marks a value as already encoded, and a leading "=" is dropped. A URL that ends in "?" gets
    // no second one. File references are listed but, with reading off, stay in the query as text.
    const Case cases[] = {
        {"curl -G 'https://h/p?z=1#frag' -d a=1 -d 'b=x y'", "https://h/p?z=1&a=1&b=x y#frag", {}},
        {"curl -G https://h/p# -d a=1", "https://h/p?a=1#", {}},
        {"curl https://h/p --url-query 'a=b c' --url-query 'q=a&b/\xC3\xA9~*' --url-query '=v w' --url-query 'plain text'",
         "https://h/p?a=b+c&q=a%26b%2f%c3%a9~%2a&v+w&plain+text", {}},
        {"curl 'https://h/p?z=1#f' --url-query '+x=y%20z'", "https://h/p?z=1&x=y%20z#f", {}},
        {"curl https://h/p? --url-query a=1", "https://h/p?a=1", {}},
        {"curl https://h/p --url-query n@f.txt --url-query @g.txt", "https://h/p?n=%40f.txt&@g.txt", {"f.txt", "g.txt"}},
    };
    for (const auto& c : cases) {
        const auto cmd = parse(c.text);
        EXPECT_EQ(cmd.url, c.url) << c.text;
        EXPECT_EQ(cmd.local_files, c.files) << c.text;
    }
}

TEST(CurlImport, UploadFileIsAPut) {
    struct Case {
        std::string text;
        std::string method;
        std::string url;
    };
    // When the URL's path is empty or ends in "/", the last part of the file's path is added:
    // data/report.csv sent to /up/ gives /up/report.csv. It goes before the query and fragment, so
    // "/up/?v=1#x" becomes "/up/report.csv?v=1#x". A path that already ends in a name is left
    // alone. -T implies PUT, which -X can override.
    const Case cases[] = {
        {"curl -T data/report.csv https://h.test/up/", "PUT", "https://h.test/up/report.csv"},
        {"curl --upload-file report.csv https://h.test", "PUT", "https://h.test/report.csv"},
        {"curl -T report.csv 'https://h.test/up/?v=1#x'", "PUT", "https://h.test/up/report.csv?v=1#x"},
        {"curl -T report.csv https://h.test/up/name.csv", "PUT", "https://h.test/up/name.csv"},
        {"curl -X POST -T report.csv https://h.test/up", "POST", "https://h.test/up"},
    };
    for (const auto& c : cases) {
        const auto cmd = parse(c.text);
        EXPECT_EQ(cmd.method, c.method) << c.text;
        EXPECT_EQ(cmd.url, c.url) << c.text;
        EXPECT_EQ(cmd.body, std::nullopt) << c.text;  // read only when allowed
        ASSERT_EQ(cmd.local_files.size(), 1u) << c.text;
        // The upload path is also listed in local_files, so it is covered wherever that list is
        // used to ask for confirmation.
        EXPECT_EQ(cmd.upload_file, cmd.local_files[0]);
    }
    // standard input is nothing a pasted command can give
    const auto stdin_upload = parse("curl -T - https://h.test/up/");
    // "-" still makes the request a PUT, but it names no file, so the URL gets no file name and
    // nothing is listed.
    EXPECT_EQ(stdin_upload.method, "PUT");
    EXPECT_EQ(stdin_upload.url, "https://h.test/up/");
    EXPECT_TRUE(stdin_upload.local_files.empty());
}

TEST(CurlImport, WindowsCommandPromptCopy) {
    // as browsers copy "cURL (cmd)" (the splitting: import/shell_words.hpp)
    const auto cmd = parse("curl ^\"https://h.test/p?x=1^&y=2^\" ^\n"
                           "  -H ^\"accept: application/json^\" ^\n"
                           "  --data-raw ^\"^{^\\^\"a^\\^\":1^}^\"");
    EXPECT_EQ(cmd.method, "POST");
    EXPECT_EQ(cmd.url, "https://h.test/p?x=1&y=2");
    EXPECT_EQ(cmd.headers, (Pairs{{"accept", "application/json"}}));
    // The carets go first, turning ^\^" into \", and then the quoted word is read, where \" is a
    // plain quote. The result is the JSON text {"a":1}.
    EXPECT_EQ(cmd.body, "{\"a\":1}");
}


TEST_F(CurlFiles, FilesAreReadAsCurlReadsThem) {
    const std::string lines = write("lines.txt", "line1\r\nline2\nend\n");
    const std::string name = write("name.txt", "a=1\n");
    // -d drops a file's line breaks, --data-binary and --json keep them;
    // `body` keeps the file as read
    struct Case {
        std::string args;
        std::optional<std::string> body, wire_body;
        std::string url;
    };
    // Line breaks are dropped piece by piece: in the second case the --data-ascii part becomes
    // "line1line2end" while the --data-binary part after the "&" keeps its breaks. Text typed in
    // the command keeps them too, as "x\ny" shows. With -G the stripped data goes to the query and
    // both bodies stay unset. --url-query encodes the file's final line break as %0a, where
    // --data-urlencode trims it.
    const Case cases[] = {
        {"-d @" + lines, "line1\r\nline2\nend\n", "line1line2end", "https://h/p"},
        {"--data-ascii @" + lines + " --data-binary @" + lines, "line1\r\nline2\nend\n&line1\r\nline2\nend\n",
         "line1line2end&line1\r\nline2\nend\n", "https://h/p"},
        {"--json @" + lines, "line1\r\nline2\nend\n", "line1\r\nline2\nend\n", "https://h/p"},
        {"-d 'x\ny'", "x\ny", "x\ny", "https://h/p"},
        {"-G -d @" + lines, std::nullopt, std::nullopt, "https://h/p?line1line2end"},
        {"--url-query n@" + name, std::nullopt, std::nullopt, "https://h/p?n=a%3d1%0a"},
        {"-T " + lines, "line1\r\nline2\nend\n", "line1\r\nline2\nend\n", "https://h/p"},
    };
    for (const auto& c : cases) {
        const auto cmd = parse("curl https://h/p " + c.args, true);
        EXPECT_EQ(cmd.body, c.body) << c.args;
        EXPECT_EQ(cmd.wire_body, c.wire_body) << c.args;
        EXPECT_EQ(cmd.url, c.url) << c.args;
        // with reading off, nothing is read and the same files are listed
        EXPECT_EQ(parse("curl https://h/p " + c.args, false).local_files, cmd.local_files) << c.args;
    }

    const auto upload = parse("curl -T " + lines + " https://h/up/", true);
    EXPECT_EQ(upload.url, "https://h/up/lines.txt");
    const auto draft = curl_command_to_draft(upload);
    EXPECT_EQ(draft.method, "PUT");
    // An upload is sent unchanged as application/octet-stream. The -d draft after it takes its
    // text from wire_body, not body, so the line breaks are gone, and gets the form type.
    EXPECT_EQ(draft.body, (models::DraftBody::Raw{"line1\r\nline2\nend\n", "application/octet-stream"}));
    EXPECT_EQ(curl_command_to_draft(parse("curl https://h/p -d @" + lines, true)).body,
              (models::DraftBody::Raw{"line1line2end", "application/x-www-form-urlencoded"}));

    // "<file" gives the content as the field's text; "@file" is attached
    const auto form = parse("curl https://h/p -F 'd=<" + name + ";type=text/x' -F 'f=@" + lines + "'", true);
    // With reading on, "d" holds the file's content without the "<", while "f" keeps its "@" and
    // path, because attaching a file does not load it here. That is why name.txt is listed in
    // local_files and lines.txt in form_files.
    EXPECT_EQ(form.form_fields, (Pairs{{"d", "a=1\n"}, {"f", "@" + lines}}));
    EXPECT_EQ(form.form_parts[0], (CurlFormPart{"d", false, "a=1\n", std::nullopt, "text/x"}));
    EXPECT_EQ(form.local_files, Strings{name});
    EXPECT_EQ(form.form_files, Strings{lines});
}

}  // namespace
}  // namespace corvane_client::import_
