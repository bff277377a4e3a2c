// The frame every stream reader runs in: wait for the next piece of the
// body or for the consumer to leave, buffer it under the line limit, and
// hand each complete line to the reader's own handling. The ways a stream
// ends are the same for all providers: the consumer gone (nothing sent),
// the end of the body (an unfinished last line dropped, nothing sent), a
// failed transfer ("Stream error: {}"), an over-long line, or the reader's
// own decision after a line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/common.hpp"
#include "ai/providers/event_channel.hpp"
#include "ai/providers/records.hpp"

namespace corvane_client::ai::providers {

enum class LineVerdict { Continue, Stop };

// How a reader names itself in the debug record of an unreadable payload:
// "{prefix}: could not parse {what}: {payload}" under `target`.
struct UnreadableLog {
    std::string_view target;  // "corvane_client::ai::providers::openai"
    std::string_view prefix;  // "OpenAI stream"
    std::string_view what;    // "chunk"
};

class StreamReader {
public:
    StreamReader(AiStreamSender sender, std::vector<std::string> secrets, UnreadableLog log);
    virtual ~StreamReader() = default;

    // Runs until the stream ends; drops the sending end when it returns.
    boost::asio::awaitable<void> run(BodySource& body);

protected:
    virtual boost::asio::awaitable<LineVerdict> on_line(std::string line) = 0;

    // Delta: false when the consumer is gone (the reader then stops).
    boost::asio::awaitable<bool> send_delta(std::string text);
    // Usage: an undeliverable one is dropped; the next wait notices.
    boost::asio::awaitable<void> send_usage(TokenUsage usage);
    // Error: always the last event; the caller stops after it.
    boost::asio::awaitable<void> send_error(std::string_view message);
    // The common first steps for a payload: none when it is to be read;
    // otherwise the line's verdict (an empty payload is skipped, one that
    // carries an error object is sent as the stream's Error and ends it).
    boost::asio::awaitable<std::optional<LineVerdict>> screen_payload(std::string_view payload);
    // The payload as a T; none (and a debug record) when it is not one.
    template <class T>
    std::optional<T> read_payload(std::string_view payload) const {
        auto read = json::from_text<T>(payload);
        if (read) return std::move(*read);
        log_unreadable(payload);
        return std::nullopt;
    }

private:
    void log_unreadable(std::string_view payload) const;

    AiStreamSender sender_;
    std::vector<std::string> secrets_;
    UnreadableLog log_;
};

}  // namespace corvane_client::ai::providers
