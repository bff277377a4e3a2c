#include "stream_support.hpp"

#include <future>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/async.hpp"

namespace ai_test {

namespace asio = boost::asio;
using corvane_client::Result;
using corvane_client::unexpected;

ScriptedBody::ScriptedBody(std::vector<BodyStep> steps, bool hang)
    : steps_(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end())), hang_(hang) {}

asio::awaitable<Result<std::optional<std::string>, std::string>> ScriptedBody::next_piece() {
    if (steps_.empty()) {
        if (!hang_) co_return std::optional<std::string>();
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        abandoned->store(true);
        co_return unexpected(std::string("abandoned"));
    }
    BodyStep step = std::move(steps_.front());
    steps_.pop_front();
    taken->fetch_add(1);
    if (step.failure) co_return unexpected(std::move(*step.failure));
    co_return std::optional<std::string>(std::move(step.piece));
}

std::vector<BodyStep> pieces_of(std::string_view text, std::size_t size) {
    std::vector<BodyStep> out;
    for (std::size_t i = 0; i < text.size(); i += size) out.push_back({std::string(text.substr(i, size))});
    return out;
}

Events collect_events(AiStreamReceiver receiver, std::chrono::milliseconds limit) {
    auto collect = [](AiStreamReceiver rx, std::chrono::milliseconds limit) -> asio::awaitable<Events> {
        Events out;
        for (;;) {
            auto got = co_await rx.receive_for(limit);
            if (auto* e = std::get_if<AiStreamEvent>(&got)) {
                out.push_back(std::move(*e));
            } else if (std::holds_alternative<StreamEnded>(got)) {
                co_return out;
            } else {
                out.push_back(error("(test) no end of stream"));
                co_return out;
            }
        }
    };
    return corvane_test::run_sync(collect(std::move(receiver), limit));
}

Events run_reader(ReaderTask task, std::unique_ptr<BodySource> body, std::vector<std::string> secrets) {
    auto [sender, receiver] = make_ai_stream();
    asio::co_spawn(asio::make_strand(corvane_test::test_executor()),
                   task(std::move(body), std::move(sender), std::move(secrets)), asio::detached);
    return collect_events(std::move(receiver));
}

}  // namespace ai_test
