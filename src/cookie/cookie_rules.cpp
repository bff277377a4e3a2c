// Set-Cookie acceptance, the Cookie header of a request, and expiry handling.
#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "common/url.hpp"
#include "cookie/cookie.hpp"

namespace corvane_client::cookie {

// Turns the Set-Cookie fields of a response into entries of a cookie jar, and a jar back into the
// Cookie header of a request. On the way in, store_response_cookies takes the jar's lock and hands
// over to store_set_cookie_headers, which parses a field and passes it to accept_cookie; that
// applies the domain, suffix and expiry rules, inserts the cookie and then trims the jar to its
// bounds. On the way out, cookie_header_for_url filters by domain, expiry, path and scheme, and
// orders by path length. Both directions share cookie_domain_matches and cookie_is_expired, so a
// change to either affects storing as well as sending. Apart from store_response_cookies, the
// functions working on a CookieJar take no lock of their own.
static constexpr std::string_view kLogTarget = "corvane_client::cookie";

namespace {

// 9999-12-31T23:59:59 UTC
constexpr std::int64_t kMaxExpiry = 253402300799;

// One byte outside this range makes parse_set_cookie drop the whole header, so a raw UTF-8 value
// loses the cookie instead of being stored in part.
bool is_visible_ascii_or_tab(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
}

bool has_control_char(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, pass
        // the "< 0x20" test and be taken for control characters.
        auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

std::string_view trim_ws(std::string_view s) { return text::trim(s); }

bool is_ip_address(std::string_view host) {
    std::string h(host);
    // URL hosts write IPv6 addresses in brackets, which inet_pton does not accept: "[::1]" is
    // tested as "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// The public suffix list (the system's newest copy, else libpsl's own).
const psl_ctx_t* public_suffixes() {
    // Loaded on first use and kept for the life of the process; initialisation of a local static
    // is thread-safe, so callers need no lock.
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* c = psl_latest(nullptr);
        return c ? c : psl_builtin();
    }();
    return ctx;
}

bool is_public_suffix(const std::string& domain) {
    const psl_ctx_t* ctx = public_suffixes();
    // Without a list nothing counts as a public suffix; accept_cookie still has its own rule for
    // domains without a dot.
    return ctx != nullptr && psl_is_public_suffix(ctx, domain.c_str()) != 0;
}

// Accepts one optional sign followed by digits alone: "+5" gives 5, while "", "-", "5s" and "--5"
// give nothing. A number beyond the 64-bit range also gives nothing and is not clamped, so such a
// Max-Age is treated as absent.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = false;
    if (s.front() == '+' || s.front() == '-') {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read the magnitude as unsigned so that the most negative value fits.
    std::uint64_t mag = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!neg) {
        if (mag > max) return std::nullopt;
        return static_cast<std::int64_t>(mag);
    }
    if (mag > max + 1) return std::nullopt;
    // The magnitude 9223372036854775808 does not fit a signed value, so it cannot be cast and then
    // negated; the minimum is returned directly.
    return mag == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
}

struct ParsedSetCookie {
    std::string name, value;
    std::optional<std::string> path;
    std::optional<std::string> domain;
    // Empty when the attribute is missing or not a number; accept_cookie then falls back to
    // expires.
    std::optional<std::int64_t> max_age;
    std::optional<std::string> expires;
    bool secure = false;
    bool http_only = false;
    SameSite same_site = SameSite::Lax;
};

// Splits the header at its semicolons: the first piece is the name and value, the rest are
// attributes in any order. Repeated attributes are applied in turn, so the last Path, Domain,
// Max-Age, Expires or SameSite decides. Unknown attributes are ignored. Nothing here looks at the
// URL; whether the cookie may be set at all is left to accept_cookie.
std::optional<ParsedSetCookie> parse_set_cookie(std::string_view header) {
    if (!is_visible_ascii_or_tab(header)) return std::nullopt;
    ParsedSetCookie out;
    std::size_t pos = header.find(';');
    auto first = trim_ws(header.substr(0, pos));
    if (first.empty()) return std::nullopt;
    auto eq = first.find('=');
    // A first piece without "=" becomes a name with an empty value. Otherwise the first "="
    // splits, so "a=b=c" gives the name "a" and the value "b=c", and "=x" is refused below for its
    // empty name.
    if (eq == std::string_view::npos) {
        out.name = std::string(first);
    } else {
        out.name = std::string(trim_ws(first.substr(0, eq)));
        out.value = std::string(trim_ws(first.substr(eq + 1)));
    }
    if (out.name.empty()) return std::nullopt;

    while (pos != std::string_view::npos) {
        std::size_t next = header.find(';', pos + 1);
        auto piece = trim_ws(header.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                    : next - pos - 1));
        // Advanced before the checks that follow, because an empty piece (as in "a=1;;Secure" or
        // after a trailing semicolon) leaves through continue and would otherwise be read forever.
        pos = next;
        auto aeq = piece.find('=');
        std::string name = text::ascii_lower(trim_ws(piece.substr(0, aeq)));
        if (name.empty()) continue;
        std::optional<std::string_view> value;
        if (aeq != std::string_view::npos) value = trim_ws(piece.substr(aeq + 1));

        if (name == "path") {
            if (value && !value->empty() && value->front() == '/') {
                out.path = std::string(*value);
            } else {
                // A path that is missing or does not start with "/" also cancels an earlier valid
                // one, which brings back the default path taken from the URL.
                out.path.reset();
            }
        } else if (name == "domain") {
            // A Domain without a value is kept as an empty text, which accept_cookie treats like
            // no Domain: the cookie becomes host-only.
            out.domain = std::string(value.value_or(std::string_view{}));
        } else if (name == "secure") {
            out.secure = true;
        } else if (name == "httponly") {
            out.http_only = true;
        } else if (name == "max-age") {
            // An unreadable Max-Age also clears an earlier readable one, so Expires decides again.
            out.max_age = value ? parse_i64(*value) : std::nullopt;
        } else if (name == "expires") {
            if (value) {
                out.expires = std::string(*value);
            } else {
                out.expires.reset();
            }
        } else if (name == "samesite") {
            std::string v = text::ascii_lower(value.value_or(std::string_view{}));
            out.same_site = v == "strict" ? SameSite::Strict : v == "none" ? SameSite::None : SameSite::Lax;
        }
    }
    return out;
}

// Takes one cookie out of a list that is over its bound: the first expired
// one, else the oldest. The newest (the last) always stays.
void put_out_one(std::vector<Cookie>& list, std::int64_t now) {
    auto expired = std::find_if(list.begin(), list.end() - 1, [&](const Cookie& c) { return cookie_is_expired(c, now); });
    // The search stops before the last element, so reaching end() - 1 means that no older cookie
    // has expired. With [a, b, c] and b expired, b goes; with none expired, a goes. The list must
    // not be empty, since end() - 1 is formed in any case.
    list.erase(expired != list.end() - 1 ? expired : list.begin());
}

// After a cookie of `domain` came in: the domain and the jar back within
// their bounds.
void keep_within_bounds(CookieJar& jar, const std::string& domain, std::int64_t now) {
    // The domain's own bound is applied first, so the total counted below already reflects it.
    auto& own = jar.domains[domain];
    while (own.size() > kMaxCookiesPerDomain) put_out_one(own, now);
    std::size_t total = 0;
    for (const auto& [name, list] : jar.domains) total += list.size();
    while (total > kMaxCookies) {
        // The domain that holds the most, the new cookie's only when it
        // holds more than every other.
        auto fullest = jar.domains.end();
        // Finds the largest list among the other domains; on a tie the first one in the map's
        // order stays selected.
        for (auto it = jar.domains.begin(); it != jar.domains.end(); ++it)
            if (it->first != domain && (fullest == jar.domains.end() || it->second.size() > fullest->second.size()))
                fullest = it;
        // With 6 cookies here and 5 in the fullest other domain, this domain gives one up; with 5
        // and 5, the other does. A site that sets many cookies thus pays for them itself once it
        // is the largest.
        if (fullest == jar.domains.end() || own.size() > fullest->second.size()) {
            put_out_one(own, now);
        } else if (fullest->second.size() > 1) {
            put_out_one(fullest->second, now);
        } else {
            // The list holds a single cookie, so the whole entry goes and no empty list stays
            // behind in the map.
            jar.domains.erase(fullest);
        }
        // Each branch above takes out exactly one cookie, which keeps the count right without
        // adding up the lists again.
        --total;
    }
}

// Applies the checks that need the URL, then builds and inserts the cookie. A refused cookie
// leaves the jar untouched, because insertion comes after the last check. The parsed cookie is
// taken by value since its strings are moved into the stored one.
void accept_cookie(CookieJar& jar, const url::Url& url, std::string_view url_text, ParsedSetCookie pc,
                   std::int64_t now) {
    // As browsers do, a cookie larger than they keep is ignored.
    if (pc.name.size() + pc.value.size() > kMaxCookieBytes) return;
    std::string host = text::ascii_lower(url.host());
    if (pc.secure && url.scheme() != "https") return;

    Cookie c;
    // A Domain attribute widens the cookie to subdomains. For host "shop.example.com",
    // ".example.com" is reduced to "example.com", matches the host and is stored with host_only
    // false; "other.com" does not match and is refused.
    if (pc.domain && !pc.domain->empty()) {
        std::string_view d = *pc.domain;
        while (!d.empty() && d.front() == '.') d.remove_prefix(1);
        while (!d.empty() && d.back() == '.') d.remove_suffix(1);
        if (d.empty()) {
            LOG_WARN("Rejecting cookie for domain '{}' from host '{}'", *pc.domain, host);
            return;
        }
        std::string domain = text::ascii_lower(d);
        if (!cookie_domain_matches(host, domain)) {
            LOG_WARN("Rejecting cookie for domain '{}' from host '{}'", *pc.domain, host);
            return;
        }
        // Catches single labels such as "com" for "example.com" even when no suffix list could be
        // loaded. A host that is itself a single label, such as "localhost", may still name
        // itself.
        if (domain.find('.') == std::string::npos && domain != host) {
            LOG_WARN("Rejecting cookie for public suffix domain '{}'", *pc.domain);
            return;
        }
        // An IP address is no domain name, so the suffix list is not asked about it;
        // cookie_domain_matches has already required the domain to equal the address.
        if (!is_ip_address(host) && is_public_suffix(domain)) {
            if (domain != host) {
                LOG_WARN("Rejecting cookie for public suffix domain '{}'", *pc.domain);
                return;
            }
            // A public suffix naming the host itself only ever reaches that host.
            c.host_only = true;
        } else {
            c.host_only = false;
        }
        c.domain = std::move(domain);
    } else {
        c.domain = host;
        c.host_only = true;
    }

    c.path = pc.path ? std::move(*pc.path) : cookie_default_path(url_text);
    // Max-Age wins over Expires when both are given, whatever their order in the header.
    if (pc.max_age) {
        // Zero and negative ages become "now", which cookie_is_expired already counts as past;
        // this is how a server deletes a cookie. The sum is compared by subtraction first, because
        // now + age could overflow for a huge age. The cap at kMaxExpiry keeps the year within the
        // four digits that format_expiry writes.
        std::int64_t age = std::max<std::int64_t>(*pc.max_age, 0);
        std::int64_t at = age > std::numeric_limits<std::int64_t>::max() - now
                              ? std::numeric_limits<std::int64_t>::max()
                              : now + age;
        c.expires = format_expiry(std::min(at, kMaxExpiry));
    } else {
        c.expires = std::move(pc.expires);
    }
    c.name = std::move(pc.name);
    c.value = std::move(pc.value);
    c.secure = pc.secure;
    c.http_only = pc.http_only;
    c.same_site = pc.same_site;
    // Copied because c is moved away on the next line while the domain is still needed for the
    // bounds.
    const std::string domain = c.domain;
    cookie_jar_insert(jar, std::move(c));
    // Must follow the insertion: put_out_one spares the end of the list, where the new cookie is
    // expected.
    keep_within_bounds(jar, domain, now);
}

bool path_matches(std::string_view cookie_path, std::string_view request_path) {
    if (cookie_path == "/") return true;
    if (request_path == cookie_path) return true;
    if (request_path.size() > cookie_path.size() && request_path.starts_with(cookie_path)) {
        // The prefix has to end at a segment border: "/docs" covers "/docs/a" but not
        // "/docsearch". A cookie path that ends in "/" already has its border, so "/docs/" covers
        // "/docs/a", though not "/docs" itself.
        return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
    }
    return false;
}

}  // namespace

std::string format_expiry(std::int64_t unix_seconds) {
    using namespace std::chrono;
    sys_seconds t{seconds{unix_seconds}};
    // floor rounds towards the past, so the time of day stays non-negative before 1970 too: -1
    // gives day -1 and 86399 seconds, written as 1969-12-31T23:59:59+00:00.
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool cookie_is_expired(const Cookie& c, std::int64_t now) {
    if (!c.expires) return false;
    auto at = timestamp::parse_expiry_timestamp(*c.expires);
    // A cookie expires in the very second it names. One without an expiry, or with a text that
    // cannot be parsed, counts as not expired.
    return at && *at <= now;
}

void cookie_jar_remove_expired(CookieJar& jar) {
    const auto now = unix_now();
    for (auto it = jar.domains.begin(); it != jar.domains.end();) {
        std::erase_if(it->second, [&](const Cookie& c) { return cookie_is_expired(c, now); });
        if (it->second.empty()) {
            // erase returns the next entry; advancing the old iterator would be invalid once its
            // entry is gone.
            it = jar.domains.erase(it);
        } else {
            ++it;
        }
    }
}

bool cookie_domain_matches(std::string_view host, std::string_view domain) {
    if (host.starts_with('.')) host.remove_prefix(1);
    if (domain.starts_with('.')) domain.remove_prefix(1);
    std::string h = text::ascii_lower(host);
    std::string d = text::ascii_lower(domain);
    if (h == d) return true;
    if (is_ip_address(h)) return false;
    // The character before the suffix must be a dot. For "shop.example.com" (16) and "example.com"
    // (11) that is index 4, a dot, so they match; in "badexample.com" (14) index 2 is "d", so they
    // do not.
    return h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

std::string cookie_default_path(std::string_view url_text) {
    auto parsed = url::Url::parse(url_text);
    std::string_view path = parsed ? std::string_view(parsed->path()) : std::string_view{};
    auto slash = path.rfind('/');
    // Everything up to the last slash, without it: "/a/b/c" gives "/a/b" and "/docs/" gives
    // "/docs". "/a", an empty path and an unparsable URL give "/".
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

void store_set_cookie_headers(CookieJar& jar, std::string_view response_url,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              std::int64_t now) {
    std::optional<Result<url::Url, UrlParseError>> parsed;
    for (const auto& [name, value] : headers) {
        if (!text::iequals_ascii(name, "set-cookie")) continue;
        auto pc = parse_set_cookie(value);
        if (!pc) continue;
        // Parsed at the first usable cookie and reused for the rest, so responses without one cost
        // no URL parsing.
        if (!parsed) parsed = url::Url::parse(response_url);
        if (!*parsed || (*parsed)->host().empty()) continue;
        accept_cookie(jar, **parsed, response_url, std::move(*pc), now);
    }
}

void store_response_cookies(const SharedJar& jar, const ResponseCookieSource& response) {
    if (!jar) return;
    bool any = std::any_of(response.headers.begin(), response.headers.end(),
                           [](const auto& h) { return text::iequals_ascii(h.first, "set-cookie"); });
    // Checked before locking, so a response without cookies does not wait for other users of the
    // jar.
    if (!any) return;
    auto guard = jar->lock();
    // The response's cookies are dropped if the lock is marked as poisoned.
    if (guard.poisoned()) return;
    store_set_cookie_headers(*guard, response.url, response.headers, unix_now());
}

std::optional<std::string> cookie_header_for_url(const CookieJar& jar, std::string_view url_text) {
    if (jar.domains.empty()) return std::nullopt;
    auto parsed = url::Url::parse(url_text);
    if (!parsed) return std::nullopt;
    const std::string& host = parsed->host();
    const std::string& request_path = parsed->path();
    // A WebSocket handshake over TLS counts as secure as well, so Secure cookies go along with wss
    // URLs.
    bool secure = parsed->scheme() == "https" || parsed->scheme() == "wss";
    const auto now = unix_now();

    // Points into the jar's lists, so the jar must not change until the header is built.
    std::vector<const Cookie*> selected;
    for (const auto& [domain, list] : jar.domains) {
        if (!cookie_domain_matches(host, domain)) continue;
        for (const auto& c : list) {
            if (cookie_is_expired(c, now)) continue;
            // cookie_domain_matches also lets subdomains through; a host-only cookie needs the
            // exact host.
            if (c.host_only && host != domain) continue;
            if (!path_matches(c.path, request_path)) continue;
            if (c.secure && !secure) continue;
            // A name or value with a line break or other control character
            // (only possible through an import) would corrupt the header.
            if (has_control_char(c.name) || has_control_char(c.value)) continue;
            selected.push_back(&c);
        }
    }
    if (selected.empty()) return std::nullopt;
    // Longer paths come first, so the most specific cookie leads when names repeat. The sort is
    // stable, so cookies with paths of equal length keep the jar's order.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    std::string out;
    std::size_t left_out = 0;
    for (const Cookie* c : selected) {
        // Counts "; " before all but the first cookie, and the "=": "a=1" adds 3 bytes, then "b=2"
        // adds 5, for the 8 bytes of "a=1; b=2".
        const std::size_t piece = (out.empty() ? 0 : 2) + c->name.size() + 1 + c->value.size();
        if (out.size() + piece > kMaxCookieHeaderBytes) {
            ++left_out;
            // Goes on instead of stopping, since a shorter cookie further down may still fit.
            continue;
        }
        if (!out.empty()) out += "; ";
        out += c->name;
        out += '=';
        out += c->value;
    }
    if (left_out > 0)
        LOG_WARN("Left {} of {} cookies out of the Cookie header for '{}': it would be longer than {} bytes", left_out,
                 selected.size(), host, kMaxCookieHeaderBytes);
    // Reached when every selected cookie was too long on its own; the request then gets no Cookie
    // header instead of an empty one.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace corvane_client::cookie
