/*
 * Finds highlight spans by looking at characters line by line, with no JSON parsing, so malformed
 * text still gives tokens and nothing carries over from one line to the next.
 */
#include "services/json_tokens.hpp"

namespace corvane_client::services {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_char(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

void tokenize_line(std::string_view line, std::vector<JsonToken>& out) {
    std::size_t p = 0;
    const std::size_t n = line.size();
    while (p < n) {
        const char c = line[p];
        if (c == 'f' || c == 'n' || c == 't') {
            std::size_t e = p;
            while (e < n && line[e] >= 'a' && line[e] <= 'z') ++e;
            out.push_back({p, e, JsonTokenKind::Keyword});
            p = e;
        } else if (c == '"') {
            std::size_t e = p + 1;
            bool closed = false;
            while (e < n) {
                if (line[e] == '\\') {
                    // A backslash takes the byte after it along, so an escaped quote does not
                    // close the string; at the line's last byte it steps by one, which keeps the
                    // end within the line.
                    e = (e + 1 < n) ? e + 2 : e + 1;
                } else if (line[e] == '"') {
                    ++e;
                    closed = true;
                    break;
                } else {
                    ++e;
                }
            }
            // The colon must touch the closing quote: "a":1 starts with a Key at 0..3, while "a"
            // :1 starts with a StringValue. An unclosed string runs to the line's end as a
            // StringValue.
            const bool key = closed && e < n && line[e] == ':';
            out.push_back({p, e, key ? JsonTokenKind::Key : JsonTokenKind::StringValue});
            p = e;
        } else if (c == '-' || is_digit(c)) {
            std::size_t e = p;
            while (e < n && is_number_char(line[e])) ++e;
            out.push_back({p, e, JsonTokenKind::Number});
            p = e;
        } else {
            ++p;
        }
    }
}

}  // namespace

JsonTokens tokenize_json(std::string_view text) {
    JsonTokens result;
    result.line_starts.push_back(0);
    std::size_t pos = 0;
    while (true) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        tokenize_line(line, result.tokens);
        // Pushed for empty lines too: "1\n\n2" gives the starts 0, 1, 1, 2.
        result.line_starts.push_back(result.tokens.size());
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return result;
}

}  // namespace corvane_client::services
