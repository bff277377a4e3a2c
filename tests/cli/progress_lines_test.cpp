// How the progress lines of a collection run reach standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress_lines.hpp"

namespace corvane_client::cli {
namespace {

// Standard error as a list of writes: what reached the buffer between two
// flushes is one write.
class WriteLog : public std::streambuf {
public:
    std::vector<std::string> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& w : writes_) all += w;
        return all + open_;
    }

protected:
    int_type overflow(int_type ch) override {
        if (ch == traits_type::eof()) return traits_type::not_eof(ch);
        std::lock_guard lock(mutex_);
        open_ += traits_type::to_char_type(ch);
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        open_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        std::lock_guard lock(mutex_);
        if (!open_.empty()) writes_.push_back(std::move(open_));
        open_.clear();
        return 0;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> writes_;
    std::string open_;
};

std::string numbered(int n) { return "[" + std::to_string(n) + "/50] GET ping\n"; }

TEST(ProgressLines, LinesThatComeTogetherGoOutInOneWriteAfterTheFirst) {
    WriteLog log;
    std::ostream err(&log);
    std::string expected;
    {
        ProgressLines progress(err, true);
        for (int i = 1; i <= 50; ++i) {
            progress.line(numbered(i));
            expected += numbered(i);
        }
        // The first line went out at once; the others wait for their time.
        EXPECT_EQ(log.writes(), std::vector<std::string>{numbered(1)});
        progress.flush();  // before the summary
        EXPECT_EQ(log.text(), expected);
        EXPECT_EQ(log.writes().size(), 2u);
        progress.line(numbered(51));
    }
    // What is held when the run ends goes out with it.
    EXPECT_EQ(log.text(), expected + numbered(51));
}

TEST(ProgressLines, AHeldLineGoesOutWhileTheCommandWaits) {
    WriteLog log;
    std::ostream err(&log);
    ProgressLines progress(err, true);
    progress.line(numbered(1));
    progress.line(numbered(2));
    // Nothing more is called while the second request waits for its answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.writes().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(log.writes(), (std::vector<std::string>{numbered(1), numbered(2)}));
}

TEST(ProgressLines, UngatheredLinesGoOutOneByOne) {
    WriteLog log;
    std::ostream err(&log);
    ProgressLines progress(err, false);
    for (int i = 1; i <= 3; ++i) progress.line(numbered(i));
    EXPECT_EQ(log.writes(), (std::vector<std::string>{numbered(1), numbered(2), numbered(3)}));
}

}  // namespace
}  // namespace corvane_client::cli
