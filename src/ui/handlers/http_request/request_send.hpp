// The send road of a request tab: `Send` takes a request id and assembles
// the request with the variables of its collection (read off the window's
// thread for a saved request); the pre-request phase, when there is one,
// hands it back; the dispatch checks it and sends, streamed or followed by
// the post-response script; the response is prepared, then shown with its
// history row and cookies. The background work is in send_tasks.hpp.
// Results travel by request id (`TabById`) and are taken only with the
// stamp of the tab's current send.
#pragma once

#include <cstddef>

#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::http_request {

// `Send`: the dispatch of the request the pre-request phase handed back,
// else the start of a new send.
AppTask start_send(AppState& state, std::size_t index);
// The saved request's collection read: the send goes on with its variables.
AppTask send_collection_found(AppState& state, std::size_t index, TabMessage::SendCollectionFound m);
AppTask pre_request_finished(AppState& state, std::size_t index, TabMessage::PreRequestFinished m);
AppTask send_finished(AppState& state, std::size_t index, TabMessage::SendFinished m);
AppTask response_prepared(AppState& state, std::size_t index, TabMessage::ResponsePrepared m);
// Stops what the tab runs and clears its send: nothing the send still
// delivers reaches the tab.
void drop_send(AppState& state, std::size_t index);
// `drop_send`, then says "Request cancelled".
AppTask cancel_send(AppState& state, std::size_t index);

}  // namespace corvane_client::ui::handlers::http_request
