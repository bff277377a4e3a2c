// Cookies: the stored record, the application's one cookie jar, Set-Cookie
// acceptance and the Cookie header of outgoing requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace corvane_client::cookie {

enum class SameSite { Strict, Lax, None };

// "Strict", "Lax", "None"
std::string_view same_site_name(SameSite s);

struct Cookie {
    std::string name;    // exactly as received
    std::string value;   // exactly as received (quotes kept)
    std::string domain;  // lower case, no leading dot: the jar key
    std::string path;
    std::optional<std::string> expires;  // RFC 3339 or the text as received; none: session cookie
    bool host_only = true;
    bool secure = false;
    bool http_only = false;
    SameSite same_site = SameSite::Lax;

    bool operator==(const Cookie&) const = default;
};

// What the jar keeps of the cookies servers set, as browsers bound theirs
// (RFC 6265 asks for at least 4096 bytes, 50 per domain and 3000 in all;
// Chrome and Firefox keep 180 per domain and about 3000 in all): a cookie
// whose name and value take more than 4096 bytes is ignored, and once a
// domain holds 180 cookies, or the jar 3000, each new one puts out the
// expired ones and then the oldest (of the domain that holds the most, for
// the whole jar). Imports and the cookie manager are the user's own and
// not bounded.
inline constexpr std::size_t kMaxCookieBytes = 4096;
inline constexpr std::size_t kMaxCookiesPerDomain = 180;
inline constexpr std::size_t kMaxCookies = 3000;
// The longest Cookie header a request carries. Common servers take 8 to
// 16 KiB of one header (nginx and Apache 8 KiB, IIS and Node.js 16 KiB)
// and nearly all refuse more: cookies that would make it longer are left
// out (a warning says how many) rather than have the request refused.
inline constexpr std::size_t kMaxCookieHeaderBytes = 16384;

// Domain -> cookies in insertion order. Within one domain no two cookies
// share (name, path); no domain has an empty list.
struct CookieJar {
    std::map<std::string, std::vector<Cookie>, std::less<>> domains;
};

// ---- jar operations (the caller holds the jar's lock) ------------------

// Replace every cookie of cookie.domain with the same name and path, then
// append the cookie at the end of that domain's list.
void cookie_jar_insert(CookieJar& jar, Cookie cookie);
void cookie_jar_delete_cookie(CookieJar& jar, std::string_view domain, std::string_view name,
                              std::string_view path);
void cookie_jar_clear_domain(CookieJar& jar, std::string_view domain);
void cookie_jar_clear(CookieJar& jar);
// Drops cookies whose expiry is at or before now (unreadable expiry stays).
void cookie_jar_remove_expired(CookieJar& jar);
// Every cookie, domain by domain, each domain's list in order.
std::vector<std::reference_wrapper<const Cookie>> cookie_jar_all_cookies(const CookieJar& jar);
// The cookies of one domain in order; empty for an unknown domain.
std::span<const Cookie> cookie_jar_domain_cookies(const CookieJar& jar, std::string_view domain);
// The list of one domain for change; null for an unknown domain.
std::vector<Cookie>* cookie_jar_domain_cookies_mut(CookieJar& jar, std::string_view domain);
// (domain, number of cookies) per stored domain.
std::vector<std::pair<std::string, std::size_t>> cookie_jar_domains(const CookieJar& jar);

// ---- rules -------------------------------------------------------------

// RFC 6265 domain-match of a request host against a cookie domain.
bool cookie_domain_matches(std::string_view host, std::string_view domain);
// The default cookie path of a URL: its path up to the last "/".
std::string cookie_default_path(std::string_view url_text);
// True when the cookie's expiry is at or before `now` (Unix seconds).
bool cookie_is_expired(const Cookie& c, std::int64_t now);

// ---- the shared jar ------------------------------------------------------

// The jar behind one mutex, shared by reference counting between the
// application state and running sends. A holder that leaves by an exception
// poisons the lock; later holders see `poisoned()` and treat the jar as
// unavailable.
class SharedCookieJar {
public:
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) noexcept = default;
        ~Guard();
        bool poisoned() const { return poisoned_; }
        CookieJar& operator*() const { return owner_->jar_; }
        CookieJar* operator->() const { return &owner_->jar_; }
        // Releases the lock before the guard is dropped.
        void unlock();

    private:
        friend class SharedCookieJar;
        explicit Guard(SharedCookieJar& owner);
        SharedCookieJar* owner_;
        std::unique_lock<std::mutex> lock_;
        int uncaught_ = 0;
        bool poisoned_ = false;
    };

    SharedCookieJar() = default;
    explicit SharedCookieJar(CookieJar jar) : jar_(std::move(jar)) {}

    // Takes the lock (waiting for it); check `poisoned()` on the guard.
    Guard lock();
    bool is_poisoned() const;
    // Marks the lock as poisoned (used by holders that failed without
    // unwinding, and by tests).
    void poison();

private:
    mutable std::mutex mutex_;
    CookieJar jar_;
    bool poisoned_ = false;  // guarded by mutex_
};

using SharedJar = std::shared_ptr<SharedCookieJar>;

inline SharedJar make_shared_jar(CookieJar jar = {}) {
    return std::make_shared<SharedCookieJar>(std::move(jar));
}

// The response as the jar sees it: its URL and its header pairs.
struct ResponseCookieSource {
    std::string_view url;
    const std::vector<std::pair<std::string, std::string>>& headers;
};

// Applies the acceptance rules to every Set-Cookie header of the response.
// Nothing happens without a jar, without Set-Cookie headers, or when the
// lock is poisoned. Takes the lock itself.
void store_response_cookies(const SharedJar& jar, const ResponseCookieSource& response);
// Same, on a jar already locked by the caller; `now` in Unix seconds.
void store_set_cookie_headers(CookieJar& jar, std::string_view response_url,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              std::int64_t now);

// The Cookie header value for a request to this URL, or none when no cookie
// applies or the URL cannot be parsed. The caller holds the lock.
std::optional<std::string> cookie_header_for_url(const CookieJar& jar, std::string_view url_text);

// Current Unix time in whole seconds.
std::int64_t unix_now();
// Unix seconds as RFC 3339 in UTC with whole seconds: "2024-05-01T12:00:00+00:00".
std::string format_expiry(std::int64_t unix_seconds);

// ---- cookie files ----------------------------------------------------------

// The Netscape cookie file of the jar (the caller holds the lock).
std::string export_netscape_cookie_file(const CookieJar& jar);
// The cookie JSON of the jar, pretty-printed; the guard is released when
// done; "{}" when the lock is poisoned.
std::string cookies_to_json(SharedCookieJar::Guard guard);
// A new jar from a Netscape cookie file. Unreadable lines are skipped; a
// text in which no line is a cookie and some line is neither blank nor a
// comment is not a cookie file and fails.
Result<CookieJar, std::string> import_netscape_cookie_file(std::string_view text);
// A new jar from cookie JSON; fails with the reader's error text when the
// text is not a JSON array.
Result<CookieJar, std::string> import_cookies_json(std::string_view text);

}  // namespace corvane_client::cookie
