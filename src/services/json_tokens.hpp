// Highlight tokens of pretty-printed JSON, computed once per response off the
// main thread and looked up line by line when the preview is drawn.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane_client::services {

enum class JsonTokenKind : std::uint8_t {
    Key = 0,          // a quoted string directly followed by ':'
    StringValue = 1,  // any other quoted string
    Number = 2,
    Keyword = 3,      // a lower-case word starting with 'f', 'n' or 't'
};

struct JsonToken {
    std::uint64_t start = 0;  // byte offsets within the line, end exclusive
    std::uint64_t end = 0;
    JsonTokenKind kind = JsonTokenKind::Key;
    bool operator==(const JsonToken&) const = default;
};

// All tokens of a text in line order; the tokens of line k are
// tokens[line_starts[k] .. line_starts[k + 1]).
struct JsonTokens {
    std::vector<JsonToken> tokens;
    std::vector<std::uint64_t> line_starts;  // starts with 0, one more entry per line
    bool operator==(const JsonTokens&) const = default;
};

// Lines end at '\n'; the part after the last '\n' is a line too (so an
// empty text is one empty line).
JsonTokens tokenize_json(std::string_view text);

}  // namespace corvane_client::services
