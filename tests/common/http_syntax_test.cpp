/*
 * Checks the character rules for HTTP tokens and field values. Tokens are tested over every byte
 * and by example, while field values are also allowed spaces, tabs and bytes above 0x7F but no
 * other control characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/http_syntax.hpp"

namespace http_syntax = corvane_client::http_syntax;

TEST(HttpSyntax, TokenCharactersAreTheSeventySevenOfRfc9110) {
    // Every byte: letters, digits and the fifteen marks are tchar, nothing else.
    const std::string marks = "!#$%&'*+-.^_`|~";
    int count = 0;
    for (int b = 0; b < 256; ++b) {
        // Where char is signed, bytes from 128 up become negative here, so is_tchar must cope with
        // negative values too.
        const char c = static_cast<char>(b);
        const bool expected = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                              marks.find(c) != std::string::npos;
        EXPECT_EQ(http_syntax::is_tchar(c), expected) << b;
        count += http_syntax::is_tchar(c);
    }
    EXPECT_EQ(count, 26 + 26 + 10 + 15);
}

TEST(HttpSyntax, TokensAndFieldValues) {
    EXPECT_TRUE(http_syntax::is_token("Content-Type"));
    EXPECT_TRUE(http_syntax::is_token("PURGE"));
    EXPECT_TRUE(http_syntax::is_token("x!#$%&'*+-.^_`|~9"));
    for (const char* no : {"", "Bad Name", "a:b", "a\"b", "(c)", "x/y", "a\tb", "ä", "a,b", "{x}"})
        EXPECT_FALSE(http_syntax::is_token(no)) << no;
    // The explicit length keeps the zero byte and the b after it; without it the string would be
    // just "a", a valid token.
    EXPECT_FALSE(http_syntax::is_token(std::string("a\0b", 3)));

    EXPECT_TRUE(http_syntax::is_field_value(""));
    EXPECT_TRUE(http_syntax::is_field_value("text/html; q=0.9,\t*/*"));
    EXPECT_TRUE(http_syntax::is_field_value("caf\xC3\xA9 \x80\xFF"));  // obs-text bytes
    for (const std::string& no : {std::string("a\r\nb"), std::string("a\nb"), std::string("a\0b", 3), std::string("\x01"),
                                 std::string("del\x7F")})
        EXPECT_FALSE(http_syntax::is_field_value(no)) << no;
}
