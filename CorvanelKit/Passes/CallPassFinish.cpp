#include "CorvanelKit/Passes/CallPassFinish.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Logging/FileLog.h"

namespace corvanel::CallPass {

namespace {

Plan playbackPlan(Plan plan) {
    plan.tellsWordsApart = false;
    return plan;
}

} // namespace

void deliverOutcome(const Meeting& meeting, const std::vector<Warning>& warnings, const OutcomeHandler& outcome) {
    if (outcome)
        outcome(Outcome{meeting, false, warnings});
}

void preparePlayback(const std::filesystem::path& destination, const PlaybackMix& mix,
                     const ProgressHandler& progress, std::stop_token stop) {
    reportProgress(progress, Step::of(Step::Kind::preparingPlayback), std::nullopt, std::nullopt,
                   playbackPlan(mix.plan));
    const PlaybackExporter::Speech speech{PlaybackExporter::speechRanges(mix.microphoneLines),
                                          PlaybackExporter::speechRanges(mix.systemLines)};
    runCancellable(
        Priority::utility,
        [&](std::stop_token token) { exportPlayback(mix, speech, destination, progress, std::move(token)); },
        std::move(stop));
}

void exportPlayback(const PlaybackMix& mix, const PlaybackExporter::Speech& speech,
                    const std::filesystem::path& destination, const ProgressHandler& progress,
                    std::stop_token stop) {
    const Plan plan = playbackPlan(mix.plan);
    PlaybackExporter::exportPlayback(
        mix.microphoneFiles, mix.systemFiles, mix.echo, speech, destination,
        [&](double fraction) {
            reportProgress(progress, Step::of(Step::Kind::preparingPlayback), fraction, std::nullopt, plan);
        },
        mix.microphoneOffset, mix.systemOffset, mix.measured.get(), std::move(stop));
}

PlaybackAhead::PlaybackAhead(PlaybackMix mix, const std::filesystem::path& destination, const std::stop_token& stop,
                             std::string logPrefix)
    : logPrefix_(std::move(logPrefix)), plan_(mix.plan),
      written_(destination.parent_path() / (".playback-ahead-" + UUID::random().uuidString() + ".m4a")),
      thread_([this, mix = std::move(mix)](std::stop_token token) {
          SerialQueue::lowerCurrentThread(Priority::utility);
          try {
              const PlaybackExporter::Speech speech{PlaybackExporter::speechRanges(mix.microphoneLines),
                                                    PlaybackExporter::speechRanges(mix.systemLines)};
              PlaybackExporter::exportPlayback(mix.microphoneFiles, mix.systemFiles, mix.echo, speech, written_, {},
                                               mix.microphoneOffset, mix.systemOffset, mix.measured.get(), token);
              done_ = true;
          } catch (const CancellationError&) {
          } catch (const std::exception& error) {
              failure_ = error.what();
          } catch (...) {
              // Its owner tells it, as it tells any other failure.
              failure_ = "an exception of an unknown kind";
          }
      }),
      forward_(stop, [this] { thread_.request_stop(); }) {}

PlaybackAhead::~PlaybackAhead() {
    thread_.request_stop();
    finishWriting();
    std::error_code ignored;
    std::filesystem::remove(written_, ignored);
}

void PlaybackAhead::finishWriting() {
    if (thread_.joinable())
        thread_.join();
}

bool PlaybackAhead::place(const std::filesystem::path& destination, const ProgressHandler& progress) {
    reportProgress(progress, Step::of(Step::Kind::preparingPlayback), std::nullopt, std::nullopt, playbackPlan(plan_));
    finishWriting();
    if (failure_) {
        FileLog::write(logPrefix_ + " mixes the playback again after the one beside the speakers failed — " +
                       *failure_);
        return false;
    }
    if (!done_)
        return false;
    std::error_code error;
    std::filesystem::rename(written_, destination, error);
    if (!error) {
        try {
            PlaybackExporter::syncFolder(destination.parent_path());
            return true;
        } catch (const std::exception& failure) {
            FileLog::write(logPrefix_ + " mixes the playback again: " + failure.what());
            return false;
        }
    }
    FileLog::write(logPrefix_ + " mixes the playback again: it could not be moved into place — " + error.message());
    return false;
}

void LibraryPassStore::saveProcessingState(const Meeting& meeting) { store_.saveProcessingState(meeting); }

void LibraryPassStore::saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                                const VoiceprintMap& voiceprints, bool recognizesVoices,
                                                const std::set<SpeakerID>& firmlyNamed) {
    store_.saveProcessingTranscript(document, meeting, voiceprints, recognizesVoices, firmlyNamed);
}

std::filesystem::path LibraryPassStore::playbackURL(const Meeting& meeting) { return store_.playbackURL(meeting); }

void finish(Meeting& meeting, const TranscriptDocument& document, const VoiceprintMap& voiceprints,
            bool recognizesVoices, const std::set<SpeakerID>& firmlyNamed, bool keepsPlayback, PassStore& store,
            const std::string& logPrefix, const std::function<void(const Meeting&)>& transcriptSaved,
            const std::function<void(const std::filesystem::path&)>& playback, std::stop_token stop) {
    meeting.state = Meeting::State::transcribed;
    checkCancellation(stop);
    // The transcript goes first: a meeting saved as transcribed whose transcript then failed to write would
    // show as done with nothing to read. The naming reads this meeting from the value it is given.
    store.saveProcessingTranscript(document, meeting, voiceprints, recognizesVoices, firmlyNamed);
    store.saveProcessingState(meeting);
    if (transcriptSaved)
        transcriptSaved(meeting);

    if (keepsPlayback) {
        FileLog::write(logPrefix + " keeps its playback, mixed before the recording was compacted");
    } else {
        checkCancellation(stop);
        const std::filesystem::path destination = store.playbackURL(meeting);
        if (playback)
            playback(destination);
        checkCancellation(stop);
        meeting.playbackRevision = PlaybackExporter::mixRevision;
    }
    meeting.state = Meeting::State::enhanced;
    meeting.playbackGeneration = document.generation;
    store.saveProcessingState(meeting);
}

} // namespace corvanel::CallPass
