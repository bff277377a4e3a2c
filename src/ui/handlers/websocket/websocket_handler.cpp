#include "ui/handlers/handlers.hpp"

#include "common/overloaded.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"
#include "common/redact.hpp"
#include "models/variables.hpp"
#include "services/history_service.hpp"
#include "ui/app/cookies.hpp"
#include "ui/toolkit/platform.hpp"

namespace corvane_client::ui::handlers {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;
namespace ws = protocols::websocket;

// ---- WebSocket ------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

Message connect_outcome(app::WsConnectOutcome outcome) {
    if (outcome) return Message{WebSocketConnected{std::move(*outcome)}};
    return Message{WebSocket{app::WebSocketMessage{app::WebSocketMessage::ConnectFailed{outcome.error()}}}};
}

// The session's history row, written on the blocking pool: its texts are
// redacted and scrubbed there, so that the list entry shows what the table
// holds; a failure is only logged.
AppTask save_websocket_session(const std::filesystem::path& db_path, app::WsHistoryRecord record) {
    return AppTask::blocking([db_path, record = std::move(record)]() mutable -> Message {
        auto saved = services::write_history_worker(app::ws_history_write_input(db_path, record));
        if (!saved) {
            LOG_ERROR("Failed to save WebSocket history: {}", saved.error());
            return Noop{};
        }
        return HistorySaved{std::move(saved)};
    });
}

// The non-empty values of the active environment's secret variables.
std::vector<std::string> environment_secrets(const AppState& state) {
    const persistence::Environment* environment = state.selected_environment ? &*state.selected_environment : nullptr;
    return models::build_variable_context(static_cast<const persistence::Collection*>(nullptr), environment).secret_values;
}

// The tasks and notices a panel change asks for.
AppTask carry_out(AppState& state, app::WsPanelEffects effects) {
    std::vector<AppTask> tasks;
    if (effects.error_notification) notify_error(state.notifications, std::move(*effects.error_notification));
    if (effects.connect) {
        app::note_ws_session_secrets(state.websocket, *effects.connect, environment_secrets(state));
        auto options = std::move(*effects.connect);
        const auto delay = effects.connect_delay_ms;
        if (delay == 0) LOG_INFO("Connecting to WebSocket: {}", redact::redact_url(options.url, false));
        tasks.push_back(AppTask::perform([options = std::move(options), delay]() -> asio::awaitable<Message> {
            auto executor = co_await asio::this_coro::executor;
            // One co_await per statement: GCC 12 destroys the result of a
            // co_await inside a conditional expression twice.
            if (delay == 0) {
                app::WsConnectOutcome outcome = co_await app::websocket_connect_task(options, executor);
                Message m = connect_outcome(std::move(outcome));
                co_return m;
            }
            app::WsConnectOutcome outcome = co_await app::websocket_reconnect_task(options, delay, executor);
            Message m = connect_outcome(std::move(outcome));
            co_return m;
        }));
    }
    if (effects.clipboard_text) {
        tasks.push_back(AppTask::window([text = std::move(*effects.clipboard_text)](Platform& platform) {
            platform.write_clipboard(text);
            return std::optional<Message>{};
        }));
    }
    if (effects.save_history && state.db_path) tasks.push_back(save_websocket_session(*state.db_path, std::move(*effects.save_history)));
    if (effects.format_entry) {
        // A large body is formatted on the blocking pool; the panel takes
        // the result only while this job's entry is still the expanded one.
        tasks.push_back(AppTask::blocking([job = std::move(*effects.format_entry)]() -> Message {
            using WM = app::WebSocketMessage;
            auto shown = std::make_shared<const view_text::Shown>(app::ws_entry_expanded_body(job.entry));
            return Message{WebSocket{WM{WM::EntryFormatted{job.job, std::move(shown)}}}};
        }));
    }
    return AppTask::batch(std::move(tasks));
}

}  // namespace

AppTask handle_websocket_message(AppState& state, app::WebSocketMessage message) {
    return carry_out(state, app::handle_websocket_message(state.websocket, state.ws_connection, std::move(message)));
}

AppTask handle_websocket_events(AppState& state, std::uint64_t connection_number, app::WsEventBatch events) {
    return carry_out(state, app::handle_websocket_events(state.websocket, state.ws_connection, connection_number,
                                                               std::move(events)));
}

AppTask mark_websocket_connected(AppState& state, app::WsConnectionParts parts) {
    app::mark_websocket_connected(state.websocket, state.ws_connection, std::move(parts));
    return AppTask::none();
}

// The mock server handler is in mock_server_handler.cpp.

}  // namespace corvane_client::ui::handlers
