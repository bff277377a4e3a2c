#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace corvane_client::json {

std::string Error::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

const Value* Value::find(std::string_view key) const {
    for (const auto& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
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
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- parser ------------------------------------------------------------------

// Recursive descent over the text. Positions follow the streaming reader:
// "here" is the number of bytes consumed, "peek" counts the byte that was
// looked at as well.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    JResult<Value> document() {
        Value v;
        if (!value(v, 0)) return fail(std::move(*error_));
        if (skip_ws() >= 0) {
            fail_peek(kTrailingCharacters);
            return fail(std::move(*error_));
        }
        return v;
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
    // Position of an index on the current line (values never span a raw line
    // feed outside white space, which keeps the line count).
    Pos here_pos(std::size_t idx) const {
        return Pos{line_, static_cast<std::uint32_t>(idx - line_start_)};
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
            if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                return static_cast<unsigned char>(c);
            }
        }
        return -1;
    }

    bool value(Value& v, int depth) {
        int c = skip_ws();
        if (c < 0) return fail_peek(kEofValue);
        v.begin = here_pos(i_);
        v.start = here_pos(i_ + 1);
        switch (c) {
            case 'n':
                ++i_;
                if (!ident("ull")) return false;
                v.kind = Kind::Null;
                break;
            case 't':
                ++i_;
                if (!ident("rue")) return false;
                v.kind = Kind::Bool;
                v.boolean = true;
                break;
            case 'f':
                ++i_;
                if (!ident("alse")) return false;
                v.kind = Kind::Bool;
                v.boolean = false;
                break;
            case '-':
                ++i_;
                if (!number(v, false)) return false;
                break;
            case '"':
                ++i_;
                if (!string(v.str)) return false;
                v.kind = Kind::String;
                break;
            case '[':
                if (depth >= kMaxDepth) return fail_peek(kRecursionLimit);
                ++i_;
                v.kind = Kind::Array;
                if (!array(v, depth + 1)) return false;
                break;
            case '{':
                if (depth >= kMaxDepth) return fail_peek(kRecursionLimit);
                ++i_;
                v.kind = Kind::Object;
                if (!object(v, depth + 1)) return false;
                break;
            default:
                if (is_digit(static_cast<char>(c))) {
                    if (!number(v, true)) return false;
                    break;
                }
                return fail_peek(kExpectedValue);
        }
        v.end = here_pos(i_);
        return true;
    }

    bool ident(const char* rest) {
        for (const char* p = rest; *p; ++p) {
            if (i_ >= s_.size()) return fail_here(kEofValue);
            if (s_[i_++] != *p) return fail_here(kExpectedIdent);
        }
        return true;
    }

    // The number after its sign; i_ is at the first digit.
    bool number(Value& v, bool positive) {
        const std::size_t n = s_.size();
        const std::size_t lexeme_start = positive ? i_ : i_ - 1;
        if (i_ >= n) return fail_here(kEofValue);
        char first = s_[i_++];
        const std::size_t int_start = i_ - 1;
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
                if (exponent < 100000000) exponent = exponent * 10 + (s_[i_] - '0');
                ++i_;
            }
            if (negative_exp) exponent = -exponent;
            is_float = true;
        }
        if (!is_float) {
            std::uint64_t sig = 0;
            bool overflow = false;
            for (std::size_t k = int_start; k < int_end; ++k) {
                unsigned d = static_cast<unsigned>(s_[k] - '0');
                if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) { overflow = true; break; }
                sig = sig * 10 + d;
            }
            if (!overflow) {
                if (positive) {
                    v.kind = Kind::PosInt;
                    v.uint = sig;
                    return true;
                }
                if (sig != 0 && sig <= (std::uint64_t{1} << 63)) {
                    v.kind = Kind::NegInt;
                    v.sint = sig == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(sig);
                    return true;
                }
                // -0 and integers below the signed range read as floats
            }
        }
        double d = 0.0;
        auto res = std::from_chars(s_.data() + lexeme_start, s_.data() + i_, d, std::chars_format::general);
        if (res.ec == std::errc::result_out_of_range) {
            // Decimal exponent of the first significant digit decides
            // between overflow (an error) and underflow (zero).
            long long magnitude = 0;
            bool found = false;
            for (std::size_t k = int_start; k < int_end && !found; ++k)
                if (s_[k] != '0') { magnitude = static_cast<long long>(int_end - k) - 1; found = true; }
            for (std::size_t k = frac_start; k < frac_end && !found; ++k)
                if (s_[k] != '0') { magnitude = -static_cast<long long>(k - frac_start) - 1; found = true; }
            if (found && magnitude + exponent > 0) return fail_here(kNumberOutOfRange);
            d = positive ? 0.0 : -0.0;
        } else if (res.ec != std::errc() || !std::isfinite(d)) {
            return fail_here(kNumberOutOfRange);
        }
        v.kind = Kind::Float;
        v.real = d;
        return true;
    }

    // The string after its opening quote.
    bool string(std::string& out) {
        const std::size_t n = s_.size();
        std::size_t run = i_;
        for (;;) {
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
        if (!text::is_valid_utf8(out)) return fail_here(kInvalidCodePoint);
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
        if (i_ + 4 > s_.size()) {
            i_ = s_.size();
            return fail_here(kEofString);
        }
        value = 0;
        for (int k = 0; k < 4; ++k) {
            int h = hex_value(s_[i_++]);
            if (h < 0) return fail_here(kInvalidEscape);
            value = (value << 4) | static_cast<std::uint32_t>(h);
        }
        return true;
    }

    bool unicode_escape(std::string& out) {
        std::uint32_t n1 = 0;
        if (!hex4(n1)) return false;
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

    // The number of elements (or members) of the array or object whose first
    // element starts at i_, counted ahead so that its vector is made at its
    // size once: no vector grows by doubling, and none is held twice while it
    // moves to a larger place. Only a hint: the parser still checks the text.
    std::size_t count_elements() const {
        const std::size_t n = s_.size();
        std::size_t nesting = 0, commas = 0;
        for (std::size_t k = i_; k < n; ++k) {
            const char c = s_[k];
            if (c == '"') {
                for (++k; k < n && s_[k] != '"'; ++k)
                    if (s_[k] == '\\') ++k;
            } else if (c == '[' || c == '{') {
                ++nesting;
            } else if (c == ']' || c == '}') {
                if (nesting == 0) break;
                --nesting;
            } else if (c == ',' && nesting == 0) {
                ++commas;
            }
        }
        return commas + 1;
    }

    // After '['.
    bool array(Value& v, int depth) {
        int c = skip_ws();
        if (c < 0) return fail_peek(kEofList);
        if (c == ']') {
            ++i_;
            return true;
        }
        v.items.reserve(count_elements());
        for (;;) {
            v.items.emplace_back();
            if (!value(v.items.back(), depth)) return false;
            Next next = after_element(']', kEofList, kExpectedListCommaOrEnd);
            if (next != Next::More) return next == Next::Closed;
        }
    }

    enum class Next { Closed, More, Failed };
    Next failed(const char* msg) {
        fail_peek(msg);
        return Next::Failed;
    }
    // After an element or member: the closing bracket, or a comma followed
    // by something other than the closing bracket.
    Next after_element(char close, const char* eof_msg, const char* comma_msg) {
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
    bool object(Value& v, int depth) {
        int c = skip_ws();
        if (c < 0) return fail_peek(kEofObject);
        if (c == '}') {
            ++i_;
            return true;
        }
        v.members.reserve(count_elements());
        for (;;) {
            if (c != '"') return fail_peek(kKeyMustBeString);
            ++i_;
            Member m;
            if (!string(m.key)) return false;
            m.key_end = here_pos(i_);
            c = skip_ws();
            if (c < 0) return fail_peek(kEofObject);
            if (c != ':') return fail_peek(kExpectedColon);
            ++i_;
            if (!value(m.value, depth)) return false;
            v.members.push_back(std::move(m));
            Next next = after_element('}', kEofObject, kExpectedObjectCommaOrEnd);
            if (next != Next::More) return next == Next::Closed;
            c = static_cast<unsigned char>(s_[i_]);
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    std::optional<Error> error_;
};

// ---- float text --------------------------------------------------------------

// Shortest round-trip text: plain notation for decimal exponents -5..15
// (always with a fraction), otherwise d[.ddd]e±x; `plus` writes the '+' of
// positive exponents.
std::string float_text(double d, bool plus) {
    if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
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

JResult<Value> parse_document(std::string_view text) { return Parser(text).document(); }

// ---- generic conversion ------------------------------------------------------

nlohmann::json to_generic(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return v.boolean;
        case Kind::PosInt: return v.uint;
        case Kind::NegInt: return v.sint;
        case Kind::Float: return v.real;
        case Kind::String: return v.str;
        case Kind::Array: {
            auto j = nlohmann::json::array();
            for (const auto& item : v.items) j.push_back(to_generic(item));
            return j;
        }
        case Kind::Object: {
            auto j = nlohmann::json::object();
            for (const auto& m : v.members) j[m.key] = to_generic(m.value);
            return j;
        }
    }
    return nullptr;
}

Value from_generic(const nlohmann::json& j) {
    Value v;
    using T = nlohmann::json::value_t;
    switch (j.type()) {
        case T::null:
        case T::discarded:
            break;
        case T::boolean:
            v.kind = Kind::Bool;
            v.boolean = j.get<bool>();
            break;
        case T::number_unsigned:
            v.kind = Kind::PosInt;
            v.uint = j.get<std::uint64_t>();
            break;
        case T::number_integer: {
            auto i = j.get<std::int64_t>();
            if (i >= 0) {
                v.kind = Kind::PosInt;
                v.uint = static_cast<std::uint64_t>(i);
            } else {
                v.kind = Kind::NegInt;
                v.sint = i;
            }
            break;
        }
        case T::number_float:
            v.kind = Kind::Float;
            v.real = j.get<double>();
            break;
        case T::string:
            v.kind = Kind::String;
            v.str = j.get_ref<const std::string&>();
            break;
        case T::array:
            v.kind = Kind::Array;
            for (const auto& item : j) v.items.push_back(from_generic(item));
            break;
        case T::object:
            v.kind = Kind::Object;
            for (const auto& [k, val] : j.items()) v.members.push_back(Member{k, Pos{}, from_generic(val)});
            break;
        case T::binary:
            v.kind = Kind::Array;
            for (auto byte : j.get_binary()) {
                Value b;
                b.kind = Kind::PosInt;
                b.uint = byte;
                v.items.push_back(std::move(b));
            }
            break;
    }
    return v;
}

// ---- error construction ------------------------------------------------------

std::string describe(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::PosInt: return fmt::format("integer `{}`", v.uint);
        case Kind::NegInt: return fmt::format("integer `{}`", v.sint);
        case Kind::Float: return fmt::format("floating point `{}`", float_text(v.real, false));
        case Kind::String: return "string " + debug_string(v.str);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

Error error_at(std::string message, Pos pos) { return Error{std::move(message), pos.line, pos.column}; }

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

Pos resume_pos(const Value& container, std::size_t index) {
    if (container.is_array() && index + 1 < container.items.size()) return container.items[index + 1].begin;
    if (container.is_object() && index + 1 < container.members.size()) return container.members[index].value.end;
    return container.end;
}

JResult<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
    switch (v.kind) {
        case Kind::PosInt:
            if (v.uint <= max) return v.uint;
            return fail(invalid_value(v, name));
        case Kind::NegInt: return fail(invalid_value(v, name));
        default: return fail(invalid_type(v, name));
    }
}

JResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name) {
    switch (v.kind) {
        case Kind::PosInt:
            if (v.uint <= static_cast<std::uint64_t>(std::max<std::int64_t>(max, 0))) return static_cast<std::int64_t>(v.uint);
            return fail(invalid_value(v, name));
        case Kind::NegInt:
            if (v.sint >= min && v.sint <= max) return v.sint;
            return fail(invalid_value(v, name));
        default: return fail(invalid_type(v, name));
    }
}

// ---- writer ------------------------------------------------------------------

void write_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0, run = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            bool ok;
            std::size_t len = utf8_sequence(p + i, n - i, ok);
            if (ok) {
                i += len;
                continue;
            }
            out.append(s.data() + run, i - run);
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

void Writer::newline() {
    out_ += '\n';
    out_.append(stack_.size() * static_cast<std::size_t>(indent_), ' ');
}

void Writer::before_value() {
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
    before_value();
    out_ += '{';
    stack_.push_back(Frame{true, true});
    return *this;
}

Writer& Writer::key(std::string_view k) {
    if (!stack_.empty()) {
        auto& frame = stack_.back();
        if (!frame.empty) out_ += ',';
        frame.empty = false;
        if (indent_ > 0) newline();
    }
    write_escaped(out_, k);
    out_ += indent_ > 0 ? ": " : ":";
    after_key_ = true;
    return *this;
}

Writer& Writer::end_object() {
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
    out_ += json_text;
    return *this;
}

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
    if (v.kind == Kind::Bool) return v.boolean;
    return fail(invalid_type(v, "a boolean"));
}

JResult<std::string> Codec<std::string>::read(const Value& v) {
    if (v.kind == Kind::String) return v.str;
    return fail(invalid_type(v, "a string"));
}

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

JResult<double> Codec<double>::read(const Value& v) {
    switch (v.kind) {
        case Kind::PosInt: return static_cast<double>(v.uint);
        case Kind::NegInt: return static_cast<double>(v.sint);
        case Kind::Float: return v.real;
        default: return fail(invalid_type(v, "f64"));
    }
}

JResult<StringPair> Codec<StringPair>::read(const Value& v) {
    static constexpr std::string_view kExpected = "a tuple of size 2";
    if (!v.is_array()) return fail(invalid_type(v, kExpected));
    StringPair out;
    std::string* parts[2] = {&out.first, &out.second};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= v.items.size()) return fail(invalid_length(i, kExpected, v.end));
        auto r = Codec<std::string>::read(v.items[i]);
        if (!r) return fail(std::move(r).error());
        *parts[i] = std::move(*r);
    }
    if (v.items.size() > 2) return fail(error_at(kTrailingCharacters, v.items[2].start));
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
        constexpr auto kNone = std::numeric_limits<std::size_t>::max();
        first_member_.assign(fields_.size(), kNone);
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            std::size_t fi = field_index(v.members[i].key);
            if (fi >= fields_.size()) continue;
            if (first_member_[fi] == kNone) {
                first_member_[fi] = i;
            } else {
                // the reader stops at the first repeat of a known field
                note(i, duplicate_field(fields_[fi], v.members[i].key_end));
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
    return fields_.size();
}

const Value* RecordReader::peek(std::string_view name) const {
    if (shape_error_) return nullptr;
    std::size_t fi = field_index(name);
    if (array_form_) return fi < v_.items.size() ? &v_.items[fi] : nullptr;
    if (fi < fields_.size()) {
        std::size_t m = first_member_[fi];
        return m < v_.members.size() ? &v_.members[m].value : nullptr;
    }
    return v_.find(name);
}

RecordReader::Slot RecordReader::locate(std::string_view name, Mode mode) {
    std::size_t fi = field_index(name);
    if (array_form_) {
        std::size_t idx = fi < fields_.size() ? fi : pulled_;
        pulled_ = idx + 1;
        if (idx < v_.items.size()) return Slot{&v_.items[idx], idx, resume_pos(v_, idx)};
        if (mode != Mode::Defaulted)
            note(v_.items.size(),
                 invalid_length(idx, length_expected_ ? *length_expected_ : struct_expected_with_len(expected_, fields_.size()),
                                v_.end));
        return Slot{nullptr, 0, {}};
    }
    std::size_t m = v_.members.size();
    if (fi < fields_.size()) {
        m = first_member_[fi];
    } else {
        for (std::size_t i = 0; i < v_.members.size(); ++i)
            if (v_.members[i].key == name) { m = i; break; }
    }
    if (m < v_.members.size()) return Slot{&v_.members[m].value, m, resume_pos(v_, m)};
    if (mode == Mode::Required) note(v_.members.size() + fi, missing_field(name, v_.end));
    return Slot{nullptr, 0, {}};
}

void RecordReader::deny_unknown_fields() {
    if (shape_error_ || array_form_) return;
    for (std::size_t i = 0; i < v_.members.size(); ++i) {
        const auto& m = v_.members[i];
        if (field_index(m.key) < fields_.size()) continue;
        note(i, unknown_field(m.key, fields_, m.key_end));
        return;
    }
}

void RecordReader::note(std::size_t order, Error e) {
    if (!best_ || order < best_->first) best_.emplace(order, std::move(e));
}

std::optional<Error> RecordReader::finish() {
    if (shape_error_) return shape_error_;
    if (array_form_ && v_.items.size() > fields_.size())
        note(fields_.size(), error_at(kTrailingCharacters, v_.items[fields_.size()].start));
    if (best_) return best_->second;
    return std::nullopt;
}

// ---- tagged unions -----------------------------------------------------------

JResult<VariantRef> read_external_variant(const Value& v, std::string_view /*enum_name*/) {
    if (v.is_string()) return VariantRef{v.str, nullptr, v.end};
    if (v.is_object()) {
        if (v.members.size() == 1) return VariantRef{v.members[0].key, &v.members[0].value, v.members[0].key_end};
        // an empty object: the reader looks for the variant name and meets
        // '}'; a second member: it expects the closing '}' after the first
        if (v.members.empty()) return fail(error_at(kExpectedValue, v.end));
        return fail(error_at(kExpectedValue, v.members[0].value.end));
    }
    return fail(error_at(kExpectedValue, v.start));
}

std::optional<Error> expect_unit(const VariantRef& ref) {
    if (!ref.content || ref.content->is_null()) return std::nullopt;
    return invalid_type(*ref.content, "unit");
}

std::optional<Error> expect_content(const VariantRef& ref, std::string_view kind) {
    if (ref.content) return std::nullopt;
    return Error{fmt::format("invalid type: unit variant, expected {}", kind), 0, 0};
}

JResult<VariantRef> read_internal_variant(const Value& v, std::string_view tag, std::string_view enum_name) {
    if (!v.is_object()) return fail(invalid_type(v, fmt::format("internally tagged enum {}", enum_name)));
    const Member* found = nullptr;
    for (const auto& m : v.members) {
        if (m.key != tag) continue;
        if (found) return fail(duplicate_field(tag, m.key_end));
        if (!m.value.is_string()) return fail(invalid_type(m.value, "variant identifier"));
        found = &m;
    }
    if (!found) return fail(missing_field(tag, v.end));
    return VariantRef{found->value.str, &v, found->value.end};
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
