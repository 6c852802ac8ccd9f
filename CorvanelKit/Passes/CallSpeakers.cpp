#include "CorvanelKit/Passes/CallSpeakers.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Logging/Log.h"
#include "CorvanelCore/Speakers/MeetingAppAttribution.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelKit/Diarization/OwnVoice.h"
#include "CorvanelKit/Diarization/TwoPersonCall.h"
#include "CorvanelKit/Passes/FailureSentence.h"
#include "CorvanelKit/Passes/PreviousTranscript.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>

namespace corvanel::CallPass {

namespace {

constexpr double speechRate = 16000;
// The tail is diarized like a room recording, on fewer lanes: it is short and follows a whole call.
constexpr int tailLanes = 2;
constexpr double tailWindowStep = 1.0;

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(std::size_t(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

double secondsSince(ContinuousClock::Instant begin) {
    return std::chrono::duration<double>(ContinuousClock::system().now() - begin).count();
}

std::string joined(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (!text.empty())
            text += separator;
        text += piece;
    }
    return text;
}

std::vector<SpeakerActivity::Span> spans(const std::vector<Utterance>& lines) {
    std::vector<SpeakerActivity::Span> result;
    result.reserve(lines.size());
    for (const Utterance& line : lines)
        result.push_back({line.start, line.end});
    return result;
}

// When the application showed the user's own tile under a name that was not known as theirs, the tile is
// the user from now on: in this pass, in the stored activity, and among the names the user goes by.
void markOwnTile(std::optional<SpeakerActivity>& activity, const std::vector<Utterance>& microphone,
                 const std::vector<Utterance>& system, const Meeting& meeting, MeetingStore& store) {
    const std::vector<Utterance> cleanedSystem = TranscriptMerger::cleaned(system);
    const std::vector<Utterance> yours =
        TranscriptMerger::removeEchoes(TranscriptMerger::cleaned(microphone), cleanedSystem);
    const std::optional<SpeakerActivity::Participant> tile =
        MeetingAppAttribution::selfParticipant(*activity, spans(yours), spans(cleanedSystem));
    if (!tile)
        return;
    activity = activity->markingSelf(tile->id);
    try {
        store.saveSpeakerActivity(activity->withoutSelf(), meeting);
    } catch (const std::exception&) {
        // The marked activity still serves this pass; the next one looks for the tile again.
    }
    bool added = false;
    if (tile->name) {
        try {
            added = store.learnYourName(*tile->name);
        } catch (const std::exception&) {
            // Knowing the tile's name only spares a later call this search; this pass has its answer.
        }
    }
    FileLog::write("speakers: " + activity->app + " showed you under another name" +
                   (added ? "; your tile is known by it from now on" : ""));
}

void logAttribution(const SpeakerActivity& activity, const MeetingAppAttribution::Summary& summary) {
    FileLog::write("speakers: " + joined(activity.apps(), ", ") + " named " + std::to_string(summary.namedVoices) +
                   " of " + std::to_string(summary.voices) + " voices (" +
                   std::to_string(summary.firmlyNamed().size()) + " firmly), moved " +
                   std::to_string(summary.movedLines) + " lines into " + std::to_string(summary.addedVoices) +
                   " new voices; seen for " + std::to_string(std::llround(summary.seenShare * 100)) +
                   "% of remote speech");
}

// The user's voiceprints to compare the tail with: the one learned now, then their remembered voice's.
std::vector<Voiceprint> yourVoiceprints(const std::optional<Voiceprint>& learned, bool recognizesVoices,
                                        MeetingStore& store) {
    std::vector<Voiceprint> yours;
    if (!recognizesVoices)
        return yours;
    if (learned)
        yours.push_back(*learned);
    for (const RememberedVoice& voice : store.rememberedVoices())
        if (voice.isYou()) {
            if (std::optional<Voiceprint> signature = voice.signature())
                yours.push_back(std::move(*signature));
            break;
        }
    return yours;
}

double lastEnd(const std::vector<Utterance>& lines) { return lines.empty() ? 0 : lines.back().end; }

double trackEnd(double offset, std::size_t samples) {
    return samples == 0 ? 0 : offset + double(samples) / speechRate;
}

} // namespace

Outcome identifySpeakers(SpeakerStepInput input, MeetingStore& store, QwenTranscriber& transcriber,
                         const RoomPass::SpeakerModels& models, const ProgressHandler& progress,
                         const OutcomeHandler& outcome, std::stop_token stop) {
    std::vector<Utterance>& microphone = input.microphoneLines;
    std::vector<Utterance>& system = input.systemLines;
    const bool recognizesVoices = input.options.recognizesVoices;
    std::vector<Warning> warnings;

    std::optional<SpeakerActivity> activity = store.speakerActivity(input.meeting);
    if (activity)
        markOwnTile(activity, microphone, system, input.meeting, store);

    // Without a tail the speaker step changes who said each line, never when: the playback, which follows
    // only when speech is heard, is written beside it.
    std::optional<PlaybackAhead> playbackAhead;
    if (!input.keepsPlayback && !input.tail) {
        PlaybackMix mix = input.playback;
        mix.microphoneLines = microphone;
        mix.systemLines = system;
        playbackAhead.emplace(std::move(mix), store.playbackURL(input.meeting), stop, input.logPrefix);
    }

    std::vector<SpeakerSegment> segments;
    VoiceprintMap voiceprints; // by the diarizer's labels until the merge renumbers them
    std::optional<Voiceprint> yourVoiceprint;
    if (input.systemAudible) {
        // The speech model and the speaker models are never loaded together.
        transcriber.releaseModels();
        Plan plan = input.plan;
        plan.tellsWordsApart = false;
        reportProgress(progress, Step::identifyingSpeakers(models.segmentationOnDisk && !models.segmentationOnDisk()),
                       std::nullopt, std::nullopt, plan);
        const ContinuousClock::Instant began = ContinuousClock::system().now();
        const std::optional<SpeakerActivity> hint =
            activity ? std::optional(activity->shifted(-input.systemOffset)) : std::nullopt;
        try {
            WindowDiarizer::Diarization diarization = diarizeSystemTrack(input.systemSamples, hint, models, stop);
            segments = std::move(diarization.segments);
            voiceprints = std::move(diarization.voiceprints);
        } catch (const DiarizationFailure& failure) {
            warnings = {Warning{failure.description()}};
        }
        FileLog::write(formatted("speakers: %zu voices in %.1f s", voiceprints.size(), secondsSince(began)));
        for (SpeakerSegment& segment : segments) {
            segment.start += input.systemOffset;
            segment.end += input.systemOffset;
        }
        checkCancellation(stop);
        if (recognizesVoices && !input.ownSpeech.empty()) {
            std::vector<Voiceprint> otherEnd;
            for (const auto& [label, print] : voiceprints)
                otherEnd.push_back(print);
            yourVoiceprint = learnOwnVoice(input.ownSpeech, otherEnd, models, stop);
        }
    }

    if (input.tail) {
        const MicrophoneTail& tail = *input.tail;
        MicrophoneAlone::Lines alone =
            identifyMicrophoneTail(tail.lines, tail.words, tail.samples,
                                   yourVoiceprints(yourVoiceprint, recognizesVoices, store), voiceprints, tail.start,
                                   models, stop);
        microphone.insert(microphone.end(), alone.microphone.begin(), alone.microphone.end());
        system.insert(system.end(), alone.system.begin(), alone.system.end());
        segments.insert(segments.end(), alone.segments.begin(), alone.segments.end());
        for (auto& [speaker, print] : alone.voiceprints)
            voiceprints.insert_or_assign(speaker, std::move(print));
        checkCancellation(stop);
    }

    TranscriptMerger::Renumbered merged = TranscriptMerger::renumberedDocument(microphone, system, segments);
    TranscriptDocument& document = merged.document;
    std::set<SpeakerID> firmlyNamed;
    if (activity) {
        const MeetingAppAttribution::Summary summary = MeetingAppAttribution::attribute(*activity, document);
        firmlyNamed = summary.firmlyNamed();
        logAttribution(*activity, summary);
    }

    // A voice the merge left without a line has no speaker to keep a voiceprint for.
    VoiceprintMap speakerVoiceprints;
    for (auto& [label, print] : voiceprints)
        if (const auto renamed = merged.renumbering.find(label); renamed != merged.renumbering.end())
            speakerVoiceprints.insert_or_assign(renamed->second, std::move(print));

    if (const std::optional<TwoPersonCall::Summary> joinedCall =
            TwoPersonCall::apply(document, speakerVoiceprints, activity))
        FileLog::write("speakers: one other person — " + std::to_string(joinedCall->joinedLines) + " lines and " +
                       std::to_string(joinedCall->joinedVoices.size()) + " small voices joined " +
                       joinedCall->voice.rawValue);

    if (yourVoiceprint)
        speakerVoiceprints.insert_or_assign(SpeakerID::you(), *yourVoiceprint);
    else
        speakerVoiceprints.erase(SpeakerID::you());

    if (keepsPreviousTranscript(document.utterances, input.meeting, store))
        throw PassError::noSpeechRecognized();

    Meeting meeting = input.meeting;
    meeting.duration = std::max({trackEnd(input.microphoneOffset, input.microphoneSampleCount),
                                 trackEnd(input.systemOffset, input.systemSamples.size()), lastEnd(microphone),
                                 lastEnd(system)});

    input.playback.microphoneLines = microphone;
    input.playback.systemLines = system;
    LibraryPassStore passStore(store);
    finish(
        meeting, document, speakerVoiceprints, recognizesVoices, firmlyNamed, input.keepsPlayback, passStore,
        input.logPrefix, [&](const Meeting& saved) { deliverOutcome(saved, warnings, outcome); },
        [&](const std::filesystem::path& destination) {
            if (!playbackAhead || !playbackAhead->place(destination, progress))
                preparePlayback(destination, input.playback, progress, stop);
        },
        stop);
    return Outcome{meeting, false, warnings};
}

WindowDiarizer::Diarization diarizeSystemTrack(std::span<const float> samples,
                                               const std::optional<SpeakerActivity>& activity,
                                               const RoomPass::SpeakerModels& models, std::stop_token stop) {
    if (samples.empty())
        return {};
    try {
        const WindowDiarizer diarizer(models.diarizer);
        return diarizer.diarization(samples, activity, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // The cause's own text (a download's address and its library's words) is for the log only.
        Log::diarization().error(std::string("Diarization failed: ") + error.what());
        throw DiarizationFailure(FailureSentence::ofSpeakerModels(std::current_exception()));
    }
}

std::optional<Voiceprint> learnOwnVoice(std::span<const float> speech, const std::vector<Voiceprint>& otherEnd,
                                        const RoomPass::SpeakerModels& models, std::stop_token stop) {
    try {
        const WindowDiarizer diarizer(models.diarizer);
        OwnVoice::Finding finding = OwnVoice::find(speech, otherEnd, diarizer, stop);
        const char* state = finding.voiceprint ? "learned"
                            : finding.isEcho   ? "not learned (the other end's echo)"
                                               : "not learned";
        std::vector<std::string> voices;
        for (double seconds : finding.voices)
            voices.push_back(std::to_string(std::int64_t(seconds)) + " s");
        FileLog::write(std::string("speakers: your voice ") + state + " from " +
                       std::to_string(std::int64_t(double(speech.size()) / speechRate)) + " s of your lines (voices: " +
                       (voices.empty() ? std::string("none") : joined(voices, ", ")) + ")");
        return std::move(finding.voiceprint);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        FileLog::write(std::string("speakers: your voice not learned — ") + error.what());
        return std::nullopt;
    }
}

MicrophoneAlone::Lines identifyMicrophoneTail(const std::vector<Utterance>& lines, const RoomPass::Words& words,
                                              std::span<const float> samples, const std::vector<Voiceprint>& yours,
                                              const VoiceprintMap& call, double start,
                                              const RoomPass::SpeakerModels& models, std::stop_token stop) {
    const ContinuousClock::Instant began = ContinuousClock::system().now();
    // Heard like a room recording: lines without speakers on one track, all voices equal.
    std::vector<Utterance> unattributed = lines;
    for (Utterance& line : unattributed) {
        line.source = AudioSource::system;
        line.speaker.reset();
    }
    const RoomPass::Attribution attribution = RoomPass::attribute(
        unattributed, words, samples, start, tailLanes, tailWindowStep, [](double) {}, models, stop);
    const MicrophoneAlone::Voices voices = MicrophoneAlone::voices(attribution.voiceprints, yours, call);
    MicrophoneAlone::Lines result =
        MicrophoneAlone::lines(attribution.document.utterances, voices, attribution.voiceprints);

    std::string nearest;
    if (!voices.distances.empty()) {
        std::vector<std::string> entries;
        for (const auto& [speaker, distance] : voices.distances)
            entries.push_back(formatted("%s %.2f", speaker.ordinal().c_str(), double(distance)));
        nearest = " (nearest: " + joined(entries, ", ") + ")";
    }
    FileLog::write(formatted("speakers: the system track ends at %.1f s and the microphone goes on for %.0f s — %zu "
                             "voices heard on it in %.1f s: %zu yours, %zu the call's, %zu new%s; %zu lines yours, "
                             "%zu others'",
                             start, double(samples.size()) / speechRate, attribution.voiceprints.size(),
                             secondsSince(began), voices.yours.size(), voices.known.size(), result.voiceprints.size(),
                             nearest.c_str(), result.microphone.size(), result.system.size()));
    return result;
}

} // namespace corvanel::CallPass
