#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelSync/Records/HybridClock.h"

#include <memory>

namespace corvanel {

// This device's hybrid clock lives in the identity (device.json). A stamp is drawn and written back to
// the identity before it is saved, and saves go out in the order of the changes, so the clock on disk
// never falls behind a stamp that was written or sent (but for a save that failed) and never goes back
// after a crash. The stamps of one record build share one save.

SyncStateStore::Identity LibrarySync::loadIdentity() {
    {
        std::lock_guard lock(mutex_);
        if (identity_)
            return *identity_;
    }
    SyncStateStore::Identity loaded = state_.identity(hardware_);
    std::lock_guard lock(mutex_);
    if (!identity_)
        identity_ = std::move(loaded);
    return *identity_;
}

void LibrarySync::saveIdentity(const std::function<void(SyncStateStore::Identity&)>& change) {
    std::lock_guard writes(identityWrites_);
    std::optional<SyncStateStore::Identity> changed;
    {
        std::lock_guard lock(mutex_);
        if (!identity_)
            return;
        change(*identity_);
        changed = identity_;
    }
    state_.saveIdentity(*changed);
}

HybridTimestamp LibrarySync::tick() {
    std::lock_guard writes(identityWrites_);
    std::optional<HybridTimestamp> stamp = drawStamp();
    if (!stamp)
        return HybridTimestamp::zero();
    saveClockLocked();
    return *stamp;
}

std::optional<HybridTimestamp> LibrarySync::drawStamp() {
    const Date time = now_();
    std::lock_guard lock(mutex_);
    if (!identity_)
        return std::nullopt;
    return identity_->clock.now(time);
}

void LibrarySync::saveClockLocked() {
    std::optional<SyncStateStore::Identity> changed;
    {
        std::lock_guard lock(mutex_);
        changed = identity_;
    }
    if (!changed)
        return;
    try {
        state_.saveIdentity(*changed);
    } catch (const std::exception&) {
        // The stamp stands: the clock in memory has moved, and the next save takes it along.
    }
}

void LibrarySync::receiveTimestamp(std::span<const HybridTimestamp> stamps) {
    std::optional<HybridTimestamp> latest = latestTimestamp(stamps);
    if (!latest)
        return;
    const Date time = now_();
    std::lock_guard lock(mutex_);
    if (!identity_)
        return;
    try {
        identity_->clock.receive(*latest, time);
    } catch (const HybridClockError&) {
        // A stamp at the very end of time: there is nothing later to move to, and the clock stays.
    }
}

void LibrarySync::observeRecordClocks(const MeetingRecord& record) {
    const std::vector<HybridTimestamp> stamps = LocalRecords::stamps(record);
    receiveTimestamp(stamps);
}

std::optional<HybridTimestamp> LibrarySync::latestTimestamp(std::span<const HybridTimestamp> stamps) {
    return LocalRecords::greatest(stamps);
}

LocalRecords::StampSource LibrarySync::stampSource() {
    // A record build draws a stamp for every field it changes: saving device.json for each would write it
    // some ten times a meeting. The stamps of one build are saved together instead, once the builder lets
    // go of its source, which is before anything holding them is written or sent. A scan pass counts as one
    // build: its source ends before the shadows it staged are written.
    struct Build {
        LibrarySync& engine;
        bool drew = false;
        ~Build() {
            if (!drew)
                return;
            std::lock_guard writes(engine.identityWrites_);
            engine.saveClockLocked();
        }
    };
    auto build = std::make_shared<Build>(Build{*this});
    return [build] {
        std::lock_guard writes(build->engine.identityWrites_);
        std::optional<HybridTimestamp> stamp = build->engine.drawStamp();
        if (!stamp)
            return HybridTimestamp::zero();
        build->drew = true;
        return *stamp;
    };
}

Clocked<std::optional<Date>> LibrarySync::stampDate(const std::optional<Clocked<std::optional<Date>>>& existing,
                                                    const std::optional<Date>& current) {
    return LocalRecords::keepOrStamp(existing, current, stampSource());
}

Clocked<std::optional<RememberedVoice::Sample>>
LibrarySync::stampSample(const std::optional<Clocked<std::optional<RememberedVoice::Sample>>>& existing,
                         const std::optional<RememberedVoice::Sample>& current) {
    return LocalRecords::keepOrStamp(existing, current, stampSource());
}

} // namespace corvanel
