/*
 * Decides from the application state which event sources should run, and defines each as a
 * coroutine or a window event filter that yields messages. subscription() tests the state and
 * calls the matching builder, which copies what its coroutine needs, so the loops do not read the
 * state again. Sources tied to a connection, stream or run are identified by its number, so a
 * replacement differs from the one before it. Those that take a receiver from a slot end at once
 * when there is none.
 */
#include "ui/recipes/subscriptions.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"
#include "data/oauth2_flow.hpp"
#include "ai/assistant_tasks.hpp"
#include "ui/menu/menu.hpp"
#include "ui/recipes/shortcuts.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/oauth2/oauth2_flows.hpp"
#include "services/collection_runner.hpp"

namespace corvane_client::ui::recipes {

static constexpr std::string_view kLogTarget = "corvane_client::ui::recipes";

namespace asio = boost::asio;
namespace ws = protocols::websocket;
using namespace std::chrono_literals;

namespace {

// The timer lives in this coroutine's frame for the whole wait. A cancelled wait comes out of the
// co_await as an exception, which also leaves the loop of the caller.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    co_await timer.async_wait(asio::use_awaitable);
}

// The session's events in batches, one update for all that came while the
// window handled the last batch; beyond the log's limit only counted.
AppSubscription websocket_events(const AppState& state) {
    const std::uint64_t number = state.ws_connection.connection_number;
    // Compared in 64 bits before narrowing: where size_t has 32 bits, a limit of 5,000,000,000
    // becomes 4,294,967,295 instead of wrapping to 705,032,704.
    const auto keep = static_cast<std::size_t>(
        std::min<std::uint64_t>(state.websocket.max_log_entries, std::numeric_limits<std::size_t>::max()));
    return AppSubscription::run(
        std::string(kWebSocketEvents), std::to_string(number),
        [slot = state.ws_connection.events, number, keep](Emitter<Message> emit) -> asio::awaitable<void> {
            // Named, not a temporary inside the co_await: GCC 12 destroys
            // the captures of a lambda temporary there twice when the
            // awaited call ends in an exception (the stream's cancel).
            std::function<asio::awaitable<void>(app::WsEventBatch)> deliver =
                [emit, number](app::WsEventBatch batch) -> asio::awaitable<void> {
                // The connection number travels with each batch, so a batch of an earlier
                // connection can be told from one of the current connection.
                Message m{WebSocketEvent{number, std::move(batch)}};
                co_await emit(std::move(m));
            };
            co_await app::forward_ws_events(slot, keep, std::move(deliver));
        });
}

// One poll of the token endpoint per interval for the config, each outcome
// handed to `message` (the request tab's or the GraphQL tab's).
template <class MakeMessage>
AppSubscription device_poll_stream(const models::OAuth2Config& config, const http_client::HttpClient& client,
                                   std::string identity, MakeMessage message) {
    const auto interval = data::oauth2::device_poll_interval(config);
    // The identity joins the device code and the owner: code "abc" in tab 7 gives "abc", a newline
    // and "7". Two owners with the same code stay apart, and a new code for the same owner makes a
    // new source.
    return AppSubscription::run(
        std::string(kDevicePolling), config.device_code + "\n" + identity,
        [poll = handlers::oauth2::device_poll(client, config), interval, message](Emitter<Message> emit) -> asio::awaitable<void> {
            // The wait comes before the first poll and starts again only after the last outcome
            // was emitted, so polls of one source never overlap. The loop has no exit of its own;
            // subscription() lists the source only while polling is active.
            for (;;) {
                co_await sleep_for(interval);
                Message m = message(co_await handlers::oauth2::poll_device(poll));
                co_await emit(std::move(m));
            }
        });
}

// The tab's auth must hold OAuth2, because the pointer is dereferenced untested; subscription()
// makes that test before the call.
AppSubscription device_polling(const RequestTab& tab, const http_client::HttpClient& client) {
    return device_poll_stream(*tab.auth.get<models::Auth::OAuth2>()->config, client, std::to_string(tab.tab_id),
                              [tab_id = tab.tab_id](DeviceTokenPollResult r) {
                                  return Message{DeviceTokenPoll{tab_id, std::move(r)}};
                              });
}

// The GraphQL tab's device polling: the same polls, delivered for the tab.
AppSubscription graphql_device_polling(const models::OAuth2Config& config, const http_client::HttpClient& client) {
    // The word stands where a request tab puts its number, so it cannot equal the identity of any
    // tab.
    return device_poll_stream(config, client, "graphql",
                              [](DeviceTokenPollResult r) { return Message{GraphQLDeviceTokenPoll{std::move(r)}}; });
}

// The running GraphQL subscription's events, in order, each marked with the
// subscription's generation; the stream ends with the subscription task.
AppSubscription graphql_subscription_events(const AppState& state) {
    const std::uint64_t generation = state.graphql_subscription.generation;
    // The captures are used after suspensions, and they live in the lambda object rather than in
    // the coroutine frame, so that object has to last until the coroutine ends.
    return AppSubscription::run(
        std::string(kGraphQLSubscriptionEvents), std::to_string(generation),
        [slot = state.graphql_subscription_events, generation](Emitter<Message> emit) -> asio::awaitable<void> {
            auto receiver = slot->take();
            if (!receiver) co_return;
            for (;;) {
                auto event = co_await receiver->receive();
                if (!event) co_return;
                Message m{GraphQL{handlers::graphql_subscription_message(std::move(*event), generation)}};
                co_await emit(std::move(m));
            }
        });
}

AppSubscription menu_events() {
    return AppSubscription::run(std::string(kMenuEvents), "", [](Emitter<Message> emit) -> asio::awaitable<void> {
        (void)menu::menu_ids();  // the menu is built before its first event is read
        for (;;) {
            // Sleeping at the head of the loop also covers the `continue` below, so an empty queue
            // costs one look per 50 ms instead of a spin. One id is taken per pass: three waiting
            // ids need three passes.
            co_await sleep_for(50ms);
            auto id = MenuEvents::instance().try_receive();
            if (!id) continue;
            // An id that maps to no message is dropped and the loop goes on.
            if (auto m = menu::menu_event_message(*id)) {
                Message message = std::move(*m);
                co_await emit(std::move(message));
            }
        }
    });
}

AppSubscription window_opened() {
    return AppSubscription::on_window_event(std::string(kWindowOpened), [](const WindowEvent& e) -> std::optional<Message> {
        if (e.kind != WindowEvent::Kind::Opened) return std::nullopt;
        return Message{WindowOpened{e.window}};
    });
}

AppSubscription tick() {
    return AppSubscription::run(std::string(kTick), "", [](Emitter<Message> emit) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            // Deadlines advance from the last deadline, not from the current time, so handling
            // time adds no drift: if an emit takes 200 ms, the next wait is 800 ms. Missed ticks
            // are made up: after a tick at 1 s whose emit lasts until 4.5 s, those due at 2, 3 and
            // 4 s fire at once.
            next += 1s;
            timer.expires_at(next);
            co_await timer.async_wait(asio::use_awaitable);
            Message m{Tick{}};
            co_await emit(std::move(m));
        }
    });
}

// Whether the page shows a send in flight, whose elapsed time each redraw
// computes anew: the active request tab's or the GraphQL view's.
bool shown_send_in_flight(const AppState& state) {
    if (state.page != Page::Workspace) return false;
    switch (state.mode) {
        case WorkspaceMode::Http:
            // The bounds test has to come first; it also covers an empty tab list, where no index
            // is valid.
            return state.active_tab < state.tabs.size() &&
                   std::holds_alternative<ResponseState::Sending>(state.tabs[state.active_tab].response_state.value);
        case WorkspaceMode::GraphQL:
            return std::holds_alternative<app::GraphQLRequestState::Sending>(
                state.graphql_tab.response.request_state.value);
        case WorkspaceMode::WebSocket:
        case WorkspaceMode::MockServers:
        case WorkspaceMode::Ai: break;
    }
    return false;
}

// On a fixed beat, so that the redraws come every 100 ms whatever an update takes.
AppSubscription redraw_clock() {
    return AppSubscription::run(std::string(kRedrawClock), "", [](Emitter<Message> emit) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            // Beats missed while the window was busy are not made up.
            next = std::max(next + 100ms, std::chrono::steady_clock::now());
            // A beat due at 100 ms whose update lasts until 350 ms is followed by max(200, 350) =
            // 350, which fires at once, and then by 450. A quick update keeps the grid of 200, 300
            // and so on.
            timer.expires_at(next);
            co_await timer.async_wait(asio::use_awaitable);
            Message m{Noop{}};
            co_await emit(std::move(m));
        }
    });
}

AppSubscription ai_stream(const AppState& state) {
    const std::uint64_t generation = state.ai.stream.generation;
    return AppSubscription::run(
        std::string(kAiStream), std::to_string(generation),
        [holder = state.ai.stream.holder, generation](Emitter<Message> emit) -> asio::awaitable<void> {
            auto receiver = holder->take();
            if (!receiver) co_return;
            for (;;) {
                AiMessage out = co_await ai::next_ai_stream_message(*receiver);
                // Read before `out` is moved into the message. The closing message is still
                // emitted, and only then does the loop end.
                const bool last = std::holds_alternative<ai::msg::StreamFinished>(out) ||
                                  std::holds_alternative<ai::msg::StreamError>(out);
                Message m{AiStreamEvent{generation, std::move(out)}};
                co_await emit(std::move(m));
                if (last) co_return;
            }
        });
}

AppSubscription response_stream(std::uint64_t request_id, const ResponseStreamSlot& slot) {
    return AppSubscription::run(
        std::string(kResponseStream), std::to_string(request_id),
        [request_id, slot](Emitter<Message> emit) -> asio::awaitable<void> {
            auto receiver = slot->take();
            if (!receiver) co_return;
            for (;;) {
                auto event = co_await receiver->receive();
                if (!event) {
                    // A channel that closes without a Finished event gets one made here, carrying
                    // an error, so the request does not stay open for want of a last event.
                    auto failed = std::make_shared<const AppResult<models::HttpResponse>>(
                        err(AppError::http(std::string(kStreamClosedEarly))));
                    Message m{ResponseStream{request_id, {http_client::ResponseStreamEvent::Finished{failed}}}};
                    co_await emit(std::move(m));
                    co_return;
                }
                // Taken before the event is moved away; after a Finished event the receiver is not
                // read again, so the branch above cannot add a second one.
                const bool finished = std::holds_alternative<http_client::ResponseStreamEvent::Finished>(event->value);
                Message m{ResponseStream{request_id, std::move(*event)}};
                co_await emit(std::move(m));
                if (finished) co_return;
            }
        });
}

// The run of a collection: its results reach the panel one by one, each
// only once the last was taken; the subscription ends with the run and
// stopping it (Stop, Close, a new Start) abandons the request in flight.
AppSubscription collection_run(const AppState& state) {
    // A reference here, but the lambda's capture copies the handle itself, so the coroutine keeps
    // its own after the state changes its job. The handle must not be null, as run_id is read
    // right away.
    const auto& job = state.runner_job;
    return AppSubscription::run(
        std::string(kCollectionRun), std::to_string(job->run_id),
        [job, pool = state.pool](Emitter<Message> emit) -> asio::awaitable<void> {
            services::RunMessageSink sink = [emit](services::CollectionRunnerMessage m) -> asio::awaitable<bool> {
                Message message{Runner{std::move(m)}};
                co_await emit(std::move(message));
                co_return true;
            };
            co_await services::run_collection_task(*pool, job->requests, job->prepared, job->variables, job->settings,
                                                   std::move(sink), job->max_body_size, job->run_id);
        });
}

}  // namespace

// Builds the whole list anew from the state at each call and starts nothing itself. The conditions
// double as guards: the builders dereference the slots, configs and handles tested here, so a new
// caller of a builder has to make the same test.
AppSubscription subscription(const AppState& state) {
    std::vector<AppSubscription> subs;
    if (state.ws_connection.events) subs.push_back(websocket_events(state));
    subs.push_back(AppSubscription::on_window_event(std::string(kShortcuts), keyboard_shortcut_message));
    // Every tab is looked at, not just the active one, so polling goes on for a tab in the
    // background.
    for (const auto& tab : state.tabs) {
        const auto* oauth = tab.auth.get<models::Auth::OAuth2>();
        if (oauth && data::oauth2::device_polling_active(*oauth->config))
            subs.push_back(device_polling(tab, state.http_client));
    }
    if (const auto* oauth = state.graphql_tab.auth.get<models::Auth::OAuth2>();
        oauth && data::oauth2::device_polling_active(*oauth->config))
        subs.push_back(graphql_device_polling(*oauth->config, state.http_client));
    if (state.graphql_subscription_events) subs.push_back(graphql_subscription_events(state));
    subs.push_back(menu_events());
    subs.push_back(window_opened());
    if (!state.mock_runs.running_mock_servers.empty()) subs.push_back(tick());
    if (state.ai.stream.holder) subs.push_back(ai_stream(state));
    // The request id, not the map's key, identifies the stream, so a new request under the same
    // key becomes a new source.
    for (const auto& [index, entry] : state.response_streams) subs.push_back(response_stream(entry.request_id, entry.slot));
    // The job and the pool are both dereferenced by the run. The ids must also agree: a job with
    // run id 4 while the panel's active run is 5 gets no source.
    if (state.runner_job && state.pool && state.runner.active_run_id == state.runner_job->run_id)
        subs.push_back(collection_run(state));
    // The clock is listed only while something on screen depends on time; otherwise no 100 ms
    // messages are sent.
    if (!state.notifications.empty() || shown_send_in_flight(state)) subs.push_back(redraw_clock());
    return AppSubscription::batch(std::move(subs));
}

}  // namespace corvane_client::ui::recipes
