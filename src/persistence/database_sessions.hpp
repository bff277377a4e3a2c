// Saved sessions: named snapshots of a request tab's cookies, headers and auth.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/database.hpp"

namespace corvane_client::persistence {

struct Session {
    std::string id;
    std::string name;
    std::string cookies_json;
    std::string headers_json;
    std::optional<std::string> auth_json;
    std::string created_at;  // "%Y-%m-%d %H:%M:%S" in UTC
    std::string updated_at;  // the same form
    bool operator==(const Session&) const = default;
};

// Errors are AppError::Database with "Failed to save session: {}" and the like.
AppResult<void> upsert_session(const Database& db, const Session& session);
// Newest `updated_at` first; unreadable rows are skipped.
AppResult<std::vector<Session>> list_sessions(const Database& db);
AppResult<void> delete_session(const Database& db, std::string_view id);
// New name, and `updated_at` set to the current UTC time in the table's form.
AppResult<void> rename_session(const Database& db, std::string_view id, std::string_view new_name);

}  // namespace corvane_client::persistence
