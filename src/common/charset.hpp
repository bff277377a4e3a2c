// Decoding the bytes of a text response into UTF-8 by its character set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane_client::charset {

// The value of the charset parameter of a Content-Type value (quotes
// removed, lower-cased), none when there is none.
std::optional<std::string> content_type_charset(std::string_view content_type);

// A body as UTF-8 text. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) at the
// start decides the encoding and is removed; otherwise the charset named in
// the Content-Type value is used, and UTF-8 when none is named or the name
// is unknown. Labels of the Latin-1 family decode as windows-1252, as
// browsers do. Malformed sequences become U+FFFD. Never fails.
std::string decode_text_body(std::string_view bytes, std::string_view content_type);

}  // namespace corvane_client::charset
