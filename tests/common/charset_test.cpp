/*
 * Checks how the charset label is taken from a Content-Type value and how a body is turned into
 * UTF-8. A byte order mark beats the label, the label beats the UTF-8 default, and an unknown
 * label falls back to that default.
 */
#include <gtest/gtest.h>

#include "common/charset.hpp"

namespace corvane_client::charset {
namespace {

TEST(Charset, ParameterOfTheContentType) {
    EXPECT_EQ(content_type_charset("application/json; charset=UTF-8"), "utf-8");
    EXPECT_EQ(content_type_charset("text/plain;format=flowed; CharSet=\"ISO-8859-1\" "), "iso-8859-1");
    EXPECT_EQ(content_type_charset("application/json"), std::nullopt);
    // An empty parameter counts as no charset at all, not as an empty name.
    EXPECT_EQ(content_type_charset("application/json; charset="), std::nullopt);
    EXPECT_EQ(content_type_charset(""), std::nullopt);
}

TEST(Charset, BodiesDecodeByMarkThenLabelThenUtf8) {
    struct Case {
        std::string_view bytes, content_type, text;
    };
    using namespace std::string_view_literals;
    // Bytes that contain zeros need the sv suffix: built from a plain char pointer, the view of
    // "o\0k\0" would stop after one byte.
    const Case cases[] = {
        {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
        // browsers read Latin-1 labels as windows-1252
        {"\x80", "text/plain; charset=latin1", "\xE2\x82\xAC"},
        {"\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
        {"\xFF\xFEo\0k\0"sv, "application/json", "ok"},
        {"\xFE\xFF\0o\0k"sv, "", "ok"},
        {"o\0k\0"sv, "application/json; charset=utf-16", "ok"},
        {"\xC3\x28", "application/json; charset=utf-8", "\xEF\xBF\xBD("},
        {"caf\xE9", "text/plain; charset=no-such-charset", "caf\xEF\xBF\xBD"},
        {"\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
        {"", "text/plain; charset=iso-8859-1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_text_body(c.bytes, c.content_type), c.text) << c.content_type;
    }
}

}  // namespace
}  // namespace corvane_client::charset
