#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Records/SyncZone.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace corvanel {

// The work a record transport still has to send, over the three lists its saved state keeps: zones to
// create, then saves and deletes. A name is in at most one of saves and deletes, the later request winning.
// Both transports keep it the same way and write it in the same JSON, so that a saved state reads in
// either. Holds no lock: the transport calls it with its own mutex held.
class OutgoingQueue {
public:
    struct Batch {
        std::vector<RecordName> saves;
        std::vector<RecordName> deletes;
    };

    OutgoingQueue(std::vector<SyncZone>& zones, std::vector<RecordName>& saves,
                  std::vector<RecordName>& deletes)
        : zones_(zones), saves_(saves), deletes_(deletes) {}

    void queueZones(const std::vector<SyncZone>& zones);
    void queueSaves(const std::vector<RecordName>& names);
    void queueDeletes(const std::vector<RecordName>& names);
    std::unordered_set<RecordName> pendingSaves() const { return {saves_.begin(), saves_.end()}; }
    std::unordered_set<RecordName> pendingDeletes() const { return {deletes_.begin(), deletes_.end()}; }

    // Saves first, then deletes, `limit` names in all.
    Batch nextBatch(std::size_t limit) const;
    // Only what was sent leaves the queue: a zone or name queued during the send waits for the next one.
    void removeZones(const std::vector<SyncZone>& created);
    // A name in `retry` stays queued.
    void removeSent(const Batch& sent, const std::vector<RecordName>& retry);

    // Adds "pendingZones", "pendingSaves" and "pendingDeletes", in that order.
    static void encodeInto(JsonValue& object, const std::vector<SyncZone>& zones,
                           const std::vector<RecordName>& saves, const std::vector<RecordName>& deletes);
    // Reads the three lists of `object`; false when one is missing or holds anything but zone or record
    // names, and then the lists are left partly read.
    bool decodeFrom(const JsonValue& object);

private:
    std::vector<SyncZone>& zones_;
    std::vector<RecordName>& saves_;
    std::vector<RecordName>& deletes_;
};

} // namespace corvanel
