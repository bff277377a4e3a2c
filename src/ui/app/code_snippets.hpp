// Code snippets of a request: a cURL command, a Python script on the
// requests library, a JavaScript fetch call and a Rust program on reqwest
// and tokio, shown in the request tab's side panel.
//
// Every value taken from the request (URL, method, header names and values,
// body, multipart names, values and file paths) is written as a quoted
// literal of the dialect, so no value can end the literal and change what
// the shell or the program runs: single-quoted shell words for cURL,
// escaped double-quoted strings for the others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/labels.hpp"
#include "models/request.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// The dialect of a stored number; any number but 1 to 3 is cURL.
SnippetLanguage snippet_language_from_number(std::uint8_t number);
// The syntax name the snippet viewer highlights with: "sh", "python",
// "javascript", "rust".
std::string_view snippet_syntax_name(SnippetLanguage language);

// The text for a double-quoted string literal of Python, JavaScript and
// Rust: backslash, double quote, newline, carriage return and tab escaped
// as \\ \" \n \r \t, and the other control characters (U+0000 to U+001F,
// U+007F) as \xNN.
std::string escape_control_chars(std::string_view text);
// A single-quoted shell word: '…' with every ' written as '\''.
std::string shell_quote(std::string_view text);

// The snippet of the request in the dialect; lines joined by "\n", no
// final line break. Multipart fields are left out of the Rust dialect.
std::string generate_code_snippet(const models::HttpRequest& request, SnippetLanguage language);

}  // namespace corvane_client::ui::app
