/*
 * Drives the shared logger against a temporary file and reads back what it wrote, covering
 * filtering, line layout, colour and concurrent writers. Each test first calls init_to, because
 * the filter, style and destination belong to the logger and not to the fixture. It then logs
 * through the macros or write, or asks enabled directly, and checks the result. Teardown points
 * the logger elsewhere before the file is closed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"

namespace clog = corvane_client::log;
using clog::Level;

namespace {

class Log : public ::testing::Test {
protected:
    void SetUp() override { out_ = std::tmpfile(); }
    void TearDown() override {
        // Must come before fclose, or the logger would still hold a closed stream.
        clog::init("", "never");
        std::fclose(out_);
    }
    std::string output() {
        // A stream needs a flush or reposition between writing and reading. Rewinding makes the
        // result everything written so far, not just the newest lines.
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out_)) > 0;) s.append(buf, n);
        return s;
    }
    std::FILE* out_ = nullptr;
};

// The LOG_ macros pick this name up from the enclosing scope as the target, which is why it
// appears in the expected line below.
static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";

}  // namespace

TEST_F(Log, FilterSelectsLevelPerTarget) {
    struct Probe { std::string_view target; Level level; bool on; };
    struct Case { std::string filter; std::vector<Probe> probes; };
    // The longest matching target wins whatever the order: ui::update stays at trace although
    // ui=off follows it. A match must end at a "::" boundary, so servicesx is not covered by
    // services. A repeated target takes its last level, a bare target enables trace, and a target
    // with no match falls back to the default, which is error unless the filter sets one. Unusable
    // directives are dropped and the rest still apply.
    const std::vector<Case> cases = {
        {"", {{"a", Level::Error, true}, {"a", Level::Warn, false}}},
        {" , ", {{"a", Level::Error, true}, {"a", Level::Warn, false}}},
        {"info", {{"a", Level::Info, true}, {"a", Level::Debug, false}}},
        {"TRACE", {{"x::y", Level::Trace, true}}},
        {"off", {{"a", Level::Error, false}}},
        {"corvane_client::services=debug",
         {{"corvane_client::services::secret_store", Level::Debug, true},
          {"corvane_client::services", Level::Debug, true},
          {"corvane_client::servicesx", Level::Debug, false},
          {"corvane_client::ui", Level::Warn, false},
          {"corvane_client::ui", Level::Error, true}}},
        {"warn,corvane_client=info,corvane_client::ui::update=trace,corvane_client::ui=off",
         {{"corvane_client::ui::update", Level::Trace, true},
          {"corvane_client::ui::view", Level::Error, false},
          {"corvane_client::http_client", Level::Info, true},
          {"corvane_client::http_client", Level::Debug, false},
          {"other", Level::Warn, true},
          {"other", Level::Info, false}}},
        {"a=debug,a=error", {{"a", Level::Warn, false}, {"a", Level::Error, true}}},
        {"corvane_client::cli", {{"corvane_client::cli::run", Level::Trace, true}, {"b", Level::Warn, false}}},
        {" a = info , b=nonsense,=debug", {{"a", Level::Info, true}, {"b", Level::Warn, false}}},
    };
    for (const auto& c : cases) {
        clog::init_to(out_, c.filter, "never");
        for (const auto& p : c.probes)
            EXPECT_EQ(clog::enabled(p.target, p.level), p.on)
                << "filter '" << c.filter << "' target " << p.target << " level " << static_cast<int>(p.level);
    }
}

TEST_F(Log, LineHasTimeLevelTargetAndMessage) {
    clog::init_to(out_, "info", "never");
    LOG_WARN("Failed to store {} secret '{}' for '{}': {}", "bearer", "token", "req", "locked");
    LOG_DEBUG("not written {}", 1);
    clog::write("corvane_client::ui::update", Level::Info, "plain");
    const std::string s = output();
    const auto nl = s.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // Only the first line is compared in full; the later search finds the line from write, which
    // passes its own target instead of kLogTarget.
    const std::string first = s.substr(0, nl);
    // 2024-03-01T12:00:00.123Z WARN  corvane_client::services::secret_store: ...
    ASSERT_GE(first.size(), 25u);
    // The clock value varies, so only separators are checked. The timestamp fills indexes 0 to 23,
    // hence the remainder starts at 24 with a space. Level names are padded to five characters,
    // giving WARN two spaces after it.
    EXPECT_EQ(first[4], '-');
    EXPECT_EQ(first[10], 'T');
    EXPECT_EQ(first[23], 'Z');
    EXPECT_EQ(first.substr(24),
              " WARN  corvane_client::services::secret_store: Failed to store bearer secret 'token' for 'req': locked");
    EXPECT_NE(s.find(" INFO  corvane_client::ui::update: plain\n"), std::string::npos);
    EXPECT_EQ(s.find("not written"), std::string::npos);
    EXPECT_EQ(s.find('\x1b'), std::string::npos);
}

TEST_F(Log, ColourStyle) {
    clog::init_to(out_, "", "always");
    LOG_ERROR("red");
    EXPECT_NE(output().find("\x1b["), std::string::npos);
    for (const char* style : {"never", "", "sometimes"}) {  // automatic: a file is no terminal
        // A fresh file per style keeps the coloured line written earlier out of the check.
        std::FILE* f = std::tmpfile();
        clog::init_to(f, "", style);
        LOG_ERROR("plain");
        std::fflush(f);
        std::rewind(f);
        char buf[256] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        // Moves the logger back to out_ before f is closed.
        clog::init_to(out_, "", "never");
        std::fclose(f);
        // Without this, an empty file would pass the no-escape check.
        EXPECT_GT(n, 0u);
        EXPECT_EQ(std::string(buf, n).find('\x1b'), std::string::npos) << style;
    }
}

TEST_F(Log, BadDirectiveIsReported) {
    clog::init_to(out_, "a=loud", "never");
    EXPECT_NE(output().find("Ignoring the log filter directive 'a=loud'"), std::string::npos);
}

// Four threads write 200 lines each while also querying the filter, so writes and filter reads
// overlap.
TEST_F(Log, ConcurrentWritersKeepLinesWhole) {
    clog::init_to(out_, "info", "never");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                LOG_INFO("thread {} line {} {}", t, i, std::string(50, 'x'));
                (void)clog::enabled("corvane_client::x", Level::Debug);
            }
        });
    // All writers must finish before output() repositions the stream they share.
    for (auto& th : threads) th.join();
    const std::string s = output();
    std::size_t lines = 0;
    for (std::size_t pos = 0, nl; (nl = s.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        const std::string line = s.substr(pos, nl - pos);
        // Every message ends in 50 x characters, so a line cut short or mixed with another is
        // likely to show a different tail.
        EXPECT_EQ(line.substr(line.size() - 50), std::string(50, 'x'));
        ++lines;
    }
    // 4 times 200 gives 800; a lost or split line changes the count.
    EXPECT_EQ(lines, 800u);
}
