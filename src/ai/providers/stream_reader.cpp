/*
 * Drives one streamed answer from the response body to the consumer's event channel. run() appends
 * each piece to a line buffer and passes every complete line to the virtual on_line(), whose
 * verdict decides whether the loop goes on. The send helpers wrap their argument in one event for
 * the shared sender, and error text is scrubbed of the stored secrets first.
 */
#include "ai/providers/stream_reader.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "ai/providers/provider_http.hpp"
#include "common/log.hpp"

namespace corvane_client::ai::providers {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

StreamReader::StreamReader(AiStreamSender sender, std::vector<std::string> secrets, UnreadableLog log)
    : sender_(std::move(sender)), secrets_(std::move(secrets)), log_(log) {}

asio::awaitable<void> StreamReader::run(BodySource& body) {
    StreamLineBuffer buffer;
    for (;;) {
        // A cancelled answer stops the download at once, not at the next send.
        auto next = co_await (body.next_piece() || sender_.receiver_gone());
        // Index 1 means receiver_gone() finished first; index 0 holds the piece.
        if (next.index() == 1) co_return;
        auto& piece = std::get<0>(next);
        if (!piece) {
            const std::string message = "Stream error: " + piece.error();
            co_await send_error(message);
            co_return;
        }
        // A piece has three outcomes: an error, handled above, an empty optional at the end of the
        // body, or bytes to append.
        if (!*piece) co_return;
        if (!buffer.append(**piece)) {
            co_await send_error(kLineTooLongText);
            co_return;
        }
        // One piece may complete several lines or none, so the buffer is drained before the next
        // wait.
        while (auto line = take_stream_line(buffer)) {
            if (co_await on_line(std::move(*line)) == LineVerdict::Stop) co_return;
        }
    }
}

// Events are built as named values before they are awaited on: g++ 12
// mishandles braced temporaries inside a co_await expression.
asio::awaitable<bool> StreamReader::send_delta(std::string text) {
    AiStreamEvent event{AiStreamEvent::Delta{std::move(text)}};
    co_return co_await sender_.send(std::move(event));
}

asio::awaitable<void> StreamReader::send_usage(TokenUsage usage) {
    AiStreamEvent event{AiStreamEvent::Usage{usage}};
    (void)co_await sender_.send(std::move(event));
}

asio::awaitable<void> StreamReader::send_error(std::string_view message) {
    AiStreamEvent event{AiStreamEvent::Error{scrub_provider_text(message, secrets_)}};
    (void)co_await sender_.send(std::move(event));
}

asio::awaitable<std::optional<LineVerdict>> StreamReader::screen_payload(std::string_view payload) {
    if (payload.empty()) co_return LineVerdict::Continue;
    if (auto error = stream_chunk_error(payload)) {
        co_await send_error(*error);
        co_return LineVerdict::Stop;
    }
    co_return std::nullopt;
}

void StreamReader::log_unreadable(std::string_view payload) const {
    // Checked first so that scrubbing and formatting cost nothing while debug records are off.
    if (!log::enabled(log_.target, log::Level::Debug)) return;
    const std::string shown = scrub_provider_text(payload, secrets_);
    log::write(log_.target, log::Level::Debug,
               fmt::format("{}: could not parse {}: {}", log_.prefix, log_.what, shown));
}

}  // namespace corvane_client::ai::providers
