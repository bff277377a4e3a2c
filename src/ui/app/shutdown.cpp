#include "common/log.hpp"
#include "ui/app/cookies.hpp"
#include "ui/app/state.hpp"
#include "services/credential_journal.hpp"
#include "services/history_service.hpp"

namespace corvane_client::ui::app {

static constexpr std::string_view kLogTarget = "corvane_client::ui::app";

void drop_app_state(AppState& state) {
    if (!state.shutdown_guard.armed()) return;
    state.shutdown_guard.disarm();

    // 0. Credential-store work in the background (an import, a delete)
    // stops at its next batch and is left to the journal: the program ends
    // within seconds, and the next start removes an unfinished import's
    // entries or goes on with a delete.
    services::set_credential_work_ending(true);

    // 1. The WebSocket connection: its stop command, then its tasks end. A
    // live session is saved to the history first, as every finished one is.
    if (auto record = finish_live_ws_session(state.websocket, state.ws_connection); record && state.db_path) {
        if (auto saved = services::write_history_worker(ws_history_write_input(*state.db_path, *record)); !saved)
            LOG_ERROR("Failed to save WebSocket history: {}", saved.error());
    }
    ws_close_connection(state.ws_connection);

    // 2. A running GraphQL subscription loses its stop sender: it sees its
    // stop channel closed and winds down by itself (complete, close).
    state.graphql_subscription.stop.reset();
    state.graphql_subscription.task.reset();
    state.graphql_subscription.running = false;

    // 3. Cookies (skipped silently when the jar's lock is poisoned).
    if (state.db.is_open()) save_jar(state, "Failed to persist cookies on shutdown");

    // 4. Mock servers ("[Mock] Stopped mock server id={}" each).
    protocols::mock_server::stop_all_mock_servers(state.mock_runs);

    LOG_INFO("Corvane cleanup complete");
}

}  // namespace corvane_client::ui::app
