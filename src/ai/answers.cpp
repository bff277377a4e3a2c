/*
 * Pulls request drafts, header pairs and unfenced text out of assistant answers.
 * parse_generated_request cuts the answer into lines and walks them by index, jumping over whole
 * blocks of other languages; the first line that parse_request_line accepts goes to read_request,
 * which collects headers and body. The lines are views into the answer, and only the finished
 * draft owns its strings. A request or header line that does not fit gives an empty optional, not
 * an error.
 */
#include "ai/answers.hpp"

#include <algorithm>
#include <array>

#include "common/http_syntax.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::ai {

namespace {

constexpr std::string_view kFence = "```";

// The views point into `text`, which must outlive them. The result is never empty: empty text
// gives one empty line, and "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> answer_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// A language tag after the backticks still counts, so such a line also ends a block that is being
// read or skipped.
bool is_fence_line(std::string_view line) { return text::trim(line).starts_with(kFence); }

// Compared with case, so a tag written HTTP makes the block one of another language, which the
// caller skips.
bool opens_request_block(std::string_view trimmed) {
    return trimmed == kFence || trimmed == "```http" || trimmed == "```https";
}

// The index after the closing fence of a block whose opening fence is at
// `open` (the end of the text when it is never closed).
std::size_t after_block(const std::vector<std::string_view>& lines, std::size_t open) {
    for (std::size_t k = open + 1; k < lines.size(); ++k)
        if (is_fence_line(lines[k])) return k + 1;
    return lines.size();
}

// Header lines, then the body, from `first` up to a fence line or the end.
GeneratedRequestDraft read_request(std::pair<std::string, std::string> request_line,
                                   const std::vector<std::string_view>& lines, std::size_t first) {
    GeneratedRequestDraft draft{std::move(request_line.first), std::move(request_line.second), std::nullopt,
                                std::nullopt};
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string_view> body_lines;
    bool in_body = false;
    for (std::size_t i = first; i < lines.size() && !is_fence_line(lines[i]); ++i) {
        const auto line = lines[i];
        if (in_body) {
            body_lines.push_back(line);
        } else if (text::is_blank(line)) {
            in_body = true;
        } else if (auto header = parse_header_line(line)) {
            headers.push_back(std::move(*header));
        } else {
            // A line that is no header starts the body even without a blank line before it: {"id":
            // 1} has a colon, but {"id" is no token. After that, lines such as "a: b" are body
            // text too.
            in_body = true;
            body_lines.push_back(line);
        }
    }
    std::string body;
    for (std::size_t i = 0; i < body_lines.size(); ++i) {
        if (i) body += '\n';
        body += body_lines[i];
    }
    // Only the end is trimmed; leading spaces and inner blank lines stay. A body of nothing but
    // blank lines shrinks to empty and is left as none.
    body.resize(text::trim_end(body).size());
    if (!headers.empty()) draft.headers = std::move(headers);
    if (!body.empty()) draft.body = std::move(body);
    return draft;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_request_line(std::string_view line) {
    static constexpr std::array<std::string_view, 8> kMethods = {"GET",  "POST", "PUT",     "PATCH",
                                                                 "DELETE", "HEAD", "OPTIONS", "TRACE"};
    static constexpr std::array<std::string_view, 5> kVersions = {"HTTP/1.0", "HTTP/1.1", "HTTP/2.0", "HTTP/2",
                                                                  "HTTP/3"};
    const auto pieces = text::split_white_space(line);
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    std::string method = text::ascii_upper(pieces[0]);
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) return std::nullopt;
    // Parsing only checks the URL; the caller gets the text as written, not a normalised form.
    auto parsed = url::Url::parse(pieces[1]);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
    // The version is matched with case, and an unknown one rejects the whole line instead of being
    // ignored.
    if (pieces.size() == 3 && std::find(kVersions.begin(), kVersions.end(), pieces[2]) == kVersions.end())
        return std::nullopt;
    return std::pair{std::move(method), std::string(pieces[1])};
}

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
    // The first colon splits, so "Host: localhost:8080" keeps the port in its value.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto name = text::trim(line.substr(0, colon));
    const auto value = text::trim(line.substr(colon + 1));
    if (!http_syntax::is_token(name) || !http_syntax::is_field_value(value)) return std::nullopt;
    return std::pair{std::string(name), std::string(value)};
}

std::optional<GeneratedRequestDraft> parse_generated_request(std::string_view answer) {
    const auto lines = answer_lines(answer);
    std::size_t i = 0;
    while (i < lines.size()) {
        const auto trimmed = text::trim(lines[i]);
        if (opens_request_block(trimmed)) {
            std::size_t j = i + 1;
            while (j < lines.size() && text::is_blank(lines[j])) ++j;
            if (j >= lines.size()) return std::nullopt;
            if (is_fence_line(lines[j])) {  // an empty block
                i = j + 1;
                continue;
            }
            if (auto request_line = parse_request_line(text::trim(lines[j])))
                return read_request(std::move(*request_line), lines, j + 1);
            // Line j is known not to be a fence, so the search for the closing one can start
            // behind it. Only the first non-blank line of a block is tried as a request line.
            i = after_block(lines, j);
            continue;
        }
        if (trimmed.starts_with(kFence)) {  // a block of another language
            i = after_block(lines, i);
            continue;
        }
        if (auto request_line = parse_request_line(trimmed)) return read_request(std::move(*request_line), lines, i + 1);
        ++i;
    }
    return std::nullopt;
}

std::string strip_code_fence(std::string_view text) {
    auto t = text::trim(text);
    if (t.starts_with(kFence)) {
        // The whole opening line is dropped, with its language tag. Without a line break, or with
        // text after the closing fence, the input is only trimmed.
        const auto line_break = t.find('\n', kFence.size());
        if (line_break != std::string_view::npos) {
            const auto rest = text::trim_end(t.substr(line_break + 1));
            if (rest.ends_with(kFence)) t = rest.substr(0, rest.size() - kFence.size());
        }
    }
    return std::string(text::trim(t));
}

std::optional<DraftBodyFormat> draft_body_format(const GeneratedRequestDraft& draft) {
    if (!draft.headers) return std::nullopt;
    for (const auto& [name, value] : *draft.headers) {
        if (!text::iequals_ascii(name, "content-type")) continue;
        const auto lower = text::ascii_lower(value);
        // Substring tests also catch types such as application/problem+json, and
        // application/xhtml+xml counts as Xml. The first Content-Type decides; later ones are not
        // looked at.
        if (lower.find("json") != std::string::npos) return DraftBodyFormat::Json;
        if (lower.find("xml") != std::string::npos) return DraftBodyFormat::Xml;
        if (lower.starts_with("text/html")) return DraftBodyFormat::Html;
        return DraftBodyFormat::Text;
    }
    return std::nullopt;
}

GeneratedRequestDraft mock_data_request_draft(MockDataFormat format, std::string data) {
    GeneratedRequestDraft draft;
    draft.method = "POST";
    draft.headers = std::vector<std::pair<std::string, std::string>>{
        {"Content-Type", std::string(mock_data_content_type(format))}};
    if (!data.empty()) draft.body = std::move(data);
    return draft;
}

}  // namespace corvane_client::ai
