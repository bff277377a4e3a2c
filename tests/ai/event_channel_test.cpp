// The bounded channel between a stream reader and its consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "ai/providers/event_channel.hpp"
#include "stream_support.hpp"
#include "support/async.hpp"

namespace {

using namespace ai_test;
namespace asio = boost::asio;
using corvane_test::run_sync;

void wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(EventChannel, FullChannelMakesTheSenderWaitAndLosesNothing) {
    auto [sender, receiver] = make_ai_stream();
    auto sent = std::make_shared<std::atomic<int>>(0);
    auto produce = [](AiStreamSender tx, std::shared_ptr<std::atomic<int>> sent) -> asio::awaitable<void> {
        for (int i = 0; i < 300; ++i) {
            if (!co_await tx.send(delta(std::to_string(i)))) co_return;
            sent->fetch_add(1);
        }
    };
    asio::co_spawn(asio::make_strand(corvane_test::test_executor()), produce(std::move(sender), sent), asio::detached);
    wait_until([&] { return sent->load() >= 256; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sent->load(), 256);

    // Events sent before the sender left are still delivered, then the end.
    const auto events = collect_events(std::move(receiver));
    ASSERT_EQ(events.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(events[i], delta(std::to_string(i)));
}

TEST(EventChannel, DroppedReceiverFailsSendsAndWakesTheSender) {
    auto [sender, receiver] = make_ai_stream(1);
    EXPECT_TRUE(run_sync(sender.send(delta("a"))));
    auto blocked = std::make_shared<std::atomic<int>>(-1);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto wait_send = [](AiStreamSender& tx, std::shared_ptr<std::atomic<int>> out) -> asio::awaitable<void> {
        out->store(co_await tx.send(delta("b")) ? 1 : 0);
    };
    auto wait_gone = [](AiStreamSender& tx, std::shared_ptr<std::atomic<bool>> out) -> asio::awaitable<void> {
        co_await tx.receiver_gone();
        out->store(true);
    };
    auto strand = asio::make_strand(corvane_test::test_executor());
    asio::co_spawn(strand, wait_send(sender, blocked), asio::detached);
    asio::co_spawn(strand, wait_gone(sender, gone), asio::detached);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blocked->load(), -1);
    EXPECT_FALSE(gone->load());

    receiver.close();
    wait_until([&] { return blocked->load() != -1 && gone->load(); });
    EXPECT_EQ(blocked->load(), 0);
    EXPECT_TRUE(gone->load());
    EXPECT_TRUE(sender.is_receiver_gone());
    EXPECT_FALSE(run_sync(sender.send(delta("c"))));
}

TEST(EventChannel, BoundedWaitTimesOutWithoutLosingLaterEvents) {
    auto [sender, receiver] = make_ai_stream();
    auto first = run_sync(receiver.receive_for(std::chrono::milliseconds(30)));
    EXPECT_TRUE(std::holds_alternative<StreamTimedOut>(first));
    EXPECT_TRUE(run_sync(sender.send(usage(1, 2, 3))));
    auto second = run_sync(receiver.receive_for(std::chrono::milliseconds(30)));
    ASSERT_TRUE(std::holds_alternative<AiStreamEvent>(second));
    EXPECT_EQ(std::get<AiStreamEvent>(second), usage(1, 2, 3));
    { auto done = std::move(sender); }
    EXPECT_TRUE(std::holds_alternative<StreamEnded>(run_sync(receiver.receive_for(std::chrono::seconds(5)))));
}

}  // namespace
