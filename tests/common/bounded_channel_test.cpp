// The bounded channel: back-pressure, close after drain, receiver drop,
// time-outs and cancellation.
#include "common/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "support/async.hpp"

namespace {

namespace asio = boost::asio;
using corvane_client::ChannelEnded;
using corvane_client::ChannelReceiver;
using corvane_client::ChannelSender;
using corvane_client::ChannelTimedOut;
using corvane_client::make_bounded_channel;
using corvane_client::TrySend;
using corvane_test::run_sync;

// Collects items until receive yields an empty optional, which means the channel has ended. It
// would wait forever while a sender is still open, so callers close or drop every sender first. rx
// is held by reference and must outlive the coroutine.
asio::awaitable<std::vector<int>> drain(ChannelReceiver<int>& rx) {
    std::vector<int> out;
    while (auto v = co_await rx.receive()) out.push_back(*v);
    co_return out;
}

// Polls done up to 300 times, 10 ms apart, so it gives up after about 3 seconds. It doesn't tell
// which of the two happened; callers must check the condition again afterwards.
void wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(BoundedChannel, ClosingTheSendersLetsTheReceiverTakeEveryQueuedItemFirst) {
    // Explicit close, and the drop of the last of two sender copies.
    for (bool explicit_close : {true, false}) {
        auto [tx, rx] = make_bounded_channel<int>(4);
        std::optional<ChannelSender<int>> copy(tx);
        // 0, 1 and 2 take three of the four slots and the 3 sent through the copy takes the last,
        // so the 4 below meets Full.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(run_sync(tx.send(i)));
        int extra = 3;
        EXPECT_EQ(copy->try_send(std::move(extra)), TrySend::Sent);
        int rejected = 4;
        EXPECT_EQ(tx.try_send(std::move(rejected)), TrySend::Full);
        if (explicit_close) {
            copy->close();
            int late = 9;
            EXPECT_EQ(tx.try_send(std::move(late)), TrySend::Closed);
        } else {
            // Both senders have to go: with one of them alive the channel would stay open and
            // drain would never return.
            copy.reset();
            { auto gone = std::move(tx); }
        }
        EXPECT_EQ(run_sync(drain(rx)), (std::vector<int>{0, 1, 2, 3})) << explicit_close;
        EXPECT_TRUE(std::holds_alternative<ChannelEnded>(*rx.try_receive()));
    }
}

TEST(BoundedChannel, AFullChannelHoldsTheSenderBackUntilTheReceiverReads) {
    auto [tx, rx] = make_bounded_channel<int>(2);
    auto sent = std::make_shared<std::atomic<int>>(0);
    // The coroutine takes its state as parameters, which live in its frame. It owns the only
    // sender, so its end closes the channel and lets drain finish.
    auto produce = [](ChannelSender<int> tx, std::shared_ptr<std::atomic<int>> sent) -> asio::awaitable<void> {
        for (int i = 0; i < 50; ++i) {
            if (!co_await tx.send(i)) co_return;
            sent->fetch_add(1);
        }
    };
    asio::co_spawn(asio::make_strand(corvane_test::test_executor()), produce(std::move(tx), sent), asio::detached);
    wait_for([&] { return sent->load() >= 2; });
    // Gives a wrongly accepted third send the time to show up; without the pause the count could
    // read 2 merely because the poll came early.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sent->load(), 2);
    std::vector<int> want(50);
    for (int i = 0; i < 50; ++i) want[i] = i;
    EXPECT_EQ(run_sync(drain(rx)), want);
}

TEST(BoundedChannel, ADroppedReceiverDiscardsTheQueueAndWakesAWaitingSender) {
    auto [tx, rx] = make_bounded_channel<std::string>(1);
    ASSERT_TRUE(run_sync(tx.send("a")));
    // -1 means the send is still waiting, 0 that it was refused and 1 that it was accepted.
    auto outcome = std::make_shared<std::atomic<int>>(-1);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto strand = asio::make_strand(corvane_test::test_executor());
    // "a" already fills the single slot, so this send has to wait.
    asio::co_spawn(strand, [](ChannelSender<std::string> tx, std::shared_ptr<std::atomic<int>> out) -> asio::awaitable<void> {
        out->store(co_await tx.send("b") ? 1 : 0);
    }(tx, outcome), asio::detached);
    asio::co_spawn(strand, [](ChannelSender<std::string> tx, std::shared_ptr<std::atomic<bool>> out) -> asio::awaitable<void> {
        co_await tx.receiver_gone();
        out->store(true);
    }(tx, gone), asio::detached);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(outcome->load(), -1);
    EXPECT_FALSE(gone->load());

    { auto dropped = std::move(rx); }
    wait_for([&] { return outcome->load() != -1 && gone->load(); });
    EXPECT_EQ(outcome->load(), 0);
    EXPECT_TRUE(gone->load());
    EXPECT_TRUE(tx.is_receiver_gone());
    EXPECT_FALSE(run_sync(tx.send("c")));
}

TEST(BoundedChannel, TimedReceiveAndCancelledWaitsLoseNothing) {
    auto [tx, rx] = make_bounded_channel<int>(8);
    // The sender is still open, so an empty queue ends in a time-out and not in ChannelEnded.
    EXPECT_TRUE(std::holds_alternative<ChannelTimedOut>(run_sync(rx.receive_for(std::chrono::milliseconds(20)))));

    // A receive cancelled while it waits ends quietly; the next one still
    // gets the item sent afterwards.
    asio::cancellation_signal signal;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto strand = asio::make_strand(corvane_test::test_executor());
    asio::co_spawn(strand, [](ChannelReceiver<int>& rx, std::shared_ptr<std::atomic<bool>> done) -> asio::awaitable<void> {
        auto got = co_await rx.receive();
        // Turns true only if receive returned normally and without an item; an exception would
        // skip the store and leave the flag false.
        done->store(!got.has_value());
    }(rx, finished), asio::bind_cancellation_slot(signal.slot(), asio::detached));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A cancellation_signal isn't thread-safe, so it is emitted on the strand that runs the
    // receiving coroutine.
    asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
    wait_for([&] { return finished->load(); });
    EXPECT_TRUE(finished->load());

    ASSERT_TRUE(run_sync(tx.send(7)));
    auto got = run_sync(rx.receive_for(std::chrono::seconds(5)));
    // Index 0 is the item; std::get would throw if the result held another alternative.
    ASSERT_EQ(got.index(), 0u);
    EXPECT_EQ(std::get<0>(got), 7);
    tx.close();
    EXPECT_TRUE(std::holds_alternative<ChannelEnded>(run_sync(rx.receive_for(std::chrono::seconds(5)))));
    // An empty receiver is a stream that has ended.
    ChannelReceiver<int> empty;
    EXPECT_FALSE(run_sync(empty.receive()).has_value());
}

}  // namespace
