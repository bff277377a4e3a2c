// The persisted cookie jar: one row of `cookies` per cookie, unique by
// (domain, name, path).
#pragma once

#include <string_view>

#include "cookie/cookie.hpp"
#include "persistence/database.hpp"

namespace corvane_client::persistence {

// Writes every cookie of the jar in one transaction (insert or replace);
// rows of cookies no longer in the jar stay. The caller holds the jar's lock.
AppResult<void> save_cookies(const Database& db, const cookie::CookieJar& jar);
// A new jar from every row; unreadable rows are skipped with a warning.
AppResult<cookie::CookieJar> load_cookies(const Database& db);
AppResult<void> delete_all_cookies(const Database& db);
AppResult<void> delete_cookie(const Database& db, std::string_view domain, std::string_view name,
                              std::string_view path);
AppResult<void> update_cookie_value(const Database& db, std::string_view domain, std::string_view name,
                                    std::string_view path, std::string_view value);
AppResult<void> delete_domain_cookies(const Database& db, std::string_view domain);

// "none" gives None, "strict" Strict (ASCII case ignored), anything else Lax.
cookie::SameSite parse_stored_same_site(std::string_view text);

}  // namespace corvane_client::persistence
