/*
 * Walks byte strings as UTF-8 and builds case mapping, trimming, splitting, repair and counting on
 * one strict decoding step, with shortcuts for plain ASCII. That step consumes at least one byte
 * even on invalid input, so loops that advance by its length come to an end. Invalid bytes are
 * kept by case mapping, replaced by to_valid_utf8, and do not count as white space. No state is
 * kept between calls. Functions that return views point into the caller's text, which must outlive
 * them.
 */
#include "common/text.hpp"

#include <charconv>
#include <cstring>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvane_client::text {
namespace {

struct Decoded {
    char32_t cp;       // the code point, meaningful only when `valid`
    std::size_t len;   // bytes consumed: the sequence, or its maximal invalid subpart (>= 1)
    bool valid;
};

// One strict UTF-8 step (no overlongs, no surrogates, nothing above
// U+10FFFF). An invalid sequence consumes its maximal subpart, the unit of
// one replacement character.
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    // These bounds apply to the second byte only and are widened again after it. E0 needs A0 or
    // more and F0 needs 90 or more to shut out overlongs; ED stops at 9F to shut out surrogates,
    // and F4 at 8F to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    // C0 and C1 could only begin overlong forms, so they join stray continuation bytes and F5..FF
    // in the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // k counts the bytes accepted so far, and the byte that failed is left for the next call:
        // E2 82 41 gives an invalid step of length 2, then "A".
        if (i + k >= s.size()) return {0, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return {0, k, false};
        // For E2 82 AC, cp goes 0x02, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, k, true};
}

// Start of the code point that ends right before `end` when it is valid;
// `end` itself when the bytes before it do not end in a valid sequence.
std::size_t valid_start_before(std::string_view s, std::size_t end) {
    std::size_t start = end;
    // A sequence has at most four bytes, so the nearest byte that is not a continuation byte is
    // looked for no further back than that.
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        const auto b = static_cast<unsigned char>(s[end - back]);
        if ((b & 0xC0) != 0x80) {
            start = end - back;
            break;
        }
    }
    if (start == end) return end;
    const Decoded d = decode_at(s, start);
    // The sequence must end exactly at `end`: in "A" followed by a stray 0x80, the step at "A" has
    // length 1 and stops short, so the tail counts as invalid.
    return (d.valid && start + d.len == end) ? start : end;
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

enum class Case { Upper, Lower };

// The run must be valid UTF-8, because ICU would turn bad bytes into U+FFFD instead of keeping
// them.
void map_valid_run(std::string_view run, Case which, std::string& out) {
    // ICU lengths are 32-bit: map very long runs in pieces cut at code
    // point boundaries.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    while (!run.empty()) {
        std::size_t n = run.size();
        // Here n is below run.size(), so run[n] can be read; it is the first byte of the next
        // piece and must not be a continuation byte.
        if (n > kPiece) {
            n = kPiece;
            while ((static_cast<unsigned char>(run[n]) & 0xC0) == 0x80) --n;
        }
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(
            icu::StringPiece(run.data(), static_cast<int32_t>(n)));
        // The root locale keeps the result independent of the user's language; Turkish rules, for
        // one, would map "i" differently.
        if (which == Case::Upper)
            u.toUpper(icu::Locale::getRoot());
        else
            u.toLower(icu::Locale::getRoot());
        u.toUTF8String(out);
        run.remove_prefix(n);
    }
}

std::string map_case(std::string_view s, Case which) {
    if (is_ascii(s)) return which == Case::Upper ? ascii_upper(s) : ascii_lower(s);
    std::string out;
    // Only a starting size, as a mapping can change the byte length.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // The valid run is taken as long as possible because lower-casing can depend on
        // neighbours: a Greek capital sigma becomes a different letter at the end of a word.
        std::size_t run_end = i;
        while (run_end < s.size()) {
            const Decoded d = decode_at(s, run_end);
            if (!d.valid) break;
            run_end += d.len;
        }
        if (run_end > i) map_valid_run(s.substr(i, run_end - i), which, out);
        i = run_end;
        if (i < s.size()) {
            // Bytes that are not UTF-8 stay exactly as they are.
            const Decoded bad = decode_at(s, i);
            out.append(s.substr(i, bad.len));
            i += bad.len;
        }
    }
    return out;
}

}  // namespace

std::string to_upper(std::string_view s) { return map_case(s, Case::Upper); }
std::string to_lower(std::string_view s) { return map_case(s, Case::Lower); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    ascii_lower_in_place(out);
    return out;
}

void ascii_lower_in_place(std::string& s) {
    for (char& c : s) c = ascii_lower(c);
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

namespace {

// Lower-cases the ASCII letters of eight bytes at once: a byte gets 0x20
// added when it lies in 'A'..'Z' (its high bit clear).
constexpr std::uint64_t ascii_lower8(std::uint64_t x) {
    constexpr std::uint64_t k01 = 0x0101010101010101ull;
    constexpr std::uint64_t k80 = 0x8080808080808080ull;
    // Bytes from 0x80 up are ruled out here, since the masking below would make 0xC1 look like
    // "A".
    const std::uint64_t ascii = ~x & k80;
    // Adding 0x3F to a seven-bit value sets bit 7 from "A" on (0x41 + 0x3F = 0x80). The largest
    // sum is 0xBE, so nothing carries into the next byte. The next line does the same from the
    // byte after "Z" on, with 0x25.
    const std::uint64_t ge_a = (x & ~k80) + k01 * (0x80 - 'A');
    const std::uint64_t gt_z = (x & ~k80) + k01 * (0x80 - 'Z' - 1);
    const std::uint64_t upper = ascii & ge_a & ~gt_z & k80;
    // Each marked byte holds 0x80, which shifted by two is the case bit 0x20: 0x41 becomes 0x61.
    return x | (upper >> 2);
}

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    std::size_t i = 0;
    // Long texts (header names, media types) eight bytes at a time.
    if (n >= 16) {
        for (; i + 8 <= n; i += 8) {
            // memcpy allows texts at any alignment. Byte order does not matter, because both words
            // are loaded alike and each byte is mapped on its own.
            std::uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y && ascii_lower8(x) != ascii_lower8(y)) return false;
        }
    }
    // Compares the last bytes, up to seven, or the whole text when it is shorter than 16.
    for (; i < n; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode_at(s, i);
        if (!d.valid || !is_white_space(d.cp)) break;
        i += d.len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // Steps back one whole code point at a time; an invalid tail gives start == end and stops
        // the trimming.
        const std::size_t start = valid_start_before(s, end);
        if (start == end || !is_white_space(decode_at(s, start).cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> pieces;
    s = trim_start(s);
    while (!s.empty()) {
        std::size_t i = 0;
        while (i < s.size()) {
            const Decoded d = decode_at(s, i);
            // Invalid bytes stay inside the piece they stand in.
            if (d.valid && is_white_space(d.cp)) break;
            i += d.len;
        }
        pieces.push_back(s.substr(0, i));
        // Trimming before the next round means a piece begins with something other than white
        // space, so no empty piece is stored.
        s = trim_start(s.substr(i));
    }
    return pieces;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // plain ASCII eight bytes at a time
        std::uint64_t word;
        while (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) i += 8;
        if (i >= s.size()) break;
        // Reached for ASCII bytes in a word that also holds others, or in a tail of under eight
        // bytes.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode_at(s, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // The spare eight bytes cover four single bad bytes, each growing from one byte to three; more
    // make the string grow.
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode_at(s, i);
        if (d.valid)
            out.append(s.substr(i, d.len));
        else
            out.append("\xEF\xBF\xBD");
        i += d.len;
    }
    return out;
}

std::size_t encode_utf8(char32_t cp, char* out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // U+20AC gives E2 82 AC: the top four bits, then six, then six.
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    // The arguments are evaluated before append runs, so the bytes are filled in when it copies
    // them.
    out.append(bytes, encode_utf8(cp, bytes));
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
    // Needs i < s.size(), as decode_at does.
    const Decoded d = decode_at(s, i);
    i += d.len;
    return d.valid ? d.cp : U'\uFFFD';
}

std::size_t code_point_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
    return n;
}

std::string_view first_code_points(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) next_code_point(s, i);
    return s.substr(0, i);
}

std::string echoed_value(std::string_view value, std::size_t limit) {
    const std::string_view head = first_code_points(value, limit);
    // Equal byte lengths mean that nothing was cut off, so the full count is needed only for long
    // values. With a limit of 3, "abcde" becomes "abc… (5 characters)".
    if (head.size() == value.size()) return std::string(value);
    return std::string(head) + "\u2026 (" + std::to_string(code_point_count(value)) + " characters)";
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Only one "+" is dropped, so "++5" fails here, as does "+" alone.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow shows in ec, trailing text such as in "12x" in the end pointer.
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace corvane_client::text
