#include "CorvanelKit/Passes/CallPassRun.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Diarization/OwnVoice.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/CallPassFinish.h"
#include "CorvanelKit/Passes/CallPassTracks.h"
#include "CorvanelKit/Passes/FailureSentence.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace corvanel::CallPass {

namespace {

namespace fs = std::filesystem;

constexpr double passRate = 16000;
// What the session controller calls user-initiated work.
constexpr Priority userInitiated = Priority::standard;

// Lets go of a track's memory, not only its samples.
void release(std::vector<float>& samples) { std::vector<float>().swap(samples); }

// The room pass in place of this one, its reports passed on under the room plan.
Outcome handOver(const Meeting& meeting, MeetingStore& store, QwenTranscriber& transcriber, const Options& options,
                 const ProgressHandler& progress, const OutcomeHandler& onOutcome,
                 const RoomPass::SpeakerModels& models, std::stop_token stop) {
    Plan plan;
    plan.systemSeconds = std::max(meeting.duration, 1.0);
    plan.downloadsModel = !transcriber.modelsOnDisk();
    plan.mixesPlayback = !store.keepsPlayback(meeting);
    plan.tellsWordsApart = true;
    Outcome outcome;
    outcome.meeting = RoomPass::run(
        meeting, store, transcriber, options.recognizesVoices, options.yourNames,
        [&](const RoomPass::Progress& room) { reportRoomProgress(progress, room, plan); }, models, stop);
    outcome.isRoom = true;
    if (onOutcome)
        onOutcome(outcome);
    return outcome;
}

// The muted spans of the meeting's activity (meeting time), up to the system track's end when the
// microphone runs on, on the microphone's time line.
std::vector<EchoCanceller::Interval> mutedStretches(const std::optional<SpeakerActivity>& activity,
                                                    std::optional<double> systemEnd, double microphoneOffset) {
    std::vector<EchoCanceller::Interval> stretches;
    if (!activity || !activity->selfMuted)
        return stretches;
    for (SpeakerActivity::Span span : *activity->selfMuted) {
        if (systemEnd) {
            if (!(span.start < *systemEnd))
                continue;
            span.end = std::min(span.end, *systemEnd);
        }
        if (span.start < span.end)
            stretches.emplace_back(span.start - microphoneOffset, span.end - microphoneOffset);
    }
    return stretches;
}

// Echo lines: a microphone line the profile finds only the far side in goes; one where a person is heard
// in part keeps that part.
void dropEchoLines(std::vector<Utterance>& lines, const EchoCanceller::EchoProfile& profile) {
    const std::size_t before = lines.size();
    std::size_t trimmed = 0;
    std::vector<Utterance> kept;
    kept.reserve(before);
    for (Utterance& line : lines) {
        const auto span = profile.trimmedLine(line.text, line.start, line.end);
        if (!span)
            continue;
        if (span->first != line.start || span->second != line.end) {
            line.start = span->first;
            line.end = span->second;
            ++trimmed;
        }
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
    std::string message = "echo-cancel: dropped " + std::to_string(before - lines.size()) + " of " +
                          std::to_string(before) + " microphone lines as speaker echo";
    if (trimmed > 0)
        message += ", kept " + std::to_string(trimmed) + " by the part where the person is heard";
    FileLog::write(message);
}

void moveLines(std::vector<Utterance>& lines, double offset) {
    for (Utterance& line : lines) {
        line.start += offset;
        line.end += offset;
    }
}

// The warning a pass ends with when it could not transcribe; the cause's own text goes to the log.
Warning transcriptionWaits(const TranscriptionUnavailable& failure, const std::string& logPrefix) {
    FileLog::write(logPrefix + " made the playback without a new transcript — " + failure.message());
    return Warning{FailureSentence::ofSpeechModel(failure.cause())
                       .value_or("Corvanel couldn't transcribe this recording this time. Your recording is safe and "
                                 "can be played; Transcribe Again tries once more."),
                   Warning::Kind::transcriptionWaits};
}

// The playback without the speech model: mixed from the tracks, its speech taken from the transcript the
// meeting has (the live lines, or an earlier pass's), which stays as it is. The meeting is saved enhanced
// with that transcript; one that had none gets an empty one, so that its page can play the recording, but
// a transcript that is there and does not read is never written over.
Outcome playbackWithoutTranscript(const Meeting& meeting, MeetingStore& store,
                                  std::optional<PlaybackExporter::EchoReference> echo, std::vector<Warning> warnings,
                                  const std::string& logPrefix, const ProgressHandler& progress,
                                  const OutcomeHandler& onOutcome, std::stop_token stop) {
    checkCancellation(stop);
    PlaybackMix mix;
    mix.microphoneFiles = store.segmentURLs(meeting, AudioSource::microphone);
    mix.systemFiles = store.segmentURLs(meeting, AudioSource::system);
    mix.microphoneOffset = meeting.startOffset(AudioSource::microphone);
    mix.systemOffset = meeting.startOffset(AudioSource::system);
    mix.echo = std::move(echo);
    const bool keepsPlayback = store.keepsPlayback(meeting);
    mix.plan.mixesPlayback = !keepsPlayback;

    std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    std::error_code error;
    if (!transcript && !fs::exists(store.transcriptURL(meeting.id), error) && !error) {
        transcript = TranscriptDocument({}, {}, UUID::random());
        store.save(*transcript, meeting.id);
    }
    if (transcript)
        for (const Utterance& line : transcript->utterances)
            (line.source == AudioSource::system ? mix.systemLines : mix.microphoneLines).push_back(line);

    Meeting saved = meeting;
    saved.duration = std::max({meeting.duration, mix.microphoneOffset + trackSeconds(mix.microphoneFiles),
                               mix.systemOffset + trackSeconds(mix.systemFiles)});
    if (keepsPlayback) {
        FileLog::write(logPrefix + " keeps its playback, mixed before the recording was compacted");
    } else {
        preparePlayback(store.playbackURL(saved), mix, progress, stop);
        checkCancellation(stop);
        saved.playbackRevision = PlaybackExporter::mixRevision;
    }
    saved.state = Meeting::State::enhanced;
    saved.playbackGeneration = transcript ? transcript->generation : std::nullopt;
    store.saveProcessingState(saved);
    Outcome outcome{saved, false, std::move(warnings)};
    if (onOutcome)
        onOutcome(outcome);
    return outcome;
}

// The playback's measuring runs, which the transcript does not change, on a thread of utility priority
// beside the transcription: a few seconds of one thread, they leave the playback step its writing
// run alone. It stops with the pass, and when it goes unused. Its failure is not the pass's: the export
// then measures the tracks itself and fails as it would have.
class MeasurementAhead {
public:
    MeasurementAhead(const PlaybackMix& mix, const std::stop_token& stop, std::string logPrefix)
        : logPrefix_(std::move(logPrefix)),
          thread_([this, mix](std::stop_token token) {
              SerialQueue::lowerCurrentThread(Priority::utility);
              try {
                  measured_ = std::make_shared<const PlaybackExporter::TrackMeasurement>(
                      PlaybackExporter::measureTracks(mix.microphoneFiles, mix.systemFiles, mix.echo,
                                                      mix.microphoneOffset, mix.systemOffset, {}, token));
              } catch (const CancellationError&) {
              } catch (const std::exception& error) {
                  failure_ = error.what();
              } catch (...) {
                  // Its owner tells it, as it tells any other failure.
                  failure_ = "an exception of an unknown kind";
              }
          }),
          forward_(stop, [this] { thread_.request_stop(); }) {}

    // Waits for the measurement; none when it failed or was stopped.
    std::shared_ptr<const PlaybackExporter::TrackMeasurement> take() {
        if (thread_.joinable())
            thread_.join();
        if (failure_) {
            FileLog::write(logPrefix_ + " measures the playback's tracks at the mix — " + *failure_);
            failure_.reset();
        }
        return measured_;
    }

private:
    std::string logPrefix_;
    std::shared_ptr<const PlaybackExporter::TrackMeasurement> measured_;
    std::optional<std::string> failure_;
    std::jthread thread_;
    // Goes before the thread is joined, so a stop heard then does not reach a thread on its way out.
    std::stop_callback<std::function<void()>> forward_;
};

// The run up to the speaker step, which ends it. The echo reference is left in `echoReference` as soon as
// it is known, for the playback of a run whose transcription failed.
Outcome transcribedRun(const Meeting& meeting, MeetingStore& store, QwenTranscriber& transcriber,
                       const Options& options, const fs::path& scratchFolder, const ProgressHandler& progress,
                       const OutcomeHandler& onOutcome, const RoomPass::SpeakerModels& models, std::stop_token stop,
                       const RunSteps& steps, const std::string& logPrefix,
                       std::optional<PlaybackExporter::EchoReference>& echoReference) {
    if (meeting.capture == Meeting::captureText(Meeting::Capture::room)) {
        if (options.preparesPlaybackOnly)
            return playbackWithoutTranscript(meeting, store, std::nullopt, {}, logPrefix, progress, onOutcome, stop);
        return handOver(meeting, store, transcriber, options, progress, onOutcome, models, stop);
    }

    const double microphoneOffset = meeting.startOffset(AudioSource::microphone);
    const double systemOffset = meeting.startOffset(AudioSource::system);

    if (options.leavesOutMutedMicrophone && !options.mutedMicrophoneLeftOut) {
        const auto activity = store.speakerActivity(meeting);
        if (activity && activity->selfMuted && !activity->selfMuted->empty())
            leaveOutMutedMicrophone(*activity->selfMuted, meeting, store, microphoneOffset);
    }

    const std::vector<fs::path> microphoneFiles = store.segmentURLs(meeting, AudioSource::microphone);
    const std::vector<fs::path> systemFiles = store.segmentURLs(meeting, AudioSource::system);

    // The microphone going on well past the call: from the system track's end the user is taken to be in
    // a room of their own.
    std::optional<double> systemEnd;
    {
        const double microphoneSeconds = trackSeconds(microphoneFiles), systemSeconds = trackSeconds(systemFiles);
        if (microphoneSeconds > 0 && systemSeconds > 0 &&
            (microphoneSeconds + microphoneOffset) - (systemSeconds + systemOffset) >= microphoneTailSeconds)
            systemEnd = systemSeconds + systemOffset;
    }
    const bool keepsPlayback = store.keepsPlayback(meeting);

    checkCancellation(stop);
    if (progress)
        progress(Progress{Step::of(Step::Kind::readingAudio), std::nullopt, std::nullopt, std::nullopt});
    if (options.preparesPlaybackOnly && keepsPlayback)
        return playbackWithoutTranscript(meeting, store, std::nullopt, {}, logPrefix, progress, onOutcome, stop);

    // Made whatever the options say: the canceller does not count muted stretches as the user's sound.
    const std::vector<EchoCanceller::Interval> muted =
        mutedStretches(store.speakerActivity(meeting), systemEnd, microphoneOffset);
    const auto cancel = steps.cancelEcho ? steps.cancelEcho : cancelEcho;
    EchoRemoval echo = runCancellable(
        userInitiated,
        [&](std::stop_token token) {
            return cancel(systemFiles, microphoneFiles, keepsPlayback, muted, scratchFolder,
                          microphoneOffset - systemOffset, token);
        },
        stop);
    if (echo.echoFile)
        echoReference = PlaybackExporter::EchoReference{*echo.echoFile, echo.outcome.delay};
    checkCancellation(stop);

    if (echo.microphone.empty() && echo.system.empty())
        throw PlaybackExporter::ExportError::noAudio();
    if (options.preparesPlaybackOnly) {
        release(echo.microphone);
        release(echo.system);
        return playbackWithoutTranscript(meeting, store, echoReference, {}, logPrefix, progress, onOutcome, stop);
    }
    if (!echo.systemAudible && echo.microphoneAudible) {
        release(echo.microphone);
        release(echo.system);
        return handOver(meeting, store, transcriber, options, progress, onOutcome, models, stop);
    }

    Plan plan;
    plan.mixesPlayback = !keepsPlayback;
    std::optional<MeasurementAhead> ahead;
    std::vector<Utterance> microphoneLines, systemLines;
    std::optional<MicrophoneTail> tail;
    std::vector<float> ownSpeech;
    const std::size_t microphoneSampleCount = echo.microphone.size();
    const std::size_t systemSampleCount = echo.system.size();

    if (!echo.systemAudible) {
        // Neither track holds speech: no model is prepared and the speaker step closes with no lines. The
        // system samples stay, so that the meeting keeps the length of its longer track.
        release(echo.microphone);
    } else {
        if (echo.microphoneAudible)
            plan.microphoneSeconds = double(microphoneSampleCount) / passRate;
        plan.systemSeconds = double(systemSampleCount) / passRate;
        plan.downloadsModel = !transcriber.modelsOnDisk();

        if (!keepsPlayback)
            ahead.emplace(PlaybackMix{microphoneFiles, systemFiles, microphoneOffset, systemOffset, echoReference, {},
                                      {}, plan},
                          stop, logPrefix);

        // While the system track is transcribed the microphone lives only in its file.
        const fs::path microphoneFile = scratchFolder / microphoneFileName;
        if (echo.microphoneAudible)
            runCancellable(
                userInitiated,
                [&](std::stop_token) { PlaybackExporter::writeSamples(echo.microphone, microphoneFile, passRate); },
                stop);
        release(echo.microphone);

        reportProgress(progress, Step::preparingModel(plan.downloadsModel), std::nullopt, std::nullopt, plan);
        std::function<void(double)> downloadProgress;
        if (plan.downloadsModel)
            downloadProgress = [&](double fraction) {
                reportProgress(progress, Step::preparingModel(true), fraction, std::nullopt, plan);
            };
        transcriptionStep([&] { transcriber.prepareModels(downloadProgress, stop); }, stop);
        checkCancellation(stop);
        const std::vector<std::string> vocabulary = store.vocabulary(meeting, options.yourNames);

        const auto transcribe = [&](const std::vector<float>& samples, AudioSource source, Step::Kind kind) {
            checkCancellation(stop);
            reportProgress(progress, Step::of(kind), std::nullopt, std::nullopt, plan);
            return transcriptionStep(
                [&] {
                    return transcriber.transcribe(
                        samples, source, vocabulary,
                        [&](const TranscriptionProgress& value) {
                            reportProgress(progress, Step::of(kind), value.fraction, value.latestText, plan);
                        },
                        stop);
                },
                stop);
        };
        systemLines = transcribe(echo.system, AudioSource::system, Step::Kind::transcribingSystem).utterances;
        release(echo.system);
        checkCancellation(stop);

        if (echo.microphoneAudible) {
            if (!TranscriptMerger::someoneSpoke(systemLines)) {
                FileLog::write(logPrefix + " — no one spoke on the system track: a meeting in the room");
                return handOver(meeting, store, transcriber, options, progress, onOutcome, models, stop);
            }
            checkCancellation(stop);
            std::vector<float> microphone = runCancellable(
                userInitiated, [&](std::stop_token token) { return loadTrack(microphoneFile, token); }, stop);
            QwenTranscriber::Transcription heard =
                transcribe(microphone, AudioSource::microphone, Step::Kind::transcribingMicrophone);
            microphoneLines = std::move(heard.utterances);

            checkCancellation(stop);
            if (systemEnd) {
                const double split = *systemEnd - microphoneOffset;
                const auto first = std::stable_partition(microphoneLines.begin(), microphoneLines.end(),
                                                         [&](const Utterance& line) { return line.start < split; });
                if (first != microphoneLines.end()) {
                    MicrophoneTail set;
                    set.lines.assign(std::make_move_iterator(first), std::make_move_iterator(microphoneLines.end()));
                    microphoneLines.erase(first, microphoneLines.end());
                    const auto index = std::size_t(
                        std::clamp<double>(std::round(split * passRate), 0, double(microphone.size())));
                    set.samples.assign(microphone.begin() + std::ptrdiff_t(index), microphone.end());
                    set.start = double(index) / passRate;
                    for (const Utterance& line : set.lines)
                        if (auto words = heard.words.find(line.id); words != heard.words.end())
                            set.words[line.id] = std::move(words->second);
                    tail = std::move(set);
                }
            }
            if (echo.outcome.isApplied)
                dropEchoLines(microphoneLines, echo.outcome.profile);
            if (options.recognizesVoices) {
                std::vector<OwnVoice::Range> spans;
                spans.reserve(microphoneLines.size());
                for (const Utterance& line : microphoneLines)
                    spans.emplace_back(line.start, line.end);
                ownSpeech = OwnVoice::clip(microphone, spans);
            }
        }

        checkCancellation(stop);
        // The system samples were let go for the transcription; the speaker step diarizes them again.
        echo.system = runCancellable(
            userInitiated,
            [&](std::stop_token token) { return AudioSampleLoader::samples(systemFiles, passRate, token); }, stop);
    }

    moveLines(microphoneLines, microphoneOffset);
    moveLines(systemLines, systemOffset);
    if (tail) {
        moveLines(tail->lines, microphoneOffset);
        for (auto& [line, words] : tail->words)
            for (TimedWord& word : words)
                word = word.shifted(microphoneOffset);
        tail->start += microphoneOffset;
    }

    SpeakerStepInput input;
    input.meeting = meeting;
    input.microphoneLines = std::move(microphoneLines);
    input.systemLines = std::move(systemLines);
    input.systemSamples = echo.system;
    input.microphoneSampleCount = microphoneSampleCount;
    input.microphoneOffset = microphoneOffset;
    input.systemOffset = systemOffset;
    input.systemAudible = echo.systemAudible;
    input.ownSpeech = std::move(ownSpeech);
    input.tail = std::move(tail);
    input.options = options;
    input.plan = plan;
    input.keepsPlayback = keepsPlayback;
    input.playback = PlaybackMix{microphoneFiles, systemFiles, microphoneOffset, systemOffset, echoReference, {}, {}, plan};
    if (ahead)
        input.playback.measured = ahead->take();
    input.logPrefix = logPrefix;
    const auto identify = steps.identifySpeakers ? steps.identifySpeakers : identifySpeakers;
    return identify(std::move(input), store, transcriber, models, progress, onOutcome, stop);
}

} // namespace

Outcome run(const Meeting& meeting, MeetingStore& store, QwenTranscriber& transcriber, const Options& options,
            const fs::path& scratchFolder, const ProgressHandler& progress, const OutcomeHandler& onOutcome,
            const RoomPass::SpeakerModels& models, std::stop_token stop, const RunSteps& steps) {
    const std::string logPrefix = "final pass: " + meeting.id.uuidString().substr(0, 8);
    std::optional<PlaybackExporter::EchoReference> echoReference;
    try {
        return transcribedRun(meeting, store, transcriber, options, scratchFolder, progress, onOutcome, models, stop,
                              steps, logPrefix, echoReference);
    } catch (const TranscriptionUnavailable& failure) {
        // Whatever the model, the recording is made playable, with the transcript it has.
        return playbackWithoutTranscript(meeting, store, echoReference, {transcriptionWaits(failure, logPrefix)},
                                         logPrefix, progress, onOutcome, stop);
    }
}

} // namespace corvanel::CallPass
