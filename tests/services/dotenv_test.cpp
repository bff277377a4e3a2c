#include "services/dotenv.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../persistence/db_fixture.hpp"
#include "common/helpers.hpp"

namespace corvane_client::services {
namespace {

persistence::Environment env(std::string name, std::optional<std::string> endpoint, persistence::NamedValues vars) {
    persistence::Environment e;
    e.id = 1;
    e.name = std::move(name);
    e.default_endpoint = std::move(endpoint);
    e.variables = std::move(vars);
    return e;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(Dotenv, ReaderSkipsCommentsAndSplitsAtTheFirstEquals) {
    const std::string text =
        "# comment\n"
        "\n"
        "  KEY   =   value  \r\n"
        "no equals sign\n"
        "FILTER=a=b\n"
        "export TOKEN=x\n"
        "=empty name\n"
        "LAST=no line feed";
    EXPECT_EQ(parse_dotenv_text(text), (DotenvPairs{{"KEY", "value"},
                                                    {"FILTER", "a=b"},
                                                    {"export TOKEN", "x"},
                                                    {"", "empty name"},
                                                    {"LAST", "no line feed"}}));
}

TEST(Dotenv, ReaderTakesTheQuotedFormAndOtherwiseKeepsQuotes) {
    struct Case {
        const char* line;
        const char* value;
    };
    const Case cases[] = {
        {R"(A="two\nlines")", "two\nlines"},
        {R"(A="say \"hi\"")", "say \"hi\""},
        {R"(A="back\\slash")", "back\\slash"},
        {R"(A="C:\temp")", "C:\\temp"},           // other escapes stay as written
        {R"(A="  padded  ")", "  padded  "},
        {R"(A="")", ""},
        {R"(A="unterminated)", "\"unterminated"},  // not a quoted form: literal
        {R"(A="a"b")", "\"a\"b\""},
        {R"(A="ends in \")", "\"ends in \\\""},
        {R"(A='single')", "'single'"},
    };
    for (const auto& c : cases) {
        const auto pairs = parse_dotenv_text(c.line);
        ASSERT_EQ(pairs.size(), 1u) << c.line;
        EXPECT_EQ(pairs[0].second, c.value) << c.line;
    }
}

TEST(Dotenv, ExportWritesTheEnvironmentAndQuotesOnlyWhatWouldNotReadBack) {
    auto text = environment_dotenv_text(env("Dev", "https://api.test", {{"a", "1"}, {"b", "2"}}));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "# Environment: Dev\nBASE_URL=https://api.test\n\na=1\nb=2\n");
    text = environment_dotenv_text(env("Dev", std::nullopt, {}));
    EXPECT_EQ(*text, "# Environment: Dev\n\n");
    text = environment_dotenv_text(env("Dev", "", {}));
    EXPECT_EQ(*text, "# Environment: Dev\nBASE_URL=\n\n");
    // A secret variable whose entry the store lost holds its row's mark: it
    // is written without a value (a variable that is not secret as it is).
    auto lost = env("Dev", std::nullopt, {{"tok", "__redacted__"}, {"plain", "__redacted__"}});
    lost.secret_keys = {"tok"};
    text = environment_dotenv_text(lost);
    EXPECT_EQ(*text, "# Environment: Dev\n\ntok=\nplain=__redacted__\n");

    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a=b", "a=b"},
        {"inner \"quote\" and \\ kept", "inner \"quote\" and \\ kept"},
        {" leading", "\" leading\""},
        {"trailing\t", "\"trailing\t\""},
        {"two\nlines", "\"two\\nlines\""},
        {"\"quoted\"", "\"\\\"quoted\\\"\""},
        {"#hash", "\"#hash\""},
        {"\"\\n", "\"\\\"\\\\n\""},
        {"crlf\r\nin", "\"crlf\r\\nin\""},
        {"end\\", "end\\"},
    };
    persistence::NamedValues vars;
    for (const auto& c : cases) {
        EXPECT_EQ(dotenv_value_text(c.value), c.written) << c.value;
        vars.emplace_back("K" + std::to_string(vars.size()), c.value);
    }
    // Every value reads back as it was, the endpoint too.
    auto exported = environment_dotenv_text(env("Round\ntrip", "  spaced endpoint ", vars));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->rfind("# Environment: Round trip\n", 0), 0u);
    auto expected = vars;
    expected.insert(expected.begin(), {"BASE_URL", "  spaced endpoint "});
    EXPECT_EQ(parse_dotenv_text(*exported), expected);
}

TEST(Dotenv, NamesThatCannotReadBackAreRefusedByName) {
    for (const char* name : {"a=b", "two\nlines", " padded", "#comment"}) {
        auto text = environment_dotenv_text(env("Dev", std::nullopt, {{"ok", "1"}, {name, "v"}}));
        ASSERT_FALSE(text) << name;
        EXPECT_EQ(text.error().kind(), AppError::Kind::Validation);
        EXPECT_NE(text.error().cause().find("cannot be written to a .env file"), std::string::npos);
    }
    EXPECT_TRUE(environment_dotenv_text(env("Dev", std::nullopt, {{"", "empty name reads back"}})));
}

TEST(Dotenv, FilesAreOwnerOnlyAndReplacedWhole) {
    persistence::testing::TempDir dir;
    const auto path = dir.path() / "Dev.env";
    ASSERT_TRUE(write_whole_file(path, "OLD=1\nLONGER=old content\n", FileAccess::Default));
    ::chmod(path.c_str(), 0644);

    ASSERT_TRUE(write_dotenv_file(path, "NEW=2\n"));
    EXPECT_EQ(mode_of(path), 0600u);
    auto pairs = read_dotenv_file(path);
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, (DotenvPairs{{"NEW", "2"}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

    const auto fresh = dir.path() / "fresh.env";
    ASSERT_TRUE(write_dotenv_file(fresh, "A=1\n"));
    EXPECT_EQ(mode_of(fresh), 0600u);

    auto failed = write_dotenv_file(dir.path() / "missing" / "x.env", "A=1\n");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().cause().find("missing/x.env"), std::string::npos) << failed.error().cause();

    ASSERT_TRUE(write_whole_file(dir.path() / "bad.env", "A=\xff\xfe\n", FileAccess::Default));
    pairs = read_dotenv_file(dir.path() / "bad.env");
    ASSERT_TRUE(pairs);
    EXPECT_TRUE(pairs->empty());
    auto unreadable = read_dotenv_file(dir.path() / "nope.env");
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().cause().find("nope.env"), std::string::npos);
    EXPECT_EQ(dotenv_file_name("Orders"), "Orders.env");
}

}  // namespace
}  // namespace corvane_client::services
