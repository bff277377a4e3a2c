// The cookie jar's own operations and the shared, poisonable lock around it.
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include "cookie/cookie.hpp"
#include "cookie/jar_bulk.hpp"

namespace corvane_client::cookie {

// Lax leaves the switch to share the final return, which also covers values outside the
// enumeration.
std::string_view same_site_name(SameSite s) {
    switch (s) {
        case SameSite::Strict: return "Strict";
        case SameSite::None: return "None";
        case SameSite::Lax: break;
    }
    return "Lax";
}

// A replaced cookie moves to the end of its list instead of keeping its place. Only name and path
// are compared, so a cookie differing in host_only or secure is replaced too.
void cookie_jar_insert(CookieJar& jar, Cookie cookie) {
    auto it = jar.domains.find(cookie.domain);
    if (it == jar.domains.end()) {
        it = jar.domains.emplace(cookie.domain, std::vector<Cookie>{}).first;
    }
    auto& list = it->second;
    std::erase_if(list, [&](const Cookie& c) { return c.name == cookie.name && c.path == cookie.path; });
    // The move comes last because the key lookup and the comparison above still read `cookie`.
    list.push_back(std::move(cookie));
}

// Equals calling cookie_jar_insert for each cookie in turn, but finds duplicates with a hash set
// instead of scanning the domain's list for every insert.
void cookie_jar_insert_all(CookieJar& jar, std::vector<Cookie> cookies) {
    // Each domain's list as one run of inserts leaves it: every name and
    // path once, at the place of its last insert.
    std::map<std::string, std::vector<Cookie>, std::less<>> added;
    for (auto& c : cookies) {
        auto it = added.find(c.domain);
        if (it == added.end()) it = added.emplace(c.domain, std::vector<Cookie>{}).first;
        it->second.push_back(std::move(c));
    }
    struct KeyHash {
        std::size_t operator()(const std::pair<std::string_view, std::string_view>& k) const {
            const std::size_t a = std::hash<std::string_view>{}(k.first);
            // Mixes the first hash into the second, so that swapping name and path does not simply
            // give the same hash, as a plain XOR would.
            return a ^ (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
        }
    };
    for (auto& [domain, fresh] : added) {
        // May create the domain. Its list cannot stay empty, because `fresh` holds at least one
        // cookie.
        auto& list = jar.domains[domain];
        std::vector<Cookie> all;
        all.reserve(list.size() + fresh.size());
        for (auto& c : list) all.push_back(std::move(c));
        for (auto& c : fresh) all.push_back(std::move(c));
        // The set holds views into the strings of `all`, so `all` must not change while the set is
        // in use.
        std::unordered_set<std::pair<std::string_view, std::string_view>, KeyHash> seen;
        seen.reserve(all.size());
        std::vector<bool> keep(all.size(), false);
        // Going backwards, the first sight of a name and path is its last insert. For a, b, a the
        // flags become false, true, true, leaving b, a.
        for (std::size_t i = all.size(); i-- > 0;)
            keep[i] = seen.emplace(all[i].name, all[i].path).second;
        // The moves below invalidate the views, so the set is emptied first.
        seen.clear();
        std::vector<Cookie> result;
        result.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            if (keep[i]) result.push_back(std::move(all[i]));
        list = std::move(result);
    }
}

void cookie_jar_delete_cookie(CookieJar& jar, std::string_view domain, std::string_view name,
                              std::string_view path) {
    auto it = jar.domains.find(domain);
    if (it == jar.domains.end()) return;
    std::erase_if(it->second, [&](const Cookie& c) { return c.name == name && c.path == path; });
    // Keeps the rule that no domain has an empty list.
    if (it->second.empty()) jar.domains.erase(it);
}

void cookie_jar_clear_domain(CookieJar& jar, std::string_view domain) {
    auto it = jar.domains.find(domain);
    // Erased by iterator, as the map's erase by key would need a std::string before C++23.
    if (it != jar.domains.end()) jar.domains.erase(it);
}

void cookie_jar_clear(CookieJar& jar) { jar.domains.clear(); }

// The references point into the jar and hold only until the lists concerned are changed.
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

// A caller that removes the last cookie through this pointer must drop the domain as well. The
// pointer dies with the domain's entry.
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
    // True after an early unlock() and for a moved-from guard, so the destructor then does nothing
    // and the mutex is released once.
    if (!lock_.owns_lock()) return;
    // A holder leaving through an exception may have left the jar half-changed.
    if (std::uncaught_exceptions() > uncaught_) owner_->poisoned_ = true;
    // The poison flag is set above while the mutex is still held, since the mutex guards it. The
    // exception count is compared with the one at construction, so a guard created during an
    // unwinding that was already under way does not poison the jar.
    lock_.unlock();
}

// The guard's members are initialized in declaration order, so the mutex is held before the poison
// flag is copied.
SharedCookieJar::Guard SharedCookieJar::lock() { return Guard(*this); }

// Locks the mutex itself, which is not recursive: a thread that holds a guard must ask the guard
// instead.
bool SharedCookieJar::is_poisoned() const {
    std::lock_guard<std::mutex> g(mutex_);
    return poisoned_;
}

// Must not be called while the same thread holds a guard. Guards taken later see the flag, and no
// method of the class clears it.
void SharedCookieJar::poison() {
    std::lock_guard<std::mutex> g(mutex_);
    poisoned_ = true;
}

}  // namespace corvane_client::cookie
