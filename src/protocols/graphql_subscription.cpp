/*
 * Runs one GraphQL subscription over a WebSocket and passes its events to a receiver.
 * start_graphql_subscription ends what the slot held, makes an event and a stop channel and spawns
 * run_graphql_subscription. That task connects, lets SubscriptionRun carry the exchange of
 * messages, releases the session and sends a last Error or Closed event. The stop channel is
 * watched both while connecting and while running. The slot's generation and running flag tell
 * events of the present run from stale ones. Connection options are derived separately, from an
 * HTTP request.
 */
#include "protocols/graphql_subscription.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <random>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "models/lookups.hpp"

static constexpr std::string_view kLogTarget = "corvane_client::protocols::graphql";

namespace corvane_client::protocols::graphql {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using websocket::WsEvent;
using websocket::WsSession;

// ---- channels -------------------------------------------------------------------

asio::awaitable<bool> GraphQLEventSender::send(GraphQLSubscriptionEvent event) const {
    // A sender without a queue answers false, which the run treats as a receiver that has gone
    // away.
    if (!h_) co_return false;
    co_return co_await h_.queue()->push(std::move(event));
}

GraphQLEventReceiver& GraphQLEventReceiver::operator=(GraphQLEventReceiver&& o) noexcept {
    // Without this test a self-move would close the queue the receiver still needs. The queue
    // being replaced is closed first, as in the destructor.
    if (this != &o) {
        if (q_) q_->close();
        q_ = std::move(o.q_);
    }
    return *this;
}

GraphQLEventReceiver::~GraphQLEventReceiver() {
    if (q_) q_->close();
}

asio::awaitable<std::optional<GraphQLSubscriptionEvent>> GraphQLEventReceiver::receive() {
    if (!q_) co_return std::nullopt;
    co_return co_await q_->pop();
}

std::optional<GraphQLSubscriptionEvent> GraphQLEventReceiver::try_receive() { return q_ ? q_->try_pop() : std::nullopt; }

bool GraphQLEventReceiver::ended() const { return !q_ || q_->peek().ended; }

bool GraphQLStopSender::send() const {
    return h_ && h_.queue()->try_push(std::monostate{}) == websocket::detail::PushResult::Ok;
}

// An ended queue counts as a stop request too. The item is looked at and not taken, so a request
// seen while connecting is still visible to later checks.
bool GraphQLStopReceiver::ready() const {
    const auto p = queue->peek();
    return p.has_item || p.ended;
}

GraphQLSubscriptionChannels make_graphql_subscription_channels(const asio::any_io_executor& executor,
                                                               std::size_t event_capacity) {
    using websocket::detail::Doorbell;
    auto events = std::make_shared<GraphQLEventQueue>(event_capacity, std::make_shared<Doorbell>(executor),
                                                      std::make_shared<Doorbell>(executor));
    // Stop requests go in through try_push and nobody waits for room, so this queue has no
    // capacity limit to speak of and no second doorbell.
    auto stop = std::make_shared<GraphQLStopQueue>(std::numeric_limits<std::size_t>::max(),
                                                   std::make_shared<Doorbell>(executor), nullptr);
    GraphQLSubscriptionChannels c;
    c.events = GraphQLEventSender(events);
    c.event_receiver = GraphQLEventReceiver(events);
    c.stop = GraphQLStopSender(stop);
    c.stop_receiver = GraphQLStopReceiver{stop};
    return c;
}

// ---- the task ---------------------------------------------------------------------

std::string join_graphql_error_messages(const std::vector<ErrorPayload>& errors) {
    if (errors.empty()) return "Unknown error";
    std::string out;
    for (const auto& e : errors) {
        // The separator depends on the text so far, not on the index: "a" and "b" give "a; b",
        // while an empty first message adds no leading separator.
        if (!out.empty()) out += "; ";
        out += e.message;
    }
    return out;
}

namespace {

enum class Wake { Stop, Event, Timer };

// n must not be zero. The generator is one per thread, so concurrent runs share no state through
// it.
std::size_t random_below(std::size_t n) {
    thread_local std::minstd_rand rng{std::random_device{}()};
    return static_cast<std::size_t>(rng() % n);
}

// The end counts as ready, otherwise a run would go on waiting for a session that has nothing more
// to give.
bool event_ready(const websocket::WsEventReceiver& events) { return events.queued() != 0 || events.ended(); }

asio::awaitable<void> stop_requested(const GraphQLStopReceiver& stop) {
    while (!stop.ready()) co_await stop.queue->wait_ring();
}

// Whichever of the stop request, the next session event and the deadline
// comes first; when several are ready, one of them at random.
asio::awaitable<Wake> next_wake(const GraphQLStopReceiver& stop, websocket::WsEventReceiver& events,
                                std::optional<std::chrono::steady_clock::time_point> deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // Readiness is tested before the first wait and again after each wake, so something that
        // arrived earlier is not slept through and a needless wake does no harm.
        std::array<Wake, 3> ready{};
        std::size_t n = 0;
        if (stop.ready()) ready[n++] = Wake::Stop;
        if (event_ready(events)) ready[n++] = Wake::Event;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) ready[n++] = Wake::Timer;
        // The random pick keeps a steady flow of events from holding back a stop request or the
        // deadline. With stop and event ready, n is 2 and index 0 or 1 is drawn.
        if (n != 0) co_return ready[n == 1 ? 0 : random_below(n)];
        // Each wait only says that something may have changed. The
        // awaitables are named first: GCC 12 destroys temporaries of a
        // co_await expression twice.
        if (deadline) {
            timer.expires_at(*deadline);
            // The first wait to finish cancels the others. Which one it was does not matter, as
            // the loop looks at the state anew.
            auto any = stop.queue->wait_ring() || events.wait_ready() || timer.async_wait(asio::use_awaitable);
            co_await std::move(any);
        } else {
            auto any = stop.queue->wait_ring() || events.wait_ready();
            co_await std::move(any);
        }
    }
}

// How one run ended: without a failure, or with one.
using RunEnd = std::optional<AppError>;

AppError ws_failure(std::string text) { return AppError::websocket(std::move(text)); }

// Carries the message exchange of one connected session. The event sender and stop receiver are
// held by reference, so they must outlive the run; run_graphql_subscription keeps them in its own
// coroutine frame.
class SubscriptionRun {
public:
    SubscriptionRun(GraphQLRequest request, std::string id, GraphQLEventSender& events, const GraphQLStopReceiver& stop)
        : request_(std::move(request)), id_(std::move(id)), events_(events), stop_(stop) {}

    // Steps 2 to 4 on a connected session.
    asio::awaitable<RunEnd> run(WsSession& session, std::uint64_t ack_timeout_ms) {
        if (auto sent = send_graphql_ws_message(session.commands, {ClientMessage::ConnectionInit{}}); !sent) {
            co_return sent.error();
        }
        // Fixed once before the loop, so pings and ignored messages do not extend the wait for the
        // acknowledgement.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ack_timeout_ms);
        bool acknowledged = false;
        for (;;) {
            // Once acknowledged there is no deadline, and a timer wake can no longer occur.
            const Wake wake = co_await next_wake(stop_, session.events,
                                                 acknowledged ? std::nullopt : std::optional(deadline));
            if (wake == Wake::Stop) {
                // Before the acknowledgement no subscription has been sent, so there is nothing to
                // complete. Send failures are ignored because the run ends here either way.
                if (acknowledged) (void)send_graphql_ws_message(session.commands, {ClientMessage::Complete{id_}});
                (void)websocket::ws_send_close(session.commands, "Subscription stopped");
                co_return std::nullopt;
            }
            if (wake == Wake::Timer) co_return ws_failure("Connection init timeout");
            auto event = session.events.try_receive();
            if (!event) {
                // A wake without an event is harmless while the session lives. Only when the queue
                // has ended is this a lost connection, worded by how far the run had come.
                if (!session.events.ended()) continue;
                co_return ws_failure(acknowledged ? "Connection closed" : "Connection closed before ack");
            }
            // A close by the session ends the run as a failure with its reason as the text; a
            // normal end comes through the protocol's Complete message instead.
            if (auto* closed = std::get_if<WsEvent::Closed>(&event->value)) co_return ws_failure(closed->reason);
            // Lost messages do not end the run; the receiver is told how many there were.
            if (auto* dropped = std::get_if<WsEvent::Dropped>(&event->value)) {
                GraphQLSubscriptionEvent e{GraphQLSubscriptionEvent::Dropped{dropped->count}};
                co_await events_.send(std::move(e));
                continue;
            }
            // std::get throws for another kind of event, so a kind that can reach this point needs
            // its own branch above.
            const auto& entry = std::get<WsEvent::Message>(event->value).message;
            auto message = parse_graphql_ws_message(entry.data);
            if (!message) {
                LOG_DEBUG("Ignoring non-GraphQL WebSocket message: {}", message.error().to_string());
                continue;
            }
            // Two levels of optional: an empty outer one means go on, an outer one holding an
            // empty RunEnd means a normal end, and one holding an error means failure.
            std::optional<RunEnd> end;
            if (acknowledged) {
                end = co_await on_message(session, *message);
            } else {
                end = co_await on_message_before_ack(session, *message, acknowledged);
            }
            if (end) co_return std::move(*end);
        }
    }

private:
    // Waiting for the acknowledgement; a value ends the run.
    asio::awaitable<std::optional<RunEnd>> on_message_before_ack(WsSession& session, ServerMessage& message,
                                                                 bool& acknowledged) {
        if (std::holds_alternative<ServerMessage::ConnectionAck>(message.value)) {
            // Subscribe goes out before Connected is reported, so the receiver does not hear of a
            // connection whose subscription could not be sent. The flag is set last, after both
            // have succeeded.
            auto sent = send_graphql_ws_message(session.commands, {ClientMessage::Subscribe{id_, request_}});
            if (!sent) co_return RunEnd(sent.error());
            GraphQLSubscriptionEvent connected{GraphQLSubscriptionEvent::Connected{}};
            if (!co_await events_.send(std::move(connected))) {
                (void)websocket::ws_send_close(session.commands, "UI closed");
                co_return RunEnd();
            }
            acknowledged = true;
            co_return std::nullopt;
        }
        if (auto* ping = std::get_if<ServerMessage::Ping>(&message.value)) co_return answer_ping(session, *ping);
        // No id is compared here, unlike after the acknowledgement: an error at this stage ends
        // the run whatever it refers to.
        if (auto* error = std::get_if<ServerMessage::Error>(&message.value)) {
            co_return RunEnd(ws_failure("Connection error: " + join_graphql_error_messages(error->payload)));
        }
        if (auto* error = std::get_if<ServerMessage::ConnectionError>(&message.value)) {
            co_return RunEnd(ws_failure("Connection error: " + error->payload.message));
        }
        // Other messages, such as a result that comes too early, are skipped and the wait goes on
        // under the same deadline.
        co_return std::nullopt;
    }

    // Receiving results; a value ends the run.
    asio::awaitable<std::optional<RunEnd>> on_message(WsSession& session, ServerMessage& message) {
        if (auto* next = std::get_if<ServerMessage::Next>(&message.value)) {
            // Results for another id are ignored; the same test guards Error and Complete below.
            if (next->id != id_) co_return std::nullopt;
            GraphQLResponse response{std::move(next->payload.data), std::move(next->payload.errors)};
            GraphQLSubscriptionEvent data{GraphQLSubscriptionEvent::Data{std::move(response)}};
            // A receiver that has gone away is a normal end, not a failure.
            if (!co_await events_.send(std::move(data))) co_return RunEnd();
            co_return std::nullopt;
        }
        if (auto* error = std::get_if<ServerMessage::Error>(&message.value)) {
            if (error->id != id_) co_return std::nullopt;
            co_return RunEnd(ws_failure("Subscription error: " + join_graphql_error_messages(error->payload)));
        }
        if (auto* complete = std::get_if<ServerMessage::Complete>(&message.value)) {
            if (complete->id != id_) co_return std::nullopt;
            // The server has finished the subscription, so the run ends without an error and the
            // last event will be Closed.
            co_return RunEnd();
        }
        if (auto* ping = std::get_if<ServerMessage::Ping>(&message.value)) co_return answer_ping(session, *ping);
        if (auto* error = std::get_if<ServerMessage::ConnectionError>(&message.value)) {
            co_return RunEnd(ws_failure("Connection error: " + error->payload.message));
        }
        co_return std::nullopt;
    }

    // The pong carries the ping's payload back. No value means go on; a failed send ends the run
    // with its error.
    static std::optional<RunEnd> answer_ping(WsSession& session, const ServerMessage::Ping& ping) {
        auto sent = send_graphql_ws_message(session.commands, {ClientMessage::Pong{ping.payload}});
        if (!sent) return RunEnd(sent.error());
        return std::nullopt;
    }

    GraphQLRequest request_;
    std::string id_;
    GraphQLEventSender& events_;
    const GraphQLStopReceiver& stop_;
};

// The session's tasks finish by themselves once its handles are gone: the
// writer sends what is queued and the closing handshake. The keep-alive
// task stops at once, with its session, also when the subscription task
// itself is aborted.
struct HeldSession {
    std::optional<WsSession> session;
    void release() {
        if (!session) return;
        // The task handle lives inside the session, so it has to be aborted before the reset. A
        // second call finds no session and does nothing, which lets the destructor follow an
        // explicit release.
        if (session->ping_task) session->ping_task->abort();
        session.reset();
    }
    ~HeldSession() { release(); }
};

}  // namespace

asio::awaitable<void> run_graphql_subscription(websocket::WsConnectOptions options, GraphQLRequest request,
                                               std::string id, GraphQLEventSender events, GraphQLStopReceiver stop,
                                               std::uint64_t ack_timeout_ms) {
    // The parameters are taken by value, so the coroutine frame owns them across suspensions,
    // including what the run refers to.
    const auto executor = co_await asio::this_coro::executor;
    RunEnd end;
    HeldSession held;
    auto& session = held.session;
    // A stop that is already pending skips connecting. With neither session nor error, the task
    // falls through to a Closed event.
    if (!stop.ready()) {
        auto connect_or_stop = websocket::connect_websocket(options, executor) || stop_requested(stop);
        auto first = co_await std::move(connect_or_stop);
        // Index 0 is the connection attempt, which may itself hold an error. The other index means
        // the stop won: session and end both stay empty.
        if (first.index() == 0) {
            auto& connected = std::get<0>(first);
            if (connected) {
                session.emplace(std::move(*connected));
            } else {
                end = std::move(connected).error();
            }
        }
    }
    if (session) {
        SubscriptionRun run(std::move(request), std::move(id), events, stop);
        end = co_await run.run(*session, ack_timeout_ms);
    }
    // Let go before the last event is sent, so that a slow receiver does not keep the connection
    // open.
    held.release();
    GraphQLSubscriptionEvent last = end ? GraphQLSubscriptionEvent{GraphQLSubscriptionEvent::Error{end->to_string()}}
                                        : GraphQLSubscriptionEvent{GraphQLSubscriptionEvent::Closed{}};
    co_await events.send(std::move(last));
    // The sender is dropped after the last event, so nothing can follow Error or Closed on this
    // channel.
    events.reset();
}

// ---- the slot -----------------------------------------------------------------------

GraphQLSubscriptionStart start_graphql_subscription(GraphQLSubscriptionSlot& slot,
                                                    const asio::any_io_executor& executor,
                                                    websocket::WsConnectOptions options, GraphQLRequest request,
                                                    std::string id) {
    // The previous run is asked to stop and then aborted at once; the new one does not wait for it
    // to wind down.
    if (slot.stop) {
        slot.stop->send();
        slot.stop.reset();
    }
    if (slot.task) {
        slot.task->abort();
        slot.task.reset();
    }
    auto channels = make_graphql_subscription_channels(executor);
    // The inputs are moved out of this tuple into the coroutine's parameters, so the lambda may be
    // called only once.
    auto inputs = std::make_shared<std::tuple<websocket::WsConnectOptions, GraphQLRequest, std::string,
                                              GraphQLEventSender, GraphQLStopReceiver>>(
        std::move(options), std::move(request), std::move(id), std::move(channels.events), channels.stop_receiver);
    // A strand of its own keeps the task's steps from running at the same time on an executor with
    // several threads.
    slot.task = websocket::spawn_ws_task(asio::make_strand(executor), [inputs](auto) {
        auto& [o, r, i, e, s] = *inputs;
        return run_graphql_subscription(std::move(o), std::move(r), std::move(i), std::move(e), std::move(s));
    });
    slot.stop = std::move(channels.stop);
    // Events are matched against this number: after a restart from 4 to 5, those still arriving
    // for 4 are no longer current.
    ++slot.generation;
    slot.running = true;
    return GraphQLSubscriptionStart{slot.generation, std::move(channels.event_receiver)};
}

// The task is not aborted, which leaves it time to send Complete and close. Clearing running makes
// its remaining events stale at once, the final Closed included; the handle stays until the next
// start.
void stop_graphql_subscription(GraphQLSubscriptionSlot& slot) {
    if (slot.stop) {
        slot.stop->send();
        slot.stop.reset();
    }
    slot.running = false;
}

bool graphql_subscription_event_is_current(const GraphQLSubscriptionSlot& slot, std::uint64_t generation) {
    // The generation alone is not enough, since a stop leaves it unchanged.
    return slot.running && slot.generation == generation;
}

// ---- connection options -------------------------------------------------------------

std::string graphql_subscription_url(std::string_view url) {
    if (url.starts_with("https://")) return "wss://" + std::string(url.substr(8));
    if (url.starts_with("http://")) return "ws://" + std::string(url.substr(7));
    return std::string(url);
}

std::optional<std::string> read_pem_file(std::string_view label, const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    auto text = read_whole_file(*path);
    if (!text) {
        // An unreadable file is logged and treated like an unset path, so the options are still
        // built without it.
        LOG_WARN("Failed to read {} from {}: {}", label, *path, text.error().message());
        return std::nullopt;
    }
    return std::move(*text);
}

namespace {

// The names the handshake sets itself, and the body headers of the POST.
constexpr std::array<std::string_view, 11> kHandshakeOwnedHeaders = {
    "host", "upgrade", "connection", "content-type", "content-length", "accept-encoding", "transfer-encoding",
    "sec-websocket-key", "sec-websocket-version", "sec-websocket-protocol", "sec-websocket-extensions",
};

bool owned_by_handshake(std::string_view name) {
    // The table is in lower case, so the name is folded before the exact comparison.
    const std::string lower = text::ascii_lower(name);
    for (auto n : kHandshakeOwnedHeaders)
        if (n == lower) return true;
    return false;
}

std::uint64_t connect_timeout_ms(const models::Duration& timeout) {
    constexpr std::uint64_t kFallback = 10000;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Guards the multiplication below against overflow.
    if (timeout.secs > kMax / 1000) return kFallback;
    // Parts of a millisecond are cut off: 2 s and 500,000,000 ns give 2500, while 0 s and 999,999
    // ns give 0 and so the fallback of 10000.
    const std::uint64_t ms = timeout.secs * 1000 + timeout.nanos / 1'000'000u;
    return ms == 0 ? kFallback : ms;
}

}  // namespace

websocket::WsConnectOptions graphql_subscription_options(const models::HttpRequest& request,
                                                         const cookie::SharedJar& jar) {
    websocket::WsConnectOptions o;
    o.url = graphql_subscription_url(request.url);
    // A copy, because a cookie may be added and the entries are moved out further down.
    models::HeaderList headers = request.headers;
    // A Cookie header of the request itself wins over the jar. The guard is held while the cookies
    // are read, and a poisoned jar means going on without them.
    if (request.config.cookie_store && jar && !models::find_header_ignore_case(headers, "cookie")) {
        auto guard = jar->lock();
        if (guard.poisoned()) {
            LOG_ERROR("Failed to acquire cookie jar for GraphQL subscription");
        } else if (auto cookies = cookie::cookie_header_for_url(*guard, o.url)) {
            headers.emplace_back("cookie", std::move(*cookies));
        }
    }
    // Filtering comes after the cookie is added, so that header takes the same path as the
    // request's own.
    for (auto& h : headers)
        if (!owned_by_handshake(h.first)) o.headers.push_back(std::move(h));
    // Tested on the filtered list, so a User-Agent among the request's headers takes precedence
    // over the configured one.
    if (!request.config.user_agent.empty() && !models::has_user_agent_header(o.headers)) {
        o.headers.emplace_back("User-Agent", request.config.user_agent);
    }
    o.subprotocol = "graphql-transport-ws";
    o.config.connect_timeout_ms = connect_timeout_ms(request.config.timeout);
    o.config.ping_interval_ms = 30000;
    const auto& tls = request.config.tls;
    o.config.tls.skip_verify = !tls.verify_ssl;
    o.config.tls.ca_cert_pem = read_pem_file("CA certificate", tls.ca_cert_path);
    o.config.tls.client_cert_pem = read_pem_file("client certificate", tls.client_cert_path);
    o.config.tls.client_key_pem = read_pem_file("client key", tls.client_key_path);
    return o;
}

}  // namespace corvane_client::protocols::graphql
