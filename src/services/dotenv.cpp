/*
 * Writes an environment as .env text and reads such text back into name and value pairs. Writer
 * and reader are a matched pair: a value that trimming, line splitting or unquoting would alter is
 * written in quotes with escapes, which the reader undoes. Names have no quoted form, so one the
 * reader would misread makes the whole export fail. The file functions only add reading and
 * writing around this text.
 */
#include "services/dotenv.hpp"

#include <optional>

#include "common/helpers.hpp"
#include "common/text.hpp"
#include "models/variables.hpp"

namespace corvane_client::services {

namespace {

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// White space at either end would be trimmed away by the reader.
bool has_outer_space(std::string_view s) { return !s.empty() && text::trim(s).size() != s.size(); }

// The text inside a quoted value, unescaped; none when `value` is not a
// whole quoted form (opening and closing quote, no bare quote inside, no
// backslash left without a character). Other escapes are kept as written.
std::optional<std::string> unquote(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    const std::string_view inner = value.substr(1, value.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        // A bare quote means the outer two do not belong together, as in "a" "b", so the caller
        // keeps the text as written.
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        // In "a\" the last quote is itself escaped, which leaves the value without a closing one.
        if (i + 1 == inner.size()) return std::nullopt;
        const char next = inner[++i];
        // Only these three escapes are decoded; \t stays a backslash and a t, so text not produced
        // by the writer loses nothing.
        if (next == 'n') out += '\n';
        else if (next == '"' || next == '\\') out += next;
        else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

std::string comment_safe(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

// Walks the text line by line and keeps the pairs in file order, duplicates included. Blank lines,
// lines starting with # and lines without = are skipped without an error.
DotenvPairs parse_dotenv_text(std::string_view text) {
    DotenvPairs pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty() && line.front() != '#') {
            // The first = divides the line, so A=b=c gives the name A and the value b=c.
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos) {
                const std::string_view name = text::trim(line.substr(0, eq));
                const std::string_view value = text::trim(line.substr(eq + 1));
                auto unquoted = unquote(value);
                pairs.emplace_back(std::string(name), unquoted ? std::move(*unquoted) : std::string(value));
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pairs;
}

std::string dotenv_value_text(std::string_view value) {
    // A leading quote forces quoting because "a" written bare would come back as a. Quotes or
    // backslashes further in need no escape while the value stays plain: x\n with a literal
    // backslash is read back unchanged.
    const bool plain = !has_line_break(value) && !has_outer_space(value) && !value.starts_with('"') &&
                       !value.starts_with('#');
    if (plain) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    out += '"';
    return out;
}

AppResult<std::string> environment_dotenv_text(const persistence::Environment& environment) {
    // A line break in the environment's name would end the comment, and the rest could then be
    // read as an assignment.
    std::string out = "# Environment: " + comment_safe(environment.name) + "\n";
    if (environment.default_endpoint) out += "BASE_URL=" + dotenv_value_text(*environment.default_endpoint) + "\n";
    out += "\n";
    for (const auto& [name, value] : environment.variables) {
        // Each of these names would come back different or not at all: a=b would split early,
        // outer blanks would be trimmed, and #a would be skipped as a comment.
        if (name.find('=') != std::string::npos || has_line_break(name) || has_outer_space(name) ||
            name.starts_with('#'))
            return err(AppError::validation("Variable name \"" + comment_safe(name) +
                                            "\" cannot be written to a .env file"));
        // A secret variable whose entry the store lost holds its row's mark,
        // no value.
        const bool lost = models::is_lost_secret(environment.secret_keys, name, value);
        // A lost secret is written as NAME= with nothing after it, so the mark does not end up in
        // the file as if it were the value.
        out += name + "=" + dotenv_value_text(lost ? std::string_view() : std::string_view(value)) + "\n";
    }
    return out;
}

std::string dotenv_file_name(std::string_view environment_name) { return std::string(environment_name) + ".env"; }

AppResult<void> write_dotenv_file(const std::filesystem::path& path, std::string_view text) {
    // The text can hold secret values in the clear, hence the access limited to the owner.
    auto written = write_whole_file(path, text, FileAccess::OwnerOnly);
    if (!written) return err(AppError::io("Failed to write " + path.string() + ": " + written.error().message()));
    return {};
}

AppResult<DotenvPairs> read_dotenv_file(const std::filesystem::path& path) {
    auto content = read_whole_file(path);
    if (!content) return err(AppError::io("Failed to read " + path.string() + ": " + content.error().message()));
    // Content that is not UTF-8 gives an empty list and no error, the same result as a file
    // without assignments.
    if (!text::is_valid_utf8(*content)) return DotenvPairs{};
    return parse_dotenv_text(*content);
}

}  // namespace corvane_client::services
