// The session channels.
#include "protocols/websocket_channels.hpp"

#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane_client::protocols::websocket {

namespace asio = boost::asio;

namespace detail {

asio::awaitable<void> Doorbell::wait() { co_await bell_.async_receive(asio::use_awaitable); }

}  // namespace detail

bool WsCommandSender::try_send(WsFrame frame) const {
    return h_ && h_.queue()->try_push(std::move(frame)) == detail::PushResult::Ok;
}

bool WsCommandSender::is_closed() const { return !h_ || h_.queue()->closed(); }

bool WsStopSender::send() const { return h_ && h_.queue()->try_push(std::monostate{}) == detail::PushResult::Ok; }

detail::PushResult WsEventSender::try_send(WsEvent event) const {
    if (!h_) return detail::PushResult::Closed;
    return h_.queue()->try_push(std::move(event));
}

asio::awaitable<bool> WsEventSender::send(WsEvent event) const {
    if (!h_) co_return false;
    co_return co_await h_.queue()->push(std::move(event));
}

asio::awaitable<bool> WsEventSender::wait_for_room(std::chrono::steady_clock::duration limit) const {
    using namespace asio::experimental::awaitable_operators;
    if (!h_) co_return true;
    auto* queue = h_.queue();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (queue->full()) {
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        timer.expires_at(deadline);
        co_await (queue->wait_room_ring() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    }
    co_return true;
}

WsEventReceiver& WsEventReceiver::operator=(WsEventReceiver&& o) noexcept {
    if (this != &o) {
        if (q_) q_->close();
        q_ = std::move(o.q_);
    }
    return *this;
}

WsEventReceiver::~WsEventReceiver() {
    if (q_) q_->close();
}

asio::awaitable<std::optional<WsEvent>> WsEventReceiver::receive() {
    if (!q_) co_return std::nullopt;
    co_return co_await q_->pop();
}

std::optional<WsEvent> WsEventReceiver::try_receive() { return q_ ? q_->try_pop() : std::nullopt; }

bool WsEventReceiver::ended() const { return !q_ || q_->peek().ended; }

asio::awaitable<void> WsEventReceiver::wait_ready() {
    if (!q_) co_return;
    co_await q_->wait_ring();
}

std::size_t WsEventReceiver::queued() const { return q_ ? q_->size() : 0; }

WsChannels make_ws_channels(const asio::any_io_executor& executor, std::size_t event_capacity) {
    constexpr auto kUnbounded = std::numeric_limits<std::size_t>::max();
    auto writer_bell = std::make_shared<detail::Doorbell>(executor);
    auto commands = std::make_shared<detail::Queue<WsFrame>>(kUnbounded, writer_bell, nullptr);
    auto stop = std::make_shared<detail::Queue<std::monostate>>(kUnbounded, writer_bell, nullptr);
    auto events = std::make_shared<detail::Queue<WsEvent>>(event_capacity, std::make_shared<detail::Doorbell>(executor),
                                                           std::make_shared<detail::Doorbell>(executor));
    WsChannels c;
    c.commands = WsCommandSender(commands);
    c.stop = WsStopSender(stop);
    c.events = WsEventSender(events);
    c.event_receiver = WsEventReceiver(events);
    c.inbox = WsWriterInbox{commands, stop};
    return c;
}

}  // namespace corvane_client::protocols::websocket
