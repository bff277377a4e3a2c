// JSON texts as they arrive from editors and peers, for the redactions of
// common/redact.hpp, which keep a text unchanged only when its parsed value
// accounts for every byte of it.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane_client::redact {

// A JSON text as editors on Windows save it: a byte-order mark (U+FEFF,
// possibly after blanks) in front of the JSON. `mark` is everything up to
// and including the mark, empty (and `json` the whole text) without one.
// The JSON redactions read `json` and keep `mark` in front of what they
// write.
struct MarkedJsonText {
    std::string_view mark;
    std::string_view json;
};
MarkedJsonText split_byte_order_mark(std::string_view text);

// Whether `parsed`, read from the JSON text `json` (without its mark),
// accounts for every byte of it: one value, nothing after it, and no member
// name repeated within an object (the parsed value keeps only the last of
// them). Only such a text may stand unchanged for its redacted value: any
// other is written anew from the value.
bool json_text_is_exact(std::string_view json, const nlohmann::json& parsed);

}  // namespace corvane_client::redact
