// The cookie jar's own operations and the shared, poisonable lock around it.
#include <algorithm>
#include "cookie/cookie.hpp"

namespace corvane_client::cookie {

std::string_view same_site_name(SameSite s) {
    switch (s) {
        case SameSite::Strict: return "Strict";
        case SameSite::None: return "None";
        case SameSite::Lax: break;
    }
    return "Lax";
}

void cookie_jar_insert(CookieJar& jar, Cookie cookie) {
    auto it = jar.domains.find(cookie.domain);
    if (it == jar.domains.end()) {
        it = jar.domains.emplace(cookie.domain, std::vector<Cookie>{}).first;
    }
    auto& list = it->second;
    std::erase_if(list, [&](const Cookie& c) { return c.name == cookie.name && c.path == cookie.path; });
    list.push_back(std::move(cookie));
}

void cookie_jar_delete_cookie(CookieJar& jar, std::string_view domain, std::string_view name,
                              std::string_view path) {
    auto it = jar.domains.find(domain);
    if (it == jar.domains.end()) return;
    std::erase_if(it->second, [&](const Cookie& c) { return c.name == name && c.path == path; });
    if (it->second.empty()) jar.domains.erase(it);
}

void cookie_jar_clear_domain(CookieJar& jar, std::string_view domain) {
    auto it = jar.domains.find(domain);
    if (it != jar.domains.end()) jar.domains.erase(it);
}

void cookie_jar_clear(CookieJar& jar) { jar.domains.clear(); }

std::vector<std::reference_wrapper<const Cookie>> cookie_jar_all_cookies(const CookieJar& jar) {
    std::vector<std::reference_wrapper<const Cookie>> out;
    for (const auto& [domain, list] : jar.domains) {
        for (const auto& c : list) out.emplace_back(c);
    }
    return out;
}

std::span<const Cookie> cookie_jar_domain_cookies(const CookieJar& jar, std::string_view domain) {
    auto it = jar.domains.find(domain);
    if (it == jar.domains.end()) return {};
    return it->second;
}

std::vector<Cookie>* cookie_jar_domain_cookies_mut(CookieJar& jar, std::string_view domain) {
    auto it = jar.domains.find(domain);
    return it == jar.domains.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string, std::size_t>> cookie_jar_domains(const CookieJar& jar) {
    std::vector<std::pair<std::string, std::size_t>> out;
    out.reserve(jar.domains.size());
    for (const auto& [domain, list] : jar.domains) out.emplace_back(domain, list.size());
    return out;
}

// ---- shared jar --------------------------------------------------------

SharedCookieJar::Guard::Guard(SharedCookieJar& owner)
    : owner_(&owner), lock_(owner.mutex_), uncaught_(std::uncaught_exceptions()),
      poisoned_(owner.poisoned_) {}

SharedCookieJar::Guard::~Guard() { unlock(); }

void SharedCookieJar::Guard::unlock() {
    if (!lock_.owns_lock()) return;
    // A holder leaving through an exception may have left the jar half-changed.
    if (std::uncaught_exceptions() > uncaught_) owner_->poisoned_ = true;
    lock_.unlock();
}

SharedCookieJar::Guard SharedCookieJar::lock() { return Guard(*this); }

bool SharedCookieJar::is_poisoned() const {
    std::lock_guard<std::mutex> g(mutex_);
    return poisoned_;
}

void SharedCookieJar::poison() {
    std::lock_guard<std::mutex> g(mutex_);
    poisoned_ = true;
}

}  // namespace corvane_client::cookie
