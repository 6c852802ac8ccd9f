#pragma once

#include "CorvanelSync/Transport/SyncTransportDelegate.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanel::test {

// A transport delegate that hands out the records it was given and keeps every event, in order. Hooks
// run inside the transport's call, before the event is kept.
class RecordingDelegate : public SyncTransportDelegate {
public:
    std::function<void(const SyncEvent&)> onEvent;
    std::function<void(const RecordName&)> onRecord;
    std::function<void(const std::vector<SyncRecord>&)> onComingUp;

    void setRecord(SyncRecord record) {
        std::lock_guard lock(mutex_);
        records_.insert_or_assign(record.name, std::move(record));
    }

    std::optional<SyncRecord> record(const RecordName& name) override {
        if (onRecord)
            onRecord(name);
        std::lock_guard lock(mutex_);
        ++recordRequests_;
        auto it = records_.find(name);
        if (it == records_.end())
            return std::nullopt;
        return it->second;
    }

    void handle(const SyncEvent& event) override {
        if (onEvent)
            onEvent(event);
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }

    void comingUp(const std::vector<SyncRecord>& records) override {
        if (onComingUp)
            onComingUp(records);
    }

    std::vector<SyncEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    int recordRequests() const {
        std::lock_guard lock(mutex_);
        return recordRequests_;
    }

    // The kind of each event: "account", "fetched", "zonesDeleted", "sent", "state", "caughtUp".
    std::vector<std::string> kinds() const {
        std::vector<std::string> names;
        for (const SyncEvent& event : events())
            names.push_back(kind(event));
        return names;
    }
    static std::string kind(const SyncEvent& event) {
        static const char* const names[] = {"account", "fetched", "zonesDeleted",
                                            "sent",    "state",   "caughtUp"};
        return names[event.value.index()];
    }

    template <typename Case> std::vector<Case> all() const {
        std::vector<Case> found;
        for (const SyncEvent& event : events())
            if (const Case* value = event.as<Case>())
                found.push_back(*value);
        return found;
    }

    // Waits until `done` holds for the events; a minute only catches a hang.
    void waitFor(const std::function<bool(const std::vector<SyncEvent>&)>& done) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return done(events_); }))
            throw std::runtime_error("the awaited events did not arrive");
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unordered_map<RecordName, SyncRecord> records_;
    std::vector<SyncEvent> events_;
    int recordRequests_ = 0;
};

} // namespace corvanel::test
