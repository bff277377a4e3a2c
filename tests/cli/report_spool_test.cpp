// The collection report's spool: its temporary file goes where TMPDIR says,
// and a file that cannot be made or written keeps the text in memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "../persistence/db_fixture.hpp"
#include "cli/report_spool.hpp"

namespace fs = std::filesystem;
using corvane_client::cli::ReportSpool;

namespace {

// TMPDIR set for the life of this object.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& dir) {
        if (const char* v = std::getenv("TMPDIR")) saved_ = v;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

// Several buffers' worth of numbered pieces, so that order is checked too.
std::string fill(ReportSpool& spool) {
    std::string all;
    for (int i = 0; i < 4000; ++i) {
        const std::string piece = "{\"result\": " + std::to_string(i) + ", \"pad\": \"" + std::string(40, 'x') + "\"}\n";
        spool.append(piece);
        all += piece;
    }
    return all;
}

std::string copied(ReportSpool& spool) {
    std::ostringstream out;
    EXPECT_TRUE(spool.copy_to(out).ok());
    return out.str();
}

// Whether this process has a file open below `dir`.
bool has_open_file_below(const fs::path& dir) {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(dir.string() + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace

TEST(ReportSpool, TheTemporaryFileIsMadeWhereTmpdirSays) {
    corvane_client::persistence::testing::TempDir dir;
    const TemporaryFolder tmp(dir.path().string());
    ReportSpool spool;
    const std::string all = fill(spool);
    EXPECT_TRUE(has_open_file_below(dir.path()));
    EXPECT_EQ(copied(spool), all);
}

TEST(ReportSpool, AFileThatCannotBeMadeOrWrittenKeepsTheTextInMemory) {
    {
        const TemporaryFolder tmp("/nonexistent/corvane-spool");
        ReportSpool spool;
        const std::string all = fill(spool);
        EXPECT_EQ(copied(spool), all);
    }
    {
        // A file size limit stops the writes part-way, as a full disk would.
        corvane_client::persistence::testing::TempDir dir;
        const TemporaryFolder tmp(dir.path().string());
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 100 * 1024 + 17;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        ReportSpool spool;
        const std::string all = fill(spool);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(copied(spool), all);
    }
}
