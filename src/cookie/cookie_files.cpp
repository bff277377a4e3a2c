// Cookie files: the Netscape cookie file and the cookie JSON array.
#include <charconv>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "cookie/cookie.hpp"
#include "cookie/jar_bulk.hpp"

namespace corvane_client::cookie {

namespace {

// Begins with '#', so the import has to strip it before it tests for comment lines.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: what RFC 3339 can write.
constexpr std::int64_t kFirstInstant = -62135596800;
constexpr std::int64_t kLastInstant = 253402300799;

// Import domains must take the form of the jar's keys, or lookups would miss them: ".Example.COM"
// becomes "example.com".
std::string domain_key(std::string_view d) {
    while (d.starts_with('.')) d.remove_prefix(1);
    return text::ascii_lower(d);
}

// None makes a session cookie. That covers 0, text that is not wholly a number, overflow, and
// instants outside the writable range. "1714564800" gives "2024-05-01T12:00:00+00:00".
std::optional<std::string> expiry_from_unix(std::string_view field) {
    std::int64_t secs = 0;
    auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), secs);
    if (ec != std::errc() || p != field.data() + field.size() || secs == 0) return std::nullopt;
    if (secs < kFirstInstant || secs > kLastInstant) return std::nullopt;
    return format_expiry(secs);
}

// Splits at TAB into at most `max` fields, the last keeping further TABs.
std::vector<std::string_view> split_fields(std::string_view line, std::size_t max) {
    std::vector<std::string_view> out;
    // Stops one short of `max` to leave the last place for the remainder: "a", TAB, "b", TAB, "c"
    // with max 2 gives "a" and "b", TAB, "c". Even an empty line yields one field. The fields are
    // views into the line's text.
    while (out.size() + 1 < max) {
        auto tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        out.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    out.push_back(line);
    return out;
}

// Null for anything but an object, so array items of the wrong kind read as if all their members
// were absent.
json::Value member(const json::Value& obj, std::string_view key) {
    return obj.is_object() ? obj.find(key) : nullptr;
}

// A member of another type counts as absent; numbers are not converted to text.
std::string string_member(const json::Value& obj, std::string_view key, std::string fallback = {}) {
    const auto v = member(obj, key);
    return v && v->is_string() ? std::string(v->str()) : fallback;
}

bool bool_member(const json::Value& obj, std::string_view key, bool fallback) {
    const auto v = member(obj, key);
    return v && v->kind() == json::Kind::Bool ? v->boolean() : fallback;
}

}  // namespace

std::string export_netscape_cookie_file(const CookieJar& jar) {
    std::string out = "# Netscape HTTP Cookie File\n# The format: https://curl.se/docs/http-cookies.html\n";
    for (const Cookie& c : cookie_jar_all_cookies(jar)) {
        std::int64_t expiry = 0;
        // A session cookie and an unreadable expiry are both written as 0, which expiry_from_unix
        // reads back as a session cookie.
        if (c.expires) expiry = timestamp::parse_expiry_timestamp(*c.expires).value_or(0);
        // The line break comes before each record, so a blank line follows the header and the last
        // record ends without a break.
        out += '\n';
        if (c.http_only) out += kHttpOnlyPrefix;
        out += c.domain;
        // This column says whether subdomains are included, the opposite of host_only; the import
        // inverts it again.
        out += c.host_only ? "\tFALSE\t" : "\tTRUE\t";
        out += c.path;
        out += c.secure ? "\tTRUE\t" : "\tFALSE\t";
        out += std::to_string(expiry);
        out += '\t';
        out += c.name;
        out += '\t';
        out += c.value;
    }
    return out;
}

// Takes the guard by value, so the lock is held while the references into the jar are read and is
// given up on every way out.
std::string cookies_to_json(SharedCookieJar::Guard guard) {
    if (guard.poisoned()) return "{}";
    json::Writer w(2);
    w.begin_array();
    for (const Cookie& c : cookie_jar_all_cookies(*guard)) {
        w.begin_object();
        w.key("domain").string(c.domain);
        w.key("expires");
        if (c.expires) {
            w.string(*c.expires);
        } else {
            w.null();
        }
        w.key("hostOnly").boolean(c.host_only);
        w.key("httpOnly").boolean(c.http_only);
        w.key("name").string(c.name);
        w.key("path").string(c.path);
        w.key("sameSite").string(same_site_name(c.same_site));
        w.key("secure").boolean(c.secure);
        w.key("value").string(c.value);
        w.end_object();
    }
    w.end_array();
    // The writer now holds all the text and the jar is no longer needed, so other holders need not
    // wait for take().
    guard.unlock();
    return w.take();
}

Result<CookieJar, std::string> import_netscape_cookie_file(std::string_view text) {
    std::vector<std::string_view> lines;
    // The bound includes text.size(), so a final line break yields one more, empty line, and an
    // empty text yields a single empty line.
    for (std::size_t start = 0; start <= text.size();) {
        auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }

    std::vector<Cookie> cookies;
    bool foreign_line = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Has to be read before the prefix is stripped, since the prefix is the only mark of an
        // HTTP-only cookie.
        const bool http_only = line.starts_with(kHttpOnlyPrefix);
        while (line.starts_with(kHttpOnlyPrefix)) line.remove_prefix(kHttpOnlyPrefix.size());
        if (line.empty() || line.starts_with('#')) continue;
        auto fields = split_fields(line, 7);
        if (fields.size() < 6) {
            // Remembered rather than reported at once: stray lines matter only if no cookie turns
            // up in the whole text.
            foreign_line = foreign_line || !text::is_blank(line);
            continue;
        }
        std::string value;
        if (fields.size() == 7) {
            // A seventh field may itself contain TABs, because split_fields leaves the remainder
            // unsplit.
            value = std::string(fields[6]);
        } else if (i + 1 < lines.size() && lines[i + 1].find('\t') == std::string_view::npos &&
                   !lines[i + 1].starts_with('#')) {
            // With only six fields the value is taken from the next line, unless that line has a
            // TAB, and so may be a record itself, or starts with '#'. Advancing `i` keeps the
            // value from being read again as a line of its own.
            value = std::string(lines[++i]);
        }
        Cookie c;
        c.domain = domain_key(fields[0]);
        c.host_only = !text::iequals_ascii(fields[1], "TRUE");
        c.path = std::string(fields[2]);
        c.secure = text::iequals_ascii(fields[3], "TRUE");
        c.expires = expiry_from_unix(fields[4]);
        c.name = std::string(fields[5]);
        c.value = std::move(value);
        c.http_only = http_only;
        // The seven columns carry no SameSite value.
        c.same_site = SameSite::Lax;
        cookies.push_back(std::move(c));
    }
    // An empty text, or one with only blank and comment lines, is accepted and gives an empty jar.
    if (cookies.empty() && foreign_line) {
        return unexpected(std::string("Not a Netscape cookie file: no line holds a cookie"));
    }
    CookieJar jar;
    // Where name, path and domain repeat, the last record in the file wins.
    cookie_jar_insert_all(jar, std::move(cookies));
    return jar;
}

Result<CookieJar, std::string> import_cookies_json(std::string_view text) {
    auto doc = json::parse_document(text);
    if (!doc) return unexpected(doc.error().to_string());
    if (!doc->is_array()) return unexpected(json::invalid_type(*doc, "a sequence").to_string());
    std::vector<Cookie> cookies;
    cookies.reserve(doc->items().size());
    for (const auto& item : doc->items()) {
        Cookie c;
        c.name = string_member(item, "name");
        c.value = string_member(item, "value");
        c.domain = domain_key(string_member(item, "domain"));
        // Items that are not objects end up here too, since their name and domain read as empty.
        // They are skipped without failing the import.
        if (c.name.empty() || c.domain.empty()) continue;
        c.host_only = bool_member(item, "hostOnly", true);
        c.path = string_member(item, "path", "/");
        c.secure = bool_member(item, "secure", false);
        c.http_only = bool_member(item, "httpOnly", false);
        const std::string same_site = string_member(item, "sameSite");
        // Compared with exact case; a missing or unknown value becomes Lax.
        c.same_site = same_site == "None" ? SameSite::None : same_site == "Strict" ? SameSite::Strict : SameSite::Lax;
        // The text is kept without checking that it is a date. Null or a number leaves a session
        // cookie.
        if (const auto e = member(item, "expires"); e && e->is_string()) c.expires = e->str();
        cookies.push_back(std::move(c));
    }
    CookieJar jar;
    cookie_jar_insert_all(jar, std::move(cookies));
    return jar;
}

}  // namespace corvane_client::cookie
