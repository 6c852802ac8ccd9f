#include "CorvanelCore/Foundation/Channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace corvanel {
namespace {

using Sent = Channel<int>::Sent;
using Buffering = Channel<int>::Buffering;

std::vector<int> drain(Channel<int>& channel) {
    std::vector<int> values;
    while (auto value = channel.tryReceive())
        values.push_back(*value);
    return values;
}

TEST(ChannelTest, EachBufferingKeepsWhatItPromises) {
    struct Row {
        Buffering buffering;
        std::vector<Sent> sent;
        std::vector<int> kept;
    };
    const Row rows[] = {
        {Buffering::unbounded, {Sent::enqueued, Sent::enqueued, Sent::enqueued}, {1, 2, 3}},
        {Buffering::oldest, {Sent::enqueued, Sent::enqueued, Sent::dropped}, {1, 2}},
        {Buffering::newest, {Sent::enqueued, Sent::enqueued, Sent::dropped}, {2, 3}},
    };
    for (const Row& row : rows) {
        Channel<int> channel(row.buffering, 2);
        std::vector<Sent> sent;
        for (int value : {1, 2, 3})
            sent.push_back(channel.send(value));
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(drain(channel), row.kept);
    }
}

TEST(ChannelTest, FinishDeliversWhatWaitsAndCancelThrowsItAway) {
    Channel<int> finished;
    finished.send(1);
    finished.finish();
    EXPECT_EQ(finished.send(2), Sent::terminated);
    EXPECT_EQ(finished.receive(), 1);
    EXPECT_FALSE(finished.receive());

    Channel<int> cancelled;
    cancelled.send(1);
    cancelled.cancel();
    EXPECT_EQ(cancelled.send(2), Sent::terminated);
    EXPECT_FALSE(cancelled.receive());
}

TEST(ChannelTest, AWaitingReceiverWakesForAValueTheEndOrAStop) {
    Channel<int> channel;
    std::thread sender([&] { channel.send(7); });
    EXPECT_EQ(channel.receive(), 7);
    sender.join();
    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_FALSE(channel.receive(stop.get_token()));
    stopper.join();
    std::thread finisher([&] { channel.finish(); });
    EXPECT_FALSE(channel.receive());
    finisher.join();
}

TEST(ChannelTest, AnErrorEndsTheStreamAfterWhatWasQueuedAndTheFirstFinishCounts) {
    Channel<int> channel;
    channel.send(1);
    channel.finish(std::make_exception_ptr(std::runtime_error("gave up")));
    channel.finish(std::make_exception_ptr(std::runtime_error("later")));
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_FALSE(channel.receive());
    ASSERT_TRUE(channel.error());
    EXPECT_THROW(std::rethrow_exception(channel.error()), std::runtime_error);
    try {
        std::rethrow_exception(channel.error());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "gave up");
    }

    Channel<int> normal;
    normal.finish();
    normal.finish(std::make_exception_ptr(std::runtime_error("too late")));
    EXPECT_FALSE(normal.error());
}

TEST(ChannelTest, TheCancelHandlerRunsOnceWhenTheConsumerLeaves) {
    Channel<int> channel;
    int calls = 0;
    channel.onCancel([&] { ++calls; });
    channel.finish();
    EXPECT_EQ(calls, 0);
    channel.cancel();
    channel.cancel();
    EXPECT_EQ(calls, 1);

    // A producer that asks after the consumer has left hears it at once.
    channel.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace corvanel
