#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"
#include "CorvanelSync/Tests/FakeCloud/FakeCloudTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unordered_map>

namespace corvanel::test {
namespace {

// Stands for the engine of one computer: hands out its own records with the system fields of their last
// save, and counts every record that its fetches bring.
class Peer : public SyncTransportDelegate {
public:
    std::optional<SyncRecord> record(const RecordName& name) override {
        std::lock_guard lock(mutex_);
        auto it = own_.find(name);
        return it == own_.end() ? std::nullopt : std::optional<SyncRecord>(it->second);
    }

    void handle(const SyncEvent& event) override {
        std::lock_guard lock(mutex_);
        if (const auto* sent = event.as<SyncEvent::Sent>()) {
            for (const SyncRecord& saved : sent->saved)
                if (auto it = own_.find(saved.name); it != own_.end())
                    it->second.systemFields = saved.systemFields;
        } else if (const auto* fetched = event.as<SyncEvent::Fetched>()) {
            for (const SyncRecord& record : fetched->modified)
                ++fetchedCount_[record.name];
        }
        changed_.notify_all();
    }

    void addOwn(const RecordName& name) {
        std::lock_guard lock(mutex_);
        own_.insert_or_assign(name, SyncRecord{name, bytesOf(name.text()), std::nullopt, std::nullopt});
    }

    // Waits until every name has been fetched at least once; a minute only catches a hang.
    bool waitForAll(const std::vector<RecordName>& names) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return std::all_of(names.begin(), names.end(),
                               [&](const RecordName& n) { return fetchedCount_.contains(n); });
        });
    }

    int fetchedCount(const RecordName& name) {
        std::lock_guard lock(mutex_);
        auto it = fetchedCount_.find(name);
        return it == fetchedCount_.end() ? 0 : it->second;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<RecordName, SyncRecord> own_;
    std::unordered_map<RecordName, int> fetchedCount_;
};

TEST(FakeCloudPeersTests, RecordsSavedAtOnceOnFiveComputersReachEveryOtherOneExactlyOnce) {
    constexpr int peers = 5;
    constexpr int perPeer = 40;
    auto server = std::make_shared<FakeCloudServer>();
    std::vector<std::shared_ptr<Peer>> delegates;
    std::vector<std::shared_ptr<FakeSyncTransport>> transports;
    std::vector<std::vector<RecordName>> names(peers);
    for (int p = 0; p < peers; ++p) {
        delegates.push_back(std::make_shared<Peer>());
        transports.push_back(std::make_shared<FakeSyncTransport>(server, "user", std::nullopt, true));
        for (int i = 0; i < perPeer; ++i) {
            names[p].push_back(i % 2 ? RecordName::meeting(UUID::random())
                                     : RecordName::transcript(UUID::random()));
            delegates[p]->addOwn(names[p].back());
        }
        transports[p]->start(delegates[p], std::nullopt);
    }

    std::vector<std::thread> savers;
    for (int p = 0; p < peers; ++p)
        savers.emplace_back([&, p] {
            transports[p]->queueZones({SyncZone::library, SyncZone::transcripts});
            for (const RecordName& name : names[p])
                transports[p]->queueSaves({name});
        });
    for (auto& saver : savers)
        saver.join();

    for (int p = 0; p < peers; ++p) {
        std::vector<RecordName> others;
        for (int q = 0; q < peers; ++q)
            if (q != p)
                others.insert(others.end(), names[q].begin(), names[q].end());
        ASSERT_TRUE(delegates[p]->waitForAll(others)) << "peer " << p << " did not receive everything";
    }
    for (auto& transport : transports)
        transport->settle();

    EXPECT_EQ(server->records().size(), std::size_t(peers * perPeer));
    for (int p = 0; p < peers; ++p)
        for (int q = 0; q < peers; ++q)
            if (q != p) {
                for (const RecordName& name : names[q])
                    ASSERT_EQ(delegates[p]->fetchedCount(name), 1) << "peer " << p << " and " << name.text();
            }
    for (auto& transport : transports)
        transport->stop();
}

TEST(FakeCloudPeersTests, OnlyASendThatChangedSomethingWakesTheOtherComputers) {
    auto server = std::make_shared<FakeCloudServer>();
    server->createZones({SyncZone::library});
    TestClient listener(server, true);
    listener.start();
    listener.transport->settle();
    TestClient sender(server);
    sender.start();

    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed send" : "successful send");
        auto name = RecordName::meeting(UUID::random());
        if (fails)
            server->inject(FakeCloudServer::Fault::failSave(name, SyncSendFailure::quotaExceeded()));
        listener.delegate->clear();
        sender.queueRecords({name});
        sender.transport->sendChanges();
        listener.transport->settle();
        auto fetched = listener.delegate->all<SyncEvent::Fetched>();
        if (fails) {
            EXPECT_TRUE(listener.delegate->events().empty());
        } else {
            ASSERT_EQ(fetched.size(), 1u);
            EXPECT_EQ(fetched[0].modified.at(0).name, name);
        }
    }
}

} // namespace
} // namespace corvanel::test
