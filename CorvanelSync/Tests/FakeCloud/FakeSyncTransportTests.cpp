#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"

#include "CorvanelSync/Tests/FakeCloud/FakeCloudTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvanel::test {
namespace {

using State = FakeSyncTransport::State;

class FakeSyncTransportTests : public testing::Test {
protected:
    std::shared_ptr<FakeCloudServer> server = std::make_shared<FakeCloudServer>();
    RecordName a = RecordName::meeting(UUID::random());
    RecordName b = RecordName::voice(UUID::random());
};

TEST_F(FakeSyncTransportTests, ATransportNeverStartedQueuesButSchedulesAndSendsNothing) {
    TestClient client(server, true);
    client.queueRecords({a});
    client.transport->queueDeletes({b});
    EXPECT_FALSE(client.transport->isSyncingOnItsOwn());
    EXPECT_NO_THROW(client.transport->sendChanges());
    EXPECT_NO_THROW(client.transport->fetchChanges());
    EXPECT_TRUE(client.delegate->events().empty());
    EXPECT_TRUE(server->records().empty());
    EXPECT_EQ(client.transport->pendingSaves(), std::unordered_set<RecordName>{a});
    EXPECT_EQ(client.transport->pendingDeletes(), std::unordered_set<RecordName>{b});
}

TEST_F(FakeSyncTransportTests, QueueingANameForOneListTakesItOffTheOther) {
    TestClient client(server);
    auto& transport = *client.transport;
    transport.queueSaves({a, b});
    transport.queueDeletes({a});
    transport.queueSaves({b}); // already queued: keeps its place
    EXPECT_EQ(transport.state().pendingSaves, std::vector<RecordName>{b});
    EXPECT_EQ(transport.state().pendingDeletes, std::vector<RecordName>{a});
    auto c = RecordName::word(UUID::random());
    transport.queueSaves({c, a});
    EXPECT_EQ(transport.state().pendingSaves, (std::vector<RecordName>{b, c, a}));
    EXPECT_TRUE(transport.state().pendingDeletes.empty());
}

TEST_F(FakeSyncTransportTests, AnAccountChangeDropsQueuedWorkAndReportsOnlyARealChange) {
    struct Case {
        std::optional<std::string> from, to;
        std::optional<SyncAccountChange> event;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "A", SyncAccountChange::signedIn("A")},
        {"A", std::nullopt, SyncAccountChange::signedOut("A")},
        {"A", "B", SyncAccountChange::switched("A", "B")},
        {"A", "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.value_or("none") + " to " + c.to.value_or("none"));
        TestClient client(server, false, c.from);
        client.start();
        client.queueRecords({a});
        client.transport->queueZones({SyncZone::library});
        client.transport->fetchChanges(); // tokens to drop
        client.delegate->clear();

        client.transport->changeAccount(c.to);
        auto events = client.delegate->events();
        ASSERT_EQ(events.size(), c.event ? 2u : 1u);
        if (c.event) {
            EXPECT_EQ(events[0], SyncEvent::accountChanged(*c.event));
        }
        JsonValue state = stateJson(events.back().as<SyncEvent::StateChanged>()->data);
        EXPECT_EQ(state["tokens"], JsonValue::array());
        EXPECT_EQ(state["pendingZones"], JsonValue::array());
        EXPECT_EQ(state["pendingSaves"], JsonValue::array());
        EXPECT_EQ(state["pendingDeletes"], JsonValue::array());
        EXPECT_EQ(state.contains("user"), c.to.has_value());
        if (c.to) {
            EXPECT_EQ(state["user"], *c.to);
        }
        EXPECT_EQ(client.transport->user(), c.to);
    }
}

TEST_F(FakeSyncTransportTests, StopWaitsForTheDelegateCallUnderWayAndOnlyThenForgetsTheState) {
    TestClient client(server);
    client.start();
    client.queueRecords({a});
    Latch latch;
    std::atomic<bool> first = true;
    client.delegate->onEvent = [&](const SyncEvent&) {
        if (first.exchange(false))
            latch.block();
    };
    std::thread fetch([&] { client.transport->fetchChanges(); });
    latch.waitUntilBlocked();

    std::atomic<bool> stopped = false;
    std::thread stopper([&] {
        client.transport->stop();
        stopped = true;
    });
    waitUntilStopping(*client.transport);
    // A second stop returns at once, even with the delegate still busy.
    client.transport->stop();
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(client.transport->pendingSaves().contains(a)) << "the state went before the call ended";

    latch.release();
    stopper.join();
    fetch.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(client.transport->pendingSaves().empty());
    // The stopped fetch delivered nothing after the call that was under way.
    EXPECT_EQ(client.delegate->events().size(), 1u);

    client.transport->resetState();
    client.transport->queueSaves({b});
    EXPECT_TRUE(client.transport->pendingSaves().empty());
}

TEST_F(FakeSyncTransportTests, SendsWaitingBehindAFetchRunInTheOrderTheyArrived) {
    TestClient client(server);
    client.start();
    client.transport->queueZones({SyncZone::library});
    client.queueRecords({a});
    // Every send meets a batch that comes back retryLater in full, so each ends with the name still queued
    // and reports it once, on its own thread.
    for (int i = 0; i < 3; ++i)
        server->inject(FakeCloudServer::Fault::failSave(a, SyncSendFailure::retryLater()));

    Latch latch;
    std::atomic<bool> first = true;
    std::mutex orderMutex;
    std::vector<std::thread::id> order;
    client.delegate->onEvent = [&](const SyncEvent& event) {
        if (event.as<SyncEvent::Sent>()) {
            std::lock_guard lock(orderMutex);
            order.push_back(std::this_thread::get_id());
        } else if (first.exchange(false)) {
            latch.block();
        }
    };
    std::thread fetch([&] { client.transport->fetchChanges({SyncZone::library}); });
    latch.waitUntilBlocked();
    std::vector<std::thread> sends;
    std::vector<std::thread::id> arrivals;
    for (int i = 0; i < 3; ++i) {
        sends.emplace_back([&] { client.transport->sendChanges(); });
        arrivals.push_back(sends.back().get_id());
        while (client.transport->operationsQueued() < std::uint64_t(i) + 2)
            std::this_thread::yield();
    }
    latch.release();
    fetch.join();
    for (auto& send : sends)
        send.join();

    EXPECT_EQ(order, arrivals);
    EXPECT_TRUE(client.transport->pendingSaves().contains(a));
}

TEST_F(FakeSyncTransportTests, ASavedStateReadsOnlyInItsOwnForm) {
    auto zone = RecordName::transcript(UUID::random());
    const std::string full = "{\"tokens\":[\"Library\",12,\"Media\",3],\"pendingZones\":[\"Transcripts\"],"
                             "\"pendingSaves\":[\"" +
                             a.text() + "\"],\"pendingDeletes\":[\"" + zone.text() + "\"],\"user\":\"U\"}";
    State expected{
        {{SyncZone::library, 12}, {SyncZone::media, 3}}, {SyncZone::transcripts}, {a}, {zone}, "U"};
    struct Case {
        const char* what;
        std::string json;
        std::optional<State> state;
    };
    const Case cases[] = {
        {"every key", full, expected},
        {"no user", R"({"tokens":[],"pendingZones":[],"pendingSaves":[],"pendingDeletes":[]})", State{}},
        {"tokens as an object",
         R"({"tokens":{"Library":1},"pendingZones":[],"pendingSaves":[],"pendingDeletes":[]})", std::nullopt},
        {"no pendingZones", R"({"tokens":[],"pendingSaves":[],"pendingDeletes":[]})", std::nullopt},
        {"an unknown zone",
         R"({"tokens":["Photos",1],"pendingZones":[],"pendingSaves":[],"pendingDeletes":[]})", std::nullopt},
        {"a name that is none",
         R"({"tokens":[],"pendingZones":[],"pendingSaves":["nope"],"pendingDeletes":[]})", std::nullopt},
        {"not JSON", "tokens", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(State::decode(bytesOf(c.json)), c.state);
        TestClient client(server, false, "current");
        client.transport->start(client.delegate, bytesOf(c.json));
        State fresh{{}, {}, {}, {}, "current"};
        EXPECT_EQ(client.transport->state(), c.state.value_or(fresh));
    }
    EXPECT_EQ(State::decode(expected.encoded()), expected);
}

TEST_F(FakeSyncTransportTests, WithoutAutomaticSyncNothingRunsByItself) {
    TestClient quiet(server, false);
    quiet.start();
    quiet.queueRecords({a});
    EXPECT_FALSE(quiet.transport->isSyncingOnItsOwn());

    TestClient sender(server);
    sender.start();
    sender.transport->queueZones({SyncZone::library});
    sender.queueRecords({b});
    sender.transport->sendChanges();
    EXPECT_FALSE(quiet.transport->isSyncingOnItsOwn());
    EXPECT_TRUE(quiet.delegate->events().empty());
    EXPECT_TRUE(server->record(b).has_value());
    EXPECT_FALSE(server->record(a).has_value());
}

TEST_F(FakeSyncTransportTests, TheServerTellsLiveStartedAutomaticSubscribersButNotTheSender) {
    TestClient sender(server, true);
    sender.start();
    sender.transport->settle();
    TestClient listener(server, true);
    listener.start();
    listener.transport->settle();
    TestClient stopped(server, true);
    stopped.start();
    stopped.transport->settle();
    stopped.transport->stop();
    {
        TestClient released(server, true);
        released.start();
        released.transport->settle();
    }
    sender.delegate->clear();
    listener.delegate->clear();
    stopped.delegate->clear();

    sender.transport->queueZones({SyncZone::library});
    sender.queueRecords({a});
    sender.transport->settle();
    listener.delegate->waitFor([&](const std::vector<SyncEvent>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const SyncEvent& e) { return e.as<SyncEvent::Fetched>(); });
    });
    listener.transport->settle();
    auto fetched = listener.delegate->all<SyncEvent::Fetched>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].modified.at(0).name, a);
    auto senderKinds = sender.delegate->kinds();
    EXPECT_EQ(std::count(senderKinds.begin(), senderKinds.end(), "fetched"), 0)
        << "the sender was told of its own send";
    EXPECT_TRUE(stopped.delegate->events().empty());
}

} // namespace
} // namespace corvanel::test
