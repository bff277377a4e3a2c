// Work of a handler that waits on the disk or on the credential store, run
// off the main thread: a job on the blocking pool with a database
// connection of its own to the window's database file (the window's
// connection stays on the main thread), ending in exactly one message.
#pragma once

#include <functional>
#include <string>

#include "common/app_error.hpp"
#include "persistence/database.hpp"
#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers {

// Runs `work` with a database connection of its own, as a job on the
// blocking pool, and ends in the message it gives; `stopped` gives the
// message instead when the connection cannot be opened or the job fails,
// from the error that says why. A window whose database is in memory (no file to
// open a second connection to) runs `work` on its own connection at once,
// and the message comes on the next turn.
AppTask database_job(const AppState& state, std::function<Message(const persistence::Database&)> work,
                     std::function<Message(AppError)> stopped);

// At the window's start: the credential-store work a stopped program left
// (an import's entries, a delete's) is finished in the background, before
// anything else touches the store's entries of those rows. Ends in Noop.
AppTask finish_left_over_credential_work(const AppState& state);

}  // namespace corvane_client::ui::handlers
