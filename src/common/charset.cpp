/*
 * Turns the bytes of a text body into UTF-8. decode_text_body tries a byte-order mark first, then
 * the label that content_type_charset takes from the Content-Type value, and last plain UTF-8 with
 * repairs. Encodings other than UTF-8 go through ICU in two steps, from bytes to UTF-16 and from
 * there to UTF-8. A failed ICU decoding gives none, which lets the next choice in the chain have
 * its turn. No state is kept between calls.
 */
#include "common/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <memory>
#include <vector>

#include "common/text.hpp"

namespace corvane_client::charset {

namespace {

bool is_http_blank(char c) { return c == ' ' || c == '\t'; }

// Only narrows the view, so the result points into the caller's text; a string of blanks alone
// becomes empty.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_http_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_http_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Compares exactly, so the label must be in lower case already, as content_type_charset returns
// it.
bool is_utf8_label(std::string_view label) {
    return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8" || label == "unicode11utf8" ||
           label == "unicode20utf8" || label == "x-unicode20utf8";
}

// Labels that browsers decode as windows-1252 (the Latin-1 and ASCII family).
bool is_windows_1252_label(std::string_view label) {
    // The two families differ in the bytes 0x80 to 0x9F: 0x80 is the euro sign in windows-1252 but
    // a control character in ISO-8859-1.
    static constexpr std::array<std::string_view, 17> kLabels = {
        "ansi_x3.4-1968", "ascii",      "cp1252",  "cp819",    "csisolatin1", "ibm819",
        "iso-8859-1",     "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1",  "iso_8859-1:1987",
        "l1",             "latin1",     "us-ascii", "windows-1252", "x-cp1252"};
    for (auto l : kLabels)
        if (l == label) return true;
    return false;
}

// Lets unique_ptr close the converter on every way out of decode_with_icu.
struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Decodes through ICU; none when ICU has no converter of that name.
std::optional<std::string> decode_with_icu(std::string_view bytes, const char* converter_name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> conv(ucnv_open(converter_name, &status));
    if (U_FAILURE(status) || !conv) return std::nullopt;
    // The default callback substitutes malformed input; ask for U+FFFD.
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    if (bytes.empty()) return std::string();
    // Two units a byte plus 16 is a first guess that leaves room for the terminator: 10 bytes get
    // 36 units.
    std::vector<UChar> wide(bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    // On overflow ICU still reports the full length in `n`, so a second pass with that size plus a
    // terminator is enough. The status must be reset first, because ICU functions do nothing when
    // handed a failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        wide.resize(static_cast<std::size_t>(n) + 1);
        status = U_ZERO_ERROR;
        n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so this can't be too small: 5 units get 19 bytes.
    std::string out(static_cast<std::size_t>(n) * 3 + 4, '\0');
    int32_t length = 0;
    status = U_ZERO_ERROR;
    // Lone surrogates become U+FFFD here rather than making the conversion fail.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, wide.data(), n, 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

// Walks the parameters after the first semicolon and stops at the first one named charset, in any
// case: `text/html; Charset="UTF-8"` gives `utf-8`.
std::optional<std::string> content_type_charset(std::string_view content_type) {
    std::size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = content_type.substr(pos + 1);
        const std::size_t next = rest.find(';');
        std::string_view param = trim_blanks(rest.substr(0, next));
        // Moved on before the `continue` lines below, or they would loop on the same parameter. In
        // `a;b=1;c=2`, `pos` is 1 and `next` is 3, which gives 5, the second semicolon.
        pos = next == std::string_view::npos ? next : pos + 1 + next;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        if (!text::iequals_ascii(trim_blanks(param.substr(0, eq)), "charset")) continue;
        std::string_view value = trim_blanks(param.substr(eq + 1));
        // The length test keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        value = trim_blanks(value);
        if (value.empty()) return std::nullopt;
        return text::ascii_lower(value);
    }
    return std::nullopt;
}

std::string decode_text_body(std::string_view bytes, std::string_view content_type) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return text::to_valid_utf8(bytes.substr(3));
    // The mark is cut off before decoding. Should ICU fail, the steps below work on the bytes with
    // the mark still in front.
    if (bytes.starts_with("\xFF\xFE")) {
        if (auto s = decode_with_icu(bytes.substr(2), "UTF-16LE")) return *s;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        if (auto s = decode_with_icu(bytes.substr(2), "UTF-16BE")) return *s;
    }
    const auto label = content_type_charset(content_type);
    if (!label || is_utf8_label(*label)) return text::to_valid_utf8(bytes);
    // Without a mark to tell the byte order, plain `utf-16` is read as little-endian.
    if (*label == "utf-16" || *label == "utf-16le") {
        if (auto s = decode_with_icu(bytes, "UTF-16LE")) return *s;
    }
    if (*label == "utf-16be") {
        if (auto s = decode_with_icu(bytes, "UTF-16BE")) return *s;
    }
    if (is_windows_1252_label(*label)) {
        if (auto s = decode_with_icu(bytes, "windows-1252")) return *s;
    }
    // Other labels go to ICU as converter names; one it doesn't know gives none and the body is
    // read as UTF-8.
    if (auto s = decode_with_icu(bytes, label->c_str())) return *s;
    return text::to_valid_utf8(bytes);
}

}  // namespace corvane_client::charset
