#include "CorvanelKit/Passes/CallPassTracks.h"

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Library/RecordingCompactor.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Speakers/MutedMicrophone.h"
#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Passes/SampleFileWriter.h"
#include "CorvanelKit/Speech/SpeechModels.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace corvanel::CallPass {

namespace {

constexpr int trackRate = 16000;

void couldNotLeaveOut(const std::exception& error) {
    TranscriptionLog::write(std::string("speakers: could not leave out the muted microphone: ") + error.what());
}

} // namespace

double trackSeconds(const std::vector<std::filesystem::path>& urls) {
    double seconds = 0;
    for (const std::filesystem::path& url : urls) {
        try {
            const auto file = platform::AudioFileReader::open(url);
            if (file->info().sampleRate > 0)
                seconds += double(file->length()) / file->info().sampleRate;
        } catch (const std::exception&) {
            // An unreadable file has no length to add.
        }
    }
    return seconds;
}

bool leaveOutMutedMicrophone(const std::vector<SpeakerActivity::Span>& muted, const Meeting& meeting,
                             MeetingStore& store, double microphoneOffset) {
    if (muted.empty())
        return true;
    std::vector<std::filesystem::path> microphone;
    try {
        microphone = store.segmentURLs(meeting, AudioSource::microphone);
    } catch (const std::exception& error) {
        couldNotLeaveOut(error);
        return false;
    }
    if (std::any_of(microphone.begin(), microphone.end(),
                    [](const std::filesystem::path& file) { return file.filename() == RecordingCompactor::fileName; }))
        return true;
    // Without a system track to end, nothing is clipped at its end.
    std::vector<std::filesystem::path> system;
    try {
        system = store.segmentURLs(meeting, AudioSource::system);
    } catch (const std::exception&) {
    }

    std::vector<SpeakerActivity::Span> spans = muted;
    const double m = trackSeconds(microphone), s = trackSeconds(system);
    const double systemOffset = meeting.startOffset(AudioSource::system);
    if (m > 0 && s > 0 && (m + microphoneOffset) - (s + systemOffset) >= microphoneTailSeconds) {
        const double systemEnd = s + systemOffset;
        std::vector<SpeakerActivity::Span> clipped;
        for (const SpeakerActivity::Span& span : spans)
            if (span.start < systemEnd)
                clipped.push_back({span.start, std::min(span.end, systemEnd)});
        if (clipped != spans) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "speakers: the system track ends at %.1f s; your microphone is kept from there, muted or not",
                          systemEnd);
            TranscriptionLog::write(line);
        }
        spans = std::move(clipped);
    }

    double silenced = 0;
    try {
        silenced = MutedMicrophone::silence(spans, microphone, microphoneOffset);
    } catch (const std::exception& error) {
        couldNotLeaveOut(error);
        return false;
    }
    TranscriptionLog::write("speakers: left out " + std::to_string(std::llround(silenced)) +
                            " s of your microphone, muted in the meeting app");
    return true;
}

std::vector<float> loadTrack(const std::filesystem::path& url, std::stop_token stop) {
    return AudioSampleLoader::samples({url}, trackRate, std::move(stop));
}

EchoRemoval cancelEcho(const std::vector<std::filesystem::path>& systemFiles,
                       const std::vector<std::filesystem::path>& microphoneFiles, bool inMemory,
                       const std::vector<EchoCanceller::Interval>& muted, const std::filesystem::path& scratchFolder,
                       double trackOffset, std::stop_token stop) {
    checkCancellation(stop);
    EchoRemoval removal;
    removal.system = AudioSampleLoader::samples(systemFiles, trackRate, stop);
    checkCancellation(stop);
    removal.microphone = AudioSampleLoader::samples(microphoneFiles, trackRate, stop);
    checkCancellation(stop);
    if (inMemory) {
        removal.outcome = EchoCanceller::cancel(removal.microphone, removal.system, muted, trackOffset, trackRate, stop);
    } else {
        SampleFileWriter writer(scratchFolder / echoFileName);
        removal.outcome = EchoCanceller::cancelIntoFile(removal.microphone, removal.system, muted, trackOffset,
                                                        trackRate, writer, stop);
        // The mix reads the estimate to its end: a close that fails would leave it short, so it fails the
        // pass here rather than the playback later.
        writer.close();
        if (removal.outcome.isApplied)
            removal.echoFile = writer.url();
    }
    checkCancellation(stop);
    removal.systemAudible = SpeechModels::hasTranscribableAudio(removal.system);
    removal.microphoneAudible = SpeechModels::hasTranscribableAudio(removal.microphone);
    return removal;
}

} // namespace corvanel::CallPass
