/*
 * Checks how split_shell_words cuts a pasted command line into the arguments a program would
 * receive. The first test covers quoting, escapes and blanks, the second the parts a shell keeps
 * for itself, such as redirections, pipes and comments. The third splits a Windows command prompt
 * line and its bash counterpart and expects equal words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/shell_words.hpp"

namespace corvane_client::import_ {
namespace {

using Strings = std::vector<std::string>;

TEST(ShellWords, QuotesEscapesAndBlanks) {
    struct Case {
        std::string text;
        Strings words;
    };
    // Empty quotes still make a word, an unclosed quote runs to the end of the text, and Unicode
    // blanks such as U+00A0 and U+3000 separate words. In the $'…' row \x41 and octal \101 both
    // give A, and the unknown \q keeps its backslash.
    const Case cases[] = {
        {"'a b'\"c d\"e", {"a bc de"}},
        {R"('it'\''s' "say \"hi\"" back\ slash)", {"it's", "say \"hi\"", "back slash"}},
        // inside double quotes a backslash stays unless it escapes $ ` " or backslash
        {R"("C:\temp\n" "a\\b\$c")", {"C:\\temp\\n", "a\\b$c"}},
        {R"('single \n stays')", {"single \\n stays"}},
        // bash $'…' quoting as browsers write it
        {R"($'{"a":"it\'s\n\u00e9\x41\101\t"}' $'\q')", {"{\"a\":\"it's\n\xC3\xA9" "AA\t\"}", "\\q"}},
        {"'' \"\" x", {"", "", "x"}},
        {"a \\\n   b\\\r\n c \\\n", {"a", "b", "c"}},
        {"\xC2\xA0 a\xE2\x80\x83" "b\tc\xE3\x80\x80", {"a", "b", "c"}},
        {"'unclosed https://h/p", {"unclosed https://h/p"}},
        {"trailing\\", {"trailing"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_shell_words(c.text), c.words) << c.text;
}

TEST(ShellWords, WhatTheShellWouldNotPassOn) {
    // A redirection goes together with its target, and the first unquoted pipe ends the command,
    // so jq and its file are gone too.
    EXPECT_EQ(split_shell_words("-s https://h/p -o x 2>/dev/null | jq '.a | .b' > out.json"),
              (Strings{"-s", "https://h/p", "-o", "x"}));
    EXPECT_EQ(split_shell_words("a '>' \">\" \\> b # c"), (Strings{"a", ">", ">", ">", "b"}));
    // A # inside a word is plain text, and digits directly before > belong to the redirection, so
    // 12>x leaves nothing.
    EXPECT_EQ(split_shell_words("a#b 12>x c"), (Strings{"a#b", "c"}));
}

TEST(ShellWords, WindowsCommandPromptCopiesSplitLikeTheirBashForm) {
    struct Case {
        std::string cmd;
        std::string bash;
    };
    // A caret makes the next character literal, so ^| stays in its word while a bare | ends the
    // command.
    const Case cases[] = {
        // as browsers copy "cURL (cmd)"
        {"^\"https://api.shop.example/v2/cart?x=1^&y=2^\" ^\n"
         "  -H ^\"accept: application/json^\" ^\n"
         "  -H ^\"content-type: application/json^\" ^\n"
         "  -b ^\"sid=abc; theme=dark^\" ^\n"
         "  --data-raw ^\"^{^\\^\"note^\\^\":^\\^\"Bob's 100^%^\\^\",^\\^\"lines^\\^\":^\\^\"a^\n\nb^\\^\"^}^\" ^\n"
         "  --compressed",
         "'https://api.shop.example/v2/cart?x=1&y=2' \\\n"
         "  -H 'accept: application/json' \\\n"
         "  -H 'content-type: application/json' \\\n"
         "  -b 'sid=abc; theme=dark' \\\n"
         "  --data-raw $'{\"note\":\"Bob\\'s 100%\",\"lines\":\"a\\nb\"}' \\\n"
         "  --compressed"},
        {"^\"https://h.test/p^\" ^\r\n  -X ^\"PUT^\" ^\r\n  -u ^\"a:b^\"", "'https://h.test/p' -X 'PUT' -u 'a:b'"},
        // double-quoted words, backslashes before quotes, redirections
        {"\"https://h.test/p?a=1&b=2\" ^\n -H \"X-Path: C:\\dir\\\\\" ^\n -d \"{\\\"k\\\":\\\"v \"\"q\"\"\\\"}\" > out.json 2>nul",
         "'https://h.test/p?a=1&b=2' -H 'X-Path: C:\\dir\\' -d '{\"k\":\"v \"q\"\"}'"},
        {"^\"https://h.test/p^\" | findstr x", "'https://h.test/p'"},
        {"^\"https://h.test/p^\" -d ^\"a^|b^\"", "'https://h.test/p' -d 'a|b'"},
    };
    for (const auto& c : cases) EXPECT_EQ(split_shell_words(c.cmd), split_shell_words(c.bash)) << c.cmd;
    // The loop only shows that both forms agree, so this pins the body, the ninth word, to its
    // literal text.
    EXPECT_EQ(split_shell_words(cases[0].cmd).at(8), "{\"note\":\"Bob's 100%\",\"lines\":\"a\nb\"}");
}

}  // namespace
}  // namespace corvane_client::import_
