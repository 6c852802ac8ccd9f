#include "CorvanelKit/Capture/LiveAudioQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::PcmBuffer;

AudioChunk chunk(double seconds, std::uint64_t hostTime = 0) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat::float32(1000, 1, false), static_cast<std::uint32_t>(seconds * 1000));
    buffer->setFrameLength(buffer->frameCapacity());
    return {buffer, hostTime};
}

TEST(LiveAudioQueueTest, RefusesWhatWouldPassTheLimitAndFitsAgainOnceTaken) {
    LiveAudioQueue queue(45);
    auto stream = queue.stream();
    EXPECT_EQ(queue.push(chunk(44.9)), LiveAudioQueue::Push::enqueued);
    EXPECT_EQ(queue.push(chunk(0.2)), LiveAudioQueue::Push::dropped);
    EXPECT_NEAR(queue.waiting(), 44.9, 1e-9);
    EXPECT_EQ(queue.push(chunk(0.1)), LiveAudioQueue::Push::enqueued);
    EXPECT_EQ(queue.push(chunk(0.9)), LiveAudioQueue::Push::dropped);
    auto first = stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->buffer->frameLength(), 44900u);
    EXPECT_NEAR(queue.waiting(), 0.1, 1e-9);
    EXPECT_EQ(queue.push(chunk(0.9)), LiveAudioQueue::Push::enqueued);
}

TEST(LiveAudioQueueTest, FinishEndsThePushesButDeliversWhatWasQueued) {
    LiveAudioQueue queue;
    EXPECT_EQ(queue.limit(), 45);
    auto stream = queue.stream();
    queue.push(chunk(1, 1));
    queue.push(chunk(1, 2));
    queue.finish();
    EXPECT_EQ(queue.push(chunk(1, 3)), LiveAudioQueue::Push::ended);
    EXPECT_NEAR(queue.waiting(), 2, 1e-9);
    EXPECT_EQ(stream.next()->hostTime, 1u);
    EXPECT_EQ(stream.next()->hostTime, 2u);
    EXPECT_FALSE(stream.next());
    EXPECT_EQ(queue.waiting(), 0);
}

TEST(LiveAudioQueueTest, AConsumerThatLeftEndsThePushesAndTakesBackTheirSeconds) {
    LiveAudioQueue queue;
    { auto gone = queue.stream(); }
    EXPECT_EQ(queue.push(chunk(1)), LiveAudioQueue::Push::ended);
    EXPECT_EQ(queue.waiting(), 0);
}

TEST(LiveAudioQueueTest, AWaitingConsumerWakesForEachChunkAndForTheEnd) {
    LiveAudioQueue queue;
    auto stream = queue.stream();
    std::vector<std::uint64_t> taken;
    std::thread consumer([&] {
        while (auto next = stream.next())
            taken.push_back(next->hostTime);
    });
    for (std::uint64_t i = 0; i < 50; ++i)
        queue.push(chunk(0.01, i));
    queue.finish();
    consumer.join();
    ASSERT_EQ(taken.size(), 50u);
    for (std::uint64_t i = 0; i < 50; ++i)
        EXPECT_EQ(taken[i], i);
}

} // namespace
} // namespace corvanel
