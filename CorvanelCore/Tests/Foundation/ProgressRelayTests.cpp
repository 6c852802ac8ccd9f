/*
 * Checks that a relay thins out a stream of values, delivering the newest one an interval after
 * the send that started the wait. Time comes from a manual queue that the tests advance
 * themselves, so deadlines are tested to the nanosecond without sleeping. Sends may come from
 * other threads, while deliveries run on the thread that advances the queue.
 */
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Foundation/ProgressRelay.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace corvanel;
using namespace std::chrono_literals;

namespace {

struct Delivery {
    int value;
    std::chrono::nanoseconds at;
    std::thread::id thread;
};

// The relay is declared last because it is built from the queue and its callback fills the list;
// it is also destroyed first. The callback captures this, so a copied or moved object would still
// write to the old one.
struct Relayed {
    ManualMainQueue main;
    std::vector<Delivery> deliveries;
    ProgressRelay<int> relay{main, 100ms, [this](int value) {
                                 deliveries.push_back({value, main.now(), std::this_thread::get_id()});
                             }};
};

TEST(ProgressRelay, OneSendIsDeliveredOneIntervalLater) {
    Relayed relayed;
    // Starting at 5 ms shows that the interval counts from the send: delivery is due at 105 ms,
    // not at 100.
    relayed.main.advance(5ms);
    relayed.relay.send(7);
    EXPECT_EQ(relayed.main.runDue(), 0u) << "never at once";
    relayed.main.advance(100ms - 1ns);
    EXPECT_TRUE(relayed.deliveries.empty());
    relayed.main.advance(1ns);
    ASSERT_EQ(relayed.deliveries.size(), 1u);
    EXPECT_EQ(relayed.deliveries[0].value, 7);
    EXPECT_EQ(relayed.deliveries[0].at, 105ms);
    relayed.main.advance(1s);
    EXPECT_EQ(relayed.deliveries.size(), 1u);
}

TEST(ProgressRelay, AThousandSendsFromManyThreadsGiveOneDeliveryOfTheLast) {
    Relayed relayed;
    std::vector<std::jthread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&relayed, t] {
            for (int i = 0; i < 250; ++i)
                relayed.relay.send(t * 1000 + i);
        });
    // Clearing the vector joins the threads. Without that, -1 might not be the last value sent.
    senders.clear();
    relayed.relay.send(-1);
    // The 1001 sends share a single posted task, since the clock has not moved.
    EXPECT_EQ(relayed.main.pending(), 1u);

    relayed.main.advance(99ms);
    EXPECT_TRUE(relayed.deliveries.empty());
    relayed.main.advance(1ms);
    ASSERT_EQ(relayed.deliveries.size(), 1u);
    EXPECT_EQ(relayed.deliveries[0].value, -1);
    EXPECT_EQ(relayed.deliveries[0].thread, std::this_thread::get_id()) << "delivered on the main thread";
    relayed.main.advance(1s);
    EXPECT_EQ(relayed.deliveries.size(), 1u);
}

TEST(ProgressRelay, SendsOverThreeIntervalsDeliverTheNewestAtEach) {
    Relayed relayed;
    int next = 0;
    // A send every 10 ms for 300 ms.
    for (int step = 0; step < 30; ++step) {
        // Sends fall at 0, 10, up to 290 ms. Value 9 goes out at 90 ms and is the newest at 100
        // ms; value 10, sent at 100 ms, opens the next wait, which ends with 19.
        relayed.relay.send(next++);
        relayed.main.advance(10ms);
    }
    relayed.main.advance(1s);
    ASSERT_EQ(relayed.deliveries.size(), 3u);
    for (std::size_t i = 0; i < relayed.deliveries.size(); ++i) {
        // The first send after a delivery starts the next interval; later sends only replace the value.
        EXPECT_EQ(relayed.deliveries[i].at, 100ms * (i + 1)) << i;
        if (i > 0) {
            EXPECT_GE(relayed.deliveries[i].at - relayed.deliveries[i - 1].at, 100ms);
        }
    }
    EXPECT_EQ(relayed.deliveries[0].value, 9);
    EXPECT_EQ(relayed.deliveries[1].value, 19);
    EXPECT_EQ(relayed.deliveries[2].value, 29);
}

TEST(ProgressRelay, ASendDuringDeliveryWaitsAnotherInterval) {
    ManualMainQueue main;
    std::vector<std::pair<int, std::chrono::nanoseconds>> seen;
    // The callback has to send through the relay that owns it, so the variable must exist before
    // the relay is constructed in it.
    std::optional<ProgressRelay<int>> relay;
    relay.emplace(main, 50ms, [&](int value) {
        seen.emplace_back(value, main.now());
        if (value == 1)
            relay->send(2);
    });
    relay->send(1);
    // One advance covers both deliveries: the task posted at 50 ms runs within the same call, and
    // now() reads 100 ms at that point.
    main.advance(200ms);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::chrono::nanoseconds>>{{1, 50ms}, {2, 100ms}}));
}

TEST(ProgressRelay, NoSendsNoDeliveriesAndAPostedDeliveryOutlivesTheRelay) {
    ManualMainQueue main;
    std::vector<std::string> seen;
    {
        ProgressRelay<std::string> idle(main, 10ms, [&](std::string value) { seen.push_back(value); });
    }
    main.advance(1s);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(main.pending(), 0u);

    {
        ProgressRelay<std::string> gone(main, 10ms, [&](std::string value) { seen.push_back(value); });
        // The relay is destroyed with this value still waiting, so the posted task cannot depend
        // on the relay object being alive.
        gone.send("last");
    }
    main.advance(10ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"last"}));
}

} // namespace
