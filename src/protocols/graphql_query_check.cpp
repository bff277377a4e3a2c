/*
 * Looks over query text without building a syntax tree, and turns the variables text into a JSON
 * value. The query check trims the text, tests its opening, then walks it once with a stack of
 * open brackets and a running position. Strings and comments are stepped over within that walk, so
 * brackets inside them do not count. The walk returns at the first problem, and brackets left on
 * the stack afterwards are the last thing tested.
 */
#include "protocols/graphql_query_check.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/text.hpp"

namespace corvane_client::protocols::graphql {

namespace {

Unexpected<AppError> invalid(std::string text) { return err(AppError::validation(std::move(text))); }

// "query", "mutation" and "subscription" followed by a blank, "{" or "(";
// "fragment" followed by a blank; or the shorthand "{".
bool opens_like_a_document(std::string_view t) {
    // The strict size test refuses a bare keyword and keeps the index of the following character
    // in range.
    const auto keyword_then = [&](std::string_view keyword, std::string_view followers) {
        return t.size() > keyword.size() && t.starts_with(keyword) &&
               followers.find(t[keyword.size()]) != std::string_view::npos;
    };
    // front() needs a character to look at, so the caller must rule out empty text first.
    return keyword_then("query", " {(") || keyword_then("mutation", " {(") || keyword_then("subscription", " {(") ||
           keyword_then("fragment", " ") || t.front() == '{';
}

struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    void advance(char32_t c) {
        if (c == U'\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
};

struct OpenDelimiter {
    char c;
    Position at;
};

char partner_of(char closing) { return closing == ')' ? '(' : closing == ']' ? '[' : '{'; }

}  // namespace

AppResult<void> validate_graphql_query(std::string_view query) {
    const std::string_view t = text::trim(query);
    if (t.empty()) return invalid("Query cannot be empty");
    if (!opens_like_a_document(t)) {
        return invalid(
            "Query must start with a valid operation: query, mutation, subscription, fragment, or shorthand { }");
    }

    std::vector<OpenDelimiter> open;
    Position pos;
    std::size_t i = 0;
    // Moves the byte index and the reported position together. Stepping i without it would shift
    // later line and column numbers; a character of several bytes adds one column.
    const auto next = [&] {
        const char32_t c = text::next_code_point(t, i);
        pos.advance(c);
        return c;
    };
    while (i < t.size()) {
        const char c = t[i];
        const Position here = pos;
        if (c == '"') {
            // Tested before the single quote: otherwise three quotes would read as an empty string
            // and the start of a second one.
            if (t.substr(i, 3) == "\"\"\"") {
                for (int k = 0; k < 3; ++k) next();
                for (;;) {
                    if (i >= t.size()) {
                        return invalid(fmt::format("Unterminated block string at line {}, column {}", here.line, here.column));
                    }
                    if (t.substr(i, 3) == "\"\"\"") {
                        for (int k = 0; k < 3; ++k) next();
                        break;
                    }
                    next();
                }
            } else {
                next();
                for (;;) {
                    if (i >= t.size()) {
                        return invalid(fmt::format("Unterminated string at line {}, column {}", here.line, here.column));
                    }
                    const char32_t s = next();
                    if (s == U'"') break;
                    // The character after a backslash is consumed unseen, so \" does not close the
                    // string. A backslash at the very end skips this and meets the unterminated
                    // report on the next turn.
                    if (s == U'\\' && i < t.size()) next();
                }
            }
        } else if (c == '#') {
            while (i < t.size() && next() != U'\n') {
            }
        } else if (c == '(' || c == '[' || c == '{') {
            open.push_back({c, here});
            next();
        } else if (c == ')' || c == ']' || c == '}') {
            if (open.empty()) {
                return invalid(fmt::format("Unexpected '{}' at line {}, column {}", c, here.line, here.column));
            }
            // A copy, since pop_back() destroys the element the message still needs. In {a(b]} the
            // ']' at column 5 wants '[' but finds the '(' from column 3.
            const OpenDelimiter top = open.back();
            open.pop_back();
            if (top.c != partner_of(c)) {
                return invalid(fmt::format("Mismatched delimiter '{}' at line {}, column {}; '{}' opened at line {}, column {}",
                                           c, here.line, here.column, top.c, top.at.line, top.at.column));
            }
            next();
        } else {
            next();
        }
    }
    if (!open.empty()) {
        // The innermost open bracket is named: { a { b reports the second one, at column 5.
        const OpenDelimiter& top = open.back();
        return invalid(fmt::format("Unclosed '{}' opened at line {}, column {}", top.c, top.at.line, top.at.column));
    }
    return {};
}

AppResult<nlohmann::json> parse_graphql_variables(std::string_view variables) {
    if (text::is_blank(variables)) return nlohmann::json(nullptr);
    auto doc = json::parse_document(variables);
    if (!doc) return invalid("Invalid variables JSON: " + doc.error().to_string());
    return json::to_generic(*doc);
}

}  // namespace corvane_client::protocols::graphql
