// Two pieces of upkeep the window runs on its database: the one-time scrub
// of credentials from stored history rows, and the credential-store keys
// of the OAuth 2.0 tokens that saved requests and history rows may have.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

inline constexpr std::string_view kHistoryRedactedFlag = "history_redacted_v1";

// Runs every history row's request and response text through the JSON
// redaction and rewrites the rows that changed, in one transaction; gives
// the number of rows rewritten. All rows are read before anything is
// changed; a failure rolls everything back.
AppResult<std::size_t> scrub_history_credentials(const Database& db);

// "col_{collection id}_{request id}" for every saved request with OAuth 2.0
// auth, then "hist_{id}" for every history row whose request mentions
// OAuth2. A failing query or an unreadable row is skipped.
std::vector<std::string> oauth2_secret_keys(const Database& db);

}  // namespace corvane_client::persistence
