// WHATWG-style URL parsing and serialisation. Boost.URL follows RFC 3986,
// which is stricter about the input and leaves normalisation to the caller,
// so splitting, percent-encoding, host handling and dot-segment removal are
// done here the way browsers do them; Boost.URL parses IPv6 literals.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/url/ipv6_address.hpp>
#include <idn2.h>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Percent-encode sets of the URL standard (each includes the C0 controls and
// every byte above '~').
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

std::string encode(std::string_view s, EncodeSet set) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::uint16_t default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

bool scheme_is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines inside
// are removed.
std::string strip_input(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

// The scheme of a text ("HTTP:" -> "http"), or nothing when it does not
// start with one.
std::optional<std::string> scheme_of(std::string_view s) {
    if (s.empty() || !is_ascii_alpha(s[0])) return std::nullopt;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') return text::ascii_lower(s.substr(0, i));
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

// In special URLs a backslash before the query is a slash.
void backslashes_to_slashes(std::string& s) {
    for (char& c : s) {
        if (c == '?' || c == '#') break;
        if (c == '\\') c = '/';
    }
}

bool is_single_dot(std::string_view seg) { return seg == "." || text::iequals_ascii(seg, "%2e"); }

bool is_double_dot(std::string_view seg) {
    return seg == ".." || text::iequals_ascii(seg, ".%2e") || text::iequals_ascii(seg, "%2e.") ||
           text::iequals_ascii(seg, "%2e%2e");
}

// A path that starts with '/' (or an empty one in a special URL): segments
// encoded, "." and ".." resolved.
std::string normalize_path(std::string_view path, bool special) {
    if (path.empty() && !special) return {};
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::vector<std::string> segments;
    for (;;) {
        const std::size_t slash = path.find('/');
        const bool last = slash == std::string_view::npos;
        const std::string seg = encode(path.substr(0, slash), EncodeSet::Path);
        if (is_double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(seg)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(seg);
        }
        if (last) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto& seg : segments) {
        out.push_back('/');
        out += seg;
    }
    return out;
}

// One part of an IPv4 address: decimal, 0x-hex or 0-octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : part) {
        const int d = text::hex_value(c);
        if (d < 0 || d >= base) return std::nullopt;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturate: too big either way
    }
    return v;
}

// True when the last label of the host makes it an IPv4 address.
bool ends_in_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
    const bool hex_prefix = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
    return hex_prefix && ipv4_number(last).has_value();
}

Result<std::string, UrlParseError> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = host.find('.');
        parts.push_back(host.substr(0, dot));
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return unexpected(UrlParseError::InvalidIpv4Address);
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        if (p.empty()) return unexpected(UrlParseError::InvalidIpv4Address);
        auto n = ipv4_number(p);
        if (!n) return unexpected(UrlParseError::InvalidIpv4Address);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return unexpected(UrlParseError::InvalidIpv4Address);
    const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return unexpected(UrlParseError::InvalidIpv4Address);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i) out.push_back('.');
    }
    return out;
}

// "[...]" with the address in its shortest form: lower-case hex, the
// longest run of two or more zero pieces compressed.
Result<std::string, UrlParseError> parse_ipv6(std::string_view inside) {
    auto parsed = boost::urls::parse_ipv6_address(inside);
    if (!parsed) return unexpected(UrlParseError::InvalidIpv6Address);
    const auto bytes = parsed->to_bytes();
    std::array<unsigned, 8> pieces{};
    for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    static constexpr char kLowerHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string piece;
        unsigned v = pieces[i];
        do {
            piece.insert(piece.begin(), kLowerHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

bool is_forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Percent-decoded, IDNA to ASCII, lower case, checked, IPv4 numbers
// normalised.
Result<std::string, UrlParseError> parse_domain(std::string_view raw) {
    const std::string decoded = percent_decode(raw);
    std::string ascii;
    bool all_ascii = true;
    for (char c : decoded) all_ascii = all_ascii && static_cast<unsigned char>(c) < 0x80;
    if (all_ascii) {
        ascii = text::ascii_lower(decoded);
    } else {
        if (!text::is_valid_utf8(decoded)) return unexpected(UrlParseError::IdnaError);
        char* out = nullptr;
        const int rc = idn2_to_ascii_8z(decoded.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK || out == nullptr) {
            if (out) idn2_free(out);
            return unexpected(UrlParseError::IdnaError);
        }
        ascii = text::ascii_lower(out);
        idn2_free(out);
    }
    if (ascii.empty()) return unexpected(UrlParseError::EmptyHost);
    for (char c : ascii)
        if (is_forbidden_domain_char(static_cast<unsigned char>(c)))
            return unexpected(UrlParseError::InvalidDomainCharacter);
    if (ends_in_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

Result<std::string, UrlParseError> parse_host(std::string_view raw, bool special) {
    if (!raw.empty() && raw.front() == '[') {
        if (raw.back() != ']') return unexpected(UrlParseError::InvalidIpv6Address);
        return parse_ipv6(raw.substr(1, raw.size() - 2));
    }
    if (special) return parse_domain(raw);
    // Other schemes keep an opaque host.
    for (char c : raw)
        if (is_forbidden_host_char(static_cast<unsigned char>(c)))
            return unexpected(UrlParseError::InvalidDomainCharacter);
    return encode(raw, EncodeSet::C0Control);
}

// The port of an authority; a default or empty port leaves `port` unset.
Result<void, UrlParseError> parse_port(std::string_view digits, std::string_view scheme,
                                       std::optional<std::uint16_t>& port) {
    port.reset();
    std::uint32_t v = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return unexpected(UrlParseError::InvalidPort);
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        if (v > 65535) return unexpected(UrlParseError::InvalidPort);
    }
    const std::uint16_t default_for_scheme = default_port(scheme);
    if (!digits.empty() && (default_for_scheme == 0 || v != default_for_scheme)) port = static_cast<std::uint16_t>(v);
    return {};
}

}  // namespace

// Fills a Url from a stripped text that starts with its scheme.
struct UrlParser {
    // "scheme:" or "scheme://user:pass@host:port"
    static std::string scheme_and_authority(const Url& u) {
        std::string out = u.scheme_ + ":";
        if (!u.has_authority_) return out;
        out += "//";
        if (!u.username_.empty() || !u.password_.empty()) {
            out += u.username_;
            if (!u.password_.empty()) out += ":" + u.password_;
            out += "@";
        }
        return out + u.host_port();
    }

    static Result<Url, UrlParseError> parse_absolute(std::string input, std::string scheme) {
        Url u;
        u.scheme_ = std::move(scheme);
        const bool special = scheme_is_special(u.scheme_);
        std::string_view rest = std::string_view(input).substr(u.scheme_.size() + 1);
        std::string rest_copy;
        if (special) {
            rest_copy = std::string(rest);
            backslashes_to_slashes(rest_copy);
            rest = rest_copy;
        }

        // Fragment and query come off first; they are kept verbatim apart
        // from the characters that must be encoded.
        if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
            u.fragment_ = encode(rest.substr(hash + 1), EncodeSet::Fragment);
            rest = rest.substr(0, hash);
        }
        if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
            u.query_ = encode(rest.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
            rest = rest.substr(0, q);
        }

        if (u.scheme_ == "file") {
            return parse_file(std::move(u), rest);
        } else if (special) {
            // Any number of slashes may introduce the authority.
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            u.has_authority_ = true;
        } else if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            u.has_authority_ = true;
        }

        if (u.has_authority_) {
            const std::size_t slash = rest.find('/');
            const std::string_view authority = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            if (auto r = parse_authority(u, authority, special); !r) return unexpected(r.error());
            u.path_ = normalize_path(rest, special);
        } else if (!rest.empty() && rest.front() == '/') {
            u.path_ = normalize_path(rest, special);
        } else {
            u.opaque_path_ = true;
            u.path_ = encode(rest, EncodeSet::C0Control);
        }
        return u;
    }

    // File URLs always have a host, empty for the local machine.
    static Result<Url, UrlParseError> parse_file(Url u, std::string_view rest) {
        u.has_authority_ = true;
        std::string_view host;
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            host = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
        if (!host.empty()) {
            auto h = parse_host(host, true);
            if (!h) return unexpected(h.error());
            u.host_ = *h == "localhost" ? std::string() : std::move(*h);
        }
        u.path_ = normalize_path(rest, true);
        return u;
    }

    static Result<void, UrlParseError> parse_authority(Url& u, std::string_view authority, bool special) {
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const std::size_t colon = userinfo.find(':');
            u.username_ = encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos)
                u.password_ = encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        const std::size_t bracket = authority.rfind(']');
        const std::size_t colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty()) {
            if (special || !u.username_.empty() || !u.password_.empty() || !port.empty())
                return unexpected(UrlParseError::EmptyHost);
            return {};
        }
        auto h = parse_host(host, special);
        if (!h) return unexpected(h.error());
        u.host_ = std::move(*h);
        return parse_port(port, u.scheme_, u.port_);
    }
};

namespace {

Result<Url, UrlParseError> parse_text(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return unexpected(UrlParseError::Overflow);
    std::string input = strip_input(text);
    auto scheme = scheme_of(input);
    if (!scheme) return unexpected(UrlParseError::RelativeUrlWithoutBase);
    return UrlParser::parse_absolute(std::move(input), std::move(*scheme));
}

}  // namespace

Result<Url, UrlParseError> Url::parse(std::string_view text) {
    // A request's URL is parsed several times on its way (the checks before
    // sending, the secrets to scrub, each hop, the final URL), and the
    // requests of a run often share one: the last text parsed on this thread
    // and its result are kept, and a copy of that result is cheaper than a
    // parse. Long texts are not kept.
    constexpr std::size_t kLongestKept = 2048;
    struct LastParse {
        std::string text;
        std::optional<Result<Url, UrlParseError>> result;
    };
    thread_local LastParse last;
    if (last.result && last.text == text) return *last.result;
    auto result = parse_text(text);
    if (text.size() <= kLongestKept) {
        last.result.reset();
        last.text.assign(text);
        last.result = result;
    }
    return result;
}

Result<Url, UrlParseError> Url::join(std::string_view reference) const {
    if (reference.size() > std::numeric_limits<std::uint32_t>::max()) return unexpected(UrlParseError::Overflow);
    std::string ref = strip_input(reference);
    const bool special = is_special();
    if (auto scheme = scheme_of(ref)) {
        // "http:path" against an http base is relative; anything else with
        // a scheme stands alone.
        std::string after = ref.substr(scheme->size() + 1);
        if (*scheme != scheme_ || !special) return UrlParser::parse_absolute(std::move(ref), std::move(*scheme));
        if (special) backslashes_to_slashes(after);
        if (after.substr(0, 2) == "//") return UrlParser::parse_absolute(std::move(ref), std::move(*scheme));
        ref = std::move(after);
    }
    if (special) backslashes_to_slashes(ref);

    if (opaque_path_) {
        if (ref.empty() || ref.front() != '#') return unexpected(UrlParseError::RelativeUrlWithCannotBeABaseBase);
        Url u = *this;
        u.fragment_ = encode(std::string_view(ref).substr(1), EncodeSet::Fragment);
        return u;
    }
    if (ref.substr(0, 2) == "//") return UrlParser::parse_absolute(scheme_ + ":" + ref, scheme_);

    const std::string prefix = UrlParser::scheme_and_authority(*this);
    std::string path;
    std::string tail;
    if (ref.empty()) {
        path = path_;
        if (query_) tail = "?" + *query_;
    } else if (ref.front() == '/') {
        tail = ref;
    } else if (ref.front() == '?') {
        path = path_;
        tail = ref;
    } else if (ref.front() == '#') {
        path = path_;
        if (query_) tail = "?" + *query_;
        tail += ref;
    } else {
        const std::size_t last = path_.rfind('/');
        path = last == std::string::npos ? "/" : path_.substr(0, last + 1);
        tail = ref;
    }
    // A host-less path starting with "//" must not read as an authority.
    std::string joined = path + tail;
    if (!has_authority_ && joined.substr(0, 2) == "//") joined = "/." + joined;
    return UrlParser::parse_absolute(prefix + joined, scheme_);
}

std::optional<std::string_view> written_user_info(std::string_view url_text) {
    const auto scheme_end = url_text.find("://");
    if (scheme_end == std::string_view::npos || url_text.find_first_of("/?#") != scheme_end + 1) return std::nullopt;
    const auto start = scheme_end + 3;
    const auto end = std::min(url_text.find_first_of("/?#", start), url_text.size());
    const auto at = url_text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    return url_text.substr(start, at);
}

bool is_proxy_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
           scheme == "socks5h";
}

std::optional<Url> read_proxy_address(std::string_view text) {
    auto first = Url::parse(text);
    if (first && is_proxy_scheme(first->scheme())) return std::move(*first);
    // Without a scheme ("proxy:3128"), or with a first part that only looks
    // like one ("user:pw@proxy:3128"), the address is an HTTP proxy's.
    if (!first && first.error() != UrlParseError::RelativeUrlWithoutBase) return std::nullopt;
    auto again = Url::parse("http://" + std::string(text));
    if (again && is_proxy_scheme(again->scheme())) return std::move(*again);
    return std::nullopt;
}

std::uint16_t Url::port_or_default() const { return port_ ? *port_ : default_port(scheme_); }

bool Url::is_special() const { return scheme_is_special(scheme_); }

std::optional<std::string> user_info_basic_credentials(std::string_view url_text) {
    auto parsed = Url::parse(url_text);
    if (!parsed || (parsed->username().empty() && parsed->password().empty())) return std::nullopt;
    return "Basic " + base64::basic_credentials(percent_decode(parsed->username()), percent_decode(parsed->password()));
}

QueryPairs Url::query_pairs() const { return query_ ? form_urlencoded_parse(*query_) : QueryPairs{}; }

void Url::set_query_pairs(const QueryPairs& pairs) {
    if (pairs.empty())
        query_.reset();
    else
        query_ = form_urlencoded_serialize(pairs);
}

std::string Url::serialize() const {
    std::string out = UrlParser::scheme_and_authority(*this);
    if (!has_authority_ && !opaque_path_ && path_.substr(0, 2) == "//") {
        out += "/.";
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::string Url::request_url() const {
    Url copy = *this;
    copy.username_.clear();
    copy.password_.clear();
    copy.fragment_.reset();
    return copy.serialize();
}

std::string Url::origin() const {
    if (!has_authority_ || host_.empty()) return "null";
    return scheme_ + "://" + host_port();
}

std::string Url::host_port() const {
    if (!port_) return host_;
    return host_ + ":" + std::to_string(*port_);
}

}  // namespace corvane_client::url
