#include "CorvanelKit/Inference/BFloat16.h"
#include "CorvanelKit/Inference/Float16.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

TEST(HalfPrecision, roundsToNearestEvenAndKeepsSpecialValues) {
    struct Row {
        float value;
        std::uint16_t half;
        std::uint16_t bfloat;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {0.0f, 0x0000, 0x0000},
        {-0.0f, 0x8000, 0x8000},
        {1.0f, 0x3C00, 0x3F80},
        {-2.5f, 0xC100, 0xC020},
        {65504.0f, 0x7BFF, 0x4780},
        {65520.0f, 0x7C00, 0x4780},               // half overflows to infinity
        {std::ldexp(1.0f, -24), 0x0001, 0x3380},  // smallest half subnormal
        {std::ldexp(1.0f, -25), 0x0000, 0x3300},  // a tie, to even: zero
        {std::ldexp(3.0f, -25), 0x0002, 0x33C0},  // a tie, to even: two
        {1.0f + std::ldexp(1.0f, -11), 0x3C00, 0x3F80}, // tie between 1 and the next half: stays even
        {1.0f + std::ldexp(3.0f, -11), 0x3C02, 0x3F80},
        {1.0f + std::ldexp(1.0f, -8), 0x3C04, 0x3F80},  // a bfloat16 tie rounds to even
        {1.0f + std::ldexp(3.0f, -8), 0x3C0C, 0x3F82},
        {inf, 0x7C00, 0x7F80},
        {-inf, 0xFC00, 0xFF80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(Float16::fromFloat(row.value), row.half);
        EXPECT_EQ(BFloat16::fromFloat(row.value), row.bfloat);
    }
    EXPECT_TRUE(std::isnan(Float16::toFloat(Float16::fromFloat(std::nanf("")))));
    EXPECT_TRUE(std::isnan(BFloat16::toFloat(BFloat16::fromFloat(std::nanf("")))));
    // Every half value survives the trip through float32.
    for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
        const float value = Float16::toFloat(std::uint16_t(bits));
        if (!std::isnan(value)) {
            ASSERT_EQ(Float16::fromFloat(value), bits) << bits;
        }
    }
}

TEST(Tensor, refusesShapesThatDoNotHoldItsValues) {
    EXPECT_THROW(Tensor({2, 3}, std::vector<float>(5)), InferenceError);
    EXPECT_THROW(Tensor({-1, 3}), InferenceError);
    EXPECT_THROW(Tensor({std::int64_t(1) << 40, std::int64_t(1) << 40}), InferenceError);
    const Tensor t({2, 3}, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(t.reshaped({3, -1}).shape(), (Tensor::Shape{3, 2}));
    EXPECT_EQ(t.dim(-1), 3);
    EXPECT_THROW(t.reshaped({4, -1}), InferenceError);
    EXPECT_THROW(t.reshaped({7}), InferenceError);
    EXPECT_THROW(t.dim(2), InferenceError);
}

TEST(ThreadPool, runsEveryChunkOnceWhateverItsSize) {
    for (std::size_t threads : {1u, 3u, 8u}) {
        ThreadPool pool(threads);
        for (std::size_t count : {0u, 1u, 7u, 64u, 1000u}) {
            std::vector<std::atomic<int>> hits(count);
            pool.parallelFor(count, 16, [&](std::size_t begin, std::size_t end) {
                EXPECT_EQ(begin % 16, 0u);
                EXPECT_LE(end - begin, 16u);
                for (std::size_t i = begin; i < end; ++i)
                    ++hits[i];
            });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << threads << " threads, " << count << " items, item " << i;
        }
    }
}

// Many short calls from several threads, as a decoder step makes them: the hand-over of each call (workers
// arriving after the work is done, a call withdrawn while a worker looks at it) neither loses nor repeats a
// chunk, and no worker touches a call that has returned (its counters live on the caller's stack and are
// reused by the next call).
TEST(ThreadPool, shortCallsFromSeveralThreadsRunEachChunkOnce) {
    ThreadPool pool(4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int call = 0; call < 1500; ++call) {
                std::atomic<int> hits[12] = {};
                pool.parallelFor(12, 1 + std::size_t(call % 3), [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        ++hits[i];
                });
                for (const auto& hit : hits)
                    wrong += hit.load() != 1;
            }
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A pool dropped at once is often stopped before its threads have begun to run: they must still see the stop.
TEST(ThreadPool, stopsEvenBeforeItsThreadsHaveStarted) {
    for (int i = 0; i < 300; ++i)
        ThreadPool pool(4);
}

TEST(ThreadPool, rethrowsAfterEveryChunkRanAndAllowsNesting) {
    ThreadPool pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.parallelFor(40, 1,
                                  [&](std::size_t begin, std::size_t) {
                                      ++ran;
                                      if (begin == 7)
                                          throw std::runtime_error("chunk 7");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 40);
    std::atomic<int> inner{0};
    pool.parallelFor(8, 1, [&](std::size_t, std::size_t) {
        pool.parallelFor(8, 1, [&](std::size_t, std::size_t) { ++inner; });
    });
    EXPECT_EQ(inner.load(), 64);
    EXPECT_THROW(ThreadPool(0), InferenceError);
}

} // namespace
} // namespace corvanel
