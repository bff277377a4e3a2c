// Unicode and byte-level text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_client::text {

// Full Unicode case mapping (ICU, root locale): "straße" -> "STRASSE".
// Invalid UTF-8 is passed through unchanged byte for byte where it stands.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// ASCII-only case mapping: A-Z and a-z change, every other byte stays.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
void ascii_lower_in_place(std::string& s);
std::string ascii_upper(std::string_view s);
// Equal but for the case of ASCII letters (lengths first).
bool iequals_ascii(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (0-9, a-f, A-F), -1 for anything else.
constexpr int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}
constexpr bool is_hex_digit(char32_t c) { return hex_value(c) >= 0; }

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Trim Unicode White_Space from both ends / the start / the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// True when the text is empty or only White_Space.
bool is_blank(std::string_view s);
// The pieces between runs of White_Space; none for a blank text.
std::vector<std::string_view> split_white_space(std::string_view s);

// UTF-8 validity and repair.
bool is_valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD (one per maximal invalid subpart).
std::string to_valid_utf8(std::string_view s);
// The UTF-8 encoding of a code point into `out` (room for four bytes);
// the number of bytes written. A surrogate or a value above U+10FFFF, which
// UTF-8 cannot carry, is written as U+FFFD.
std::size_t encode_utf8(char32_t cp, char* out);
// Appends the UTF-8 encoding of a code point (as encode_utf8 writes it).
void append_utf8(std::string& out, char32_t cp);
// The code point at byte `i`, advancing `i` past it; an invalid sequence
// gives U+FFFD and advances past its maximal invalid subpart.
char32_t next_code_point(std::string_view s, std::size_t& i);
// The number of code points (an invalid subpart counts as one).
std::size_t code_point_count(std::string_view s);
// The first `n` code points of the text (all of it when shorter).
std::string_view first_code_points(std::string_view s, std::size_t n);

// The most of a value that a message echoes.
inline constexpr std::size_t kEchoedValueLimit = 200;
// A value as a message echoes it: whole when it has at most `limit` code
// points, else its first `limit` followed by "… ({n} characters)" with
// its whole length, so that a huge argument does not flood the message.
std::string echoed_value(std::string_view value, std::size_t limit = kEchoedValueLimit);

// A decimal number with an optional leading "+" and nothing else; none when
// the text is not one or the number is larger than `max`.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t max);

}  // namespace corvane_client::text
