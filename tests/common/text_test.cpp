#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"

namespace text = corvane_client::text;

TEST(Text, FullCaseMapping) {
    struct Case { std::string in, upper, lower; };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"Content-Type", "CONTENT-TYPE", "content-type"},
        {"straße", "STRASSE", "straße"},
        {"ǅungla", "ǄUNGLA", "ǆungla"},
        {"ΟΔΟΣ", "ΟΔΟΣ", "οδος"},
        {"İstanbul", "İSTANBUL", "i\xCC\x87stanbul"},  // root locale, not Turkish
        {"ﬁle", "FILE", "ﬁle"},
        {"😀ok", "😀OK", "😀ok"},
        {std::string("a\0b", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_upper(c.in), c.upper) << c.in;
        EXPECT_EQ(text::to_lower(c.in), c.lower) << c.in;
    }
}

TEST(Text, CaseMappingKeepsInvalidBytesWhereTheyStand) {
    EXPECT_EQ(text::to_upper("ä\xFF" "b\xC3"), "Ä\xFF" "B\xC3");
    EXPECT_EQ(text::to_lower("\xE2\x82" "ÄB\x80"), "\xE2\x82" "äb\x80");
    // An overlong slash and an encoded surrogate are not mapped or decoded.
    EXPECT_EQ(text::to_upper("\xC0\xAFx\xED\xA0\x80y"), "\xC0\xAFX\xED\xA0\x80Y");
}

TEST(Text, AsciiHelpersLeaveOtherBytesAlone) {
    EXPECT_EQ(text::ascii_lower("ÄBc-Z"), "Äbc-z");
    EXPECT_EQ(text::ascii_upper("straße"), "STRAßE");
    std::string in_place = "X-Ä@[`{Z";
    text::ascii_lower_in_place(in_place);
    EXPECT_EQ(in_place, "x-Ä@[`{z");
    static_assert(text::ascii_lower('Q') == 'q' && text::ascii_lower('@') == '@' && text::ascii_lower('[') == '[');
    EXPECT_EQ(text::ascii_lower('\xC4'), '\xC4');
    EXPECT_TRUE(text::iequals_ascii("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(text::iequals_ascii("Ä", "ä"));
    EXPECT_FALSE(text::iequals_ascii("abc", "abcd"));
    EXPECT_TRUE(text::iequals_ascii("", ""));
}

TEST(Text, CaseBlindComparisonOfLongTexts) {
    // From 16 bytes on the comparison takes eight bytes at a time: every
    // position of a block takes part, and only A-Z meet a-z.
    const std::string base = "abcdefghijklmnopqrstuvwxyz-0123456789";
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string other = base;
        other[i] = other[i] == 'z' ? 'y' : static_cast<char>(other[i] ^ 1);
        EXPECT_FALSE(text::iequals_ascii(base, other)) << i;
        std::string upper = base;
        if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        EXPECT_TRUE(text::iequals_ascii(base, upper)) << i;
    }
    EXPECT_FALSE(text::iequals_ascii("@@@@@@@@@@@@@@@@", "````````````````"));  // '@' + 0x20 == '`'
    EXPECT_FALSE(text::iequals_ascii("[[[[[[[[[[[[[[[[", "{{{{{{{{{{{{{{{{"));
    EXPECT_FALSE(text::iequals_ascii("\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1",
                                     "\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1"));
    EXPECT_TRUE(text::iequals_ascii("APPLICATION/VND.API+JSON; CHARSET=UTF-8", "application/vnd.api+json; charset=utf-8"));
}

TEST(Text, HexDigits) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(text::hex_value(digits[i]), values[i]) << digits[i];
        EXPECT_TRUE(text::is_hex_digit(digits[i])) << digits[i];
    }
    for (char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U' ', U'\0', U'\uFF10', U'\uFF41'}) {
        EXPECT_EQ(text::hex_value(c), -1) << static_cast<unsigned>(c);
        EXPECT_FALSE(text::is_hex_digit(c)) << static_cast<unsigned>(c);
    }
    EXPECT_EQ(text::hex_value('\xC1'), -1);  // a byte above 0x7F, signed or not
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u2003', U'\u2028',
                       U'\u3000'})
        EXPECT_TRUE(text::is_white_space(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u180E'})
        EXPECT_FALSE(text::is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Text, Trimming) {
    struct Case { std::string in, both, start, end; };
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {" \t\n", "", "", ""},
        {"\u00A0 a b\u3000", "a b", "a b\u3000", "\u00A0 a b"},
        {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
        {" \xFF ", "\xFF", "\xFF ", " \xFF"},
        {"x \xA0", "x \xA0", "x \xA0", "x \xA0"},  // a lone continuation byte is not a space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trim(c.in), c.both) << c.in;
        EXPECT_EQ(text::trim_start(c.in), c.start) << c.in;
        EXPECT_EQ(text::trim_end(c.in), c.end) << c.in;
    }
    EXPECT_TRUE(text::is_blank(""));
    EXPECT_TRUE(text::is_blank(" \u2028\t"));
    EXPECT_FALSE(text::is_blank(" . "));
}

TEST(Text, Utf8ValidityAndRepair) {
    struct Case { std::string in; bool valid; std::string repaired; };
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"", true, ""},
        {"aä€😀", true, "aä€😀"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},   // U+10FFFF
        {"a\xFF" "b", false, "a" + r + "b"},
        {"\xC0\xAF", false, r + r},                      // overlong
        {"\xE2\x82", false, r},                          // truncated: one maximal subpart
        {"\xE2\x82" "a", false, r + "a"},
        {"\xED\xA0\x80", false, r + r + r},              // surrogate
        {"\xF0\x80\x80", false, r + r + r},
        {"\xF4\x90\x80\x80", false, r + r + r + r},      // above U+10FFFF
        {"\xF0\x9F\x98", false, r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(text::to_valid_utf8(c.in), c.repaired) << c.in;
    }
}

TEST(Text, Utf8Encoding) {
    struct Case { char32_t cp; std::string bytes; };
    const std::vector<Case> cases = {
        {U'\0', std::string(1, '\0')}, {U'A', "A"},       {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},              {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // what UTF-8 cannot carry becomes U+FFFD
        {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"}, {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        text::append_utf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << static_cast<unsigned>(c.cp);
        EXPECT_TRUE(text::is_valid_utf8(out)) << static_cast<unsigned>(c.cp);
        char bytes[4];
        EXPECT_EQ(std::string(bytes, text::encode_utf8(c.cp, bytes)), c.bytes) << static_cast<unsigned>(c.cp);
    }
}

TEST(Text, SplitWhiteSpace) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(text::split_white_space(""), V{});
    EXPECT_EQ(text::split_white_space(" \t\u3000 "), V{});
    EXPECT_EQ(text::split_white_space("a"), V{"a"});
    EXPECT_EQ(text::split_white_space("\u00A0a  b\u2003\tc\n"), (V{"a", "b", "c"}));
    EXPECT_EQ(text::split_white_space("x\xFF y"), (V{"x\xFF", "y"}));
}
