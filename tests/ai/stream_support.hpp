// Helpers of the provider tests: a scripted answer body, running a stream
// reader over it, collecting the events of a receiver, and short forms of
// the events.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/providers/common.hpp"
#include "ai/providers/event_channel.hpp"
#include "ai/providers/provider_http.hpp"

namespace corvane_client::ai::providers {

inline void PrintTo(const AiStreamEvent& e, std::ostream* os) {
    if (const auto* d = std::get_if<AiStreamEvent::Delta>(&e.value)) {
        *os << "Delta(\"" << d->text.substr(0, 80) << "\")";
    } else if (const auto* u = std::get_if<AiStreamEvent::Usage>(&e.value)) {
        *os << "Usage(" << u->usage.prompt_tokens << ", " << u->usage.completion_tokens << ", " << u->usage.total_tokens
            << ")";
    } else {
        *os << "Error(\"" << std::get<AiStreamEvent::Error>(e.value).message.substr(0, 200) << "\")";
    }
}

}  // namespace corvane_client::ai::providers

namespace ai_test {

using namespace corvane_client::ai::providers;
using Events = std::vector<AiStreamEvent>;

inline AiStreamEvent delta(std::string text) { return {AiStreamEvent::Delta{std::move(text)}}; }
inline AiStreamEvent usage(std::uint32_t p, std::uint32_t c, std::uint32_t t) {
    return {AiStreamEvent::Usage{TokenUsage{p, c, t}}};
}
inline AiStreamEvent error(std::string message) { return {AiStreamEvent::Error{std::move(message)}}; }

// One step of a scripted body: a piece, or a transfer failure.
struct BodyStep {
    std::string piece;
    std::optional<std::string> failure;
};

// Hands out its steps in order; after the last one the body ends, or, with
// `hang`, waits until the reader stops waiting.
class ScriptedBody : public BodySource {
public:
    explicit ScriptedBody(std::vector<BodyStep> steps, bool hang = false);
    boost::asio::awaitable<corvane_client::Result<std::optional<std::string>, std::string>> next_piece() override;

    // Shared with the test: how many steps were taken, and whether a hang
    // ended because the reader gave up waiting.
    std::shared_ptr<std::atomic<std::size_t>> taken = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);

private:
    std::deque<BodyStep> steps_;
    bool hang_;
};

std::vector<BodyStep> pieces_of(std::string_view text, std::size_t size);

// Collects the events of a receiver until the stream ends; an Error
// "(test) no end of stream" is appended when it does not end in time.
Events collect_events(AiStreamReceiver receiver, std::chrono::milliseconds limit = std::chrono::seconds(10));

using ReaderTask = boost::asio::awaitable<void> (*)(std::unique_ptr<BodySource>, AiStreamSender, std::vector<std::string>);

// Runs the reader over the body on a strand and collects what it sends.
Events run_reader(ReaderTask task, std::unique_ptr<BodySource> body, std::vector<std::string> secrets = {});
inline Events run_reader(ReaderTask task, std::vector<BodyStep> steps) {
    return run_reader(task, std::make_unique<ScriptedBody>(std::move(steps)));
}
inline Events run_reader(ReaderTask task, std::string_view body, std::size_t piece_size) {
    return run_reader(task, pieces_of(body, piece_size));
}

}  // namespace ai_test
