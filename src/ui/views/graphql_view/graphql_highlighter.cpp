/*
 * Splits one line of GraphQL text into coloured spans in a single pass from left to right. Each
 * branch that recognises a token moves the index past it, so spans come out in order and never
 * overlap; other characters are skipped without a span. The highlighters are made on first request
 * and shared by all callers.
 */
#include "ui/views/graphql_view/graphql_highlighter.hpp"

#include <array>
#include <cctype>
#include <mutex>

#include "ui/views/http_request_view/json_highlighter.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace {

using services::JsonTokenKind;

constexpr std::array<std::string_view, 18> kKeywords = {
    "query", "mutation", "subscription", "fragment", "on", "type", "interface", "union", "enum",
    "input", "scalar", "schema", "extend", "directive", "implements", "true", "false", "null",
};

// The cast matters for bytes of non-ASCII text: a negative char passed to the <cctype> functions
// is undefined behaviour.
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

HighlightSpan span(std::size_t start, std::size_t end, Color color, bool italic = false) {
    return HighlightSpan{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), color, false, italic};
}

}  // namespace

GraphQLHighlighter::GraphQLHighlighter(CodeTheme theme)
    : keyword_(http_request_view::json_token_color(JsonTokenKind::Keyword, theme)),
      variable_(http_request_view::json_token_color(JsonTokenKind::Key, theme)),
      string_(http_request_view::json_token_color(JsonTokenKind::StringValue, theme)),
      number_(http_request_view::json_token_color(JsonTokenKind::Number, theme)),
      comment_(Color::rgb(0.5f, 0.5f, 0.5f)) {}

void GraphQLHighlighter::highlight_line(std::size_t, std::string_view text, std::vector<HighlightSpan>& out) const {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '#') {
            out.push_back(span(i, n, comment_, true));
            return;
        }
        if (c == '"') {
            // A backslash skips the character after it, so the inner quote of "a\"b" doesn't end
            // the string.
            std::size_t j = i + 1;
            while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            // Takes in the closing quote. In an unclosed string j is already n, or n + 1 after a
            // trailing backslash, so the end is clamped to the line.
            j = std::min(j + 1, n);
            out.push_back(span(i, j, string_));
            i = j;
            continue;
        }
        // The sign is part of the span. A lone $ or @ falls through and stays uncoloured.
        if ((c == '$' || c == '@') && i + 1 < n && name_start(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && name_char(text[j])) ++j;
            out.push_back(span(i, j, c == '$' ? variable_ : keyword_));
            i = j;
            continue;
        }
        // Letters and signs are taken too, so 1.5e-3 is one span.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            std::size_t j = i + 1;
            while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.' || text[j] == '+' || text[j] == '-')) ++j;
            out.push_back(span(i, j, number_));
            i = j;
            continue;
        }
        if (name_start(c)) {
            std::size_t j = i;
            while (j < n && name_char(text[j])) ++j;
            // Whole words are compared, so "typeName" isn't coloured for its "type".
            const std::string_view word = text.substr(i, j - i);
            for (auto k : kKeywords)
                if (word == k) {
                    out.push_back(span(i, j, keyword_));
                    break;
                }
            i = j;
            continue;
        }
        ++i;
    }
}

HighlighterRef graphql_highlighter(CodeTheme theme) {
    static std::mutex mutex;
    static std::array<HighlighterRef, 5> made;
    const auto index = static_cast<std::size_t>(theme);
    if (index >= made.size()) return nullptr;
    // Check and creation share the lock, so two threads can't make two highlighters for one theme.
    std::lock_guard lock(mutex);
    if (!made[index]) made[index] = std::make_shared<const GraphQLHighlighter>(theme);
    return made[index];
}

}  // namespace corvane_client::ui::views::graphql_view
