// Requests and data taken out of assistant answers. An answer is plain text
// with Markdown-style code fences; the system prompt asks for a generated
// request in a fenced http block (request line, header lines, a blank
// line, the body). What is found here is only a draft for the user to look
// at and accept: nothing is sent, saved or run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/mock_data.hpp"

namespace corvane_client::ai {

struct GeneratedRequestDraft {
    std::string method;  // upper case
    std::string url;     // as written in the answer
    std::optional<std::vector<std::pair<std::string, std::string>>> headers;  // none: no header line
    std::optional<std::string> body;                                          // none: empty
    bool operator==(const GeneratedRequestDraft&) const = default;
};

// The first request of the answer, in a fenced block of no language, "http"
// or "https", or written outside any fence; blocks of other languages are
// never looked into.
std::optional<GeneratedRequestDraft> parse_generated_request(std::string_view answer);

// "METHOD URL [VERSION]": one of the eight standard methods (any case,
// given upper-cased), an absolute http or https URL (given unchanged), and
// optionally HTTP/1.0, HTTP/1.1, HTTP/2.0, HTTP/2 or HTTP/3.
std::optional<std::pair<std::string, std::string>> parse_request_line(std::string_view line);

// "Name: value" with a token name (case kept) and a value without control
// characters other than the tab; both trimmed.
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

// The text without a surrounding code fence, trimmed. A fence that is
// opened but never closed stays in place.
std::string strip_code_fence(std::string_view text);

// The raw body format a draft's first Content-Type header gives the new
// tab; none when the draft has no such header.
enum class DraftBodyFormat : std::uint8_t { Json, Xml, Html, Text };
std::optional<DraftBodyFormat> draft_body_format(const GeneratedRequestDraft& draft);

// The draft of generated mock data: POST, no URL, the format's
// Content-Type and the data as body.
GeneratedRequestDraft mock_data_request_draft(MockDataFormat format, std::string data);

}  // namespace corvane_client::ai
