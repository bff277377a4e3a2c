// Percent-encoding, the application/x-www-form-urlencoded parser and
// serializer, and the query helpers that work on URL texts.
#include <string>

#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::url {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes of 0x80 and up fail these ranges, so each byte of a multi-byte UTF-8 character gets its
// own escape.
bool is_alnum_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The unsigned parameter keeps both table indexes within 0 to 15: 0xE9 gives 14 and 9, hence
// "%E9".
void append_escape(std::string& out, unsigned char b) {
    out.push_back('%');
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
}

}  // namespace

// Plus signs must become spaces before the escapes are decoded, or an escaped plus would turn into
// a space as well: "a+b%2Bc" becomes "a b%2Bc", then "a b+c".
std::string form_decode(std::string_view s) {
    std::string plus_as_space(s);
    for (char& c : plus_as_space)
        if (c == '+') c = ' ';
    return text::to_valid_utf8(percent_decode(plus_as_space));
}

// A percent sign is escaped like other reserved bytes, so text that is already encoded gets
// encoded twice: "%20" becomes "%2520".
std::string percent_encode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (is_alnum_ascii(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back(c);
        else
            append_escape(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text. A cut-off or malformed escape is no error: its
        // percent sign is copied and the scan goes on behind it, so "5%" stays "5%".
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = text::hex_value(s[i + 1]);
            const int lo = text::hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

WrittenQueryPairs form_urlencoded_split(std::string_view s) {
    WrittenQueryPairs pairs;
    while (!s.empty()) {
        const std::size_t amp = s.find('&');
        const std::string_view piece = s.substr(0, amp);
        // The rest is taken before the piece is looked at, so skipping an empty piece still moves
        // on: "a=1&&b" gives ("a", "1") and ("b", "").
        s = amp == std::string_view::npos ? std::string_view() : s.substr(amp + 1);
        if (piece.empty()) continue;
        // Only the first equals sign splits: "x=1=2" gives ("x", "1=2").
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(piece, std::string_view());
        else
            pairs.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
    }
    return pairs;
}

QueryPairs form_urlencoded_parse(std::string_view s) {
    QueryPairs pairs;
    for (const auto& [name, value] : form_urlencoded_split(s)) pairs.emplace_back(form_decode(name), form_decode(value));
    return pairs;
}

// Unlike percent_encode, this writes a space as a plus, keeps '*' and escapes '~'. A literal plus
// becomes "%2B", so form_decode can tell the two apart.
std::string form_urlencoded_byte_serialize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == ' ')
            out.push_back('+');
        else if (is_alnum_ascii(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out.push_back(c);
        else
            append_escape(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string form_urlencoded_serialize(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Each pair adds at least its equals sign, so the output is empty only before the first
        // pair.
        if (!out.empty()) out.push_back('&');
        out += form_urlencoded_byte_serialize(name);
        out.push_back('=');
        out += form_urlencoded_byte_serialize(value);
    }
    return out;
}

namespace {

std::string_view query_of_url(std::string_view url_text) {
    // The fragment goes first, so a question mark behind '#' does not start a query.
    const std::string_view before_fragment = url_text.substr(0, url_text.find('#'));
    const std::size_t q = before_fragment.find('?');
    return q == std::string_view::npos ? std::string_view() : before_fragment.substr(q + 1);
}

}  // namespace

QueryPairs query_params_from_url(std::string_view url_text) { return form_urlencoded_parse(query_of_url(url_text)); }

WrittenQueryPairs written_query_params_from_url(std::string_view url_text) {
    return form_urlencoded_split(query_of_url(url_text));
}

void append_query_text(std::string& url_text, std::string_view piece) {
    const std::size_t hash = url_text.find('#');
    const std::size_t at = hash == std::string::npos ? url_text.size() : hash;
    const std::string_view head = std::string_view(url_text).substr(0, at);
    std::string text;
    if (!head.empty() && (head.back() == '?' || head.back() == '&'))
        ;  // the separator is already there
    else if (head.find('?') != std::string_view::npos)
        text.push_back('&');
    else
        text.push_back('?');
    text += piece;
    // `head` points into url_text, which this insert may reallocate, so it must not be read
    // afterwards.
    url_text.insert(at, text);
}

void append_query_param(std::string& url_text, std::string_view key, std::string_view value) {
    append_query_text(url_text, percent_encode(key) + "=" + percent_encode(value));
}

std::string default_user_agent() { return "Corvane/" CORVANE_VERSION; }

}  // namespace corvane_client::url
