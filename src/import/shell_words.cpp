#include "import/shell_words.hpp"

#include <algorithm>

#include <unicode/utf8.h>

#include "common/text.hpp"

namespace corvane_client::import_ {
namespace {

// ---- characters and escapes ----------------------------------------------------

// Length of the UTF-8 sequence starting at `i` and its code point; an invalid
// sequence counts as characters that are never white space.
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, s.size(), c);
    cp = c < 0 ? 0xFFFD : static_cast<char32_t>(c);
    return i - start;
}

int digit_value(char c, int base) {
    const int v = text::hex_value(c);
    return v < base ? v : -1;
}

// Up to `max_digits` digits of `base` at `i`; the number of digits read.
std::size_t read_number(std::string_view s, std::size_t i, int base, std::size_t max_digits, char32_t& value) {
    std::size_t n = 0;
    value = 0;
    while (n < max_digits && i + n < s.size()) {
        const int d = digit_value(s[i + n], base);
        if (d < 0) break;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
        ++n;
    }
    return n;
}

// One escape of bash's $'…' quoting; `i` is at the character after the
// backslash. Returns the number of characters consumed.
std::size_t ansi_c_escape(std::string_view s, std::size_t i, std::string& out) {
    const char c = s[i];
    switch (c) {
        case 'a': out += '\a'; return 1;
        case 'b': out += '\b'; return 1;
        case 'e':
        case 'E': out += '\x1B'; return 1;
        case 'f': out += '\f'; return 1;
        case 'n': out += '\n'; return 1;
        case 'r': out += '\r'; return 1;
        case 't': out += '\t'; return 1;
        case 'v': out += '\v'; return 1;
        case '\\':
        case '\'':
        case '"':
        case '?': out += c; return 1;
        case 'c':
            if (i + 1 < s.size()) {
                out += static_cast<char>(s[i + 1] & 0x1F);
                return 2;
            }
            break;
        default: break;
    }
    char32_t value = 0;
    if (digit_value(c, 8) >= 0) {
        const std::size_t n = read_number(s, i, 8, 3, value);
        out += static_cast<char>(value & 0xFF);
        return n;
    }
    const std::size_t max_digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (max_digits > 0) {
        const std::size_t n = read_number(s, i + 1, 16, max_digits, value);
        if (n > 0) {
            if (c == 'x') out += static_cast<char>(value);
            else text::append_utf8(out, value);
            return n + 1;
        }
    }
    // not an escape bash knows: both characters stay
    out += '\\';
    out += c;
    return 1;
}

// A backslash followed by a line break (LF or CR LF) continues the line.
std::size_t line_continuation(std::string_view s, std::size_t i) {
    if (i < s.size() && s[i] == '\n') return 1;
    if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') return 2;
    return 0;
}

// ---- shell words ------------------------------------------------------------------

// The words split so far and the one being built.
struct Words {
    std::vector<std::string> args;
    std::string word;
    bool in_word = false;    // a quote opened counts, so '' is an (empty) word
    bool drop_next = false;  // the next word is a redirection's target

    void end_word() {
        if (in_word) {
            if (drop_next) drop_next = false;
            else args.push_back(std::move(word));
        }
        word.clear();
        in_word = false;
    }
};

// The words of a command as a POSIX shell splits them. A pipe, a command
// separator ("|", ";", "&&", "&" at the end of a word) or a here-document
// ends the command; a redirection (">", ">>", "2>", "&>", "<", "<<<", ...)
// is dropped with its target; a "#" that begins a word starts a comment.
// An "&" inside a word stays a character, since pasted URLs often carry
// their query unquoted.
std::vector<std::string> split_posix_arguments(std::string_view s) {
    enum class Mode { Plain, Single, Double, AnsiC };
    Mode mode = Mode::Plain;
    Words words;
    auto& [args, word, in_word, drop_next] = words;
    bool quoted = false;  // some of the word was quoted or escaped
    auto end_word = [&] {
        words.end_word();
        quoted = false;
    };
    auto is_blank_at = [&](std::size_t i) {
        if (i >= s.size()) return true;
        char32_t cp = 0;
        next_char(s, i, cp);
        return text::is_white_space(cp);
    };

    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        switch (mode) {
            case Mode::Single:
                if (c == '\'') mode = Mode::Plain;
                else word += c;
                ++i;
                continue;
            case Mode::AnsiC:
                if (c == '\'') {
                    mode = Mode::Plain;
                    ++i;
                } else if (c == '\\' && i + 1 < s.size()) {
                    i += 1 + ansi_c_escape(s, i + 1, word);
                } else {
                    word += c;
                    ++i;
                }
                continue;
            case Mode::Double:
                if (c == '"') {
                    mode = Mode::Plain;
                    ++i;
                } else if (c == '\\' && i + 1 < s.size()) {
                    // inside double quotes only these lose their backslash
                    const char n = s[i + 1];
                    if (const std::size_t cont = line_continuation(s, i + 1)) {
                        i += 1 + cont;
                    } else if (n == '$' || n == '`' || n == '"' || n == '\\') {
                        word += n;
                        i += 2;
                    } else {
                        word += c;
                        ++i;
                    }
                } else {
                    word += c;
                    ++i;
                }
                continue;
            case Mode::Plain: break;
        }
        if (c == '\\') {
            if (const std::size_t cont = line_continuation(s, i + 1)) {
                i += 1 + cont;
            } else if (i + 1 < s.size()) {
                word += s[i + 1];
                in_word = quoted = true;
                i += 2;
            } else {
                ++i;  // a backslash at the very end escapes nothing
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            mode = c == '\'' ? Mode::Single : Mode::Double;
            in_word = quoted = true;
            ++i;
            continue;
        }
        if (c == '$' && i + 1 < s.size() && s[i + 1] == '\'') {
            mode = Mode::AnsiC;
            in_word = quoted = true;
            i += 2;
            continue;
        }
        if (c == '#' && !in_word) {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '|' || c == ';' || (c == '&' && i + 1 < s.size() && s[i + 1] == '&') ||
            (c == '&' && is_blank_at(i + 1) && s.substr(i + 1, 1) != ">")) {
            end_word();
            return std::move(args);
        }
        if (c == '>' || c == '<' || (c == '&' && i + 1 < s.size() && s[i + 1] == '>')) {
            if (c == '<' && s.substr(i, 3) != "<<<" && s.substr(i, 2) == "<<") {
                end_word();  // a here-document: what follows is its text
                return std::move(args);
            }
            // a word of digits just before it is the redirected descriptor
            const bool descriptor = in_word && !quoted && !word.empty() &&
                                    std::all_of(word.begin(), word.end(), [](char d) { return d >= '0' && d <= '9'; });
            if (descriptor) {
                word.clear();
                in_word = false;
                quoted = false;
            } else {
                end_word();
            }
            ++i;
            while (i < s.size() && (s[i] == '>' || s[i] == '<' || s[i] == '&' || s[i] == '|')) ++i;
            drop_next = true;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = next_char(s, i, cp);
        if (text::is_white_space(cp)) {
            end_word();
        } else {
            word.append(s.substr(i, len));
            in_word = true;
        }
        i += len;
    }
    end_word();
    return std::move(args);
}

// A command copied for the Windows command prompt: it quotes with ^"…^" or
// continues its lines with a "^" at the end.
bool is_windows_command(std::string_view s) {
    if (s.substr(0, 2) == "^\"") return true;
    for (std::size_t at = s.find('^'); at != std::string_view::npos; at = s.find('^', at + 1)) {
        std::size_t k = at + 1;
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
        if (k < s.size() && (s[k] == '\n' || s[k] == '\r')) return true;
    }
    return false;
}

// Stands for a redirection between the two passes below.
constexpr char kRedirection = '\x01';

// The first pass of a Windows command line, as cmd.exe reads it: outside
// double quotes "^" makes the next character plain (a line break included,
// which continues the line), "|" and "&" end the command, and a redirection
// is marked. The quotes stay for the second pass.
std::string windows_command_line(std::string_view s) {
    std::string line;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') quoted = !quoted;
        if (quoted || c == '"') {
            line += c;
            continue;
        }
        if (c == '^') {
            if (i + 1 >= s.size()) break;
            if (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n') ++i;
            if (s[i + 1] == '\n') {
                // a continued line: its first character is plain as well
                i += 1;
                if (i + 1 < s.size()) line += s[++i];
                continue;
            }
            line += s[++i];
            continue;
        }
        if (c == '|' || c == '&') break;
        if (c == '>' || c == '<') {
            // "2>" redirects a descriptor: the digit goes with it
            const std::size_t n = line.size();
            if (n > 0 && line[n - 1] >= '0' && line[n - 1] <= '9' && (n == 1 || line[n - 2] == ' ' || line[n - 2] == '\t'))
                line.pop_back();
            while (i + 1 < s.size() && (s[i + 1] == '>' || s[i + 1] == '&')) ++i;
            line += ' ';
            line += kRedirection;
            line += ' ';
            continue;
        }
        line += c;
    }
    return line;
}

// The second pass, as a Windows program splits its command line: blanks
// separate words outside double quotes; "\"" is a quote character, and
// backslashes are plain unless they stand before a quote, where each pair
// gives one; inside quotes "" gives a quote character.
std::vector<std::string> split_windows_arguments(std::string_view s) {
    const std::string line = windows_command_line(s);
    Words words;
    auto& [args, word, in_word, drop_next] = words;
    bool quoted = false;
    auto end_word = [&] { words.end_word(); };
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i + n < line.size() && line[i + n] == '\\') ++n;
            in_word = true;
            if (i + n < line.size() && line[i + n] == '"') {
                word.append(n / 2, '\\');
                if (n % 2 == 1) {
                    word += '"';
                    i += n + 1;
                } else {
                    i += n;  // the quote opens or closes below
                }
            } else {
                word.append(n, '\\');
                i += n;
            }
            continue;
        }
        if (c == '"') {
            in_word = true;
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                word += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        if (!quoted && c == kRedirection) {
            end_word();
            drop_next = true;
            ++i;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            end_word();
            ++i;
            continue;
        }
        word += c;
        in_word = true;
        ++i;
    }
    end_word();
    return std::move(args);
}

}  // namespace

std::vector<std::string> split_shell_words(std::string_view command) {
    return is_windows_command(command) ? split_windows_arguments(command) : split_posix_arguments(command);
}

}  // namespace corvane_client::import_
