// Many cookies into a jar at once (imports, the load at start).
#pragma once

#include <vector>

#include "cookie/cookie.hpp"

namespace corvane_client::cookie {

// The same as cookie_jar_insert for each cookie in turn (the caller holds
// the jar's lock), in time linear in the number of cookies: the last cookie
// of each domain, name and path stays, at the place of its last insert.
void cookie_jar_insert_all(CookieJar& jar, std::vector<Cookie> cookies);

}  // namespace corvane_client::cookie
