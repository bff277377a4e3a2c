/*
 * Checks small text, time and JSON helpers, then the whole-file write and the bounded read against
 * a real temporary directory. The file tests look at the result from outside, through content,
 * permission bits and the sorted list of names, so a leftover partial file shows up as an extra
 * name. One test changes the process's file size limit and signal handling and puts them back
 * before it asserts on the outcome.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../persistence/db_fixture.hpp"
#include "common/helpers.hpp"

using namespace corvane_client;

TEST(Helpers, TrimLineEndingRemovesOneBreak) {
    // A break is "\n" or "\r\n"; a lone "\r" stays. "\n\r\n" loses its last two bytes and keeps
    // the first "\n".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\n\n", "a\n"}, {"\r\n", ""}, {"a\r", "a\r"}, {"a\r\n", "a"}, {"a", "a"}, {"", ""}, {"\n\r\n", "\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_line_ending(in), out) << in;
}

TEST(Helpers, DeadlinePassedAtTheExactInstant) {
    auto now = std::chrono::steady_clock::now();
    // The steady clock never runs backwards, so the reading inside the call is at or after now.
    EXPECT_TRUE(deadline_passed(now));
    EXPECT_TRUE(deadline_passed(now - std::chrono::seconds(1)));
    EXPECT_FALSE(deadline_passed(now + std::chrono::hours(1)));
}

TEST(Helpers, JsonTexts) {
    auto j = nlohmann::json::parse(R"({"b":{"c":[1,2.5]},"a":"x\ty"})");
    // The members come out as a, b though the text has b first, because nlohmann keeps object keys
    // sorted.
    EXPECT_EQ(pretty_json_text(j).value(),
              "{\n  \"a\": \"x\\ty\",\n  \"b\": {\n    \"c\": [\n      1,\n      2.5\n    ]\n  }\n}");
    EXPECT_EQ(compact_json_text(j), R"({"a":"x\ty","b":{"c":[1,2.5]}})");
    EXPECT_EQ(compact_json_text(j, json::Error{"ignored", 1, 1}), compact_json_text(j));
}

TEST(Helpers, OutputFormatNames) {
    EXPECT_EQ(output_format_names(), (std::vector<std::string>{"text", "json", "csv"}));
}

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as stored. A file that can't be opened also gives an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission, set-id and sticky bits. stat follows links, so
    // a link shows the mode of its target.
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t current_umask() {
    // The mask can only be read by setting another one, so it is put back at once. It belongs to
    // the whole process, so a file created by another thread in between would get 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

TEST(WholeFiles, ReplacedThroughANewFileWithTheModeTheyHad) {
    persistence::testing::TempDir dir;
    const auto path = dir.path() / "backup.json";
    ASSERT_TRUE(write_whole_file(path, "first", FileAccess::Default));
    // A new file gets 0666 less the umask, for example 0644 with a umask of 022.
    EXPECT_EQ(mode_of(path), 0666u & ~current_umask());
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(write_whole_file(path, "second, longer", FileAccess::Default));
    EXPECT_EQ(file_text(path), "second, longer");
    EXPECT_EQ(mode_of(path), 0640u);
    // OwnerOnly overrides the mode the file had: 0640 becomes 0600.
    ASSERT_TRUE(write_whole_file(path, "private", FileAccess::OwnerOnly));
    EXPECT_EQ(mode_of(path), 0600u);

    // A link stays a link; the file it names is replaced.
    const auto link = dir.path() / "latest.json";
    // The target is relative and resolves against the link's own folder, not the working
    // directory.
    fs::create_symlink("backup.json", link);
    ASSERT_TRUE(write_whole_file(link, "through the link", FileAccess::Default));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(file_text(path), "through the link");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"backup.json", "latest.json"}));

    // A device is written as it is, not replaced by a file.
    ASSERT_TRUE(write_whole_file("/dev/null", "gone", FileAccess::Default));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    EXPECT_FALSE(write_whole_file(dir.path(), "x", FileAccess::Default));
    auto missing = write_whole_file(dir.path() / "no-folder" / "x.json", "x", FileAccess::Default);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// A write that fails part-way (here a file size limit, as a full disk
// would) leaves the old file as it was and no partial file beside it.
TEST(WholeFiles, AFailedWriteKeepsTheOldFile) {
    persistence::testing::TempDir dir;
    const auto path = dir.path() / "backup.json";
    // Longer than the 4096-byte limit set below, so it has to be written before the limit applies.
    const std::string old_content(10000, 'o');
    ASSERT_TRUE(write_whole_file(path, old_content, FileAccess::Default));

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with the error checked below.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept and checked after the limit and the handler are restored, since a
    // failing ASSERT returns at once and would leave them set for later tests.
    auto written = write_whole_file(path, std::string(100000, 'n'), FileAccess::Default);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::errc::file_too_large);
    EXPECT_EQ(file_text(path), old_content);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"backup.json"});
}

TEST(WholeFiles, OnlyRegularFilesWithinTheBoundAreRead) {
    persistence::testing::TempDir dir;
    const auto file = dir.path() / "collection.json";
    ASSERT_TRUE(write_whole_file(file, "{}", FileAccess::Default));
    // The bound is inclusive: the two bytes of "{}" pass a limit of 2 and fail a limit of 1.
    auto read = read_regular_file(file, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "{}");

    auto large = read_regular_file(file, 1);
    ASSERT_FALSE(large);
    EXPECT_EQ(read_failure_text(large.error(), 1), "larger than 1 byte");
    EXPECT_EQ(read_failure_text(ReadFailure{ReadRefusal::TooLarge, {}}, std::uint64_t{512} << 20), "larger than 512 MiB");

    // Neither an endless device nor a pipe without a writer is waited on.
    const auto fifo = dir.path() / "pipe";
    // Opening a pipe for reading normally blocks until a writer appears, and this one never gets a
    // writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& endless : {fs::path("/dev/zero"), fifo}) {
        auto refused = read_regular_file(endless, 1 << 20);
        ASSERT_FALSE(refused) << endless;
        EXPECT_EQ(refused.error().refusal, ReadRefusal::NotRegular) << endless;
        EXPECT_EQ(read_failure_text(refused.error(), 1 << 20), "not a regular file");
    }
    auto missing = read_regular_file(dir.path() / "missing.json", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().refusal, ReadRefusal::System);
    EXPECT_EQ(read_failure_text(missing.error(), 10), "No such file or directory");
}
