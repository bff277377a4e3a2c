/*
 * Splits source text into coloured spans and wraps them in a highlighter. Program code goes
 * through one scanner driven by a table of language traits, while YAML and Markdown have
 * line-based functions of their own. All of them walk the text once from front to back, add spans
 * to a SpanBuilder by byte offsets and finish it at the end. The entry function picks the path by
 * syntax name and returns null for a name it does not know. The scanning is lexical: unclosed
 * strings and comments end at a line or text end and do not fail.
 */
#include "ui/views/http_request_view/code_highlighter.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include "services/json_tokens.hpp"
#include "ui/views/http_request_view/highlighting.hpp"

namespace corvane_client::ui::views::http_request_view {

namespace {

using services::JsonTokenKind;
using detail::SpanBuilder;

// Takes its colours from the JSON token colours of the theme, so code and JSON bodies look alike.
// The comment grey is fixed and the same in every theme.
struct Tones {
    explicit Tones(CodeTheme theme)
        : keyword(json_token_color(JsonTokenKind::Keyword, theme)),
          string(json_token_color(JsonTokenKind::StringValue, theme)),
          number(json_token_color(JsonTokenKind::Number, theme)),
          name(json_token_color(JsonTokenKind::Key, theme)) {}
    Color keyword, string, number, name;
    Color comment = Color::rgb(0.5f, 0.5f, 0.5f);
};

// These tests cover ASCII only. Unlike std::isdigit and its relatives they do not depend on the
// locale, and they accept the negative values a char may have for bytes from 0x80 up.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// True for every byte of a multi-byte UTF-8 character. name_start accepts such bytes, so a name
// with accented letters stays in one piece.
bool is_high(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool contains(std::span<const std::string_view> words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- program code -----------------------------------------------------------------------------------

struct CodeLanguage {
    // The spans and views point at constant arrays and literals, so a table like this owns nothing
    // and can be a plain constant.
    std::span<const std::string_view> keywords;
    std::span<const std::string_view> constants;
    std::string_view line_comment;      // "//", "#" or none
    bool block_comments = false;        // /* ... */
    bool nested_block_comments = false; // Rust: /* /* */ */
    std::string_view quotes;            // the characters that open a string
    std::string_view multiline_quotes;  // those whose strings run over lines
    bool triple_quotes = false;         // Python """...""" and '''...'''
    bool string_prefixes = false;       // Python r"", f"", b"" and the like
    bool raw_strings = false;           // Rust r"..", r#".."#, b"..", br#".."#
    bool char_literals = false;         // Rust 'a', '\n' and lifetimes 'a
    bool shell = false;                 // $NAME, ${..}, -options, "#" only at a word start, '..' without escapes
    bool css = false;                   // properties in braces, @rules, #hex colours, !important
    bool dollar_in_names = false;       // JavaScript
    bool dash_in_names = false;         // shell words and CSS names
};

constexpr std::string_view kJsKeywords[] = {
    "async",  "await",  "break",  "case",   "catch",      "class", "const",  "continue", "debugger", "default",
    "delete", "do",     "else",   "export", "extends",    "finally", "for",  "from",     "function", "if",
    "import", "in",     "instanceof", "let", "new",       "of",    "return", "static",   "super",    "switch",
    "throw",  "try",    "typeof", "var",    "void",       "while", "with",   "yield",
};
constexpr std::string_view kJsConstants[] = {"true", "false", "null", "undefined", "NaN", "Infinity", "this"};

constexpr std::string_view kPythonKeywords[] = {
    "and",   "as",     "assert",  "async", "await",  "break",  "class", "continue", "def",   "del",   "elif",
    "else",  "except", "finally", "for",   "from",   "global", "if",    "import",   "in",    "is",    "lambda",
    "nonlocal", "not", "or",      "pass",  "raise",  "return", "try",   "while",    "with",  "yield",
};
constexpr std::string_view kPythonConstants[] = {"True", "False", "None", "self"};

constexpr std::string_view kRustKeywords[] = {
    "as",     "async",  "await",  "break", "const", "continue", "crate", "dyn",   "else",  "enum", "extern", "fn",
    "for",    "if",     "impl",   "in",    "let",   "loop",     "match", "mod",   "move",  "mut",  "pub",    "ref",
    "return", "static", "struct", "super", "trait", "type",     "unsafe", "use",  "where", "while",
};
constexpr std::string_view kRustConstants[] = {"true", "false", "self", "Self"};

constexpr std::string_view kShellKeywords[] = {
    "if",   "then", "else",     "elif",   "fi",     "for",    "while", "until",    "do",    "done", "case",
    "esac", "in",   "function", "select", "return", "export", "local", "readonly", "unset", "exit",
};

const CodeLanguage kJavaScript{.keywords = kJsKeywords,
                               .constants = kJsConstants,
                               .line_comment = "//",
                               .block_comments = true,
                               .quotes = "\"'`",
                               .multiline_quotes = "`",
                               .dollar_in_names = true};
const CodeLanguage kPython{.keywords = kPythonKeywords,
                           .constants = kPythonConstants,
                           .line_comment = "#",
                           .quotes = "\"'",
                           .triple_quotes = true,
                           .string_prefixes = true};
// The single quote is missing from quotes on purpose of the grammar: char_literals sends it to
// char_or_lifetime, since 'a may have no closing quote.
const CodeLanguage kRust{.keywords = kRustKeywords,
                         .constants = kRustConstants,
                         .line_comment = "//",
                         .block_comments = true,
                         .nested_block_comments = true,
                         .quotes = "\"",
                         .multiline_quotes = "\"",
                         .raw_strings = true,
                         .char_literals = true};
// No constants are given, so that lookup finds nothing and shell words are either keywords or left
// plain.
const CodeLanguage kShell{.keywords = kShellKeywords,
                          .line_comment = "#",
                          .quotes = "\"'",
                          .multiline_quotes = "\"'",
                          .shell = true,
                          .dash_in_names = true};
const CodeLanguage kCss{.block_comments = true, .quotes = "\"'", .css = true, .dash_in_names = true};

// Reads one text once. It keeps a view of the text and references to the language and the tones,
// so all three must outlive it. i_ is the next unread byte, and every path through step must move
// it forward, or run would not end.
class CodeScanner {
public:
    CodeScanner(std::string_view text, const CodeLanguage& lang, const Tones& tones)
        : t_(text), n_(text.size()), lang_(lang), tones_(tones), out_(text) {}

    // Callable on an rvalue only, because finish consumes the builder and the scanner is of no use
    // afterwards.
    detail::LineSpans run() && {
        while (i_ < n_) step();
        return std::move(out_).finish();
    }

private:
    // Recognises one token at i_. The order of the tests matters: comments and the longer string
    // forms come before plain quotes, and names come last because several marks can also start a
    // name.
    void step() {
        const char c = t_[i_];
        if (is_space(c)) {
            ++i_;
            return;
        }
        // In shell, "#" needs a word start: "a #b" has a comment, "a#b" has not.
        if (!lang_.line_comment.empty() && starts(lang_.line_comment) && (!lang_.shell || at_word_start())) {
            const std::size_t end = line_end(i_);
            out_.add(i_, end, tones_.comment, false, true);
            i_ = end;
            return;
        }
        if (lang_.block_comments && starts("/*")) return block_comment();
        // Must precede the plain quote test, which would read the first two quotes of """ as an
        // empty string and the third as the start of another.
        if (lang_.triple_quotes && (starts("\"\"\"") || starts("'''"))) return triple_string(i_);
        if (lang_.char_literals && c == '\'') return char_or_lifetime();
        if (lang_.quotes.find(c) != std::string_view::npos) return string(i_, i_ + 1, c);
        // ".5" is a number, a dot without a digit after it is not. Digits inside a name such as h1
        // do not get here, because word has consumed them.
        if (is_digit(c) || (c == '.' && i_ + 1 < n_ && is_digit(t_[i_ + 1]))) return number();
        if (lang_.shell && c == '$') return variable();
        if (lang_.shell && c == '-' && at_word_start()) return option();
        // Braces only change the depth and then fall through to the single step at the end. A
        // stray "}" leaves the depth at 0, so it cannot make later rules count wrongly.
        if (lang_.css) {
            if (c == '{') ++depth_;
            if (c == '}' && depth_ > 0) --depth_;
            // @media and !important; #fff inside a rule.
            const bool marked = (c == '@' || c == '!') && i_ + 1 < n_ && name_start(t_[i_ + 1]);
            // The depth separates "#fff" as a value from "#main" as a selector outside any braces,
            // which stays plain.
            const bool colour = c == '#' && depth_ > 0 && i_ + 1 < n_ && name_char(t_[i_ + 1]);
            if (marked || colour) {
                const std::size_t end = name_end(i_ + 1);
                out_.add(i_, end, marked ? tones_.keyword : tones_.number);
                i_ = end;
                return;
            }
        }
        if (name_start(c)) return word();
        // Punctuation and unknown bytes get no span, but must still be passed.
        ++i_;
    }

    // compare clips at the end of the text, so a mark cut off there simply does not match. It
    // would throw for i_ beyond n_, which the loop in run rules out.
    bool starts(std::string_view s) const { return t_.compare(i_, s.size(), s) == 0; }
    // Gives the position of the line break itself, so a comment span ends before it.
    std::size_t line_end(std::size_t from) const {
        const auto nl = t_.find('\n', from);
        return nl == std::string_view::npos ? n_ : nl;
    }
    bool at_word_start() const {
        if (i_ == 0) return true;
        const char p = t_[i_ - 1];
        return is_space(p) || p == ';' || p == '|' || p == '&' || p == '(' || p == '`';
    }
    bool name_start(char c) const {
        return is_alpha(c) || c == '_' || is_high(c) || (lang_.dollar_in_names && c == '$') ||
               (lang_.css && c == '-');
    }
    // The dot belongs to shell names so that a file such as done.txt is one word and its first
    // part is not taken for the keyword done.
    bool name_char(char c) const {
        return name_start(c) || is_digit(c) || (lang_.dash_in_names && c == '-') || (lang_.shell && c == '.');
    }
    std::size_t name_end(std::size_t from) const {
        while (from < n_ && name_char(t_[from])) ++from;
        return from;
    }

    void block_comment() {
        std::size_t j = i_ + 2;
        int depth = 1;
        while (j < n_) {
            if (t_[j] == '*' && j + 1 < n_ && t_[j + 1] == '/') {
                j += 2;
                if (--depth == 0) break;
            } else if (lang_.nested_block_comments && t_[j] == '/' && j + 1 < n_ && t_[j + 1] == '*') {
                j += 2;
                ++depth;
            } else {
                ++j;
            }
        }
        // An unclosed comment runs to the end of the text.
        out_.add(i_, std::min(j, n_), tones_.comment, false, true);
        i_ = std::min(j, n_);
    }

    // A quoted string from `open` (its prefix included) whose body starts
    // at `body`; an unclosed one ends with its line (or the text, for
    // quotes that run over lines).
    void string(std::size_t open, std::size_t body, char quote) {
        const bool multiline = lang_.multiline_quotes.find(quote) != std::string_view::npos;
        // In a single-quoted shell string a backslash is an ordinary character, so 'a\' is
        // complete at its second quote.
        const bool escapes = !(lang_.shell && quote == '\'');
        std::size_t j = body;
        while (j < n_) {
            const char c = t_[j];
            if (c == quote) {
                ++j;
                break;
            }
            // The break comes before the line end is consumed, so an unclosed quote does not
            // colour the following lines.
            if (c == '\n' && !multiline) break;
            // Skipping two keeps an escaped quote from closing the string. It also steps over a
            // line break after a backslash, so a continued string goes on in the next line.
            j += (escapes && c == '\\') ? 2 : 1;
        }
        // A backslash as the last byte moves j one past the end, hence the limit.
        j = std::min(j, n_);
        out_.add(open, j, tones_.string);
        i_ = j;
    }

    void triple_string(std::size_t open) {
        // open may lie on a prefix such as the f of f"""; prefixes hold no quotes, so the first
        // quote found is the opening one.
        const std::size_t body = t_.find_first_of("\"'", open);
        const std::string_view quote = t_.substr(body, 3);
        std::size_t j = body + 3;
        while (j < n_ && t_.compare(j, 3, quote) != 0) j += t_[j] == '\\' ? 2 : 1;
        // Adds the closing quotes to the span; for an unclosed string the sum passes the end and
        // is cut back to it.
        j = std::min(j + 3, n_);
        out_.add(open, j, tones_.string);
        i_ = j;
    }

    // Rust: 'a', '\n', '\u{1F600}' are characters; 'a alone is a lifetime.
    void char_or_lifetime() {
        std::size_t j = i_ + 1;
        if (j < n_ && t_[j] == '\\') {
            // Skips the backslash and the character after it, so that the escaped quote in '\'' is
            // not taken for the closing one.
            j += 2;
            while (j < n_ && t_[j] != '\'' && t_[j] != '\n') ++j;
            if (j < n_ && t_[j] == '\'') ++j;
            out_.add(i_, std::min(j, n_), tones_.string);
            i_ = std::min(j, n_);
            return;
        }
        // Takes the lead byte and then the continuation bytes, whose top two bits are 10, so that
        // a character of several bytes between quotes is measured whole.
        std::size_t after = j;  // past one UTF-8 character
        if (after < n_) {
            ++after;
            while (after < n_ && (static_cast<unsigned char>(t_[after]) & 0xC0) == 0x80) ++after;
        }
        // Tested before the lifetime, since 'a' and 'a begin alike: only the quote after one
        // character tells them apart. In 'static the next byte is a t, so the name branch takes
        // it.
        if (after < n_ && t_[after] == '\'') {
            out_.add(i_, after + 1, tones_.string);
            i_ = after + 1;
        } else if (j < n_ && name_start(t_[j])) {
            const std::size_t end = name_end(j);
            out_.add(i_, end, tones_.name);
            i_ = end;
        } else {
            ++i_;
        }
    }

    void number() {
        std::size_t j = i_;
        // In hexadecimal an e is a digit, so "0x1e+2" stops before the plus, while "1e+2" is one
        // number.
        const bool hex = t_.compare(i_, 2, "0x") == 0 || t_.compare(i_, 2, "0X") == 0;
        while (j < n_) {
            const char c = t_[j];
            // Accepts any letter, which takes in hex digits, exponents and suffixes alike: 0xFF,
            // 10u32 and 10px are each one span. The first byte is a digit or a dot and so is
            // consumed here, which keeps t_[j - 1] inside the number.
            if (is_digit(c) || is_alpha(c) || c == '_' || c == '.' || (lang_.css && c == '%')) {
                ++j;
            } else if ((c == '+' || c == '-') && !hex && (t_[j - 1] == 'e' || t_[j - 1] == 'E')) {
                ++j;
            } else {
                break;
            }
        }
        out_.add(i_, j, tones_.number);
        i_ = j;
    }

    // $NAME, $1, $?, ${...} (to its closing brace on the line).
    void variable() {
        std::size_t j = i_ + 1;
        if (j < n_ && t_[j] == '{') {
            const auto close = t_.find_first_of("}\n", j);
            // A closing brace is included in the span; a line break found first ends it before the
            // break, and with neither it runs to the end of the text.
            j = close == std::string_view::npos ? n_ : (t_[close] == '}' ? close + 1 : close);
        } else if (j < n_ && (is_alpha(t_[j]) || t_[j] == '_')) {
            while (j < n_ && (is_alpha(t_[j]) || is_digit(t_[j]) || t_[j] == '_')) ++j;
        } else if (j < n_ && (is_digit(t_[j]) || t_[j] == '?' || t_[j] == '@' || t_[j] == '#' || t_[j] == '$')) {
            // One character only, as the shell reads it: $12 is $1 followed by 2.
            ++j;
        } else {
            ++i_;
            return;
        }
        out_.add(i_, j, tones_.name);
        i_ = j;
    }

    // -X, --data-raw: the option word up to a blank or "=".
    void option() {
        // Quotes end the option too, so in -H"x" the string keeps its own colour. The leading dash
        // is consumed in any case, so the scan moves on.
        std::size_t j = i_;
        while (j < n_ && !is_space(t_[j]) && t_[j] != '=' && t_[j] != '\'' && t_[j] != '"') ++j;
        out_.add(i_, j, tones_.name);
        i_ = j;
    }

    // Reads a whole name first and then decides what it is. String prefixes come before the
    // keyword lookup because they depend on the quote that follows directly.
    void word() {
        const std::size_t start = i_;
        const std::size_t end = name_end(i_);
        const std::string_view w = t_.substr(start, end - start);
        // Set before any return, so a word that gets no span is still passed; the string functions
        // overwrite it with their own end.
        i_ = end;
        // start is handed on, not end, so the prefix is coloured together with the string.
        if (end < n_ && (t_[end] == '"' || t_[end] == '\'') && string_prefix(w)) {
            const std::string_view triple = t_[end] == '"' ? "\"\"\"" : "'''";
            if (lang_.triple_quotes && t_.compare(end, 3, triple) == 0) return triple_string(start);
            return string(start, end + 1, t_[end]);
        }
        if (lang_.raw_strings && (w == "r" || w == "br") && end < n_ && (t_[end] == '#' || t_[end] == '"'))
            return raw_string(start, end);
        if (contains(lang_.keywords, w)) return out_.add(start, end, tones_.keyword);
        // Constants such as true or None share the tone of numbers.
        if (contains(lang_.constants, w)) return out_.add(start, end, tones_.number);
        if (lang_.shell) return;
        if (lang_.css) {
            std::size_t j = end;
            while (j < n_ && (t_[j] == ' ' || t_[j] == '\t')) ++j;
            // Inside braces a name before ":" is a property, blanks between them allowed. Outside,
            // as in a:hover, the colon belongs to a selector and the name stays plain.
            if (depth_ > 0 && j < n_ && t_[j] == ':') out_.add(start, end, tones_.name);
            return;
        }
        // Calls and macros: a name right before "(" or "!(".
        if (end < n_ && (t_[end] == '(' || (lang_.raw_strings && t_[end] == '!'))) out_.add(start, end, tones_.name);
    }

    bool string_prefix(std::string_view w) const {
        // For Rust only b is handled as an ordinary string prefix; r and br go to raw_string,
        // where backslashes do not escape.
        if (lang_.raw_strings) return w == "b";
        if (!lang_.string_prefixes || w.size() > 2) return false;
        return std::all_of(w.begin(), w.end(), [](char c) { return std::string_view("rbfuRBFU").find(c) != std::string_view::npos; });
    }

    // r#"..."#: closed by a quote followed by as many "#" as opened it.
    void raw_string(std::size_t open, std::size_t at) {
        std::size_t hashes = 0;
        while (at < n_ && t_[at] == '#') ++hashes, ++at;
        // i_ already stands behind the word, so returning without a span loses nothing.
        if (at >= n_ || t_[at] != '"') return;  // not a raw string after all
        std::size_t j = at + 1;
        while (j < n_) {
            if (t_[j] == '"') {
                // Counts the marks after a quote, up to the number that opened the string. In
                // r##"a"#b"## the quote after a is followed by one mark out of two, so the scan
                // resumes behind it and the last quote closes.
                std::size_t k = j + 1, seen = 0;
                while (k < n_ && seen < hashes && t_[k] == '#') ++k, ++seen;
                if (seen == hashes) {
                    j = k;
                    break;
                }
                j = k;
            } else {
                ++j;
            }
        }
        j = std::min(j, n_);
        out_.add(open, j, tones_.string);
        i_ = j;
    }

    std::string_view t_;
    std::size_t n_;
    const CodeLanguage& lang_;
    const Tones& tones_;
    views::http_request_view::detail::SpanBuilder out_;
    std::size_t i_ = 0;
    int depth_ = 0;  // CSS: open braces
};

// ---- line formats -----------------------------------------------------------------------------------

// The first position at or after `from` (and before the line's end) of one
// character, remembered while the scan moves up to it, so that looking for
// a closing mark again and again on one long line stays linear.
class NextOf {
public:
    NextOf(std::string_view text, char c) : t_(text), c_(c) {}
    // Has to run for each new line before from is called: a position remembered from the previous
    // line would otherwise be returned for this one.
    void reset(std::size_t line_end) {
        end_ = line_end;
        at_ = 0;
        known_ = false;
    }
    // The remembered position stays right as long as p does not go backwards within a line. When
    // the character is missing, end_ is remembered, so further calls on that line return at once.
    std::size_t from(std::size_t p) {
        if (!known_ || at_ < p) {
            std::size_t q = p;
            while (q < end_ && t_[q] != c_) ++q;
            at_ = q;
            known_ = true;
        }
        return at_;  // end_: none
    }

private:
    std::string_view t_;
    char c_;
    std::size_t end_ = 0, at_ = 0;
    bool known_ = false;
};

template <class F>
void for_each_line(std::string_view text, F f) {
    std::size_t start = 0;
    // The "<=" also delivers the empty line after a final line break: "a\n" gives (0, 1) and then
    // (2, 2). Callbacks therefore have to cope with empty ranges.
    while (start <= text.size()) {
        const auto nl = text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t content_end = end;
        // Drops the "\r" of a Windows line end, which would otherwise count as part of the value.
        if (content_end > start && text[content_end - 1] == '\r') --content_end;
        f(start, content_end);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

// A loose test by character set with at least one digit: 0xFF, 1e3 and also 1.2.3 pass, while
// "beef" has only hex letters and "-" only a sign, so both fail.
bool is_number_text(std::string_view s) {
    if (s.empty()) return false;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i >= s.size()) return false;
    bool digit = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) digit = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '_' && c != '+' && c != '-' && c != 'x' && c != 'o' &&
                 !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F'))
            return false;
    }
    return digit;
}

constexpr std::string_view kYamlConstants[] = {"true", "false", "null", "True", "False", "Null",
                                                             "TRUE", "FALSE", "NULL", "~",    "yes",   "no"};

// Colours each line by itself, in the order marker, dashes, key, value, comment; p moves past each
// part that was recognised. No state passes from line to line.
detail::LineSpans yaml_spans(std::string_view t, const Tones& tones) {
    views::http_request_view::detail::SpanBuilder out(t);
    auto skip_blanks = [&](std::size_t p, std::size_t end) {
        while (p < end && (t[p] == ' ' || t[p] == '\t')) ++p;
        return p;
    };
    // A quoted scalar from `p` to its closing quote on the line.
    auto quoted_end = [&](std::size_t p, std::size_t end) {
        const char q = t[p];
        std::size_t j = p + 1;
        while (j < end && t[j] != q) j += (q == '"' && t[j] == '\\') ? 2 : 1;
        return std::min(j + 1, end);
    };
    // A comment starts at "#" at the line's start or after a blank.
    auto comment_at = [&](std::size_t p, std::size_t line_start) {
        return t[p] == '#' && (p == line_start || t[p - 1] == ' ' || t[p - 1] == '\t');
    };
    for_each_line(t, [&](std::size_t ls, std::size_t le) {
        std::size_t p = skip_blanks(ls, le);
        // The document marks count at the very start of a line and alone or before a space, so
        // "----" or an indented "---" is read as ordinary content.
        if (p == ls && le - ls >= 3 && (t.compare(ls, 3, "---") == 0 || t.compare(ls, 3, "...") == 0) &&
            (le - ls == 3 || t[ls + 3] == ' ')) {
            out.add(ls, ls + 3, tones.keyword);
            p = skip_blanks(ls + 3, le);
        }
        // Loops because list items can nest on one line, as in "- - a". The dash of "-5" has no
        // space after it and stays with the value.
        while (p < le && t[p] == '-' && (p + 1 == le || t[p + 1] == ' ')) {
            out.add(p, p + 1, tones.keyword);
            p = skip_blanks(p + 1, le);
        }
        if (p >= le) return;
        if (comment_at(p, ls)) return out.add(p, le, tones.comment, false, true);
        // The key, when the line has one: a scalar before ":" and a blank.
        if (t[p] == '"' || t[p] == '\'') {
            const std::size_t q = quoted_end(p, le);
            const std::size_t r = skip_blanks(q, le);
            // Without the colon p is left where it was, and the value part below colours the
            // quoted text as a string.
            if (r < le && t[r] == ':' && (r + 1 == le || t[r + 1] == ' ' || t[r + 1] == '\t')) {
                out.add(p, q, tones.name);
                p = skip_blanks(r + 1, le);
            }
        } else {
            std::size_t j = p;
            while (j < le && !(t[j] == ':' && (j + 1 == le || t[j + 1] == ' ' || t[j + 1] == '\t')) && !comment_at(j, ls))
                ++j;
            // The search also stops at a comment or the line's end, and then there is no key. A
            // colon directly followed by text does not count, so "a:b" is one value.
            if (j < le && t[j] == ':') {
                std::size_t key_end = j;
                while (key_end > p && (t[key_end - 1] == ' ' || t[key_end - 1] == '\t')) --key_end;
                out.add(p, key_end, tones.name);
                p = skip_blanks(j + 1, le);
            }
        }
        if (p >= le) return;
        // The value.
        if (comment_at(p, ls)) return out.add(p, le, tones.comment, false, true);
        std::size_t end = le;
        if (t[p] == '"' || t[p] == '\'') {
            end = quoted_end(p, le);
            out.add(p, end, tones.string);
        } else if (t[p] == '&' || t[p] == '*' || t[p] == '!' || t[p] == '|' || t[p] == '>') {
            end = p;
            while (end < le && t[end] != ' ' && t[end] != '\t') ++end;
            // Anchors and aliases take the number tone, tags and block scalar marks the keyword
            // tone. The span covers just the mark's own word.
            out.add(p, end, t[p] == '&' || t[p] == '*' ? tones.number : tones.keyword);
        } else {
            end = p;
            while (end < le && !comment_at(end, ls)) ++end;  // a comment may follow the value
            std::size_t value_end = end;
            while (value_end > p && (t[value_end - 1] == ' ' || t[value_end - 1] == '\t')) --value_end;
            const std::string_view value = t.substr(p, value_end - p);
            // Constants are looked up before numbers, and whatever is neither counts as an
            // unquoted string.
            const Color color = contains(kYamlConstants, value) ? tones.keyword
                                : is_number_text(value)          ? tones.number
                                                                 : tones.string;
            out.add(p, value_end, color);
        }
        // Starts at the end of the value, so a "#" inside a quoted value is not mistaken for a
        // comment.
        for (std::size_t c = skip_blanks(end, le); c < le; ++c)
            if (comment_at(c, ls)) return out.add(c, le, tones.comment, false, true);
    });
    return std::move(out).finish();
}

// Handles block forms at the start of a line first and then the marks inside it. Only the fence
// state lives on between lines; an unclosed inline mark affects nothing beyond its own line.
detail::LineSpans markdown_spans(std::string_view t, const Tones& tones) {
    views::http_request_view::detail::SpanBuilder out(t);
    // 0 means outside a fenced block; otherwise it is the character that opened it.
    char fence = 0;
    std::size_t fence_length = 0;
    NextOf next_tick(t, '`'), next_star(t, '*'), next_under(t, '_'), next_bracket(t, ']'), next_paren(t, ')');
    auto run_length = [&](std::size_t p, std::size_t end, char c) {
        std::size_t q = p;
        while (q < end && t[q] == c) ++q;
        return q - p;
    };
    for_each_line(t, [&](std::size_t ls, std::size_t le) {
        std::size_t p = ls;
        while (p < le && p - ls < 3 && t[p] == ' ') ++p;
        const std::size_t marks = p < le ? run_length(p, le, t[p]) : 0;
        if (fence) {
            // The closing run needs the same character and at least the opening length, so a block
            // opened with four backticks can contain a line with three. The closing line is
            // coloured as part of the block.
            if (p < le && t[p] == fence && marks >= fence_length) fence = 0;
            return out.add(ls, le, tones.string);
        }
        if (p < le && (t[p] == '`' || t[p] == '~') && marks >= 3) {
            fence = t[p];
            fence_length = marks;
            return out.add(ls, le, tones.string);
        }
        // One to six marks followed by a space or the line's end make a heading; "#tag" does not.
        if (p < le && t[p] == '#' && marks <= 6 && (p + marks == le || t[p + marks] == ' '))
            return out.add(p, le, tones.name, true);
        if (p < le && t[p] == '>') return out.add(p, le, tones.comment, false, true);
        if (p < le && (t[p] == '-' || t[p] == '*' || t[p] == '_')) {
            const char c = t[p];
            // Must come before the list test, which would take the first star of "* * *" for a
            // bullet. Here the count is 3 and q reaches the line's end, so it is a rule; "- a"
            // stops at the a and goes on below.
            std::size_t count = 0, q = p;
            while (q < le && (t[q] == c || t[q] == ' ')) count += t[q++] == c;
            if (q == le && count >= 3) return out.add(p, le, tones.keyword);  // a rule
        }
        if (p < le && (t[p] == '-' || t[p] == '*' || t[p] == '+') && p + 1 < le && t[p + 1] == ' ') {
            out.add(p, p + 1, tones.keyword);
            p += 2;
        } else if (p < le && is_digit(t[p])) {
            std::size_t q = p;
            while (q < le && is_digit(t[q])) ++q;
            if (q < le && (t[q] == '.' || t[q] == ')') && q + 1 < le && t[q + 1] == ' ') {
                out.add(p, q + 1, tones.keyword);
                p = q + 2;
            }
        }
        for (NextOf* n : {&next_tick, &next_star, &next_under, &next_bracket, &next_paren}) n->reset(le);
        while (p < le) {
            const char c = t[p];
            if (c == '\\') {
                // May step one past the line's end when the backslash is last; the loop condition
                // then ends the line.
                p += 2;
            } else if (c == '`') {
                const std::size_t open = run_length(p, le, c);
                const std::size_t close = next_tick.from(p + open);
                // No closing mark on this line: the opening run stays plain and the scan goes on
                // behind it.
                if (close >= le) {
                    p += open;
                    continue;
                }
                const std::size_t end = close + run_length(close, le, c);
                out.add(p, end, tones.string);
                p = end;
            } else if (c == '*' || c == '_') {
                const std::size_t open = run_length(p, le, c);
                const std::size_t close = (c == '*' ? next_star : next_under).from(p + open);
                if (close >= le) {
                    p += open;
                    continue;
                }
                const std::size_t end = close + run_length(close, le, c);
                // The length of the opening run sets the two flags: one mark sets the last, two
                // set the fourth argument, three set both. For "**b**" open is 2, close is 3 and
                // end is 5.
                out.add(p, end, tones.keyword, open >= 2, open % 2 == 1);
                p = end;
            } else if (c == '[') {
                const std::size_t close = next_bracket.from(p + 1);
                if (close >= le) {
                    ++p;
                    continue;
                }
                out.add(p, close + 1, tones.name);
                p = close + 1;
                if (p < le && t[p] == '(') {
                    const std::size_t paren = next_paren.from(p + 1);
                    // A target without its closing parenthesis is coloured to the end of the line.
                    const std::size_t end = paren >= le ? le : paren + 1;
                    out.add(p, end, tones.number);
                    p = end;
                }
            } else {
                ++p;
            }
        }
    });
    return std::move(out).finish();
}

}  // namespace

// The scan happens here, once and in full; the returned highlighter gets the finished spans. A
// caller must expect null for an unknown syntax.
HighlighterRef make_code_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme) {
    const Tones tones(theme);
    const CodeLanguage* const languages[] = {&kJavaScript, &kPython, &kRust, &kShell, &kCss};
    // The first five names must stay in the order of languages, because the position found here
    // indexes that array. Names behind them have no table and need a branch of their own below,
    // where anything but "yaml" falls to Markdown.
    constexpr std::string_view names[] = {"javascript", "python", "rust", "sh", "css", "yaml", "markdown"};
    const auto known = std::find(std::begin(names), std::end(names), syntax);
    if (known == std::end(names)) return nullptr;
    const auto index = static_cast<std::size_t>(known - std::begin(names));
    detail::LineSpans spans = index < std::size(languages) ? CodeScanner(text, *languages[index], tones).run()
                              : syntax == "yaml"           ? yaml_spans(text, tones)
                                                           : markdown_spans(text, tones);
    // The family number is the position plus one, so "javascript" passes 1 and "markdown" 7;
    // reordering the names changes it.
    return std::make_shared<detail::SpanHighlighter>(std::move(spans), span_family(index + 1, theme));
}

}  // namespace corvane_client::ui::views::http_request_view
