// The character classes of HTTP fields (RFC 9110 section 5): the token of
// field names, methods and parameter names, and the text a field value may
// hold. Byte tests only; no allocation.
#pragma once

#include <algorithm>
#include <string_view>

namespace corvane_client::http_syntax {

// tchar (RFC 9110 section 5.6.2): "!" / "#" / "$" / "%" / "&" / "'" / "*"
// / "+" / "-" / "." / "^" / "_" / "`" / "|" / "~" / DIGIT / ALPHA.
constexpr bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// token = 1*tchar: a field name or a method.
constexpr bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

// A field value without control characters other than HTAB (RFC 9110
// section 5.5: field-vchar, SP and HTAB; bytes of obs-text allowed).
constexpr bool is_field_value(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

}  // namespace corvane_client::http_syntax
