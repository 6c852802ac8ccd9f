#include "CorvanelCore/Library/CutShortRecordings.h"

#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Library/RecordingHold.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvanel {

double CutShortRecordings::recordedLength(MeetingStore& store, const Meeting& meeting) {
    double end = 0;
    for (AudioSource source : allAudioSources) {
        double seconds = 0;
        for (const std::filesystem::path& file : store.segmentURLs(meeting, source)) {
            // Segments keep their headers up to date as they grow, so even the one open at the cut
            // states its length; one that does not open adds nothing.
            try {
                std::unique_ptr<platform::AudioFileReader> reader = platform::AudioFileReader::open(file);
                if (reader->info().sampleRate > 0)
                    seconds += static_cast<double>(reader->length()) / reader->info().sampleRate;
            } catch (const std::exception& error) {
                FileLog::write(std::string("library: a segment of a cut-short recording could not be read \u2014 ") +
                               error.what());
            }
        }
        if (seconds <= 0)
            continue;
        double start = 0;
        if (meeting.trackStartOffsets)
            if (auto offset = meeting.trackStartOffsets->find(std::string(rawValue(source)));
                offset != meeting.trackStartOffsets->end() && std::isfinite(offset->second))
                start = std::max(0.0, offset->second);
        end = std::max(end, start + seconds);
    }
    return end;
}

std::vector<UUID> CutShortRecordings::settle(MeetingStore& store) {
    std::vector<UUID> settled;
    // The listing hands cut-short recordings out settled in memory only; the stored state tells.
    for (const Meeting& listed : store.allMeetings()) {
        if (listed.state != Meeting::State::needsTranscription)
            continue;
        Meeting meeting;
        try {
            meeting = store.meeting(listed.id);
        } catch (const std::exception&) {
            continue;
        }
        if (meeting.state != Meeting::State::recording)
            continue;
        const std::string shortID = meeting.id.uuidString().substr(0, 8);
        // Held for as long as it is taken here, so that a process starting to record into it cannot
        // have its meeting settled under it.
        std::optional<RecordingHold> hold = RecordingHold::take(store.directory(meeting));
        if (!hold) {
            FileLog::write("library: " + shortID + " is still being recorded by another process; left as it is");
            continue;
        }
        try {
            const double length = recordedLength(store, meeting);
            const bool wrote = store.update(meeting.id, [length](Meeting& stored) {
                if (stored.state != Meeting::State::recording)
                    return;
                stored.state = Meeting::State::needsTranscription;
                stored.duration = length;
            });
            if (wrote) {
                settled.push_back(meeting.id);
                FileLog::write("library: " + shortID + " was cut short while recording; its " +
                               std::to_string(std::lround(length)) + " s of audio wait for transcription");
            }
        } catch (const std::exception& error) {
            // Left marked as recording: the next launch tries again.
            FileLog::write("library: could not settle the cut-short recording " + shortID + " \u2014 " + error.what());
        }
    }
    return settled;
}

} // namespace corvanel
