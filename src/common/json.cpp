/*
 * Reads JSON text into one flat array of nodes, rebuilds or edits such arrays, turns them into
 * typed values with positioned errors, and writes JSON text again. The parser first plans its
 * sizes in a quick pass, then descends over the text; containers refer to their children by index,
 * and decoded strings lie together in one arena. Builders and generic conversion fill the same
 * storage, so the record readers, variant readers and codecs work on a value whatever it came
 * from. Failures carry a line and column that follow a streaming reader's view of the text. The
 * writer is separate: it appends to a text and keeps a stack of open containers to place commas
 * and line breaks.
 */
#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane_client::json {

std::string Error::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

namespace flat {

// A binary search over the line starts. For the text "{\n  1" the starts are 0 and 2; offset 4
// lies after both, so the line is 2 and the column 4 - 2 = 2. The column is thus the number of
// bytes before the offset on its line, and counts bytes, not characters.
Pos Storage::at_offset(std::uint32_t offset) const {
    // lines[0] is 0, so the line found is at least the first
    const auto it = std::upper_bound(lines.begin(), lines.end(), offset);
    const auto line = static_cast<std::uint32_t>(it - lines.begin());
    return Pos{line, offset - lines[line - 1]};
}

// Positions come from one of two sources. A parsed document derives them from byte offsets in its
// nodes; a built one may hold three entries per node in the order begin, start, end. Without
// either, the result is a default Pos. The index is widened before multiplying because three times
// a 32-bit index can exceed 32 bits.
Pos Storage::begin_of(std::uint32_t index) const {
    if (text_positions) return at_offset(nodes[index].begin);
    return positions.empty() ? Pos{} : positions[3 * std::size_t{index}];
}

// One column further than begin_of, because a reader that has looked at a value's first byte
// counts that byte as well. Built documents store this position separately instead of deriving it.
Pos Storage::start_of(std::uint32_t index) const {
    if (text_positions) {
        Pos p = at_offset(nodes[index].begin);
        ++p.column;
        return p;
    }
    return positions.empty() ? Pos{} : positions[3 * std::size_t{index} + 1];
}

Pos Storage::end_of(std::uint32_t index) const {
    if (text_positions) return at_offset(nodes[index].end);
    return positions.empty() ? Pos{} : positions[3 * std::size_t{index} + 2];
}

}  // namespace flat

// A linear search in member order, so with repeated keys the first one is found. Where the last is
// wanted, sort_members_last_wins has to run on the document first. A missing key gives an empty
// Value, which differs from a member holding null.
Value Value::find(std::string_view key) const {
    const auto m = members();
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m.key(i) == key) return m.value(i);
    return {};
}

namespace {

// ---- UTF-8 -------------------------------------------------------------------

// Length of the UTF-8 sequence at p (n bytes available). For an invalid
// sequence, `valid` is false and the result is the length of its maximal
// valid prefix (at least 1): the bytes one replacement character stands for.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, bool& valid) {
    unsigned char b = p[0];
    valid = true;
    if (b < 0x80) return 1;
    std::size_t need;
    // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise admit
    // overlong forms, ED the surrogates, and F4 code points above U+10FFFF. The later bytes need
    // just 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        valid = false;
        return 1;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        // A sequence cut off by the end of the text counts as invalid with the bytes present. For
        // E2 82 followed by 41 the loop stops at index 2 in the same way, so the two bytes become
        // one replacement and the 41 is read afresh as a letter.
        if (i >= n) { valid = false; return i; }
        unsigned char c = p[i];
        if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) { valid = false; return i; }
    }
    return i;
}


// ---- messages ----------------------------------------------------------------

constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
// Shared by the parser and read_external_variant, so a value of the wrong shape for an enum reads
// like a syntax error at that place.
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
// Used after the document's value and also for surplus elements of a pair or of a record written
// as an array.
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Containers that may be open at once: value() is called with the number already open and refuses
// another at 128, so the 129th nested bracket fails. This bounds the parser's recursion, and with
// it the recursion of later walks over a parsed document.
constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- parser ------------------------------------------------------------------

using flat::Node;
using flat::Storage;

// Texts are addressed by 32-bit offsets.
constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

// What a first, quick pass over the text finds, so that the parser makes
// every vector at its final size once: the element (member) count of each
// container in the order the containers open, the number of nodes (values
// and keys), the bytes inside strings (the decoded strings are no longer)
// and where the lines start. Only a hint: the parser still checks every
// byte, and on invalid text the counts may be wrong.
struct Plan {
    std::vector<std::uint32_t> counts;
    std::size_t nodes = 1;
    std::size_t string_bytes = 0;
};

// The index of the first quote, backslash or control character from `i`
// on, or, when there is none, of one of the last bytes before `n` (fewer
// than eight): string contents are skipped eight bytes at a time.
std::size_t skip_plain_bytes(const char* s, std::size_t i, std::size_t n) {
    // Multiplying by kOnes repeats a byte in all eight lanes of the word. XOR with the repeated
    // quote or backslash makes a matching lane zero, and subtracting one from a zero lane sets its
    // high bit. For control characters 0x20 is subtracted instead; masking with ~w leaves out
    // bytes of 0x80 and above, so UTF-8 text is skipped as plain.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
        // a byte is zero in quote / backslash, or below 0x20 in w; a borrow
        // may mark bytes after the first one found, never one before it
        const std::uint64_t found =
            (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w)) & kHighs;
        if (found) {
            // the first byte of the text is the lowest of the word on a little-endian machine
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(found) : std::countl_zero(found);
            // The marker is the high bit of its byte, and dividing by eight gives the byte's
            // index. On a little-endian machine a hit in the third byte sets bit 23, and 23 >> 3
            // is 2.
            return i + static_cast<std::size_t>(bit >> 3);
        }
        i += 8;
    }
    return i;
}

Plan plan_text(std::string_view s, std::vector<std::uint32_t>& lines) {
    const std::size_t n = s.size();
    std::size_t containers = 0, newlines = 0;
    // Brackets and line feeds inside strings are counted here too, so the totals are upper bounds.
    // They serve as reservations alone; the entries themselves are added by the second loop, which
    // skips string contents.
    for (char c : s) {
        containers += (c == '[') | (c == '{');
        newlines += c == '\n';
    }
    Plan plan;
    plan.counts.reserve(containers);
    lines.reserve(newlines + 1);
    lines.push_back(0);
    // An element of an array is counted when something but blanks stands
    // before its comma or the close; a member of an object when its colon
    // does. Deeper than the parser goes, nothing more is counted.
    struct Level {
        // The container's place in plan.counts, given when it opens. Inner containers close before
        // outer ones, so the count must be stored by this index and not appended at the close.
        std::uint32_t slot;
        std::uint32_t count;
        bool object;
        bool pending;
    };
    // One level more than the parser accepts, so the container that it will refuse still has a
    // place here. The check before pushing lets depth reach 129, hence the last index written is
    // 128.
    Level stack[kMaxDepth + 1];
    int depth = 0;
    // The last element has no comma after it, so its pending mark is added at the close. In
    // "[1,[2]]" the inner array closes with 0 + 1 elements; the outer one has 1 from its comma and
    // 1 pending, giving 2. The nodes are then 1 for the root, 1 and 2, in all 4. A member of an
    // object takes two nodes, key and value.
    const auto close_level = [&](const Level& level) {
        const std::uint32_t count = level.count + (level.pending ? 1 : 0);
        plan.counts[level.slot] = count;
        plan.nodes += level.object ? 2 * std::size_t{count} : count;
    };
    std::size_t k = 0;
    for (; k < n; ++k) {
        const char c = s[k];
        switch (c) {
            case ' ': case '\t': case '\r': break;
            case '\n': lines.push_back(static_cast<std::uint32_t>(k + 1)); break;
            case '"': {
                if (depth > 0 && !stack[depth - 1].object) stack[depth - 1].pending = true;
                const std::size_t from = k + 1;
                // A backslash skips the byte after it as well, so an escaped quote does not end
                // the string. On text ending in a backslash k can step one past n, which is why
                // the length below uses the smaller of the two.
                for (k = skip_plain_bytes(s.data(), k + 1, n); k < n && s[k] != '"';) {
                    k += s[k] == '\\' ? 2 : 1;
                    k = skip_plain_bytes(s.data(), k, n);
                }
                plan.string_bytes += std::min(k, n) - from;
                break;
            }
            case '[':
            case '{':
                if (depth > 0 && !stack[depth - 1].object) stack[depth - 1].pending = true;
                if (depth > kMaxDepth) goto too_deep;
                stack[depth++] = Level{static_cast<std::uint32_t>(plan.counts.size()), 0, c == '{', false};
                plan.counts.push_back(0);
                break;
            case ']':
            case '}':
                if (depth > 0) close_level(stack[--depth]);
                break;
            case ',':
                if (depth > 0 && stack[depth - 1].pending) {
                    ++stack[depth - 1].count;
                    stack[depth - 1].pending = false;
                }
                break;
            case ':':
                if (depth > 0 && stack[depth - 1].object) stack[depth - 1].pending = true;
                break;
            default:
                if (depth > 0 && !stack[depth - 1].object) stack[depth - 1].pending = true;
        }
    }
    while (depth > 0) close_level(stack[--depth]);
    return plan;
too_deep:
    // The parser stops at the recursion limit; only the lines still count.
    for (; k < n; ++k)
        if (s[k] == '\n') lines.push_back(static_cast<std::uint32_t>(k + 1));
    while (depth > 0) close_level(stack[--depth]);
    return plan;
}

// Recursive descent over the text, into a flat node array: a container's
// children get their block at the array's end when it opens. Positions
// follow the streaming reader: "here" is the number of bytes consumed,
// "peek" counts the byte that was looked at as well.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text), st_(std::make_shared<Storage>()) {}

    JResult<Document> document() {
        if (s_.size() >= kMaxText)
            return fail(Error{fmt::format("the text is {} bytes, too large to read (4 GiB or more)", s_.size()), 0, 0});
        // The order matters from here: positions are marked as derived from the text, the plan
        // fills the line starts and sizes, room is reserved, and the root is made at slot 0 before
        // value() writes into it.
        st_->text_positions = true;
        Plan plan = plan_text(s_, st_->lines);
        counts_ = std::move(plan.counts);
        st_->nodes.reserve(plan.nodes);
        st_->arena.reserve(plan.string_bytes);
        st_->nodes.emplace_back();
        // A false result from any parsing method means that error_ has been set, which is what
        // allows it to be dereferenced here without a test.
        if (!value(0, 0)) return fail(std::move(*error_));
        if (skip_ws() >= 0) {
            fail_peek(kTrailingCharacters);
            return fail(std::move(*error_));
        }
        counts_ = {};
        return Document(std::move(st_));
    }

private:
    // Position of a byte index, counting lines from the text's start.
    Pos position_of(std::size_t idx) const {
        idx = std::min(idx, s_.size());
        std::size_t line = 1, line_start = 0;
        for (std::size_t i = 0; i < idx; ++i)
            if (s_[i] == '\n') { ++line; line_start = i + 1; }
        return Pos{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(idx - line_start)};
    }
    bool fail_at(const char* msg, std::size_t idx) {
        error_ = error_at(msg, position_of(idx));
        return false;
    }
    bool fail_here(const char* msg) { return fail_at(msg, i_); }
    bool fail_peek(const char* msg) { return fail_at(msg, i_ + 1); }

    // Skips blanks, tabs, CR and LF; the next byte or -1 at the end.
    int skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i_;
            } else {
                return static_cast<unsigned char>(c);
            }
        }
        return -1;
    }

    // The reference holds only until the node array grows. Methods therefore pass slot numbers
    // down and fetch the node again after parsing children, instead of keeping a reference across
    // a call that may allocate.
    Node& node(std::uint32_t slot) { return st_->nodes[slot]; }
    std::uint32_t here() const { return static_cast<std::uint32_t>(i_); }

    // The counted size of the next container to open.
    std::uint32_t next_count() { return next_container_ < counts_.size() ? counts_[next_container_++] : 0; }

    // A block of `n` nodes at the end of the array.
    std::uint32_t allocate(std::size_t n) {
        const std::size_t at = st_->nodes.size();
        st_->nodes.resize(at + n);
        return static_cast<std::uint32_t>(at);
    }
    // A block of `capacity` children of `width` nodes each that turned out
    // too small (only on invalid text, where the counts can be wrong) moves
    // to the end with twice the room.
    std::uint32_t grow(std::uint32_t first, std::size_t& capacity, std::size_t width) {
        // The iterators are taken after allocating, because the resize may move the array. With
        // capacity 2 and width 2, eight nodes are added and four copied. Nested blocks stay where
        // they are, since the copied nodes refer to them by absolute index; the old block simply
        // remains unused.
        const std::uint32_t moved = allocate(2 * capacity * width);
        std::copy_n(st_->nodes.begin() + first, capacity * width, st_->nodes.begin() + moved);
        capacity *= 2;
        return moved;
    }

    bool value(std::uint32_t slot, int depth) {
        int c = skip_ws();
        if (c < 0) return fail_peek(kEofValue);
        // Recorded after the blanks, so the value's range starts at its own first byte; the
        // matching end is written once the value has been read whole, before any blanks that
        // follow.
        node(slot).begin = here();
        switch (c) {
            case 'n':
                ++i_;
                if (!ident("ull")) return false;
                node(slot).kind = Kind::Null;
                break;
            case 't':
                ++i_;
                if (!ident("rue")) return false;
                node(slot).kind = Kind::Bool;
                node(slot).boolean = true;
                break;
            case 'f':
                ++i_;
                if (!ident("alse")) return false;
                node(slot).kind = Kind::Bool;
                break;
            case '-':
                ++i_;
                if (!number(slot, false)) return false;
                break;
            case '"':
                ++i_;
                if (!string(slot)) return false;
                break;
            case '[':
                // The check comes before the bracket is consumed, and the reported column counts
                // the bracket through the peek position.
                if (depth >= kMaxDepth) return fail_peek(kRecursionLimit);
                ++i_;
                if (!array(slot, depth + 1)) return false;
                break;
            case '{':
                if (depth >= kMaxDepth) return fail_peek(kRecursionLimit);
                ++i_;
                if (!object(slot, depth + 1)) return false;
                break;
            default:
                if (is_digit(static_cast<char>(c))) {
                    if (!number(slot, true)) return false;
                    break;
                }
                return fail_peek(kExpectedValue);
        }
        node(slot).end = here();
        return true;
    }

    bool ident(const char* rest) {
        // A byte is consumed before it is compared, so the position includes the wrong one: "nulx"
        // fails at column 4. A text that stops early, such as "nu", fails at column 2 with the
        // end-of-text message.
        for (const char* p = rest; *p; ++p) {
            if (i_ >= s_.size()) return fail_here(kEofValue);
            if (s_[i_++] != *p) return fail_here(kExpectedIdent);
        }
        return true;
    }

    // The number after its sign; i_ is at the first digit.
    bool number(std::uint32_t slot, bool positive) {
        const std::size_t n = s_.size();
        // A minus sign was consumed by value(), so the lexeme begins one byte earlier for a
        // negative number. The full lexeme is needed later for from_chars, which reads the sign
        // itself.
        const std::size_t lexeme_start = positive ? i_ : i_ - 1;
        if (i_ >= n) return fail_here(kEofValue);
        char first = s_[i_++];
        const std::size_t int_start = i_ - 1;
        // A zero must stand alone in the integer part. "01" is refused at column 2, where the
        // second digit is looked at, while "0", "0.5" and "0e1" go on to the next steps.
        if (first == '0') {
            if (i_ < n && is_digit(s_[i_])) return fail_peek(kInvalidNumber);
        } else if (first >= '1' && first <= '9') {
            while (i_ < n && is_digit(s_[i_])) ++i_;
        } else {
            return fail_here(kInvalidNumber);
        }
        const std::size_t int_end = i_;
        std::size_t frac_start = i_, frac_end = i_;
        bool is_float = false;
        if (i_ < n && s_[i_] == '.') {
            ++i_;
            frac_start = i_;
            while (i_ < n && is_digit(s_[i_])) ++i_;
            frac_end = i_;
            // At least one digit must follow the point. Whether more text follows picks the
            // message: "1.x" is an invalid number, "1." at the end of the text is an unexpected
            // end.
            if (frac_end == frac_start) return fail_peek(i_ < n ? kInvalidNumber : kEofValue);
            is_float = true;
        }
        long long exponent = 0;
        if (i_ < n && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            bool negative_exp = false;
            if (i_ < n && (s_[i_] == '+' || s_[i_] == '-')) negative_exp = s_[i_++] == '-';
            if (i_ >= n) return fail_here(kEofValue);
            if (!is_digit(s_[i_++])) return fail_here(kInvalidNumber);
            exponent = s_[i_ - 1] - '0';
            while (i_ < n && is_digit(s_[i_])) {
                // The value stops growing once it has nine digits, at most 999999999, so a long
                // row of exponent digits cannot overflow it. The digits are still consumed. The
                // number is used just to tell overflow from underflow, for which such a size is
                // ample.
                if (exponent < 100000000) exponent = exponent * 10 + (s_[i_] - '0');
                ++i_;
            }
            if (negative_exp) exponent = -exponent;
            is_float = true;
        }
        Node& v = node(slot);
        if (!is_float) {
            std::uint64_t sig = 0;
            bool overflow = false;
            for (std::size_t k = int_start; k < int_end; ++k) {
                unsigned d = static_cast<unsigned>(s_[k] - '0');
                // Tests the next step before taking it. For 18446744073709551615 the last digit is
                // 5 and sig is 1844674407370955161, equal to (max - 5) / 10, so it fits. With a
                // last digit of 6 the bound is one lower and the number counts as too large; it is
                // then read as a float.
                if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) { overflow = true; break; }
                sig = sig * 10 + d;
            }
            if (!overflow) {
                if (positive) {
                    v.kind = Kind::PosInt;
                    v.u.uint = sig;
                    return true;
                }
                // The magnitude may reach 2^63, one more than a positive signed value can hold.
                // That case is given as the minimum directly, since converting it first and
                // negating would overflow. A zero is excluded so that "-0" keeps its sign as a
                // float.
                if (sig != 0 && sig <= (std::uint64_t{1} << 63)) {
                    v.kind = Kind::NegInt;
                    v.u.sint = sig == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(sig);
                    return true;
                }
                // -0 and integers below the signed range read as floats
            }
        }
        double d = 0.0;
        // Works on exactly the checked lexeme and does not depend on the locale, so the decimal
        // point is a point everywhere.
        auto res = std::from_chars(s_.data() + lexeme_start, s_.data() + i_, d, std::chars_format::general);
        if (res.ec == std::errc::result_out_of_range) {
            // Decimal exponent of the first significant digit decides
            // between overflow (an error) and underflow (zero).
            long long magnitude = 0;
            // The first significant digit gives the decimal exponent. In "1e400" it is 0, and 0 +
            // 400 is positive: an error. In "0.001e-400" it is the third fraction digit, -3, and
            // -403 means a value too small, read as zero. A later digit cannot change the
            // decision, so both loops stop at the first one found.
            bool found = false;
            for (std::size_t k = int_start; k < int_end && !found; ++k)
                if (s_[k] != '0') { magnitude = static_cast<long long>(int_end - k) - 1; found = true; }
            for (std::size_t k = frac_start; k < frac_end && !found; ++k)
                if (s_[k] != '0') { magnitude = -static_cast<long long>(k - frac_start) - 1; found = true; }
            if (found && magnitude + exponent > 0) return fail_here(kNumberOutOfRange);
            // from_chars leaves its target unchanged when out of range, so the zero is set here,
            // with the lexeme's sign.
            d = positive ? 0.0 : -0.0;
        } else if (res.ec != std::errc() || !std::isfinite(d)) {
            return fail_here(kNumberOutOfRange);
        }
        v.kind = Kind::Float;
        v.u.real = d;
        return true;
    }

    // The string after its opening quote, decoded onto the arena's end.
    bool string(std::uint32_t slot) {
        std::string& out = st_->arena;
        const std::size_t begin = out.size();
        const std::size_t n = s_.size();
        // Start of the stretch not yet copied. Plain bytes are appended in one piece when an
        // escape or the closing quote is met, instead of byte by byte.
        std::size_t run = i_;
        for (;;) {
            // The fast skip may stop up to seven bytes before the end of the text without having
            // found anything, so the loop below looks at the remaining bytes one at a time.
            i_ = skip_plain_bytes(s_.data(), i_, n);
            while (i_ < n) {
                auto c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++i_;
            }
            if (i_ >= n) return fail_at(kEofString, n);
            char c = s_[i_];
            if (c == '"') {
                out.append(s_.data() + run, i_ - run);
                ++i_;
                break;
            }
            if (c == '\\') {
                out.append(s_.data() + run, i_ - run);
                ++i_;
                if (!escape(out)) return false;
                run = i_;
                continue;
            }
            ++i_;
            return fail_here(kControlCharacter);
        }
        const std::size_t length = out.size() - begin;
        // Checked once over the decoded string, after the closing quote; the error is therefore
        // placed behind that quote and not at the bad byte. Escapes append whole characters, so
        // invalid bytes can come only from the text itself.
        if (!text::is_valid_utf8(std::string_view(out).substr(begin))) return fail_here(kInvalidCodePoint);
        Node& v = node(slot);
        v.kind = Kind::String;
        // An offset and a length, not a pointer: the arena may move when a later string is
        // appended.
        v.u.str = Node::Span{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(length)};
        return true;
    }

    bool escape(std::string& out) {
        if (i_ >= s_.size()) return fail_here(kEofString);
        char c = s_[i_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': return unicode_escape(out);
            default: return fail_here(kInvalidEscape);
        }
    }

    bool hex4(std::uint32_t& value) {
        // With fewer than four bytes left, the position jumps to the end of the text so that the
        // error points there, even when one of the remaining bytes is not a hex digit.
        if (i_ + 4 > s_.size()) {
            i_ = s_.size();
            return fail_here(kEofString);
        }
        value = 0;
        for (int k = 0; k < 4; ++k) {
            int h = text::hex_value(s_[i_++]);
            if (h < 0) return fail_here(kInvalidEscape);
            value = (value << 4) | static_cast<std::uint32_t>(h);
        }
        return true;
    }

    bool unicode_escape(std::string& out) {
        std::uint32_t n1 = 0;
        if (!hex4(n1)) return false;
        // A trailing surrogate may not come first. A leading one must be followed directly by a
        // second escape holding a trailing one; other values are complete characters already.
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here(kLoneSurrogate);
        if (n1 < 0xD800 || n1 > 0xDBFF) {
            text::append_utf8(out, n1);
            return true;
        }
        for (char expected : {'\\', 'u'}) {
            if (i_ >= s_.size()) return fail_here(kEofString);
            if (s_[i_++] != expected) return fail_here(kEndOfHexEscape);
        }
        std::uint32_t n2 = 0;
        if (!hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(kLoneSurrogate);
        text::append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        return true;
    }

    // After '['.
    bool array(std::uint32_t slot, int depth) {
        node(slot).kind = Kind::Array;
        // Taken before anything else is read, and for an empty array too. The plan has one count
        // per container in opening order, so a skipped or late call would give the containers that
        // follow the wrong sizes.
        std::size_t capacity = next_count();
        int c = skip_ws();
        if (c < 0) return fail_peek(kEofList);
        if (c == ']') {
            ++i_;
            return true;
        }
        // Room for at least one element, since something other than the close was seen. A capacity
        // of zero would also stay zero when grow doubles it.
        capacity = std::max<std::size_t>(capacity, 1);
        std::uint32_t first = allocate(capacity);
        std::uint32_t count = 0;
        for (;;) {
            if (count == capacity) first = grow(first, capacity, 1);
            if (!value(first + count, depth)) return false;
            ++count;
            Next next = after_element(']', kEofList, kExpectedListCommaOrEnd);
            if (next == Next::Failed) return false;
            if (next == Next::Closed) break;
        }
        // The block is linked to its container after the last element, because grow may have moved
        // it meanwhile. On an error the links are left unset, and the whole storage is dropped
        // with the parser.
        node(slot).u.first = first;
        node(slot).count = count;
        return true;
    }

    enum class Next { Closed, More, Failed };
    Next failed(const char* msg) {
        fail_peek(msg);
        return Next::Failed;
    }
    // After an element or member: the closing bracket, or a comma followed
    // by something other than the closing bracket.
    Next after_element(char close, const char* eof_msg, const char* comma_msg) {
        // On More, i_ stands at the first byte of the next element, blanks already skipped. The
        // close after a comma is checked before the end of the text, so "[1,]" reports a trailing
        // comma and "[1," an unexpected end of a value.
        int c = skip_ws();
        if (c < 0) return failed(eof_msg);
        if (c == close) {
            ++i_;
            return Next::Closed;
        }
        if (c != ',') return failed(comma_msg);
        ++i_;
        c = skip_ws();
        if (c == close) return failed(kTrailingComma);
        if (c < 0) return failed(kEofValue);
        return Next::More;
    }

    // After '{'.
    bool object(std::uint32_t slot, int depth) {
        node(slot).kind = Kind::Object;
        std::size_t capacity = next_count();
        int c = skip_ws();
        if (c < 0) return fail_peek(kEofObject);
        if (c == '}') {
            ++i_;
            return true;
        }
        capacity = std::max<std::size_t>(capacity, 1);
        // A member takes two neighbouring nodes, the key and then its value, so member i has its
        // key at first + 2 * i. Other code here relies on that layout when it reads, renames or
        // sorts members.
        std::uint32_t first = allocate(2 * capacity);
        std::uint32_t count = 0;
        for (;;) {
            if (count == capacity) first = grow(first, capacity, 2);
            // Tested for each member, as the byte after a comma is known just not to be a brace.
            // Repeated keys are not refused here: both members are kept, and the readers decide
            // what a repeat means.
            if (c != '"') return fail_peek(kKeyMustBeString);
            const std::uint32_t key = first + 2 * count;
            node(key).begin = here();
            ++i_;
            if (!string(key)) return false;
            node(key).end = here();
            c = skip_ws();
            if (c < 0) return fail_peek(kEofObject);
            if (c != ':') return fail_peek(kExpectedColon);
            ++i_;
            if (!value(key + 1, depth)) return false;
            ++count;
            Next next = after_element('}', kEofObject, kExpectedObjectCommaOrEnd);
            if (next == Next::Failed) return false;
            if (next == Next::Closed) break;
            // after_element returned More, so a byte exists at this index and no bounds test is
            // needed.
            c = static_cast<unsigned char>(s_[i_]);
        }
        node(slot).u.first = first;
        node(slot).count = count;
        return true;
    }

    std::string_view s_;
    std::shared_ptr<Storage> st_;
    std::vector<std::uint32_t> counts_;
    std::size_t next_container_ = 0;
    std::size_t i_ = 0;
    std::optional<Error> error_;
};

// ---- float text --------------------------------------------------------------

// Shortest round-trip text: plain notation for decimal exponents -5..15
// (always with a fraction), otherwise d[.ddd]e±x; `plus` writes the '+' of
// positive exponents.
std::string float_text(double d, bool plus) {
    // JSON has no notation for these; the words serve messages, while Writer::number turns such
    // values into null before coming here.
    if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    // Splits the scientific form into bare digits and an exponent. 1500 arrives as "1.5e+03" and
    // becomes the digits "15" with exponent 3. The exponent's sign is taken off first because
    // from_chars does not accept a plus.
    auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits += c;
    int exp = 0;
    std::string_view etext = sci.substr(epos + 1);
    bool eneg = !etext.empty() && etext[0] == '-';
    if (!etext.empty() && (etext[0] == '+' || etext[0] == '-')) etext.remove_prefix(1);
    std::from_chars(etext.data(), etext.data() + etext.size(), exp);
    if (eneg) exp = -exp;
    // to_chars gives the shortest digits; drop any trailing zeros of the mantissa
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (exp >= -5 && exp <= 15) {
        if (exp >= 0) {
            // The point stands after exp + 1 digits. "15" with exponent 3 needs four, so two zeros
            // are added: "1500.0". "125" with exponent 1 is split after two digits: "12.5". The
            // added ".0" keeps a whole number recognisable as a float when read back.
            auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        } else {
            // "15" with exponent -4 gets three zeros after the point: "0.00015". Exponent -1 needs
            // none.
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    if (exp < 0) out += '-';
    else if (plus) out += '+';
    out += std::to_string(exp < 0 ? -exp : exp);
    return out;
}

// The reader's way of showing a string in a message: quoted, with the
// usual backslash escapes and other control characters as \u{..}.
std::string debug_string(std::string_view s) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = p[i];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else if (c == 0xC2 && i + 1 < s.size() && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) {
                    out += fmt::format("\\u{{{:x}}}", p[i + 1]);
                    ++i;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// The wording depends on the number of names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`". An
// empty list would leave the phrase unfinished, so the callers handle that case themselves.
std::string one_of(const std::vector<std::string_view>& names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

}  // namespace

JResult<Document> parse_document(std::string_view text) { return Parser(text).document(); }

// ---- building ------------------------------------------------------------------

DocumentBuilder::DocumentBuilder(bool positions) : storage_(std::make_shared<flat::Storage>()) {
    // The root exists from the start, at slot 0, so it can be filled like any other slot.
    storage_->nodes.emplace_back();
    // A non-empty vector is itself the sign that positions are kept: allocate then extends it with
    // the nodes, and place stops ignoring its arguments.
    if (positions) storage_->positions.resize(3);
}

// The nodes and the per-node side tables must keep matching lengths, since they are indexed by the
// same slot. A table not in use stays empty. The limit is tested before any resize, so a throw
// leaves the document as it was.
std::uint32_t DocumentBuilder::allocate(std::size_t count) {
    auto& st = *storage_;
    const std::size_t at = st.nodes.size();
    if (at + count >= kMaxText) throw std::length_error("JSON document of more than 4 G values");
    st.nodes.resize(at + count);
    if (!st.positions.empty()) st.positions.resize(3 * (at + count));
    if (!st.texts.empty()) st.texts.resize(at + count);
    return static_cast<std::uint32_t>(at);
}

void DocumentBuilder::boolean(std::uint32_t slot, bool b) {
    node(slot).kind = Kind::Bool;
    node(slot).boolean = b;
}

void DocumentBuilder::uinteger(std::uint32_t slot, std::uint64_t u) {
    node(slot).kind = Kind::PosInt;
    node(slot).u.uint = u;
}

void DocumentBuilder::integer(std::uint32_t slot, std::int64_t i) {
    // Non-negative numbers are stored as PosInt, as the parser does, so NegInt holds negative
    // values alone. read_unsigned depends on this when it refuses NegInt without looking at the
    // number.
    if (i >= 0) return uinteger(slot, static_cast<std::uint64_t>(i));
    node(slot).kind = Kind::NegInt;
    node(slot).u.sint = i;
}

void DocumentBuilder::real(std::uint32_t slot, double d) {
    node(slot).kind = Kind::Float;
    node(slot).u.real = d;
}

flat::Node::Span DocumentBuilder::keep(std::string_view s) {
    auto& arena = storage_->arena;
    // Checked before appending, so a span that has been handed out fits in 32 bits and a throw
    // adds nothing to the arena.
    if (arena.size() + s.size() >= kMaxText) throw std::length_error("JSON document of more than 4 GiB of strings");
    const flat::Node::Span span{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(s.size())};
    arena.append(s);
    return span;
}

void DocumentBuilder::string(std::uint32_t slot, std::string_view s) {
    node(slot).kind = Kind::String;
    node(slot).u.str = keep(s);
}

void DocumentBuilder::source_text(std::uint32_t slot, std::string_view text) {
    auto& texts = storage_->texts;
    // The table is made at the first use, with an empty span for the nodes that exist by then;
    // later blocks are covered by allocate. Documents without source texts pay nothing for it.
    if (texts.empty()) texts.resize(storage_->nodes.size(), flat::Node::Span{0, 0});
    texts[slot] = keep(text);
}

std::uint32_t DocumentBuilder::array(std::uint32_t slot, std::size_t count) {
    // The block is allocated before the node is looked up, because allocating may move the node
    // array. The returned index stays good through later allocations, so a caller can fill the
    // children one after another while they add blocks of their own.
    const std::uint32_t first = allocate(count);
    node(slot).kind = Kind::Array;
    node(slot).count = static_cast<std::uint32_t>(count);
    node(slot).u.first = first;
    return first;
}

std::uint32_t DocumentBuilder::object(std::uint32_t slot, std::size_t count) {
    const std::uint32_t first = allocate(2 * count);
    node(slot).kind = Kind::Object;
    node(slot).count = static_cast<std::uint32_t>(count);
    node(slot).u.first = first;
    // The keys are made strings at once, empty until the caller names them, so that the key slots
    // have their proper kind from the beginning.
    for (std::size_t i = 0; i < count; ++i) string(first + 2 * static_cast<std::uint32_t>(i), {});
    return first;
}

void DocumentBuilder::place(std::uint32_t slot, Pos begin, Pos start, Pos end) {
    auto& positions = storage_->positions;
    if (positions.empty()) return;
    positions[3 * std::size_t{slot}] = begin;
    positions[3 * std::size_t{slot} + 1] = start;
    positions[3 * std::size_t{slot} + 2] = end;
}

// A deep copy into this builder's storage: strings go to its own arena and nothing refers back to
// the source document. The recursion is as deep as the value is nested.
void DocumentBuilder::copy(std::uint32_t slot, const Value& v) {
    switch (v.kind()) {
        case Kind::Null: null(slot); break;
        case Kind::Bool: boolean(slot, v.boolean()); break;
        case Kind::PosInt: uinteger(slot, v.uint()); break;
        case Kind::NegInt: integer(slot, v.sint()); break;
        case Kind::Float: real(slot, v.real()); break;
        case Kind::String: string(slot, v.str()); break;
        case Kind::Array: {
            const auto items = v.items();
            const std::uint32_t first = array(slot, items.size());
            for (std::size_t i = 0; i < items.size(); ++i) copy(first + static_cast<std::uint32_t>(i), items[i]);
            break;
        }
        case Kind::Object: {
            const auto members = v.members();
            const std::uint32_t first = object(slot, members.size());
            for (std::size_t i = 0; i < members.size(); ++i) {
                const auto key = first + 2 * static_cast<std::uint32_t>(i);
                const Member m = members[i];
                string(key, m.key);
                // A Member supplies the end of its key but no other key position, so begin and
                // start are left at their defaults. The end is what errors about unknown and
                // duplicate fields point at.
                place(key, {}, {}, m.key_end);
                copy(key + 1, m.value);
            }
            break;
        }
    }
    // For a value that is not a string, str() gives the source text kept beside it, if there is
    // one. For a string it is the content, already copied above.
    if (v.kind() != Kind::String && !v.str().empty()) source_text(slot, v.str());
    place(slot, v.begin_pos(), v.start_pos(), v.end_pos());
}

Document array_slice(const Value& array, std::size_t from, std::size_t count) {
    const auto items = array.items();
    // The start is cut to the size first, so the subtraction below cannot go under zero. For an
    // array of 3, from 5 and count 2 become 3 and 0: an empty array.
    from = std::min(from, items.size());
    count = std::min(count, items.size() - from);
    DocumentBuilder b(true);
    const std::uint32_t first = b.array(b.root(), count);
    for (std::size_t i = 0; i < count; ++i) b.copy(first + static_cast<std::uint32_t>(i), items[from + i]);
    // The slice takes the positions of the whole array, and its items keep theirs, so errors
    // raised while reading it name places in the original text.
    b.place(b.root(), array.begin_pos(), array.start_pos(), array.end_pos());
    return b.finish();
}

Document DocumentBuilder::finish() {
    // The storage moves into the document, leaving the builder without any; it cannot be filled
    // further after this call.
    auto done = std::move(storage_);
    done->nodes.shrink_to_fit();
    done->arena.shrink_to_fit();
    return Document(std::move(done));
}

flat::Storage& Document::own() {
    // the storage is shared only by copies of this document; they keep theirs
    auto mine = storage_.use_count() == 1 ? std::const_pointer_cast<flat::Storage>(storage_)
                                          : std::make_shared<flat::Storage>(*storage_);
    // The document is itself a Value for the root, and after a copy its pointer would still lead
    // to the shared storage. It is bound anew to node 0 of the storage about to be changed.
    static_cast<Value&>(*this) = Value(mine.get(), 0);
    storage_ = mine;
    return *mine;
}

void Document::rename_keys(const Value& object, std::string_view from, std::string_view to) {
    // The object must belong to this very document, since its index is applied to this document's
    // nodes. That index remains right after own() copies the storage, because a copy has the same
    // layout.
    if (!storage_ || object.doc_ != storage_.get() || !object.is_object()) return;
    auto& st = own();
    const auto& container = st.nodes[object.index_];
    for (std::uint32_t i = 0; i < container.count; ++i) {
        auto& key = st.nodes[container.u.first + 2 * i];
        // Each member with this key is renamed, repeats included. Members already called by the
        // new name are not looked for, so the object may afterwards hold that key more than once.
        if (st.str_of(key) != from) continue;
        if (to.size() <= key.u.str.length) {
            // each key has bytes of its own in the arena
            std::copy(to.begin(), to.end(), st.arena.begin() + key.u.str.offset);
        } else {
            if (st.arena.size() + to.size() >= kMaxText) throw std::length_error("JSON document of more than 4 GiB of strings");
            // A longer name does not fit over the old bytes and goes to the arena's end; the old
            // bytes stay unused. The references to nodes hold, because only the arena grows here.
            key.u.str.offset = static_cast<std::uint32_t>(st.arena.size());
            st.arena.append(to);
        }
        key.u.str.length = static_cast<std::uint32_t>(to.size());
    }
}

namespace {

// Byte order of keys, the first byte looked at before the rest: keys of one
// object mostly differ there.
bool key_less(std::string_view a, std::string_view b) {
    // The bytes are compared as unsigned, matching the order string_view uses for char. With
    // signed chars a key starting with byte C3 would otherwise come before "a", and the two
    // branches would disagree.
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
}

}  // namespace

void Document::sort_members_last_wins() {
    if (!storage_) return;
    auto& st = own();
    auto& nodes = st.nodes;
    // what is kept per node besides the node itself moves with it
    const bool positions = !st.positions.empty(), texts = !st.texts.empty();
    std::vector<std::uint32_t> order;
    std::vector<flat::Node> pairs;
    std::vector<Pos> pair_positions;
    std::vector<flat::Node::Span> pair_texts;
    // The flat array brings nested objects along without recursion. Nodes can be moved freely
    // within a block, because what they contain is referred to by absolute index.
    for (auto& container : nodes) {
        if (container.kind != Kind::Object || container.count < 2) continue;
        const std::uint32_t first = container.u.first;
        const auto key_of = [&](std::uint32_t i) { return st.str_of(nodes[first + 2 * i]); };
        // keys already in strictly ascending order: nothing to sort, no repeat
        std::uint32_t ascending = 1;
        while (ascending < container.count && key_less(key_of(ascending - 1), key_of(ascending))) ++ascending;
        if (ascending == container.count) continue;
        order.resize(container.count);
        // Sorting works on member numbers, so the keys can still be read from their old places.
        // For the keys b, a, b the order 0, 1, 2 becomes 1, 0, 2; member 0 is then dropped in
        // favour of the equal one behind it, leaving a and the second b.
        for (std::uint32_t i = 0; i < container.count; ++i) order[i] = i;
        const auto less = [&](std::uint32_t a, std::uint32_t b) { return key_less(key_of(a), key_of(b)); };
        if (container.count <= 16) {
            // insertion sort (stable) after the ascending run
            for (std::uint32_t i = ascending; i < container.count; ++i) {
                const std::uint32_t item = order[i];
                std::uint32_t at = i;
                // An item moves past strictly greater keys alone, so equal keys keep their text
                // order. Picking the last of them as the winner rests on that, here as well as
                // with the stable sort.
                for (; at > 0 && less(item, order[at - 1]); --at) order[at] = order[at - 1];
                order[at] = item;
            }
        } else {
            std::stable_sort(order.begin(), order.end(), less);
        }
        pairs.clear();
        pair_positions.clear();
        pair_texts.clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            // of equal keys the later one stands later, and is kept
            if (i + 1 < order.size() && !less(order[i], order[i + 1])) continue;
            const std::size_t key = first + 2 * std::size_t{order[i]};
            // The survivors are gathered in a buffer first, since writing them straight back could
            // overwrite a member still to be moved. The buffer, like the others, is reused from
            // one object to the next.
            pairs.insert(pairs.end(), nodes.begin() + key, nodes.begin() + key + 2);
            if (positions)
                pair_positions.insert(pair_positions.end(), st.positions.begin() + 3 * key, st.positions.begin() + 3 * key + 6);
            if (texts) pair_texts.insert(pair_texts.end(), st.texts.begin() + key, st.texts.begin() + key + 2);
        }
        std::copy(pairs.begin(), pairs.end(), nodes.begin() + first);
        // (an iterator into an empty vector may not be moved)
        if (positions)
            std::copy(pair_positions.begin(), pair_positions.end(), st.positions.begin() + 3 * std::size_t{first});
        if (texts) std::copy(pair_texts.begin(), pair_texts.end(), st.texts.begin() + first);
        // The block keeps its size; a smaller count merely hides the nodes behind the last kept
        // member. No other index in the document has to change.
        container.count = static_cast<std::uint32_t>(pairs.size() / 2);
    }
}

// ---- generic conversion ------------------------------------------------------

nlohmann::json to_generic(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return v.boolean();
        case Kind::PosInt: return v.uint();
        case Kind::NegInt: return v.sint();
        case Kind::Float: return v.real();
        case Kind::String: return std::string(v.str());
        case Kind::Array: {
            auto j = nlohmann::json::array();
            for (const auto item : v.items()) j.push_back(to_generic(item));
            return j;
        }
        case Kind::Object: {
            auto j = nlohmann::json::object();
            const auto members = v.members();
            // Assignment through the key lets a later repeat replace an earlier one, unlike
            // Value::find, which gives the first. Positions and kept source texts are not carried
            // over.
            for (std::size_t i = 0; i < members.size(); ++i) j[std::string(members.key(i))] = to_generic(members.value(i));
            return j;
        }
    }
    return nullptr;
}

namespace {

void build_generic(DocumentBuilder& b, std::uint32_t slot, const nlohmann::json& j) {
    using T = nlohmann::json::value_t;
    switch (j.type()) {
        case T::null:
        // Null and discarded values write nothing and leave the slot as the builder made it.
        case T::discarded:
            break;
        case T::boolean: b.boolean(slot, j.get<bool>()); break;
        case T::number_unsigned: b.uinteger(slot, j.get<std::uint64_t>()); break;
        case T::number_integer: b.integer(slot, j.get<std::int64_t>()); break;
        case T::number_float: b.real(slot, j.get<double>()); break;
        case T::string: b.string(slot, j.get_ref<const std::string&>()); break;
        case T::array: {
            // The children get one contiguous block before any of them is filled; blocks for
            // nested containers come after it. Stepping a plain index is therefore enough to reach
            // the next child.
            std::uint32_t at = b.array(slot, j.size());
            for (const auto& item : j) build_generic(b, at++, item);
            break;
        }
        case T::object: {
            std::uint32_t at = b.object(slot, j.size());
            for (const auto& [k, val] : j.items()) {
                b.string(at, k);
                build_generic(b, at + 1, val);
                at += 2;
            }
            break;
        }
        case T::binary: {
            const auto& bytes = j.get_binary();
            // JSON has no binary type, so the bytes become an array of numbers from 0 to 255, the
            // same form Writer::generic gives them.
            std::uint32_t at = b.array(slot, bytes.size());
            for (auto byte : bytes) b.uinteger(at++, byte);
            break;
        }
    }
}

}  // namespace

Document from_generic(const nlohmann::json& j) {
    // Built without positions: errors raised on such a document come with default positions rather
    // than a place in a text.
    DocumentBuilder b;
    build_generic(b, b.root(), j);
    return b.finish();
}

// ---- error construction ------------------------------------------------------

std::string describe(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return v.boolean() ? "boolean `true`" : "boolean `false`";
        case Kind::PosInt: return fmt::format("integer `{}`", v.uint());
        case Kind::NegInt: return fmt::format("integer `{}`", v.sint());
        case Kind::Float: return fmt::format("floating point `{}`", float_text(v.real(), false));
        case Kind::String: return "string " + debug_string(v.str());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

Error error_at(std::string message, Pos pos) { return Error{std::move(message), pos.line, pos.column}; }

// For a value of the wrong kind, whereas invalid_value below is for the right kind with an
// unacceptable content: a string read as u16 is an invalid type, 70000 an invalid value.
Error invalid_type(const Value& v, std::string_view expected) {
    return error_at(fmt::format("invalid type: {}, expected {}", describe(v), expected), v.error_pos());
}

Error invalid_value(const Value& v, std::string_view expected) {
    return error_at(fmt::format("invalid value: {}, expected {}", describe(v), expected), v.error_pos());
}

Error invalid_length(std::size_t len, std::string_view expected, Pos pos) {
    return error_at(fmt::format("invalid length {}, expected {}", len, expected), pos);
}

Error unknown_variant(std::string_view name, const std::vector<std::string_view>& variants, Pos pos) {
    if (variants.empty()) return error_at(fmt::format("unknown variant `{}`, there are no variants", name), pos);
    return error_at(fmt::format("unknown variant `{}`, expected {}", name, one_of(variants)), pos);
}

Error unknown_field(std::string_view name, const std::vector<std::string_view>& fields, Pos pos) {
    if (fields.empty()) return error_at(fmt::format("unknown field `{}`, there are no fields", name), pos);
    return error_at(fmt::format("unknown field `{}`, expected {}", name, one_of(fields)), pos);
}

Error missing_field(std::string_view name, Pos pos) { return error_at(fmt::format("missing field `{}`", name), pos); }

Error duplicate_field(std::string_view name, Pos pos) {
    return error_at(fmt::format("duplicate field `{}`", name), pos);
}

std::string struct_expected_with_len(std::string_view expected, std::size_t n) {
    return fmt::format("{} with {} element{}", expected, n, n == 1 ? "" : "s");
}

// Where a streaming reader stands after item `index`: before the next element of an array, since
// the comma and blanks are passed, but right behind the value in an object. For "[1, 2]" index 0
// gives column 4, and index 1, the last, gives the array's end at column 6.
Pos resume_pos(const Value& container, std::size_t index) {
    if (container.is_array() && index + 1 < container.items().size()) return container.items()[index + 1].begin_pos();
    if (container.is_object() && index + 1 < container.members().size()) return container.members().value(index).end_pos();
    return container.end_pos();
}

// A negative integer has the right kind but lies out of range, so it is reported as an invalid
// value. Floats are refused as a type even when whole: 1.0 is not taken for 1.
JResult<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
    switch (v.kind()) {
        case Kind::PosInt:
            if (v.uint() <= max) return v.uint();
            return fail(invalid_value(v, name));
        case Kind::NegInt: return fail(invalid_value(v, name));
        default: return fail(invalid_type(v, name));
    }
}

JResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name) {
    switch (v.kind()) {
        case Kind::PosInt:
            // The comparison is made unsigned, before the conversion. 9223372036854775808 is thus
            // refused as too large instead of turning into a negative number.
            if (v.uint() <= static_cast<std::uint64_t>(std::max<std::int64_t>(max, 0))) return static_cast<std::int64_t>(v.uint());
            return fail(invalid_value(v, name));
        case Kind::NegInt:
            if (v.sint() >= min && v.sint() <= max) return v.sint();
            return fail(invalid_value(v, name));
        default: return fail(invalid_type(v, name));
    }
}

// ---- writer ------------------------------------------------------------------

namespace {

// The bytes that stand for themselves in a JSON string: printable ASCII but
// the quote and the backslash.
constexpr auto kPlainJsonByte = [] {
    std::array<bool, 256> plain{};
    // The byte 7F counts as plain too, as JSON requires escapes only below 20. Bytes from 80 up
    // are not plain: they first have to pass the UTF-8 check.
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// The length write_escaped gives the text, quotes included.
std::size_t escaped_length(const unsigned char* p, std::size_t n) {
    // Begins with the bytes plus two quotes and adds the differences: 1 for a two-character
    // escape, 5 for a six-character one, and for an invalid sequence its length is exchanged for
    // the 3 bytes of the replacement. Three bytes a, quote and 01 give 5 + 1 + 5 = 11. It has to
    // agree with write_escaped case by case, or the reservation misses.
    std::size_t length = n + 2;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (kPlainJsonByte[c]) {
            ++i;
        } else if (c >= 0x80) {
            bool ok;
            const std::size_t len = utf8_sequence(p + i, n - i, ok);
            if (!ok) length = length - len + 3;
            i += len;
        } else {
            const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
            length += short_form ? 1 : 5;
            ++i;
        }
    }
    return length;
}

}  // namespace

void write_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto& kPlain = kPlainJsonByte;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // A long text (a body of hundreds of megabytes) gets its room at once,
    // with some to spare for what follows it: growing the text step by step
    // would at its last step hold both the old and the doubled buffer.
    constexpr std::size_t kLongText = 64 * 1024;
    if (n > kLongText) {
        const std::size_t needed = out.size() + escaped_length(p, n);
        // The spare room is a thirty-second of the needed size but at least 64 KiB: 3,200,000
        // bytes reserve 3,300,000. Nothing is done when the capacity suffices already.
        if (needed > out.capacity()) out.reserve(needed + std::max(kLongText, needed / 32));
    }
    out += '"';
    // `run` marks the first byte not yet written. Plain bytes and valid multi-byte characters just
    // extend the stretch; it is copied when something has to be replaced, and once more at the
    // end.
    std::size_t i = 0, run = 0;
    while (i < n) {
        while (i < n && kPlain[p[i]]) ++i;
        if (i == n) break;
        unsigned char c = p[i];
        if (c >= 0x80) {
            bool ok;
            std::size_t len = utf8_sequence(p + i, n - i, ok);
            if (ok) {
                i += len;
                continue;
            }
            out.append(s.data() + run, i - run);
            // U+FFFD in UTF-8. One stands for the whole maximal prefix reported by utf8_sequence,
            // so the output is valid UTF-8 whatever bytes came in.
            out += "\xEF\xBF\xBD";
            i += len;
            run = i;
            continue;
        }
        out.append(s.data() + run, i - run);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
        ++i;
        run = i;
    }
    out.append(s.data() + run, n - run);
    out += '"';
}

std::string format_double(double d) { return float_text(d, true); }

// The indent follows the number of open containers, so the order of pushing, popping and calling
// this decides the column.
void Writer::newline() {
    out_ += '\n';
    out_.append(stack_.size() * static_cast<std::size_t>(indent_), ' ');
}

void Writer::before_value() {
    // key() has already written the comma and the line break for its member, so the value goes
    // directly behind the colon. The flag is cleared for the next value.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    auto& frame = stack_.back();
    if (!frame.empty) out_ += ',';
    frame.empty = false;
    if (indent_ > 0) newline();
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::integer(std::int64_t i) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
    return *this;
}

Writer& Writer::uinteger(std::uint64_t u) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    out_.append(buf, r.ptr);
    return *this;
}

Writer& Writer::number(double d) {
    // JSON cannot express infinities or NaN, so null is written. The test stands before
    // before_value because null() calls that itself; a second call would add another comma.
    if (!std::isfinite(d)) return null();
    before_value();
    out_ += float_text(d, true);
    return *this;
}

Writer& Writer::string(std::string_view s) {
    before_value();
    write_escaped(out_, s);
    return *this;
}

Writer& Writer::begin_object() {
    // The separator belongs to the enclosing container and must be written before the new frame is
    // pushed; otherwise the new object would be taken for its own first element.
    before_value();
    out_ += '{';
    stack_.push_back(Frame{true, true});
    return *this;
}

Writer& Writer::key(std::string_view k) {
    after_key_ = true;
    // Read before the frame is marked as no longer empty, else the first member would get a comma
    // too.
    const bool comma = !stack_.empty() && !stack_.back().empty;
    const bool breaks = !stack_.empty() && indent_ > 0;
    if (!stack_.empty()) stack_.back().empty = false;
    // A key of bytes that stand for themselves (every key the program
    // writes) goes in with one growth of the text: comma, line break and
    // indent, the quoted key and its colon.
    const auto* p = reinterpret_cast<const unsigned char*>(k.data());
    if (std::all_of(p, p + k.size(), [](unsigned char c) { return kPlainJsonByte[c]; })) {
        const std::size_t spaces = breaks ? stack_.size() * static_cast<std::size_t>(indent_) : 0;
        const std::size_t at = out_.size();
        // For a second key "id" at depth 1 with indent 2 this is 1 comma, 1 line break, 2 spaces,
        // 2 letters, 2 quotes and 2 for the colon and its space: 10 bytes. They start out as
        // spaces, so the writes below must fill precisely the other places.
        out_.resize(at + comma + (breaks ? 1 + spaces : 0) + k.size() + 2 + (indent_ > 0 ? 2 : 1), ' ');
        char* w = out_.data() + at;
        if (comma) *w++ = ',';
        if (breaks) {
            *w++ = '\n';
            w += spaces;  // already spaces
        }
        *w++ = '"';
        if (!k.empty()) std::memcpy(w, k.data(), k.size());
        w += k.size();
        *w++ = '"';
        *w = ':';  // and a space after it when indenting, already there
        return *this;
    }
    if (comma) out_ += ',';
    if (breaks) newline();
    write_escaped(out_, k);
    out_ += indent_ > 0 ? ": " : ":";
    return *this;
}

Writer& Writer::end_object() {
    // Remembered before the pop, which removes the frame. The line break comes after the pop, so
    // the closing brace lines up with the container's own line; an empty object stays "{}" on one
    // line.
    bool had_members = !stack_.empty() && !stack_.back().empty;
    if (!stack_.empty()) stack_.pop_back();
    if (had_members && indent_ > 0) newline();
    out_ += '}';
    return *this;
}

Writer& Writer::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back(Frame{false, true});
    return *this;
}

Writer& Writer::end_array() {
    bool had_items = !stack_.empty() && !stack_.back().empty;
    if (!stack_.empty()) stack_.pop_back();
    if (had_items && indent_ > 0) newline();
    out_ += ']';
    return *this;
}

Writer& Writer::raw(std::string_view json_text) {
    before_value();
    // The text goes in as it stands, unchecked and without new indentation. The caller has to pass
    // one complete JSON value, or the surrounding output stops being JSON.
    out_ += json_text;
    return *this;
}

// Goes through the public methods for each part, so commas, indentation, escapes and the null for
// non-finite numbers are the same as for values written one by one.
Writer& Writer::generic(const nlohmann::json& j) {
    using T = nlohmann::json::value_t;
    switch (j.type()) {
        case T::null:
        case T::discarded:
            return null();
        case T::boolean: return boolean(j.get<bool>());
        case T::number_unsigned: return uinteger(j.get<std::uint64_t>());
        case T::number_integer: return integer(j.get<std::int64_t>());
        case T::number_float: return number(j.get<double>());
        case T::string: return string(j.get_ref<const std::string&>());
        case T::array:
            begin_array();
            for (const auto& item : j) generic(item);
            return end_array();
        case T::object:
            begin_object();
            for (const auto& [k, val] : j.items()) {
                key(k);
                generic(val);
            }
            return end_object();
        case T::binary:
            begin_array();
            for (auto byte : j.get_binary()) uinteger(byte);
            return end_array();
    }
    return null();
}

// ---- built-in codecs ---------------------------------------------------------

JResult<bool> Codec<bool>::read(const Value& v) {
    if (v.kind() == Kind::Bool) return v.boolean();
    return fail(invalid_type(v, "a boolean"));
}

JResult<std::string> Codec<std::string>::read(const Value& v) {
    if (v.kind() == Kind::String) return std::string(v.str());
    return fail(invalid_type(v, "a string"));
}

JResult<nlohmann::json> Codec<nlohmann::json>::read(const Value& v) { return to_generic(v); }

// The range is tested in 64 bits against the limit of the narrow type, so the cast afterwards
// loses nothing. For u16 the limit is 65535, and 70000 fails with "invalid value: integer `70000`,
// expected u16".
template <class U>
static JResult<U> read_unsigned_as(const Value& v, std::string_view name) {
    auto r = read_unsigned(v, std::numeric_limits<U>::max(), name);
    if (!r) return fail(std::move(r).error());
    return static_cast<U>(*r);
}

template <class S>
static JResult<S> read_signed_as(const Value& v, std::string_view name) {
    auto r = read_signed(v, std::numeric_limits<S>::min(), std::numeric_limits<S>::max(), name);
    if (!r) return fail(std::move(r).error());
    return static_cast<S>(*r);
}

JResult<std::uint16_t> Codec<std::uint16_t>::read(const Value& v) { return read_unsigned_as<std::uint16_t>(v, "u16"); }
JResult<std::uint32_t> Codec<std::uint32_t>::read(const Value& v) { return read_unsigned_as<std::uint32_t>(v, "u32"); }
JResult<std::uint64_t> Codec<std::uint64_t>::read(const Value& v) { return read_unsigned_as<std::uint64_t>(v, "u64"); }
JResult<std::int32_t> Codec<std::int32_t>::read(const Value& v) { return read_signed_as<std::int32_t>(v, "i32"); }
JResult<std::int64_t> Codec<std::int64_t>::read(const Value& v) { return read_signed_as<std::int64_t>(v, "i64"); }

// Integers are accepted where a float is wanted, so 3 reads like 3.0. Beyond 2^53 the conversion
// can round to a neighbouring value.
JResult<double> Codec<double>::read(const Value& v) {
    switch (v.kind()) {
        case Kind::PosInt: return static_cast<double>(v.uint());
        case Kind::NegInt: return static_cast<double>(v.sint());
        case Kind::Float: return v.real();
        default: return fail(invalid_type(v, "f64"));
    }
}

JResult<StringPair> Codec<StringPair>::read(const Value& v) {
    static constexpr std::string_view kExpected = "a tuple of size 2";
    if (!v.is_array()) return fail(invalid_type(v, kExpected));
    StringPair out;
    std::string* parts[2] = {&out.first, &out.second};
    const auto items = v.items();
    for (std::size_t i = 0; i < 2; ++i) {
        // The items are read in order, so the first problem met is the one reported. A single
        // string gives "invalid length 1" at the array's end; a third item is refused only after
        // both strings were read, at the place where it starts.
        if (i >= items.size()) return fail(invalid_length(i, kExpected, v.end_pos()));
        auto r = Codec<std::string>::read(items[i]);
        if (!r) return fail(std::move(r).error());
        *parts[i] = std::move(*r);
    }
    if (items.size() > 2) return fail(error_at(kTrailingCharacters, items[2].start_pos()));
    return out;
}

void Codec<StringPair>::write(Writer& w, const StringPair& p) {
    w.begin_array();
    w.string(p.first);
    w.string(p.second);
    w.end_array();
}

// ---- record reader -----------------------------------------------------------

RecordReader::RecordReader(const Value& v, std::string expected, std::vector<std::string_view> fields,
                           bool allow_array)
    : v_(v), expected_(std::move(expected)), fields_(std::move(fields)) {
    if (v.is_object()) {
        // The largest index is beyond any member count, so an absent field fails the same `m <
        // size` test that lookups make anyway.
        constexpr auto kNone = std::numeric_limits<std::size_t>::max();
        first_member_.assign(fields_.size(), kNone);
        const auto members = v.members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::size_t fi = field_index(members.key(i));
            if (fi >= fields_.size()) continue;
            if (first_member_[fi] == kNone) {
                first_member_[fi] = i;
            } else {
                // the reader stops at the first repeat of a known field
                note(i, duplicate_field(fields_[fi], members[i].key_end));
                // Known fields behind the repeat stay unindexed and may later be noted as missing.
                // That does no harm to the message: a missing field ranks after all members, so
                // the duplicate, ranked by its member's index, is reported instead.
                break;
            }
        }
    } else if (v.is_array() && allow_array) {
        array_form_ = true;
    } else {
        shape_error_ = invalid_type(v, expected_);
    }
}

std::size_t RecordReader::field_index(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == name) return i;
    // The size of the list stands for "not declared"; the callers compare with it before using the
    // index.
    return fields_.size();
}

// Looks without consequences: it notes no error and does not advance pulled_, so it can be called
// before the fields are read in their order.
Value RecordReader::peek(std::string_view name) const {
    if (shape_error_) return {};
    std::size_t fi = field_index(name);
    if (array_form_) return fi < v_.items().size() ? v_.items()[fi] : Value{};
    if (fi < fields_.size()) {
        std::size_t m = first_member_[fi];
        return m < v_.members().size() ? v_.members().value(m) : Value{};
    }
    return v_.find(name);
}

RecordReader::Slot RecordReader::locate(std::string_view name, Mode mode) {
    std::size_t fi = field_index(name);
    if (array_form_) {
        // A declared field is found by its place in the list. An undeclared one takes the element
        // after the last one asked for, so in the array form the result depends on the order of
        // calls.
        std::size_t idx = fi < fields_.size() ? fi : pulled_;
        pulled_ = idx + 1;
        const auto items = v_.items();
        if (idx < items.size()) return Slot{items[idx], idx};
        // A short array is an error unless the field has a default, whereas for an object only a
        // required field is noted as missing. The array's size is used as rank, which puts this
        // behind errors in elements that are present.
        if (mode != Mode::Defaulted)
            note(items.size(),
                 invalid_length(idx, length_expected_ ? *length_expected_ : struct_expected_with_len(expected_, fields_.size()),
                                v_.end_pos()));
        return Slot{Value{}, 0};
    }
    const auto members = v_.members();
    std::size_t m = members.size();
    if (fi < fields_.size()) {
        m = first_member_[fi];
    } else {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members.key(i) == name) { m = i; break; }
    }
    if (m < members.size()) return Slot{members.value(m), m};
    // Ranks missing fields behind the errors of present members and among themselves in
    // declaration order. With 3 members and the third field missing the rank is 3 + 2 = 5, so a
    // bad value in member 1 is reported first.
    if (mode == Mode::Required) note(members.size() + fi, missing_field(name, v_.end_pos()));
    return Slot{Value{}, 0};
}

void RecordReader::deny_unknown_fields() {
    if (shape_error_ || array_form_) return;
    const auto members = v_.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (field_index(members.key(i)) < fields_.size()) continue;
        const Member m = members[i];
        // The first unknown field suffices, as a later one would have a higher rank and lose in
        // note() anyway.
        note(i, unknown_field(m.key, fields_, m.key_end));
        return;
    }
}

// Keeps the error that a reader going through the text would meet first, whatever order the fields
// are asked for. With equal ranks the one noted earlier stays.
void RecordReader::note(std::size_t order, Error e) {
    if (!best_ || order < best_->first) best_.emplace(order, std::move(e));
}

// To be called after the fields have been read, since the errors are gathered until then. A wrong
// shape overrides the rest; surplus array elements rank just after the declared ones, so a fault
// within those is reported instead.
std::optional<Error> RecordReader::finish() {
    if (shape_error_) return shape_error_;
    if (array_form_ && v_.items().size() > fields_.size())
        note(fields_.size(), error_at(kTrailingCharacters, v_.items()[fields_.size()].start_pos()));
    if (best_) return best_->second;
    return std::nullopt;
}

// ---- tagged unions -----------------------------------------------------------

JResult<VariantRef> read_external_variant(const Value& v, std::string_view /*enum_name*/) {
    // A bare string names a variant without content, as in "Stop"; an object with a single member
    // names it by the key and carries the content as the value. No other shape is accepted.
    if (v.is_string()) return VariantRef{v.str(), Value{}, v.end_pos()};
    if (v.is_object()) {
        const auto members = v.members();
        if (members.size() == 1) {
            const Member m = members[0];
            return VariantRef{m.key, m.value, m.key_end};
        }
        // an empty object: the reader looks for the variant name and meets
        // '}'; a second member: it expects the closing '}' after the first
        if (members.empty()) return fail(error_at(kExpectedValue, v.end_pos()));
        return fail(error_at(kExpectedValue, members.value(0).end_pos()));
    }
    return fail(error_at(kExpectedValue, v.start_pos()));
}

std::optional<Error> expect_unit(const VariantRef& ref) {
    // An explicit null counts as no content, so {"Stop": null} is taken like "Stop".
    if (!ref.content || ref.content->is_null()) return std::nullopt;
    return invalid_type(*ref.content, "unit");
}

std::optional<Error> expect_content(const VariantRef& ref, std::string_view kind) {
    if (ref.content) return std::nullopt;
    return Error{fmt::format("invalid type: unit variant, expected {}", kind), 0, 0};
}

JResult<VariantRef> read_internal_variant(const Value& v, std::string_view tag, std::string_view enum_name) {
    if (!v.is_object()) return fail(invalid_type(v, fmt::format("internally tagged enum {}", enum_name)));
    Value found;
    // Goes through all members even after the tag is found, because a second tag must be reported.
    // The tag may stand anywhere in the object.
    for (const Member m : v.members()) {
        if (m.key != tag) continue;
        if (found) return fail(duplicate_field(tag, m.key_end));
        if (!m.value.is_string()) return fail(invalid_type(m.value, "variant identifier"));
        found = m.value;
    }
    if (!found) return fail(missing_field(tag, v.end_pos()));
    // The content is the whole object, the tag member included. Whoever reads the variant's fields
    // from it will meet the tag as well, which matters where unknown fields are denied.
    return VariantRef{found.str(), v, found.end_pos()};
}

JResult<std::string> read_internal_tag(const Value& v, std::string_view tag, std::string_view enum_name) {
    auto r = read_internal_variant(v, tag, enum_name);
    if (!r) return fail(std::move(r).error());
    return std::string(r->name);
}

Error untagged_mismatch(std::string_view enum_name, Pos pos) {
    return error_at(fmt::format("data did not match any variant of untagged enum {}", enum_name), pos);
}

}  // namespace corvane_client::json
