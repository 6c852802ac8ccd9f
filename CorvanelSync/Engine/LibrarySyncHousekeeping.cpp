#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <string>

namespace corvanel {

// The engine's clean-up of the cloud. A meeting deleted for 30 days leaves one record behind, its meeting
// record as a tombstone with an empty manifest, so that every computer learns it is gone; once the
// tombstone is agreed, its other records are deleted and its folder goes for good. Retired records (audio
// parts a newer revision replaced, and a purged meeting's records) are deleted once their date has come.
// Every step is retried by the next run when it fails, so nothing here fails outward.

namespace {

// Audio parts go to the media transport in requests of at most this many names.
constexpr std::size_t deletionBatch = 300;

template <typename Read> auto readForPurge(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void appendMissing(std::vector<RecordName>& names, const std::vector<RecordName>& more) {
    for (const RecordName& name : more)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
}

bool isAudioPartName(const RecordName& name) {
    return name.kind() == RecordName::Kind::playback || name.kind() == RecordName::Kind::track;
}

// The meeting's record with nothing left of its audio: what stays in the cloud.
MeetingRecord tombstoneOf(MeetingRecord record) {
    record.isTombstone = true;
    record.facts.value.media = MediaManifest{};
    return record;
}

} // namespace

std::vector<RecordName> LibrarySync::meetingRecordNames(const std::optional<UUID>& generation,
                                                        const MediaManifest& media, const UUID& meeting) {
    std::vector<RecordName> names{RecordName::activity(meeting)};
    if (generation) {
        names.push_back(RecordName::transcript(*generation));
        names.push_back(RecordName::voiceprints(*generation));
    }
    if (media.playback && media.playback->generation) {
        const std::int64_t revision = media.playback->revisionNumber();
        for (std::size_t index = 0; index < media.playback->parts.size(); ++index)
            names.push_back(RecordName::playback(*media.playback->generation, revision, std::int64_t(index)));
    }
    for (const auto& [kind, file] : media.tracks)
        for (std::size_t index = 0; index < file.parts.size(); ++index)
            names.push_back(RecordName::track(meeting, kind, file.revisionNumber(), std::int64_t(index)));
    return names;
}

void LibrarySync::runHousekeeping(Date now) {
    std::lock_guard busy(busy_);
    housekeeping(now);
}

bool LibrarySync::housekeepingIsDue(Date now) const {
    std::lock_guard lock(mutex_);
    return purgeWaitsForFetch_ || !lastHousekeeping_ || now.timeIntervalSince(*lastHousekeeping_) >= 3600;
}

void LibrarySync::housekeeping(Date now) {
    bool caughtUp;
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::on && status_ != Status::pausedStorageFull)
            return;
        lastHousekeeping_ = now;
        caughtUp = hasCaughtUp_;
        // Before the first complete fetch another computer's change may still be on its way: the purge
        // waits for it, and catching up runs it then.
        purgeWaitsForFetch_ = !caughtUp;
    }
    if (caughtUp)
        purge(now);
    deleteRetiredParts(now, std::nullopt);
}

void LibrarySync::purge(Date now) {
    purgeListedMeetings(now);
    // A reader holds only what sync brought: a meeting gone from its library is no deletion of its own.
    if (role_ == Role::mac)
        purgeGoneMeetings(now);
}

bool LibrarySync::stageTombstone(const MeetingRecord& tombstone, const UUID& meeting,
                                 const std::vector<RecordName>& names) {
    const RecordName name = RecordName::meeting(meeting);
    try {
        std::map<UUID, std::vector<RecordName>> purging = state_.purging();
        purging.insert_or_assign(meeting, names);
        state_.savePurging(purging);
        saveMeetingShadow(tombstone, name);
    } catch (...) {
        FileLog::write("sync: couldn't purge " + name.text() + ": " +
                       describeError(std::current_exception(), "Unknown error."));
        return false;
    }
    // What the transport then asks for is the pending tombstone.
    transport_.queueSaves({name});
    return true;
}

void LibrarySync::purgeListedMeetings(Date now) {
    for (const Meeting& meeting : store_.allMeetings()) {
        if (!meeting.deletedAt || now.timeIntervalSince(*meeting.deletedAt) < recentlyDeletedPeriod)
            continue;
        const UUID& id = meeting.id;
        if (role_ == Role::reader &&
            !readForPurge([&]() -> std::optional<bool> { return store_.hasOriginalAudio(meeting); }).value_or(false))
            continue;
        if (std::optional<MeetingRecord> agreed = agreedMeetingRecord(id); agreed && agreed->isTombstone) {
            // The cloud has the tombstone already.
            purgeMeetingMedia(id, std::nullopt);
            continue;
        }
        if (pendingTombstone(id)) {
            transport_.queueSaves({RecordName::meeting(id)});
            continue;
        }
        std::optional<TranscriptHeader> header = readForPurge([&] { return store_.transcriptHeader(id); });
        std::optional<MeetingRecord> record;
        try {
            record = LocalRecords::meetingRecord(meetingSources(meeting, header), stampSource());
        } catch (const std::exception&) {
            // Tried again by the next run.
            continue;
        }
        const MeetingFacts& facts = record->facts.value;
        stageTombstone(tombstoneOf(*record), id, meetingRecordNames(facts.generation, facts.media, id));
    }
}

void LibrarySync::purgeGoneMeetings(Date now) {
    MeetingStore::MeetingsOnDisk library;
    try {
        library = store_.meetingsOnDisk();
    } catch (const std::exception&) {
        return;
    }
    for (const RecordName& name : state_.shadowNames()) {
        if (name.kind() != RecordName::Kind::meeting || library.folders.contains(name.id()))
            continue;
        const UUID& id = name.id();
        std::optional<MeetingRecord> agreed = agreedMeetingRecord(id);
        if (!agreed || agreed->isTombstone || !agreed->deleted.value ||
            now.timeIntervalSince(*agreed->deleted.value) < recentlyDeletedPeriod)
            continue;
        if (pendingTombstone(id)) {
            transport_.queueSaves({name});
            continue;
        }
        const MeetingFacts& facts = agreed->facts.value;
        std::vector<RecordName> names = meetingRecordNames(facts.generation, facts.media, id);
        if (std::optional<MediaManifest> media = readForPurge([&] { return state_.mediaState(id); }))
            appendMissing(names, meetingRecordNames(std::nullopt, *media, id));
        stageTombstone(tombstoneOf(*agreed), id, names);
    }
}

void LibrarySync::purgeMeetingMedia(const UUID& meeting, const std::optional<MeetingRecord>& record) {
    std::vector<RecordName> names;
    std::map<UUID, std::vector<RecordName>> purging = readForPurge([&]() -> std::optional<std::map<UUID, std::vector<RecordName>>> {
                                                          return state_.purging();
                                                      }).value_or(std::map<UUID, std::vector<RecordName>>{});
    if (auto listed = purging.find(meeting); listed != purging.end())
        appendMissing(names, listed->second);
    if (record)
        appendMissing(names, meetingRecordNames(record->facts.value.generation, record->facts.value.media, meeting));
    if (std::optional<MediaManifest> media = readForPurge([&] { return state_.mediaState(meeting); }))
        appendMissing(names, meetingRecordNames(std::nullopt, *media, meeting));

    // Due at once.
    if (!names.empty()) {
        try {
            state_.addRetired(names, Date::distantPast());
        } catch (const std::exception&) {
        }
    }
    try {
        state_.removeMediaState(meeting);
    } catch (const std::exception&) {
    }
    try {
        store_.deleteMeeting(store_.meeting(meeting));
    } catch (const std::exception&) {
        // Gone already, or left for the user: the rest still goes.
    }
    try {
        state_.removePurging(meeting);
    } catch (const std::exception&) {
    }
    deleteRetiredParts(now_(), std::unordered_set<RecordName>(names.begin(), names.end()));
}

void LibrarySync::deleteRetiredParts(Date now, const std::optional<std::unordered_set<RecordName>>& only) {
    std::unordered_map<RecordName, Date> retired;
    try {
        retired = state_.retired();
    } catch (const std::exception&) {
        return;
    }
    std::vector<RecordName> records, parts;
    for (const auto& [name, date] : retired) {
        if (date > now || (only && !only->contains(name)))
            continue;
        (isAudioPartName(name) ? parts : records).push_back(name);
    }
    // They stay retired until the send results report them deleted.
    if (!records.empty())
        transport_.queueDeletes(records);
    if (parts.empty() || !media_)
        return;

    std::vector<RecordName> deleted;
    for (std::size_t start = 0; start < parts.size(); start += deletionBatch) {
        const std::vector<RecordName> batch(parts.begin() + std::ptrdiff_t(start),
                                            parts.begin() + std::ptrdiff_t(std::min(parts.size(), start + deletionBatch)));
        MediaTransport::Failures failures;
        try {
            failures = media_->deleteRecords(batch);
        } catch (...) {
            FileLog::write("sync: " + std::to_string(parts.size() - deleted.size()) +
                           " retired audio parts stay on your sync server for now: " +
                           describeError(std::current_exception(), "Unknown error."));
            break;
        }
        for (const RecordName& name : batch)
            if (!failures.contains(name))
                deleted.push_back(name);
    }
    if (!deleted.empty()) {
        try {
            state_.removeRetired(deleted);
        } catch (const std::exception&) {
            // Deleted again by a later run.
        }
    }
}

} // namespace corvanel
