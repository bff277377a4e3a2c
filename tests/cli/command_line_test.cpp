#include "cli/command_line.hpp"

#include <gtest/gtest.h>

namespace cli = corvane_client::cli;

namespace {

cli::ParseOutcome parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/corvane");
    return cli::parse_command_line(args);
}

cli::Cli parsed(std::vector<std::string> args) {
    auto outcome = parse(std::move(args));
    if (auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
        ADD_FAILURE() << "parse ended with " << exit->status << ": " << exit->err;
        return {};
    }
    return std::get<cli::Cli>(outcome);
}

cli::ParseExit exited(std::vector<std::string> args) {
    auto outcome = parse(std::move(args));
    if (auto* exit = std::get_if<cli::ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << "parse succeeded";
    return {};
}

}  // namespace

TEST(CommandLine, VersionAndHelpEndWithStatusZeroOnStandardOutput) {
    auto version = exited({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "corvane-cli 0.7.0\n");
    EXPECT_EQ(exited({"-V"}).out, "corvane-cli 0.7.0\n");

    auto help = exited({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty());
    EXPECT_NE(help.out.find("Corvane CLI - HTTP client for automation and testing"), std::string::npos);
    EXPECT_NE(help.out.find("Usage: corvane [OPTIONS] COMMAND"), std::string::npos);
    // Commands in their declared order, help last.
    std::size_t at = 0;
    for (const char* name : {"  run ", "  collection ", "  quick ", "  list ", "  export ", "  import ", "  help "}) {
        auto found = help.out.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    // The format option lists its values and default; help and version
    // options come after the declared ones.
    EXPECT_NE(help.out.find("FORMAT:{text,json,csv}"), std::string::npos);
    EXPECT_LT(help.out.find("--retry-non-idempotent"), help.out.find("--help"));
    EXPECT_LT(help.out.find("--help"), help.out.find("--version"));

    auto run_help = exited({"run", "--help"});
    EXPECT_EQ(run_help.status, 0);
    EXPECT_NE(run_help.out.find("Usage: corvane run [OPTIONS]"), std::string::npos);
    EXPECT_NE(run_help.out.find("Request ID from collection"), std::string::npos);
    EXPECT_EQ(exited({"help", "run"}).out, run_help.out);
    EXPECT_EQ(exited({"help"}).out, help.out);
}

TEST(CommandLine, ErrorsEndWithStatusTwoAndTheUsageLine) {
    struct Case {
        std::vector<std::string> args;
        std::string must_contain;
    };
    const Case cases[] = {
        {{""}, "Usage: corvane [OPTIONS] COMMAND"},
        {{"--format", "JSON", "list"}, "{text,json,csv}"},
        {{"run", "--id", "3", "--format", "json"}, "unexpected arguments '--format json'"},
        {{"run"}, "--id is required"},
        {{"run", "--id", "2147483648"}, "--id"},
        {{"run", "--id", "0x10"}, "--id"},
        {{"-t", "-3", "list"}, "--timeout"},
        {{"-t", "", "list"}, "--timeout"},
        {{"collection", "--id", "abc"}, "--id"},
        {{"quick"}, "URL is required"},
        {{"import"}, "FILE is required"},
        {{"export"}, "--id is required"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"nosuch"}, "unrecognized command 'nosuch'"},
        {{"-d", "x.db", "bogus"}, "unrecognized command 'bogus'"},
        {{"-d", "x.db", "bogus", "list"}, "unrecognized command 'bogus'"},
        {{"--bogus", "list"}, "unrecognized option '--bogus'"},
        {{"-x", "list"}, "unrecognized option '-x'"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"list", "--bogus"}, "unexpected argument '--bogus'"},
        {{"help", "nosuch"}, "unrecognized command 'nosuch'"},
        {{"quick", "http://h/\xff"}, "invalid UTF-8 in the value of URL"},
        {{"run", "-i", "1", "-H", "a:\xff"}, "invalid UTF-8 in the value of --headers"},
        {{"export", "-i", "1", "-o", ""}, "--output names no file: the path is empty"},
        // A huge value is echoed in part, with its length.
        {{"run", "--id", std::string(100000, '7')}, "invalid value '" + std::string(200, '7') + "\u2026 (100000 characters)'"},
        {{"-t", std::string(100000, 't'), "list"}, "\u2026 (100000 characters)"},
        {{std::string(100000, 'c')}, "unrecognized command '" + std::string(200, 'c') + "\u2026 (100000 characters)'"},
        {{"--" + std::string(100000, 'o'), "list"}, "\u2026 (100002 characters)'"},
        {{"list", std::string(100000, 'x')}, "unexpected argument '" + std::string(200, 'x') + "\u2026 (100000 characters)'"},
        {{"help", std::string(100000, 'h')}, "\u2026 (100000 characters)'"},
        {{"--format", std::string(100000, 'f'), "list"}, "\u2026 (100000 characters)': expected one of {text,json,csv}"},
    };
    for (const auto& c : cases) {
        auto exit = exited(c.args);
        EXPECT_EQ(exit.status, 2) << c.must_contain;
        EXPECT_TRUE(exit.out.empty());
        EXPECT_NE(exit.err.find(c.must_contain), std::string::npos) << exit.err.substr(0, 2000);
        EXPECT_NE(exit.err.find("Usage: corvane"), std::string::npos) << exit.err.substr(0, 2000);
        EXPECT_LT(exit.err.size(), 2000u) << c.must_contain;
    }
}

TEST(CommandLine, GlobalOptionsAndDefaults) {
    auto cli = parsed({"-d", "x.db", "--format", "json", "-e", "staging", "-t", "+30", "--insecure",
                       "--retry-non-idempotent", "run", "--id", "3"});
    EXPECT_EQ(cli.database, "x.db");
    EXPECT_EQ(cli.format, cli::OutputFormat::Json);
    EXPECT_EQ(cli.environment, "staging");
    EXPECT_EQ(cli.timeout, 30u);
    EXPECT_TRUE(cli.insecure);
    EXPECT_TRUE(cli.retry_non_idempotent);
    const auto& run = std::get<cli::RunCommand>(cli.command.value);
    EXPECT_EQ(run.id, 3);
    EXPECT_FALSE(run.url || run.method || run.body);
    EXPECT_TRUE(run.headers.empty());

    auto plain = parsed({"list"});
    EXPECT_FALSE(plain.database || plain.environment || plain.timeout);
    EXPECT_EQ(plain.format, cli::OutputFormat::Text);
    EXPECT_FALSE(plain.insecure || plain.retry_non_idempotent);
    const auto& list = std::get<cli::ListCommand>(plain.command.value);
    EXPECT_EQ(list.type, "collections");
    EXPECT_FALSE(list.collection);

    EXPECT_EQ(parsed({"-t", "0", "list"}).timeout, 0u);

    auto quick = std::get<cli::QuickCommand>(parsed({"quick", "http://h/x"}).command.value);
    EXPECT_EQ(quick.url, "http://h/x");
    EXPECT_EQ(quick.method, "GET");
    EXPECT_FALSE(quick.body);
    EXPECT_TRUE(quick.headers.empty());
}

TEST(CommandLine, ShortLettersBelongToTheirCommand) {
    auto delayed = parsed({"collection", "-d", "500", "-s"});
    EXPECT_FALSE(delayed.database);
    const auto& c = std::get<cli::CollectionCommand>(delayed.command.value);
    EXPECT_EQ(c.delay, 500u);
    EXPECT_TRUE(c.stop_on_failure);
    EXPECT_FALSE(c.id || c.name);

    auto database = parsed({"-d", "x.db", "collection", "--name", "Smoke"});
    EXPECT_EQ(database.database, "x.db");
    EXPECT_EQ(std::get<cli::CollectionCommand>(database.command.value).delay, 0u);

    auto typed = std::get<cli::ListCommand>(parsed({"list", "-t", "requests", "-c", "-4"}).command.value);
    EXPECT_EQ(typed.type, "requests");
    EXPECT_EQ(typed.collection, -4);

    EXPECT_EQ(std::get<cli::RunCommand>(parsed({"run", "-i", "2147483647"}).command.value).id, 2147483647);
    EXPECT_EQ(std::get<cli::RunCommand>(parsed({"run", "-i", "-2147483648"}).command.value).id, INT32_MIN);
}

TEST(CommandLine, HeaderValuesSplitWhereAnotherHeaderStarts) {
    auto quick = std::get<cli::QuickCommand>(
        parsed({"quick", "-H", "Accept: a, b", "http://h/", "-H", "a:1", "-H", "b:2,c:3", "--headers", "d:"})
            .command.value);
    EXPECT_EQ(quick.url, "http://h/");
    EXPECT_EQ(quick.headers, (std::vector<std::string>{"Accept: a, b", "a:1", "b:2", "c:3", "d:"}));
    // A comma splits only where blanks, a field name and its colon follow.
    struct Case { std::string value; std::vector<std::string> pieces; };
    const Case cases[] = {
        {"x,,y,", {"x,,y,"}},
        {"Accept: text/html,application/json", {"Accept: text/html,application/json"}},
        {"Date: Tue, 15 Nov 2026 08:12:31 GMT", {"Date: Tue, 15 Nov 2026 08:12:31 GMT"}},
        {"X-A: 1,X-B: 2", {"X-A: 1", "X-B: 2"}},
        {"X-A: 1, \tX-B:2", {"X-A: 1", " \tX-B:2"}},
        {"X-A: a,b :2,c:", {"X-A: a,b :2", "c:"}},
        {"X-A: 1,!#$%&'*+-.^_`|~0z:v", {"X-A: 1", "!#$%&'*+-.^_`|~0z:v"}},
        {"X-A: 1,:2,x/y:3", {"X-A: 1,:2,x/y:3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::split_header_values({c.value}), c.pieces) << c.value;
}

TEST(CommandLine, ImportFileIsAnyPath) {
    auto import = std::get<cli::ImportCommand>(parsed({"import", "caf\xe9.json"}).command.value);
    EXPECT_EQ(import.file, std::filesystem::path("caf\xe9.json"));
    EXPECT_FALSE(import.name);
}

TEST(CommandLine, NumberChecks) {
    EXPECT_EQ(cli::parse_decimal_u64("+30"), 30u);
    EXPECT_EQ(cli::parse_decimal_u64("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "18446744073709551616", "1e3", " 1", "0x1"})
        EXPECT_FALSE(cli::parse_decimal_u64(bad)) << bad;
    EXPECT_EQ(cli::parse_decimal_i32("-2147483648"), INT32_MIN);
    for (const char* bad : {"", "-", "2147483648", "-2147483649", "99999999999999999999", "1.0"})
        EXPECT_FALSE(cli::parse_decimal_i32(bad)) << bad;
}
