/*
 * Lays out a GraphQL query again in one pass over its code points, without parsing it, so
 * unfinished text is accepted too. Brackets set the indent level, two spaces each, while strings
 * and comments are copied unchanged. For example, "{a(b:1)}" becomes five lines, with "b:1"
 * indented by four spaces.
 */
#include "protocols/graphql_prettify.hpp"

#include <vector>

#include "common/text.hpp"

namespace corvane_client::protocols::graphql {

std::string prettify_graphql_query(std::string_view query) {
    std::vector<char32_t> in;
    in.reserve(query.size());
    for (std::size_t i = 0; i < query.size();) in.push_back(text::next_code_point(query, i));

    std::string out;
    out.reserve(query.size() + query.size() / 4);
    std::size_t level = 0;
    const auto indent = [&] { out.append(2 * level, ' '); };
    const auto last_is = [&](char c) { return !out.empty() && out.back() == c; };

    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        switch (c) {
            case U'\t':
            case U'\r':
            case U' ':
                // Runs of blanks shrink to one, and blanks after a line feed or an indent vanish.
                if (!out.empty() && !last_is('\n') && !last_is(' ')) out += ' ';
                break;
            case U'\n':
                if (!out.empty() && !last_is('\n')) {
                    out += '\n';
                    indent();
                }
                break;
            case U'"':
                out += '"';
                for (++i; i < in.size(); ++i) {
                    text::append_utf8(out, in[i]);
                    // The escaped character is copied along with its backslash, so \" does not end
                    // the string.
                    if (in[i] == U'\\' && i + 1 < in.size()) {
                        text::append_utf8(out, in[++i]);
                    } else if (in[i] == U'"') {
                        break;
                    }
                }
                break;
            case U'#':
                for (; i < in.size() && in[i] != U'\n'; ++i) text::append_utf8(out, in[i]);
                // The loop has passed at least the "#", so this cannot go below zero.
                --i;  // the line feed, if any, is read next
                break;
            case U'(':
            case U'{':
                out += static_cast<char>(c);
                out += '\n';
                ++level;
                indent();
                break;
            case U')':
            case U'}':
                // An unmatched closer stays at level 0; the unsigned level would otherwise wrap
                // around.
                if (level > 0) --level;
                out += '\n';
                indent();
                out += static_cast<char>(c);
                break;
            case U',':
                out += ",\n";
                indent();
                break;
            default:
                if (c == U'.' && i + 2 < in.size() && in[i + 1] == U'.' && in[i + 2] == U'.') {
                    out += "...";
                    i += 2;
                    // Spaces after the dots are kept as typed, not reduced to one.
                    while (i + 1 < in.size() && in[i + 1] == U' ') {
                        out += ' ';
                        ++i;
                    }
                } else {
                    text::append_utf8(out, c);
                }
        }
    }
    return std::string(text::trim(out));
}

}  // namespace corvane_client::protocols::graphql
