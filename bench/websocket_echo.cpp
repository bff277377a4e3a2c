// 10,000 messages of 1 KB echoed by the Node ws peer on 127.0.0.1, through
// the WebSocket panel's road: each goes out as the panel's SendText (counted,
// logged, queued for the writer) and comes back as a session event handled
// by the panel (counted, logged under the 1,000-entry limit). Two rounds:
// one message at a time (send, wait for its echo), and up to 256 in flight.
// Prints messages per second and the process's resident memory after each
// round (the panel's log holds 1,000 entries; nothing else grows).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "ui/app/websocket_panel.hpp"
#include "support/ws_peer.hpp"

namespace asio = boost::asio;
using namespace corvane_client::protocols::websocket;
using namespace corvane_client::ui::app;

namespace {

constexpr int kMessages = 10000;
constexpr std::size_t kSize = 1024;

// Resident memory now, from /proc/self/statm.
long current_rss_kib() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Hands every queued event to the panel; the number of echoes seen.
int drain(WebSocketState& state, WsConnectionSlot& slot) {
    int echoes = 0;
    for (;;) {
        std::optional<WsEvent> e;
        {
            std::lock_guard lock(slot.events->mutex);
            e = slot.events->value->try_receive();
        }
        if (!e) return echoes;
        if (std::holds_alternative<WsEvent::Message>(e->value)) ++echoes;
        handle_websocket_event(state, slot, slot.connection_number, std::move(*e));
    }
}

double round(const std::string& url, int window, asio::any_io_executor ex) {
    WebSocketState state;
    WsConnectionSlot slot;
    state.url = url;
    state.ping_interval_ms = 0;
    auto fx = handle_websocket_message(state, slot, {WebSocketMessage::Connect{}});
    auto outcome = asio::co_spawn(ex, websocket_connect_task(*fx.connect, ex), asio::use_future).get();
    if (!outcome) {
        std::fprintf(stderr, "connect failed: %s\n", outcome.error().c_str());
        return 0;
    }
    mark_websocket_connected(state, slot, std::move(*outcome));
    const std::string payload(kSize, 'x');
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    int echoed = 0;
    while (echoed < kMessages) {
        while (sent < kMessages && sent - echoed < window) {
            handle_websocket_message(state, slot, {WebSocketMessage::SendText{payload}});
            ++sent;
        }
        const int got = drain(state, slot);
        echoed += got;
        if (got == 0) std::this_thread::yield();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.received_count != static_cast<std::uint64_t>(kMessages) || state.dropped_count != 0 ||
        state.messages.size() != state.max_log_entries) {
        std::fprintf(stderr, "unexpected counts: received %llu, dropped %llu, log %zu\n",
                     static_cast<unsigned long long>(state.received_count),
                     static_cast<unsigned long long>(state.dropped_count), state.messages.size());
    }
    handle_websocket_message(state, slot, {WebSocketMessage::Disconnect{}});
    return kMessages / secs;
}

}  // namespace

int main() {
    auto peer = corvane_test::WsPeer::start();
    if (!peer) return 1;
    asio::thread_pool pool(4);
    const long before = current_rss_kib();
    std::printf("bench_websocket_echo: resident memory before the rounds %ld KiB\n", before);
    for (int window : {1, 256}) {
        double best = 0;
        for (int r = 0; r < 3; ++r) {
            best = std::max(best, round(peer->url("/echo-quiet"), window, pool.get_executor()));
            std::printf("bench_websocket_echo: after round %d (%d in flight): resident memory %ld KiB\n", r + 1, window,
                        current_rss_kib());
        }
        std::printf("bench_websocket_echo: %d messages of %zu bytes, %3d in flight: %.0f messages/s (best of 3)\n",
                    kMessages, kSize, window, best);
    }
    pool.join();
    return 0;
}
