// The request tab's saved sessions: save, load, delete and rename, on the
// main thread; none of them starts a task.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/app/state.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::http_request {

// The id suffix of a session: the name's first 8 bytes at most, cut back
// to a character boundary.
std::string session_id_prefix(std::string_view name);

// A blank name does nothing; otherwise the jar, the header rows and the
// auth are stored, the session is listed first and the name input emptied.
void save_session(AppState& state, std::size_t index, std::string_view name);
// Replaces the jar's cookies, the tab's header rows and its auth by the
// session's; an unknown id changes nothing.
void load_session(AppState& state, std::size_t index, std::string_view id);
// Removed from the list also when the database cannot be written.
void delete_listed_session(AppState& state, std::size_t index, std::string_view id);
// Renames the session being renamed (a blank text is ignored) and ends the rename.
void commit_session_rename(AppState& state, std::size_t index);

}  // namespace corvane_client::ui::handlers::http_request
