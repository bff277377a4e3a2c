// The request tab's saved sessions: save and load wait on the credential
// store in a background job ending in `SessionSaved` / `SessionLoaded`
// (the tab's `session_job` says which runs); delete and rename write the
// database on the main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/app/state.hpp"
#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::http_request {

// The id suffix of a session: the name's first 8 bytes at most, cut back
// to a character boundary.
std::string session_id_prefix(std::string_view name);

// A blank name, or a session job of the tab already running, does nothing;
// otherwise the jar, the header rows and the auth are stored in the
// background, and once they are (`session_saved`) the session is listed
// first and the name input emptied.
AppTask save_session(AppState& state, std::size_t index, std::string_view name);
void session_saved(AppState& state, const TabMessage::SessionSaved& m);
// Reads the session's secrets back in the background; once they are in
// (`session_loaded`) the jar's cookies, the tab's header rows and its auth
// are replaced by the session's. An unknown id changes nothing.
AppTask load_session(AppState& state, std::size_t index, std::string_view id);
void session_loaded(AppState& state, TabMessage::SessionLoaded m);
// Removed from the list also when the database cannot be written.
void delete_listed_session(AppState& state, std::size_t index, std::string_view id);
// Renames the session being renamed (a blank text is ignored) and ends the rename.
void commit_session_rename(AppState& state, std::size_t index);

}  // namespace corvane_client::ui::handlers::http_request
