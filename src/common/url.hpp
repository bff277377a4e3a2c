// URLs (WHATWG-style parse and serialise of http/https/ws/wss over
// Boost.URL), percent-encoding and the application/x-www-form-urlencoded
// encoder and parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "common/result.hpp"

namespace corvane_client::url {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// A parsed absolute URL in WHATWG form: scheme and host lower-cased, IDNA
// host converted to ASCII, default port dropped, empty path of special
// schemes "/", dot segments removed.
class Url {
public:
    // Fails with the parser's failure kind (see UrlParseError).
    static Result<Url, UrlParseError> parse(std::string_view text);
    // Resolve a reference (as a Location header) against this URL.
    Result<Url, UrlParseError> join(std::string_view reference) const;

    const std::string& scheme() const { return scheme_; }    // "https"
    const std::string& username() const { return username_; }  // percent-encoded, as serialised
    const std::string& password() const { return password_; }  // percent-encoded, as serialised
    const std::string& host() const { return host_; }          // "" when none; IPv6 in brackets
    std::optional<std::uint16_t> port() const { return port_; }  // none when default/absent
    std::uint16_t port_or_default() const;                    // 80/443 for http(s)/ws(s), 21 for ftp, else 0
    const std::string& path() const { return path_; }          // percent-encoded
    const std::optional<std::string>& query() const { return query_; }      // without '?'
    const std::optional<std::string>& fragment() const { return fragment_; }  // without '#'
    bool is_special() const;
    // True when the URL has an authority ("//" after the scheme); false for
    // "mailto:x" or "foo:/path".
    bool has_authority() const { return has_authority_; }

    bool operator==(const Url&) const = default;

    void set_username(std::string_view encoded) { username_ = std::string(encoded); }
    void set_password(std::string_view encoded) { password_ = std::string(encoded); }
    void set_query(std::optional<std::string> encoded) { query_ = std::move(encoded); }
    void set_fragment(std::optional<std::string> encoded) { fragment_ = std::move(encoded); }

    // Decoded query pairs (form-urlencoded rules), empty when no query.
    QueryPairs query_pairs() const;
    // Replace the query by these pairs, form-urlencoded; no pairs -> no query.
    void set_query_pairs(const QueryPairs& pairs);

    // "scheme://user:pass@host:port/path?query#fragment"
    std::string serialize() const;
    // The URL as a request goes out: without user information and
    // fragment ("scheme://host:port/path?query").
    std::string request_url() const;
    // scheme://host[:port] (the origin, no user info)
    std::string origin() const;
    // host[:port] as sent in a Host header
    std::string host_port() const;

private:
    std::string scheme_, username_, password_, host_, path_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> query_, fragment_;
    bool has_authority_ = false;
    bool opaque_path_ = false;  // "mailto:a@b": the path is not a list of segments

    friend struct UrlParser;
};

// RFC 3986 unreserved (ASCII letters, digits, - . _ ~) stay; every other byte
// becomes %XX with upper-case hex.
std::string percent_encode(std::string_view s);
// %XX escapes decoded; malformed escapes kept as they stand. Bytes, not
// checked for UTF-8.
std::string percent_decode(std::string_view s);

// application/x-www-form-urlencoded (WHATWG): '&'-separated, empty pieces
// skipped, split at the first '=', '+' as space, escapes decoded; invalid
// UTF-8 after decoding is replaced by U+FFFD.
QueryPairs form_urlencoded_parse(std::string_view s);
// The same pieces as they stand, nothing decoded (views into `s`).
using WrittenQueryPairs = std::vector<std::pair<std::string_view, std::string_view>>;
WrittenQueryPairs form_urlencoded_split(std::string_view s);
// One piece of such a text decoded: '+' as space, escapes decoded, invalid
// UTF-8 replaced by U+FFFD.
std::string form_decode(std::string_view s);
// WHATWG serializer: space as '+', * - . _ and alphanumerics kept, rest %XX.
std::string form_urlencoded_serialize(const QueryPairs& pairs);
std::string form_urlencoded_byte_serialize(std::string_view s);

// The query pairs of a URL text: cut at the first '#', the part after the
// first '?' parsed as form-urlencoded; no '?' gives no pairs. Never fails.
QueryPairs query_params_from_url(std::string_view url_text);
// The same pairs as they stand in the text, nothing decoded.
WrittenQueryPairs written_query_params_from_url(std::string_view url_text);
// Insert "sep key=value" before the first '#' (or at the end), key and value
// with percent_encode; sep is "" after '?' or '&', "&" when a '?' exists,
// "?" otherwise.
void append_query_param(std::string& url_text, std::string_view key, std::string_view value);
// The same for a piece already written in its query form ("k=v").
void append_query_text(std::string& url_text, std::string_view piece);

// The user information of a URL text as written, without parsing: the text
// between the scheme's "://" and the last '@' of the authority (which ends
// at the first '/', '?' or '#'); none when the text has no such '@' or its
// first "://" does not end the scheme.
std::optional<std::string_view> written_user_info(std::string_view url_text);

// The Authorization value ("Basic " and the Base64 of user ":" password,
// both percent-decoded) that the user information of an absolute URL stands
// for; none when the URL does not parse or carries none.
std::optional<std::string> user_info_basic_credentials(std::string_view url_text);
// The schemes a proxy address may have: http, https, socks4, socks4a,
// socks5 and socks5h.
bool is_proxy_scheme(std::string_view scheme);
// A proxy address as the HTTP engine reads it: the text as a URL when it
// has a proxy scheme, else (no scheme, or a first part that only looks like
// one, as in "user:pw@proxy:3128") the text after "http://". None when
// neither reads as a proxy's URL.
std::optional<Url> read_proxy_address(std::string_view text);

// "Corvane/0.7.0"
std::string default_user_agent();

}  // namespace corvane_client::url
