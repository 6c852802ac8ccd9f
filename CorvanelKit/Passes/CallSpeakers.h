#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/SpeakerSegment.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/MicrophoneAlone.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelKit/Diarization/WindowDiarizer.h"
#include "CorvanelKit/Passes/CallPass.h"
#include "CorvanelKit/Passes/CallPassFinish.h"
#include "CorvanelKit/Passes/RoomPass.h"

#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// The speaker step of a call's final pass: who said each line. It tells the system track's voices apart,
// learns the user's own voice from the microphone, gives the voices of a microphone that went on after the
// call to the user, the call or new people, merges both tracks, lets the meeting application name voices,
// joins the split voices of a call with one other person, and ends the pass.
namespace corvanel {
class MeetingStore;
class QwenTranscriber;
}

namespace corvanel::CallPass {

// The microphone lines that start at or after the system track's end, set aside by the run when the
// microphone went on 30 s or more past it.
struct MicrophoneTail {
    std::vector<Utterance> lines; // meeting time
    RoomPass::Words words;        // of those lines, meeting time
    std::vector<float> samples;   // the microphone from `start` on, 16 kHz
    double start = 0;             // meeting time of the first sample
};

// The run's working state as the speaker step takes it over, after the echo lines were dropped. Every time
// is meeting time.
struct SpeakerStepInput {
    Meeting meeting;
    std::vector<Utterance> microphoneLines;
    std::vector<Utterance> systemLines;
    // The system track at 16 kHz, owned by the run for the length of the step.
    std::span<const float> systemSamples;
    // Of the echo-cleaned microphone at 16 kHz, for the meeting's duration.
    std::size_t microphoneSampleCount = 0;
    double microphoneOffset = 0, systemOffset = 0;
    bool systemAudible = false;
    // OwnVoice::clip of the microphone under the user's lines; empty unless the options recognise voices.
    std::vector<float> ownSpeech;
    std::optional<MicrophoneTail> tail;
    Options options;
    Plan plan;
    // The meeting keeps its earlier playback, so none is mixed.
    bool keepsPlayback = false;
    // The playback step's inputs; the step sets its lines to the transcript's own.
    PlaybackMix playback;
    std::string logPrefix; // "final pass: " and the meeting's short identifier
};

// Runs the speaker step and ends the pass: reads the meeting's speaking activity (marking and storing the
// user's own tile when the application showed it under another name), releases the speech models and
// diarizes an audible system track (reporting `identifyingSpeakers`), learns the user's voice, identifies
// the microphone tail, merges, names from the application and applies the two-person rule; then refuses a
// transcript without a final line over a stored one with `PassError::noSpeechRecognized`, sets the
// duration and hands everything to `finish`, the outcome to `outcome` once the transcript is saved. A failed
// diarization becomes the outcome's `speakersNotIdentified` warning; every other failure, CancellationError
// included, is thrown. Store calls run on the caller's thread.
Outcome identifySpeakers(SpeakerStepInput input, MeetingStore& store, QwenTranscriber& transcriber,
                         const RoomPass::SpeakerModels& models, const ProgressHandler& progress,
                         const OutcomeHandler& outcome, std::stop_token stop = {});

// The system track's voices (16 kHz; segments in track time), the activity as a hint in track time. No
// samples give none at once. CancellationError passes through; any other failure goes to the system log
// and is thrown as DiarizationFailure.
WindowDiarizer::Diarization diarizeSystemTrack(std::span<const float> samples,
                                               const std::optional<SpeakerActivity>& activity,
                                               const RoomPass::SpeakerModels& models, std::stop_token stop = {});

// The user's voiceprint from their speech stretches, the far end's voices set aside; writes the
// "speakers: your voice" line. Throws only CancellationError: any other failure is logged and gives none.
std::optional<Voiceprint> learnOwnVoice(std::span<const float> speech, const std::vector<Voiceprint>& otherEnd,
                                        const RoomPass::SpeakerModels& models, std::stop_token stop = {});

// The tail's lines given to the user, to voices of the call (`call`, by the diarizer's labels) or to new
// "spk-alone-" voices, diarized like a room recording from `start` (meeting time), and one log line. Throws
// CancellationError.
MicrophoneAlone::Lines identifyMicrophoneTail(const std::vector<Utterance>& lines, const RoomPass::Words& words,
                                              std::span<const float> samples, const std::vector<Voiceprint>& yours,
                                              const VoiceprintMap& call, double start,
                                              const RoomPass::SpeakerModels& models, std::stop_token stop = {});

} // namespace corvanel::CallPass
