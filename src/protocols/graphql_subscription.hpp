// One GraphQL subscription over a WebSocket speaking graphql-transport-ws:
// the task that carries it from connect to end, its two channels (events
// towards the window, bounded at 128, waiting for room; stop requests,
// unbounded), and the slot that holds the running one.
//
// Each subscription started through the slot gets a new generation; the
// window hands events in with the generation they came from, and events of
// a stopped or replaced subscription are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "cookie/cookie.hpp"
#include "models/request.hpp"
#include "protocols/graphql_records.hpp"
#include "protocols/graphql_ws_messages.hpp"
#include "protocols/websocket_connect.hpp"

namespace corvane_client::protocols::graphql {

struct GraphQLSubscriptionEvent {
    // The server acknowledged and the subscription has been requested.
    struct Connected {};
    // The WebSocket session underneath lost that many of its own events.
    struct Dropped { std::uint64_t count = 0; };
    // One result pushed by the server (the task sends only the response form).
    struct Data { std::variant<GraphQLResponse, std::string> outcome; };
    // The subscription ended with a failure: the error's display text.
    struct Error { std::string text; };
    // The subscription ended without a failure.
    struct Closed {};
    std::variant<Connected, Dropped, Data, Error, Closed> value;
};

inline constexpr std::size_t kGraphQLEventCapacity = 128;
// The acknowledgement must come within this time of ConnectionInit.
inline constexpr std::uint64_t kGraphQLAckTimeoutMs = 10000;

// ---- channels -------------------------------------------------------------------

using GraphQLEventQueue = websocket::detail::Queue<GraphQLSubscriptionEvent>;
using GraphQLStopQueue = websocket::detail::Queue<std::monostate>;

class GraphQLEventSender {
public:
    GraphQLEventSender() = default;
    explicit GraphQLEventSender(std::shared_ptr<GraphQLEventQueue> q) : h_(std::move(q)) {}
    // Waits for room; false when the receiver is gone.
    boost::asio::awaitable<bool> send(GraphQLSubscriptionEvent event) const;
    void reset() { h_.reset(); }

private:
    websocket::detail::SenderHandle<GraphQLSubscriptionEvent> h_;
};

// Dropping it makes every later send fail.
class GraphQLEventReceiver {
public:
    GraphQLEventReceiver() = default;
    explicit GraphQLEventReceiver(std::shared_ptr<GraphQLEventQueue> q) : q_(std::move(q)) {}
    GraphQLEventReceiver(GraphQLEventReceiver&&) noexcept = default;
    GraphQLEventReceiver& operator=(GraphQLEventReceiver&& o) noexcept;
    ~GraphQLEventReceiver();
    // The next event; none once the task is gone and its events are read.
    boost::asio::awaitable<std::optional<GraphQLSubscriptionEvent>> receive();
    std::optional<GraphQLSubscriptionEvent> try_receive();
    bool ended() const;
    explicit operator bool() const { return q_ != nullptr; }

private:
    std::shared_ptr<GraphQLEventQueue> q_;
};

class GraphQLStopSender {
public:
    GraphQLStopSender() = default;
    explicit GraphQLStopSender(std::shared_ptr<GraphQLStopQueue> q) : h_(std::move(q)) {}
    // One stop request; false when the task no longer listens.
    bool send() const;
    void reset() { h_.reset(); }
    explicit operator bool() const { return static_cast<bool>(h_); }

private:
    websocket::detail::SenderHandle<std::monostate> h_;
};

// A stop value, or every sender gone, asks the task to stop.
struct GraphQLStopReceiver {
    std::shared_ptr<GraphQLStopQueue> queue;
    bool ready() const;
};

struct GraphQLSubscriptionChannels {
    GraphQLEventSender events;
    GraphQLEventReceiver event_receiver;
    GraphQLStopSender stop;
    GraphQLStopReceiver stop_receiver;
};
GraphQLSubscriptionChannels make_graphql_subscription_channels(const boost::asio::any_io_executor& executor,
                                                               std::size_t event_capacity = kGraphQLEventCapacity);

// ---- the task ---------------------------------------------------------------------

// Connects, sends ConnectionInit, waits up to `ack_timeout_ms` for the
// acknowledgement (answering pings), subscribes under `id`, forwards each
// Next for that id, and ends on a stop request, the server's Complete or
// Error for the id, a ConnectionError, the end of the session, or a window
// that stopped listening. The last event is Closed or Error, unless the
// window stopped listening before. The WebSocket session is released at
// the end (its writer finishes the close); its keep-alive pings stop then.
boost::asio::awaitable<void> run_graphql_subscription(websocket::WsConnectOptions options, GraphQLRequest request,
                                                      std::string id, GraphQLEventSender events,
                                                      GraphQLStopReceiver stop,
                                                      std::uint64_t ack_timeout_ms = kGraphQLAckTimeoutMs);

// The messages joined with "; ", or "Unknown error" for none.
std::string join_graphql_error_messages(const std::vector<ErrorPayload>& errors);

// ---- the slot of the running subscription --------------------------------------------

struct GraphQLSubscriptionSlot {
    std::optional<websocket::WsTaskHandle> task;  // abort handle; kept after a stop
    std::optional<GraphQLStopSender> stop;
    std::uint64_t generation = 0;  // of the current subscription
    bool running = false;          // a subscription of `generation` is current
};

struct GraphQLSubscriptionStart {
    std::uint64_t generation = 0;
    GraphQLEventReceiver events;  // for the window's event stream
};

// Stops and aborts the previous subscription, then starts a new one of the
// next generation on its own strand of `executor`.
GraphQLSubscriptionStart start_graphql_subscription(GraphQLSubscriptionSlot& slot,
                                                    const boost::asio::any_io_executor& executor,
                                                    websocket::WsConnectOptions options, GraphQLRequest request,
                                                    std::string id);

// Unsubscribe: one stop value, the sender dropped; the task winds down by
// itself and its remaining events are no longer current.
void stop_graphql_subscription(GraphQLSubscriptionSlot& slot);

// True when an event of `generation` belongs to the running subscription.
bool graphql_subscription_event_is_current(const GraphQLSubscriptionSlot& slot, std::uint64_t generation);

// ---- connection options from the request built for the tab -------------------------

// "https://" -> "wss://", else "http://" -> "ws://" (exact prefixes);
// anything else unchanged.
std::string graphql_subscription_url(std::string_view url);

// The file's text; none for an absent or empty path, or (with a warning
// "Failed to read {label} from {path}: {error}") when it cannot be read.
std::optional<std::string> read_pem_file(std::string_view label, const std::optional<std::string>& path);

// The handshake of the subscription: the request's URL rewritten, its
// headers without the ones the handshake sets itself (and without the
// JSON content type), the jar's cookies unless a Cookie header is given or
// the cookie store is off, the user agent, the subprotocol
// "graphql-transport-ws", the time-out (10000 ms for 0), pings every 30 s
// and the TLS settings of the request (its extra CA, client identity, and
// verification off only when the request turned it off).
websocket::WsConnectOptions graphql_subscription_options(const models::HttpRequest& request,
                                                         const cookie::SharedJar& jar);

}  // namespace corvane_client::protocols::graphql
