/*
 * Carries out cookie operations on the shared jar, the database, the tabs' cookie views and the
 * manager page. Deleting and editing run in a fixed order: change the jar under its lock, write
 * the same change to the database, update the views, then notify. The views are copies of the jar,
 * so they have to be refilled after it has changed. A poisoned lock skips the jar step, but the
 * database step still runs. Import differs in that it stores a snapshot of the whole jar.
 */
#include "ui/app/cookies.hpp"

#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "cookie/jar_bulk.hpp"
#include "persistence/database_cookies.hpp"

namespace corvane_client::ui::app {

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

namespace {

// Runs `op` on the jar under its lock; false (nothing run) when the lock
// is poisoned.
template <class F>
bool with_jar(const cookie::SharedJar& jar, F op) {
    // The guard holds the lock until this function returns, so `op` runs entirely under it.
    // Anything needed later must be copied out, not kept as a reference into the jar.
    auto guard = jar->lock();
    if (guard.poisoned()) return false;
    op(*guard);
    return true;
}

// A database failure ends here as a logged warning; the callers carry on with their remaining
// steps.
void warn_on_failure(const AppResult<void>& r, std::string_view what) {
    if (!r) LOG_WARN("{}: {}", what, r.error().to_string());
}

}  // namespace

// Copying the jar lets the caller work on it, for instance during a database write, without
// holding the lock. The result is empty when the lock is poisoned.
std::optional<cookie::CookieJar> jar_snapshot(const cookie::SharedJar& jar) {
    std::optional<cookie::CookieJar> copy;
    with_jar(jar, [&](cookie::CookieJar& j) { copy = j; });
    return copy;
}

// False means only that the jar could not be locked. A failed database write is logged and still
// returns true, so true is no proof that the cookies were stored.
bool save_jar(const AppState& state, std::string_view failure_text) {
    auto copy = jar_snapshot(state.cookie_jar);
    if (!copy) return false;
    warn_on_failure(persistence::save_cookies(state.db, *copy), failure_text);
    return true;
}

AppResult<cookie::CookieJar> load_cookie_jar(const persistence::Database& db) { return persistence::load_cookies(db); }

void persist_response_cookies(AppState& state) {
    save_jar(state, "Failed to persist response cookies");
    sync_request_tab_cookies(state);
}

// Gives each tab the totals but only the active one the domains and rows. A tab that becomes
// active later therefore has empty lists until this runs again.
void sync_request_tab_cookies(AppState& state) {
    std::vector<std::pair<std::string, std::size_t>> domains;
    std::vector<CookieRow> rows;
    std::size_t total = 0;
    // With no tabs, or an index past the end, no tab could receive the rows, so copying them is
    // skipped.
    const bool active_valid = state.active_tab < state.tabs.size();
    const bool locked = with_jar(state.cookie_jar, [&](cookie::CookieJar& jar) {
        domains = cookie::cookie_jar_domains(jar);
        // Domains with 3 and 2 cookies give each tab a cookie count of 5 and a domain count of 2.
        for (const auto& [domain, count] : domains) total += count;
        if (active_valid)
            for (const auto& [domain, count] : domains)
                for (const auto& c : cookie::cookie_jar_domain_cookies(jar, domain)) rows.push_back(cookie_row(c));
    });
    if (!locked) {
        LOG_ERROR("Failed to acquire cookie_jar lock for sync: {}", "the lock is poisoned");
        // Leaves before any tab is touched, so the tabs keep what they showed before.
        return;
    }
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        RequestTab& tab = state.tabs[i];
        tab.cookie_count = total;
        tab.cookie_domain_count = domains.size();
        if (i == state.active_tab) {
            tab.cookie_domains = domains;
            tab.cookie_rows = rows;
        } else {
            tab.cookie_domains.clear();
            tab.cookie_rows.clear();
        }
    }
}

// Sets the views to those of an empty jar without reading the jar, so it needs no lock. It fits
// only after everything has been cleared; sync_request_tab_cookies serves the partial changes.
void clear_tab_cookie_views(AppState& state) {
    for (auto& tab : state.tabs) {
        tab.cookie_domains.clear();
        tab.cookie_rows.clear();
        tab.cookie_count = 0;
        tab.cookie_domain_count = 0;
    }
}

// With a poisoned lock the manager's state simply stays as it was.
void refresh_manager_from_jar(AppState& state) {
    with_jar(state.cookie_jar, [&](cookie::CookieJar& jar) { refresh_cookie_manager(state.cookie_manager, jar); });
}

// Direct messages log a lock failure; the manager's actions skip it
// silently and refresh the manager afterwards.
void clear_cookies(AppState& state, bool from_manager) {
    // with_jar must stay the first operand: it does the clearing, and `from_manager` only decides
    // whether a failure is logged. The other way round, short-circuiting would skip the clearing
    // for the manager.
    if (!with_jar(state.cookie_jar, [](cookie::CookieJar& jar) { cookie::cookie_jar_clear(jar); }) && !from_manager)
        LOG_ERROR("Failed to acquire cookie_jar lock for ClearCookies");
    warn_on_failure(persistence::delete_all_cookies(state.db), "Failed to clear cookies from DB");
    clear_tab_cookie_views(state);
    if (from_manager) {
        refresh_manager_from_jar(state);
        notify_success(state.notifications, "All cookies cleared");
    } else {
        notify_success(state.notifications, "Cookies cleared");
    }
}

void clear_domain_cookies(AppState& state, const std::string& domain, bool from_manager) {
    if (!with_jar(state.cookie_jar, [&](cookie::CookieJar& jar) { cookie::cookie_jar_clear_domain(jar, domain); }) &&
        !from_manager)
        LOG_ERROR("Failed to acquire cookie_jar lock for ClearDomainCookies");
    warn_on_failure(persistence::delete_domain_cookies(state.db, domain), "Failed to clear domain cookies from DB");
    // Cookies of other domains may remain, so the views are refilled from the jar instead of being
    // emptied.
    sync_request_tab_cookies(state);
    if (from_manager) refresh_manager_from_jar(state);
    notify_success(state.notifications, "Cookies for " + domain + " cleared");
}

void delete_cookie(AppState& state, const std::string& domain, const std::string& name, const std::string& path,
                   bool from_manager) {
    if (!with_jar(state.cookie_jar,
                  [&](cookie::CookieJar& jar) { cookie::cookie_jar_delete_cookie(jar, domain, name, path); }) &&
        !from_manager)
        LOG_ERROR("Failed to acquire cookie_jar lock for DeleteCookie");
    warn_on_failure(persistence::delete_cookie(state.db, domain, name, path), "Failed to delete cookie from DB");
    sync_request_tab_cookies(state);
    // A direct deletion gives no success notification, unlike the two clearing functions; only the
    // manager reports it.
    if (from_manager) {
        refresh_manager_from_jar(state);
        notify_success(state.notifications, "Cookie deleted");
    }
}

// The value is stored as given; ManagerUpdate refuses control characters before it hands back a
// SaveCookieEdit action.
void save_cookie_edit(AppState& state, const std::string& domain, const std::string& name, const std::string& path,
                      const std::string& value, bool from_manager) {
    const bool locked = with_jar(state.cookie_jar, [&](cookie::CookieJar& jar) {
        auto* cookies = cookie::cookie_jar_domain_cookies_mut(jar, domain);
        // Leaves only the lambda: with_jar still returns true, and the database update below runs
        // even when the jar has no such domain.
        if (!cookies) return;
        for (auto& c : *cookies) {
            if (c.name == name && c.path == path) {
                c.value = value;
                break;
            }
        }
    });
    if (!locked && !from_manager) LOG_ERROR("Failed to acquire cookie_jar lock for SaveCookieEdit");
    warn_on_failure(persistence::update_cookie_value(state.db, domain, name, path, value),
                    "Failed to update cookie in DB");
    sync_request_tab_cookies(state);
    if (from_manager) {
        refresh_manager_from_jar(state);
        notify_success(state.notifications, "Cookie updated");
    }
}

void import_cookie_text(AppState& state, const std::string& text) {
    // JSON is tried first and the Netscape format only when that fails. If neither parses, the
    // function returns before jar, database or views are touched.
    auto parsed = cookie::import_cookies_json(text);
    if (!parsed) parsed = cookie::import_netscape_cookie_file(text);
    if (!parsed) {
        notify_error(state.notifications, "Failed to parse cookie file");
        return;
    }
    with_jar(state.cookie_jar, [&](cookie::CookieJar& jar) {
        // Flattens the per-domain lists into one vector for a single bulk insert. The cookies are
        // moved out, so `parsed` must not be read afterwards.
        std::vector<cookie::Cookie> imported;
        for (auto& [domain, list] : parsed->domains)
            for (auto& c : list) imported.push_back(std::move(c));
        cookie::cookie_jar_insert_all(jar, std::move(imported));
    });
    // Takes a fresh snapshot after the insert, so what is stored is the merged jar, not just the
    // imported cookies.
    if (!save_jar(state, "Failed to persist imported cookies"))
        LOG_ERROR("Failed to acquire cookie_jar lock for persisting imported cookies");
    sync_request_tab_cookies(state);
    notify_success(state.notifications, "Cookies imported successfully");
}

std::optional<std::string> export_cookie_text(AppState& state) {
    std::optional<std::string> text;
    // The text is built completely under the lock, so the caller can write it to a file without
    // holding the lock. It stays empty when the lock is poisoned.
    if (!with_jar(state.cookie_jar, [&](cookie::CookieJar& jar) { text = cookie::export_netscape_cookie_file(jar); }))
        LOG_ERROR("Failed to acquire cookie_jar lock for export: {}", "the lock is poisoned");
    return text;
}

// There are three outcomes: the text in the first field on success, a message in the second when
// the bytes are not valid UTF-8, and an empty result when reading fails, which is only logged.
CookieFileText read_cookie_file(const std::filesystem::path& path) {
    auto content = read_whole_file(path);
    if (!content) {
        LOG_WARN("Failed to read cookie file {}: {}", path.string(), content.error().message());
        return {};
    }
    if (!text::is_valid_utf8(*content))
        return {std::nullopt, "Failed to read cookie file " + path.string() + ": the file is not valid UTF-8"};
    return {std::move(*content), std::nullopt};
}

std::optional<std::string> write_cookie_file(const std::filesystem::path& path, std::string_view text) {
    // The file holds cookie values, which can include login sessions, so it is written with
    // owner-only access. A failure is logged and gives no text, so "Exported" comes back only
    // after a successful write.
    if (auto written = write_whole_file(path, text, FileAccess::OwnerOnly); !written) {
        LOG_WARN("Failed to write cookie file {}: {}", path.string(), written.error().message());
        return std::nullopt;
    }
    return "Exported";
}

}  // namespace corvane_client::ui::app
