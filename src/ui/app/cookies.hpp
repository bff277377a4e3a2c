// The window's one cookie jar: filled from the database at start, written
// back after responses and cookie edits, and mirrored into the request
// tabs' cookie panels (the rows only in the active tab, the counts in all).
// The jar's lock is held for one in-memory operation at a time and never
// across a database call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cookie/cookie.hpp"
#include "persistence/database.hpp"
#include "ui/app/state.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// The `cookies` table as a new jar; unreadable rows are skipped.
AppResult<cookie::CookieJar> load_cookie_jar(const persistence::Database& db);

// A copy of the jar taken under its lock; none when the lock is poisoned.
std::optional<cookie::CookieJar> jar_snapshot(const cookie::SharedJar& jar);
// Writes the whole jar (a copy, so the lock is not held across the
// database call); a failure is logged as "{failure_text}: {}". False when
// the lock is poisoned (nothing written).
bool save_jar(const AppState& state, std::string_view failure_text);

// Saves the whole jar, then refreshes the tabs. Never fails.
void persist_response_cookies(AppState& state);
// Refreshes every tab's cookie fields from the jar.
void sync_request_tab_cookies(AppState& state);
// The cookie manager page's lists from the jar.
void refresh_manager_from_jar(AppState& state);
// Every tab's cookie lists emptied and both counts 0 (after clearing all).
void clear_tab_cookie_views(AppState& state);

// The cookie messages of the window.
void clear_cookies(AppState& state, bool from_manager);
void clear_domain_cookies(AppState& state, const std::string& domain, bool from_manager);
void delete_cookie(AppState& state, const std::string& domain, const std::string& name, const std::string& path,
                   bool from_manager);
void save_cookie_edit(AppState& state, const std::string& domain, const std::string& name, const std::string& path,
                      const std::string& value, bool from_manager);
// A cookie file's text: cookie JSON or a Netscape file, added to the jar.
void import_cookie_text(AppState& state, const std::string& text);
// The Netscape file text of the jar; none when the lock is poisoned.
std::optional<std::string> export_cookie_text(AppState& state);

// A cookie file chosen for import: its text, or an error naming the file
// when its bytes are not valid UTF-8 (nothing of it reaches the jar).
// Neither when it cannot be read: logged, and the import does nothing, as
// for a cancelled dialog.
struct CookieFileText {
    std::optional<std::string> text;
    std::optional<std::string> error;
};
CookieFileText read_cookie_file(const std::filesystem::path& path);
// Writes an export, readable and writable by the owner only (it holds
// session cookies; an existing file is replaced whole). "Exported" when
// written, none when the write failed (logged).
std::optional<std::string> write_cookie_file(const std::filesystem::path& path, std::string_view text);
// The manager's rows from the jar, skipped when the lock is poisoned.
void refresh_manager_from_jar(AppState& state);

}  // namespace corvane_client::ui::app
