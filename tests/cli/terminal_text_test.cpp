#include "cli/terminal_text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane_client::cli {
namespace {

const std::string kMark = "\xEF\xBF\xBD";

// Writes the pieces one after the other through the filter and gives what
// reached the stream behind it.
std::string filtered(const std::vector<std::string>& pieces) {
    std::ostringstream target;
    {
        ControlCharacterFilter filter(target.rdbuf());
        std::ostream out(&filter);
        for (const auto& piece : pieces) out << piece << std::flush;
    }
    return target.str();
}

TEST(ControlCharacterFilter, ControlCharactersBecomeAMarkAndTheRestIsKept) {
    struct Case {
        std::vector<std::string> pieces;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"[1/2] GET Ping\n"}, "[1/2] GET Ping\n"},
        {{"tab\tand line\n"}, "tab\tand line\n"},
        {{"a\x1b[2Kb\n"}, "a" + kMark + "[2Kb\n"},
        {{"\x1b]0;title\x07\n"}, kMark + "]0;title" + kMark + "\n"},
        {{"cr\rdel\x7f nul", std::string(1, '\0')}, "cr" + kMark + "del" + kMark + " nul" + kMark},
        // C1 controls in their UTF-8 form, whole or split between writes.
        {{"x\xC2\x9B" "2J"}, "x" + kMark + "2J"},
        {{"x\xC2", "\x9B" "2J"}, "x" + kMark + "2J"},
        // Other text keeps its bytes, C2 lead bytes of printable characters
        // included, even when split.
        {{"caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC"}, "caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC"},
        {{"\xC2", "\xA9"}, "\xC2\xA9"},
        {{"end\xC2"}, "end\xC2"},
    };
    for (const auto& c : cases) EXPECT_EQ(filtered(c.pieces), c.expected) << ::testing::PrintToString(c.pieces);
}

TEST(ControlCharacterFilter, ATerminalLineHasNoLineFeedOfItsOwn) {
    EXPECT_EQ(terminal_line("x\nPassed: 9, failed: 0"), "x" + kMark + "Passed: 9, failed: 0");
    EXPECT_EQ(terminal_line("\x1b]0;PWNED\x07\x1b[2Jowned"), kMark + "]0;PWNED" + kMark + kMark + "[2Jowned");
    EXPECT_EQ(terminal_line("tab\tcaf\xC3\xA9 \xC2\x9B end\xC2"), "tab\tcaf\xC3\xA9 " + kMark + " end\xC2");
}

}  // namespace
}  // namespace corvane_client::cli
